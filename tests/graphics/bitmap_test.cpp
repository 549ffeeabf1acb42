/*
 * Tests the bitmap layer, where GDI handles, raw pixel memory and cairo surfaces look at the same
 * picture. Many tests write through one of these views and read through another, so a wrong
 * stride, row order or alpha rule shows up as a wrong pixel. Handles are shared by reference count
 * or owned by an adapter, and tests that select a bitmap into a DC put the previous object back
 * before deleting the DC. The file tests load PNG and BMP pictures as premultiplied 32-bit pixels,
 * except for an 8-bit BMP that keeps its palette indexes.
 */
#include "graphics/bitmap.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/work_clock.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/dc_bridge.h"
#include "graphics/fonts.h"
#include "test_support.h"
#include "tests/system/temp_folder.h"
#include "win32/gdi.h"

using namespace Orlo::Graphics;
using Orlo::Core::C2DPoint;
using Orlo::Core::C2DRectangle;
using Orlo::Core::C2DSize;
using Orlo::Core::CColor;

namespace {

} // namespace

TEST(Bitmaps, DIBSectionsOfEachDepth)
{
    // One zero dimension is enough for no bitmap to be made.
    EXPECT_EQ(CreateDIBSectionBitmap({0, 5}, 32), nullptr);
    CDIBBitmap grey({3, 2}, 8);
    EXPECT_EQ(grey.GetBitsPerPixel(), 8);
    Orlo::Win32::BITMAP info{};
    Orlo::Win32::GetObjectA(grey.GetHandle(), sizeof info, &info);
    // Three one-byte pixels are padded to the 4-byte row boundary that DIBs use.
    EXPECT_EQ(info.bmWidthBytes, 4);
    std::unique_ptr<IRGBPixelAccess> access(grey.CreatePixelAccess());
    access->SetPixel({1, 1}, CColor(10, 20, 30)); // (10 + 40 + 30) >> 2
    CColor c;
    EXPECT_EQ(access->GetPixel(c, {1, 1}), CColor(20, 20, 20));
}

TEST(Bitmaps, PixelAccessorsByDepth)
{
    {
        CDIBBitmap b({3, 2}, 16);
        std::unique_ptr<IRGBPixelAccess> access(b.CreatePixelAccess());
        access->SetPixel({0, 0}, CColor(200, 100, 255));
        CColor c;
        // Each channel keeps its top 5 bits: 100 >> 3 is 12, which reads back as 96, and 255 gives
        // 31 and then 248. 200 is a multiple of 8 and survives unchanged.
        EXPECT_EQ(access->GetPixel(c, {0, 0}), CColor(200, 96, 248));
        // Row 0 of the accessor is the last row in memory (stride of 4 words).
        EXPECT_NE(static_cast<uint16_t*>(b.GetBits())[4], 0);
        EXPECT_EQ(static_cast<uint16_t*>(b.GetBits())[0], 0);
    }
    {
        CDIBBitmap b({2, 2}, 32);
        std::unique_ptr<IRGBPixelAccess> access(b.CreatePixelAccess());
        access->SetPixel({1, 0}, CColor(1, 2, 3));
        EXPECT_EQ(Pixel(b, 1, 0), 0xFF010203u); // alpha forced to 255
    }
    {
        CDIBBitmap b({2, 1}, 24);
        std::unique_ptr<IRGBPixelAccess> access(b.CreatePixelAccess());
        access->SetPixel({1, 0}, CColor(1, 2, 3));
        CColor c;
        EXPECT_EQ(access->GetPixel(c, {1, 0}), CColor(1, 2, 3));
    }
    {
        CDIBBitmap b({8, 1}, 1); // through a memory DC
        std::unique_ptr<IRGBPixelAccess> access(b.CreatePixelAccess());
        ASSERT_TRUE(access);
        access->SetPixel({3, 0}, CColor(255, 255, 255));
        CColor c;
        EXPECT_EQ(access->GetPixel(c, {3, 0}), CColor(255, 255, 255));
        EXPECT_EQ(access->GetPixel(c, {2, 0}), CColor(0, 0, 0));
    }
    CDIBBitmap b({2, 2}, 32);
    // x = 2 is one past the last column; a read outside the bitmap gives black.
    EXPECT_EQ(GetPixelColor(b, {2, 0}), CColor(0, 0, 0));
}

TEST(Bitmaps, ResizeKeepsReplacesOrReleases)
{
    CDIBBitmap b({2, 2}, 32);
    static_cast<uint32_t*>(b.GetBits())[0] = 0x12345678;
    const auto handle = b.GetHandle();
    // Asking for the size it already has keeps both the handle and the pixels.
    b.Resize({2, 2});
    EXPECT_EQ(b.GetHandle(), handle);
    EXPECT_EQ(Pixel(b, 0, 0), 0x12345678u);
    // A new size means a new GDI bitmap, so a handle or bits pointer taken before the call must
    // not be used after it.
    b.Resize({3, 1});
    EXPECT_NE(b.GetHandle(), handle);
    EXPECT_EQ(b.GetSize(), C2DSize(3, 1));
    // A single zero dimension releases the bitmap, and the size then reads 0 by 0, not 0 by 10.
    // Surfaces and pixel accessors come back null in that state.
    b.Resize({0, 10});
    EXPECT_EQ(b.GetHandle(), nullptr);
    EXPECT_EQ(b.GetSize(), C2DSize(0, 0));
    EXPECT_EQ(b.CreateDrawSurface(), nullptr);
    EXPECT_EQ(b.CreatePixelAccess(), nullptr);
    // Released, it has no depth to read: it comes back at the depth it was made with.
    b.Resize({4, 4});
    EXPECT_EQ(b.GetBitsPerPixel(), 32);
}

// A bitmap drawn as a source keeps one cairo surface between draws; writing its pixels or
// resizing it drops the surface, so the next draw shows the new pixels from the new memory.
TEST(Bitmaps, KeptCairoSurfaceFollowsPixelChangesAndResizes)
{
    CDIBBitmap source({2, 2}, 32);
    CDIBBitmap target({4, 4}, 32);
    // Clearing the target first removes what the previous draw left, so the checks see the latest
    // one alone. The flush makes cairo finish its pending drawing before the pixels are read
    // straight from memory.
    auto draw = [&] {
        target.Clear();
        std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
        surface->GetSource().SetBitmap(std::as_const(source), 0, 0, 0, 0);
        surface->Paint();
        surface->Flush();
    };
    static_cast<uint32_t*>(source.GetBits())[0] = 0xFF0000FFu;
    draw();
    EXPECT_EQ(Pixel(target, 0, 0), 0xFF0000FFu);
    cairo_surface_t* kept = std::as_const(source).GetCachedCairoSurface();
    ASSERT_TRUE(kept);
    // With no write in between, asking again gives the same surface.
    EXPECT_EQ(std::as_const(source).GetCachedCairoSurface(), kept);

    static_cast<uint32_t*>(source.GetBits())[0] = 0xFF00FF00u;
    draw();
    EXPECT_EQ(Pixel(target, 0, 0), 0xFF00FF00u);

    source.Resize({3, 3}); // new memory: the old surface must not be read
    source.Clear();
    // In a bitmap three pixels wide, index 4 is pixel (1, 1): 1 * 3 + 1.
    static_cast<uint32_t*>(source.GetBits())[4] = 0xFFFF0000u;
    draw();
    EXPECT_EQ(Pixel(target, 1, 1), 0xFFFF0000u);
    // This pixel exists only at the new size and was cleared, so the target stays transparent
    // there.
    EXPECT_EQ(Pixel(target, 2, 2), 0u);
}

TEST(Bitmaps, SharersKeepTheHandleUntilTheLastGoes)
{
    auto first = std::make_unique<CDIBBitmap>(C2DSize(2, 2), 32);
    const auto handle = first->GetHandle();
    // The count goes from 1 to 2 here and to 3 with the image below, with one GDI handle behind
    // them.
    std::unique_ptr<ISharedBitmap> second(first->Share());
    EXPECT_EQ(second->GetReferenceCount(), 2);
    std::unique_ptr<IImage> image(first->CreateImage());
    EXPECT_EQ(second->GetReferenceCount(), 3);
    // The creator goes first, so the handle has to outlive the object that made it.
    first.reset();
    image.reset();
    Orlo::Win32::BITMAP info{};
    // GetObjectA returns 0 for a handle that no longer exists, which makes it a probe for whether
    // the bitmap has been deleted.
    EXPECT_NE(Orlo::Win32::GetObjectA(handle, sizeof info, &info), 0);
    second.reset();
    EXPECT_EQ(Orlo::Win32::GetObjectA(handle, sizeof info, &info), 0);

    // A bitmap without a handle has nothing to share, so its copy stands alone with a count of 1.
    // An image made from a null handle does share its count, which reaches 2.
    CSharedBitmap empty;
    std::unique_ptr<ISharedBitmap> copy(empty.Share());
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    CSharedImage noHandle(Orlo::Win32::HBITMAP(nullptr));
    std::unique_ptr<ISharedImage> shared(noHandle.Share());
    EXPECT_EQ(noHandle.GetReferenceCount(), 2);
}

TEST(Bitmaps, ScaledCopiesAlphaMasksAndMaskCombination)
{
    CDIBBitmap source({2, 2}, 32);
    auto* pixels = static_cast<uint32_t*>(source.GetBits());
    pixels[0] = 0xFFFFFFFF;
    pixels[1] = 0x80808080;
    pixels[2] = 0;
    pixels[3] = 0xFF000000;
    std::unique_ptr<IBitmap> scaled(CreateScaledBitmap(source, 1.25)); // 2.5 rounds to 3
    EXPECT_EQ(scaled->GetSize(), C2DSize(3, 3));

    // The mask holds the alpha byte and ignores colour: 0x80808080 gives 128, and opaque black,
    // 0xFF000000, gives 255 just as white does.
    std::unique_ptr<IBitmap> mask(CreateAlphaMaskBitmap(source));
    EXPECT_EQ(mask->GetBitsPerPixel(), 8);
    const auto* grey = static_cast<const uint8_t*>(mask->GetBits());
    EXPECT_EQ(grey[0], 255);
    EXPECT_EQ(grey[1], 128);
    EXPECT_EQ(grey[4], 0); // second row (stride 4)
    EXPECT_EQ(grey[5], 255);

    // A mask smaller than the image: missing mask pixels are transparent.
    CDIBBitmap small({1, 1}, 32);
    static_cast<uint32_t*>(small.GetBits())[0] = 0xFFFFFFFF;
    // The size follows the colour image, not the 1 by 1 mask. Pixel (1, 1) is opaque black in the
    // source but lies outside the mask, so it ends as 0.
    std::unique_ptr<IBitmap> combined(CombineColorAndMask(source, small));
    EXPECT_EQ(combined->GetSize(), C2DSize(2, 2));
    EXPECT_EQ(Pixel(*combined, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(*combined, 1, 0), 0u);
    EXPECT_EQ(Pixel(*combined, 1, 1), 0u);
}

TEST(Bitmaps, RegionsAndOffscreens)
{
    CSimple2DRegion region(C2DRectangle(0, 0, 10, 10));
    region.IntersectWith({5, 5, 10, 10});
    EXPECT_EQ(region.GetBounds(), C2DRectangle(5, 5, 5, 5));
    // This only computes an overlap and leaves the region alone, as the next check shows. The last
    // two numbers are width and height: 5 to 7 on both axes is 2 by 2.
    EXPECT_EQ(region.GetIntersectionBounds({0, 0, 7, 7}), C2DRectangle(5, 5, 2, 2));
    EXPECT_EQ(region.GetBounds(), C2DRectangle(5, 5, 5, 5));
    region.Offset({1, 2});
    std::unique_ptr<ISimple2DRegion> copy(region.Clone());
    EXPECT_EQ(copy->GetBounds(), C2DRectangle(6, 7, 5, 5));
    EXPECT_TRUE(CSimple2DRegion(C2DRectangle(3, 3, 0, 4)).IsEmpty());

    CDDBOffscreen offscreen({6, 4}, nullptr);
    EXPECT_EQ(offscreen.GetSize(), C2DSize(6, 4));
    std::unique_ptr<IDrawSurface> surface(offscreen.CreateDrawSurface(nullptr));
    ASSERT_TRUE(surface);
    surface->GetSource().SetRGB(0, 0, 1);
    surface->Paint();
    // Nothing flushes explicitly here, so letting the surface go has to leave its drawing in the
    // bitmap before GDI reads it.
    surface.reset();
    Orlo::Win32::HDC dc = Orlo::Win32::CreateCompatibleDC(nullptr);
    auto previous = Orlo::Win32::SelectObject(dc, offscreen.GetHandle());
    // (5, 3) is the last pixel of a 6 by 4 bitmap, so the paint must have reached the far corner.
    EXPECT_EQ(Orlo::Win32::GetPixel(dc, 5, 3), Orlo::Win32::RGB(0, 0, 255));
    // Puts the old object back so that the offscreen's bitmap is not still selected in a DC when
    // it is deleted.
    Orlo::Win32::SelectObject(dc, previous);
    Orlo::Win32::DeleteDC(dc);
    EXPECT_EQ(CDDBOffscreen({0, 4}, nullptr).GetHandle(), nullptr);
}

TEST(Bitmaps, CairoImageSurfacesSeenAsBitmapsByFormat)
{
    // Cairo stores both RGB24 and RGB30 in 32-bit words, yet both report a depth of 24 here, so
    // the row stride cannot be worked out from the depth. A1 is the exception in the table: it has
    // no pixel accessor, and Clear leaves its bits alone.
    struct Case
    {
        cairo_format_t format;
        int depth;
        bool pixelAccess;
        bool cleared; // Clear zeroes the pixels
    } cases[] = {
        {CAIRO_FORMAT_ARGB32, 32, true, true},    {CAIRO_FORMAT_RGB24, 24, true, true},
        {CAIRO_FORMAT_RGB30, 24, true, true},     {CAIRO_FORMAT_A8, 8, true, true},
        {CAIRO_FORMAT_RGB16_565, 16, true, true}, {CAIRO_FORMAT_A1, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        cairo_surface_t* surface = cairo_image_surface_create(c.format, 4, 2);
        CCairoBitmap bitmap(surface);
        cairo_surface_destroy(surface); // the bitmap holds its own reference
        EXPECT_EQ(bitmap.GetHandle(), nullptr);
        EXPECT_EQ(bitmap.GetSize(), C2DSize(4, 2));
        EXPECT_EQ(bitmap.GetBitsPerPixel(), c.depth);
        EXPECT_EQ(bitmap.CreateImage(), nullptr);
        std::unique_ptr<IRGBPixelAccess> access(bitmap.CreatePixelAccess());
        EXPECT_EQ(access != nullptr, c.pixelAccess);
        auto* bits = static_cast<unsigned char*>(bitmap.GetBits());
        ASSERT_NE(bits, nullptr);
        // Cairo pads rows to 4 bytes, so four bytes fit in the first row even for the 8-bit and
        // 1-bit formats.
        std::fill_n(bits, 4, 0xFF);
        bitmap.Clear();
        EXPECT_EQ(bits[0], c.cleared ? 0 : 0xFF);
        EXPECT_NE(std::unique_ptr<IDrawSurface>(bitmap.CreateDrawSurface()), nullptr);
    }
    // Wrapping a null surface is allowed: the depth is 0 and the factories return null.
    CCairoBitmap none(nullptr);
    EXPECT_EQ(none.GetBitsPerPixel(), 0);
    EXPECT_EQ(none.CreateDrawSurface(), nullptr);
    EXPECT_EQ(none.CreatePixelAccess(), nullptr);
}

TEST(DCBridge, ContextOnADIBDrawsIntoItsBitsWithTheViewportAsTranslation)
{
    CDIBBitmap bitmap({30, 30}, 32);
    Orlo::Win32::HDC dc = Orlo::Win32::CreateCompatibleDC(nullptr);
    auto previous = Orlo::Win32::SelectObject(dc, bitmap.GetHandle());
    Orlo::Win32::SetViewportOrgEx(dc, 10, 20, nullptr);
    std::unique_ptr<IAdaptedDrawSurface> surface(CreateDrawSurfaceForDC(dc));
    ASSERT_TRUE(surface);
    // The viewport offset has moved into the cairo translation and the DC's own is reset; if both
    // kept it, drawing would be shifted twice.
    EXPECT_EQ(GetViewportOrigin(dc), C2DPoint(0, 0));
    EXPECT_EQ(surface->GetInterface(kDeviceContextInterfaceId), dc);
    surface->GetSource().SetRGB(1, 0, 0);
    surface->GetPath().Rectangle(0, 0, 1, 1);
    surface->Fill();
    // The rectangle at user (0, 0) lands at (10, 20), the viewport origin set above.
    EXPECT_EQ(Pixel(bitmap, 10, 20), 0xFFFF0000u); // no flush needed
    auto* view = static_cast<IBitmap*>(surface->GetInterface(kBitmapInterfaceId));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetHandle(), bitmap.GetHandle());
    // Detach hands the DC back once, and a second call has nothing left to give. The test still
    // has to delete the DC itself.
    EXPECT_EQ(surface->Detach(), dc);
    EXPECT_EQ(surface->Detach(), nullptr);
    surface.reset();
    Orlo::Win32::SelectObject(dc, previous);
    Orlo::Win32::DeleteDC(dc);
}

TEST(DCBridge, ClipsTravelBetweenCairoAndTheDC)
{
    CDIBBitmap bitmap({40, 40}, 32);
    Orlo::Win32::HDC dc = Orlo::Win32::CreateCompatibleDC(nullptr);
    auto previous = Orlo::Win32::SelectObject(dc, bitmap.GetHandle());
    Orlo::Win32::IntersectClipRect(dc, 5, 5, 15, 15);
    std::unique_ptr<IAdaptedDrawSurface> surface(CreateDrawSurfaceForDC(dc));
    // The clip already set on the DC is carried into cairo when the surface is made, with 5 as the
    // first column and row inside.
    EXPECT_FALSE(surface->GetClipping().IsInClip(4, 4));
    EXPECT_TRUE(surface->GetClipping().IsInClip(5, 5));

    auto* cr = static_cast<cairo_t*>(surface->GetInterface(kCairoContextInterfaceId));
    // Scaling after the clip was set changes its user coordinates but not its device pixels, so
    // the copy must convert back to device space.
    surface->GetTransform().Scale(2, 2);
    // Saving the state lets RestoreLastDC undo the clip that the copy puts on the DC.
    SaveDCState(dc);
    CopyCairoClipToDC(cr, dc);
    Orlo::Win32::HRGN region = Orlo::Win32::CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn fills a region that must already exist, and returns 1 if the DC has a clip and 0
    // if it has none.
    ASSERT_EQ(Orlo::Win32::GetClipRgn(dc, region), 1);
    Orlo::Win32::RECT box;
    Orlo::Win32::GetRgnBox(region, &box);
    EXPECT_EQ(box.left, 5); // user (2.5, 2.5) under scale 2
    EXPECT_EQ(box.right, 15);
    RestoreLastDC(dc);

    // An empty clip leaves the DC clip as it was.
    surface->GetPath().NewPath();
    // Clipping to an empty path leaves nothing inside the cairo clip.
    surface->Clip();
    // Removes the DC's clip, so the result 0 below shows that the copy did not add one.
    Orlo::Win32::SelectClipRgn(dc, nullptr);
    CopyCairoClipToDC(cr, dc);
    EXPECT_EQ(Orlo::Win32::GetClipRgn(dc, region), 0);
    Orlo::Win32::DeleteObject(region);
    surface.reset();
    Orlo::Win32::SelectObject(dc, previous);
    Orlo::Win32::DeleteDC(dc);
}

TEST(DCBridge, FontsToLogFontsAndBack)
{
    CFontDescription description;
    // The name has 40 characters, but lfFaceName holds 32 bytes with the NUL, so 31 are kept.
    description.SetFamilyName("0123456789012345678901234567890123456789");
    description.SetHeight(12, 1);
    description.SetQuality(2);
    Orlo::Win32::HFONT font = CreateFontForDescription(description);
    Orlo::Win32::LOGFONTA logFont{};
    Orlo::Win32::GetObjectA(font, sizeof logFont, &logFont);
    EXPECT_EQ(std::string(logFont.lfFaceName), "0123456789012345678901234567890");
    // Height kind 1 becomes a negative lfHeight, which in GDI means the character height without
    // internal leading. That is why the pixel height is 12 again.
    EXPECT_EQ(logFont.lfHeight, -12);
    EXPECT_EQ(logFont.lfQuality, Orlo::Win32::CLEARTYPE_QUALITY);
    EXPECT_EQ(GetFontPixelHeight(font, nullptr), 12);
    CFontDescription back;
    DescribeNativeFont(font, back);
    EXPECT_EQ(back.GetHeight(), 12);
    EXPECT_EQ(back.GetHeightKind(), 1);
    EXPECT_EQ(back.GetQuality(), 2);
    DeleteGdiObject(font);

    // A two-byte character across the 31-byte limit is left out whole.
    description.SetFamilyName("012345678901234567890123456789\xc3\xa9x");
    font = CreateFontForDescription(description);
    Orlo::Win32::GetObjectA(font, sizeof logFont, &logFont);
    // The 30 digits leave one free byte, but é needs two; the x after it is dropped as well.
    EXPECT_EQ(std::string(logFont.lfFaceName), "012345678901234567890123456789");
    DeleteGdiObject(font);

    description.SetFamilyName("DejaVu Sans");
    description.SetHeight(16, 0);
    font = CreateFontForDescription(description);
    Orlo::Win32::HDC dc = Orlo::Win32::CreateCompatibleDC(nullptr);
    Orlo::Win32::SelectObject(dc, font);
    Orlo::Win32::TEXTMETRICW metrics{};
    Orlo::Win32::GetTextMetricsW(dc, &metrics);
    Orlo::Win32::DeleteDC(dc);
    // Kind 0 gives the height of the whole cell, so the internal leading of the font actually
    // selected has to come off the 16.
    EXPECT_EQ(GetFontPixelHeight(font, nullptr), 16 - metrics.tmInternalLeading);
    DeleteGdiObject(font);
}

TEST(BitmapFiles, PNGDecodingExpandsAndPremultiplies)
{
    // The expected pixels are premultiplied: in 0x80800000 red equals the alpha 0x80, which is
    // full red at half opacity. Rows shorter than four pixels leave the rest of the array at zero,
    // and the loop reads just the first width entries.
    struct Case
    {
        const char* file;
        int width;
        bool transparent;
        uint32_t pixels[4];
    } cases[] = {
        {"grey.png", 2, false, {0xFF000000, 0xFFC8C8C8}},
        {"grey2.png", 4, false, {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}},
        {"palette_trns.png", 2, true, {0x00000000, 0xFF00FF00}},
        {"rgba_half.png", 3, true, {0x80800000, 0x80320000, 0x80010000}},
        {"rgb16.png", 1, false, {0xFFFF8000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts as the opposite of the expected value, so the check passes only if the loader
        // writes the flag.
        bool transparent = !c.transparent;
        CBitmapAdapter bitmap(LoadPNGFile(TestDataPath(c.file).c_str(), &transparent));
        ASSERT_NE(bitmap.GetHandle(), nullptr);
        EXPECT_EQ(transparent, c.transparent);
        EXPECT_EQ(bitmap.GetSize(), C2DSize(c.width, 1));
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(Pixel(bitmap, x, 0), c.pixels[x]) << x;
    }
    bool flag = true;
    EXPECT_EQ(LoadPNGFile(TestDataPath("truncated.png").c_str(), &flag), nullptr);
    // 69 bytes claiming 16000 x 16000 pixels: refused before a gigabyte of bitmap is made.
    EXPECT_EQ(LoadPNGFile(TestDataPath("huge_claim.png").c_str(), &flag), nullptr);
    EXPECT_EQ(LoadPNGFile(TestDataPath("missing.png").c_str(), &flag), nullptr);
    // The flag was true before the failed loads, so a failure has to reset it.
    EXPECT_FALSE(flag);
}

TEST(BitmapFiles, PNGRoundTripKeepsPremultipliedPixels)
{
    const CTempFolder folder;
    const std::filesystem::path path = folder / "roundtrip.png";
    // PNG stores colour without premultiplied alpha, so writing divides and loading multiplies
    // again. Red 1 at alpha 128 has to be stored as 2, since 2 * 128 / 255 is about 1.004; stored
    // as 1 it would give 0.5 and could be lost.
    for (const char* file : {"rgba_half.png", "palette_trns.png", "grey2.png"}) {
        SCOPED_TRACE(file);
        bool originalTransparent = false;
        CBitmapAdapter original(LoadPNGFile(TestDataPath(file).c_str(), &originalTransparent));
        ASSERT_TRUE(WriteBitmapToPNG(original, path.c_str()));
        bool transparent = !originalTransparent;
        CBitmapAdapter again(LoadPNGFile(path.c_str(), &transparent));
        // Removing the file on each pass means a later load cannot pick up the previous picture.
        std::filesystem::remove(path);
        EXPECT_EQ(transparent, originalTransparent);
        ASSERT_EQ(again.GetSize(), original.GetSize());
        for (int x = 0; x < original.GetSize().width; ++x)
            EXPECT_EQ(Pixel(again, x, 0), Pixel(original, x, 0)) << x;
    }
    // An empty bitmap is refused.
    EXPECT_FALSE(WriteBitmapToPNG(CDIBBitmap({0, 0}, 32), path.c_str()));
}

// A PNG is decoded row by row on the turn's clock: past the limit no picture is made and the skin
// is stopped for it; with time left the same file loads.
TEST(BitmapFiles, PNGDecodingChecksTheWorkClockAtEachRow)
{
    const CTempFolder folder;
    const std::filesystem::path path = folder / "large.png";
    ASSERT_TRUE(WriteBitmapToPNG(CDIBBitmap({1000, 1000}, 32), path.c_str()));
    {
        Orlo::Core::CWorkClock roomy;
        // LoadPNGFile is not given a clock; it goes by the one whose turn is open, so the turn has
        // to live across the call.
        const Orlo::Core::CWorkTurn turn(&roomy, Orlo::Core::CWorkClock::EKind::kLoad);
        CBitmapAdapter loaded(LoadPNGFile(path.c_str(), nullptr));
        // Loading the file in full here shows that the null result further down comes from the
        // clock and not from the file.
        EXPECT_EQ(loaded.GetSize(), C2DSize(1000, 1000));
    }
    Orlo::Core::CWorkClock clock;
    clock.SetLimitFactor(1e-12); // any time read is past the limit
    std::string stopped;
    // The handler is set before the turn opens, so it is in place when the limit is passed; it
    // receives the name of the work that was stopped.
    clock.SetStopHandler([&](const std::string& what) { stopped = what; });
    {
        const Orlo::Core::CWorkTurn turn(&clock, Orlo::Core::CWorkClock::EKind::kLoad);
        EXPECT_EQ(LoadPNGFile(path.c_str(), nullptr), nullptr);
    }
    EXPECT_EQ(stopped, "a PNG picture's rows");
}

TEST(BitmapFiles, WindowsBitmapsLoadAs32BitsWhenTheyCan)
{
    bool alpha = true;
    CBitmapAdapter rgb(LoadBitmapFile(TestDataPath("rgb24.bmp").c_str(), &alpha));
    EXPECT_FALSE(alpha);
    EXPECT_EQ(rgb.GetBitsPerPixel(), 32);
    EXPECT_EQ(Pixel(rgb, 0, 0), 0xFFFF0000u); // top row: red, green
    EXPECT_EQ(Pixel(rgb, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(rgb, 0, 1), 0xFF0000FFu);

    CBitmapAdapter argb(LoadBitmapFile(TestDataPath("argb32.bmp").c_str(), &alpha));
    EXPECT_TRUE(alpha);
    EXPECT_EQ(Pixel(argb, 0, 0), 0x80800032u); // 255·128/255 and 100·128/255, truncated

    CBitmapAdapter grey(LoadBitmapFile(TestDataPath("grey8.bmp").c_str(), &alpha));
    EXPECT_EQ(grey.GetBitsPerPixel(), 8);
    EXPECT_EQ(static_cast<const uint8_t*>(grey.GetBits())[0], 1); // palette index kept

    CBitmapAdapter kept(CreateDIBSectionBitmap({2, 2}, 32));
    // The adapter no longer deletes the handle but still reports it. The second adapter below is
    // disowned too, so the bitmap survives its end and the test must delete it by hand.
    kept.DisownHandle();
    const auto handle = kept.GetHandle();
    { CBitmapAdapter gone(handle); gone.DisownHandle(); }
    Orlo::Win32::BITMAP info{};
    EXPECT_NE(Orlo::Win32::GetObjectA(handle, sizeof info, &info), 0);
    Orlo::Win32::DeleteObject(handle);
}
