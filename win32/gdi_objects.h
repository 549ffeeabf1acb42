#pragma once

#include <pixman.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/memory_share.h"
#include "win32/gdi.h"

typedef struct _cairo_surface cairo_surface_t;

// The objects behind GDI handles, for the library's own code (window painting adds paint DCs).
namespace Orlo::Win32::Detail {

enum class EObjectKind { Bitmap, Region, Font, DC, Brush };

class CGdiObject
{
public:
    explicit CGdiObject(EObjectKind kind) : m_kind(kind) {}
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    virtual ~CGdiObject() = default;

    EObjectKind GetKind() const { return m_kind; }

private:
    EObjectKind m_kind;
};

// Pixel memory of a bitmap, shared with the cairo surfaces that view it so that a surface
// outliving DeleteObject never reads freed memory. The pixels count in the memory share of the
// skin whose work made them (the thread's, core/memory_share.h) for as long as they live.
struct CPixelBuffer
{
    std::vector<uint8_t> bytes;
    Core::CMemoryCharge charge;
};

class CBitmapObject final : public CGdiObject
{
public:
    // Without pixels (GetBits null) when the thread's memory share refuses them.
    CBitmapObject(int width, int height, int bitsPerPixel, bool deviceDependent);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBitsPerPixel() const { return m_bitsPerPixel; }
    int GetStride() const { return m_stride; }
    bool IsDeviceDependent() const { return m_deviceDependent; }
    uint8_t* GetBits() { return m_buffer->bytes.data(); }
    const std::shared_ptr<CPixelBuffer>& GetBuffer() const { return m_buffer; }
    std::vector<RGBQUAD>& GetPalette() { return m_palette; }

    // Pixels as 0x00RRGGBB, the colour the bitmap shows (alpha is not part of it).
    bool ReadPixel(int x, int y, COLORREF& color) const;
    bool WritePixel(int x, int y, COLORREF color);
    // Premultiplied ARGB, for the 32-bit copy that cairo draws into.
    uint32_t ReadARGB(int x, int y) const;
    void WriteARGB(int x, int y, uint32_t argb);

    // The DC it is selected into, or null.
    HDC selectedInto = nullptr;
    bool stock = false;

private:
    int PaletteIndex(COLORREF color) const;

    int m_width;
    int m_height;
    int m_bitsPerPixel;
    int m_stride;
    bool m_deviceDependent;
    std::shared_ptr<CPixelBuffer> m_buffer;
    std::vector<RGBQUAD> m_palette;
};

// A set of pixels as a union of rectangles.
class CRegion
{
public:
    CRegion();
    CRegion(int left, int top, int right, int bottom);
    CRegion(const CRegion& other);
    CRegion& operator=(const CRegion& other);
    ~CRegion();

    pixman_region32_t* Get() { return &m_region; }
    const pixman_region32_t* Get() const { return &m_region; }
    bool IsEmpty() const;
    int Complexity() const; // NULLREGION, SIMPLEREGION or COMPLEXREGION
    void Intersect(const CRegion& other);
    void Offset(int dx, int dy);
    bool Contains(int x, int y) const;

private:
    pixman_region32_t m_region;
};

class CRegionObject final : public CGdiObject
{
public:
    CRegionObject() : CGdiObject(EObjectKind::Region) {}
    CRegion region;
};

class CFontObject final : public CGdiObject
{
public:
    explicit CFontObject(const LOGFONTW& description) : CGdiObject(EObjectKind::Font), logFont(description) {}
    LOGFONTW logFont;
    HDC selectedInto = nullptr;
};

// What a DC draws into when it is not a memory DC: a window's backing image with the region
// that painting may touch. Window code provides it.
class IDCTarget
{
public:
    virtual cairo_surface_t* CreateSurface() = 0; // one reference for the caller
    virtual const CRegion* GetSystemClip() const = 0;
    virtual HWND GetWindow() const = 0;
    // Called by ReleaseDC: true keeps the DC alive (a window's private DC), after showing what
    // was drawn; false lets ReleaseDC delete it.
    virtual bool KeepOnRelease() { return false; }
    virtual ~IDCTarget() = default;
};

class CDeviceContext final : public CGdiObject
{
public:
    CDeviceContext() : CGdiObject(EObjectKind::DC) {}

    struct State
    {
        POINT origin{0, 0};
        std::optional<CRegion> clip;
        HBITMAP bitmap = nullptr;
        HFONT font = nullptr;
    };

    State state;
    std::vector<State> saved;
    std::unique_ptr<IDCTarget> target; // null for memory and screen DCs
    HBITMAP ownBitmap = nullptr;        // the screen DC's 1 x 1 image, deleted with it
};

// The handle table. Handles are never reused, so a stale handle finds nothing.
HGDIOBJ Register(std::shared_ptr<CGdiObject> object);
std::shared_ptr<CGdiObject> Find(HGDIOBJ handle);
std::shared_ptr<CGdiObject> Unregister(HGDIOBJ handle);

template <class T> std::shared_ptr<T> FindAs(HGDIOBJ handle, EObjectKind kind)
{
    auto object = Find(handle);
    if (!object || object->GetKind() != kind)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}

std::shared_ptr<CBitmapObject> FindBitmap(HGDIOBJ handle);
std::shared_ptr<CDeviceContext> FindDC(HDC dc);
std::shared_ptr<CRegionObject> FindRegion(HRGN region);
std::shared_ptr<CFontObject> FindFont(HFONT font);

// A new DC drawing into target (the window code's paint and window DCs).
HDC CreateTargetDC(std::unique_ptr<IDCTarget> target);
// A window DC for GetDC, made by the window code; null for a handle that is not a window.
HDC CreateWindowDC(HWND window);

// Little-endian fields and whole files, for the image file readers.
uint32_t Read32(const uint8_t* p);
uint16_t Read16(const uint8_t* p);
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes); // false when unreadable or huge
// A cursor from the bytes of a .cur or .ani file (name: its path, for messages), the image nearest
// the size asked (0: the default size); null when the file is malformed or its pixels are refused
// by the thread's memory share. Made by the window code; DestroyCursor frees it.
HANDLE DecodeCursorFile(const std::vector<uint8_t>& file, int width, int height, const char* name);

} // namespace Orlo::Win32::Detail
