#include "datamodel/guiwidgets/image_drop_down_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory_share.h"
#include "core/message_log.h"
#include "core/scope_tree.h"
#include "datamodel/value_to_text.h"
#include "param_widget_host.h"
#include "win32/menu.h"

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using DataModel::GUIWidgets::CGUIImageParamDropDownList;
using DataModel::Objects::CCaptureParam;
using Log = std::vector<std::string>;
using Lines = std::vector<std::string>;

namespace {

// A 40 x 20 drop-down at (20, 20) on a discrete parameter 0..3 named "zero" to "three"
// (default 1).
class ImageDropDown : public ParamWidgetHost
{
protected:
    void SetUp() override
    {
        ParamWidgetHost::SetUp();
        Describe(param, DataModel::Objects::kParamTypeDiscrete, 0, 3, 1);
        param.GetEditableInfo().SetValueToText(
            new DataModel::Objects::CEnumToText("zero;one;two;three", 0, false), true);
        param.SetValue(1);
        list = std::make_unique<CGUIImageParamDropDownList>(&param, Timers());
        for (int state = 0; state < 5; ++state)
            list->GetImageGraphics().SetImage(state, MakeImage({40, 20}, 0xFF336699), nullptr);
        list->GetImageGraphics().UpdateSize();
        Place(*list, {20, 20});
        log = std::make_unique<CParamLog>(param);
        MoveTo(30, 30);
    }
    void TearDown() override
    {
        if (list)
            Remove(*list);
        list.reset();
        log.reset();
        ParamWidgetHost::TearDown();
    }
    // Clicks the button with a scripted menu choice; the lines of the menu shown.
    Lines Choose(std::vector<int> path)
    {
        Advance(1000); // never the second click of a double click
        Win32::Testing::ScriptMenuChoice(path);
        Click(0);
        return Win32::Testing::GetLastMenuShown();
    }

    CCaptureParam param;
    std::unique_ptr<CGUIImageParamDropDownList> list;
    std::unique_ptr<CParamLog> log;
};

TEST_F(ImageDropDown, TheMenuListsThePositionsAndSetsTheChoice)
{
    EXPECT_EQ(Choose({2}), (Lines{"zero", "[x] one", "two", "three"}));
    EXPECT_EQ(log->Take(), (Log{"begin", "2", "end"}));
    EXPECT_FALSE(list->GetAction().IsExecuting());

    EXPECT_EQ(Choose({}), (Lines{"zero", "one", "[x] two", "three"})); // dismissed: nothing set
    EXPECT_EQ(log->Take(), (Log{"begin", "end"}));

    // Zoomed in on the first half: the value 3 lies outside what the menu shows.
    param.SetValue(3);
    list->GetParamControl().SetZoom(2);
    log->Take();
    EXPECT_EQ(Choose({}), (Lines{"zero", "one"}));
}

// A list built in an item's scope: while the item is retired its menu does not open, neither by a
// click nor by its action; back, it opens and sets the choice.
TEST_F(ImageDropDown, AListOfAStoppedScopeOpensNoMenu)
{
    Remove(*list);
    Core::CScope item;
    {
        const Core::CBuildingScope building(&item);
        list = std::make_unique<CGUIImageParamDropDownList>(&param, Timers());
    }
    for (int state = 0; state < 5; ++state)
        list->GetImageGraphics().SetImage(state, MakeImage({40, 20}, 0xFF336699), nullptr);
    list->GetImageGraphics().UpdateSize();
    Place(*list, {20, 20});
    log->Take();
    // No menu choice is scripted while stopped: a menu shown would be dismissed, its gesture
    // logged all the same.
    item.Suspend();
    Advance(1000);
    Click(0);
    list->GetAction().Execute();
    EXPECT_EQ(param.GetValue(), 1);
    EXPECT_TRUE(log->Take().empty());
    item.Resume();
    EXPECT_EQ(Choose({2}), (Lines{"zero", "[x] one", "two", "three"}));
    EXPECT_EQ(param.GetValue(), 2);
}

TEST_F(ImageDropDown, ADisplayDescriptionLabelsTheBoundPositions)
{
    CCaptureParam names;
    Describe(names, DataModel::Objects::kParamTypeDiscrete, 0, 3, 0);
    names.GetEditableInfo().SetValueToText(new DataModel::Objects::CEnumToText("A;B;C;D", 0, false), true);
    list->GetAction().GetDisplayConfig().SetParamInfo(&names.GetInfo());
    EXPECT_EQ(Choose({3}), (Lines{"A", "[x] B", "C", "D"}));
    EXPECT_EQ(log->Take(), (Log{"begin", "3", "end"}));
    list->GetAction().GetDisplayConfig().SetParamInfo(nullptr);
}

TEST_F(ImageDropDown, OnePositionShowsOneItemAtTheStart)
{
    list->GetParamControl().SetPositionsCount(1);
    EXPECT_EQ(Choose({0}), (Lines{"[x] zero"})); // 1 sits at the only position too
    EXPECT_EQ(log->Take(), (Log{"begin", "0", "end"}));
    // The wheel and the keys have nowhere to go.
    Wheel(1);
    list->SetFocus(true);
    Pump();
    Tap(KeySym::kDown);
    for (const std::string& entry : log->Take())
        EXPECT_TRUE(entry == "begin" || entry == "end" || entry == "0") << entry;
}

TEST_F(ImageDropDown, MoreThanAThousandPositionsOpenNoMenu)
{
    CCaptureParam fine;
    Describe(fine, DataModel::Objects::kParamTypeContinuous, 0, 1, 0);
    CParamLog fineLog(fine);
    list->GetParamControl().Connect(fine);
    list->GetParamControl().SetPositionsCount(1001);
    Advance(1000);
    Click(0);
    EXPECT_TRUE(fineLog.Take().empty());
    EXPECT_FALSE(list->GetAction().IsExecuting());
    list->GetParamControl().SetPositionsCount(1000);
    EXPECT_EQ(Choose({999}).size(), 1000u);
    EXPECT_EQ(fineLog.Take(), (Log{"begin", "1", "end"}));
    list->GetParamControl().Disconnect();
}

TEST_F(ImageDropDown, LongLabelsAreCutAndCountInTheSkinsShareAndPastItTheMenuIsRefused)
{
    // Labels of 64 KiB: the menu keeps the start of each, 2 KiB, as 4 KiB of UTF-16. (The click's
    // paints count in the share too: the menu's window, the button's buffers.)
    list->GetAction().GetItemTextViewer().GetTextBuilder().SetPattern(
        (std::string(64 << 10, 'x') + "{as_string}").c_str());
    auto share = std::make_shared<Core::CMemoryShare>(uint64_t(8) << 20);
    uint64_t heldWhileShown = 0;
    GUI::TestHelpers::CFunction peek([&] { heldWhileShown = share->GetUsed(); });
    param.GetValueChangedEvent()->AddListener(&peek);
    Lines shown;
    {
        const Core::CMemoryShareScope scope(share);
        shown = Choose({2});
    }
    param.GetValueChangedEvent()->Disconnect(&peek);
    EXPECT_EQ(log->Take(), (Log{"begin", "2", "end"}));
    EXPECT_GE(heldWhileShown, uint64_t(4) * (4 << 10));
    EXPECT_LT(share->GetUsed(), uint64_t(64) << 10); // the menu gave its bytes back
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].size(), 512u); // what a label shows of itself

    // Room for two items at most: one is refused, told once, and no menu opens.
    CoreUtilities::CMemMessageLog messages;
    auto small = std::make_shared<Core::CMemoryShare>(uint64_t(10) << 10, &messages);
    Advance(1000);
    Win32::Testing::ScriptMenuChoice({});
    {
        const Core::CMemoryShareScope scope(small);
        Click(0);
    }
    const Log gesture = log->Take();
    EXPECT_TRUE(gesture.empty());
    if (gesture.empty()) { // the script still waits: a bare menu takes it
        const Win32::HMENU bare = Win32::CreatePopupMenu();
        Win32::TrackPopupMenu(bare, Win32::TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr);
        Win32::DestroyMenu(bare);
    }
    EXPECT_TRUE(small->WasRefused());
    EXPECT_EQ(messages.GetTotalCount(), 1u);
    EXPECT_LT(small->GetUsed(), uint64_t(10) << 10);
    EXPECT_FALSE(list->GetAction().IsExecuting());
}

TEST_F(ImageDropDown, KeysAndWheelStepThroughThePositions)
{
    param.SetValue(0);
    list->SetFocus(true);
    Pump();
    log->Take();
    Tap(KeySym::kDown);
    EXPECT_EQ(log->Take(), (Log{"begin", "1", "end"}));
    Tap(KeySym::kMinus);
    EXPECT_EQ(log->Take(), (Log{"begin", "0", "end"}));
    list->GetParamControl().SetReverse(true); // "+" still raises, Down still moves down the menu
    Tap(KeySym::kPlus);
    EXPECT_EQ(log->Take(), (Log{"begin", "1", "end"}));
    Tap(KeySym::kDown);
    EXPECT_EQ(log->Take(), (Log{"begin", "0", "end"}));
    list->GetParamControl().SetReverse(false);

    // The focus leaving ends what a held key opened.
    Key(KeySym::kDown, true);
    list->SetFocus(false);
    Pump();
    EXPECT_EQ(log->Take(), (Log{"begin", "1", "end"}));
    Key(KeySym::kDown, false);

    // Enter opens the menu; with the default keys off it does not, and the arrows still step.
    list->SetFocus(true);
    Pump();
    Win32::Testing::ScriptMenuChoice({3});
    Tap(KeySym::kReturn);
    EXPECT_EQ(log->Take(), (Log{"begin", "3", "end"}));
    list->GetUserControl().GetDefaultKeys().SetEnabled(false);
    Tap(KeySym::kReturn);
    EXPECT_TRUE(log->Take().empty());
    Tap(KeySym::kUp);
    EXPECT_EQ(log->Take(), (Log{"begin", "2", "end"}));

    // Five notches close together are one gesture (reversed: the wheel goes down).
    list->GetDropDownControl().SetReverseMouseWheel(true);
    for (int notch = 0; notch < 2; ++notch) {
        Wheel(1);
        Advance(40);
    }
    EXPECT_EQ(log->Take(), (Log{"begin", "1", "0"}));
    Advance(200); // a quiet tick, then the one that ends the gesture
    Advance(200);
    EXPECT_EQ(log->Take(), (Log{"end"}));

    // A right click resets.
    Click(1);
    EXPECT_EQ(log->Take(), (Log{"begin", "1", "end"}));
}

TEST_F(ImageDropDown, AChoiceThatTearsTheWidgetDownReturnsWithoutTouchingIt)
{
    GUI::TestHelpers::CFunction reload([this] {
        Remove(*list);
        list.reset();
    });
    param.GetValueChangedEvent()->AddListener(&reload);
    Win32::Testing::ScriptMenuChoice({2});
    GUI::TestHelpers::CFakeMouse at(10, 10);
    GUI::IMouseTarget* handler = list->GetMouseHandler(); // straight to the widget's own handling
    handler->OnLeftButtonDown(at);
    handler->OnLeftButtonUp(at);
    param.GetValueChangedEvent()->Disconnect(&reload);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(log->Take(), (Log{"begin", "2", "end"}));
    EXPECT_FALSE(param.IsCaptured());
}

} // namespace
