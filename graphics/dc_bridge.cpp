/*
 * Lets cairo and GDI draw on the same pixels and carries clips, origins and fonts between them. A
 * DC whose selected bitmap exposes 1 or 32 bit pixels gets an image surface over those pixels;
 * other DCs get a surface that draws through the DC. Surfaces made this way remember their DC as
 * cairo user data, so the DC can be found again from a context when native calls must be mixed in.
 * Going from GDI to cairo, the DC's viewport origin moves into the cairo matrix and its clip
 * region becomes a cairo clip; going back, the matrix offset is added to the viewport first and
 * the clip is then built relative to it.
 */
#include "graphics/dc_bridge.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/utf_conversion.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/fonts.h"
#include "win32/cairo_bridge.h"
#include "win32/gdi.h"

namespace Orlo::Graphics {

namespace {

// The DC a surface over shared pixels draws for (no destroy callback).
const cairo_user_data_key_t kLookupKey{};
// A memory DC made for a surface, deleted with it.
const cairo_user_data_key_t kDCRecordKey{};

// Ties the life of a memory DC to a cairo surface: cairo holds it as user data and hands it to
// DestroyDCRecord when the surface goes away.
struct CDCRecord
{
    Win32::HDC dc;
    // What the DC held before the bitmap was selected; null when the selection failed, and then
    // nothing is put back.
    Win32::HGDIOBJ previous;
};

void DestroyDCRecord(void* data)
{
    // Takes ownership back from the raw pointer cairo stored, so the record is freed on leaving.
    std::unique_ptr<CDCRecord> record(static_cast<CDCRecord*>(data));
    // The bitmap must leave the DC before the DC is deleted, because GDI will not delete or
    // reselect a bitmap that is still selected in a DC.
    if (record->previous)
        Win32::SelectObject(record->dc, record->previous);
    Win32::DeleteDC(record->dc);
}

// A memory DC with the bitmap selected, attached to the surface and deleted with it.
bool AttachMemoryDC(cairo_surface_t* surface, Win32::HBITMAP bitmap, Win32::HDC dc)
{
    auto record = std::make_unique<CDCRecord>();
    record->dc = dc;
    record->previous = Win32::SelectObject(dc, bitmap);
    // Takes over the DC in both outcomes: on failure the record is destroyed here and the DC with
    // it, so callers must not delete the DC after a false return.
    if (cairo_surface_set_user_data(surface, &kDCRecordKey, record.get(), DestroyDCRecord) != CAIRO_STATUS_SUCCESS) {
        DestroyDCRecord(record.release());
        return false;
    }
    record.release(); // cairo owns it now
    return true;
}

// Borrows the memory: cairo neither copies nor frees it, so it has to outlive the surface. Cairo
// reports failure through an error surface rather than null, which is turned into null here.
cairo_surface_t* ImageSurfaceOverBits(void* bits, int depth, const Core::C2DSize& size)
{
    const cairo_format_t format = depth == 1 ? CAIRO_FORMAT_A1 : CAIRO_FORMAT_ARGB32;
    // Cairo pads rows to 4 bytes, as GDI does for DIB rows. A 1 bit row 33 pixels wide needs 5
    // bytes and takes 8; a 32 bit row 10 pixels wide takes 40.
    const int stride = cairo_format_stride_for_width(format, size.width);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(bits), format, size.width, size.height, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// A surface over the pixels an image shows: through its native bitmap, whose pixels the surface
// then holds (a pattern may outlive the bitmap), or borrowed when it has no handle.
cairo_surface_t* SurfaceOverBitmapBits(const IBitmap& bitmap, const void* bits, int depth)
{
    Win32::HBITMAP handle = bitmap.GetHandle();
    // The handle is used only when its pixels are the very ones the image reports; otherwise the
    // surface would show different memory.
    if (handle && GetBitmapBits(handle) == bits)
        return Win32::CreateCairoSurfaceOverBitmap(handle);
    return ImageSurfaceOverBits(const_cast<void*>(bits), depth, bitmap.GetSize());
}

// A surface drawing through a new memory DC holding the bitmap.
cairo_surface_t* SurfaceThroughMemoryDC(Win32::HBITMAP bitmap)
{
    if (!bitmap)
        return nullptr;
    Win32::HDC dc = Win32::CreateCompatibleDC(nullptr);
    if (!dc)
        return nullptr;
    // A trial selection: the surface is created while the bitmap is in the DC, then the old object
    // is put back. AttachMemoryDC selects the bitmap again and so records the DC's original
    // object; were the bitmap still selected, it would record the bitmap itself and could not free
    // it later.
    Win32::HGDIOBJ previous = Win32::SelectObject(dc, bitmap);
    cairo_surface_t* surface = previous ? Win32::CreateCairoSurfaceForDC(dc) : nullptr;
    if (previous)
        Win32::SelectObject(dc, previous);
    if (!surface) {
        Win32::DeleteDC(dc);
        return nullptr;
    }
    // On failure the DC is already gone, so only the surface is left to destroy.
    if (!AttachMemoryDC(surface, bitmap, dc)) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// Prefers a surface over the image's own pixels and falls back to a memory DC for other depths,
// such as 24 bits, or when that surface cannot be made. With attachDC, a surface over a native
// bitmap also gets a memory DC for native drawing; if none can be created, the surface is still
// returned without one.
cairo_surface_t* SurfaceForBitmap(const IBitmap& bitmap, bool attachDC)
{
    const int depth = bitmap.GetBitsPerPixel();
    const void* bits = bitmap.GetBits();
    if (bits && (depth == 1 || depth == 32)) {
        if (cairo_surface_t* surface = SurfaceOverBitmapBits(bitmap, bits, depth)) {
            if (!attachDC || !bitmap.GetHandle())
                return surface;
            Win32::HDC dc = Win32::CreateCompatibleDC(nullptr);
            // Two keys hold the same DC: the record under kDCRecordKey owns it, while kLookupKey
            // merely lets GetCairoContextDC find it.
            if (dc && AttachMemoryDC(surface, bitmap.GetHandle(), dc))
                cairo_surface_set_user_data(surface, &kLookupKey, dc, nullptr);
            if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(surface);
                return nullptr;
            }
            return surface;
        }
    }
    cairo_surface_t* surface = SurfaceThroughMemoryDC(bitmap.GetHandle());
    if (surface && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// Takes over the caller's surface reference, on failure too. The context keeps its own reference,
// so the surface lives as long as the context.
cairo_t* FinishContext(Win32::HDC dc, cairo_surface_t* surface)
{
    cairo_t* cr = cairo_create(surface);
    cairo_surface_destroy(surface);
    // Checked before the DC is touched, so after a failure the viewport origin is intact and
    // CreateCairoContextForDC can try its second kind of surface.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        return nullptr;
    }
    Win32::POINT old{0, 0};
    // The origin moves from the DC to cairo; left in both, drawing through the DC would be shifted
    // twice. With an origin of (20, 30), the DC ends at (0, 0) and cairo's user point (0, 0) lands
    // on pixel (20, 30).
    Win32::SetViewportOrgEx(dc, 0, 0, &old);
    // Both clips are in device coordinates, so they are applied while the user space is not yet
    // translated.
    Win32::ClipCairoToSystemRegion(dc, cr);
    CopyDCClipToCairo(dc, cr);
    cairo_translate(cr, old.x, old.y);
    return cr;
}

// Builds the matrix from user space to the target's pixels, including the surface's device scale
// and offset, which cairo_get_matrix leaves out.
void CombinedMatrix(cairo_t* cr, cairo_matrix_t& combined)
{
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    double sx = 1;
    double sy = 1;
    double ox = 0;
    double oy = 0;
    if (cairo_surface_t* target = cairo_get_target(cr)) {
        cairo_surface_get_device_scale(target, &sx, &sy);
        cairo_surface_get_device_offset(target, &ox, &oy);
    }
    cairo_matrix_t device;
    cairo_matrix_init_scale(&device, sx, sy);
    device.x0 = ox;
    device.y0 = oy;
    // The user matrix applies first, then the device one: a translation of 10 with device scale 2
    // and offset 5 gives x0 = 10 * 2 + 5 = 25.
    cairo_matrix_multiply(&combined, &user, &device);
}

} // namespace

cairo_t* CreateCairoContextForDC(Win32::HDC dc)
{
    if (!dc)
        return nullptr;
    Win32::HBITMAP selected = GetSelectedBitmap(dc);
    // A null bitmap gives depth 0.
    const int depth = GetBitmapBitsPerPixel(selected);
    if (selected && (depth == 1 || depth == 32)) {
        if (cairo_surface_t* surface = Win32::CreateCairoSurfaceOverBitmap(selected)) {
            // Borrowed: the surface does not delete the DC, which must stay valid for as long as
            // it may be looked up.
            cairo_surface_set_user_data(surface, &kLookupKey, dc, nullptr);
            if (cairo_t* cr = FinishContext(dc, surface))
                return cr;
        }
    }
    cairo_surface_t* surface = Win32::CreateCairoSurfaceForDC(dc);
    if (!surface)
        return nullptr;
    return FinishContext(dc, surface);
}

Win32::HDC GetCairoContextDC(cairo_t* cr)
{
    if (!cr)
        return nullptr;
    cairo_surface_t* target = cairo_get_target(cr);
    if (!target)
        return nullptr;
    // A surface that draws through a DC knows it itself; a surface over shared pixels has it under
    // kLookupKey. Null when neither applies.
    if (Win32::HDC dc = Win32::GetCairoSurfaceDC(target))
        return dc;
    return static_cast<Win32::HDC>(cairo_surface_get_user_data(target, &kLookupKey));
}

IAdaptedDrawSurface* CreateDrawSurfaceForDC(Win32::HDC dc)
{
    if (!dc)
        return nullptr;
    cairo_t* cr = CreateCairoContextForDC(dc);
    if (!cr)
        return nullptr;
    auto* surface = new CAdaptedCairoSurface(cr, dc);
    // Drops the reference from creation, so the drawing surface has to live on one of its own.
    cairo_destroy(cr);
    return surface;
}

CAdaptedCairoSurface::CAdaptedCairoSurface(cairo_t* context, Win32::HDC dc) : CairoDrawSurface(context), m_dc(dc) {}

CAdaptedCairoSurface::~CAdaptedCairoSurface()
{
    // The DC that Detach returns is dropped here, not deleted, since it belongs to whoever
    // supplied it.
    if (GetContext())
        Detach();
}

Win32::HDC CAdaptedCairoSurface::Detach()
{
    if (!GetContext())
        return nullptr;
    // Pending drawing must reach the pixels before the context is let go, because the caller may
    // use the DC at once. A null context afterwards marks the surface as detached.
    Flush();
    ReleaseContext();
    Win32::HDC dc = m_dc;
    m_dc = nullptr;
    return dc;
}

Win32::HDC CAdaptedCairoSurface::GetDC() const
{
    return m_dc;
}

cairo_surface_t* CreateCairoSurfaceForBitmap(IBitmap& bitmap)
{
    return SurfaceForBitmap(bitmap, true);
}

cairo_surface_t* CreateCairoImageSurfaceForBitmap(const IBitmap& bitmap)
{
    if (const auto* kept = dynamic_cast<const CBitmap*>(&bitmap))
        if (cairo_surface_t* surface = kept->GetCachedCairoSurface())
            return cairo_surface_reference(surface);
    return SurfaceForBitmap(bitmap, false);
}

cairo_surface_t* CreateCairoImageSurfaceOverBits(const IBitmap& bitmap)
{
    const int depth = bitmap.GetBitsPerPixel();
    const void* bits = bitmap.GetBits();
    if (!bits || (depth != 1 && depth != 32))
        return nullptr;
    return SurfaceOverBitmapBits(bitmap, bits, depth);
}

cairo_surface_t* CreateCairoSurfaceForHBITMAP(Win32::HBITMAP bitmap)
{
    // A bitmap with direct bits of another depth gives null; the memory DC route is for bitmaps
    // without direct bits.
    if (GetBitmapBits(bitmap)) {
        const int depth = GetBitmapBitsPerPixel(bitmap);
        if (depth != 1 && depth != 32)
            return nullptr;
        return Win32::CreateCairoSurfaceOverBitmap(bitmap);
    }
    return SurfaceThroughMemoryDC(bitmap);
}

IBitmap* CreateBitmapViewOfSurface(cairo_t* cr)
{
    if (!cr)
        return nullptr;
    cairo_surface_t* target = cairo_get_target(cr);
    if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr; // only image surfaces exist here; Windows' own types do not
    if (Win32::HBITMAP selected = GetSelectedBitmap(GetCairoContextDC(cr))) {
        auto* adapter = new CBitmapAdapter(selected);
        // The bitmap is still selected in the DC and belongs to its owner, so deleting the view
        // must not delete it.
        adapter->DisownHandle();
        return adapter;
    }
    return new CCairoBitmap(target);
}

// Rebuilds the cairo clip as a GDI region. The clip rectangles come in user space without the
// matrix offset, which is expected in the DC's viewport origin already; hence ApplyCairoOffsetToDC
// goes first.
void CopyCairoClipToDC(cairo_t* cr, Win32::HDC dc)
{
    if (!cr || !dc)
        return;
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    std::vector<cairo_rectangle_t> rectangles;
    // Cairo gives an error status when the clip is not made of whole rectangles, a circle for
    // example. Its bounding box then stands in, so the DC clip can be larger than the cairo clip.
    if (!list || list->status != CAIRO_STATUS_SUCCESS) {
        double x1 = 0;
        double y1 = 0;
        double x2 = 0;
        double y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        if (x2 - x1 == 0 || y2 - y1 == 0) {
            if (list)
                cairo_rectangle_list_destroy(list);
            return;
        }
        rectangles.push_back({x1, y1, x2 - x1, y2 - y1});
    } else {
        rectangles.assign(list->rectangles, list->rectangles + list->num_rectangles);
    }
    if (list)
        cairo_rectangle_list_destroy(list);
    if (rectangles.empty())
        return;
    cairo_matrix_t combined;
    CombinedMatrix(cr, combined);
    const Core::C2DPoint origin = GetViewportOrigin(dc);
    // Starts empty and grows by union with each rectangle.
    Win32::HRGN region = Win32::CreateRectRgn(0, 0, 0, 0);
    for (const auto& r : rectangles) {
        // SelectClipRgn wants device coordinates, so the viewport origin is added by hand. At
        // scale 2 with origin 10, a rectangle from x 3 with width 4 spans 3 * 2 + 10 = 16 to 7 * 2
        // + 10 = 24. Rounding both edges, not the width, keeps adjoining rectangles free of gaps.
        Win32::HRGN part =
            Win32::CreateRectRgn(RoundToInt(r.x * combined.xx) + origin.x, RoundToInt(r.y * combined.yy) + origin.y,
                                 RoundToInt((r.x + r.width) * combined.xx) + origin.x,
                                 RoundToInt((r.y + r.height) * combined.yy) + origin.y);
        Win32::CombineRgn(region, region, part, Win32::RGN_OR);
        Win32::DeleteObject(part);
    }
    Win32::SelectClipRgn(dc, region);
    // SelectClipRgn works on a copy, so the region is still ours to delete.
    Win32::DeleteObject(region);
}

void ApplyCairoOffsetToDC(cairo_t* cr, Win32::HDC dc)
{
    if (!cr || !dc)
        return;
    cairo_matrix_t combined;
    CombinedMatrix(cr, combined);
    // Adds to the present origin instead of replacing it, so it must run once per SaveDCState and
    // RestoreLastDC pair.
    Win32::OffsetViewportOrgEx(dc, RoundToInt(combined.x0), RoundToInt(combined.y0), nullptr);
}

void CopyDCClipToCairo(Win32::HDC dc, cairo_t* cr)
{
    // GetClipRgn fills an existing region, so one has to be made first. It returns 1 when the DC
    // has an application clip; with 0 (none) or -1 (error) cairo's clip is left alone.
    Win32::HRGN region = Win32::CreateRectRgn(0, 0, 0, 0);
    if (Win32::GetClipRgn(dc, region) == 1)
        ClipCairoToRegion(region, cr);
    Win32::DeleteObject(region);
}

void ClipCairoToRegion(Win32::HRGN region, cairo_t* cr)
{
    // The first call asks for the size alone, the second fills a buffer of that size.
    const Win32::DWORD size = Win32::GetRegionData(region, 0, nullptr);
    if (size < sizeof(Win32::RGNDATAHEADER))
        return;
    std::vector<uint8_t> buffer(size);
    auto* data = reinterpret_cast<Win32::RGNDATA*>(buffer.data());
    if (Win32::GetRegionData(region, size, data) == 0 || data->rdh.nCount == 0)
        return;
    // Clears any leftover path, which would otherwise join the clip.
    cairo_new_path(cr);
    for (Win32::DWORD i = 0; i < data->rdh.nCount; ++i) {
        Win32::RECT r;
        // Copied out because the buffer holds plain bytes.
        std::memcpy(&r, data->Buffer + i * sizeof(Win32::RECT), sizeof r);
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    // One clip over all rectangles gives their union; clipping to each in turn would give their
    // intersection. It also narrows the clip already set and clears the path.
    cairo_clip(cr);
}

Win32::HFONT CreateFontForDescription(const IFontDescription& description)
{
    Win32::LOGFONTA font{};
    // At most 31 bytes and the terminator, cut back to a whole UTF-8 character.
    const char* family = description.GetFamilyName();
    size_t length = std::min<size_t>(std::strlen(family), Win32::LF_FACESIZE - 1);
    // With 30 ASCII bytes followed by a three-byte character, the cut at 31 falls on a
    // continuation byte, so length steps back to 30 and the whole character is dropped. The zeroed
    // LOGFONTA supplies the terminator.
    if (length < std::strlen(family))
        while (length > 0 && (static_cast<unsigned char>(family[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(font.lfFaceName, family, length);
    // GDI reads a negative height as the character height and a positive one as the cell height
    // with internal leading. Height 12 of kind 1 becomes -12.
    font.lfHeight = description.GetHeightKind() == 1 ? -description.GetHeight() : description.GetHeight();
    switch (description.GetQuality()) {
    case 1:
        font.lfQuality = Win32::ANTIALIASED_QUALITY;
        break;
    case 2:
        font.lfQuality = Win32::CLEARTYPE_QUALITY;
        break;
    case 3:
        font.lfQuality = Win32::NONANTIALIASED_QUALITY;
        break;
    default:
        font.lfQuality = Win32::DEFAULT_QUALITY;
        break;
    }
    font.lfWeight = description.GetWeight();
    font.lfItalic = description.IsItalic() ? 1 : 0;
    font.lfUnderline = description.IsUnderline() ? 1 : 0;
    font.lfStrikeOut = description.IsStrikeOut() ? 1 : 0;
    return Win32::CreateFontIndirectA(&font);
}

// The reverse of CreateFontForDescription; the description is left unchanged when the font cannot
// be read.
void DescribeNativeFont(Win32::HFONT font, IFontDescription& description)
{
    Win32::LOGFONTW logFont{};
    if (!Win32::GetObjectW(font, sizeof logFont, &logFont))
        return;
    description.SetFamilyName(System::ToUTF8String(logFont.lfFaceName).c_str());
    // A height of -12 becomes 12 of kind 1, and 12 becomes 12 of kind 0. Zero, GDI's default
    // height, counts as kind 1.
    description.SetHeight(logFont.lfHeight < 0 ? -logFont.lfHeight : logFont.lfHeight, logFont.lfHeight <= 0 ? 1 : 0);
    switch (logFont.lfQuality) {
    case Win32::NONANTIALIASED_QUALITY:
        description.SetQuality(3);
        break;
    case Win32::ANTIALIASED_QUALITY:
        description.SetQuality(1);
        break;
    case Win32::CLEARTYPE_QUALITY:
        description.SetQuality(2);
        break;
    // Qualities outside the three above all become 0, so they do not survive a round trip.
    default:
        description.SetQuality(0);
        break;
    }
    description.SetWeight(logFont.lfWeight);
    description.SetItalic(logFont.lfItalic == 1);
    description.SetUnderline(logFont.lfUnderline == 1);
    description.SetStrikeOut(logFont.lfStrikeOut == 1);
}

// Gives the character height without internal leading, whichever way the font states its height; 0
// when there is no font or it cannot be read.
double GetFontPixelHeight(Win32::HFONT font, Win32::HDC reference)
{
    if (!font)
        return 0;
    Win32::LOGFONTW logFont{};
    if (!Win32::GetObjectW(font, sizeof logFont, &logFont))
        return 0;
    if (logFont.lfHeight <= 0)
        return -double(logFont.lfHeight);
    // A cell height needs the real metrics: a height of 16 with internal leading 3 gives 13. The
    // font is measured in a scratch DC, so the reference DC's selection is not disturbed.
    Win32::HDC dc = Win32::CreateCompatibleDC(reference);
    Win32::HGDIOBJ previous = Win32::SelectObject(dc, font);
    Win32::TEXTMETRICW metrics{};
    Win32::GetTextMetricsW(dc, &metrics);
    Win32::SelectObject(dc, previous);
    Win32::DeleteDC(dc);
    return double(logFont.lfHeight - metrics.tmInternalLeading);
}

Win32::HBITMAP GetSelectedBitmap(Win32::HDC dc)
{
    auto bitmap = static_cast<Win32::HBITMAP>(Win32::GetCurrentObject(dc, Win32::OBJ_BITMAP));
    Win32::BITMAP info{};
    // bmBits is set for DIB sections; a device-dependent bitmap has none and counts as no bitmap
    // here.
    if (!bitmap || !Win32::GetObjectA(bitmap, sizeof info, &info) || !info.bmBits)
        return nullptr;
    return bitmap;
}

int GetBitmapBitsPerPixel(Win32::HBITMAP bitmap)
{
    Win32::BITMAP info{};
    // 0 for a handle that cannot be read, which fails the callers' checks for 1 or 32 bits.
    return Win32::GetObjectA(bitmap, sizeof info, &info) ? info.bmBitsPixel : 0;
}

void* GetBitmapBits(Win32::HBITMAP bitmap)
{
    Win32::BITMAP info{};
    return Win32::GetObjectA(bitmap, sizeof info, &info) ? info.bmBits : nullptr;
}

Core::C2DSize GetBitmapSize(Win32::HBITMAP bitmap)
{
    Win32::BITMAP info{};
    if (!Win32::GetObjectA(bitmap, sizeof info, &info))
        return {0, 0};
    return {info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

Core::C2DPoint GetViewportOrigin(Win32::HDC dc)
{
    Win32::POINT origin{0, 0};
    Win32::GetViewportOrgEx(dc, &origin);
    return {origin.x, origin.y};
}

void IntersectClipWithRect(Win32::HDC dc, const Core::C2DRectangle& rect)
{
    // GDI takes edges, with right and bottom exclusive: x 10 and width 5 cover pixels 10 to 14.
    // The rectangle is in logical units, so the viewport origin applies.
    Win32::IntersectClipRect(dc, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
}

bool IsRegionEmpty(Win32::HRGN region)
{
    Win32::RECT box{};
    // A region whose box cannot be read counts as empty, as does a box without width or height.
    return !(Win32::GetRgnBox(region, &box) != Win32::ERROR && box.top != box.bottom && box.left != box.right);
}

void OffsetViewport(Win32::HDC dc, int dx, int dy)
{
    Win32::OffsetViewportOrgEx(dc, dx, dy, nullptr);
}

void DeleteGdiObject(Win32::HGDIOBJ object)
{
    if (object)
        Win32::DeleteObject(object);
}

void SaveDCState(Win32::HDC dc)
{
    Win32::SaveDC(dc);
}

void RestoreLastDC(Win32::HDC dc)
{
    // -1 means the most recent saved state, so calls must nest with SaveDCState.
    Win32::RestoreDC(dc, -1);
}

void ReleaseDrawDC(Win32::HDC dc)
{
    if (!dc)
        return;
    // A DC obtained from a window goes back to that window; a memory DC belongs to none and is
    // deleted.
    if (Win32::HWND window = Win32::WindowFromDC(dc))
        Win32::ReleaseDC(window, dc);
    else
        Win32::DeleteDC(dc);
}

void BlitBitmap(Win32::HDC target, Win32::HBITMAP source, const Core::C2DPoint& sourceOrigin,
                const Core::C2DPoint& targetOrigin, const Core::C2DSize& size)
{
    Win32::HDC dc = Win32::CreateCompatibleDC(target);
    if (!dc)
        return;
    Win32::HGDIOBJ previous = Win32::SelectObject(dc, source);
    Win32::BitBlt(target, targetOrigin.x, targetOrigin.y, size.width, size.height, dc, sourceOrigin.x, sourceOrigin.y,
                  Win32::SRCCOPY);
    // Frees the source bitmap from the scratch DC before that DC is deleted, so it can be selected
    // elsewhere again.
    if (previous)
        Win32::SelectObject(dc, previous);
    Win32::DeleteDC(dc);
}

} // namespace Orlo::Graphics
