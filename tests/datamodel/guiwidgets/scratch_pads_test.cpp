#include "datamodel/guiwidgets/scratch_pads.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/scope_tree.h"
#include "datamodel/guiwidgets/image_joystick.h"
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

constexpr uint32_t kLeft = 0xff51;
constexpr uint32_t kPageDown = 0xff56;
constexpr uint32_t kD = 0x64;

// A key event with a repeat count, as the window layer reports a held key's batched repeats.
class CRepeatedKey final : public GUI::IKeyEvent
{
public:
    CRepeatedKey(GUI::Keys::EVirtualKey key, unsigned repeat) : m_key(key), m_repeat(repeat) {}
    GUI::INativeEvent* GetNativeEvent() const override { return m_native.GetNativeEvent(); }
    GUI::Keys::EVirtualKey GetKeyCode() const override { return m_key; }
    char GetCharacter() const override { return 0; }
    const char* GetText() const override { return ""; }
    bool IsModifierDown(int) const override { return false; }
    unsigned GetRepeatCount() const override { return m_repeat; }

private:
    GUI::Keys::EVirtualKey m_key;
    unsigned m_repeat;
    GUI::Private::CDummyEvent m_native;
};

// Three parameters from 0 to 1 (default 0.5, starting there) and their logs.
class Pads : public ParamWidgetHost
{
protected:
    void SetUp() override
    {
        ParamWidgetHost::SetUp();
        for (CCaptureParam* p : {&x, &y, &z}) {
            Describe(*p, DataModel::Objects::kParamTypeContinuous, 0, 1, 0.5);
            p->SetValue(0.5);
        }
        MoveTo(5, 5);
        logX = std::make_unique<CParamLog>(x);
        logY = std::make_unique<CParamLog>(y);
        logZ = std::make_unique<CParamLog>(z);
    }
    void TearDown() override
    {
        logX.reset();
        logY.reset();
        logZ.reset();
        ParamWidgetHost::TearDown();
    }
    void Set(double vx, double vy, double vz)
    {
        x.SetValue(vx);
        y.SetValue(vy);
        z.SetValue(vz);
        Clear();
    }
    void Clear()
    {
        logX->Take();
        logY->Take();
        logZ->Take();
    }
    // Every axis's log at once: "x:", "y:" and "z:" entries in that order.
    Log TakeAll()
    {
        Log all;
        for (auto [name, log] : {std::pair{"x:", logX.get()}, {"y:", logY.get()}, {"z:", logZ.get()}})
            for (const std::string& entry : log->Take())
                all.push_back(name + entry);
        return all;
    }

    // The gestures every pad shares, on a pad of 40 x 40 at (20, 20) whose pixel ranges are 40.
    void ExercisePad(GUI::ILightWidget& pad, CScratchPadMouseControl& mouse,
                     CScratchPadKeyboardControl& keyboard)
    {
        // A drag: 10 px right is a quarter of the range, 10 px up a quarter of y's.
        Advance(1000);
        MoveTo(40, 40);
        Button(0, true);
        MoveTo(50, 40);
        MoveTo(50, 30);
        Button(0, false);
        EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(0.75), "x:end", "y:begin", "y:" + V(0.75), "y:end"}));

        // Shift in the middle of the drag: no jump, then a tenth as far.
        Set(0.5, 0.5, 0.5);
        Advance(1000);
        MoveTo(40, 40);
        Button(0, true);
        MoveTo(48, 40);
        Key(KeySym::kShift, true);
        MoveTo(58, 40);
        Key(KeySym::kShift, false);
        Button(0, false);
        EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(0.7), "x:" + V(0.725), "x:end", "y:begin", "y:end"}));

        // Five wheel notches 40 ms apart: one z gesture, ended 200 to 400 ms after the last.
        Set(0.5, 0.5, 0.5);
        Advance(1000);
        MoveTo(40, 40);
        for (int i = 0; i < 5; ++i) {
            Wheel(1);
            if (i < 4)
                Advance(40);
        }
        Advance(199);
        EXPECT_EQ(TakeAll(), (Log{"z:begin", "z:" + V(0.525), "z:" + V(0.55), "z:" + V(0.575), "z:" + V(0.6),
                                  "z:" + V(0.625)}));
        Advance(201);
        EXPECT_EQ(TakeAll(), (Log{"z:end"}));

        // Page Up reported with a repeat count of 3 moves y by 3 pages of 5 steps.
        Set(0.5, 0.5, 0.5);
        keyboard.OnKeyDown(CRepeatedKey(GUI::Keys::kPageUp, 3));
        keyboard.OnKeyUp(CRepeatedKey(GUI::Keys::kPageUp, 1));
        EXPECT_EQ(TakeAll(), (Log{"y:begin", "y:" + V(0.875), "y:end"}));

        // Alt-click resets the three without a drag; with "ctrl" Control does and Alt drags.
        Set(0.2, 0.2, 0.2);
        Advance(1000);
        MoveTo(40, 40);
        Key(KeySym::kAlt, true);
        Click(0);
        Key(KeySym::kAlt, false);
        EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(0.5), "x:end", "y:begin", "y:" + V(0.5), "y:end",
                                  "z:begin", "z:" + V(0.5), "z:end"}));
        EXPECT_FALSE(mouse.IsDragging());
        mouse.SetResetModifierKey(kModifierControl);
        Set(0.2, 0.2, 0.2);
        Advance(1000);
        Key(KeySym::kAlt, true);
        Click(0);
        Key(KeySym::kAlt, false);
        EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:end", "y:begin", "y:end"}));
        Advance(1000);
        Key(KeySym::kControl, true);
        Click(0);
        Key(KeySym::kControl, false);
        EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(0.5), "x:end", "y:begin", "y:" + V(0.5), "y:end",
                                  "z:begin", "z:" + V(0.5), "z:end"}));
        mouse.SetResetModifierKey(kModifierAlt);

        // Keys: "+" and its release (which carries no character) are one z gesture; an arrow
        // held when the focus leaves ends there; "d" resets.
        pad.SetFocus(true);
        Pump();
        Set(0.5, 0.5, 0.5);
        Tap(KeySym::kPlus);
        EXPECT_EQ(TakeAll(), (Log{"z:begin", "z:" + V(0.525), "z:end"}));
        Tap(KeySym::kMinus);
        Tap(kLeft);
        Tap(kPageDown);
        EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(0.475), "x:end", "y:begin", "y:" + V(0.375), "y:end",
                                  "z:begin", "z:" + V(0.5), "z:end"}));
        Key(KeySym::kUp, true);
        Key(KeySym::kUp, true); // auto-repeat: the same gesture
        pad.SetFocus(false);
        Pump();
        Key(KeySym::kUp, false);
        EXPECT_EQ(TakeAll(), (Log{"y:begin", "y:" + V(0.4), "y:" + V(0.425), "y:end"}));
        EXPECT_FALSE(y.IsCaptured());
        pad.SetFocus(true);
        Pump();
        Set(0.1, 0.1, 0.1);
        Tap(kD);
        EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(0.5), "x:end", "y:begin", "y:" + V(0.5), "y:end",
                                  "z:begin", "z:" + V(0.5), "z:end"}));

        // A right click: the three reset in one gesture each, ended at the release.
        Set(0.1, 0.1, 0.1);
        Advance(1000);
        Button(1, true);
        EXPECT_TRUE(x.IsCaptured() && y.IsCaptured() && z.IsCaptured());
        Button(1, false);
        EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(0.5), "x:end", "y:begin", "y:" + V(0.5), "y:end",
                                  "z:begin", "z:" + V(0.5), "z:end"}));
        EXPECT_FALSE(x.IsCaptured() || y.IsCaptured() || z.IsCaptured());
    }

    CCaptureParam x, y, z;
    std::unique_ptr<CParamLog> logX, logY, logZ;
};

TEST_F(Pads, TheScratchPadEditsThreeParametersOneGestureAtATime)
{
    CParamScratchPad pad(&x, &y, &z, Timers());
    pad.SetSize({40, 40});
    Place(pad, {20, 20});
    EXPECT_EQ(pad.GetXPixelRange(), 40);
    Repaint();
    EXPECT_EQ(Pixel(40, 40), 0x808080u); // draws nothing
    ExercisePad(pad, pad.GetMouseControl(), pad.GetKeyboardControl());

    pad.SetXPixelRange(0); // that axis's drag is off
    Set(0.5, 0.5, 0.5);
    Advance(1000);
    MoveTo(40, 40);
    Button(0, true);
    MoveTo(60, 20);
    Button(0, false);
    EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:end", "y:begin", "y:" + V(1), "y:end"}));
    Remove(pad);
}

TEST_F(Pads, TheJoystickEditsAsThePadAndItsRangesFollowTheField)
{
    CGUIImageParamJoystick joystick(&x, &y, &z, Timers());
    joystick.GetJoystickGraphics().SetThumbImage(PushableWidget::kNormal, MakeImage({10, 10}, 0xFFFF0000u));
    joystick.GetJoystickGraphics().SetThumbSize({80, 80}); // the box covers the field wherever it is
    joystick.SetSize({40, 40});
    Place(joystick, {20, 20});
    ExercisePad(joystick, joystick.GetMouseControl(), joystick.GetKeyboardControl());

    // The field less twice the margins; margins longer than the field stop the drag.
    joystick.GetJoystickGraphics().SetHMargin(10);
    joystick.SetSize({100, 60});
    EXPECT_EQ(joystick.GetMouseControl().GetXPixelRange(), 80);
    EXPECT_EQ(joystick.GetMouseControl().GetYPixelRange(), 60);
    joystick.GetJoystickGraphics().SetVMargin(40);
    EXPECT_EQ(joystick.GetMouseControl().GetYPixelRange(), 0);
    Remove(joystick);
}

// A skin's margins and thumb box are scaled and held to the int range; the thumb's place, the
// ranges and the hit test made from them stay in range too.
TEST_F(Pads, JoystickMarginsAndBoxAtTheIntLimitsStayInRange)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    CGUIImageParamJoystick joystick(&x, &y, &z, Timers());
    CImageJoystickGraphics& graphics = joystick.GetJoystickGraphics();
    graphics.SetThumbImage(PushableWidget::kNormal, MakeImage({20, 20}, 0xFFFF0000u));
    joystick.SetSize({100, 100});
    Place(joystick, {20, 20});
    for (const int margin : {kMax, kMin, 0}) {
        for (const int box : {kMax, -1}) {
            SCOPED_TRACE(::testing::Message() << margin << " " << box);
            graphics.SetThumbSize({box, box});
            graphics.SetHMargin(margin);
            graphics.SetVMargin(margin);
            EXPECT_GE(joystick.GetMouseControl().GetXPixelRange(), 0);
            EXPECT_GE(joystick.GetMouseControl().GetYPixelRange(), 0);
            graphics.GetThumbPosition();
            graphics.HitTest({kMin, kMax});
            Repaint();
        }
    }
    Remove(joystick);
}

// The pad's item retires (its scope stops, the pad leaves the window) in the middle of a left drag
// and of a right (reset) press: each gesture ends as its release would. The z dialog open with
// typed text closes without writing it; back, the pad drags again.
TEST_F(Pads, AStoppedPadEndsItsGesturesAndClosesItsDialog)
{
    Core::CScope item;
    std::unique_ptr<CParamScratchPad> pad;
    {
        const Core::CBuildingScope building(&item);
        pad = std::make_unique<CParamScratchPad>(&x, &y, &z, Timers());
    }
    pad->SetSize({40, 40});
    Place(*pad, {20, 20});
    for (int button : {0, 1}) {
        SCOPED_TRACE(button);
        Set(0.5, 0.5, 0.5);
        Advance(1000);
        MoveTo(40, 40);
        Button(button, true);
        MoveTo(50, 40);
        Remove(*pad);
        item.Suspend();
        EXPECT_FALSE(x.IsCaptured() || y.IsCaptured() || z.IsCaptured());
        Button(button, false);
        item.Resume();
        Place(*pad, {20, 20});
    }
    Set(0.5, 0.5, 0.5);
    pad->SetFocus(true);
    Pump();
    Tap(0x65); // "e"
    auto* dialog = pad->GetKeyboardControl().GetDialog();
    ASSERT_NE(dialog, nullptr);
    Tap('0');
    Tap('.');
    Tap('2');
    item.Suspend();
    Pump();
    EXPECT_FALSE(dialog->IsCreated());
    EXPECT_EQ(z.GetValue(), 0.5);
    EXPECT_FALSE(z.IsCaptured());

    item.Resume();
    TakeAll();
    Advance(1000);
    MoveTo(40, 40);
    Button(0, true);
    MoveTo(60, 40);
    Button(0, false);
    EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(1), "x:end", "y:begin", "y:end"}));
    Remove(*pad);
}

TEST_F(Pads, WithoutZTheWheelAndTheDialogDoNothing)
{
    CParamScratchPad pad(&x, &y, nullptr, Timers());
    pad.SetZEnabled(false);
    pad.SetSize({40, 40});
    Place(pad, {20, 20});
    Advance(1000);
    MoveTo(40, 40);
    Wheel(1);
    Advance(1000);
    pad.SetFocus(true);
    Pump();
    Tap(KeySym::kPlus);
    Tap(0x65); // "e"
    EXPECT_EQ(pad.GetKeyboardControl().GetDialog(), nullptr);
    EXPECT_EQ(TakeAll(), Log{});
    Remove(pad);
}

TEST_F(Pads, TheJoystickThumbTravelsBetweenItsMargins)
{
    CGUIImageParamJoystick joystick(&x, &y, &z, Timers());
    CImageJoystickGraphics& graphics = joystick.GetJoystickGraphics();
    graphics.SetThumbImage(PushableWidget::kNormal, MakeImage({20, 20}, 0xFFFF0000u));
    graphics.SetThumbImage(PushableWidget::kPushed, MakeImage({20, 20}, 0xFF00FF00u));
    graphics.SetThumbSize({-1, -1});
    joystick.SetSize({100, 100});
    EXPECT_EQ(graphics.GetThumbPosition(), C2DPoint(40, 40));
    graphics.SetHMargin(10);
    graphics.SetVMargin(10);
    x.SetValue(0);
    y.SetValue(0);
    EXPECT_EQ(graphics.GetThumbPosition(), C2DPoint(10 - 10, 90 - 10));
    x.SetValue(1);
    y.SetValue(1);
    EXPECT_EQ(graphics.GetThumbPosition(), C2DPoint(90 - 10, 10 - 10));

    // The hit test follows the image unless a box is set; a larger box holds the image at its
    // bottom-right corner.
    EXPECT_TRUE(graphics.HitTest({85, 5}));
    EXPECT_FALSE(graphics.HitTest({79, 5}));
    graphics.SetThumbSize({30, 30});
    EXPECT_EQ(graphics.GetThumbBox(), C2DSize(30, 30));
    EXPECT_TRUE(graphics.HitTest({75, -5 + 1}));
    x.SetValue(0.5);
    y.SetValue(0.5);
    Place(joystick, {20, 20});
    Repaint();
    // Box top-left (35, 35) in the widget; the image fills its last 20 x 20.
    EXPECT_EQ(Pixel(20 + 44, 20 + 44), 0x808080u);
    EXPECT_EQ(Pixel(20 + 46, 20 + 46), 0xFF0000u);
    EXPECT_EQ(Pixel(20 + 64, 20 + 64), 0xFF0000u);
    EXPECT_EQ(Pixel(20 + 66, 20 + 66), 0x808080u);

    // Pushed while dragged.
    Advance(1000);
    MoveTo(20 + 55, 20 + 55);
    Button(0, true);
    Pump();
    EXPECT_EQ(Pixel(20 + 55, 20 + 55), 0x00FF00u);
    Button(0, false);
    Remove(joystick);
}

TEST_F(Pads, JoystickGoldenPictures)
{
    CGUIImageParamJoystick joystick(&x, &y, &z, Timers());
    CImageJoystickGraphics& graphics = joystick.GetJoystickGraphics();
    graphics.SetThumbImage(PushableWidget::kNormal, MakeStrip(1, {20, 20}));
    graphics.SetThumbSize({-1, -1});
    joystick.SetSize({100, 100});
    Place(joystick, {20, 20});
    ExpectGolden("joystick_centre");
    graphics.SetHMargin(10);
    graphics.SetVMargin(10);
    x.SetValue(0);
    y.SetValue(0);
    ExpectGolden("joystick_margins_origin");
    Remove(joystick);
}

TEST_F(Pads, TheClickPadJumpsToThePressedPoint)
{
    CGUIInvisibleParamPad pad(&x, &y, &z, Timers());
    pad.SetSize({200, 100});
    Place(pad, {0, 20});
    EXPECT_EQ(pad.GetMouseControl().GetXPixelRange(), 200);
    EXPECT_EQ(pad.GetMouseControl().GetYPixelRange(), 100);

    struct Case
    {
        C2DPoint at;
        double vx, vy;
    };
    for (const Case& c : {Case{{100, 50}, 0.5, 0.5}, Case{{50, 75}, 0.25, 0.25}}) {
        Set(0.6, 0.6, 0.6);
        Advance(1000);
        MoveTo(c.at.x, 20 + c.at.y);
        Button(0, true);
        MoveTo(c.at.x + 20, 20 + c.at.y); // the drag goes on from the jump
        Button(0, false);
        EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(c.vx), "x:" + V(c.vx + 0.1), "x:end", "y:begin",
                                  "y:" + V(c.vy), "y:end"}))
            << c.at.x << "," << c.at.y;
    }

    // The top-left corner: the window layer leaves a child's top and left edges to its parent,
    // so the press goes to the control itself.
    Set(0.6, 0.6, 0.6);
    pad.GetMouseControl().OnLeftButtonDown(GUI::TestHelpers::CFakeMouse(0, 0, true));
    pad.GetMouseControl().OnLeftButtonUp(GUI::TestHelpers::CFakeMouse(0, 0));
    EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(0), "x:end", "y:begin", "y:" + V(1), "y:end"}));

    // With the reset modifier nothing jumps: the three reset.
    Set(0.6, 0.6, 0.6);
    Advance(1000);
    MoveTo(30, 30);
    Key(KeySym::kAlt, true);
    Click(0);
    Key(KeySym::kAlt, false);
    EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(0.5), "x:end", "y:begin", "y:" + V(0.5), "y:end", "z:begin",
                              "z:" + V(0.5), "z:end"}));
    Remove(pad);
}

// A drag counts the pointer's travel on the screen: a pad that moves with its value (a handle
// whose offset is linked to it) follows the pointer 5 pixels a step, where its own coordinates
// saw the pointer stand still while the pad moved under it.
TEST_F(Pads, ADragCountsThePointersTravelOnTheScreen)
{
    CParamScratchPad pad(&x, &y, &z, Timers());
    pad.SetSize({40, 40});
    Place(pad, {20, 20});
    GUI::TestHelpers::CFunction follow([&] { pad.SetPosition({int(20 + (x.GetValue() - 0.5) * 40), 20}); });
    x.GetValueChangedEvent()->AddListener(&follow);
    Advance(1000);
    MoveTo(40, 40);
    Button(0, true);
    for (int step = 1; step <= 4; ++step)
        MoveTo(40 + 5 * step, 40);
    Button(0, false);
    x.GetValueChangedEvent()->Disconnect(&follow);
    EXPECT_EQ(logX->Take(), (Log{"begin", V(0.625), V(0.75), V(0.875), V(1), "end"}));
    Remove(pad);
}

TEST_F(Pads, TheInvisibleDropDownStepsWithTheWheelAndDrawsNothing)
{
    x.GetEditableInfo().SetType(DataModel::Objects::kParamTypeDiscrete);
    x.GetEditableInfo().SetMax(4);
    x.GetEditableInfo().SetDefault(0);
    x.SetValue(0);
    Clear();
    CGUIInvisibleParamDropDownList list(&x, Timers());
    list.GetParamControl().SetPositionsCount(5);
    list.SetSize({40, 20});
    Place(list, {20, 20});
    Repaint();
    EXPECT_EQ(Pixel(30, 30), 0x808080u);
    Advance(1000);
    MoveTo(30, 30);
    Wheel(1);
    Advance(500);
    EXPECT_EQ(logX->Take(), (Log{"begin", V(1), "end"}));
    Advance(1000);
    Click(1); // right click resets
    EXPECT_EQ(logX->Take(), (Log{"begin", V(0), "end"}));
    Remove(list);
}

TEST_F(Pads, PadsTornDownMidGestureEndEveryGestureOnce)
{
    auto panel = std::make_unique<GUI::TestHelpers::CTestLight>("panel", nullptr,
                                                                C2DRectangle{0, 0, 200, 150}, 0.5, 0.5, 0.5);
    auto pad = std::make_unique<CGUIInvisibleParamPad>(&x, &y, nullptr, Timers());
    auto joystick = std::make_unique<CGUIImageParamJoystick>(nullptr, nullptr, &z, Timers());
    pad->SetSize({40, 40});
    pad->SetPosition({20, 20});
    joystick->SetSize({40, 40});
    joystick->SetPosition({100, 20});
    panel->AddChild(pad.get(), 0, nullptr);
    panel->AddChild(joystick.get(), 0, nullptr);
    Place(*panel, {0, 0});
    joystick->SetFocus(true);
    Pump();
    Key(KeySym::kPlus, true); // z held by a key on the joystick
    Advance(1000);
    MoveTo(30, 30);
    Button(0, true); // x and y dragged on the pad
    MoveTo(34, 30);
    Remove(*panel);
    panel->RemoveChild(pad.get());
    panel->RemoveChild(joystick.get());
    pad.reset();
    joystick.reset();
    panel.reset();
    Button(0, false);
    Key(KeySym::kPlus, false);
    EXPECT_EQ(TakeAll(), (Log{"x:begin", "x:" + V(0.25), "x:" + V(0.35), "x:end", "y:begin", "y:" + V(0.75),
                              "y:end", "z:begin", "z:" + V(0.525), "z:end"}));
    EXPECT_FALSE(x.IsCaptured() || y.IsCaptured() || z.IsCaptured());
}

} // namespace
