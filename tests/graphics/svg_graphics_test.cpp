#include "graphics/svg_graphics.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "test_support.h"

using namespace Orlo::Graphics;
using Orlo::Core::C2DSize;

namespace {

constexpr const char* kSquare = R"s(<rect width="10" height="10" fill="currentcolor"/>)s";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(SVGSourceGraphics, WritesTheDocumentInTheCLocale)
{
    // A comma-decimal locale must not leak into the numbers.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    CSVGSourceGraphics graphics;
    Orlo::Containers::CNamedAttributes attributes;
    attributes.SetValue("fill", "a<b&\"c\"");
    graphics.SetSource(kSquare, &attributes);
    graphics.SetScale(2);
    graphics.SetSize({100, 50});
    const std::string written = graphics.WriteDocument(true).GetString();
    if (previous)
        std::setlocale(LC_NUMERIC, "C");
    const std::string golden = ReadFile(TestDataPath("source_100x50_scale2.svg"));
    EXPECT_EQ(written, golden);

    attributes.SetValue("viewBox", "0 0 5 5");
    graphics.SetSource(kSquare, &attributes);
    const std::string withViewBox = graphics.WriteDocument(true).GetString();
    EXPECT_EQ(withViewBox.find("viewBox=\"0 0 50"), std::string::npos); // not written a second time
    EXPECT_NE(withViewBox.find("width=\"50.000000\""), std::string::npos);
}

TEST(SVGSourceGraphics, MarginsScaleAndNaturalSize)
{
    CSVGSourceGraphics graphics;
    graphics.SetBody(kSquare);
    graphics.SetMarginX(3);
    graphics.SetMarginY(1);
    graphics.SetScale(2);
    graphics.UpdateSize();
    EXPECT_EQ(graphics.GetSize(), C2DSize(26, 22)); // 10·2 + 2·3, 10·2 + 2·1
    graphics.SetSize({4, 1});
    EXPECT_EQ(graphics.GetInner().GetSize(), C2DSize(0, 0)); // smaller than the margins

    CSVGSourceGraphics broken;
    broken.SetBody("<rect width='oops'");
    broken.SetMarginX(2.5);
    broken.UpdateSize();
    EXPECT_EQ(broken.GetSize(), C2DSize(5, 0));
}

TEST(SVGSourceGraphics, MarginsThatLeaveNoRoomDrawNothingAndSpoilNoLaterDrawing)
{
    // Margins of half the width leave the picture no width: it is scaled to nothing, and what the
    // window draws after it in the same paint still lands.
    CDIBBitmap target({10, 10}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    CSVGSourceGraphics graphics;
    graphics.SetBody(kSquare);
    graphics.SetCurrentColor({255, 0, 0});
    graphics.SetMarginX(5);
    graphics.SetSize({10, 10});
    surface->Save();
    graphics.Draw(*surface);
    surface->Restore();
    EXPECT_EQ(Pixel(target, 5, 5), 0u);
    surface->GetSource().SetRGBA(0, 0, 1, 1);
    surface->GetPath().NewPath();
    surface->GetPath().Rectangle(0, 0, 10, 10);
    surface->Fill();
    EXPECT_EQ(Pixel(target, 5, 5), 0xFF0000FFu);
}

TEST(SVGSourceGraphics, SizesPastIntsRangeSaturate)
{
    // A skin sets the scale and the margins, the document its own size: none may overflow.
    CSVGSourceGraphics graphics;
    graphics.SetBody("<rect width='1e30' height='1e30'/>");
    graphics.SetScale(1e300);
    graphics.SetMarginX(1e300);
    graphics.SetMarginY(-1e300);
    graphics.UpdateSize();
    EXPECT_EQ(graphics.GetSize().width, INT_MAX);

    // A negative margin widens the picture; past int's range the inner size saturates.
    CSVGSourceGraphics negative;
    negative.SetBody(kSquare);
    negative.SetMarginX(-1100000000);
    negative.SetMarginY(-1100000000);
    negative.SetSize({100, 50});
    EXPECT_EQ(negative.GetInner().GetSize(), C2DSize(INT_MAX, INT_MAX));

    struct Case { double value; int rounded; };
    for (const Case& c : {Case{2.5, 3}, Case{-2.5, -3}, Case{1e300, INT_MAX}, Case{-1e300, INT_MIN},
                          Case{2147483647.4, INT_MAX}, Case{std::nan(""), 0}})
        EXPECT_EQ(RoundToInt(c.value), c.rounded) << c.value;
}

TEST(SVGSourceGraphics, APictureWiderThanAnyBitmapIsNeitherRenderedNorHit)
{
    // A margin of -536,870,862 around 101 pixels leaves the picture 2^30 + 1 pixels wide: its
    // raster copy is refused, so it hits nothing and counts as transparent.
    CSVGSourceGraphics graphics;
    graphics.SetBody(kSquare);
    graphics.SetMarginX(-536870862);
    graphics.SetSize({101, 20});
    ASSERT_EQ(graphics.GetInner().GetSize(), C2DSize((1 << 30) + 1, 20));
    EXPECT_FALSE(graphics.HitTest({5, 5}));
    CDIBBitmap target({1, 1}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    EXPECT_TRUE(graphics.IsTransparent(*surface, {0, 0}, {}));
}

TEST(SVGSourceGraphics, HitTestsOnBrightnessAndReportsTransparency)
{
    CSVGSourceGraphics graphics;
    graphics.SetBody(R"s(<rect width="5" height="10" fill="white"/><rect x="5" width="5" height="10" fill="black"/>)s");
    graphics.SetSize({10, 10});
    EXPECT_TRUE(graphics.HitTest({2, 2}));
    EXPECT_FALSE(graphics.HitTest({7, 2}));  // opaque, but dark
    EXPECT_FALSE(graphics.HitTest({10, 2})); // outside
    CDIBBitmap target({1, 1}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    EXPECT_FALSE(graphics.IsTransparent(*surface, {0, 0}, {}));
    EXPECT_FALSE(graphics.SetOpacity(0.5));

    // One row at alpha 254 (0.999 × 255 truncated).
    graphics.SetBody(R"s(<rect width="10" height="9" fill="white"/><rect y="9" width="10" height="1" fill="white" fill-opacity="0.999"/>)s");
    EXPECT_TRUE(graphics.IsTransparent(*surface, {0, 0}, {}));

    // The current colour tints "currentcolor".
    graphics.SetBody(kSquare);
    graphics.SetCurrentColor({255, 255, 255});
    EXPECT_TRUE(graphics.HitTest({2, 2}));
    graphics.SetCurrentColor({0, 0, 0});
    EXPECT_FALSE(graphics.HitTest({2, 2}));
}
