/*
 * Checks the GDI layer against exact values: DC state and clipping, bitmap layout and pixels,
 * regions, fonts and text. Many tests select a DIB section into a memory DC, draw, and read the
 * result back through GetPixel or straight from the section's bits. Where cairo is involved, it
 * either draws through the DC's own surface or paints a reference image to compare with. A bitmap
 * cannot be deleted while it is selected, so tests keep the object SelectObject returned and put
 * it back before cleaning up.
 */
#include "win32/gdi.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "win32/cairo_bridge.h"
#include "win32/gdi_objects.h"
#include "win32/platform/font_backend.h"
#include "win32/window.h"

using namespace Orlo::Win32;

namespace {

// Makes a DIB section whose first row in memory is the top one, which is what the negative height
// asks for. Returns null when the size is refused, which some tests rely on.
HBITMAP MakeDIB(int width, int height, int depth, void** bits)
{
    // Room for the header and a full table of 256 colours whatever the depth. The zeros also stand
    // for an uncompressed bitmap (BI_RGB) and a colour table of the depth's full length.
    std::vector<uint8_t> block(sizeof(BITMAPINFO) + 256 * sizeof(RGBQUAD), 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = -height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = WORD(depth);
    for (int i = 0; i < 256; ++i) {
        // With one bit, entry 0 is black and entry 1 is 255, white; the later entries wrap but no
        // pixel can index them. With eight bits the index is the grey level itself.
        const BYTE grey = depth == 1 ? BYTE(i * 255) : BYTE(i);
        info->bmiColors[i] = {grey, grey, grey, 0};
    }
    return CreateDIBSection(nullptr, info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Asks for the size first, then fetches the data: a header with the count, followed by that many
// rectangles.
std::vector<RECT> Rectangles(HRGN region)
{
    const DWORD size = GetRegionData(region, 0, nullptr);
    std::vector<uint8_t> buffer(size);
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    EXPECT_EQ(GetRegionData(region, size, data), size);
    std::vector<RECT> rects(data->rdh.nCount);
    std::memcpy(rects.data(), data->Buffer, rects.size() * sizeof(RECT));
    return rects;
}

} // namespace

// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its name, hence the C linkage. Leaks with the library
    // in their call stack are not reported.
    return "leak:libfontconfig.so\n";
}

TEST(GdiDC, ClipRegionsAreInDeviceCoordinatesAndIntersectClipRectInLogicalOnes)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HRGN query = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(dc, query), 0); // no application clip yet

    // Set before the region is selected, so that a clip wrongly moved by the origin would show up
    // as a left edge of 10.
    SetViewportOrgEx(dc, 10, 20, nullptr);
    HRGN region = CreateRectRgn(0, 0, 50, 50);
    SelectClipRgn(dc, region);
    ASSERT_EQ(GetClipRgn(dc, query), 1);
    RECT box;
    GetRgnBox(query, &box);
    EXPECT_EQ(box.left, 0); // the viewport origin does not move a selected region
    EXPECT_EQ(box.right, 50);

    IntersectClipRect(dc, 0, 0, 100, 100); // logical: device (10, 20) .. (110, 120)
    // The selected (0, 0) .. (50, 50) cut with device (10, 20) .. (110, 120) leaves (10, 20) ..
    // (50, 50).
    GetClipRgn(dc, query);
    GetRgnBox(query, &box);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 20);
    EXPECT_EQ(box.right, 50);
    EXPECT_EQ(box.bottom, 50);

    DeleteObject(region);
    DeleteObject(query);
    DeleteDC(dc);
}

TEST(GdiDC, SaveAndRestoreBringBackOriginAndClip)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HRGN query = CreateRectRgn(0, 0, 0, 0);
    // SaveDC returns the level it saved, counted from 1, and the levels form a stack.
    EXPECT_EQ(SaveDC(dc), 1);
    SetViewportOrgEx(dc, 5, 6, nullptr);
    IntersectClipRect(dc, 0, 0, 4, 4);
    EXPECT_EQ(SaveDC(dc), 2);
    OffsetViewportOrgEx(dc, 1, 1, nullptr);
    // A null region takes the clip away, so the clip found after the first restore can only come
    // from the saved state.
    SelectClipRgn(dc, nullptr);

    EXPECT_TRUE(RestoreDC(dc, -1));
    POINT origin;
    GetViewportOrgEx(dc, &origin);
    EXPECT_EQ(origin.x, 5);
    EXPECT_EQ(GetClipRgn(dc, query), 1);

    // -1 means the latest level still saved, which is now the first: origin (0, 0) and no clip.
    EXPECT_TRUE(RestoreDC(dc, -1));
    GetViewportOrgEx(dc, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(GetClipRgn(dc, query), 0);
    EXPECT_FALSE(RestoreDC(dc, -1)); // nothing left to restore
    DeleteObject(query);
    DeleteDC(dc);
}

TEST(GdiDC, SelectedBitmapIsFoundAgainAndCannotBeDeletedWhileSelected)
{
    void* bits = nullptr;
    HBITMAP bitmap = MakeDIB(4, 3, 32, &bits);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);
    // The refusal must leave the bitmap whole, since the same handle is deleted successfully once
    // it is deselected.
    EXPECT_FALSE(DeleteObject(bitmap));
    SelectObject(dc, previous);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bitmap));
    BITMAP info;
    EXPECT_EQ(GetObjectA(bitmap, sizeof info, &info), 0); // a stale handle is refused
}

TEST(GdiBitmaps, DIBSectionsReportTheirLayoutAndCompatibleBitmapsHideTheirBits)
{
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and get 12, and
    // 33 pixels of 1 bit take 5 bytes and get 8.
    struct Case
    {
        int width, height, depth, stride;
    } cases[] = {{3, 2, 8, 4}, {3, 2, 24, 12}, {5, 1, 16, 12}, {33, 1, 1, 8}, {7, 2, 32, 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        void* bits = nullptr;
        HBITMAP bitmap = MakeDIB(c.width, c.height, c.depth, &bits);
        ASSERT_NE(bitmap, nullptr);
        BITMAP info{};
        ASSERT_EQ(GetObjectA(bitmap, sizeof info, &info), int(sizeof info));
        EXPECT_EQ(info.bmWidthBytes, c.stride);
        EXPECT_EQ(info.bmBitsPixel, c.depth);
        EXPECT_EQ(info.bmBits, bits);
        DeleteObject(bitmap);
    }
    void* bits = nullptr;
    // An empty width gives no bitmap, not an empty one.
    EXPECT_EQ(MakeDIB(0, 5, 32, &bits), nullptr);

    HDC screen = GetDC(nullptr);
    HBITMAP ddb = CreateCompatibleBitmap(screen, 8, 8);
    BITMAP info{};
    GetObjectA(ddb, sizeof info, &info);
    EXPECT_EQ(info.bmBits, nullptr);
    EXPECT_EQ(info.bmBitsPixel, 32);
    DeleteObject(ddb);
    ReleaseDC(nullptr, screen);
}

TEST(GdiBitmaps, SizesWhoseRowsPassIntsRangeAreRefused)
{
    // Each is more than the bitmap bound once its rows are counted in 64 bits; in int, the first
    // row of 2^30 + 1 pixels wrapped to 4 bytes and the bitmap got 80 bytes for 85 GB of pixels.
    struct Case
    {
        // In the one-bit case a row is 2^28 bytes and five rows still fit an int; there it is
        // rounding the width up to whole 32-bit units, INT_MAX + 31, that passes the range.
        int width, height, depth;
    } cases[] = {{(1 << 30) + 1, 20, 32}, {INT_MAX, 1, 32}, {INT_MAX, 1, 24}, {INT_MAX, 5, 1}, {INT_MAX, INT_MAX, 8}};
    HDC screen = GetDC(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
        // Starts as a non-null pointer, so finding null afterwards shows that a refused call
        // clears it.
        void* bits = &bits;
        EXPECT_EQ(MakeDIB(c.width, c.height, c.depth, &bits), nullptr);
        EXPECT_EQ(bits, nullptr);
        // The case's depth plays no part here: the bitmap takes the screen's 32 bits.
        EXPECT_EQ(CreateCompatibleBitmap(screen, c.width, c.height), nullptr);
    }
    ReleaseDC(nullptr, screen);
}

TEST(GdiBitmaps, PixelsOfEveryDepthRoundTripThroughTheDC)
{
    for (int depth : {1, 8, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        void* bits = nullptr;
        HBITMAP bitmap = MakeDIB(4, 4, depth, &bits);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, bitmap);
        const COLORREF white = RGB(255, 255, 255);
        // With 5 bits, 255 becomes 31, and 31 * 8 is 248. SetPixel returns the colour as stored,
        // not as asked for.
        const COLORREF stored = depth == 16 ? RGB(248, 248, 248) : white; // 5 bits per channel
        EXPECT_EQ(SetPixel(dc, 2, 1, white), stored);
        EXPECT_EQ(GetPixel(dc, 2, 1), stored);
        // At one bit per pixel this neighbour shares its byte with the pixel just set, so it shows
        // that only one bit changed.
        EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 0));
        // Columns run from 0 to 3, so 4 is the first one outside.
        EXPECT_EQ(GetPixel(dc, 4, 0), CLR_INVALID);
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
}

TEST(GdiBitmaps, CairoDrawsIntoNarrowBitmapsThroughAWrittenBackCopy)
{
    void* bits = nullptr;
    HBITMAP bitmap = MakeDIB(4, 2, 24, &bits);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    // Cairo's image formats have no packed 24-bit pixels, so it cannot draw into these bits
    // directly.
    cairo_surface_t* surface = CreateCairoSurfaceForDC(dc);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(GetCairoSurfaceDC(surface), dc);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 2, 2);
    cairo_fill(cr);
    // The context holds a reference to the surface, so both must be given up before the surface
    // can end. The pixels are read through the DC only after that.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // The rectangle covers columns 0 and 1, so (1, 1) is its last pixel and (2, 1) the first
    // beyond it.
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 0));

    // BitBlt converts to 32 bits.
    HBITMAP wide = MakeDIB(4, 2, 32, &bits);
    HDC target = CreateCompatibleDC(nullptr);
    HGDIOBJ targetPrevious = SelectObject(target, wide);
    EXPECT_TRUE(BitBlt(target, 0, 0, 4, 2, dc, 0, 0, SRCCOPY));
    // The source has no alpha, and the copy comes out opaque: 0xFF on top for the red pixel here
    // and for the black one below.
    EXPECT_EQ(static_cast<uint32_t*>(bits)[0], 0xFFFF0000u);
    EXPECT_EQ(static_cast<uint32_t*>(bits)[3], 0xFF000000u);
    SelectObject(target, targetPrevious);
    DeleteDC(target);
    DeleteObject(wide);
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

// A widget's off-screen buffer is copied to its window part by part: BitBlt reads the part it
// copies alone, from its place in a narrow source (with the source's origin) to its place in the
// target, leaves what lies around it and writes nothing back into the source.
TEST(GdiBitmaps, BitBltCopiesAPartOfANarrowBitmapToItsPlace)
{
    // Channels in steps of 8, which 16 bits keep.
    auto colour = [](int x, int y) { return RGB(BYTE(x * 32), BYTE(y * 40), 200); };
    // Its blue, 0x58, differs from the 200 that the source colours share, so a pixel copied to the
    // wrong place cannot pass for an untouched one.
    const COLORREF around = RGB(0x10, 0x38, 0x58);
    for (int depth : {16, 24}) {
        SCOPED_TRACE(depth);
        void* bits = nullptr;
        HBITMAP narrow = MakeDIB(8, 6, depth, &bits);
        HDC source = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(source, narrow);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                SetPixel(source, x, y, colour(x, y));
        HBITMAP wide = MakeDIB(10, 10, 32, &bits);
        HDC target = CreateCompatibleDC(nullptr);
        HGDIOBJ targetPrevious = SelectObject(target, wide);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                SetPixel(target, x, y, around);
        OffsetViewportOrgEx(source, 1, 1, nullptr);
        EXPECT_TRUE(BitBlt(target, 5, 4, 3, 2, source, 1, 2, SRCCOPY)); // the source's (2, 3) to (5, 4)
        // Moves the origin back so that the source check below reads with plain coordinates.
        OffsetViewportOrgEx(source, -1, -1, nullptr);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // The 3 x 2 part lands on columns 5 to 7 and rows 4 to 5. Target (5, 4) came from
                // source (2, 3), so the source pixel is always 3 to the left and 1 up; (7, 5) has
                // the colour of (4, 4).
                const bool copied = x >= 5 && x < 8 && y >= 4 && y < 6;
                EXPECT_EQ(GetPixel(target, x, y), copied ? colour(x - 3, y - 1) : around) << x << "," << y;
            }
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(GetPixel(source, x, y), colour(x, y)) << x << "," << y;
        SelectObject(target, targetPrevious);
        DeleteDC(target);
        DeleteObject(wide);
        SelectObject(source, previous);
        DeleteDC(source);
        DeleteObject(narrow);
    }
}

TEST(GdiRegions, CombineOffsetAndListRectangles)
{
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 15, 15);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    // The overlap is the one square (5, 5) .. (10, 10).
    EXPECT_EQ(CombineRgn(out, a, b, RGN_AND), SIMPLEREGION);
    EXPECT_EQ(CombineRgn(out, a, b, RGN_OR), COMPLEXREGION);
    // The union is kept as horizontal bands: x 0 to 10 for rows 0 to 5, 0 to 15 for rows 5 to 10,
    // and 5 to 15 for rows 10 to 15.
    EXPECT_EQ(Rectangles(out).size(), 3u);
    EXPECT_EQ(CombineRgn(out, a, a, RGN_DIFF), NULLREGION);
    EXPECT_EQ(CombineRgn(out, a, nullptr, RGN_COPY), SIMPLEREGION);
    // Moves the copy of a to (3, 4) .. (13, 14). Right and bottom edges are exclusive, so (3, 4)
    // is inside and (13, 4) is not.
    OffsetRgn(out, 3, 4);
    RECT box;
    GetRgnBox(out, &box);
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.bottom, 14);
    EXPECT_TRUE(PtInRegion(out, 3, 4));
    EXPECT_FALSE(PtInRegion(out, 13, 4));
    for (HRGN r : {a, b, out})
        DeleteObject(r);
}

TEST(GdiFonts, LogFontsRoundTripAndMetricsComeFromTheFace)
{
    LOGFONTA description{};
    // A negative height asks for the em size, a positive one for the whole cell. That is why the
    // cell height less the internal leading has to be 12 below.
    description.lfHeight = -12;
    description.lfWeight = FW_BOLD;
    std::strcpy(description.lfFaceName, "DejaVu Sans");
    HFONT font = CreateFontIndirectA(&description);
    LOGFONTW wide{};
    ASSERT_EQ(GetObjectW(font, sizeof wide, &wide), int(sizeof wide));
    EXPECT_EQ(wide.lfHeight, -12);
    EXPECT_EQ(wide.lfWeight, FW_BOLD);
    EXPECT_EQ(std::u16string(wide.lfFaceName), u"DejaVu Sans");

    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);
    TEXTMETRICW metrics{};
    ASSERT_TRUE(GetTextMetricsW(dc, &metrics));
    EXPECT_GT(metrics.tmInternalLeading, 0); // DejaVu's cell is taller than its em
    EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
    EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading, 12);
    // The font is still selected, so the DC goes first.
    DeleteDC(dc);
    DeleteObject(font);

    NONCLIENTMETRICSW system{};
    system.cbSize = sizeof system;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof system, &system, 0));
    EXPECT_EQ(system.lfMessageFont.lfHeight, -12);
}

namespace {

// A window's backing image with an update region, as paint DCs will have.
class CFakePaintTarget final : public Orlo::Win32::Detail::IDCTarget
{
public:
    // The image is 8 x 8 and starts out transparent; the update region is its left half, columns 0
    // to 3.
    CFakePaintTarget() : m_image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8)), m_update(0, 0, 4, 8) {}
    ~CFakePaintTarget() override { cairo_surface_destroy(m_image); }
    // Hands out a new reference, so a caller destroying its surface does not end the image.
    cairo_surface_t* CreateSurface() override { return cairo_surface_reference(m_image); }
    const Orlo::Win32::Detail::CRegion* GetSystemClip() const override { return &m_update; }
    HWND GetWindow() const override { return nullptr; }
    cairo_surface_t* Image() const { return m_image; }

private:
    cairo_surface_t* m_image;
    Orlo::Win32::Detail::CRegion m_update;
};

} // namespace

TEST(GdiDC, PaintDCsClipToTheirUpdateRegionWithoutReportingIt)
{
    auto target = std::make_unique<CFakePaintTarget>();
    // The DC takes ownership of the target; this plain pointer is good until DeleteDC.
    CFakePaintTarget* fake = target.get();
    HDC dc = Orlo::Win32::Detail::CreateTargetDC(std::move(target));
    HRGN query = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(dc, query), 0); // the update region is not the application clip

    cairo_surface_t* surface = CreateCairoSurfaceForDC(dc);
    ASSERT_NE(surface, nullptr);
    cairo_t* cr = cairo_create(surface);
    // The clip is applied to the context by this call; cairo_paint would otherwise be free to fill
    // all eight columns.
    ClipCairoToSystemRegion(dc, cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(fake->Image()));
    // Column 3 of the top row is the last inside the region, column 4 the first outside and still
    // zero.
    EXPECT_EQ(pixels[3], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[4], 0u); // outside the update region

    // Window DCs hold no bitmap of their own to read.
    EXPECT_EQ(GetPixel(dc, 5, 0), CLR_INVALID);
    DeleteObject(query);
    DeleteDC(dc);
}

// The UTF-8 text forms: counts are bytes, the wide call gets the units they make.
TEST(GdiTextA, MeasuresAndDrawsTheCharactersTheBytesMake)
{
    HFONT font = CreateFontA(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    LOGFONTW wide{};
    ASSERT_EQ(GetObjectW(font, sizeof wide, &wide), int(sizeof wide));
    EXPECT_EQ(wide.lfHeight, -14);
    EXPECT_EQ(std::u16string(wide.lfFaceName), u"DejaVu Sans");
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);

    SIZE one{}, narrow{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"\u00e9", 1, &one));
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "\xc3\xa9x", 2, &narrow)); // two bytes: the é alone
    EXPECT_EQ(narrow.cx, one.cx);
    EXPECT_GT(one.cx, 0);
    narrow = {};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "\xc3\xa9", -1, &narrow)); // up to the NUL
    EXPECT_EQ(narrow.cx, one.cx);

    RECT wideRect{0, 0, 0, 0}, narrowRect{0, 0, 0, 0};
    // DT_CALCRECT only measures: the rectangle gets the size and nothing is drawn. DT_NOPREFIX
    // keeps ampersands from being treated as mnemonics.
    const UINT format = DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX;
    const int height = DrawTextW(dc, u"\u00e9\u20ac", 2, &wideRect, format);
    // The five bytes make two characters, the same two UTF-16 units as in the wide call, so height
    // and width must agree.
    EXPECT_EQ(DrawTextA(dc, "\xc3\xa9\xe2\x82\xac", -1, &narrowRect, format), height);
    EXPECT_EQ(narrowRect.right, wideRect.right);
    DeleteDC(dc);
    DeleteObject(font);
}

// Text past the glyph cache's sizes is filled as its outline, where the cached glyphs are drawn.
TEST(GdiText, LargeTextIsFilledAsItsOutline)
{
    for (int height : {300, 8000}) {
        SCOPED_TRACE(height);
        void* drawnBits = nullptr;
        void* filledBits = nullptr;
        HBITMAP drawn = MakeDIB(200, 200, 32, &drawnBits), filled = MakeDIB(200, 200, 32, &filledBits);
        HFONT font = CreateFontA(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
        LOGFONTW logFont{};
        ASSERT_EQ(GetObjectW(font, sizeof logFont, &logFont), int(sizeof logFont));
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, drawn);
        SelectObject(dc, font);
        SetTextColor(dc, RGB(0, 0, 255));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        // The top of the W's left stroke near (50, 50): DejaVu's W stands 0.73 em tall, 0.03 em in.
        const int x = 50 - height * 3 / 100, y = 50 + height * 73 / 100 - metrics.tmAscent;
        // Wide and tall enough for the three letters; with DT_NOCLIP the rectangle only sets where
        // the text starts.
        RECT r{x, y, x + 4 * height, y + 2 * height};
        DrawTextW(dc, u"Wah", 3, &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
        SelectObject(dc, previous);

        // The reference picture: the same face, size and position, filled as a path over the
        // second bitmap's bits. The stride of 800 is 200 pixels of 4 bytes.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(filledBits),
                                                                       CAIRO_FORMAT_ARGB32, 200, 200, 800);
        cairo_t* cr = cairo_create(surface);
        cairo_font_face_t* face = Platform::CreateFontFace(logFont);
        cairo_set_font_face(cr, face);
        // The context keeps its own reference to the face, so this one can be given up.
        cairo_font_face_destroy(face);
        cairo_set_font_size(cr, height);
        cairo_set_source_rgb(cr, 0, 0, 1);
        // Cairo places text by its baseline, DrawTextW by the top of the cell; the ascent is the
        // distance between them.
        cairo_move_to(cr, x, y + metrics.tmAscent);
        cairo_text_path(cr, "Wah");
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);

        const auto* a = static_cast<const uint32_t*>(drawnBits);
        const auto* b = static_cast<const uint32_t*>(filledBits);
        int ink = 0, differing = 0;
        for (int i = 0; i < 200 * 200; ++i) {
            // Counts fully blue, opaque pixels. Without this, two bitmaps that both stayed empty
            // would compare as equal.
            ink += a[i] == 0xFF0000FFu;
            differing += a[i] != b[i];
        }
        EXPECT_GT(ink, 100);
        EXPECT_EQ(differing, 0);
        DeleteDC(dc);
        DeleteObject(font);
        DeleteObject(drawn);
        DeleteObject(filled);
    }
}

// A font of 60,000 pixels over 31,000 lines is 2.1 * 10^9 pixels tall, and 37,000 of its letters
// as wide: past int's range, the sizes hold at its end, and such text still draws.
TEST(GdiText, SizesPastIntsRangeHoldAtItsEnd)
{
    HFONT font = CreateFontA(-60000, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = MakeDIB(10, 10, 32, &bits);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SelectObject(dc, font);
    const std::u16string wide(37000, u'W');
    const std::u16string lines(31000, u'\n');
    RECT measured{0, 0, 10, 10};
    // The long first line drives the width and the line feeds after it the height, so one call
    // takes both past the range.
    EXPECT_EQ(DrawTextW(dc, (wide + lines).c_str(), -1, &measured, DT_CALCRECT | DT_NOPREFIX), INT_MAX);
    EXPECT_EQ(measured.right, INT_MAX);
    EXPECT_EQ(measured.bottom, INT_MAX);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, wide.c_str(), int(wide.size()), &size));
    EXPECT_EQ(size.cx, INT_MAX);
    RECT drawn{0, 0, 10, 10};
    // Really draws this time, with a letter before and after the line feeds, so the last one is
    // placed at a position beyond int's range.
    EXPECT_EQ(DrawTextW(dc, (u"W" + lines + u"W").c_str(), -1, &drawn, DT_NOPREFIX), INT_MAX);

    // A font as high as int goes has metrics past it.
    HFONT giant = CreateFontA(-INT_MAX, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    SelectObject(dc, giant);
    TEXTMETRICW metrics{};
    ASSERT_TRUE(GetTextMetricsW(dc, &metrics));
    EXPECT_EQ(metrics.tmHeight, INT_MAX);
    // An ascent that had wrapped around would be negative.
    EXPECT_GT(metrics.tmAscent, 0);
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(giant);
    DeleteObject(font);
    DeleteObject(bitmap);
}

TEST(GdiTextA, CharNextStepsOverWholeUTF8Sequences)
{
    struct Case
    {
        const char* text;
        int step;
    };
    // Bytes that form no whole sequence count one at a time. 0xE9 would lead a sequence of three,
    // but "t" cannot continue it; for the cut sequence, a step of 3 would jump past the
    // terminating NUL.
    const Case cases[] = {
        {"a", 1},
        {"\xc3\xa9", 2},         // é
        {"\xe2\x82\xac", 3},     // €
        {"\xf0\x9f\x8e\xb8", 4}, // a guitar
        {"\xe9t", 1},            // a Windows-1252 é: one byte
        {"\xe2\x82", 1},         // cut short by the NUL
        {"", 0},                 // stays at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CharNextA(c.text) - c.text, c.step);
    }
}
