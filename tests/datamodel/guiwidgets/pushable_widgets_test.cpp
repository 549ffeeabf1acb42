/*
 * Checks how an image button turns enablement, pushing, pointer and focus into one state, and when
 * a press runs an action. The state picks the picture, so tests can read it from the state object
 * or from the window's pixels. The left button and Enter drive the main action and the right
 * button the second one; each is a counting action, so a missing or extra run shows as a wrong
 * number.
 */
#include "datamodel/guiwidgets/pushable_widgets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "param_widget_host.h"

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using DataModel::GUIWidgets::CGUIImageActionButton;
using namespace DataModel::GUIWidgets::PushableWidget;

namespace {

// A 40 x 30 button at (20, 20) whose states show red (normal), green (hover), blue (pushed).
class ImageActionButton : public ParamWidgetHost
{
protected:
    void SetUp() override
    {
        ParamWidgetHost::SetUp();
        // The button gets pointers to the fixture's two actions, so they have to outlive it.
        button = std::make_unique<CGUIImageActionButton>(&action, &right);
        auto& images = button->GetImageGraphics();
        images.SetImage(kNormal, MakeImage({40, 30}, 0xFFFF0000), nullptr);
        images.SetImage(kMouseOver, MakeImage({40, 30}, 0xFF00FF00), nullptr);
        // Focused has the same red as normal, so a pixel cannot tell the two apart; tests read the
        // state instead.
        images.SetImage(kFocused, MakeImage({40, 30}, 0xFFFF0000), nullptr);
        images.SetImage(kPushed, MakeImage({40, 30}, 0xFF0000FF), nullptr);
        images.SetImage(kDisabled, MakeImage({40, 30}, 0xFF808080), nullptr);
        // Called once all images are set; the button takes its size from them, as no size is given
        // elsewhere.
        images.UpdateSize();
        Place(*button, {20, 20});
    }
    void TearDown() override
    {
        // The button leaves the root before it is destroyed, and both happen while the base's
        // window still exists.
        Remove(*button);
        button.reset();
        ParamWidgetHost::TearDown();
    }
    EStateValue State() { return button->GetState().GetValue(); }

    CCountingAction action;
    CCountingAction right;
    std::unique_ptr<CGUIImageActionButton> button;
};

TEST_F(ImageActionButton, TheStateRanksDisabledPushedPointerFocus)
{
    int valueChanges = 0, pushedChanges = 0;
    GUI::TestHelpers::CFunction onValue([&] { ++valueChanges; });
    GUI::TestHelpers::CFunction onPushed([&] { ++pushedChanges; });
    auto& state = button->GetState();
    state.GetValueChangedEvent()->AddListener(&onValue);
    state.GetPushedChangedEvent().AddListener(&onPushed);

    EXPECT_EQ(State(), kNormal);
    button->SetFocus(true);
    Pump();
    EXPECT_EQ(State(), kFocused);
    MoveTo(30, 30);
    EXPECT_EQ(State(), kMouseOver); // the pointer outranks the focus
    // Restarts the count, so only the changes caused by pushing are counted below.
    valueChanges = 0;
    state.SetPushed(true);
    // Setting the same value again must raise no event: one change into pushed and one out of it
    // make two of each kind.
    state.SetPushed(true);
    EXPECT_EQ(State(), kPushed);
    state.SetPushed(false);
    EXPECT_EQ(State(), kMouseOver);
    EXPECT_EQ(pushedChanges, 2);
    EXPECT_EQ(valueChanges, 2);

    action.SetEnabled(false); // the button follows its action
    EXPECT_EQ(State(), kDisabled);
    // Disabled outranks pushed too, so the state must not move.
    state.SetPushed(true);
    EXPECT_EQ(State(), kDisabled);
    state.SetPushed(false);
    action.SetEnabled(true); // still under the pointer
    EXPECT_EQ(State(), kMouseOver);
    // The state's value doubles as the index of the image shown.
    EXPECT_EQ(button->GetImageGraphics().GetImageIndex(), kMouseOver);

    // The listeners are locals while the button lives until TearDown, so they must be disconnected
    // before the test returns.
    state.GetValueChangedEvent()->Disconnect(&onValue);
    state.GetPushedChangedEvent().Disconnect(&onPushed);
}

TEST_F(ImageActionButton, AClickRunsTheActionOnlyWhenReleasedOverTheButton)
{
    // The button covers x from 20 to 60 and y from 20 to 50, so (30, 30) is over it and (150, 100)
    // is not.
    MoveTo(30, 30);
    Button(0, true);
    EXPECT_EQ(State(), kPushed);
    EXPECT_EQ(Pixel(30, 30), 0x0000FFu);
    // The capture starts at the press and, as checked below, ends at the release, whether or not
    // the action ran.
    EXPECT_TRUE(button->GetMainActionControl().IsCaptured());
    MoveTo(150, 100); // away: pops up
    EXPECT_NE(State(), kPushed);
    MoveTo(30, 30); // back: pushed again
    EXPECT_EQ(State(), kPushed);
    Button(0, false);
    EXPECT_EQ(action.runs, 1);
    EXPECT_FALSE(button->GetMainActionControl().IsCaptured());

    Advance(1000); // no double click
    Button(0, true);
    MoveTo(150, 100);
    Button(0, false); // released outside
    // Still 1 from the first click: a release outside ends the capture without a run.
    EXPECT_EQ(action.runs, 1);
    EXPECT_FALSE(button->GetMainActionControl().IsCaptured());

    MoveTo(30, 30);
    Advance(1000);
    Click(1); // the right button runs the other action
    EXPECT_EQ(action.runs, 1);
    EXPECT_EQ(right.runs, 1);
}

TEST_F(ImageActionButton, DoubleClicksRunTwiceWithEitherTiming)
{
    // Tries both timings, since the second press of a double click must count as a full press in
    // each.
    for (bool onPress : {false, true}) {
        SCOPED_TRACE(onPress ? "on press" : "on release");
        action.runs = 0;
        button->GetUserControl().SetExecuteOnMouseDown(onPress);
        MoveTo(30, 30);
        Click(0);
        Click(0); // the second click of a double click
        EXPECT_EQ(action.runs, 2);
        // Keeps the next round's first click from pairing with this round's last one.
        Advance(1000);
    }
    // On press, the press runs it and the release does not.
    action.runs = 0;
    // The loop ended with execution on press turned on, and that setting still applies here.
    Button(0, true);
    EXPECT_EQ(action.runs, 1);
    Button(0, false);
    EXPECT_EQ(action.runs, 1);
}

TEST_F(ImageActionButton, EnterRunsTheActionAtItsReleaseWhereverThePointerIs)
{
    button->SetFocus(true);
    Pump();
    // The pointer was never moved onto the button, so the push comes from the key alone.
    Key(KeySym::kReturn, true);
    EXPECT_EQ(State(), kPushed);
    EXPECT_EQ(action.runs, 0);
    Key(KeySym::kReturn, false);
    EXPECT_EQ(action.runs, 1);

    // The focus leaving while Enter holds the button releases it without running.
    Key(KeySym::kReturn, true);
    button->SetFocus(false);
    Pump();
    EXPECT_NE(State(), kPushed);
    EXPECT_FALSE(button->GetMainActionControl().IsCaptured());
    // The key comes up after the focus has gone, so this late release must not run the action
    // either.
    Key(KeySym::kReturn, false);
    EXPECT_EQ(action.runs, 1);

    button->SetFocus(true);
    // With the default keys off, Enter does nothing even though the button has the focus again.
    button->GetUserControl().GetDefaultKeys().SetEnabled(false);
    Tap(KeySym::kReturn);
    EXPECT_EQ(action.runs, 1);
}

TEST_F(ImageActionButton, GoldenStates)
{
    ExpectGolden("button_normal");
    MoveTo(30, 30);
    Button(0, true);
    ExpectGolden("button_pushed");
    // Released first, so that the last picture shows a button that was disabled while not held
    // down.
    Button(0, false);
    action.SetEnabled(false);
    ExpectGolden("button_disabled");
}

} // namespace
