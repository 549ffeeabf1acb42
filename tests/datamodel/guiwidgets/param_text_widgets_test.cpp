/*
 * Drives the parameter text widgets and string viewers through injected pointer, button, wheel and
 * key input. The checks read the text shown, the state colour and the gestures that reach the
 * bound object. Each test builds its widget, places it under the host's root and removes it before
 * it is destroyed, because the root does not own it. Where a log is compared, taking it also
 * empties it, so the next comparison covers only what came after.
 */
#include "datamodel/guiwidgets/param_text_widgets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/scope_tree.h"
#include "datamodel/guiwidgets/string_viewers.h"
#include "graphics/fonts.h"
#include "param_widget_host.h"

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using namespace DataModel::GUIWidgets;
using DataModel::Objects::CCaptureParam;
using Log = std::vector<std::string>;

namespace {

// Sets a fixed family and height, so the text in the golden pictures does not depend on the font a
// widget starts with.
void UseDejaVu(Graphics::CTextDrawer& drawer)
{
    Graphics::CFontDescription description;
    description.SetFamilyName("DejaVu Sans");
    description.SetHeight(-12, 1);
    drawer.SetFont(Graphics::CFont(description));
}

const Core::CColor kRed(200, 0, 0), kGreen(0, 150, 0), kBlue(0, 0, 220), kGrey(120, 120, 120),
    kBlack(0, 0, 0);

class ParamTextWidgets : public ParamWidgetHost
{
protected:
    void SetUp() override
    {
        // The base comes first: it creates the window, root and adapter that Place and Timers rely
        // on.
        ParamWidgetHost::SetUp();
        // Describe leaves the value at the minimum, 0, so the 2.5 has to be set after it.
        Describe(param, DataModel::Objects::kParamTypeContinuous, 0, 10, 5);
        param.GetEditableInfo().SetUnit("dB");
        param.SetValue(2.5);
        // Created after the starting value is set, so the log is empty when a test body begins.
        log = std::make_unique<CParamLog>(param);
    }
    void TearDown() override
    {
        log.reset();
        ParamWidgetHost::TearDown();
    }

    // Declared before the log and so destroyed after it; the log's destructor still needs the
    // parameter to disconnect from its events.
    CCaptureParam param;
    std::unique_ptr<CParamLog> log;
};

TEST_F(ParamTextWidgets, TheTextWidgetShowsTheValueAndIgnoresTheMouse)
{
    CGUIParamTextWidget text(&param, false);
    UseDejaVu(text.GetTextDrawer());
    text.GetViewer().GetTextBuilder().SetPattern("{value} {unit}");
    text.SetSize({80, 20});
    Place(text, {10, 10});
    EXPECT_STREQ(text.GetViewer().GetValue(), "2.5 dB");
    // There is no Pump before the next check: the text has to follow the value within the call
    // itself. The whole number 7 keeps its decimal.
    param.SetValue(7);
    EXPECT_STREQ(text.GetViewer().GetValue(), "7.0 dB");
    EXPECT_FALSE(text.IsMouseSensitive());
    ExpectGolden("param_text");
    Remove(text);
}

TEST_F(ParamTextWidgets, TheTextControlColoursItsStateAndEditsAsAKnob)
{
    CGUIParamTextControl control(&param, Timers(), false, false);
    UseDejaVu(control.GetTextDrawer());
    control.GetTextDrawer().SetBackgroundColor({255, 255, 255});
    control.SetSize({80, 20});
    auto& graphics = control.GetTextGraphics();
    // The index is the state: 0 disabled, 1 normal, 2 focused, 3 under the pointer, 4 pushed. Each
    // gets a different colour, so the drawer's text colour tells which state won.
    graphics.SetStateTextColor(0, kGrey);
    graphics.SetStateTextColor(1, kBlack);
    graphics.SetStateTextColor(2, kRed);
    graphics.SetStateTextColor(3, kGreen);
    graphics.SetStateTextColor(4, kBlue);
    Place(control, {10, 10});
    EXPECT_EQ(control.GetTextDrawer().GetTextColor(), kBlack);

    control.SetFocus(true);
    Pump();
    EXPECT_EQ(control.GetTextDrawer().GetTextColor(), kRed);
    MoveTo(30, 20); // the pointer outranks the focus
    EXPECT_EQ(control.GetTextDrawer().GetTextColor(), kGreen);
    Button(0, true);
    EXPECT_EQ(control.GetTextDrawer().GetTextColor(), kBlue);
    ExpectGolden("param_text_control_pushed");
    // Moving up raises the value: 2.5 + 10 * 6 / 60 = 3.5.
    MoveTo(30, 14); // 6 of the 60 pixels: a tenth of the range
    Button(0, false);
    // The focus, hover and colour steps before the press must have logged nothing, or they would
    // show up here.
    EXPECT_EQ(log->Take(), (Log{"begin", "3.5", "end"}));
    control.SetEnabled(false);
    EXPECT_EQ(control.GetTextDrawer().GetTextColor(), kGrey);

    // An equal colour changes nothing; a new one of the current state shows at once.
    graphics.SetStateTextColor(0, kRed);
    EXPECT_EQ(control.GetTextDrawer().GetTextColor(), kRed);
    control.SetEnabled(true);

    // Keys and the wheel step; with no timer a notch is a gesture of its own.
    control.SetFocus(true);
    Pump();
    // One key step is a sixtieth of the range, so 3.5 becomes about 3.6667, logged as "3.667".
    Tap(KeySym::kUp);
    EXPECT_EQ(log->Take(), (Log{"begin", CParamLog::Value(3.5 + 10.0 / 60), "end"}));
    Remove(control);
}

TEST_F(ParamTextWidgets, WithoutATimerEachWheelNotchIsAGesture)
{
    // No size or font is set here; the control takes its size from its text.
    CGUIParamTextControl control(&param, nullptr, true, true);
    Place(control, {10, 10});
    const C2DSize size = control.GetSize();
    EXPECT_GT(size.width, 0); // auto-size follows the text
    // The size depends on the font, so the middle is computed from it to be sure the pointer is
    // over the control.
    MoveTo(10 + size.width / 2, 10 + size.height / 2);
    Wheel(1);
    Wheel(1);
    const double step = 10.0 / 60;
    // The steps add up from 2.5 to "2.667" and "2.833", each with its own begin and end.
    EXPECT_EQ(log->Take(), (Log{"begin", CParamLog::Value(2.5 + step), "end", "begin",
                                CParamLog::Value(2.5 + 2 * step), "end"}));
    Remove(control);
}

TEST_F(ParamTextWidgets, StringViewersFollowTheirObjectAndEditOnClick)
{
    // Declared before both widgets, so the string object outlives what is connected to it.
    DataModel::Objects::CCaptureString name;
    name.GetEditableInfo().SetDefault("Init");
    name.SetValue("Lead");
    CGUIStringViewer viewer(nullptr, false, false);
    // With no object connected the value is null, not an empty string.
    EXPECT_EQ(viewer.GetViewer().GetValue(), nullptr);
    // This viewer is never placed in the window; it follows the string through the connection
    // alone.
    viewer.GetViewer().Connect(name);
    EXPECT_STREQ(viewer.GetViewer().GetValue(), "Lead");

    CGUIStringEditableViewer field(&name, false, false);
    UseDejaVu(field.GetTextDrawer());
    field.SetSize({80, 20});
    Place(field, {10, 40});
    int begins = 0, ends = 0;
    GUI::TestHelpers::CFunction onBegin([&] { ++begins; });
    GUI::TestHelpers::CFunction onEnd([&] { ++ends; });
    name.GetBeginCaptureEvent()->AddListener(&onBegin);
    name.GetEndCaptureEvent()->AddListener(&onEnd);

    MoveTo(30, 50);
    Click(1); // a right press resets to the default inside one gesture
    EXPECT_STREQ(name.GetValue(), "Init");
    EXPECT_STREQ(viewer.GetViewer().GetValue(), "Init");
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);

    Click(0); // a click opens the edit dialog where it was made
    // The top window sits at (0, 0) with a scale of 1, so the click point and the dialog's screen
    // position are the same numbers.
    auto* dialog = field.GetDialog();
    ASSERT_NE(dialog, nullptr);
    Win32::RECT r{};
    ASSERT_TRUE(Win32::GetWindowRect(dialog->GetNativeHandle(), &r));
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 50);
    dialog->CloseNow();
    Pump();

    // The listeners are locals declared after the string object and die before it, so they are
    // disconnected here.
    name.GetBeginCaptureEvent()->Disconnect(&onBegin);
    name.GetEndCaptureEvent()->Disconnect(&onEnd);
    Remove(field);
}

// The scope the field was built in stops (its skin item retired) with the edit dialog open: the
// dialog closes, its gesture ends and what is typed after goes nowhere; back, a click opens it.
TEST_F(ParamTextWidgets, AStoppedScopeClosesTheStringEditDialog)
{
    DataModel::Objects::CCaptureString name;
    name.SetValue("Lead");
    Core::CScope item;
    std::unique_ptr<CGUIStringEditableViewer> field;
    {
        // The guard makes the item the current scope only while the field is constructed; placing
        // and clicking happen outside it.
        const Core::CBuildingScope building(&item);
        field = std::make_unique<CGUIStringEditableViewer>(&name, false, false);
    }
    field->SetSize({80, 20});
    Place(*field, {10, 40});
    MoveTo(30, 50);
    Click(0);
    auto* dialog = field->GetDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->IsCreated());
    EXPECT_TRUE(name.IsCaptured());
    item.Suspend();
    Pump();
    // The dialog object is still asked after the suspension; it is its window that has gone.
    EXPECT_FALSE(dialog->IsCreated());
    EXPECT_FALSE(name.IsCaptured());
    // The key is sent after the dialog has closed, so the string must keep its old text.
    Tap('x');
    EXPECT_STREQ(name.GetValue(), "Lead");

    item.Resume();
    // Lets enough time pass that the next click is not taken as the second of a double click. The
    // pointer is still over the field.
    Advance(1000);
    Click(0);
    // The dialog is fetched again, as the pointer from before the suspension need not be the one
    // now open.
    ASSERT_NE(field->GetDialog(), nullptr);
    EXPECT_TRUE(field->GetDialog()->IsCreated());
    field->GetDialog()->CloseNow();
    Pump();
    Remove(*field);
}

} // namespace
