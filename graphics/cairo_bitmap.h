#pragma once

#include "graphics/bitmap.h"

typedef struct _cairo_surface cairo_surface_t;

namespace Orlo::Graphics {

// A cairo image surface seen as a bitmap (no native handle).
class CCairoBitmap final : public virtual IBitmap
{
public:
    explicit CCairoBitmap(cairo_surface_t* surface); // takes its own reference
    CCairoBitmap(const CCairoBitmap&) = delete;
    CCairoBitmap& operator=(const CCairoBitmap&) = delete;
    ~CCairoBitmap() override;

    Win32::HBITMAP GetHandle() const override;
    Core::C2DSize GetSize() const override;
    int GetBitsPerPixel() const override;
    const void* GetBits() const override;
    void* GetBits() override;
    IDrawSurface* CreateDrawSurface() const override;
    IDrawSurface* CreateDrawSurface() override;
    void Clear() override;
    IImage* CreateImage() override;
    IRGBPixelAccess* CreatePixelAccess() const override;
    IRGBPixelAccess* CreatePixelAccess() override;

private:
    cairo_surface_t* m_surface;
};

// A native bitmap that may belong to someone else; the handle can be given back.
class CBitmapAdapter final : public CBitmap
{
public:
    explicit CBitmapAdapter(Win32::HBITMAP handle);

    void DisownHandle();           // the handle survives the adapter
    Win32::HBITMAP DetachHandle(); // the caller owns the handle; the adapter keeps none
};

// Pixel access by depth (8, 16, 24 and 32 bits) over memory laid out as DIB sections; null for
// other depths.
IRGBPixelAccess* CreateDIBPixelAccess(void* bits, const Core::C2DSize& size, int bitsPerPixel);
// Zeroes the pixel memory of DIB-shaped bitmaps of 8, 16, 24 and 32 bits.
void ClearDIBBits(void* bits, const Core::C2DSize& size, int bitsPerPixel);

// Through cairo's PNG writer; true when the file was written.
bool WriteBitmapToPNG(const IBitmap& bitmap, const char* path);
// A 32-bit premultiplied top-down DIB section, or null. The flag tells whether some pixel is
// not opaque. name: the file as what is said of it names it (default: path).
Win32::HBITMAP LoadPNGFile(const char* path, bool* hasTransparency, const char* name = nullptr);
// Windows bitmap files: 32-bit ones are premultiplied, 24-bit ones become opaque 32-bit ones.
Win32::HBITMAP LoadBitmapFile(const char* path, bool* hasAlpha);
// 24-bit bitmaps become opaque 32-bit DIB sections (the old one is deleted); others stay.
Win32::HBITMAP ConvertToOpaque32(Win32::HBITMAP bitmap);

} // namespace Orlo::Graphics
