#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "datamodel/guiwidgets/colour_scale_widget.h"
#include "gui/drawing_routines.h"
#include "viewers_test_helpers.h"

using namespace Orlo;
using DataModel::GUIWidgets::CGUIColorScaleViewer;
using DataModel::GUIWidgets::PremultipliedPixel;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::kParamTypeContinuous;

namespace {

const CParamInfo kUnit(kParamTypeContinuous, 0, 1, 0);

// Draws the scale on a scratch bitmap and returns its strip's first count pixels.
std::vector<uint32_t> Strip(CGUIColorScaleViewer& scale, int count)
{
    const Core::C2DSize size = scale.GetSize();
    Graphics::CDIBBitmap target(size, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    scale.GetColorScaleGraphics().Draw(*surface);
    const auto* bits = static_cast<const uint32_t*>(scale.GetColorScaleGraphics().GetStrip().GetBits());
    return bits ? std::vector<uint32_t>(bits, bits + count) : std::vector<uint32_t>{};
}

uint32_t Grey(int v)
{
    return PremultipliedPixel(255, uint8_t(v), uint8_t(v), uint8_t(v));
}

} // namespace

TEST(ColorScale, OneColourPerPositionThroughTheGradient)
{
    CGUIColorScaleViewer scale(&kUnit);
    scale.SetSize({100, 10});
    std::vector<uint32_t> strip = Strip(scale, 100);
    ASSERT_EQ(strip.size(), 100u);
    EXPECT_EQ(strip[0], 0xFF000000u);
    EXPECT_EQ(strip[99], 0xFFFFFFFFu);
    EXPECT_EQ(strip[49], Grey(int(255 * 49.0 / 99)));

    scale.GetConfig().SetPositionsCount(5);
    strip = Strip(scale, 5);
    EXPECT_EQ(strip, (std::vector<uint32_t>{Grey(0), Grey(63), Grey(127), Grey(191), Grey(255)}));

    scale.GetConfig().SetReverse(true);
    EXPECT_EQ(Strip(scale, 1)[0], Grey(255));
    scale.GetConfig().SetReverse(false);

    // Red to white keeps the red hue and pales.
    scale.GetColorScaleGraphics().SetLowColor({255, 0, 0});
    strip = Strip(scale, 5);
    EXPECT_EQ(strip[0], 0xFFFF0000u);
    EXPECT_EQ(strip[2], 0xFFFF7F7Fu);
    EXPECT_EQ(strip[4], 0xFFFFFFFFu);
}

TEST(ColorScale, VerticalStartsAtTheBottom)
{
    CGUIColorScaleViewer scale(&kUnit);
    scale.GetColorScaleGraphics().SetOrientation(1);
    scale.SetSize({6, 50});
    const std::vector<uint32_t> strip = Strip(scale, 50);
    EXPECT_EQ(strip.front(), Grey(255)); // the top row
    EXPECT_EQ(strip.back(), Grey(0));
}

TEST(ColorScale, TranslucentPixelsArePremultipliedAndHugeCountsCapped)
{
    CGUIColorScaleViewer scale(&kUnit);
    scale.SetSize({40, 8});
    scale.GetColorScaleGraphics().SetOpacity(0.5);
    const std::vector<uint32_t> strip = Strip(scale, 40);
    EXPECT_EQ(strip.back(), 0x80808080u); // white at alpha 128, never brighter than its alpha
    for (uint32_t pixel : strip)
        EXPECT_LE(pixel & 0xFF, pixel >> 24);

    scale.GetConfig().SetPositionsCount(INT_MAX);
    Strip(scale, 1);
    EXPECT_LE(scale.GetColorScaleGraphics().GetStrip().GetSize().width, 4 * 40);

    CGUIColorScaleViewer unbound;
    unbound.SetSize({10, 10});
    Strip(unbound, 0);
    EXPECT_EQ(unbound.GetColorScaleGraphics().GetStrip().GetSize().width, 0);
}

// A scale of one position (a count of 0 or 1) shows the colour of its first pixel, computed at
// each drawing: a changed colour shows, not the pixel an earlier drawing left in the strip.
TEST(ColorScale, OnePositionShowsTheCurrentFirstColour)
{
    CGUIColorScaleViewer scale(&kUnit);
    scale.SetSize({20, 4});
    Strip(scale, 20);
    for (int count : {0, 1}) {
        SCOPED_TRACE(count);
        scale.GetConfig().SetPositionsCount(count);
        scale.GetColorScaleGraphics().SetLowColor({255, 0, uint8_t(count == 0 ? 0 : 255)});
        Graphics::CDIBBitmap target({20, 4}, 32);
        std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
        scale.GetColorScaleGraphics().Draw(*surface);
        surface->Flush();
        // The strip's one pixel stretched over the widget: every pixel the low colour, faded
        // towards the edges by the filter.
        const auto* bits = static_cast<const uint32_t*>(target.GetBits());
        const uint32_t middle = bits[20 + 10];
        const int alpha = int(middle >> 24);
        EXPECT_GT(alpha, 128);
        EXPECT_NEAR(int(middle >> 16 & 0xFF), alpha, 8);
        EXPECT_EQ(int(middle >> 8 & 0xFF), 0);
        EXPECT_NEAR(int(middle & 0xFF), count == 0 ? 0 : alpha, 8);
    }
    // Without an earlier drawing too.
    CGUIColorScaleViewer fresh(&kUnit);
    fresh.SetSize({20, 4});
    fresh.GetConfig().SetPositionsCount(1);
    EXPECT_EQ(Strip(fresh, 1), std::vector<uint32_t>{0xFF000000u});
}

// A grey ramp, five bands and a half-transparent red-to-blue scale over a light background.
TEST(ColorScale, ThePictureOfItsStrips)
{
    const Core::C2DSize size{120, 42};
    Graphics::CDIBBitmap picture(size, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(picture.CreateDrawSurface());
    Graphics::SetSourceColor(*surface, {230, 220, 200}, 1);
    Graphics::FillRectangle(*surface, {0, 0, size.width, size.height});

    CGUIColorScaleViewer ramp(&kUnit), bands(&kUnit), translucent(&kUnit);
    bands.GetConfig().SetPositionsCount(5);
    translucent.GetColorScaleGraphics().SetLowColor({255, 0, 0});
    translucent.GetColorScaleGraphics().SetHighColor({0, 0, 255});
    int y = 0;
    for (CGUIColorScaleViewer* scale : {&ramp, &bands, &translucent}) {
        scale->SetSize({size.width, 12});
        if (scale == &translucent)
            scale->SetOpacity(0.5f);
        Graphics::DrawDrawerAt(*scale->GetGraphics(), *surface, {0, y}, scale->GetOpacity());
        y += 15;
    }
    surface->Flush();
    Tests::ExpectMatchesGolden(picture, "colour_scale.png", 2, 0);
}
