/*
 * Renders small SVG documents, from inline text or from test data, and compares bitmap sizes,
 * pixel values and the transparency flag with expected results. Two of the tests draw through a
 * cairo surface that counts fills and strokes, so what was painted can be checked without looking
 * at pixels. Bitmaps returned by the loaders and by RenderToBitmap go straight into a
 * CBitmapAdapter, from which size and pixels are read. The last tests run a folder of installed
 * icons and a picture of thousands of shapes, the latter under a work clock with time left and
 * then with none.
 */
#include "graphics/svg_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/work_clock.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/cairo_surface.h"

#include <cairo.h>
#include "test_support.h"

using namespace Orlo::Graphics;
using Orlo::Core::C2DSize;
using Orlo::Core::CColor;

namespace {

// Wraps the raw pointer from CreateSVGImageFromText, so each test's image goes at the end of its
// scope. Without a colour argument, a value-initialised CColor is passed as the current colour.
std::unique_ptr<IConstSVGImage> FromText(const char* text, CColor color = {})
{
    return std::unique_ptr<IConstSVGImage>(CreateSVGImageFromText(text, color));
}


// Records what reaches the drawing surface.
class CRecordingSurface final : public CairoDrawSurface
{
public:
    explicit CRecordingSurface(cairo_t* cr) : CairoDrawSurface(cr) {}
    int fills = 0;
    int strokes = 0;
    void Fill() override
    {
        // Counts the call and then passes it on, so the drawing still reaches the cairo context
        // and the counts show how many shapes got through.
        ++fills;
        CairoDrawSurface::Fill();
    }
    void Stroke() override
    {
        ++strokes;
        CairoDrawSurface::Stroke();
    }
};

} // namespace

TEST(SVGImage, RenderedSizesRoundHalvesAwayFromZero)
{
    // 20 × 0.01 is 0.2, which rounds to 0 pixels: there is no bitmap, and the flag turns from
    // false to true.
    auto small = FromText(R"s(<svg width="20" height="20"><rect width="20" height="20"/></svg>)s");
    bool transparent = false;
    EXPECT_EQ(small->RenderToBitmap(0.01, &transparent), nullptr);
    EXPECT_TRUE(transparent);
    // Sizes beyond any bitmap, infinite or NaN give no bitmap.
    auto huge = FromText(R"s(<svg width="1e30" height="20"><rect width="20" height="20"/></svg>)s");
    EXPECT_EQ(huge->RenderToBitmap(1, &transparent), nullptr);
    // 1e79 is past float's range, so the height becomes infinite. Scale 1 keeps it infinite, while
    // scale 0 multiplies infinity by zero and gives NaN.
    auto infinite = FromText(R"s(<svg viewBox="0 0 1e9 1e79"><rect width="20" height="20"/></svg>)s");
    EXPECT_EQ(infinite->RenderToBitmap(1, &transparent), nullptr);
    EXPECT_EQ(infinite->RenderToBitmap(0, &transparent), nullptr);

    // 15 × 1.5 is 22.5, the half that has to go up to 23.
    auto odd = FromText(R"s(<svg width="15" height="15"><rect width="15" height="15"/></svg>)s");
    CBitmapAdapter bitmap(odd->RenderToBitmap(1.5, &transparent));
    EXPECT_EQ(bitmap.GetSize(), C2DSize(23, 23));
    EXPECT_FALSE(transparent); // fully opaque

    // The rectangle ends at 3.5 of 4 rows, so the last row is only half covered. Partial alpha is
    // enough to make the picture count as transparent.
    auto holed = FromText(R"s(<svg width="4" height="4"><rect width="4" height="3.5"/></svg>)s");
    CBitmapAdapter partial(holed->RenderToBitmap(1, &transparent));
    EXPECT_TRUE(transparent);
}

TEST(SVGImage, PaintsColoursWithShapeOpacityAndTheCurrentColour)
{
    auto image = FromText(R"s(<svg width="2" height="1"><rect width="1" height="1" fill="currentcolor"/>)s"
                          R"s(<rect x="1" width="1" height="1" fill="#fff" fill-opacity="0.5" opacity="0.5"/></svg>)s",
                          CColor(255, 0, 0));
    CBitmapAdapter bitmap(image->RenderToBitmap(1, nullptr));
    // Pixels read as 0xAARRGGBB, so this is the opaque red passed in as the current colour.
    EXPECT_EQ(Pixel(bitmap, 0, 0), 0xFFFF0000u);
    // alpha (127 / 255) × 0.5 of white: 63.5 / 255 premultiplied
    const uint32_t alpha = Pixel(bitmap, 1, 0) >> 24;
    // The exact value lies between 63 and 64, so the tolerance accepts rounding either way.
    EXPECT_NEAR(alpha, 64, 1);
}

TEST(SVGImage, SkipsShapesWithoutPaintOrVisibility)
{
    auto image = FromText(R"s(<svg width="4" height="4"><rect width="4" height="4" fill="none"/>)s"
                          R"s(<rect width="4" height="4" display="none"/>)s"
                          R"s(<rect width="4" height="4" stroke="red"/></svg>)s");
    CDIBBitmap target({4, 4}, 32);
    // The cairo surface draws straight into the bitmap's own memory, so the bitmap has to outlive
    // it. The last argument is the row stride: 4 pixels × 4 bytes = 16.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(target.GetBits()),
                                                                   CAIRO_FORMAT_ARGB32, 4, 4, 16);
    cairo_t* cr = cairo_create(surface);
    {
        // The inner block ends the recorder's life before the cairo context it was built on is
        // destroyed.
        CRecordingSurface recorder(cr);
        image->Draw(recorder);
        // Only the third rectangle paints: it names no fill and so takes the default black, and
        // its stroke adds the one Stroke call. The first has neither fill nor stroke, and the
        // second is hidden.
        EXPECT_EQ(recorder.fills, 1);
        EXPECT_EQ(recorder.strokes, 1);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(SVGImage, FocalPointsOutsideTheCircleArePulledIn)
{
    // The focal point lies on the left edge of the circle: without the pull the gradient would be
    // undefined there; with it the left edge takes the first stop.
    auto image = FromText(R"s(<svg width="20" height="20"><defs><radialGradient id="g" cx="10" cy="10" r="10" )s"
                          R"s(fx="-5" fy="10" gradientUnits="userSpaceOnUse"><stop offset="0" stop-color="red"/>)s"
                          R"s(<stop offset="1" stop-color="blue"/></radialGradient></defs>)s"
                          R"s(<rect width="20" height="20" fill="url(#g)"/></svg>)s");
    CBitmapAdapter bitmap(image->RenderToBitmap(1, nullptr));
    // Column 0 in the middle row touches the circle's left edge. The red channel is tested against
    // a bound rather than 255, as the pixel's centre lies slightly inside the edge and may already
    // mix in some blue.
    const uint32_t edge = Pixel(bitmap, 0, 10);
    EXPECT_GT((edge >> 16) & 0xFF, 200u);
    EXPECT_EQ(edge >> 24, 0xFFu);
}

TEST(SVGImage, IconRendersLikeItsGoldenPicture)
{
    bool transparent = false;
    CBitmapAdapter rendered(RasterizeSVGFile(TestDataPath("icon.svg").c_str(), 2.0, &transparent));
    ASSERT_EQ(rendered.GetSize(), C2DSize(32, 32));
    EXPECT_TRUE(transparent);
    const std::string golden = TestDataPath("icon_x2.png");
    // With this variable set, the fresh rendering replaces the stored picture before it is loaded
    // below. Such a run therefore compares the rendering with itself after a trip through PNG, and
    // the new picture has to be checked by eye.
    if (std::getenv("ORLO_WRITE_GOLDEN")) {
        ASSERT_TRUE(WriteBitmapToPNG(rendered, golden.c_str()));
    }
    CBitmapAdapter expected(LoadPNGFile(golden.c_str(), nullptr));
    // The loops below use a fixed 32 × 32, so both sizes must be settled before any pixel is read.
    ASSERT_EQ(expected.GetSize(), rendered.GetSize());
    // Un-premultiplying into the PNG and back may move a translucent channel by one.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (int shift : {0, 8, 16, 24})
                ASSERT_NEAR(int((Pixel(rendered, x, y) >> shift) & 0xFF), int((Pixel(expected, x, y) >> shift) & 0xFF),
                            1)
                    << x << "," << y;
}

TEST(ImageFiles, TheExtensionChoosesTheLoader)
{
    bool transparent = false;
    CBitmapAdapter png(LoadImageFile(TestDataPath("palette_trns.png").c_str(), &transparent));
    EXPECT_NE(png.GetHandle(), nullptr);
    EXPECT_TRUE(transparent);
    CBitmapAdapter svg(LoadImageFile(TestDataPath("icon.svg").c_str(), &transparent));
    // Loaded by extension, the icon comes at its natural 16 × 16, half the size it has at scale 2
    // in the golden test.
    EXPECT_EQ(svg.GetSize(), C2DSize(16, 16));
    CBitmapAdapter bmp(LoadImageFile(TestDataPath("rgb24.bmp").c_str(), &transparent));
    EXPECT_FALSE(transparent);
    EXPECT_EQ(bmp.GetBitsPerPixel(), 32);

    // Set to true by hand, so that a load which resets the flag to false before failing would be
    // noticed.
    transparent = true;
    EXPECT_EQ(LoadImageFile("", &transparent), nullptr);
    EXPECT_TRUE(transparent); // untouched

    struct Case
    {
        const char* path;
        // The expected result runs from the last dot to the end of the path with its case kept. A
        // slash does not end the search, so "dir.d/file" gives ".d/file"; a path without a dot
        // gives null.
        const char* extension;
    } cases[] = {{"a/b.PNG", ".PNG"}, {"x.svgz", ".svgz"}, {"a.png.bak", ".bak"}, {"dir.d/file", ".d/file"},
                 {"plain", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const char* extension = FindPathExtension(c.path);
        if (c.extension)
            EXPECT_STREQ(extension, c.extension);
        else
            EXPECT_EQ(extension, nullptr);
    }
}

// Debian's icon theme (installed by install-deps.sh) as real-world input: every document reads,
// and nearly all draw something.
TEST(SVGImage, ReadsAndDrawsTheAdwaitaIcons)
{
    const std::filesystem::path theme("/usr/share/icons/Adwaita/scalable");
    // With the error_code argument a missing folder yields false instead of an exception, so the
    // test is skipped on machines without the theme.
    std::error_code error;
    if (!std::filesystem::is_directory(theme, error))
        GTEST_SKIP() << "adwaita-icon-theme is not installed";
    int files = 0;
    int drawn = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(theme, error)) {
        if (entry.path().extension() != ".svg")
            continue;
        ++files;
        std::unique_ptr<IConstSVGImage> image(CreateSVGImageFromFile(entry.path().c_str()));
        ASSERT_TRUE(image) << entry.path();
        CBitmapAdapter bitmap(image->RenderToBitmap(1.0, nullptr));
        const auto* pixels = static_cast<const uint32_t*>(bitmap.GetBits());
        const C2DSize size = bitmap.GetSize();
        bool visible = false;
        // The null check keeps an icon without a bitmap from being read; it counts as not drawn.
        // The scan stops at the first pixel with any alpha.
        for (size_t i = 0, n = size_t(size.width) * size_t(size.height); pixels && i < n && !visible; ++i)
            visible = (pixels[i] >> 24) != 0;
        drawn += visible ? 1 : 0;
    }
    // Fails when the folder exists but no SVG was found, since 0 of 0 would pass the ratio below.
    ASSERT_GT(files, 0);
    // At least nine in ten, in whole numbers: 9 of 10 gives 90 >= 90 and passes, 8 of 10 gives 80
    // and fails.
    EXPECT_GE(drawn * 10, files * 9) << drawn << " of " << files;
}

// A picture is drawn shape by shape, each checking the turn's clock by its points: past the limit
// the rest is left out, the skin is stopped for it and no part picture is rendered; with time
// left the same picture draws whole.
TEST(SVGImage, DrawingChecksTheWorkClockAtEachShape)
{
    std::string text = "<svg width='100' height='100'>";
    // The left edges cycle from 0 to 89, so each 10-wide square stays inside the 100-wide picture.
    for (int i = 0; i < 5000; ++i)
        text += "<rect x='" + std::to_string(i % 90) + "' width='10' height='10' fill='red'/>";
    auto image = FromText((text + "</svg>").c_str());
    ASSERT_TRUE(image);
    CDIBBitmap target({100, 100}, 32);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(target.GetBits()), CAIRO_FORMAT_ARGB32, 100, 100, 400);
    cairo_t* cr = cairo_create(surface);
    {
        Orlo::Core::CWorkClock roomy;
        // The turn is given the clock's address, so the clock is declared first and outlives it.
        const Orlo::Core::CWorkTurn turn(&roomy, Orlo::Core::CWorkClock::EKind::kLoad);
        CRecordingSurface recorder(cr);
        EXPECT_TRUE(image->Draw(recorder));
        EXPECT_EQ(recorder.fills, 5000);
        CBitmapAdapter whole(image->RenderToBitmap(1, nullptr));
        EXPECT_NE(whole.GetHandle(), nullptr);
    }
    Orlo::Core::CWorkClock clock;
    clock.SetLimitFactor(1e-12); // any time read is past the limit
    std::string stopped;
    clock.SetStopHandler([&](const std::string& what) { stopped = what; });
    {
        const Orlo::Core::CWorkTurn turn(&clock, Orlo::Core::CWorkClock::EKind::kLoad);
        CRecordingSurface recorder(cr);
        EXPECT_FALSE(image->Draw(recorder));
        // Some shapes may be painted before the clock is read, so the test asks only that not all
        // 5000 were.
        EXPECT_LT(recorder.fills, 5000);
        // Starts as false, so the true below must come from the stopped rendering.
        bool transparent = false;
        EXPECT_EQ(image->RenderToBitmap(1, &transparent), nullptr);
        EXPECT_TRUE(transparent);
    }
    EXPECT_EQ(stopped, "an SVG picture's shapes");
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
