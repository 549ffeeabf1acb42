#pragma once

#include <atomic>
#include <cstdint>

#include "core/event_provider.h"
#include "core/geometry.h"
#include "graphics/drawing_values.h"
#include "win32/types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace Orlo::Graphics {

class IDrawSurface;
class IRGBPixelAccess;
class IImage;

// A pixel image. Cairo surfaces and patterns over its native bitmap's pixels hold them; the pixel
// accessors it hands out do not: delete them before the bitmap.
class IBitmap
{
public:
    virtual Win32::HBITMAP GetHandle() const = 0;
    virtual Core::C2DSize GetSize() const = 0;
    virtual int GetBitsPerPixel() const = 0; // 0 when it cannot be read
    virtual const void* GetBits() const = 0; // null without direct bits
    virtual void* GetBits() = 0;
    virtual IDrawSurface* CreateDrawSurface() const = 0;
    virtual IDrawSurface* CreateDrawSurface() = 0;
    virtual void Clear() = 0; // zeroes the pixel memory
    virtual IImage* CreateImage() = 0;
    virtual IRGBPixelAccess* CreatePixelAccess() const = 0;
    virtual IRGBPixelAccess* CreatePixelAccess() = 0;
    virtual ~IBitmap() = default;
};

// A bitmap that shares its native bitmap with other sharers.
class ISharedBitmap : public virtual IBitmap
{
public:
    virtual ISharedBitmap* Share() const = 0; // the caller deletes the new sharer
    virtual ISharedBitmap* Clone() const = 0; // the same as Share
    virtual int GetReferenceCount() const = 0;
};

// The native bitmap behind every sharer of one HBITMAP. The count changes atomically and the
// change event locks itself, so sharers may come and go on different threads.
class CBitmapRecord
{
public:
    explicit CBitmapRecord(Win32::HBITMAP handle) : handle(handle) {}
    CBitmapRecord(const CBitmapRecord&) = delete;
    CBitmapRecord& operator=(const CBitmapRecord&) = delete;

    // A new sharer: one more reference, then the change event.
    void Attach();
    // The release that brings the count to 0 deletes the bitmap (when owned) and the record.
    void Release();
    int GetReferenceCount() const { return refCount.load(); }

    uint8_t owns = 1;
    System::CMTEventProvider changed;
    Win32::HBITMAP handle;
    std::atomic<int> refCount{1};

private:
    ~CBitmapRecord();
};

// Reads and writes single pixels; no bounds are checked (0 <= x < width, 0 <= y < height).
class IRGBPixelAccess
{
public:
    virtual Core::CColor& GetPixel(Core::CColor& out, const Core::C2DPoint& point) = 0;
    virtual void SetPixel(const Core::C2DPoint& point, const Core::CColor& color) = 0;
    virtual ~IRGBPixelAccess() = default;
};

// A bitmap over a native bitmap handle, through a record it may share.
class CBitmap : public virtual IBitmap
{
public:
    CBitmap() = default;
    explicit CBitmap(Win32::HBITMAP handle); // takes the handle over
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;
    ~CBitmap() override;

    // A new record owning handle replaces the current one.
    virtual void SetHandle(Win32::HBITMAP handle);

    // A cairo image surface over the pixels, made on first use and kept for later draws (a new one
    // per draw was most of the cost of drawing a small picture). Null for depths other than 1 and
    // 32 bits or without direct bits. The bitmap keeps the reference; the surface is dropped when
    // the pixels may change through this bitmap (the non-const accessors, Clear, SetHandle) or the
    // bitmap goes. Concurrent const callers get the same surface.
    cairo_surface_t* GetCachedCairoSurface() const;

    // IBitmap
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

protected:
    explicit CBitmap(CBitmapRecord* shared); // joins the record (Attach)
    CBitmapRecord* GetRecord() const { return m_record; }
    void DropCachedCairoSurface();

private:
    CBitmapRecord* m_record = nullptr;
    mutable std::atomic<cairo_surface_t*> m_cairoSurface{nullptr};
};

class CSharedBitmap : public CBitmap, public virtual ISharedBitmap
{
public:
    CSharedBitmap() = default;
    explicit CSharedBitmap(Win32::HBITMAP handle);
    explicit CSharedBitmap(CBitmapRecord* shared);

    // ISharedBitmap
    ISharedBitmap* Share() const override;
    ISharedBitmap* Clone() const override;
    int GetReferenceCount() const override;
};

// A shared bitmap over a top-down DIB section it makes itself.
class CDIBBitmap : public CSharedBitmap
{
public:
    CDIBBitmap(const Core::C2DSize& size, int bitsPerPixel);

    // A new, uncleared DIB of another positive size; the same size keeps the pixels; an empty
    // size releases the bitmap. Old pixels are not copied.
    void Resize(const Core::C2DSize& size);

private:
    int m_bitsPerPixel;
};

// A top-down DIB section: 1 and 8 bits get a black-and-white and a grey palette. Null for an
// empty size. The caller owns the handle.
Win32::HBITMAP CreateDIBSectionBitmap(const Core::C2DSize& size, int bitsPerPixel);

// Pixel access through a memory DC, for depths without a direct accessor.
class CPixelAccess : public IRGBPixelAccess
{
public:
    Core::CColor& GetPixel(Core::CColor& out, const Core::C2DPoint& point) override;
    void SetPixel(const Core::C2DPoint& point, const Core::CColor& color) override;

protected:
    Win32::HDC m_dc = nullptr;
    Win32::HGDIOBJ m_previous = nullptr;
};

class CSysBitmapPixelAccess final : public CPixelAccess
{
public:
    explicit CSysBitmapPixelAccess(const IBitmap& bitmap);
    CSysBitmapPixelAccess(const CSysBitmapPixelAccess&) = delete;
    CSysBitmapPixelAccess& operator=(const CSysBitmapPixelAccess&) = delete;
    ~CSysBitmapPixelAccess() override;
};

// A rectangle-union region of device pixels.
class ISimple2DRegion
{
public:
    virtual Core::C2DRectangle GetBounds() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual ISimple2DRegion* Clone() const = 0;
    virtual void IntersectWith(const Core::C2DRectangle& rect) = 0;
    virtual void Offset(const Core::C2DPoint& offset) = 0;
    virtual Core::C2DRectangle GetIntersectionBounds(const Core::C2DRectangle& rect) const = 0;
    virtual ~ISimple2DRegion() = default;
};

class CSimple2DRegion final : public ISimple2DRegion
{
public:
    explicit CSimple2DRegion(const Core::C2DRectangle& rect);
    CSimple2DRegion(Win32::HRGN region, int owns);
    CSimple2DRegion(const CSimple2DRegion&) = delete;
    CSimple2DRegion& operator=(const CSimple2DRegion&) = delete;
    ~CSimple2DRegion() override;

    Win32::HRGN GetRegion() const { return m_region; }

    Core::C2DRectangle GetBounds() const override;
    bool IsEmpty() const override;
    ISimple2DRegion* Clone() const override;
    void IntersectWith(const Core::C2DRectangle& rect) override;
    void Offset(const Core::C2DPoint& offset) override;
    Core::C2DRectangle GetIntersectionBounds(const Core::C2DRectangle& rect) const override;

private:
    Win32::HRGN m_region;
    int m_owns;
};

// The buffer a window paints into before it is copied to the screen.
class IOffscreen
{
public:
    virtual Win32::HBITMAP GetHandle() const = 0;
    virtual Win32::HBITMAP GetHandle() = 0;
    virtual Core::C2DSize GetSize() const = 0;
    virtual IDrawSurface* CreateDrawSurface(IDrawSurface* reference) const = 0;
    virtual IDrawSurface* CreateDrawSurface(IDrawSurface* reference) = 0;
    virtual ~IOffscreen() = default;
};

class COffscreen : public IOffscreen
{
public:
    COffscreen() = default;
    COffscreen(const COffscreen&) = delete;
    COffscreen& operator=(const COffscreen&) = delete;
    ~COffscreen() override;

    void SetHandle(Win32::HBITMAP handle);

    Win32::HBITMAP GetHandle() const override;
    Win32::HBITMAP GetHandle() override;
    Core::C2DSize GetSize() const override;
    IDrawSurface* CreateDrawSurface(IDrawSurface* reference) const override;
    IDrawSurface* CreateDrawSurface(IDrawSurface* reference) override;

private:
    CBitmapRecord* m_record = nullptr;
};

// A device-dependent buffer compatible with the reference surface's DC (or the screen's).
class CDDBOffscreen final : public COffscreen
{
public:
    CDDBOffscreen(const Core::C2DSize& size, IDrawSurface* reference);
};

// Bitmap processing for the picture cache. New bitmaps are CDIBBitmaps the caller owns.
IBitmap* CreateScaledBitmap(const IBitmap& source, double factor);
// An 8-bit bitmap whose grey level is the source's alpha.
IBitmap* CreateAlphaMaskBitmap(const IBitmap& source);
// A 32-bit premultiplied bitmap of the colour bitmap's size whose alpha is the mask's brightness
// ((B + 2G + R) >> 2). Mask pixels outside the mask count as transparent black.
IBitmap* CombineColorAndMask(const IBitmap& color, const IBitmap& mask);
void DrawBitmapInto(const IBitmap& source, IBitmap& target);
// Black outside the bitmap or when it has no pixel access.
Core::CColor GetPixelColor(const IBitmap& bitmap, const Core::C2DPoint& point);

// A light view of a native bitmap shared through the same records as bitmaps.
class IImage
{
public:
    virtual Win32::HBITMAP GetHandle() = 0;
    virtual Win32::HBITMAP GetHandle() const = 0;
    virtual Core::C2DSize GetSize() const = 0;
    virtual int GetBitsPerPixel() const = 0;
    virtual ~IImage() = default;
};

class ISharedImage : public virtual IImage
{
public:
    virtual ISharedImage* Share() const = 0;
    virtual ISharedImage* Clone() const = 0;
    virtual int GetReferenceCount() const = 0;
};

class CImage : public virtual IImage
{
public:
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    ~CImage() override;

    Win32::HBITMAP GetHandle() override;
    Win32::HBITMAP GetHandle() const override;
    Core::C2DSize GetSize() const override;
    int GetBitsPerPixel() const override;

protected:
    explicit CImage(CBitmapRecord* record) : m_record(record) {}
    CBitmapRecord* m_record;
};

class CSharedImage final : public CImage, public virtual ISharedImage
{
public:
    explicit CSharedImage(CBitmapRecord* record); // one more reference on the record
    explicit CSharedImage(Win32::HBITMAP handle); // a new record owning the handle (may be null)

    ISharedImage* Share() const override;
    ISharedImage* Clone() const override;
    int GetReferenceCount() const override;
};

} // namespace Orlo::Graphics
