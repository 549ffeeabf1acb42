#include "appengine/actions/color_dialog_action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_action.h"
#include "appengine/ui/gui_action_factories.h"
#include "core/named_attributes.h"
#include "core/scope_tree.h"
#include "datamodel/param_capture.h"
#include "tests/appengine/modelactions/model_actions_test_support.h"
#include "tests/support/model_lookups.h"
#include "win32/color_dialog.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CCaptureParam;

namespace {

template <class F> class CLambda final : public Core::ICommand
{
public:
    explicit CLambda(F function) : m_function(std::move(function)) {}
    void Execute() override { m_function(); }

private:
    F m_function;
};

struct ColorAction : testing::Test, ModelActionsTest::SModelHarness
{
    ColorAction()
    {
        for (auto* param : {r, g, b}) {
            param->GetEditableInfo().SetMin(-1);
            param->GetEditableInfo().SetMax(2);
        }
        for (auto [id, param] : {std::pair{"bg.r", r}, {"bg.g", g}, {"bg.b", b}})
            model.AddParam(id, param, nullptr, 1);
        model.AddAction("gui.BeginCapture", begin, nullptr, 1);
        model.AddAction("gui.EndCapture", end, nullptr, 1);
        attributes.SetValue("color_id", "bg");
        b->GetValueChangedEvent()->Connect(&recordBlue);
    }
    ~ColorAction() override
    {
        b->GetValueChangedEvent()->Disconnect(&recordBlue);
        model.Clear();
    }
    void Set(double red, double green, double blue)
    {
        r->SetValue(red);
        g->SetValue(green);
        b->SetValue(blue);
        written.clear();
    }
    std::vector<double> Now() const { return {r->GetValue(), g->GetValue(), b->GetValue()}; }
    static double Byte(int value) { return double(float(value) * (1.0f / 255.0f)); }

    CCaptureParam* r = new CCaptureParam;
    CCaptureParam* g = new CCaptureParam;
    CCaptureParam* b = new CCaptureParam;
    int begins = 0, ends = 0;
    CLambda<std::function<void()>> countBegin{[this] { ++begins; }};
    CLambda<std::function<void()>> countEnd{[this] { ++ends; }};
    DataModel::Objects::CAction* begin = new DataModel::Objects::CAction(&countBegin);
    DataModel::Objects::CAction* end = new DataModel::Objects::CAction(&countEnd);
    // Each colour written (blue is written last), with whether red was in a gesture.
    std::vector<std::pair<std::vector<double>, bool>> written;
    CLambda<std::function<void()>> recordBlue{[this] { written.push_back({Now(), r->IsCaptured()}); }};
    CLinkAppModel view{factory, Orlo::TestLookups::STestLink::LinkKey()};
    Containers::CNamedAttributes attributes;
};

} // namespace

TEST(ColorBytes, ClampBeforeConverting)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int> cases[] = {{0.5, 128}, {1.0, 255}, {0.0, 0},  {1.5, 255},   {-0.2, 0},
                                            {nan, 0},   {inf, 255}, {-inf, 0}, {1e300, 255}, {-1e300, 0}};
    for (const auto& [value, byte] : cases)
        EXPECT_EQ(GUIActions::ToColorByte(value), byte) << value;
}

// The colours the user picks are written live as one gesture; a cancel gives every parameter back
// the very value it had (0.5, not 128/255; 1.5 and -0.2 too) and writes nothing when nothing
// changed, and a component the user left as it was keeps its value through a confirm.
TEST_F(ColorAction, LiveColoursAreOneGestureAndCancelRestoresTheStartingValues)
{
    GUIActions::CLaunchColorDialogAction action(attributes);
    ASSERT_TRUE(action.Connect(view));
    Set(0.5, 1.0, 0.0);
    Win32::Testing::ScriptColorDialog({0x1E140A, 0x3C3228}, false); // (10, 20, 30), (40, 50, 60), cancel
    action.Execute();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].first, (std::vector<double>{Byte(10), Byte(20), Byte(30)}));
    EXPECT_EQ(written[1].first, (std::vector<double>{Byte(40), Byte(50), Byte(60)}));
    EXPECT_EQ(written[2].first, (std::vector<double>{0.5, 1.0, 0.0}));
    for (const auto& entry : written)
        EXPECT_TRUE(entry.second);
    EXPECT_FALSE(r->IsCaptured());
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);

    Set(1.5, -0.2, 0.25);
    Win32::Testing::ScriptColorDialog({0x00FF00}, true);
    action.Execute();
    EXPECT_EQ(Now(), (std::vector<double>{0.0, 1.0, 0.0}));
    Set(1.5, -0.2, 0.25);
    Win32::Testing::ScriptColorDialog({}, false);
    action.Execute();
    EXPECT_EQ(Now(), (std::vector<double>{1.5, -0.2, 0.25}));
    EXPECT_TRUE(written.empty());
    // Red and blue as they were (bytes 128 and 77), green changed: only green is written.
    Set(0.5, 0.0, 0.3);
    Win32::Testing::ScriptColorDialog({0x4DFF80}, true);
    action.Execute();
    EXPECT_EQ(Now(), (std::vector<double>{0.5, 1.0, 0.3}));
    action.Disconnect();
}

// The skin's element: the type comes from the UI elements handler's table, the link finds the
// three parameters and the GUI capture actions.
TEST_F(ColorAction, AnActionElementOfTheTypeEditsTheColourInOneGesture)
{
    RegisterGUIActionFactories(factory);
    ASSERT_TRUE(Parse("<ACTION type='DisplayColorDialog' id='pick' color_id='bg'/>"))
        << testing::PrintToString(Messages(0));
    Set(0.5, 0.5, 0.5);
    Win32::Testing::ScriptColorDialog({0x00FF00}, true);
    Action("pick")->Execute();
    EXPECT_EQ(Now(), (std::vector<double>{0.0, 1.0, 0.0}));
    EXPECT_FALSE(r->IsCaptured());
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
}

TEST_F(ColorAction, ConnectNeedsAllThreeParameters)
{
    model.AddParam("fg.r", new CCaptureParam, nullptr, 1);
    attributes.SetValue("color_id", "fg");
    GUIActions::CLaunchColorDialogAction action(attributes);
    EXPECT_FALSE(action.Connect(view));
    Win32::Testing::ScriptColorDialog({0x00FF00}, true);
    action.Execute(); // nothing: the script stays for the next dialog
    Containers::CNamedAttributes none;
    GUIActions::CLaunchColorDialogAction unnamed(none);
    EXPECT_FALSE(unnamed.Connect(view));
    Win32::Testing::ScriptColorDialog({}, false);
    GUI::Dialogs::CColorDialog().Show(static_cast<GUI::IWindow*>(nullptr), nullptr);
}

// Disconnected while its dialog is open: the colour comes back, the gestures end, and what the
// dialog still reports is dropped; a re-entered Execute does nothing.
TEST_F(ColorAction, DisconnectUnderTheDialogRestoresAndDropsTheRest)
{
    auto action = std::make_unique<GUIActions::CLaunchColorDialogAction>(attributes);
    ASSERT_TRUE(action->Connect(view));
    Set(0.0, 0.0, 0.0);
    int reentered = 0;
    CLambda<std::function<void()>> onRed{[&] {
        if (r->GetValue() == 1.0 && reentered++ == 0) {
            action->Execute(); // ignored: busy
            action->Disconnect();
        }
    }};
    r->GetValueChangedEvent()->Connect(&onRed);
    Win32::Testing::ScriptColorDialog({0x0000FF, 0x00FF00}, true);
    action->Execute();
    r->GetValueChangedEvent()->Disconnect(&onRed);
    EXPECT_EQ(Now(), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_FALSE(r->IsCaptured());
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
}

// The action's item retires while its dialog is up (its scope stops): the dialog ends as
// cancelled (the colour comes back, the gestures end, what the dialog still reports is dropped)
// and none opens while the item is retired; back, the dialog answers.
TEST_F(ColorAction, AStopOfItsScopeEndsTheDialogAsCancelled)
{
    Core::CScope item;
    std::unique_ptr<GUIActions::CLaunchColorDialogAction> action;
    {
        const Core::CBuildingScope building(&item);
        action = std::make_unique<GUIActions::CLaunchColorDialogAction>(attributes);
    }
    ASSERT_TRUE(action->Connect(view));
    Set(0.5, 0.25, 0.0);
    CLambda<std::function<void()>> onRed{[&] {
        if (r->GetValue() == 1.0)
            item.Suspend();
    }};
    r->GetValueChangedEvent()->Connect(&onRed);
    Win32::Testing::ScriptColorDialog({0x0000FF, 0x00FF00}, true);
    action->Execute();
    r->GetValueChangedEvent()->Disconnect(&onRed);
    EXPECT_EQ(Now(), (std::vector<double>{0.5, 0.25, 0.0}));
    EXPECT_FALSE(r->IsCaptured());
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);

    Win32::Testing::ScriptColorDialog({0x00FF00}, true);
    action->Execute();
    EXPECT_EQ(Now(), (std::vector<double>{0.5, 0.25, 0.0}));
    EXPECT_EQ(begins, 1);
    item.Resume();
    action->Execute();
    EXPECT_EQ(Now(), (std::vector<double>{0.0, 1.0, 0.0}));
    action->Disconnect();
}

// Disconnected from the listener of the first parameter the dialog writes: the colour restored
// by the disconnect stays; the dialog's green and blue are not written over it.
TEST_F(ColorAction, DisconnectFromTheFirstWriteKeepsTheRestoredColour)
{
    GUIActions::CLaunchColorDialogAction action(attributes);
    ASSERT_TRUE(action.Connect(view));
    Set(0.0, 0.0, 0.0);
    CLambda<std::function<void()>> onRed{[&] {
        if (r->GetValue() == 1.0)
            action.Disconnect();
    }};
    r->GetValueChangedEvent()->Connect(&onRed);
    Win32::Testing::ScriptColorDialog({0xFFFFFF}, true);
    action.Execute();
    r->GetValueChangedEvent()->Disconnect(&onRed);
    EXPECT_EQ(Now(), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_FALSE(g->IsCaptured());
}

// Deleted by its owner while the drawn dialog is up (a skin unloaded from a live preview): the
// dialog ends, the colour comes back, the gestures end, and Execute returns without touching it.
TEST_F(ColorAction, DeletedUnderTheDrawnDialog)
{
    auto action = std::make_unique<GUIActions::CLaunchColorDialogAction>(attributes);
    ASSERT_TRUE(action->Connect(view));
    Set(0.0, 0.0, 0.0);
    CLambda<std::function<void()>> onRed{[&] {
        if (r->GetValue() != 0.0)
            action.reset();
    }};
    r->GetValueChangedEvent()->Connect(&onRed);
    // An arrow picks the next basic colour (a grey) from black.
    Win32::Testing::InjectKey(0xFF53, true);
    Win32::Testing::InjectKey(0xFF53, false);
    action->Execute();
    r->GetValueChangedEvent()->Disconnect(&onRed);
    EXPECT_EQ(action, nullptr);
    EXPECT_EQ(Now(), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_FALSE(r->IsCaptured());
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
}
