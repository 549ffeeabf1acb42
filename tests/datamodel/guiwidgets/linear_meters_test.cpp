#include "datamodel/guiwidgets/linear_meters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "param_widget_host.h"

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using DataModel::GUIWidgets::CGUIImageParamLinearMeter;
using DataModel::GUIWidgets::CLinearMeterGraphicsBase;
using DataModel::GUIWidgets::CMultiBitmapLinearDrawer;
using DataModel::GUIWidgets::CSkinLinearParamSlider;
using DataModel::Objects::CCaptureParam;
using Log = std::vector<std::string>;

namespace {

constexpr uint32_t kEmpty = 0xFF0000FF;
constexpr uint32_t kLit = 0xFFFF0000;
constexpr uint32_t kThumb = 0xFF00FF00;

// Records the areas a graphics asks to repaint.
class CRedrawRecord final : public Core::TIArgCommand<const Core::C2DRectangle&>
{
public:
    void Execute(const Core::C2DRectangle& area) override { areas.push_back(area); }
    std::vector<Core::C2DRectangle> areas;
};

std::string V(double value)
{
    return CParamLog::Value(value);
}

// Fills the track's sets (count images each) with flat colours and the thumb with another.
void FillImages(CLinearMeterGraphicsBase& graphics, int count, C2DSize track, C2DSize thumb)
{
    for (int i = 0; i < count; ++i) {
        graphics.GetTrack().GetUnselectedImages().SetImage(i, MakeImage(track, kEmpty), nullptr);
        graphics.GetTrack().GetSelectedImages().SetImage(i, MakeImage(track, kLit), nullptr);
        if (thumb.width > 0)
            graphics.GetThumb().GetImages().SetImage(i, MakeImage(thumb, kThumb), nullptr);
    }
    graphics.GetTrack().UpdateSize();
    graphics.GetThumb().UpdateSize();
    graphics.SetSize(graphics.GetNaturalSize());
}

TEST(LinearDrawer, BandsFollowTheFillMarginsAndReverse)
{
    struct Case
    {
        float fill;
        bool reverse;
        int before, after;
        Core::C2DRectangle lit; // of a vertical bar 20 x 100
    };
    const Case cases[] = {
        {0, false, 0, 0, {}},
        {1, false, 0, 0, {0, 0, 20, 100}},
        {0.5f, false, 10, 10, {0, 50, 20, 50}},  // origin margin lit, far margin not
        {0.5f, true, 10, 10, {0, 0, 20, 50}},    // from the boundary to the far end
        {0, true, 10, 10, {0, 0, 20, 100}},      // reversed and empty: all selected
        {1, true, 10, 10, {}},                   // reversed and full: nothing selected
        {0.25f, false, 45, 45, {0, 52, 20, 48}}, // 2.5 rounds up to 3
        {0.5f, false, 80, 80, {0, 20, 20, 80}},  // margins past the bar: empty bands, no mirror
    };
    for (const Case& c : cases) {
        CMultiBitmapLinearDrawer drawer;
        drawer.SetSize({20, 100});
        drawer.SetMarginBefore(c.before);
        drawer.SetMarginAfter(c.after);
        drawer.SetReverse(c.reverse);
        drawer.SetFillFraction(c.fill);
        EXPECT_EQ(drawer.GetFillRect(), c.lit)
            << c.fill << " reversed " << c.reverse << " margins " << c.before;
        const auto layout = drawer.GetLayout();
        for (const auto* band : {&layout.farMargin, &layout.rest, &layout.fill, &layout.originMargin}) {
            EXPECT_GE(band->area.width, 0);
            EXPECT_GE(band->area.height, 0);
        }
    }

    // A horizontal bar fills from the left.
    CMultiBitmapLinearDrawer drawer;
    drawer.SetSize({100, 20});
    drawer.SetHorizontal(true);
    drawer.SetFillFraction(0.3f);
    EXPECT_EQ(drawer.GetFillRect(), Core::C2DRectangle(0, 0, 30, 20));
}

TEST(LinearDrawer, TheSameValueTwiceAsksOneRedraw)
{
    CMultiBitmapLinearDrawer drawer;
    CRedrawRecord count;
    drawer.GetRedrawEvent().AddListener(&count);
    drawer.SetFillFraction(0.5f);
    drawer.SetFillFraction(0.5f);
    drawer.SetMarginBefore(3);
    drawer.SetMarginBefore(3);
    drawer.SetReverse(true);
    drawer.SetReverse(true);
    drawer.SetStateIndex(1);
    drawer.SetStateIndex(1);
    EXPECT_EQ(count.areas.size(), 4u);
    drawer.GetRedrawEvent().Disconnect(&count);
}

TEST(LinearMeterGraphics, TheThumbRidesTheFillBoundary)
{
    CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeContinuous, 0, 1, 0);
    DataModel::Controls::CParamViewer viewer(&param);
    Core::TValue<GUI::IWidgetBase::EWidgetState> state(GUI::IWidgetBase::kNormal);
    DataModel::GUIWidgets::CGUIImageParamLinearMeterGraphics graphics(viewer, state);
    graphics.GetTrack().SetMarginAfter(4);
    graphics.GetTrack().SetMarginBefore(2);
    FillImages(graphics, 2, {10, 100}, {20, 20});
    // Thumb centre row 9 sticks out 5 above (9 - 4) and 8 below (10 - 2).
    EXPECT_EQ(graphics.GetTrackOffset(), C2DPoint(5, 5));
    EXPECT_EQ(graphics.GetNaturalSize(), C2DSize(20, 113));
    auto thumbCentreRow = [&] { return graphics.GetThumbPosition().y + 9 - graphics.GetTrackOffset().y; };
    EXPECT_EQ(thumbCentreRow(), 100 - 1 - 2);
    param.SetValue(1);
    EXPECT_EQ(thumbCentreRow(), 4);
    // The natural size gives the track its own length back.
    graphics.SetSize({20, 63});
    EXPECT_EQ(graphics.GetTrack().GetSize(), C2DSize(10, 50));

    // Horizontal, 101 wide, no margins, at 0.5: the thumb's centre on column 50.
    DataModel::GUIWidgets::CGUIImageParamLinearMeterGraphics across(viewer, state);
    across.GetTrack().SetHorizontal(true);
    FillImages(across, 2, {101, 10}, {11, 11});
    param.SetValue(0.5);
    EXPECT_EQ(across.GetThumbPosition().x + 5 - across.GetTrackOffset().x, 50);

    // Disabled picks image 0; without a thumb the natural size is the track's.
    state.SetValue(GUI::IWidgetBase::kDisabled);
    EXPECT_EQ(across.GetTrack().GetStateIndex(), 0);
    EXPECT_EQ(across.GetThumb().GetImageIndex(), 0);
    DataModel::GUIWidgets::CGUIImageParamLinearMeterGraphics bare(viewer, state);
    FillImages(bare, 2, {10, 80}, {0, 0});
    EXPECT_EQ(bare.GetNaturalSize(), C2DSize(10, 80));
}

TEST(LinearMeterGraphics, AMoveRepaintsTheThumbsAndTheFillDifferenceOnly)
{
    CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeContinuous, 0, 1, 0);
    param.SetValue(0.5);
    DataModel::Controls::CParamViewer viewer(&param);
    Core::TValue<GUI::IWidgetBase::EWidgetState> state(GUI::IWidgetBase::kNormal);
    DataModel::GUIWidgets::CGUIImageParamLinearMeterGraphics graphics(viewer, state);
    FillImages(graphics, 2, {20, 101}, {20, 11});
    CRedrawRecord record;
    graphics.GetRedrawEvent().AddListener(&record);
    param.SetValue(0.6);
    // Old thumb (centre row 50), new thumb (row 40), the fill rows 40 to 49 at the offset 5.
    EXPECT_EQ(record.areas,
              (std::vector<Core::C2DRectangle>{{0, 50, 20, 11}, {0, 40, 20, 11}, {0, 45, 20, 10}}));
    record.areas.clear();
    viewer.SetReverse(true); // the whole track
    EXPECT_NE(std::find(record.areas.begin(), record.areas.end(), Core::C2DRectangle(0, 5, 20, 101)),
              record.areas.end());
    graphics.GetRedrawEvent().Disconnect(&record);
}

// A meter in a window shows lit rows below the fill boundary and ignores the mouse.
class LinearMeterWidget : public ParamWidgetHost
{
};

TEST_F(LinearMeterWidget, DrawsTheFillAndIgnoresTheMouse)
{
    CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeContinuous, 0, 1, 0);
    param.SetValue(0.3);
    CGUIImageParamLinearMeter meter(&param);
    FillImages(meter.GetMeterGraphics(), 2, {20, 100}, {0, 0});
    Place(meter, {20, 20});
    Repaint();
    EXPECT_EQ(Pixel(30, 20 + 69), kEmpty & 0xFFFFFF);
    EXPECT_EQ(Pixel(30, 20 + 70), kLit & 0xFFFFFF);
    EXPECT_FALSE(meter.IsMouseSensitive());
    Remove(meter);
}

// A vertical slider at (20, 20): a 20 x 101 track and a 20 x 11 thumb (5 rows of overhang at
// each end), on a parameter from 0 to 1 (default 0.5).
class LinearSlider : public ParamWidgetHost
{
protected:
    void SetUp() override
    {
        ParamWidgetHost::SetUp();
        Describe(param, DataModel::Objects::kParamTypeContinuous, 0, 1, 0.5);
        slider = std::make_unique<CSkinLinearParamSlider>(&param, Timers());
        FillImages(slider->GetSliderGraphics(), 4, {20, 101}, {20, 11});
        Place(*slider, {20, 20});
        MoveTo(5, 5);
        log = std::make_unique<CParamLog>(param);
    }
    void TearDown() override
    {
        if (slider)
            Remove(*slider);
        slider.reset();
        log.reset();
        ParamWidgetHost::TearDown();
    }
    // Screen row of a track row.
    static int Row(int trackRow) { return 20 + 5 + trackRow; }
    void PressAt(int y)
    {
        Advance(1000);
        MoveTo(30, y);
        Button(0, true);
    }

    CCaptureParam param;
    std::unique_ptr<CSkinLinearParamSlider> slider;
    std::unique_ptr<CParamLog> log;
};

TEST_F(LinearSlider, AClickOnTheTrackJumpsThenDragsInOneGesture)
{
    EXPECT_EQ(slider->GetSize(), C2DSize(20, 111));
    EXPECT_EQ(slider->GetPixelRange(), 101);
    PressAt(Row(25));
    MoveTo(30, Row(15));
    Button(0, false);
    EXPECT_EQ(log->Take(), (Log{"begin", V(1 - 25.0 / 101), V(1 - 15.0 / 101), "end"}));

    // On the thumb (centre on track row 15): no jump.
    PressAt(Row(17));
    Button(0, false);
    EXPECT_EQ(log->Take(), (Log{"begin", "end"}));

    // In the margins: clamped (the thumb no longer sticks out past them: the track moves up 5).
    slider->GetSliderGraphics().GetTrack().SetMarginBefore(10);
    slider->GetSliderGraphics().GetTrack().SetMarginAfter(10);
    param.SetValue(0.5);
    log->Take();
    PressAt(20 + 3);
    Button(0, false);
    PressAt(20 + 97);
    Button(0, false);
    EXPECT_EQ(log->Take(), (Log{"begin", V(1), "end", "begin", V(0), "end"}));
}

TEST_F(LinearSlider, ResetsWheelAndATrackResize)
{
    Advance(1000);
    MoveTo(30, Row(50));
    Key(KeySym::kAlt, true);
    Click(0);
    Key(KeySym::kAlt, false);
    EXPECT_EQ(log->Take(), (Log{"begin", V(0.5), "end"}));

    Advance(1000);
    Wheel(1);
    Wheel(1);
    Advance(250);
    Advance(250);
    EXPECT_EQ(log->Take(), (Log{"begin", V(0.5 + 1.0 / 101), V(0.5 + 2.0 / 101), "end"}));

    // A new track length (margins 5 and 5 set before) gives a new range.
    slider->GetSliderGraphics().GetTrack().SetMarginBefore(5);
    slider->GetSliderGraphics().GetTrack().SetMarginAfter(5);
    slider->GetSliderGraphics().SetSize({20, 71});
    EXPECT_EQ(slider->GetPixelRange(), 61);
    // Smaller than the margins: no range, never a reversed one.
    slider->GetSliderGraphics().SetSize({20, 8});
    EXPECT_EQ(slider->GetPixelRange(), 0);
}

TEST_F(LinearSlider, HorizontalFollowsXAndDestructionEndsTheDrag)
{
    CCaptureParam across;
    Describe(across, DataModel::Objects::kParamTypeContinuous, 0, 1, 0.5);
    CSkinLinearParamSlider wide(&across, Timers());
    wide.SetHorizontal(true);
    FillImages(wide.GetSliderGraphics(), 4, {101, 20}, {11, 20});
    Place(wide, {40, 120});
    CParamLog acrossLog(across);
    Advance(1000);
    MoveTo(40 + 5 + 30, 125);
    Button(0, true);
    MoveTo(40 + 5 + 30, 140); // up or down: nothing
    MoveTo(40 + 5 + 40, 140);
    Button(0, false);
    EXPECT_EQ(acrossLog.Take(), (Log{"begin", V(30.0 / 101), V(40.0 / 101), "end"}));
    Remove(wide);

    PressAt(Row(25));
    Remove(*slider);
    slider.reset();
    EXPECT_EQ(log->Take(), (Log{"begin", V(1 - 25.0 / 101), "end"}));
    Button(0, false);
    EXPECT_FALSE(param.IsCaptured());
}

// A skin's margins and centres are scaled and held to the int range; the layout built from them
// stays in range too, and a press and drag over it still make one gesture.
TEST_F(LinearSlider, MarginsAndCentresAtTheIntLimitsKeepTheLayoutInRange)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case
    {
        int before, after, centre, thumbCentre;
    };
    for (const Case& c : {Case{kMax, kMax, -1, -1}, Case{kMin, kMin, -1, -1}, Case{0, 0, kMin, kMax},
                          Case{0, 0, kMax, kMin}, Case{kMax, kMin, kMin, kMin}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.before << " " << c.after << " " << c.centre << " " << c.thumbCentre);
        auto& graphics = slider->GetSliderGraphics();
        graphics.GetTrack().SetMarginBefore(c.before);
        graphics.GetTrack().SetMarginAfter(c.after);
        graphics.SetTrackCenter({c.centre, c.centre});
        graphics.SetThumbCenter({c.thumbCentre, c.thumbCentre});
        const C2DSize natural = graphics.GetNaturalSize();
        EXPECT_GE(natural.width, 0);
        EXPECT_GE(natural.height, 0);
        graphics.GetThumbPosition();
        slider->OnTrackSizeChanged();
        EXPECT_GE(slider->GetPixelRange(), 0);
        PressAt(Row(25));
        MoveTo(30, Row(15));
        Button(0, false);
        EXPECT_FALSE(param.IsCaptured());
        param.SetValue(param.GetValue() > 0.5 ? 0.25 : 0.75); // the thumb moves from where it is
    }
}

} // namespace
