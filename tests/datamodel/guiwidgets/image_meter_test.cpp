/*
 * Checks by pixel colour which frame of an image strip a meter draws for a parameter value. The
 * strips are coloured so that a pixel read back after a repaint identifies its frame, or even its
 * row, in the source image. The tests set the value, repaint, then compare the frame index or the
 * screen with the expected colour.
 */
#include "datamodel/guiwidgets/image_meter.h"

#include <gtest/gtest.h>

#include "param_widget_host.h"

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using DataModel::GUIWidgets::CGUIImageParamMeter;
using DataModel::Objects::CCaptureParam;

namespace {

// A 10-pixel wide strip whose row y is coloured (y, 0, 200): every row tells where it came from.
Graphics::ISharedImageResource* MakeRowCodedStrip(int height)
{
    Graphics::CDIBBitmap strip({10, height}, 32);
    auto* pixels = static_cast<uint32_t*>(strip.GetBits());
    // Red holds the row number and blue is fixed at 0xC8, so row 33 is 0xFF2100C8. Red has eight
    // bits, so the codes are unique for strips of up to 256 rows.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 10; ++x)
            pixels[y * 10 + x] = 0xFF0000C8u | uint32_t(y & 0xFF) << 16;
    return new Graphics::CSharedBitmapResource(strip.Share(), 1.0, false, nullptr, "", 1.0, false);
}

class ImageMeter : public ParamWidgetHost
{
protected:
    void SetUp() override
    {
        ParamWidgetHost::SetUp();
        Describe(param, DataModel::Objects::kParamTypeContinuous, 0, 1, 0);
    }
    CCaptureParam param;
};

TEST_F(ImageMeter, ShowsTheNearestFrameAndTheDisabledStrip)
{
    CGUIImageParamMeter meter(&param);
    auto& graphics = meter.GetMeterGraphics();
    graphics.SetImagesCount(11);
    graphics.SetStateImage(1, MakeStrip(11, {20, 20}), nullptr);
    graphics.FitWidgetToImage();
    Place(meter, {20, 20});
    EXPECT_EQ(meter.GetSize(), C2DSize(20, 20));
    EXPECT_FALSE(meter.IsMouseSensitive());
    // Eleven frames make ten steps: 0.04 * 10 = 0.4 goes to frame 0, while 0.6 goes to frame 1.
    const struct
    {
        double value;
        int frame;
    } cases[] = {{0.04, 0}, {0.06, 1}, {1, 10}, {0.5, 5}};
    for (const auto& c : cases) {
        param.SetValue(c.value);
        EXPECT_EQ(graphics.GetFrameIndex(), c.frame) << c.value;
        Repaint();
        // Frame i is filled with (2i, 80, 255 - 2i).
        EXPECT_EQ(Pixel(35, 25), uint32_t(2 * c.frame) << 16 | 80u << 8 | uint32_t(255 - 2 * c.frame))
            << c.value;
    }

    // Disabled without a disabled strip: nothing drawn (the grey root shows); with one, it shows.
    meter.SetEnabled(false);
    Pump();
    Repaint();
    EXPECT_EQ(Pixel(35, 25), 0x808080u);
    // 220 rows are eleven frames of 20, the same layout as the normal strip.
    graphics.SetStateImage(0, MakeImage({20, 220}, 0xFF102030), nullptr);
    Repaint();
    EXPECT_EQ(Pixel(35, 25), 0x102030u);
    meter.SetEnabled(true);
    Pump();
    Repaint();
    EXPECT_EQ(Pixel(35, 25), 0x0A50F5u); // frame 5 again
    Remove(meter);
}

TEST_F(ImageMeter, FramesOfAnUnevenStripStartOnWholeRows)
{
    // 100 rows in 3 frames: frame k starts at row k * 100 / 3 (33 and 66), drawn unblended.
    CGUIImageParamMeter meter(&param);
    auto& graphics = meter.GetMeterGraphics();
    graphics.SetImagesCount(3);
    graphics.SetStateImage(1, MakeRowCodedStrip(100), nullptr);
    graphics.FitWidgetToImage();
    Place(meter, {20, 20});
    EXPECT_EQ(meter.GetSize(), C2DSize(10, 33));
    // Three frames make two steps, so 0.5 is frame 1 at row 33 and 1.0 is frame 2 at row 200 / 3 =
    // 66.
    for (const auto& [value, firstRow] : {std::pair{0.5, 33}, std::pair{1.0, 66}}) {
        param.SetValue(value);
        Repaint();
        EXPECT_EQ(Pixel(25, 20), uint32_t(firstRow) << 16 | 0xC8u) << value;
        // The second screen row must be the very next strip row; scaling or blending would change
        // its red value.
        EXPECT_EQ(Pixel(25, 21), uint32_t(firstRow + 1) << 16 | 0xC8u) << value;
    }
    Remove(meter);
}

} // namespace
