/*
 * Keeps native bitmaps in reference-counted records and gives them drawing surfaces, pixel access,
 * scaling and mask building. Bitmaps, images and off-screen buffers point to a CBitmapRecord, and
 * the last release deletes the record with the handle it owns. To draw, a bitmap or buffer gets a
 * cairo surface for its handle, wraps a cairo context in an IDrawSurface and gives up its local
 * references. A CBitmap also keeps one cairo surface over its pixels, which the non-const
 * accessors drop before the pixels can change. The processing functions build their results in
 * CDIBBitmap objects and pass them to the caller.
 */
#include "graphics/bitmap.h"

#include <cairo.h>

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/cairo_bitmap.h"
#include "graphics/cairo_surface.h"
#include "graphics/dc_bridge.h"
#include "win32/gdi.h"

namespace Orlo::Graphics {

// Records -----------------------------------------------------------------------------------------

void CBitmapRecord::Attach()
{
    refCount.fetch_add(1);
    // The count is already raised, so a listener that asks for it during the event gets the new
    // sharer included.
    changed.Notify();
}

void CBitmapRecord::Release()
{
    // fetch_sub returns the count before the subtraction: with two sharers the first release sees
    // 2 and the second sees 1 and deletes. The caller must not touch the record after its own
    // release.
    if (refCount.fetch_sub(1) == 1)
        delete this;
}

CBitmapRecord::~CBitmapRecord()
{
    // A record with owns set to another value leaves the handle to its owner.
    if (owns == 1 && handle)
        Win32::DeleteObject(handle);
}

// CBitmap -----------------------------------------------------------------------------------------

CBitmap::CBitmap(Win32::HBITMAP handle) : m_record(new CBitmapRecord(handle)) {}

CBitmap::CBitmap(CBitmapRecord* shared) : m_record(shared)
{
    // A new record already counts its maker, so the handle constructor does not attach; joining an
    // existing record must add a reference to balance the release in the destructor.
    if (m_record)
        m_record->Attach();
}

CBitmap::~CBitmap()
{
    // The kept surface lies over the record's pixels, so it goes before the release that may
    // delete the native bitmap.
    DropCachedCairoSurface();
    if (m_record)
        m_record->Release();
}

void CBitmap::SetHandle(Win32::HBITMAP handle)
{
    // Made first, so that a failed allocation leaves the bitmap as it was. Other sharers stay on
    // the old record and do not see the new handle.
    auto* replacement = new CBitmapRecord(handle);
    DropCachedCairoSurface();
    if (m_record)
        m_record->Release();
    m_record = replacement;
}

Win32::HBITMAP CBitmap::GetHandle() const
{
    return m_record ? m_record->handle : nullptr;
}

Core::C2DSize CBitmap::GetSize() const
{
    return GetBitmapSize(GetHandle());
}

int CBitmap::GetBitsPerPixel() const
{
    return GetBitmapBitsPerPixel(GetHandle());
}

const void* CBitmap::GetBits() const
{
    return GetBitmapBits(GetHandle());
}

void* CBitmap::GetBits()
{
    // The caller may write through the pointer. The drop happens at this call and not at the
    // write, so fetch the pointer again if the bitmap may have been drawn from in between.
    DropCachedCairoSurface();
    return GetBitmapBits(GetHandle());
}

cairo_surface_t* CBitmap::GetCachedCairoSurface() const
{
    // The acquire load pairs with the exchange below, so a surface stored by another thread is
    // seen fully built.
    if (cairo_surface_t* surface = m_cairoSurface.load(std::memory_order_acquire))
        return surface;
    cairo_surface_t* made = CreateCairoImageSurfaceOverBits(*this);
    // A failure is not remembered; the next call tries again.
    if (!made)
        return nullptr;
    // If two threads both find null and each make a surface, the first exchange stores its own.
    // The second fails, which loads the stored surface into expected; that thread destroys its own
    // and returns the stored one.
    cairo_surface_t* expected = nullptr;
    if (m_cairoSurface.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        return made;
    cairo_surface_destroy(made); // another caller stored one first
    return expected;
}

void CBitmap::DropCachedCairoSurface()
{
    // The exchange gives the pointer to a single caller, so the bitmap's reference is given up
    // once. A pointer got from GetCachedCairoSurface has no reference of its own and must not be
    // used after this unless the user took one.
    if (cairo_surface_t* surface = m_cairoSurface.exchange(nullptr))
        cairo_surface_destroy(surface);
}

IDrawSurface* CBitmap::CreateDrawSurface() const
{
    cairo_surface_t* surface = CreateCairoSurfaceForBitmap(const_cast<CBitmap&>(*this));
    if (!surface)
        return nullptr;
    cairo_t* cr = cairo_create(surface);
    IDrawSurface* result = nullptr;
    // cairo_create does not return null on failure but a context in an error state, so the status
    // is what has to be tested.
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS)
        result = new CairoDrawSurface(cr);
    // The local references go on success and failure alike. The draw surface therefore needs its
    // own reference to the context, which in turn holds the target surface.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return result;
}

IDrawSurface* CBitmap::CreateDrawSurface()
{
    DropCachedCairoSurface();
    // The cast selects the const overload; without it this method would call itself without end.
    return static_cast<const CBitmap*>(this)->CreateDrawSurface();
}

void CBitmap::Clear()
{
    ClearDIBBits(GetBits(), GetSize(), GetBitsPerPixel()); // GetBits drops the kept surface
}

IImage* CBitmap::CreateImage()
{
    // The image joins the record, so it keeps the native bitmap alive even after this bitmap is
    // deleted.
    return m_record ? new CSharedImage(m_record) : nullptr;
}

IRGBPixelAccess* CBitmap::CreatePixelAccess() const
{
    // The free function gives writable pixels inside a const method, where GetBits would give
    // const ones. Without direct bits there is no accessor at all, not even the one through a DC.
    void* bits = GetBitmapBits(GetHandle());
    if (!bits)
        return nullptr;
    const int depth = GetBitsPerPixel();
    // The direct accessor is preferred; the DC is the fallback for depths that have bits but no
    // accessor of their own.
    if (IRGBPixelAccess* access = CreateDIBPixelAccess(bits, GetSize(), depth))
        return access;
    return new CSysBitmapPixelAccess(*this);
}

IRGBPixelAccess* CBitmap::CreatePixelAccess()
{
    DropCachedCairoSurface();
    return static_cast<const CBitmap*>(this)->CreatePixelAccess();
}

CSharedBitmap::CSharedBitmap(Win32::HBITMAP handle) : CBitmap(handle) {}

CSharedBitmap::CSharedBitmap(CBitmapRecord* shared) : CBitmap(shared) {}

ISharedBitmap* CSharedBitmap::Share() const
{
    if (GetRecord())
        return new CSharedBitmap(GetRecord());
    // The cast picks the handle constructor, as a plain nullptr would fit both. The result is an
    // empty sharer on a record of its own, so it is not tied to this bitmap.
    return new CSharedBitmap(Win32::HBITMAP(nullptr));
}

ISharedBitmap* CSharedBitmap::Clone() const
{
    return Share();
}

int CSharedBitmap::GetReferenceCount() const
{
    return GetRecord() ? GetRecord()->GetReferenceCount() : 0;
}

Win32::HBITMAP CreateDIBSectionBitmap(const Core::C2DSize& size, int bitsPerPixel)
{
    if (size.width <= 0 || size.height <= 0)
        return nullptr;
    const bool palette = bitsPerPixel == 1 || bitsPerPixel == 8;
    // A palette entry takes 4 bytes: 1 bit needs 4 << 1 = 8 bytes and 8 bits need 4 << 8 = 1024.
    // BITMAPINFO already contains one entry, so the block has one to spare.
    std::vector<uint8_t> block(sizeof(Win32::BITMAPINFO) + (palette ? 4u << bitsPerPixel : 0), 0);
    auto* info = reinterpret_cast<Win32::BITMAPINFO*>(block.data());
    info->bmiHeader.biSize = sizeof(Win32::BITMAPINFOHEADER);
    info->bmiHeader.biWidth = size.width;
    // A negative height makes the DIB top-down: row 0 in memory is the top row, and the pixel
    // loops below find row y at y times the row length.
    info->bmiHeader.biHeight = -size.height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = Win32::WORD(bitsPerPixel);
    info->bmiHeader.biCompression = Win32::BI_RGB;
    if (bitsPerPixel == 1) {
        info->bmiColors[0] = {0, 0, 0, 0};
        info->bmiColors[1] = {255, 255, 255, 0};
    } else if (bitsPerPixel == 8) {
        // Index i shows as grey level i, which lets CreateAlphaMaskBitmap store alpha values
        // directly as indices.
        for (int i = 0; i < 256; ++i)
            info->bmiColors[i] = {Win32::BYTE(i), Win32::BYTE(i), Win32::BYTE(i), 0};
    }
    // CreateDIBSection reports the pixel address here, but it is not kept: the accessors look it
    // up from the handle.
    void* bits = nullptr;
    return Win32::CreateDIBSection(nullptr, info, Win32::DIB_RGB_COLORS, &bits, nullptr, 0);
}

CDIBBitmap::CDIBBitmap(const Core::C2DSize& size, int bitsPerPixel)
    : CSharedBitmap(CreateDIBSectionBitmap(size, bitsPerPixel)), m_bitsPerPixel(bitsPerPixel)
{
}

void CDIBBitmap::Resize(const Core::C2DSize& size)
{
    if (size == GetSize())
        return;
    // SetHandle moves this bitmap to a new record, so earlier sharers keep the old pixels and
    // size. If the DIB cannot be made, the handle becomes null.
    if (size.width > 0 && size.height > 0)
        SetHandle(CreateDIBSectionBitmap(size, m_bitsPerPixel));
    else
        SetHandle(nullptr);
}

// Pixel access through a DC -----------------------------------------------------------------------

Core::CColor& CPixelAccess::GetPixel(Core::CColor& out, const Core::C2DPoint& point)
{
    const Win32::COLORREF c = Win32::GetPixel(m_dc, point.x, point.y);
    // A COLORREF has no alpha, so red, green and blue are all that comes back.
    out = {Win32::GetRValue(c), Win32::GetGValue(c), Win32::GetBValue(c)};
    return out;
}

void CPixelAccess::SetPixel(const Core::C2DPoint& point, const Core::CColor& color)
{
    Win32::SetPixel(m_dc, point.x, point.y, Win32::RGB(color.red, color.green, color.blue));
}

CSysBitmapPixelAccess::CSysBitmapPixelAccess(const IBitmap& bitmap)
{
    m_dc = Win32::CreateCompatibleDC(nullptr);
    // m_previous stays null when nothing was selected, and the destructor then skips the restore.
    if (bitmap.GetHandle())
        m_previous = Win32::SelectObject(m_dc, bitmap.GetHandle());
}

CSysBitmapPixelAccess::~CSysBitmapPixelAccess()
{
    // The DC's first object goes back before the DC is released, because GDI does not delete a
    // bitmap that is still selected into a DC.
    if (m_previous)
        Win32::SelectObject(m_dc, m_previous);
    ReleaseDrawDC(m_dc);
}

// Regions -----------------------------------------------------------------------------------------

CSimple2DRegion::CSimple2DRegion(const Core::C2DRectangle& rect)
    : m_region(Win32::CreateRectRgn(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height)), m_owns(1)
{
}

// With owns at 1 the destructor deletes the region; otherwise it is borrowed. IntersectWith and
// Offset work in place, so they change a borrowed region for its owner too.
CSimple2DRegion::CSimple2DRegion(Win32::HRGN region, int owns) : m_region(region), m_owns(owns) {}

CSimple2DRegion::~CSimple2DRegion()
{
    if (m_owns == 1)
        DeleteGdiObject(m_region);
}

Core::C2DRectangle CSimple2DRegion::GetBounds() const
{
    Win32::RECT box{};
    if (Win32::GetRgnBox(m_region, &box) == Win32::ERROR)
        return {0, 0, 0, 0};
    // The right and bottom edges are exclusive: a box from (10, 20) to (40, 60) gives width 30 and
    // height 40.
    return {box.left, box.top, box.right - box.left, box.bottom - box.top};
}

bool CSimple2DRegion::IsEmpty() const
{
    const Core::C2DRectangle bounds = GetBounds();
    return !(bounds.width != 0 && bounds.height != 0);
}

ISimple2DRegion* CSimple2DRegion::Clone() const
{
    // CombineRgn needs an existing region as its destination, so an empty one is made first. The
    // clone owns its copy even when this object only borrows its region.
    Win32::HRGN copy = Win32::CreateRectRgn(0, 0, 0, 0);
    Win32::CombineRgn(copy, m_region, nullptr, Win32::RGN_COPY);
    return new CSimple2DRegion(copy, 1);
}

void CSimple2DRegion::IntersectWith(const Core::C2DRectangle& rect)
{
    Win32::HRGN other = Win32::CreateRectRgn(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
    // The destination may also be one of the sources, so the result replaces this region without a
    // change of handle.
    Win32::CombineRgn(m_region, other, m_region, Win32::RGN_AND);
    Win32::DeleteObject(other);
}

void CSimple2DRegion::Offset(const Core::C2DPoint& offset)
{
    Win32::OffsetRgn(m_region, offset.x, offset.y);
}

Core::C2DRectangle CSimple2DRegion::GetIntersectionBounds(const Core::C2DRectangle& rect) const
{
    // The temporary region serves as source and destination, which leaves m_region untouched. A
    // region of (0, 0, 50, 50) and a rectangle of (40, 40, 20, 20) give (40, 40, 10, 10).
    CSimple2DRegion intersection(rect);
    Win32::CombineRgn(intersection.m_region, intersection.m_region, m_region, Win32::RGN_AND);
    return intersection.GetBounds();
}

// Off-screen buffers ------------------------------------------------------------------------------

COffscreen::~COffscreen()
{
    if (m_record)
        m_record->Release();
}

void COffscreen::SetHandle(Win32::HBITMAP handle)
{
    // Allocated before the old record is released, so a failure here keeps the current buffer.
    auto* replacement = new CBitmapRecord(handle);
    if (m_record)
        m_record->Release();
    m_record = replacement;
}

Win32::HBITMAP COffscreen::GetHandle() const
{
    return m_record ? m_record->handle : nullptr;
}

Win32::HBITMAP COffscreen::GetHandle()
{
    return m_record ? m_record->handle : nullptr;
}

Core::C2DSize COffscreen::GetSize() const
{
    return GetBitmapSize(GetHandle());
}

IDrawSurface* COffscreen::CreateDrawSurface(IDrawSurface*) const
{
    // The reference surface is not used: the handle alone decides what is drawn on.
    cairo_surface_t* surface = CreateCairoSurfaceForHBITMAP(GetHandle());
    if (!surface)
        return nullptr;
    cairo_t* cr = cairo_create(surface);
    IDrawSurface* result = cairo_status(cr) == CAIRO_STATUS_SUCCESS ? new CairoDrawSurface(cr) : nullptr;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return result;
}

IDrawSurface* COffscreen::CreateDrawSurface(IDrawSurface* reference)
{
    return static_cast<const COffscreen*>(this)->CreateDrawSurface(reference);
}

CDDBOffscreen::CDDBOffscreen(const Core::C2DSize& size, IDrawSurface* reference)
{
    Win32::HBITMAP bitmap = nullptr;
    if (size.width != 0 && size.height != 0) {
        Win32::HDC dc =
            reference ? static_cast<Win32::HDC>(reference->GetInterface(kDeviceContextInterfaceId)) : nullptr;
        // The reference's DC is borrowed and not released here. A reference that gives no DC is
        // treated like a missing one.
        if (dc) {
            bitmap = Win32::CreateCompatibleBitmap(dc, size.width, size.height);
        } else {
            // The screen DC is needed just for the creation and must be paired with ReleaseDC.
            Win32::HDC screen = Win32::GetDC(nullptr);
            bitmap = Win32::CreateCompatibleBitmap(screen, size.width, size.height);
            Win32::ReleaseDC(nullptr, screen);
        }
    }
    SetHandle(bitmap);
}

// Bitmap processing -------------------------------------------------------------------------------

void DrawBitmapInto(const IBitmap& source, IBitmap& target)
{
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    // A target that cannot be drawn on is left as it was and no error is returned, so callers
    // clear the target first.
    if (!surface)
        return;
    surface->GetSource().SetBitmap(source, 0, 0, 0, 4);
    const Core::C2DSize size = source.GetSize();
    surface->GetPath().Rectangle(0, 0, size.width, size.height);
    surface->Paint();
}

IBitmap* CreateScaledBitmap(const IBitmap& source, double factor)
{
    const Core::C2DSize size = source.GetSize();
    // Each side is rounded on its own: 33 x 12 at 1.25 is 41.25 x 15 and becomes 41 x 15.
    const Core::C2DSize scaled(RoundToInt(size.width * factor), RoundToInt(size.height * factor));
    auto result = std::make_unique<CDIBBitmap>(scaled, source.GetBitsPerPixel());
    result->Clear();
    std::unique_ptr<IDrawSurface> surface(result->CreateDrawSurface());
    // This also keeps an empty source from causing a division by zero below. The caller still gets
    // a bitmap object, not null.
    if (!surface || size.width <= 0 || size.height <= 0)
        return result.release();
    // The scale comes from the rounded size, so the picture fills the result exactly: 41 / 33
    // across and not 1.25. It is set before the source and the path, so both are given in source
    // pixels.
    surface->GetTransform().Scale(double(scaled.width) / size.width, double(scaled.height) / size.height);
    surface->GetSource().SetBitmap(source, 0, 0, 3, 4);
    surface->GetPath().NewPath();
    surface->GetPath().Rectangle(0, 0, size.width, size.height);
    surface->Clip();
    surface->Paint();
    return result.release();
}

IBitmap* CreateAlphaMaskBitmap(const IBitmap& source)
{
    const Core::C2DSize size = source.GetSize();
    // The 32-bit copy puts alpha in the top byte of each pixel whatever the source's depth.
    // Clearing it first leaves alpha 0 where nothing is drawn.
    CDIBBitmap opaque(size, 32);
    opaque.Clear();
    DrawBitmapInto(source, opaque);
    auto mask = std::make_unique<CDIBBitmap>(size, 8);
    // The mask's palette is the grey ramp, so each pixel's index is its alpha: written straight
    // into the rows, not drawn (drawing into an 8-bit bitmap looks each pixel up in the palette,
    // which made a skin's load at a new scale take seconds).
    const auto* pixels = static_cast<const uint32_t*>(opaque.GetBits());
    auto* rows = static_cast<uint8_t*>(mask->GetBits());
    if (pixels && rows) {
        // DIB rows are padded to 4 bytes, so a mask 5 pixels wide has rows of 8 bytes. The 32-bit
        // rows need no padding and are indexed by width alone.
        const size_t stride = (size_t(size.width) + 3) & ~size_t(3);
        for (size_t y = 0; y < size_t(size.height); ++y)
            for (size_t x = 0; x < size_t(size.width); ++x)
                rows[y * stride + x] = uint8_t(pixels[y * size_t(size.width) + x] >> 24);
    }
    return mask.release();
}

namespace {

// A bitmap readable as 32-bit pixels: itself, or a copy drawn into a new 32-bit bitmap.
const IBitmap& As32Bits(const IBitmap& bitmap, std::unique_ptr<CDIBBitmap>& copy)
{
    // The reference returned is either the argument or the bitmap held by copy, so both must
    // outlive its use.
    if (bitmap.GetBitsPerPixel() == 32 && bitmap.GetBits())
        return bitmap;
    copy = std::make_unique<CDIBBitmap>(bitmap.GetSize(), 32);
    copy->Clear();
    DrawBitmapInto(bitmap, *copy);
    return *copy;
}

} // namespace

IBitmap* CombineColorAndMask(const IBitmap& color, const IBitmap& mask)
{
    std::unique_ptr<CDIBBitmap> colorCopy;
    std::unique_ptr<CDIBBitmap> maskCopy;
    const IBitmap& c = As32Bits(color, colorCopy);
    const IBitmap& m = As32Bits(mask, maskCopy);
    const Core::C2DSize size = c.GetSize();
    const Core::C2DSize maskSize = m.GetSize();
    auto result = std::make_unique<CDIBBitmap>(size, 32);
    auto* out = static_cast<uint32_t*>(result->GetBits());
    const auto* colorPixels = static_cast<const uint32_t*>(c.GetBits());
    const auto* maskPixels = static_cast<const uint32_t*>(m.GetBits());
    // Without pixels to read or write, the new bitmap is returned unfilled and not as null.
    if (!out || !colorPixels)
        return result.release();
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            // A mask smaller than the image is read by position and ends in transparent black,
            // never past its last row.
            uint32_t d = 0;
            if (maskPixels && x < maskSize.width && y < maskSize.height) {
                const uint32_t v = maskPixels[size_t(y) * size_t(maskSize.width) + size_t(x)];
                // Green counts twice and the sum is divided by 4, so white gives 1020 >> 2 = 255.
                // Red 200, green 100 and blue 50 give (50 + 200 + 200) >> 2 = 112.
                d = ((v & 0xFF) + 2 * ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF)) >> 2;
            }
            // The pixel's own top byte is ignored; d becomes the alpha and each colour is
            // multiplied by d / 255, rounded down. With d = 112, a red of 200 becomes 22400 / 255
            // = 87.
            const uint32_t p = colorPixels[size_t(y) * size_t(size.width) + size_t(x)];
            out[size_t(y) * size_t(size.width) + size_t(x)] = d << 24 | (((p >> 16) & 0xFF) * d / 255) << 16 |
                                                              (((p >> 8) & 0xFF) * d / 255) << 8 |
                                                              ((p & 0xFF) * d / 255);
        }
    }
    return result.release();
}

Core::CColor GetPixelColor(const IBitmap& bitmap, const Core::C2DPoint& point)
{
    const Core::C2DSize size = bitmap.GetSize();
    // The accessors check no bounds, so the test has to be here; it also turns away every point of
    // an empty bitmap.
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return {0, 0, 0};
    std::unique_ptr<IRGBPixelAccess> access(bitmap.CreatePixelAccess());
    if (!access)
        return {0, 0, 0};
    Core::CColor color;
    // GetPixel returns a reference to the local colour, which is copied out before the accessor is
    // deleted.
    return access->GetPixel(color, point);
}

// Images ------------------------------------------------------------------------------------------

CImage::~CImage()
{
    if (m_record)
        m_record->Release();
}

Win32::HBITMAP CImage::GetHandle()
{
    return m_record ? m_record->handle : nullptr;
}

Win32::HBITMAP CImage::GetHandle() const
{
    return m_record ? m_record->handle : nullptr;
}

Core::C2DSize CImage::GetSize() const
{
    return GetBitmapSize(GetHandle());
}

int CImage::GetBitsPerPixel() const
{
    return GetBitmapBitsPerPixel(GetHandle());
}

CSharedImage::CSharedImage(CBitmapRecord* record) : CImage(record)
{
    // The base constructor stores the pointer without counting it, so the reference that the
    // destructor releases is added here.
    if (m_record)
        m_record->Attach();
}

// The new record's initial count of 1 belongs to this image, so no Attach is needed.
CSharedImage::CSharedImage(Win32::HBITMAP handle) : CImage(new CBitmapRecord(handle)) {}

ISharedImage* CSharedImage::Share() const
{
    if (m_record)
        return new CSharedImage(m_record);
    return new CSharedImage(Win32::HBITMAP(nullptr));
}

ISharedImage* CSharedImage::Clone() const
{
    return Share();
}

int CSharedImage::GetReferenceCount() const
{
    return m_record ? m_record->GetReferenceCount() : 0;
}

} // namespace Orlo::Graphics
