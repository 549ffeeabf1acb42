/*
 * Gives cairo access to what a DC draws on. A DC with a target of its own has that target make the
 * surface; otherwise the surface views the selected bitmap's pixels directly at 1 or 32 bits, and
 * a 32-bit copy at other depths. Such a copy is written back when cairo frees the surface, so
 * drawing shows in the bitmap only after the last reference is gone. Surfaces carry their owner
 * data as cairo user data, whose destroy callbacks release it.
 */
#include "win32/cairo_bridge.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "win32/gdi_objects.h"
#include "win32/platform/font_backend.h"

namespace Orlo::Win32 {

using namespace Detail;

namespace {

// cairo tells user data apart by the address of the key, so these need no content but must be
// distinct objects that last as long as the program.
const cairo_user_data_key_t kDCKey{};
const cairo_user_data_key_t kPixelsKey{};
const cairo_user_data_key_t kWriteBackKey{};

// Keeps a bitmap's pixel memory alive while cairo views it.
void ReleaseBuffer(void* data)
{
    delete static_cast<std::shared_ptr<CPixelBuffer>*>(data);
}

// The 32-bit copy of an 8, 16 or 24-bit bitmap; cairo's last release writes it back.
struct CWriteBack
{
    // Shared, so the bitmap object is still there to be written to if its handle is deleted while
    // cairo draws.
    std::shared_ptr<CBitmapObject> bitmap;
    std::unique_ptr<uint32_t[]> pixels;
    int width;
    int height;
    Core::CMemoryCharge charge; // the copy counts as the bitmap's pixels do
};

// A part of a bitmap of 8, 16 or 24 bits as 32-bit pixels (width a row), and back. 24 bits, what
// widgets paint into off screen, go row by row: one paint copies its buffer several times.
void ReadPart(CBitmapObject& bitmap, int left, int top, int width, int height, uint32_t* pixels)
{
    // The caller has to keep the part within the bitmap: neither path checks it.
    if (bitmap.GetBitsPerPixel() != 24) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[size_t(y) * size_t(width) + size_t(x)] = bitmap.ReadARGB(left + x, top + y);
        return;
    }
    for (int y = 0; y < height; ++y) {
        // Three bytes a pixel, so left = 2 starts at byte 6 of the row. The bytes are blue, green,
        // red; alpha is set to opaque because 24 bits hold none.
        const uint8_t* from = bitmap.GetBits() + size_t(top + y) * size_t(bitmap.GetStride()) + 3 * size_t(left);
        uint32_t* to = pixels + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x, from += 3)
            to[x] = 0xFF000000u | (uint32_t(from[2]) << 16) | (uint32_t(from[1]) << 8) | from[0];
    }
}

// Covers the whole bitmap from its top left corner and drops alpha at 24 bits: 0xFF102030 is
// stored as 30 20 10.
void WritePart(CBitmapObject& bitmap, int width, int height, const uint32_t* pixels)
{
    if (bitmap.GetBitsPerPixel() != 24) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bitmap.WriteARGB(x, y, pixels[size_t(y) * size_t(width) + size_t(x)]);
        return;
    }
    for (int y = 0; y < height; ++y) {
        const uint32_t* from = pixels + size_t(y) * size_t(width);
        uint8_t* to = bitmap.GetBits() + size_t(y) * size_t(bitmap.GetStride());
        for (int x = 0; x < width; ++x, to += 3) {
            to[0] = uint8_t(from[x]);
            to[1] = uint8_t(from[x] >> 8);
            to[2] = uint8_t(from[x] >> 16);
        }
    }
}

void WriteBack(void* data)
{
    // Takes ownership, so the record, its pixels and its hold on the bitmap go once the pixels are
    // written.
    std::unique_ptr<CWriteBack> copy(static_cast<CWriteBack*>(data));
    WritePart(*copy->bitmap, copy->width, copy->height, copy->pixels.get());
}

void FreePixels(void* data)
{
    delete[] static_cast<uint32_t*>(data);
}

cairo_surface_t* Fail(cairo_surface_t* surface)
{
    // cairo's error surfaces may be destroyed like any other.
    cairo_surface_destroy(surface);
    return nullptr;
}

// A surface over the pixels of a bitmap of 1 or 32 bits, holding them; null for other depths.
cairo_surface_t* SurfaceOverPixels(CBitmapObject& bitmap)
{
    const int depth = bitmap.GetBitsPerPixel();
    if (depth != 32 && depth != 1)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        bitmap.GetBits(), depth == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_A1, bitmap.GetWidth(),
        bitmap.GetHeight(), bitmap.GetStride());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return Fail(surface);
    // A reference of its own on the heap: the pixels outlive the bitmap object if cairo still
    // holds the surface.
    auto* keep = new std::shared_ptr<CPixelBuffer>(bitmap.GetBuffer());
    if (cairo_surface_set_user_data(surface, &kPixelsKey, keep, ReleaseBuffer) != CAIRO_STATUS_SUCCESS) {
        // cairo does not call the destroy callback when attaching fails, so the reference is
        // deleted by hand.
        delete keep;
        return Fail(surface);
    }
    return surface;
}

cairo_surface_t* SurfaceForBitmap(const std::shared_ptr<CBitmapObject>& bitmap)
{
    const int depth = bitmap->GetBitsPerPixel();
    if (depth == 32 || depth == 1)
        return SurfaceOverPixels(*bitmap);
    auto copy = std::make_unique<CWriteBack>();
    copy->bitmap = bitmap;
    copy->width = bitmap->GetWidth();
    copy->height = bitmap->GetHeight();
    copy->charge.Open(Core::GetThreadMemoryShare(), "a 32-bit copy of a bitmap");
    // Charged before the allocation, at 4 bytes a pixel: 1920 x 1080 asks for 8,294,400 bytes. A
    // refusal gives null with nothing allocated.
    if (!copy->charge.Take(uint64_t(copy->width) * uint64_t(copy->height) * 4))
        return nullptr;
    copy->pixels.reset(new (std::nothrow) uint32_t[size_t(copy->width) * size_t(copy->height)]);
    if (!copy->pixels)
        return nullptr;
    // The copy starts with the bitmap's contents, because all of it is written back, including
    // what cairo did not touch.
    ReadPart(*bitmap, 0, 0, copy->width, copy->height, copy->pixels.get());
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy->pixels.get()), CAIRO_FORMAT_ARGB32,
                                            copy->width, copy->height, copy->width * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return Fail(surface);
    // If this fails, copy still owns the record and frees it without a write back; the surface
    // goes first.
    if (cairo_surface_set_user_data(surface, &kWriteBackKey, copy.get(), WriteBack) != CAIRO_STATUS_SUCCESS)
        return Fail(surface);
    copy.release(); // cairo's destroy callback owns it now
    return surface;
}

} // namespace

cairo_surface_t* CreateCairoSurfaceForDC(HDC dc)
{
    auto context = FindDC(dc);
    if (!context)
        return nullptr;
    cairo_surface_t* surface = nullptr;
    if (context->target) {
        surface = context->target->CreateSurface();
    } else {
        auto bitmap = FindBitmap(context->state.bitmap);
        if (bitmap)
            surface = SurfaceForBitmap(bitmap);
    }
    if (!surface)
        return nullptr;
    // Only a tag for GetCairoSurfaceDC, without a callback: the surface does not keep the DC
    // alive.
    cairo_surface_set_user_data(surface, &kDCKey, dc, nullptr);
    return surface;
}

// Drawing goes straight into the bitmap, with no copy to write back; null at 8, 16 and 24 bits.
cairo_surface_t* CreateCairoSurfaceOverBitmap(HBITMAP bitmap)
{
    auto object = FindBitmap(bitmap);
    return object ? SurfaceOverPixels(*object) : nullptr;
}

// For reading only. At 8, 16 and 24 bits just the wanted part is copied and not written back,
// which spares a large bitmap two full passes; other cases get the surface of the whole DC.
cairo_surface_t* CreateCairoSourceForDC(HDC dc, const RECT& part)
{
    auto context = FindDC(dc);
    if (!context)
        return nullptr;
    std::shared_ptr<CBitmapObject> bitmap;
    if (!context->target)
        bitmap = FindBitmap(context->state.bitmap);
    const int depth = bitmap ? bitmap->GetBitsPerPixel() : 0;
    if (!bitmap || depth == 32 || depth == 1)
        return CreateCairoSurfaceForDC(dc);
    // Cuts the part to the bitmap: from -10 to 50 on a width of 40 gives left 0 and inside 40. A
    // part wholly outside, or turned round, gives zero or less.
    const int left = std::clamp(int(part.left), 0, bitmap->GetWidth());
    const int top = std::clamp(int(part.top), 0, bitmap->GetHeight());
    const int inside = std::clamp(int(part.right), 0, bitmap->GetWidth()) - left;
    const int insideHeight = std::clamp(int(part.bottom), 0, bitmap->GetHeight()) - top;
    // Nothing of the bitmap: one transparent pixel, as cairo shows around a surface.
    const bool empty = inside <= 0 || insideHeight <= 0;
    const int width = empty ? 1 : inside;
    const int height = empty ? 1 : insideHeight;
    // The parentheses zero the pixels, so the single pixel of the empty case is transparent.
    auto* pixels = new (std::nothrow) uint32_t[size_t(width) * size_t(height)]();
    if (!pixels)
        return nullptr;
    if (!empty)
        ReadPart(*bitmap, left, top, width, height, pixels);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                                   CAIRO_FORMAT_ARGB32, width, height, width * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &kPixelsKey, pixels, FreePixels) != CAIRO_STATUS_SUCCESS) {
        // No callback is attached in either failure, so the pixels are still ours to free.
        delete[] pixels;
        return Fail(surface);
    }
    // Callers go on using the bitmap's coordinates: for a part that starts at (100, 50), that
    // point is the copy's first pixel.
    cairo_surface_set_device_offset(surface, -left, -top);
    return surface;
}

HDC GetCairoSurfaceDC(cairo_surface_t* surface)
{
    if (!surface)
        return nullptr;
    HDC dc = static_cast<HDC>(cairo_surface_get_user_data(surface, &kDCKey));
    // The tag may be older than the DC's end, so the handle is looked up again; an untagged
    // surface gives null.
    return FindDC(dc) ? dc : nullptr;
}

void ClipCairoToSystemRegion(HDC dc, cairo_t* cr)
{
    auto context = FindDC(dc);
    if (!context || !cr || !context->target)
        return;
    const CRegion* clip = context->target->GetSystemClip();
    if (!clip)
        return;
    cairo_save(cr);
    // The region's boxes are in device pixels, so the caller's scaling or offset must not apply.
    // The caller's current path is lost here.
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(clip->Get()), &count);
    // Boxes hold edges, cairo wants sizes: x1 = 10 and x2 = 30 make a width of 20. A region
    // without boxes leaves the path empty, and the clip then hides everything.
    for (int i = 0; i < count; ++i)
        cairo_rectangle(cr, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
    cairo_restore(cr); // the path survives restore; the clip is set in device space below
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    // Comes after cairo_restore, which would undo a clip set before it. It narrows the clip
    // already in force and uses up the path.
    cairo_clip(cr);
    cairo_set_matrix(cr, &matrix);
}

cairo_font_face_t* CreateCairoFontFace(HFONT font)
{
    auto object = FindFont(font);
    if (!object)
        return nullptr;
    // The face follows from the font's logFont alone; no DC takes part.
    return Platform::CreateFontFace(object->logFont);
}

} // namespace Orlo::Win32
