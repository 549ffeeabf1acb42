#include "datamodel/guiwidgets/invisible_widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "param_widget_host.h"

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using namespace Orlo::DataModel::GUIWidgets;
using DataModel::Objects::CCaptureParam;
using Log = std::vector<std::string>;

namespace {

std::string V(double value)
{
    return CParamLog::Value(value);
}

// Parameters from 0 to 1 (default 0.5) and their logs; widgets go at (20, 20).
class InvisibleWidgets : public ParamWidgetHost
{
protected:
    void SetUp() override
    {
        ParamWidgetHost::SetUp();
        Describe(a, DataModel::Objects::kParamTypeContinuous, 0, 1, 0.5);
        Describe(b, DataModel::Objects::kParamTypeContinuous, 0, 1, 0.5);
        MoveTo(5, 5);
        logA = std::make_unique<CParamLog>(a);
        logB = std::make_unique<CParamLog>(b);
    }
    void TearDown() override
    {
        logA.reset();
        logB.reset();
        ParamWidgetHost::TearDown();
    }
    void Show(GUI::ILightWidget& widget, C2DSize size)
    {
        widget.SetSize(size);
        Place(widget, {20, 20});
    }

    CCaptureParam a, b;
    std::unique_ptr<CParamLog> logA, logB;
};

TEST_F(InvisibleWidgets, AKnobDrawsNothingAndEditsAsTheImageKnob)
{
    CGUIInvisibleParamKnob knob(&a, Timers());
    Show(knob, {60, 60});
    Repaint();
    EXPECT_EQ(Pixel(50, 50), 0x808080u);
    Advance(1000);
    MoveTo(50, 75);
    Button(0, true);
    MoveTo(50, 45);
    Button(0, false);
    EXPECT_EQ(logA->Take(), (Log{"begin", V(0.5), "end"}));
    Advance(1000);
    Wheel(1);
    Advance(250);
    Advance(250);
    EXPECT_EQ(logA->Take(), (Log{"begin", V(0.5 + 1.0 / 60), "end"}));
    Remove(knob);
}

TEST_F(InvisibleWidgets, ASliderJumpsToThePointerAndItsRangeFollowsItsLength)
{
    CGUIInvisibleParamLinearSlider slider(&a, Timers());
    slider.SetHorizontal(true);
    Show(slider, {150, 20});
    EXPECT_EQ(slider.GetPixelRange(), 150);
    Advance(1000);
    MoveTo(20 + 30, 30);
    Button(0, true);
    MoveTo(20 + 105, 10); // vertical travel means nothing
    Button(0, false);
    EXPECT_EQ(logA->Take(), (Log{"begin", V(0.2), V(0.7), "end"}));

    // Alt: a reset without a jump.
    Advance(1000);
    MoveTo(20 + 30, 30);
    Key(KeySym::kAlt, true);
    Click(0);
    Key(KeySym::kAlt, false);
    EXPECT_EQ(logA->Take(), (Log{"begin", V(0.5), "end"}));

    slider.SetHorizontal(false);
    slider.SetSize({20, 100});
    EXPECT_EQ(slider.GetPixelRange(), 100);
    Remove(slider);
}

TEST_F(InvisibleWidgets, AButtonTogglesAndASwitchHolds)
{
    CGUIInvisibleParamButton button(&a);
    CGUIInvisibleParamToggleSwitch toggle(&b);
    Show(button, {20, 20});
    toggle.SetSize({20, 20});
    Place(toggle, {60, 20});
    Advance(1000);
    MoveTo(30, 30);
    Click(0);
    Advance(1000);
    Click(0);
    EXPECT_EQ(logA->Take(), (Log{"begin", V(1), "end", "begin", V(0), "end"}));
    Advance(1000);
    MoveTo(70, 30);
    Click(0);
    EXPECT_EQ(logB->Take(), (Log{"begin", V(1), V(0), "end"}));
    Remove(toggle);
    Remove(button);
}

// A switch held by the mouse, a slider mid-drag and a pressed action button are taken out of the
// window (their skin item retired): the switch lets go as its button-up would (back to the
// minimum, the capture closed), the slider's gesture ends and the button pops up without running;
// put back, they answer the mouse again.
TEST_F(InvisibleWidgets, TakenOutMidPressTheyEndTheirGestures)
{
    CGUIInvisibleParamToggleSwitch toggle(&b);
    CGUIInvisibleParamLinearSlider slider(&a, Timers());
    toggle.SetSize({20, 20});
    slider.SetSize({20, 100});
    Place(toggle, {60, 20});
    Place(slider, {20, 20});
    Advance(1000);
    MoveTo(70, 30);
    Button(0, true);
    Remove(toggle);
    EXPECT_EQ(logB->Take(), (Log{"begin", V(1), V(0), "end"}));
    EXPECT_FALSE(toggle.GetState().IsPushed());
    Button(0, false);

    Advance(1000);
    MoveTo(30, 70);
    Button(0, true);
    MoveTo(30, 60);
    Remove(slider);
    EXPECT_EQ(logA->Take(), (Log{"begin", V(0.5), V(0.6), "end"}));
    Button(0, false);
    EXPECT_FALSE(a.IsCaptured());
    EXPECT_FALSE(b.IsCaptured());

    CCountingAction action;
    CGUIInvisibleActionButton button(&action, nullptr);
    button.SetSize({20, 20});
    Place(button, {100, 20});
    Advance(1000);
    MoveTo(110, 30);
    Button(0, true);
    EXPECT_TRUE(button.GetState().IsPushed());
    Remove(button);
    EXPECT_FALSE(button.GetState().IsPushed());
    Button(0, false);
    EXPECT_EQ(action.runs, 0);

    Place(toggle, {60, 20});
    Advance(1000);
    MoveTo(70, 30);
    Click(0);
    EXPECT_EQ(logB->Take(), (Log{"begin", V(1), V(0), "end"}));
    Remove(toggle);
    Place(button, {100, 20});
    Advance(1000);
    MoveTo(110, 30);
    Click(0);
    EXPECT_EQ(action.runs, 1);
    Remove(button);
}

// A stepping button held by the left button pops up without a step, and one held by the right
// button keeps its reset: either way the gesture ends when the button is taken out, the late
// button-up writes nothing and, put back, the button steps again.
TEST_F(InvisibleWidgets, ATakenOutSteppingButtonEndsItsGesture)
{
    CGUIInvisibleParamButton button(&a);
    struct Case
    {
        int mouseButton;
        Log log;
    };
    for (const Case& c : {Case{0, {"begin", "end"}}, Case{1, {"begin", V(0.5), "end"}}}) {
        SCOPED_TRACE(c.mouseButton);
        Show(button, {20, 20});
        Advance(1000);
        MoveTo(30, 30);
        Button(c.mouseButton, true);
        Remove(button);
        EXPECT_EQ(logA->Take(), c.log);
        EXPECT_FALSE(a.IsCaptured());
        EXPECT_FALSE(button.GetState().IsPushed());
        Button(c.mouseButton, false);
        EXPECT_EQ(logA->Take(), Log{});
    }

    Show(button, {20, 20});
    Advance(1000);
    Click(0);
    EXPECT_EQ(logA->Take(), (Log{"begin", V(0), "end"}));
    Remove(button);
}

TEST_F(InvisibleWidgets, AnActionButtonFollowsItsActionsEnabledState)
{
    CCountingAction action;
    action.SetEnabled(false);
    CGUIInvisibleActionButton button(&action, nullptr);
    Show(button, {20, 20});
    EXPECT_FALSE(button.IsEnabled());
    Advance(1000);
    MoveTo(30, 30);
    Click(0);
    EXPECT_EQ(action.runs, 0);
    action.SetEnabled(true);
    EXPECT_TRUE(button.IsEnabled());
    Advance(1000);
    Click(0);
    EXPECT_EQ(action.runs, 1);
    Remove(button);
}

TEST_F(InvisibleWidgets, ATreeTornDownMidGestureEndsEveryGestureOnce)
{
    // A slider dragged by the mouse and a switch held by a key when the skin goes away.
    auto panel = std::make_unique<GUI::TestHelpers::CTestLight>("panel", nullptr,
                                                                C2DRectangle{0, 0, 200, 150}, 0.5, 0.5, 0.5);
    auto slider = std::make_unique<CGUIInvisibleParamLinearSlider>(&a, Timers());
    auto toggle = std::make_unique<CGUIInvisibleParamToggleSwitch>(&b);
    slider->SetSize({20, 100});
    slider->SetPosition({20, 20});
    toggle->SetSize({20, 20});
    toggle->SetPosition({60, 20});
    panel->AddChild(slider.get(), 0, nullptr);
    panel->AddChild(toggle.get(), 0, nullptr);
    Place(*panel, {0, 0});
    toggle->SetFocus(true);
    Pump();
    Key(KeySym::kReturn, true);
    Advance(1000);
    MoveTo(30, 70);
    Button(0, true);
    MoveTo(30, 60);
    Remove(*panel);
    panel->RemoveChild(slider.get());
    panel->RemoveChild(toggle.get());
    slider.reset();
    toggle.reset();
    panel.reset();
    Button(0, false);
    Key(KeySym::kReturn, false);
    EXPECT_EQ(logA->Take(), (Log{"begin", V(0.5), V(0.6), "end"}));
    const Log switchLog = logB->Take();
    ASSERT_FALSE(switchLog.empty());
    EXPECT_EQ(switchLog.front(), "begin");
    EXPECT_EQ(switchLog.back(), "end");
    EXPECT_EQ(std::count(switchLog.begin(), switchLog.end(), "end"), 1);
    EXPECT_FALSE(a.IsCaptured());
    EXPECT_FALSE(b.IsCaptured());
}

} // namespace
