// Golden pictures of the image widgets, drawn from generated strips and images in the 200 x 150
// host (ORLO_WRITE_GOLDEN=1 writes them instead of comparing).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "datamodel/guiwidgets/image_group_box.h"
#include "datamodel/guiwidgets/image_meter.h"
#include "datamodel/guiwidgets/image_param_buttons.h"
#include "datamodel/guiwidgets/linear_meters.h"
#include "param_widget_host.h"

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using namespace Orlo::DataModel::GUIWidgets;
using DataModel::Objects::CCaptureParam;

namespace {

// A picture whose pixels tell where they are: red grows to the right, green downwards, over a
// base blue; drawn shifted, stretched or mirrored it looks different.
Graphics::ISharedImageResource* MakeGradient(C2DSize size, uint32_t blue)
{
    // At 32 bits a pixel the rows of a DIB need no padding, so `y * size.width + x` below finds a
    // pixel without a separate stride.
    Graphics::CDIBBitmap image(size, 32);
    auto* pixels = static_cast<uint32_t*>(image.GetBits());
    // The last column and row reach exactly 255: at width 20, x = 10 gives 10 * 255 / 19 = 134 and
    // x = 19 gives 255. The `std::max` keeps a size of one pixel from dividing by zero. The mask
    // keeps the low byte of `blue`, so a whole colour such as 0xFF404040 may be passed and counts
    // as 0x40.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            pixels[y * size.width + x] = 0xFF000000u | uint32_t(x * 255 / std::max(size.width - 1, 1)) << 16 |
                                         uint32_t(y * 255 / std::max(size.height - 1, 1)) << 8 |
                                         (blue & 0xFF);
    return new Graphics::CSharedBitmapResource(image.Share(), 1.0, false, nullptr, "", 1.0, false);
}

// Owns the parameters and widgets of a test, because the widgets are built on raw parameter
// pointers and must stay in the host until the picture is taken.
class ImageWidgetsGolden : public ParamWidgetHost
{
protected:
    // A parameter from 0 to 1 at a value, kept for the test's length.
    CCaptureParam& Param(double value)
    {
        // Each parameter has its own heap block, so the address given to a widget stays good when
        // the vector grows.
        params.push_back(std::make_unique<CCaptureParam>());
        Describe(*params.back(), DataModel::Objects::kParamTypeContinuous, 0, 1, 0);
        params.back()->SetValue(value);
        return *params.back();
    }
    // Takes over the widget and returns it by its own type, so a test can still change its state
    // after giving it away.
    template <class Widget> Widget& Keep(std::unique_ptr<Widget> widget, C2DPoint at)
    {
        // The reference is taken before the move below empties `widget`; the object itself does
        // not move.
        Widget& kept = *widget;
        Place(kept, at);
        widgets.push_back(std::move(widget));
        return kept;
    }
    void TearDown() override
    {
        // Order matters: the widgets leave the host while still alive, then they are destroyed,
        // and only then the parameters they point to. The host itself goes last.
        for (auto& widget : widgets)
            Remove(*widget);
        widgets.clear();
        params.clear();
        ParamWidgetHost::TearDown();
    }

    // Declared before `widgets`, so that plain member destruction, which runs in reverse, would
    // also drop the widgets first.
    std::vector<std::unique_ptr<CCaptureParam>> params;
    std::vector<std::unique_ptr<GUI::ILightWidget>> widgets;
};

TEST_F(ImageWidgetsGolden, Meters)
{
    // Eleven frames at 0.04, 0.06 and 1, the disabled strip, disabled without one; then a
    // 100-row strip of 3 frames at 0.5 and at 1.
    const double values[] = {0.04, 0.06, 1, 0.5, 0.5};
    // Eleven frames over 0 to 1 lie 0.1 apart, so 0.04 and 0.06 fall on either side of the half
    // step 0.05. Choosing the nearest frame gives 0 and 1, while cutting off the fraction would
    // give 0 for both.
    for (int i = 0; i < 5; ++i) {
        auto meter = std::make_unique<CGUIImageParamMeter>(&Param(values[i]));
        auto& graphics = meter->GetMeterGraphics();
        graphics.SetImagesCount(11);
        graphics.SetStateImage(1, MakeStrip(11, {20, 20}), nullptr);
        // The height 220 is 11 frames of 20 rows, the same frame size as the strip in state 1. The
        // last meter gets no image here, so its picture shows what a disabled meter draws without
        // one.
        if (i == 3)
            graphics.SetStateImage(0, MakeGradient({20, 220}, 0x40), nullptr);
        graphics.FitWidgetToImage();
        if (i >= 3)
            meter->SetEnabled(false);
        Keep(std::move(meter), {10 + 30 * i, 10});
    }
    // 100 rows do not divide by 3: frames of 33 rows leave one over, so the picture also pins down
    // how the strip is cut.
    for (int i = 0; i < 2; ++i) {
        auto meter = std::make_unique<CGUIImageParamMeter>(&Param(i == 0 ? 0.5 : 1.0));
        auto& graphics = meter->GetMeterGraphics();
        graphics.SetImagesCount(3);
        graphics.SetStateImage(1, MakeGradient({12, 100}, 0xC0), nullptr);
        graphics.FitWidgetToImage();
        Keep(std::move(meter), {10 + 30 * i, 50});
    }
    ExpectGolden("meters");
}

TEST_F(ImageWidgetsGolden, LinearMeters)
{
    struct Case
    {
        C2DPoint at;
        bool horizontal, reverse;
        // Used for both ends of the track. With 10 and a value of 0.5, a 100-row track has 80 rows
        // of travel, and the lit part is 40 rows plus the 10 of the origin margin.
        int margins;
        double value;
        // A thumb of width 0 means that no thumb image is set.
        C2DSize track, thumb;
    };
    const Case cases[] = {
        {{10, 10}, false, false, 0, 0.3, {20, 100}, {0, 0}},    // vertical
        {{40, 10}, false, true, 0, 0.3, {20, 100}, {0, 0}},     // reversed
        {{70, 10}, false, false, 10, 0.5, {20, 100}, {0, 0}},   // margins 10 at 0.5
        {{100, 10}, false, false, 0, 0.5, {20, 101}, {24, 11}}, // thumb overhang
        {{10, 120}, true, false, 0, 0.3, {100, 20}, {0, 0}},    // horizontal
    };
    for (const Case& c : cases) {
        auto meter = std::make_unique<CGUIImageParamLinearMeter>(&Param(c.value));
        auto& graphics = meter->GetMeterGraphics();
        graphics.GetTrack().SetHorizontal(c.horizontal);
        meter->GetViewer().SetReverse(c.reverse);
        // A meter uses two images in each set: 0 when disabled and 1 otherwise.
        for (int i = 0; i < 2; ++i) {
            graphics.GetTrack().GetUnselectedImages().SetImage(i, MakeGradient(c.track, 0x30), nullptr);
            graphics.GetTrack().GetSelectedImages().SetImage(i, MakeGradient(c.track, 0xF0), nullptr);
            if (c.thumb.width > 0)
                graphics.GetThumb().GetImages().SetImage(i, MakeImage(c.thumb, 0xFFFFFFFFu), nullptr);
        }
        graphics.GetTrack().SetMarginBefore(c.margins);
        graphics.GetTrack().SetMarginAfter(c.margins);
        // Sizes come from the images, so this follows the `SetImage` calls. The natural size then
        // joins track and thumb: the 11-row thumb on the 101-row track sticks out 5 rows at each
        // end, which makes 111.
        graphics.GetTrack().UpdateSize();
        graphics.GetThumb().UpdateSize();
        graphics.SetSize(graphics.GetNaturalSize());
        Keep(std::move(meter), c.at);
    }
    ExpectGolden("linear_meters");
}

TEST_F(ImageWidgetsGolden, SliderStates)
{
    // Normal, disabled and focused sliders: a track set and a thumb per state.
    const uint32_t thumbs[] = {0xFF404040, 0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF};
    std::vector<CSkinLinearParamSlider*> sliders;
    for (int i = 0; i < 3; ++i) {
        auto slider = std::make_unique<CSkinLinearParamSlider>(&Param(0.25 + 0.25 * i), Timers());
        auto& graphics = slider->GetSliderGraphics();
        // Sliders have four images in each set. The blue runs 0, 0x20, 0x40, 0x60 for the
        // unselected track and 0xFF, 0xDF, 0xBF, 0x9F for the selected one, so a wrong state or
        // set changes the picture.
        for (int state = 0; state < 4; ++state) {
            graphics.GetTrack().GetUnselectedImages().SetImage(state, MakeGradient({16, 101}, 0x20 * state),
                                                               nullptr);
            graphics.GetTrack().GetSelectedImages().SetImage(
                state, MakeGradient({16, 101}, 0xFF - 0x20 * state), nullptr);
            graphics.GetThumb().GetImages().SetImage(state, MakeImage({20, 11}, thumbs[state]), nullptr);
        }
        graphics.GetTrack().UpdateSize();
        graphics.GetThumb().UpdateSize();
        graphics.SetSize(graphics.GetNaturalSize());
        // The plain pointers stay valid until `TearDown`, since the fixture owns the sliders.
        sliders.push_back(&Keep(std::move(slider), {10 + 30 * i, 10}));
    }
    sliders[1]->SetEnabled(false);
    sliders[2]->SetFocus(true);
    Pump();
    ExpectGolden("slider_states");
}

TEST_F(ImageWidgetsGolden, ButtonAndSwitchStates)
{
    // Buttons: position 0, position 1, pushed, disabled; switches: normal, pushed.
    const uint32_t colours[] = {0xFF404040, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFF0000};
    std::vector<CGUIImageParamButton*> buttons;
    for (int i = 0; i < 4; ++i) {
        auto button = std::make_unique<CGUIImageParamButton>(&Param(i == 1 ? 1 : 0));
        // The two 20 x 20 frames of the strip add up to 20 x 40, the size of the flat images, so
        // the states agree in size.
        for (int state = 0; state < 5; ++state)
            button->GetKnobGraphics().SetStateImage(
                state, state == 1 ? MakeStrip(2, {20, 20}) : MakeImage({20, 40}, colours[state]), nullptr);
        button->GetKnobGraphics().FitWidgetToImage();
        buttons.push_back(&Keep(std::move(button), {10 + 30 * i, 10}));
    }
    buttons[3]->SetEnabled(false);
    std::vector<CGUIImageParamToggleSwitch*> switches;
    for (int i = 0; i < 2; ++i) {
        auto toggle = std::make_unique<CGUIImageParamToggleSwitch>(&Param(0));
        for (int state = 0; state < 5; ++state)
            toggle->GetImageGraphics().SetImage(state, MakeGradient({20, 20}, colours[state]), nullptr);
        toggle->GetImageGraphics().UpdateSize();
        toggle->SetSize({20, 20});
        switches.push_back(&Keep(std::move(toggle), {10 + 30 * i, 50}));
    }
    Pump();
    Advance(1000);
    // The middle of the third button, which starts at x = 70 and y = 10.
    MoveTo(10 + 60 + 10, 20);
    Button(0, true); // the third button held
    ExpectGolden("buttons_held");
    // Released only after the picture, since the pushed look lasts no longer than the press, and
    // before the pointer moves on to the switch.
    Button(0, false);
    Advance(1000);
    MoveTo(10 + 30 + 10, 60);
    Button(0, true); // the second switch held
    ExpectGolden("switch_held");
    // Ends the switch's gesture before `TearDown` takes the widgets out.
    Button(0, false);
}

TEST_F(ImageWidgetsGolden, GroupBoxes)
{
    // 100 x 60 with 10-pixel parts, repeated and stretched, and one smaller than its corners.
    struct Case
    {
        C2DPoint at;
        C2DSize size;
        int mode;
    };
    // In the 100 x 60 boxes the 10-pixel corners leave a middle of 80 x 40. In the 15 x 12 box two
    // corners need 20 pixels each way, more than there is.
    for (const Case& c :
         {Case{{5, 5}, {100, 60}, 1}, Case{{5, 80}, {100, 60}, 2}, Case{{120, 5}, {15, 12}, 1}}) {
        auto box = std::make_unique<CGUIImageGroupBox>();
        // The blue steps from 0 to 0xE0, a different one for each of the nine parts, so two
        // swapped parts show up.
        for (int part = 0; part < 9; ++part)
            box->GetBoxGraphics().SetPartImage(part, MakeGradient({10, 10}, 0x1C * part), nullptr);
        box->GetBoxGraphics().SetFillMode(c.mode);
        box->SetSize(c.size);
        Keep(std::move(box), c.at);
    }
    ExpectGolden("group_boxes");
}

} // namespace
