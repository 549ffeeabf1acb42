#include "datamodel/guiwidgets/image_knob.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/scope_tree.h"
#include "datamodel/proxies/mt_capture_objects.h"
#include "datamodel/proxies/timer_proxies.h"
#include "param_widget_host.h"

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using DataModel::GUIWidgets::CGUIImageParamKnob;
using DataModel::Objects::CCaptureParam;
using Log = std::vector<std::string>;

namespace {

std::string At(double position127)
{
    return CParamLog::Value(position127 / 127);
}

// A 64 x 64 knob of 128 frames at (20, 20) on a continuous parameter from 0 to 1 (default 0.5),
// timed by the host window.
class ImageKnob : public ParamWidgetHost
{
protected:
    void SetUp() override
    {
        ParamWidgetHost::SetUp();
        Describe(param, DataModel::Objects::kParamTypeContinuous, 0, 1, 0.5);
        MakeKnob();
        log = std::make_unique<CParamLog>(param);
    }
    // Made in the scope being built, if any.
    void MakeKnob()
    {
        if (knob)
            Remove(*knob);
        knob = std::make_unique<CGUIImageParamKnob>(&param, Timers());
        knob->GetKnobGraphics().SetImagesCount(128);
        for (int state = 0; state < 5; ++state) // as the element builder does: "image" for all
            knob->GetKnobGraphics().SetStateImage(state, MakeStrip(128, {64, 64}), nullptr);
        knob->GetKnobGraphics().FitWidgetToImage();
        Place(*knob, {20, 20});
    }
    void TearDown() override
    {
        if (knob)
            Remove(*knob);
        knob.reset();
        log.reset();
        ParamWidgetHost::TearDown();
    }
    // Apart from the last click by more than the double-click time.
    void Drag(int fromY, int toY)
    {
        Advance(1000);
        MoveTo(50, fromY);
        Button(0, true);
        MoveTo(50, toY);
        Button(0, false);
    }

    CCaptureParam param;
    std::unique_ptr<CGUIImageParamKnob> knob;
    std::unique_ptr<CParamLog> log;
};

TEST_F(ImageKnob, ADragOfThirtyPixelsIsOneGestureToTheNearestFrame)
{
    EXPECT_EQ(knob->GetSize(), C2DSize(64, 64));
    Drag(80, 50);
    EXPECT_EQ(log->Take(), (Log{"begin", At(64), "end"}));
    EXPECT_EQ(knob->GetKnobGraphics().GetFrameIndex(), 64);
    EXPECT_FALSE(knob->GetState().IsPushed());

    // Horizontal movement means nothing to a vertical knob, and vertical to a horizontal one.
    Advance(1000);
    MoveTo(30, 60);
    Button(0, true);
    MoveTo(80, 60);
    Button(0, false);
    EXPECT_EQ(log->Take(), (Log{"begin", "end"}));
    knob->SetHorizontalDrag(true);
    Advance(1000);
    MoveTo(30, 60);
    Button(0, true);
    MoveTo(30, 30);
    MoveTo(60, 30);
    Button(0, false);
    EXPECT_EQ(log->Take(), (Log{"begin", "1", "end"})); // clamped at the end
}

TEST_F(ImageKnob, ShiftMakesTheDragTenTimesFinerWithoutAJump)
{
    Key(KeySym::kShift, true);
    Drag(80, 50);
    Key(KeySym::kShift, false);
    // 1271 positions: 30 / 600 of the range is position 63.5, taken to 64.
    EXPECT_EQ(log->Take(), (Log{"begin", CParamLog::Value(64.0 / 1270), "end"}));

    param.SetValue(0);
    log->Take();
    Advance(1000);
    MoveTo(50, 80);
    Button(0, true);
    MoveTo(50, 50); // coarse: half the range
    Key(KeySym::kShift, true);
    MoveTo(50, 30); // fine from here: 20 / 600 more
    Button(0, false);
    Key(KeySym::kShift, false);
    EXPECT_EQ(log->Take(), (Log{"begin", At(64), CParamLog::Value(682.0 / 1270), "end"}));
}

TEST_F(ImageKnob, ResetGesturesSetTheDefaultInOneCapture)
{
    param.SetValue(0.1);
    log->Take();
    MoveTo(50, 50);
    Key(KeySym::kAlt, true);
    Click(0);
    Key(KeySym::kAlt, false);
    EXPECT_EQ(log->Take(), (Log{"begin", "0.5", "end"}));
    EXPECT_FALSE(knob->GetState().IsPushed());

    param.SetValue(0.1);
    log->Take();
    Advance(1000);
    Click(1);
    EXPECT_EQ(log->Take(), (Log{"begin", "0.5", "end"}));

    // With Control chosen, Alt drags and Control resets.
    knob->GetMouseControl().SetResetModifierKey(DataModel::GUIWidgets::kModifierControl);
    param.SetValue(0.1);
    log->Take();
    Advance(1000);
    Key(KeySym::kControl, true);
    Click(0);
    Key(KeySym::kControl, false);
    EXPECT_EQ(log->Take(), (Log{"begin", "0.5", "end"}));
}

TEST_F(ImageKnob, WheelNotchesCloseTogetherAreOneGesture)
{
    MoveTo(50, 50);
    for (int notch = 0; notch < 5; ++notch) {
        if (notch)
            Advance(40);
        Wheel(1);
    }
    EXPECT_EQ(log->Take(), (Log{"begin", At(1), At(2), At(3), At(4), At(5)}));
    Advance(199); // quiet for less than the delay after the last notch
    EXPECT_TRUE(log->Take().empty());
    Advance(201);
    EXPECT_EQ(log->Take(), (Log{"end"}));

    // Without delay each notch is a gesture of its own; reversed, the wheel goes down.
    knob->GetMouseControl().SetWheelEndCaptureDelay(0);
    knob->GetMouseControl().SetReverseMouseWheel(true);
    Wheel(1);
    Wheel(1);
    EXPECT_EQ(log->Take(), (Log{"begin", At(4), "end", "begin", At(3), "end"}));
}

// The knob's item retires with a wheel gesture open: the host gets its end at once, not at a tick
// that a stopped item may never see; the knob turns again when the item is back.
TEST_F(ImageKnob, AWheelGestureEndsAtOnceWhenTheKnobsScopeStops)
{
    Core::CScope item;
    {
        const Core::CBuildingScope building(&item);
        MakeKnob();
    }
    MoveTo(50, 50);
    Wheel(1);
    EXPECT_EQ(log->Take(), (Log{"begin", At(1)}));
    item.Suspend();
    EXPECT_EQ(log->Take(), (Log{"end"}));
    Advance(400);
    EXPECT_TRUE(log->Take().empty());
    item.Resume();
    Wheel(1);
    Advance(400);
    EXPECT_EQ(log->Take(), (Log{"begin", At(2), "end"}));
}

TEST_F(ImageKnob, KeysStepAndEndTheirGestureAtTheRelease)
{
    knob->SetFocus(true);
    Pump();
    Key(KeySym::kPlus, true);
    EXPECT_EQ(log->Take(), (Log{"begin", At(1)}));
    Key(KeySym::kPlus, false);
    EXPECT_EQ(log->Take(), (Log{"end"}));

    Tap(KeySym::kPageUp); // five positions
    EXPECT_EQ(log->Take(), (Log{"begin", At(6), "end"}));

    // Reversed, Up lowers the value while "+" still raises it.
    knob->GetParamControl().SetReverse(true);
    Tap(KeySym::kUp);
    Tap(KeySym::kPlus);
    EXPECT_EQ(log->Take(), (Log{"begin", At(5), "end", "begin", At(6), "end"}));
    knob->GetParamControl().SetReverse(false);

    // The focus leaving ends what a held key opened.
    Key(KeySym::kUp, true);
    EXPECT_EQ(log->Take(), (Log{"begin", At(7)}));
    knob->SetFocus(false);
    Pump();
    EXPECT_EQ(log->Take(), (Log{"end"}));
    Key(KeySym::kUp, false);
    EXPECT_TRUE(log->Take().empty());

    // Disabled keys pass everything on.
    knob->SetFocus(true);
    knob->GetKeyboardControl().SetEnabled(false);
    Tap(KeySym::kUp);
    EXPECT_TRUE(log->Take().empty());
}

TEST_F(ImageKnob, TheEKeyOpensTheFineEditDialogAtTheKnobsCorner)
{
    knob->SetFocus(true);
    Pump();
    Tap('e');
    auto* dialog = knob->GetKeyboardControl().GetDialog();
    ASSERT_NE(dialog, nullptr);
    Win32::RECT r{};
    ASSERT_TRUE(Win32::GetWindowRect(dialog->GetNativeHandle(), &r));
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 20);
    dialog->CloseNow();
    Pump();

    knob->SetFineEditDialogEnabled(false);
    Tap('e');
    EXPECT_EQ(knob->GetKeyboardControl().GetDialog(), dialog); // no new one
}

TEST_F(ImageKnob, AFocusChangeDuringADragLeavesTheDragsGestureOpen)
{
    MoveTo(50, 80);
    Button(0, true);
    // The focus leaves (the drag keeps the pointer): the keys had opened nothing.
    knob->GetKeyboardHandler()->OnFocusLost(GUI::TestHelpers::CFakeKey(GUI::Keys::kTab));
    MoveTo(50, 50);
    Button(0, false);
    EXPECT_EQ(log->Take(), (Log{"begin", At(64), "end"}));
}

TEST_F(ImageKnob, AKnobDestroyedInTheMiddleOfADragLeavesNoGestureOpen)
{
    MoveTo(50, 80);
    Button(0, true);
    MoveTo(50, 50);
    Remove(*knob);
    knob.reset();
    EXPECT_EQ(log->Take(), (Log{"begin", At(64), "end"}));
    Button(0, false);
    EXPECT_FALSE(param.IsCaptured());
}

// The capture ends without a button-up in the middle of a left drag or a right (reset) press: the
// knob taken out of the window (its skin item retired), or the window losing the capture. The
// gesture ends as the release would; a knob put back drags again.
TEST_F(ImageKnob, ACaptureLostWithoutItsButtonUpEndsTheGesture)
{
    struct Case
    {
        const char* name;
        int button;
        std::function<void()> lose;
        Log log;
    };
    const Case cases[] = {
        {"left taken out", 0, [&] { Remove(*knob); }, {"begin", At(64), "end"}},
        {"right taken out", 1, [&] { Remove(*knob); }, {"begin", "0.5", "end"}},
        {"left capture lost", 0, [&] { adapter->OnCaptureLost(); }, {"begin", At(64), "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        param.SetValue(0);
        Advance(1000);
        log->Take();
        MoveTo(50, 80);
        Button(c.button, true);
        MoveTo(50, 50);
        c.lose();
        EXPECT_EQ(log->Take(), c.log);
        EXPECT_FALSE(param.IsCaptured());
        EXPECT_FALSE(knob->GetMouseControl().IsDragging());
        EXPECT_EQ(adapter->GetInputManager().GetMouseCaptureWidget(), nullptr);
        Button(c.button, false);
        EXPECT_FALSE(param.IsCaptured());
        if (!knob->GetParent())
            Place(*knob, {20, 20});
        param.SetValue(0);
        log->Take();
        Drag(80, 50);
        EXPECT_EQ(log->Take(), (Log{"begin", At(64), "end"}));
    }
}

// The scope the knob was built in stops (its skin item retired) while the mouse's and the keys'
// fine-edit dialogs hold typed text: both close and write nothing; back, they open and write again.
TEST_F(ImageKnob, AStoppedScopeClosesItsFineEditDialogsWithoutWriting)
{
    Remove(*knob);
    Core::CScope item;
    {
        const Core::CBuildingScope building(&item);
        knob = std::make_unique<CGUIImageParamKnob>(&param, Timers());
    }
    knob->GetKnobGraphics().SetStateImage(0, MakeStrip(128, {64, 64}), nullptr);
    knob->GetKnobGraphics().FitWidgetToImage();
    Place(*knob, {20, 20});
    param.SetValue(0.5);
    log->Take();
    auto typeWithoutEnter = [&] {
        Tap('0');
        Tap('.');
        Tap('2');
    };
    knob->SetFocus(true);
    Pump();
    Tap('e');
    auto* keysDialog = knob->GetKeyboardControl().GetDialog();
    ASSERT_NE(keysDialog, nullptr);
    typeWithoutEnter();
    item.Suspend();
    Pump();
    EXPECT_FALSE(keysDialog->IsCreated());
    EXPECT_EQ(param.GetValue(), 0.5);
    EXPECT_FALSE(param.IsCaptured());

    item.Resume();
    knob->GetMouseHandler()->OnLeftDoubleClick(GUI::TestHelpers::CFakeMouse(30, 30));
    Pump();
    auto* mouseDialog = knob->GetMouseControl().GetDialog();
    ASSERT_NE(mouseDialog, nullptr);
    ASSERT_TRUE(mouseDialog->IsCreated());
    typeWithoutEnter();
    item.Suspend();
    Pump();
    EXPECT_FALSE(mouseDialog->IsCreated());
    EXPECT_EQ(param.GetValue(), 0.5);
    EXPECT_FALSE(param.IsCaptured());
    log->Take();

    item.Resume();
    knob->SetFocus(true);
    Pump();
    Tap('e');
    typeWithoutEnter();
    Tap(KeySym::kReturn);
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.2);
    EXPECT_FALSE(param.IsCaptured());
}

TEST(ImageKnobSteps, OneVisiblePositionOrLessStepsNowhere)
{
    // Frames below 1 count as 1 and a single position steps by 0 (not to an end of the range).
    CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeContinuous, 0, 1, 0.5);
    param.SetValue(0.3);
    CGUIImageParamKnob knob(&param, nullptr);
    knob.GetKnobGraphics().SetImagesCount(0);
    EXPECT_EQ(knob.GetKnobGraphics().GetImagesCount(), 1);
    EXPECT_EQ(knob.GetKnobGraphics().GetFrameIndex(), 0);
    EXPECT_EQ(knob.GetKeyboardControl().GetKeyStep(), 0);
    knob.GetParamControl().SetPositionsCount(-1);
    EXPECT_DOUBLE_EQ(knob.GetKeyboardControl().GetKeyStep(), 1.0 / 60);
}

} // namespace

namespace {

TEST_F(ImageKnob, GoldenFramesAndTheDisabledStrip)
{
    ExpectGolden("knob_frame_0");
    param.SetValue(64.0 / 127);
    EXPECT_EQ(knob->GetKnobGraphics().GetFrameIndex(), 64);
    ExpectGolden("knob_frame_64");
    // The disabled state shows its own strip (here a flat grey one).
    knob->GetKnobGraphics().SetStateImage(0, MakeImage({64, 64 * 128}, 0xFF808080), nullptr);
    knob->SetEnabled(false);
    ExpectGolden("knob_disabled");
    EXPECT_EQ(Pixel(40, 40), 0x808080u);
}

} // namespace

// The knob edits an engine thread's parameter through a timer proxy: the engine sees one begin,
// the values, one end per drag, and the proxy's mirrored capture state adds no second gesture.
TEST_F(ImageKnob, ABoundTimerProxyPassesOneGestureToAnotherThreadsParameter)
{
    Remove(*knob);
    knob.reset();
    DataModel::Objects::CMTCaptureParam target;
    target.GetEditableInfo().SetType(DataModel::Objects::kParamTypeContinuous);
    target.GetEditableInfo().SetMin(0);
    target.GetEditableInfo().SetMax(1);
    target.GetEditableInfo().SetDefault(0.5);
    std::mutex lock;
    Log engine;
    auto note = [&](std::string entry) {
        std::lock_guard<std::mutex> hold(lock);
        engine.push_back(std::move(entry));
    };
    GUI::TestHelpers::CFunction begin{[&] { note("begin"); }};
    GUI::TestHelpers::CFunction end{[&] { note("end"); }};
    GUI::TestHelpers::CFunction value{[&] { note(CParamLog::Value(target.GetValue())); }};
    target.GetBeginCaptureEvent()->AddListener(&begin);
    target.GetEndCaptureEvent()->AddListener(&end);
    target.GetValueChangedEvent()->AddListener(&value);
    {
        DataModel::Objects::CCaptureParamTimerProxy proxy(&target, Timers());
        knob = std::make_unique<CGUIImageParamKnob>(&proxy, Timers());
        knob->GetKnobGraphics().SetImagesCount(128);
        for (int state = 0; state < 5; ++state)
            knob->GetKnobGraphics().SetStateImage(state, MakeStrip(128, {64, 64}), nullptr);
        knob->GetKnobGraphics().FitWidgetToImage();
        Place(*knob, {20, 20});

        // The engine moves it: the knob follows at the proxy's next tick.
        std::thread([&] { target.SetValue(0.25); }).join();
        EXPECT_EQ(knob->GetKnobGraphics().GetFrameIndex(), 0);
        Advance(60);
        EXPECT_EQ(knob->GetKnobGraphics().GetFrameIndex(), 32);
        {
            std::lock_guard<std::mutex> hold(lock);
            engine.clear();
        }

        GUI::TestHelpers::CFunction proxyBegin{[&] { note("proxy begin"); }};
        GUI::TestHelpers::CFunction proxyEnd{[&] { note("proxy end"); }};
        proxy.GetBeginCaptureEvent()->AddListener(&proxyBegin);
        proxy.GetEndCaptureEvent()->AddListener(&proxyEnd);
        Advance(1000);
        MoveTo(50, 80);
        Button(0, true);
        MoveTo(50, 65);
        Advance(60); // a tick in the middle of the drag
        MoveTo(50, 50);
        Button(0, false);
        Advance(200);
        std::thread([&] { EXPECT_DOUBLE_EQ(target.GetValue(), 96.0 / 127); }).join();
        {
            std::lock_guard<std::mutex> hold(lock);
            EXPECT_EQ(engine, (Log{"begin", "proxy begin", At(64), At(96), "end", "proxy end"}));
        }
        EXPECT_FALSE(target.IsCaptured());
        EXPECT_EQ(knob->GetKnobGraphics().GetFrameIndex(), 96);
        proxy.GetBeginCaptureEvent()->Disconnect(&proxyBegin);
        proxy.GetEndCaptureEvent()->Disconnect(&proxyEnd);
        Remove(*knob);
        knob.reset();
    }
    target.GetBeginCaptureEvent()->Disconnect(&begin);
    target.GetEndCaptureEvent()->Disconnect(&end);
    target.GetValueChangedEvent()->Disconnect(&value);
}
