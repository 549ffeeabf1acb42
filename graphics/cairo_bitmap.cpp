/*
 * Reads and writes pixels in DIB-shaped memory, lets a cairo image surface serve as a bitmap, and
 * turns PNG and Windows bitmap files into native bitmaps. Pixel access picks a layout class by
 * depth and wraps it in one template; CCairoBitmap passes its surface's memory to the same
 * functions. A PNG load goes from LoadPNGFile, which opens and measures the file, into DecodePNG,
 * which fills a 32-bit DIB with RGBA bytes, and back to LoadPNGFile, which rewrites them as
 * premultiplied words. Once decoding has begun, a failure leaves through OnPNGError's long jump to
 * one cleanup block. The loaders hand the bitmap over to their caller.
 */
#include "graphics/cairo_bitmap.h"

#include <cairo.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bounded_file.h"
#include "core/output_budget.h"
#include "core/work_clock.h"
#include "graphics/cairo_surface.h"
#include "graphics/dc_bridge.h"
#include "win32/gdi.h"
#include "win32/image_budget.h"

namespace Orlo::Graphics {

// Pixel access over DIB-shaped memory ------------------------------------------------------------

namespace {

// One grey byte per pixel, row 0 first in memory. A colour is stored as its weighted mean and
// reads back with three equal channels.
struct CDIB8MonoIterator
{
    // Bytes per row, rounded up to a multiple of 4: a width of 5 gives 71 >> 3 = 8.
    static int Stride(int width) { return ((8 * width + 31) >> 3) & ~3; }
    static Core::CColor Get(uint8_t* bits, int stride, int, const Core::C2DPoint& p)
    {
        const uint8_t v = bits[size_t(p.y) * size_t(stride) + size_t(p.x)];
        return {v, v, v};
    }
    static void Set(uint8_t* bits, int stride, int, const Core::C2DPoint& p, const Core::CColor& c)
    {
        // Green counts twice and the sum is divided by 4; white gives 1020 >> 2 = 255, so the
        // result fits the byte.
        bits[size_t(p.y) * size_t(stride) + size_t(p.x)] = uint8_t((c.red + 2 * c.green + c.blue) >> 2);
    }
};

// Rows bottom-up, as the accessor has always read 16-bit bitmaps.
struct CDIB16BGRIterator
{
    // Counted in 16-bit words, not bytes, because At steps a uint16_t pointer: a width of 5 gives
    // 6 words, which is 12 bytes.
    static int Stride(int width) { return width + (width & 1); }
    static uint16_t* At(uint8_t* bits, int stride, int height, const Core::C2DPoint& p)
    {
        // Row 0 is the last one in memory: with a height of 10, y = 0 reads row 9.
        return reinterpret_cast<uint16_t*>(bits) + size_t(height - p.y - 1) * size_t(stride) + size_t(p.x);
    }
    static Core::CColor Get(uint8_t* bits, int stride, int height, const Core::C2DPoint& p)
    {
        const uint16_t w = *At(bits, stride, height, p);
        // Five bits per channel, red highest. The low three bits come back as 0, so a channel
        // stored as 255 reads as 248.
        return {uint8_t(((w >> 10) & 31) << 3), uint8_t(((w >> 5) & 31) << 3), uint8_t((w & 31) << 3)};
    }
    static void Set(uint8_t* bits, int stride, int height, const Core::C2DPoint& p, const Core::CColor& c)
    {
        *At(bits, stride, height, p) = uint16_t(((c.red & 0xF8) << 7) | ((c.green & 0xF8) << 2) | (c.blue >> 3));
    }
};

struct CDIB24BGRIterator
{
    // Bytes per row with padding to 4: a width of 5 needs 15 bytes and gets 16.
    static int Stride(int width) { return ((24 * width + 31) >> 3) & ~3; }
    static Core::CColor Get(uint8_t* bits, int stride, int, const Core::C2DPoint& p)
    {
        const uint8_t* q = bits + size_t(p.y) * size_t(stride) + 3 * size_t(p.x);
        return {q[2], q[1], q[0]};
    }
    static void Set(uint8_t* bits, int stride, int, const Core::C2DPoint& p, const Core::CColor& c)
    {
        uint8_t* q = bits + size_t(p.y) * size_t(stride) + 3 * size_t(p.x);
        q[0] = c.blue;
        q[1] = c.green;
        q[2] = c.red;
    }
};

struct CDIB32BGRIterator
{
    // Counted in pixels, since 32-bit rows need no padding; Get and Set multiply by 4 after adding
    // x.
    static int Stride(int width) { return width; }
    static Core::CColor Get(uint8_t* bits, int stride, int, const Core::C2DPoint& p)
    {
        uint32_t v;
        std::memcpy(&v, bits + 4 * (size_t(p.y) * size_t(stride) + size_t(p.x)), 4);
        // The top byte, alpha, is dropped here; Set writes it back as 255, so copying a pixel
        // through this class makes it opaque.
        return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }
    static void Set(uint8_t* bits, int stride, int, const Core::C2DPoint& p, const Core::CColor& c)
    {
        const uint32_t v = 0xFF000000u | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; // alpha forced
        std::memcpy(bits + 4 * (size_t(p.y) * size_t(stride) + size_t(p.x)), &v, 4);
    }
};

// Joins a layout class to the virtual interface, so the depth is chosen once, at creation, and not
// for each pixel. The memory is borrowed and must outlive the accessor, and points must lie inside
// the size given, as they go into the address unchecked.
template <class Iterator> class TDIBPixelAccess final : public IRGBPixelAccess
{
public:
    TDIBPixelAccess(void* bits, int width, int height)
        : m_bits(static_cast<uint8_t*>(bits)), m_height(height), m_stride(Iterator::Stride(width))
    {
    }
    Core::CColor& GetPixel(Core::CColor& out, const Core::C2DPoint& point) override
    {
        out = Iterator::Get(m_bits, m_stride, m_height, point);
        return out;
    }
    void SetPixel(const Core::C2DPoint& point, const Core::CColor& color) override
    {
        Iterator::Set(m_bits, m_stride, m_height, point, color);
    }

private:
    uint8_t* m_bits;
    int m_height;
    // In the unit of the Iterator: bytes for 8 and 24 bits, words for 16, pixels for 32.
    int m_stride;
};

} // namespace

// The accessor is made with new and belongs to the caller; the pixel memory does not pass to it.
IRGBPixelAccess* CreateDIBPixelAccess(void* bits, const Core::C2DSize& size, int bitsPerPixel)
{
    if (!bits)
        return nullptr;
    switch (bitsPerPixel) {
    case 8:
        return new TDIBPixelAccess<CDIB8MonoIterator>(bits, size.width, size.height);
    case 16:
        return new TDIBPixelAccess<CDIB16BGRIterator>(bits, size.width, size.height);
    case 24:
        return new TDIBPixelAccess<CDIB24BGRIterator>(bits, size.width, size.height);
    case 32:
        return new TDIBPixelAccess<CDIB32BGRIterator>(bits, size.width, size.height);
    default:
        return nullptr;
    }
}

void ClearDIBBits(void* bits, const Core::C2DSize& size, int bitsPerPixel)
{
    if (!bits || size.width <= 0 || size.height <= 0)
        return;
    // Widened before multiplying, so that the byte count of a large bitmap is not worked out in
    // int.
    const size_t w = size_t(size.width);
    const size_t h = size_t(size.height);
    switch (bitsPerPixel) {
    case 8:
        // The same row length as the 8-bit Stride, counted in 32-bit units first: a width of 5
        // gives 71 >> 5 = 2 units, 8 bytes. The padding is cleared too.
        std::memset(bits, 0, h * (((w * 8 + 31) >> 5) * 4));
        break;
    case 16:
        std::memset(bits, 0, h * (w + (w & 1)) * 2);
        break;
    case 24:
        std::memset(bits, 0, h * (((w * 24 + 31) >> 5) * 4));
        break;
    case 32:
        // Alpha becomes 0 as well, so a premultiplied bitmap ends up fully transparent, not black.
        std::memset(bits, 0, h * w * 4);
        break;
    default:
        break;
    }
}

// CCairoBitmap ----------------------------------------------------------------------------------

CCairoBitmap::CCairoBitmap(cairo_surface_t* surface) : m_surface(surface ? cairo_surface_reference(surface) : nullptr)
{
}

CCairoBitmap::~CCairoBitmap()
{
    // Gives back the reference the constructor took; the surface lives on while others hold one.
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

Win32::HBITMAP CCairoBitmap::GetHandle() const
{
    return nullptr;
}

Core::C2DSize CCairoBitmap::GetSize() const
{
    if (!m_surface)
        return {0, 0};
    return {cairo_image_surface_get_width(m_surface), cairo_image_surface_get_height(m_surface)};
}

int CCairoBitmap::GetBitsPerPixel() const
{
    if (!m_surface)
        return 0;
    switch (cairo_image_surface_get_format(m_surface)) {
    case CAIRO_FORMAT_ARGB32:
        return 32;
    case CAIRO_FORMAT_RGB24:
    case CAIRO_FORMAT_RGB30:
        return 24;
    case CAIRO_FORMAT_A8:
        return 8;
    case CAIRO_FORMAT_A1:
        return 1;
    case CAIRO_FORMAT_RGB16_565:
        return 16;
    default:
        return 0;
    }
}

const void* CCairoBitmap::GetBits() const
{
    // The pointer belongs to the surface and must not be freed or kept past it.
    return m_surface ? cairo_image_surface_get_data(m_surface) : nullptr;
}

void* CCairoBitmap::GetBits()
{
    return m_surface ? cairo_image_surface_get_data(m_surface) : nullptr;
}

IDrawSurface* CCairoBitmap::CreateDrawSurface() const
{
    if (!m_surface)
        return nullptr;
    // cairo_create reports failure through a context in an error state, not through null, so the
    // status is what decides.
    cairo_t* cr = cairo_create(m_surface);
    IDrawSurface* result = nullptr;
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS)
        result = new CairoDrawSurface(cr);
    // CairoDrawSurface takes its own reference to the context, so this one is dropped whether or
    // not a draw surface was made.
    cairo_destroy(cr);
    return result;
}

IDrawSurface* CCairoBitmap::CreateDrawSurface()
{
    return static_cast<const CCairoBitmap*>(this)->CreateDrawSurface();
}

void CCairoBitmap::Clear()
{
    ClearDIBBits(GetBits(), GetSize(), GetBitsPerPixel());
}

IImage* CCairoBitmap::CreateImage()
{
    return nullptr;
}

IRGBPixelAccess* CCairoBitmap::CreatePixelAccess() const
{
    // The accessor interface has no read-only form: what this const overload returns can still
    // write to the surface.
    return CreateDIBPixelAccess(const_cast<void*>(GetBits()), GetSize(), GetBitsPerPixel());
}

IRGBPixelAccess* CCairoBitmap::CreatePixelAccess()
{
    return CreateDIBPixelAccess(GetBits(), GetSize(), GetBitsPerPixel());
}

// CBitmapAdapter --------------------------------------------------------------------------------

CBitmapAdapter::CBitmapAdapter(Win32::HBITMAP handle) : CBitmap(handle) {}

void CBitmapAdapter::DisownHandle()
{
    if (GetRecord())
        GetRecord()->owns = 0;
}

Win32::HBITMAP CBitmapAdapter::DetachHandle()
{
    if (!GetRecord())
        return nullptr;
    Win32::HBITMAP handle = GetRecord()->handle;
    // The record stays with a null handle, so a second call returns null.
    GetRecord()->handle = nullptr;
    return handle;
}

// Files -----------------------------------------------------------------------------------------

bool WriteBitmapToPNG(const IBitmap& bitmap, const char* path)
{
    if (!path)
        return false;
    // The surface is this function's own reference and is released below whatever the writer
    // reports.
    cairo_surface_t* surface = CreateCairoImageSurfaceForBitmap(bitmap);
    if (!surface)
        return false;
    const cairo_status_t status = cairo_surface_write_to_png(surface, path);
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS;
}

namespace {

Win32::HBITMAP NewDIB(int width, int height, void** bits)
{
    Win32::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(Win32::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks for a top-down DIB: row 0 comes first in memory, which the row
    // pointers in DecodePNG count on.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = Win32::BI_RGB;
    // The pixel memory returned in bits belongs to the bitmap and goes when the bitmap is deleted.
    return Win32::CreateDIBSection(nullptr, &info, Win32::DIB_RGB_COLORS, bits, nullptr, 0);
}

// Deflate packs at most 1032 bytes into one: a file of n bytes holds no more pixel data than
// that, and an image claiming more is refused before its bitmap is made (a header of a few bytes
// would otherwise have a gigabyte allocated and cleared).
constexpr uint64_t kMaxDeflateRatio = 1032;

// What libpng says of one file. By default it writes each warning to stderr: a file of many
// broken chunks, read on every frame, wrote a line per chunk per read. Here the first warning and
// the error of a file are said once, through the thread's output budget.
struct SPNGReport
{
    // The name used in messages, which LoadPNGFile's caller may have set to something other than
    // the path opened. It is borrowed for the length of the decoding.
    const char* path;
    // Also set when the work clock stops the decoding, so that the png_error that follows unwinds
    // without a message.
    bool told; // the refusal was said already
};

// The key holds the kind and the path but not the message, so different warnings about one file
// share a key, while its error has another.
void SayOfPNG(png_structp png, const char* kind, png_const_charp message, const char* ending)
{
    const auto* report = static_cast<const SPNGReport*>(png_get_error_ptr(png));
    if (report == nullptr || report->told)
        return;
    const std::string path = report->path != nullptr ? report->path : "";
    std::string key = "png ";
    key += kind;
    key += '\n';
    key += path;
    CoreUtilities::GetThreadOutput().WarnOnce(key, "image '" + CoreUtilities::ShortenQuoted(path) + "': " +
                                                       (message != nullptr ? message : "") + ending);
}

void OnPNGWarning(png_structp png, png_const_charp message)
{
    SayOfPNG(png, "warning", message, " (further warnings not shown)");
}

// libpng requires that an error handler not return. The strings built for the message are gone
// before the jump, as SayOfPNG has returned by then and no destructor is skipped.
[[noreturn]] void OnPNGError(png_structp png, png_const_charp message)
{
    SayOfPNG(png, "error", message, "; not loaded");
    png_longjmp(png, 1);
}

// Decodes into a new DIB. Only plain values live across the setjmp; libpng's errors land here.
// fileSize: the bytes the file holds; name names it in what is said of it.
Win32::HBITMAP DecodePNG(FILE* file, uint64_t fileSize, const char* name)
{
    // libpng keeps a pointer to this and passes it to both handlers, so it must live as long as
    // png.
    SPNGReport report{name, false};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &report, &OnPNGError, &OnPNGWarning);
    if (!png)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    // Both are assigned after setjmp and read after the jump back; without volatile their values
    // would be indeterminate there.
    Win32::HBITMAP volatile bitmap = nullptr;
    png_bytep* volatile rows = nullptr;
    // Returns 0 when first called and 1 when OnPNGError jumps here. Whatever was not made yet is
    // still null, which delete[] accepts and the bitmap test skips. The file stays open for
    // LoadPNGFile to close.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete[] rows;
        if (bitmap)
            Win32::DeleteObject(bitmap);
        return nullptr;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colorType = 0;
    int interlace = 0;
    // Depth and colour type are the file's own and do not follow the transforms requested below,
    // so the tests on them keep describing the stored picture.
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    // Measured as stored, before expansion to 4 bytes per pixel. A file of 100 bytes may hold
    // 103,200 bytes of pixels, so 200 by 200 RGBA at 8 bits, 160,000 bytes, is refused.
    const uint64_t pixelBits = uint64_t(width) * height * uint64_t(png_get_channels(png, info)) * uint64_t(depth);
    if (pixelBits / 8 > fileSize * kMaxDeflateRatio)
        png_error(png, "more pixels than the file can hold");
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY)
        png_set_expand_gray_1_2_4_to_8(png);
    // Transparency given by a palette or a key colour becomes a real alpha channel, which
    // LoadPNGFile then finds in the fourth byte.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (depth < 8)
        png_set_packing(png);
    // Adds an opaque fourth byte only to pictures without alpha; those that have it keep their
    // own.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Seven passes for an interlaced picture. This must be asked for before png_read_update_info,
    // which fixes the row layout checked next.
    const int passes = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, info);
    // Every row must come out as 4 bytes per pixel, or the rows would overrun the bitmap.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        png_get_rowbytes(png, info) != size_t(width) * 4)
        png_error(png, "unexpected row layout");
    // Asked once the size is known to be usable and before any pixel memory is allocated.
    if (!Win32::TakeDecodedImage(width, height, name)) {
        // Set before png_error, which does not come back, so that the refusal is not said twice.
        report.told = true;
        png_error(png, "more pixels than allowed");
    }
    void* bits = nullptr;
    bitmap = NewDIB(int(width), int(height), &bits);
    if (!bitmap)
        png_error(png, "no bitmap");
    // The nothrow form gives null, so running out of memory takes the same cleanup path as other
    // failures; an exception would pass it by.
    rows = new (std::nothrow) png_bytep[height];
    if (!rows)
        png_error(png, "no memory");
    // The rows point straight into the bitmap, so nothing is copied afterwards and freeing rows
    // frees only the table of pointers.
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = static_cast<png_bytep>(bits) + size_t(i) * size_t(width) * 4;
    // Row by row on the skin's work clock: a picture of millions of pixels decodes for a good
    // part of a second. Past the limit the picture is not made, and nothing is said of the file.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 i = 0; i < height; ++i) {
            if (!Core::WorkCheck("a PNG picture's rows", width)) {
                report.told = true;
                png_error(png, "the turn ran over");
            }
            // Each pass of an interlaced picture fills in only its own pixels, so every pass must
            // get the same row memory, with the earlier pixels still in it.
            png_read_row(png, rows[i], nullptr);
        }
    }
    // Reads the chunks after the pixels; an error there still jumps to the cleanup and discards
    // the finished bitmap.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;
    return bitmap;
}

} // namespace

Win32::HBITMAP LoadPNGFile(const char* path, bool* hasTransparency, const char* name)
{
    // Set first, so that every failure below leaves the flag false.
    if (hasTransparency)
        *hasTransparency = false;
    if (!path)
        return nullptr;
    // Regular files only: a FIFO named as an image would block the skin's load.
    FILE* file = CoreUtilities::OpenRegularFile(path);
    if (!file)
        return nullptr;
    // The length bounds the pixel count in DecodePNG. The file is then wound back, since libpng
    // reads from the current position.
    long fileSize = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        fileSize = std::ftell(file);
    if (fileSize < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    Win32::HBITMAP bitmap = DecodePNG(file, uint64_t(fileSize), name ? name : path);
    std::fclose(file);
    if (!bitmap)
        return nullptr;
    const Core::C2DSize size = GetBitmapSize(bitmap);
    auto* pixels = static_cast<uint8_t*>(GetBitmapBits(bitmap));
    bool transparent = false;
    for (size_t i = 0, n = size_t(size.width) * size_t(size.height); i < n; ++i) {
        uint8_t* p = pixels + 4 * i;
        // All four bytes are read before the word is written over them. libpng left them as R, G,
        // B, A; the word has alpha on top and blue lowest.
        const uint32_t r = p[0];
        const uint32_t g = p[1];
        const uint32_t b = p[2];
        const uint32_t a = p[3];
        // Adding 127 rounds to the nearest value: 201 at alpha 128 gives 25,855 / 255 = 101, where
        // plain division gives 100. At alpha 255 a channel is unchanged.
        const uint32_t v = a << 24 | ((r * a + 127) / 255) << 16 | ((g * a + 127) / 255) << 8 | ((b * a + 127) / 255);
        std::memcpy(p, &v, 4);
        transparent = transparent || a != 255;
    }
    if (hasTransparency)
        *hasTransparency = transparent;
    return bitmap;
}

Win32::HBITMAP LoadBitmapFile(const char* path, bool* hasAlpha)
{
    // When null is returned, here or after a failed load, hasAlpha keeps the value the caller gave
    // it.
    if (!path || !*path)
        return nullptr;
    // Loading as a DIB section is what makes the pixels reachable through GetBitmapBits.
    auto bitmap = static_cast<Win32::HBITMAP>(Win32::LoadImageA(
        nullptr, path, Win32::IMAGE_BITMAP, 0, 0, Win32::LR_CREATEDIBSECTION | Win32::LR_DEFAULTSIZE | Win32::LR_LOADFROMFILE));
    if (!bitmap)
        return nullptr;
    if (GetBitmapBitsPerPixel(bitmap) == 32 && GetBitmapBits(bitmap)) {
        const Core::C2DSize size = GetBitmapSize(bitmap);
        auto* pixels = static_cast<uint8_t*>(GetBitmapBits(bitmap));
        for (size_t i = 0, n = size_t(size.width) * size_t(size.height); i < n; ++i) {
            uint8_t* p = pixels + 4 * i;
            const uint32_t a = p[3];
            // Rounds down, unlike the PNG loader: 201 at alpha 128 becomes 100 here. The alpha
            // byte itself stays.
            p[0] = uint8_t(p[0] * a / 255);
            p[1] = uint8_t(p[1] * a / 255);
            p[2] = uint8_t(p[2] * a / 255);
        }
        if (hasAlpha)
            *hasAlpha = true;
        return bitmap;
    }
    if (hasAlpha)
        *hasAlpha = false;
    // The handle may be replaced here, so only the returned one may be used afterwards.
    return ConvertToOpaque32(bitmap);
}

Win32::HBITMAP ConvertToOpaque32(Win32::HBITMAP bitmap)
{
    const Core::C2DSize size = GetBitmapSize(bitmap);
    // Bitmaps of other depths come back as the same handle, still owned by the caller.
    if (GetBitmapBitsPerPixel(bitmap) != 24 || size.width <= 0 || size.height <= 0)
        return bitmap;
    void* bits = nullptr;
    Win32::HBITMAP converted = NewDIB(size.width, size.height, &bits);
    // The old bitmap is not deleted yet, so a failed allocation still leaves the caller a usable
    // handle.
    if (!converted)
        return bitmap;
    Win32::HDC source = Win32::CreateCompatibleDC(nullptr);
    Win32::HDC target = Win32::CreateCompatibleDC(nullptr);
    Win32::HGDIOBJ oldSource = Win32::SelectObject(source, bitmap);
    Win32::HGDIOBJ oldTarget = Win32::SelectObject(target, converted);
    // GDI converts the depth and evens out any difference in row order between the two bitmaps.
    Win32::BitBlt(target, 0, 0, size.width, size.height, source, 0, 0, Win32::SRCCOPY);
    // Both bitmaps must leave their device contexts first: GDI does not delete a bitmap that is
    // still selected into one.
    Win32::SelectObject(source, oldSource);
    Win32::SelectObject(target, oldTarget);
    Win32::DeleteDC(source);
    Win32::DeleteDC(target);
    Win32::DeleteObject(bitmap);
    if (auto* pixels = static_cast<uint32_t*>(GetBitmapBits(converted)))
        for (size_t i = 0, n = size_t(size.width) * size_t(size.height); i < n; ++i)
            pixels[i] |= 0xFF000000u;
    return converted;
}

} // namespace Orlo::Graphics
