/*
 * Stores pictures in numbered slots and answers questions about them by index. A slot is empty or
 * owns an element, which in turn owns a picture and a mouse mask, either of which may be null.
 * Queries and draw calls go through the same lookup, which gives null for a bad index or an empty
 * slot, so callers get a neutral answer such as size (0, 0) instead of an error. Drawing passes
 * through the element to the shared drawing helpers at opacity 1.0.
 */
#include "graphics/image_catalog.h"

#include <algorithm>

namespace Orlo::Graphics {

CImageElement::CImageElement(ISharedImageResource* image, ISharedImageResource* mouseMask)
    : m_image(image), m_mouseMask(mouseMask)
{
}

CImageElement::~CImageElement()
{
    // Either pointer may be null, which delete ignores.
    delete static_cast<I2DDrawer*>(m_image);
    delete static_cast<I2DDrawer*>(m_mouseMask);
}

void CNormalImageElement::DrawPart(IDrawSurface& surface, const Geometry::Rectangle<double>& source,
                                   const DoublePair& position)
{
    DrawDrawerPart(*GetImage(), surface, source, position.first, position.second, 1.0);
}

void CNormalImageElement::DrawPart(IDrawSurface& surface, const Core::C2DRectangle& source,
                                   const Core::C2DPoint& position)
{
    DrawDrawerPart(*GetImage(), surface, source, position, 1.0);
}

void CNormalImageElement::DrawAt(IDrawSurface& surface, const Core::C2DPoint& position)
{
    DrawDrawerAt(*GetImage(), surface, position, 1.0);
}

CImageCatalog::CImageCatalog(int count)
{
    // A negative count becomes 0 before the cast, which would otherwise turn -1 into a huge size.
    m_slots.resize(size_t(count > 0 ? count : 0));
}

CImageCatalog::~CImageCatalog() = default;

CImageElement* CImageCatalog::Element(int index) const
{
    if (index < 0 || index >= GetCount()) // negative indexes are refused as well
        return nullptr;
    return m_slots[size_t(index)].get();
}

void CImageCatalog::SetImage(int index, ISharedImageResource* image, ISharedImageResource* mouseMask)
{
    if (index < 0 || index >= GetCount())
        return;
    // The new element takes over both objects, then the assignment deletes the old element with
    // its picture and mask. The arguments must therefore not be objects the slot already holds.
    m_slots[size_t(index)] = std::make_unique<CNormalImageElement>(image, mouseMask);
}

ISharedImageResource* CImageCatalog::GetImage(int index) const
{
    CImageElement* element = Element(index);
    return element ? element->GetImage() : nullptr;
}

Core::C2DSize CImageCatalog::GetImageSize(int index) const
{
    CImageElement* element = Element(index);
    if (!element || !element->GetImage())
        return {0, 0};
    return element->GetImage()->GetSize();
}

Core::C2DSize CImageCatalog::GetMaxImageSize() const
{
    Core::C2DSize largest;
    for (int i = 0; i < GetCount(); ++i) {
        // Width and height are maximised separately, so 10x40 and 30x20 give 30x40, a size that no
        // single picture needs to have.
        const Core::C2DSize size = GetImageSize(i);
        largest.width = std::max(largest.width, size.width);
        largest.height = std::max(largest.height, size.height);
    }
    return largest;
}

void CImageCatalog::DrawPart(int index, IDrawSurface& surface, const Geometry::Rectangle<double>& source,
                             const DoublePair& position)
{
    if (CImageElement* element = Element(index); element && element->GetImage())
        element->DrawPart(surface, source, position);
}

void CImageCatalog::DrawPart(int index, IDrawSurface& surface, const Core::C2DRectangle& source,
                             const Core::C2DPoint& position)
{
    if (CImageElement* element = Element(index); element && element->GetImage())
        element->DrawPart(surface, source, position);
}

bool CImageCatalog::SetOpacity(int index, double opacity)
{
    CImageElement* element = Element(index);
    // With nothing to fade, the call counts as accepted.
    if (!element || !element->GetImage())
        return true;
    return element->GetImage()->SetOpacity(opacity);
}

bool CImageCatalog::IsTransparent(int index) const
{
    CImageElement* element = Element(index);
    if (!element || !element->GetImage())
        return true;
    return element->GetImage()->HasTransparency();
}

bool CImageCatalog::IsSameImage(int a, int b) const
{
    CImageElement* first = Element(a);
    CImageElement* second = Element(b);
    if (!first || !second || !first->GetImage() || !second->GetImage())
        return false;
    // Compares the picture data and not the resource objects, so two resources over one cached
    // bitmap match.
    return first->GetImage()->GetSourceId() == second->GetImage()->GetSourceId();
}

bool CImageCatalog::HitTest(int index, const Core::C2DPoint& point, const Core::C2DPoint& origin) const
{
    CImageElement* element = Element(index);
    if (!element)
        return false;
    const Core::C2DPoint relative(point.x - origin.x, point.y - origin.y);
    // A mask decides alone, even when the slot has no picture. Without one the rectangle is
    // half-open, so a width of 10 accepts x from 0 to 9.
    if (element->GetMouseMask())
        return element->GetMouseMask()->HitTest(relative);
    if (!element->GetImage())
        return false;
    const Core::C2DSize size = element->GetImage()->GetSize();
    return relative.x >= 0 && relative.x < size.width && relative.y >= 0 && relative.y < size.height;
}

void CDynamicImageCatalog::SetCount(int n)
{
    m_slots.resize(size_t(n > 0 ? n : 0)); // cut elements are deleted, new slots are empty
}

} // namespace Orlo::Graphics
