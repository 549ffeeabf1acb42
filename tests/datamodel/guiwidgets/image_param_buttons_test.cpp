/*
 * Tests two image widgets that write to a parameter: a button that steps through positions and a
 * switch that holds the maximum while pressed. Simulated mouse and key input goes in through the
 * host window, and a log on the parameter records the begin, value and end entries that come out.
 * Taking the log also empties it, so each comparison covers what happened since the previous take.
 * Both fixtures keep the parameter alive longer than the widget, which lets tests destroy a widget
 * in mid-press and still inspect the result.
 */
#include "datamodel/guiwidgets/image_param_buttons.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "param_widget_host.h"

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using DataModel::GUIWidgets::CGUIImageParamButton;
using DataModel::GUIWidgets::CGUIImageParamToggleSwitch;
using DataModel::Objects::CCaptureParam;
using Log = std::vector<std::string>;

namespace {

std::string V(double value)
{
    return CParamLog::Value(value);
}

// A 20 x 20 stepping button at (20, 20) on a continuous parameter from 0 to 1 (default 0.5).
class ImageParamButton : public ParamWidgetHost
{
protected:
    void SetUp() override
    {
        ParamWidgetHost::SetUp();
        Describe(param, DataModel::Objects::kParamTypeContinuous, 0, 1, 0.5);
        button = std::make_unique<CGUIImageParamButton>(&param);
        SetPositions(2);
        Place(*button, {20, 20});
        // Parks the pointer outside the button, so a test starts with nothing hovered. The log is
        // made after this and records none of the set-up.
        MoveTo(5, 5);
        log = std::make_unique<CParamLog>(param);
    }
    void TearDown() override
    {
        // A test may already have destroyed the button. Otherwise it leaves the window before it
        // is deleted, and the log goes last.
        if (button)
            Remove(*button);
        button.reset();
        log.reset();
        ParamWidgetHost::TearDown();
    }
    // The image count sets the number of positions as well as frames, so the strips are rebuilt
    // with the same count and the widget stays 20 x 20.
    void SetPositions(int count)
    {
        button->GetKnobGraphics().SetImagesCount(count);
        for (int state = 0; state < 5; ++state)
            button->GetKnobGraphics().SetStateImage(state, MakeStrip(count, {20, 20}), nullptr);
        button->GetKnobGraphics().FitWidgetToImage();
    }
    // Apart from the last click by more than the double-click time.
    void ClickAt(int x, int y)
    {
        Advance(1000);
        MoveTo(x, y);
        Click(0);
    }

    CCaptureParam param;
    std::unique_ptr<CGUIImageParamButton> button;
    std::unique_ptr<CParamLog> log;
};

TEST_F(ImageParamButton, EachClickStepsToTheNextPositionInOneGesture)
{
    struct Case
    {
        int positions;
        bool loop;
        double from;
        double to;
    };
    // With n positions a step is 1 / (n - 1). Five positions take 0.5 from index 2 to 3, which is
    // 0.75. At the maximum, looping wraps to 0 and not looping stays at 1. For 0.3 with four
    // positions, 0.3 * 3 = 0.9 is nearest to index 1, so the click lands on index 2, 2/3.
    const Case cases[] = {
        {2, true, 0, 1},      {2, true, 1, 0},         {4, true, 1, 0}, {4, false, 1, 1},
        {5, true, 0.5, 0.75}, {4, true, 0.3, 2.0 / 3}, // the nearest position, 1/3, then the next
        {1, true, 0.3, 0.3},                           // one position steps nowhere
    };
    for (const Case& c : cases) {
        SetPositions(c.positions);
        button->SetLoop(c.loop);
        param.SetValue(c.from);
        log->Take();
        ClickAt(30, 30);
        EXPECT_DOUBLE_EQ(param.GetValue(), c.to) << c.positions << " from " << c.from;
        const Log entries = log->Take();
        // A click that changes nothing logs just begin and end; a step adds one value between
        // them. The size is asserted first because front and back need a non-empty log.
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries.front(), "begin");
        EXPECT_EQ(entries.back(), "end");
        EXPECT_LE(entries.size(), 3u);
        EXPECT_FALSE(param.IsCaptured());
    }
}

TEST_F(ImageParamButton, LeavingWhileHeldPopsUpAndComingBackPushesAgain)
{
    // Out and released there: no step, one gesture.
    Advance(1000);
    MoveTo(30, 30);
    Button(0, true);
    EXPECT_TRUE(button->GetState().IsPushed());
    MoveTo(100, 100);
    EXPECT_FALSE(button->GetState().IsPushed());
    Button(0, false);
    // The step belongs to a release over the button, so leaving closes the gesture with the value
    // untouched.
    EXPECT_EQ(log->Take(), (Log{"begin", "end"}));
    EXPECT_EQ(param.GetValue(), 0);

    // Out, back in and released over it: one step.
    Advance(1000);
    MoveTo(30, 30);
    Button(0, true);
    MoveTo(100, 100);
    MoveTo(31, 31);
    EXPECT_TRUE(button->GetState().IsPushed());
    Button(0, false);
    // Leaving ends the first gesture and coming back opens a second one, which carries the step
    // from 0 to 1 at the release.
    EXPECT_EQ(log->Take(), (Log{"begin", "end", "begin", V(1), "end"}));
}

TEST_F(ImageParamButton, ResetsByRightClickAndTheResetModifier)
{
    // Steps to 1 first, so that the reset to 0.5 is a real change and shows up in the log.
    ClickAt(30, 30);
    log->Take();
    Advance(1000);
    Click(1);
    EXPECT_EQ(log->Take(), (Log{"begin", V(0.5), "end"}));

    param.SetValue(1);
    log->Take();
    Advance(1000);
    Key(KeySym::kAlt, true);
    Click(0);
    Key(KeySym::kAlt, false);
    EXPECT_EQ(log->Take(), (Log{"begin", V(0.5), "end"}));
    EXPECT_FALSE(button->GetState().IsPushed());

    // Choosing Control replaces the Alt setting used above; the reset must still be one complete
    // gesture.
    button->GetUserControl().SetResetModifierKey(DataModel::GUIWidgets::kModifierControl);
    param.SetValue(1);
    log->Take();
    Advance(1000);
    Key(KeySym::kControl, true);
    Click(0);
    Key(KeySym::kControl, false);
    EXPECT_EQ(log->Take(), (Log{"begin", V(0.5), "end"}));
}

TEST_F(ImageParamButton, KeysPressAtKeyDownAndStepAtKeyUp)
{
    button->SetFocus(true);
    Pump();
    Key(KeySym::kReturn, true);
    Key(KeySym::kReturn, true); // auto-repeat
    // The repeated key-down opens no second gesture, and no value is written until the key comes
    // up.
    EXPECT_EQ(log->Take(), (Log{"begin"}));
    Key(KeySym::kReturn, false);
    EXPECT_EQ(log->Take(), (Log{V(1), "end"}));
    // The d key resets to the default, 0.5, rather than stepping.
    Tap('d');
    EXPECT_EQ(log->Take(), (Log{"begin", V(0.5), "end"}));

    // The focus leaving releases a key-held button without a step.
    Key(KeySym::kUp, true);
    button->SetFocus(false);
    Pump();
    Key(KeySym::kUp, false);
    // The key-up arrives after the focus has gone, so it adds neither a step nor a second end.
    EXPECT_EQ(log->Take(), (Log{"begin", "end"}));
    EXPECT_FALSE(button->GetState().IsPushed());

    button->SetFocus(true);
    button->GetUserControl().GetDefaultKeys().SetEnabled(false);
    Tap(KeySym::kReturn);
    Tap(KeySym::kUp);
    Tap('d');
    EXPECT_TRUE(log->Take().empty());
}

TEST_F(ImageParamButton, PushedStripShowsWhileHeldAndDestructionEndsTheGesture)
{
    // State 4 is the pushed image. Its 40 rows cover two frames of 20, matching the two positions,
    // so red shows at either value.
    button->GetKnobGraphics().SetStateImage(4, MakeImage({20, 40}, 0xFFFF0000), nullptr);
    Advance(1000);
    MoveTo(30, 30);
    Button(0, true);
    Repaint();
    EXPECT_EQ(Pixel(30, 30), 0xFF0000u);
    Remove(*button);
    button.reset();
    // Destruction closes the open gesture without stepping, and the button-up that follows finds
    // no widget to act on.
    EXPECT_EQ(log->Take(), (Log{"begin", "end"}));
    Button(0, false);
    EXPECT_FALSE(param.IsCaptured());
}

// A 20 x 20 momentary switch at (20, 20) on a parameter from 0 to 4.
class ImageParamSwitch : public ParamWidgetHost
{
protected:
    void SetUp() override
    {
        ParamWidgetHost::SetUp();
        Describe(param, DataModel::Objects::kParamTypeContinuous, 0, 4, 0);
        toggle = std::make_unique<CGUIImageParamToggleSwitch>(&param);
        // Indexed by state, with a different colour for each, so one pixel tells which state is
        // drawn: 4 is pushed and 3 is pointer over.
        const uint32_t colours[] = {0xFF404040, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFF0000};
        for (int state = 0; state < 5; ++state)
            toggle->GetImageGraphics().SetImage(state, MakeImage({20, 20}, colours[state]), nullptr);
        toggle->GetImageGraphics().UpdateSize();
        toggle->SetSize({20, 20});
        Place(*toggle, {20, 20});
        MoveTo(5, 5);
        log = std::make_unique<CParamLog>(param);
    }
    void TearDown() override
    {
        if (toggle)
            Remove(*toggle);
        toggle.reset();
        log.reset();
        ParamWidgetHost::TearDown();
    }

    CCaptureParam param;
    std::unique_ptr<CGUIImageParamToggleSwitch> toggle;
    std::unique_ptr<CParamLog> log;
};

TEST_F(ImageParamSwitch, HeldAtTheMaximumWhilePressedAndShownPushed)
{
    Advance(1000);
    MoveTo(30, 30);
    Button(0, true);
    // The gesture stays open for the whole hold: the maximum is written at the press, the minimum
    // and the end come at the release.
    EXPECT_EQ(log->Take(), (Log{"begin", V(4)}));
    Repaint();
    EXPECT_EQ(Pixel(30, 30), 0xFF0000u);
    Button(0, false);
    EXPECT_EQ(log->Take(), (Log{V(0), "end"}));
    Repaint();
    EXPECT_EQ(Pixel(30, 30), 0x00FFFFu); // pointer over

    // Leaving releases; coming back with the button down holds again.
    Advance(1000);
    Button(0, true);
    MoveTo(100, 100);
    EXPECT_EQ(log->Take(), (Log{"begin", V(4), V(0), "end"}));
    MoveTo(30, 30);
    Button(0, false);
    // Coming back starts a fresh hold with its own begin, although the mouse button was never
    // released in between.
    EXPECT_EQ(log->Take(), (Log{"begin", V(4), V(0), "end"}));

    // A double click is two holds; the right button does nothing.
    Advance(1000);
    // No time passes between the two clicks, so the second arrives as a double click and must
    // still hold and release like the first.
    Click(0);
    Click(0);
    EXPECT_EQ(log->Take(), (Log{"begin", V(4), V(0), "end", "begin", V(4), V(0), "end"}));
    Advance(1000);
    Click(1);
    EXPECT_TRUE(log->Take().empty());
}

TEST_F(ImageParamSwitch, AKeyHoldsItUntilReleasedOrTheFocusLeaves)
{
    toggle->SetFocus(true);
    Pump();
    Key(KeySym::kReturn, true);
    Key(KeySym::kReturn, true); // auto-repeat
    Key(KeySym::kReturn, true);
    // Auto-repeat must not write the maximum again or nest another capture.
    EXPECT_EQ(log->Take(), (Log{"begin", V(4)}));
    Key(KeySym::kReturn, false);
    EXPECT_EQ(log->Take(), (Log{V(0), "end"}));

    Key(KeySym::kPageUp, true);
    toggle->SetFocus(false);
    Pump();
    // Losing the focus does the full release, value included, so the later key-up has nothing left
    // to log.
    EXPECT_EQ(log->Take(), (Log{"begin", V(4), V(0), "end"}));
    Key(KeySym::kPageUp, false);
    EXPECT_TRUE(log->Take().empty());
    EXPECT_FALSE(toggle->GetState().IsPushed());

    toggle->SetFocus(true);
    toggle->GetUserControl().GetDefaultKeys().SetEnabled(false);
    Tap(KeySym::kReturn);
    EXPECT_TRUE(log->Take().empty());
}

// A skin reload mid-press: the switch lets go as if the mouse had been released, so it does not
// stay latched on.
TEST_F(ImageParamSwitch, DestroyedWhileHeldReleasesItsParameter)
{
    Advance(1000);
    MoveTo(30, 30);
    Button(0, true);
    Remove(*toggle);
    toggle.reset();
    // Unlike the stepping button, which ends without a value, the switch writes its minimum before
    // the end.
    EXPECT_EQ(log->Take(), (Log{"begin", V(4), V(0), "end"}));
    EXPECT_EQ(param.GetValue(), 0.0);
    Button(0, false);
    EXPECT_FALSE(param.IsCaptured());
}

} // namespace
