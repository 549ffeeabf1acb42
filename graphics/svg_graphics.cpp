/*
 * Draws vector pictures in two layers: one shows a parsed image stretched to its size, the other
 * writes an SVG document from a body, attributes, scale and margins, parses it and hands it to the
 * first. Changes to the source only mark the document as outdated; the next use writes it again.
 * Drawing goes straight to the surface as vectors, while hit tests and the transparency question
 * read a raster copy rendered on demand. UpdateSize parses a document without a size to learn the
 * natural one.
 */
#include "graphics/svg_graphics.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include "core/text_utilities.h"
#include "core/xml_escape.h"

namespace Orlo::Graphics {

// CSVGGraphics --------------------------------------------------------------------------------------

void CSVGGraphics::SetImage(IConstSVGImage* image, int ownership)
{
    m_image.Set(image, ownership);
    // The raster copy still shows the old image, and a new one of equal size would not be noticed
    // by the size check in RenderCache.
    m_cacheDirty = true;
    InvalidateAll();
}

void CSVGGraphics::UpdateSize()
{
    if (m_image)
        SetSize({RoundToInt(m_image->GetWidth()), RoundToInt(m_image->GetHeight())});
    else
        SetSize({0, 0});
}

void CSVGGraphics::Draw(IDrawSurface& surface)
{
    if (!m_image)
        return;
    const Core::C2DSize size = GetSize();
    // Stretches each axis on its own: a 50 by 20 image in a size of 100 by 60 is scaled by 2 and
    // 3. An image without width or height is left unscaled, which avoids dividing by zero.
    if (m_image->GetWidth() > 0 && m_image->GetHeight() > 0)
        surface.GetTransform().Scale(size.width / m_image->GetWidth(), size.height / m_image->GetHeight());
    m_image->Draw(surface);
}

void CSVGGraphics::RenderCache()
{
    const Core::C2DSize size = GetSize();
    // The copy is reused while neither the image nor the size has changed, so repeated hit tests
    // do not render again.
    if (!m_cacheDirty && m_cache.GetSize() == size)
        return;
    m_cache.Resize(size);
    m_cache.Clear();
    std::unique_ptr<IDrawSurface> surface(m_cache.CreateDrawSurface());
    if (!surface)
        return;
    if (m_image) {
        if (m_image->GetWidth() > 0 && m_image->GetHeight() > 0)
            surface->GetTransform().Scale(size.width / m_image->GetWidth(), size.height / m_image->GetHeight());
        // Cut by the turn's clock: drawn again next time, not kept as the picture.
        m_cacheDirty = !m_image->Draw(*surface);
    } else {
        m_cacheDirty = false;
    }
    // The surface is released before the pixels it drew on are read.
    surface.reset();
    // Without readable pixels the picture counts as transparent. Otherwise the scan stops at the
    // first pixel whose top byte, the alpha, is not 255.
    m_hasTransparency = true;
    if (const auto* pixels = static_cast<const uint32_t*>(m_cache.GetBits())) {
        m_hasTransparency = false;
        for (size_t i = 0, n = size_t(size.width) * size_t(size.height); i < n && !m_hasTransparency; ++i)
            m_hasTransparency = (pixels[i] >> 24) != 255;
    }
}

bool CSVGGraphics::HitTest(const Core::C2DPoint& point)
{
    RenderCache();
    const Core::C2DSize size = GetSize();
    // Checked before the pixel is read, since the copy has no pixels outside the size.
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return false;
    const Core::CColor c = GetPixelColor(m_cache, point);
    // Brightness decides, with green counted twice: red 100, green 50 and blue 0 give 200 >> 2 =
    // 50 before scaling. Alpha is not looked at.
    return float((c.red + 2 * c.green + c.blue) >> 2) * kColorByteScale > 0.2f;
}

bool CSVGGraphics::SetOpacity(double)
{
    // The value is ignored: this drawer keeps no opacity and Draw applies none.
    return false;
}

bool CSVGGraphics::IsTransparent(IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&)
{
    RenderCache();
    return m_hasTransparency;
}

// CSVGSourceGraphics --------------------------------------------------------------------------------

void CSVGSourceGraphics::Changed()
{
    // Several changes in a row cost one parse, done by the next call that needs the document.
    m_dirty = true;
    InvalidateAll();
}

void CSVGSourceGraphics::SetSource(const char* body, const Containers::IConstNamedAttributes* attributes)
{
    // The old attributes go even when none are given, so a new source does not inherit them.
    m_attributes.Clear();
    if (attributes)
        m_attributes.CopyFrom(*attributes);
    m_body = body ? body : "";
    Changed();
}

void CSVGSourceGraphics::SetBody(const char* body)
{
    m_body = body ? body : "";
    Changed();
}

void CSVGSourceGraphics::SetCurrentColor(const Core::CColor& color)
{
    if (color == m_currentColor)
        return;
    m_currentColor = color;
    Changed();
}

void CSVGSourceGraphics::SetScale(double scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    Changed();
}

void CSVGSourceGraphics::SetMarginX(double margin)
{
    if (margin == m_marginX)
        return;
    m_marginX = margin;
    Changed();
}

void CSVGSourceGraphics::SetMarginY(double margin)
{
    if (margin == m_marginY)
        return;
    m_marginY = margin;
    Changed();
}

namespace {

void AppendNumber(Core::CCharString& text, double value)
{
    CoreUtilities::CThreadCLocale cLocale; // "%f" must write a point, whatever the user's locale
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    text.Append(buffer);
}

// Sizes and margins come from skins: their sum or difference saturates instead of overflowing.
int SaturatedSum(long long a, long long b)
{
    // The sum is formed in 64 bits and then clamped: 2147483647 + 10 gives 2147483647.
    return int(std::clamp<long long>(a + b, INT_MIN, INT_MAX));
}

} // namespace

Core::CCharString CSVGSourceGraphics::WriteDocument(bool withSize) const
{
    Core::CCharString text("<svg");
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(m_attributes.CreateNamesIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> values(m_attributes.CreateValuesIterator());
    // Names and values come from separate iterators and must advance in step to stay paired.
    for (names->First(), values->First(); !names->IsDone() && !values->IsDone(); names->Next(), values->Next()) {
        // Escaping keeps a quote or an angle bracket in a value from ending the attribute; the
        // body below is markup already and goes in as it is.
        std::unique_ptr<char[]> escaped(Serialization::EscapeXml(values->GetValue()));
        text.Append(" ");
        text.Append(names->GetValue());
        text.Append("=\"");
        text.Append(escaped.get());
        text.Append("\"");
    }
    if (withSize) {
        const Core::C2DSize size = GetSize();
        // A scale of 0 or below has no content size: write 0 instead of dividing by it.
        double w = 0;
        double h = 0;
        if (m_scale > 0) {
            // Takes the margins off and undoes the scale: width 110 with margin 5 and scale 2
            // gives 55 - 5 = 50. The inner drawer is 100 wide then and stretches these 50 units by
            // 2.
            w = size.width / m_scale - 2 * m_marginX / m_scale;
            h = size.height / m_scale - 2 * m_marginY / m_scale;
        }
        text.Append(" width=\"");
        AppendNumber(text, w);
        text.Append("\" height=\"");
        AppendNumber(text, h);
        text.Append("\"");
        const char* viewBox = m_attributes.GetValue("viewBox");
        if (!viewBox || !*viewBox) {
            text.Append(" viewBox=\"0 0 ");
            AppendNumber(text, w);
            text.Append(" ");
            AppendNumber(text, h);
            text.Append("\"");
        }
    }
    text.Append(">\n");
    text.Append(m_body);
    text.Append("</svg>\n");
    return text;
}

void CSVGSourceGraphics::BuildDocument(bool withSize)
{
    // A current document is kept as it is, whatever withSize says; the flag matters only when the
    // text is written again.
    if (!m_dirty)
        return;
    const Core::CCharString text = WriteDocument(withSize);
    // The 1 hands the new image over to the inner drawer.
    m_inner.SetImage(CreateSVGImageFromText(text.GetString(), m_currentColor), 1);
    m_dirty = false;
}

void CSVGSourceGraphics::SetSize(const Core::C2DSize& size)
{
    // Compared before the base class stores the new size, or no change would ever be seen.
    const bool changed = !(size == GetSize());
    if (changed) {
        m_dirty = true;
        const auto innerSide = [](int side, double margin) {
            // Margins larger than the side leave 0, not a negative size: side 30 with margin 20
            // gives 30 - 40, so 0. Widening before the minus sign keeps the negation from
            // overflowing.
            return std::max(0, SaturatedSum(side, -static_cast<long long>(RoundToInt(2 * margin))));
        };
        m_inner.SetSize({innerSide(size.width, m_marginX), innerSide(size.height, m_marginY)});
    }
    C2DGraphicsBase::SetSize(size);
    if (changed)
        InvalidateAll();
}

void CSVGSourceGraphics::UpdateSize()
{
    // Written without width and height, so that the inner drawer reports the document's own size
    // and not the one set here before.
    BuildDocument(false);
    m_inner.UpdateSize();
    const Core::C2DSize inner = m_inner.GetSize();
    // Each part saturates; their sum is rounded part by part, as before, and saturates too.
    SetSize({SaturatedSum(RoundToInt(inner.width * m_scale), RoundToInt(2 * m_marginX)),
             SaturatedSum(RoundToInt(inner.height * m_scale), RoundToInt(2 * m_marginY))});
}

void CSVGSourceGraphics::Draw(IDrawSurface& surface)
{
    BuildDocument(true);
    // Moves past the left and top margins first; the inner drawer then scales to what they leave.
    // Neither step is undone here.
    surface.GetTransform().Translate(m_marginX, m_marginY);
    m_inner.Draw(surface);
}

bool CSVGSourceGraphics::HitTest(const Core::C2DPoint& point)
{
    BuildDocument(true);
    return m_inner.HitTest(point);
}

bool CSVGSourceGraphics::SetOpacity(double opacity)
{
    BuildDocument(true);
    return m_inner.SetOpacity(opacity);
}

bool CSVGSourceGraphics::IsTransparent(IDrawSurface& surface, const Core::C2DPoint& origin,
                                       const Core::C2DRectangle& update)
{
    // The document has to be current first, because the inner drawer answers from its rendering of
    // it.
    BuildDocument(true);
    return m_inner.IsTransparent(surface, origin, update);
}

} // namespace Orlo::Graphics
