#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/draw_surface.h"

namespace Orlo::Graphics {

class ISharedBitmap;

// A picture a drawing object shows: a bitmap file, an SVG document or a mask, from the picture
// cache. Deleted through its I2DDrawer destructor.
class ISharedImageResource : public virtual I2DDrawer
{
public:
    virtual Core::C2DSize GetSize() const = 0; // in the units of the graphics that shows it
    // A bitmap of the picture for the device scale; the caller deletes it. Null when there is none.
    virtual ISharedBitmap* GetBitmap(double deviceScale) = 0;
    virtual bool HasTransparency() = 0;
    virtual void SetPadEdges(bool pad) = 0;    // bitmap resources paint with padded edges
    virtual uintptr_t GetSourceId() const = 0; // equal for resources over the same picture data
};

// The placeholder of a graphics that has no picture yet.
class CEmptyResource final : public ISharedImageResource
{
public:
    void Draw(IDrawSurface&) override {}
    bool HitTest(const Core::C2DPoint&) override { return false; }
    bool SetOpacity(double) override { return true; }
    Core::C2DSize GetSize() const override { return {0, 0}; }
    ISharedBitmap* GetBitmap(double) override { return nullptr; }
    bool HasTransparency() override { return true; }
    void SetPadEdges(bool) override {}
    uintptr_t GetSourceId() const override { return 0; }
};

// One entry of a catalog: a picture and an optional mouse mask whose hit test replaces the
// picture's rectangle. Owns both.
class CImageElement
{
public:
    CImageElement(ISharedImageResource* image, ISharedImageResource* mouseMask);
    CImageElement(const CImageElement&) = delete;
    CImageElement& operator=(const CImageElement&) = delete;
    virtual ~CImageElement();

    virtual void DrawPart(IDrawSurface& surface, const Geometry::Rectangle<double>& source,
                          const DoublePair& position) = 0;
    virtual void DrawPart(IDrawSurface& surface, const Core::C2DRectangle& source, const Core::C2DPoint& position) = 0;
    virtual void DrawAt(IDrawSurface& surface, const Core::C2DPoint& position) = 0;

    ISharedImageResource* GetImage() const { return m_image; }
    ISharedImageResource* GetMouseMask() const { return m_mouseMask; }

private:
    ISharedImageResource* m_image;
    ISharedImageResource* m_mouseMask;
};

class CNormalImageElement final : public CImageElement
{
public:
    using CImageElement::CImageElement;
    void DrawPart(IDrawSurface& surface, const Geometry::Rectangle<double>& source, const DoublePair& position) override;
    void DrawPart(IDrawSurface& surface, const Core::C2DRectangle& source, const Core::C2DPoint& position) override;
    void DrawAt(IDrawSurface& surface, const Core::C2DPoint& position) override;
};

// Numbered image slots. Indexes at or past the count are answered with neutral values.
// Painting thread only.
class CImageCatalog
{
public:
    explicit CImageCatalog(int count);
    CImageCatalog(const CImageCatalog&) = delete;
    CImageCatalog& operator=(const CImageCatalog&) = delete;
    virtual ~CImageCatalog();

    int GetCount() const { return int(m_slots.size()); }
    // Takes both objects when the index is valid; otherwise the caller keeps them.
    void SetImage(int index, ISharedImageResource* image, ISharedImageResource* mouseMask);
    ISharedImageResource* GetImage(int index) const; // the slot must hold an element
    Core::C2DSize GetImageSize(int index) const;
    Core::C2DSize GetMaxImageSize() const; // the largest width and height; empty slots count (0, 0)
    void DrawPart(int index, IDrawSurface& surface, const Geometry::Rectangle<double>& source,
                  const DoublePair& position);
    void DrawPart(int index, IDrawSurface& surface, const Core::C2DRectangle& source, const Core::C2DPoint& position);
    bool SetOpacity(int index, double opacity);
    bool IsTransparent(int index) const;
    bool IsSameImage(int a, int b) const;
    bool HitTest(int index, const Core::C2DPoint& point, const Core::C2DPoint& origin) const;

protected:
    CImageElement* Element(int index) const;
    std::vector<std::unique_ptr<CImageElement>> m_slots;
};

class CDynamicImageCatalog final : public CImageCatalog
{
public:
    explicit CDynamicImageCatalog(int count) : CImageCatalog(count) {}
    // Deletes the elements past n; new slots are empty.
    void SetCount(int n);
};

} // namespace Orlo::Graphics
