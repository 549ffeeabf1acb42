#pragma once

#include "graphics/drawing_values.h"
#include "win32/types.h"

namespace Orlo::Graphics {

class IDrawSurface;
struct SVGImage;

// A parsed SVG document: a size and a drawing in the surface's current user space.
class IConstSVGImage
{
public:
    virtual double GetWidth() const = 0;
    virtual double GetHeight() const = 0;
    // False when the turn's clock ran over before the last shape (see DrawSVGImage).
    virtual bool Draw(IDrawSurface& surface) const = 0;
    virtual ~IConstSVGImage() = default;

    // A new 32-bit premultiplied top-down DIB of the image at the scale, owned by the caller;
    // null below one pixel, and when the turn's clock ran over while it drew (no part picture). The flag
    // tells whether some pixel is not opaque (true on failure).
    Win32::HBITMAP RenderToBitmap(double scale, bool* hasTransparency) const;
};

class CNanoSVGImage final : public IConstSVGImage
{
public:
    explicit CNanoSVGImage(SVGImage* image); // takes the image over
    CNanoSVGImage(const CNanoSVGImage&) = delete;
    CNanoSVGImage& operator=(const CNanoSVGImage&) = delete;
    ~CNanoSVGImage() override;

    const SVGImage& GetImage() const { return *m_image; }

    double GetWidth() const override;
    double GetHeight() const override;
    bool Draw(IDrawSurface& surface) const override;

private:
    SVGImage* m_image;
};

IConstSVGImage* CreateSVGImageFromFile(const char* path);
// "currentcolor" paints take currentColor until the document sets another.
IConstSVGImage* CreateSVGImageFromText(const char* text, const Core::CColor& currentColor);
// Draws shape after shape, checking the turn's work clock at each (weighted by its points): false
// when the clock ran over and the shapes after it were left out.
bool DrawSVGImage(const SVGImage& image, IDrawSurface& surface);
Win32::HBITMAP RasterizeSVGFile(const char* path, double scale, bool* hasTransparency);

// Loads an image file by its extension: ".png" through libpng, ".svg" rasterised at scale 1,
// anything else as a Windows bitmap file. The caller owns the handle.
Win32::HBITMAP LoadImageFile(const char* path, bool* hasTransparency);
// The same, choosing the loader by the extension of name: for a file opened under another path
// (a descriptor's "/proc/self/fd/N").
Win32::HBITMAP LoadImageFile(const char* path, const char* name, bool* hasTransparency);
// The text from the last '.' anywhere in the path, or null without one.
const char* FindPathExtension(const char* path);

} // namespace Orlo::Graphics
