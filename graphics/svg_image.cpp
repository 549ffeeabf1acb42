/*
 * Turns SVG documents into drawings and bitmaps, and picks the loader for an image file. Text or a
 * file goes through the reader, which hands back a tree of shapes already in image pixels;
 * DrawSVGImage replays that tree on a surface, and Render wraps such a drawing in a new 32-bit
 * bitmap. CNanoSVGImage keeps a parsed tree for repeated drawing, whereas RasterizeSVGFile parses,
 * renders once and deletes it. Gradients arrive as pixel-to-gradient matrices, so they are
 * inverted before the surface gets its end points or circles.
 */
#include "graphics/svg_image.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/char_string.h"
#include "core/work_clock.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/dc_bridge.h"
#include "graphics/draw_surface.h"
#include "graphics/svg_reader.h"
#include "win32/image_budget.h"

namespace Orlo::Graphics {

namespace {

// 1/255: turns a colour byte into the 0 to 1 range the surface takes.
constexpr double kByteScale = 0.00392156862745098;

// Works in double, since the reader already inverted this matrix once in float. A determinant
// within 1e-6 of zero gives the identity instead of a division that would blow up.
void InvertOrIdentity(double* inv, const float* t)
{
    const double det = double(t[0]) * t[3] - double(t[2]) * t[1];
    if (det > -1e-6 && det < 1e-6) {
        inv[0] = 1, inv[1] = 0, inv[2] = 0, inv[3] = 1, inv[4] = 0, inv[5] = 0;
        return;
    }
    const double invdet = 1.0 / det;
    inv[0] = t[3] * invdet;
    inv[2] = -t[2] * invdet;
    inv[4] = (double(t[2]) * t[5] - double(t[3]) * t[4]) * invdet;
    inv[1] = -t[1] * invdet;
    inv[3] = t[0] * invdet;
    inv[5] = (double(t[1]) * t[4] - double(t[0]) * t[5]) * invdet;
}

// Sets the paint as source; a gradient pattern is returned for the caller to delete.
IDrawPattern* SetSVGPaint(IDrawSurface& surface, const SVGPaint& paint, double opacity)
{
    // Red sits in the lowest byte and alpha in the highest. Alpha already carries the fill or
    // stroke opacity, and the shape's own opacity is multiplied in here.
    auto channel = [](uint32_t color, int shift) { return double((color >> shift) & 0xFF) * kByteScale; };
    if (paint.type == 1) {
        surface.GetSource().SetRGBA(channel(paint.color, 0), channel(paint.color, 8), channel(paint.color, 16),
                                    channel(paint.color, 24) * opacity);
        return nullptr;
    }
    if ((paint.type != 2 && paint.type != 3) || !paint.gradient)
        return nullptr;
    const SVGGradient& g = *paint.gradient;
    double inv[6]; // gradient space to pixels
    InvertOrIdentity(inv, g.xform);
    IGradientDrawPattern* pattern = nullptr;
    if (paint.type == 2) {
        // The reader lays a linear gradient along the second axis of its space: (0,0) maps to the
        // start (inv[4], inv[5]) and (0,1) to the end, which adds inv[2] and inv[3].
        pattern = surface.GetPatternFactory().CreateLinearGradient(inv[4], inv[5], inv[4] + inv[2], inv[5] + inv[3]);
    } else {
        const double cx = inv[4];
        const double cy = inv[5];
        // The gradient circle is the unit circle in its own space, so the length of the mapped
        // second axis is the radius in pixels.
        const double r = std::sqrt(inv[2] * inv[2] + inv[3] * inv[3]);
        double px = inv[0] * g.fx + inv[2] * g.fy + inv[4];
        double py = inv[1] * g.fx + inv[3] * g.fy + inv[5];
        const double ox = px - cx;
        const double oy = py - cy;
        // A focal point on or outside the circle is pulled inside to r·√0.999 along its ray.
        if (r > 0 && ox * ox + oy * oy > r * r) {
            // Dividing by the larger offset keeps the slope s within -1 to 1 and avoids a division
            // by zero on a vertical or horizontal ray.
            const bool xLeads = std::fabs(ox) >= std::fabs(oy);
            const double lead = xLeads ? ox : oy;
            const double other = xLeads ? oy : ox;
            const double s = other / lead;
            const double along = std::copysign(std::sqrt(0.999 * r * r / (1 + s * s)), lead);
            px = cx + (xLeads ? along : along * s);
            py = cy + (xLeads ? along * s : along);
        }
        pattern = surface.GetPatternFactory().CreateRadialGradient(px, py, 0, cx, cy, r);
    }
    if (!pattern)
        return nullptr;
    for (const auto& stop : g.stops)
        pattern->AddColorStopRGBA(stop.offset, channel(stop.color, 0), channel(stop.color, 8), channel(stop.color, 16),
                                  channel(stop.color, 24) * opacity);
    // The reader's pad, reflect and repeat (0, 1, 2) become 3, 2 and 1, the numbering of cairo's
    // extend modes.
    pattern->SetExtend(g.spread == 1 ? 2 : g.spread == 2 ? 1 : 3);
    pattern->SetAsSource();
    return pattern;
}

bool AnyTransparentPixel(Win32::HBITMAP bitmap)
{
    // Pixels of 32 bits fill their rows without padding, so the width serves as the stride.
    // Without readable bits the answer is the cautious one, transparent.
    const auto* pixels = static_cast<const uint32_t*>(GetBitmapBits(bitmap));
    if (!pixels)
        return true;
    const Core::C2DSize size = GetBitmapSize(bitmap);
    for (int x = 0; x < size.width; ++x) // column by column, stopping at the first
        for (int y = 0; y < size.height; ++y)
            if ((pixels[size_t(y) * size_t(size.width) + size_t(x)] >> 24) < 255)
                return true;
    return false;
}

template <class DrawFunction>
Win32::HBITMAP Render(double width, double height, double scale, bool* hasTransparency, DrawFunction draw)
{
    // Sizes no bitmap can have (documents of 1e30 pixels, infinite or NaN ones) give none.
    const double scaledWidth = width * scale;
    const double scaledHeight = height * scale;
    // NaN fails these comparisons, so the conversion to int below sees just values that fit;
    // others become size 0 and no bitmap is made.
    const bool representable = scaledWidth > -1.0 && scaledWidth < 2147483647.0 && scaledHeight > -1.0 &&
                               scaledHeight < 2147483647.0;
    const int w = representable ? RoundToInt(scaledWidth) : 0;
    const int h = representable ? RoundToInt(scaledHeight) : 0;
    bool transparent = true;
    Win32::HBITMAP result = nullptr;
    // A document of a few bytes may name any size: the bitmap is held to the images' bound.
    if (w >= 1 && h >= 1 && Win32::TakeDecodedImage(uint64_t(w), uint64_t(h))) {
        CBitmapAdapter adapter(CreateDIBSectionBitmap({w, h}, 32));
        std::unique_ptr<IDrawSurface> surface(adapter.CreateDrawSurface());
        if (surface) {
            // Scales by the rounded size over the document size, not by scale itself, so the
            // drawing fills the bitmap: a width of 10.4 at scale 1 gives 10 pixels and a factor of
            // 10/10.4.
            surface->GetTransform().Scale(w / width, h / height);
            const bool whole = draw(*surface);
            // The surface is let go before the pixels are read and before the handle leaves the
            // adapter.
            surface.reset();
            if (whole) {
                if (hasTransparency)
                    transparent = AnyTransparentPixel(adapter.GetHandle());
                // Reached for a complete drawing alone; after a stopped one the handle stays with
                // the adapter and null is returned.
                result = adapter.DetachHandle();
            }
        }
    }
    if (hasTransparency)
        *hasTransparency = transparent;
    return result;
}

} // namespace

bool DrawSVGImage(const SVGImage& image, IDrawSurface& surface)
{
    for (const SVGShape* shape = image.shapes; shape; shape = shape->next) {
        // Flag bit 0 is visibility. A paint type of 0 also stands for a gradient that could not be
        // resolved.
        if (!(shape->flags & 1) || (shape->fill.type == 0 && shape->stroke.type == 0))
            continue;
        // A shape costs the surface as many segments as its paths hold points (more, filled and
        // stroked): one document of a few thousand shapes took seconds to draw.
        uint64_t points = 1;
        for (const SVGPath* p = shape->paths; p; p = p->next)
            points += uint64_t(p->pointCount);
        if (!Core::WorkCheck("an SVG picture's shapes", points))
            return false;
        surface.GetSettings().SetFillRule(shape->fillRule == 1 ? 1 : 0);
        // One path serves both the fill and the stroke, so it is built once and cleared after
        // both.
        IDrawPath& path = surface.GetPath();
        path.NewPath();
        for (const SVGPath* p = shape->paths; p; p = p->next) {
            const float* pts = p->points.data();
            path.NewSubPath();
            path.MoveTo(pts[0], pts[1]);
            // A sub-path holds 3n+1 points: a start, then two controls and an end for each curve.
            // Seven points give i = 0 and 3, two curves, with c[0] and c[1] being the point
            // already reached.
            for (int i = 0; i < p->pointCount - 1; i += 3) {
                const float* c = &pts[size_t(i) * 2];
                path.CurveTo(c[2], c[3], c[4], c[5], c[6], c[7]);
            }
            if (p->closed)
                path.ClosePath();
        }
        if (shape->fill.type != 0) {
            // The pattern is owned here and has to outlive the Fill that uses it as source.
            std::unique_ptr<IDrawPattern> pattern(SetSVGPaint(surface, shape->fill, shape->opacity));
            surface.Fill();
        }
        if (shape->stroke.type != 0) {
            surface.GetSettings().SetLineWidth(shape->strokeWidth);
            std::unique_ptr<IDrawPattern> pattern(SetSVGPaint(surface, shape->stroke, shape->opacity));
            surface.Stroke();
        }
        path.NewPath();
    }
    return true;
}

CNanoSVGImage::CNanoSVGImage(SVGImage* image) : m_image(image) {}

// The tree is freed here once, which is why copying is deleted.
CNanoSVGImage::~CNanoSVGImage()
{
    DeleteSVG(m_image);
}

double CNanoSVGImage::GetWidth() const
{
    return m_image->width;
}

double CNanoSVGImage::GetHeight() const
{
    return m_image->height;
}

bool CNanoSVGImage::Draw(IDrawSurface& surface) const
{
    return DrawSVGImage(*m_image, surface);
}

Win32::HBITMAP IConstSVGImage::RenderToBitmap(double scale, bool* hasTransparency) const
{
    return Render(GetWidth(), GetHeight(), scale, hasTransparency,
                  [this](IDrawSurface& s) { return Draw(s); });
}

IConstSVGImage* CreateSVGImageFromFile(const char* path)
{
    if (!path)
        return nullptr;
    // At 96 dots per inch one CSS pixel is one unit: 72pt or 1in becomes 96.
    SVGImage* image = ParseSVGFile(path, "px", 96);
    return image ? new CNanoSVGImage(image) : nullptr;
}

IConstSVGImage* CreateSVGImageFromText(const char* text, const Core::CColor& currentColor)
{
    if (!text)
        return nullptr;
    Core::CCharString copy(text); // the reader cuts its input apart
    // Packed with red lowest, as the reader packs its colours, and with alpha left 0 for the
    // reader to fill from the opacity. The tree keeps no pointer into the copy, which goes at
    // return.
    SVGImage* image = ParseSVG(const_cast<char*>(copy.GetString()), "px", 96,
                               uint32_t(currentColor.red) | uint32_t(currentColor.green) << 8 |
                                   uint32_t(currentColor.blue) << 16);
    return image ? new CNanoSVGImage(image) : nullptr;
}

Win32::HBITMAP RasterizeSVGFile(const char* path, double scale, bool* hasTransparency)
{
    SVGImage* image = path ? ParseSVGFile(path, "px", 96) : nullptr;
    if (!image) {
        if (hasTransparency)
            *hasTransparency = true;
        return nullptr;
    }
    Win32::HBITMAP result = Render(image->width, image->height, scale, hasTransparency,
                                   [image](IDrawSurface& s) { return DrawSVGImage(*image, s); });
    // The bitmap holds its own pixels, so the tree can go as soon as drawing has ended.
    DeleteSVG(image);
    return result;
}

const char* FindPathExtension(const char* path)
{
    return path ? std::strrchr(path, '.') : nullptr;
}

Win32::HBITMAP LoadImageFile(const char* path, bool* hasTransparency)
{
    return LoadImageFile(path, path, hasTransparency);
}

Win32::HBITMAP LoadImageFile(const char* path, const char* name, bool* hasTransparency)
{
    if (!path || !*path)
        return nullptr;
    // The extension comes from name while the bytes come from path. A null name or one without a
    // dot falls to the bitmap loader.
    const char* extension = FindPathExtension(name);
    if (!extension)
        return LoadBitmapFile(path, hasTransparency);
    std::string lower(extension);
    // Upper-case extensions match too; the cast matters because tolower is undefined for negative
    // char values.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == ".png")
        return LoadPNGFile(path, hasTransparency, name);
    if (lower == ".svg")
        return RasterizeSVGFile(path, 1.0, hasTransparency);
    return LoadBitmapFile(path, hasTransparency);
}

} // namespace Orlo::Graphics
