#include "gui/controls/bound_controls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_share.h"
#include "core/scope_tree.h"
#include "core/utf_conversion.h"
#include "datamodel/action_wrapper.h"
#include "tests/gui/controls/hosted_control_test.h"
#include "win32/combo_box.h"
#include "win32/standard_controls.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using DataModel::Objects::CCaptureParam;

namespace {

constexpr uint32_t kReturn = 0xff0d;
constexpr uint32_t kEscape = 0xff1b;

// Writes down what a parameter hears, in order: "begin", the values set, "end".
class CParamLog
{
public:
    explicit CParamLog(CCaptureParam& param) : m_param(param)
    {
        param.GetBeginCaptureEvent()->AddListener(&m_begin);
        param.GetValueChangedEvent()->AddListener(&m_value);
        param.GetEndCaptureEvent()->AddListener(&m_end);
    }
    ~CParamLog()
    {
        m_param.GetBeginCaptureEvent()->Disconnect(&m_begin);
        m_param.GetValueChangedEvent()->Disconnect(&m_value);
        m_param.GetEndCaptureEvent()->Disconnect(&m_end);
    }
    std::vector<std::string> Take() { return std::exchange(m_steps, {}); }

private:
    CCaptureParam& m_param;
    std::vector<std::string> m_steps;
    TestHelpers::CFunction m_begin{[this] { m_steps.push_back("begin"); }};
    TestHelpers::CFunction m_value{[this] {
        char text[32];
        std::snprintf(text, sizeof text, "%g", m_param.GetValue());
        m_steps.push_back(text);
    }};
    TestHelpers::CFunction m_end{[this] { m_steps.push_back("end"); }};
};

void Describe(CCaptureParam& param, int type, double maximum, double value)
{
    param.GetEditableInfo().SetType(type);
    param.GetEditableInfo().SetMax(maximum);
    param.SetValue(value);
}

using Steps = std::vector<std::string>;

class BoundControls : public TestHelpers::CHostedControlTest
{
protected:
    template <class TWidget> void Place(TWidget& widget, Core::C2DSize size)
    {
        widget.SetSize(size);
        widget.SetPosition({10, 10});
        ASSERT_TRUE(widget.CreateIn(Host()));
        widget.SetVisible(true);
        TestHelpers::Pump();
    }
    static std::string ItemText(Widgets::CDropDownListWidgetBase& list, int index)
    {
        char16_t text[64]{};
        SendMessageW(list.GetNativeHandle(), CB_GETLBTEXT, WPARAM(index), LPARAM(text));
        return System::ToUTF8String(text);
    }
    // Input for the list's own loop is queued before the loop runs.
    static void QueueClick(int x, int y)
    {
        Testing::InjectPointerMove(x, y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
        Testing::AdvanceClock(1000);
    }
    // Opens the list below the field at (10, 10) and clicks an item.
    static void ChooseItem(int item)
    {
        QueueClick(60, 20);
        QueueClick(60, 10 + 23 + 1 + item * 18 + 9);
        TestHelpers::Pump();
    }
    static void OpenAndDismiss()
    {
        QueueClick(60, 20);
        Testing::InjectKey(kEscape, true);
        Testing::InjectKey(kEscape, false);
        TestHelpers::Pump();
    }
};

TEST_F(BoundControls, ACheckBoxClickIsOneGestureAndTheTickFollowsTheParameter)
{
    CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeContinuous, 1, 0.5);
    DataModel::GUIWidgets::CGUISysParamCheckBox box(&param);
    Place(box, {13, 13});
    EXPECT_FALSE(box.IsChecked()); // exactly the middle shows a clear box
    param.SetValue(0.5000001);
    EXPECT_TRUE(box.IsChecked());
    param.SetValue(0);
    EXPECT_FALSE(box.IsChecked());

    CParamLog log(param);
    Click(15, 15);
    EXPECT_EQ(log.Take(), (Steps{"begin", "1", "end"})); // the first position is where it was
    EXPECT_TRUE(box.IsChecked());
    SetFocus(box.GetNativeHandle());
    Press(kReturn); // the focused box toggles once, as for a click
    EXPECT_EQ(log.Take(), (Steps{"begin", "0", "end"}));
    EXPECT_FALSE(box.IsChecked());

    box.GetControl().SetEnabled(false); // the gesture still runs; the tick goes back
    Click(15, 15);
    EXPECT_EQ(log.Take(), (Steps{"begin", "end"}));
    EXPECT_FALSE(box.IsChecked());
    EXPECT_DOUBLE_EQ(param.GetValue(), 0);
}

TEST_F(BoundControls, AParameterListShowsItsStepsAndAChoiceIsOneGesture)
{
    CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeDiscrete, 4, 1);
    DataModel::GUIWidgets::CGUISysParamDropDownList list(&param);
    list.GetTextViewer().GetTextBuilder().SetPattern("{value} dB");
    Place(list, {120, 23});
    ASSERT_EQ(list.GetCount(), 5);
    EXPECT_EQ(ItemText(list, 0), "0 dB");
    EXPECT_EQ(ItemText(list, 4), "4 dB");
    EXPECT_EQ(list.GetCurSel(), 1);

    CParamLog log(param);
    ChooseItem(3); // position 0.75
    EXPECT_EQ(log.Take(), (Steps{"begin", "3", "end"}));
    EXPECT_EQ(list.GetCurSel(), 3);
    OpenAndDismiss(); // no gesture reaches the parameter
    EXPECT_TRUE(log.Take().empty());

    param.SetValue(2); // a value change only moves the selection
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(ItemText(list, 4), "4 dB");
    list.GetTextViewer().GetTextBuilder().SetPattern("{value}%"); // a new format rebuilds the items
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(ItemText(list, 4), "4%");
    EXPECT_EQ(list.GetCurSel(), 2);
    log.Take();

    list.GetControl().SetEnabled(false); // the shown choice goes back to the parameter's
    ChooseItem(0);
    EXPECT_EQ(log.Take(), (Steps{"begin", "end"}));
    EXPECT_EQ(list.GetCurSel(), 2);

    list.GetControl().SetEnabled(true); // no steps left: no items
    param.GetEditableInfo().SetType(DataModel::Objects::kParamTypeContinuous);
    list.GetControl().SetPositionsCount(-1);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(BoundControls, AParameterWithTooManyStepsGetsABoundedListOverItsWholeRange)
{
    constexpr int kMax = DataModel::GUIWidgets::CGUISysParamDropDownList::kMaxItems;
    CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeDiscrete, 2e9, 1e9);
    DataModel::GUIWidgets::CGUISysParamDropDownList list(&param);
    list.GetTextViewer().GetTextBuilder().SetPattern("{value}");
    Place(list, {120, 23});
    ASSERT_EQ(list.GetCount(), kMax);
    EXPECT_EQ(ItemText(list, 0), "0");
    EXPECT_EQ(ItemText(list, kMax - 1), "2000000000");
    EXPECT_EQ(list.GetCurSel(), kMax / 2); // 0.5 x 9999 + 0.5, truncated
    param.SetValue(2e9);
    EXPECT_EQ(list.GetCurSel(), kMax - 1);
}

// Of each label the list keeps the start only, in the share of the skin filling it; past the share
// the list ends there.
TEST_F(BoundControls, AParameterListKeepsTheStartOfEachLabelWithinTheSkinsShare)
{
    CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeDiscrete, 999, 0);
    param.GetEditableInfo().SetDescription(std::string(size_t(4) << 10, 'c').c_str());
    DataModel::GUIWidgets::CGUISysParamDropDownList list(&param);
    std::string pattern;
    for (int i = 0; i < 256; ++i) // 1 MiB a label
        pattern += "{comment}";
    list.GetTextViewer().GetTextBuilder().SetPattern(pattern.c_str());
    auto share = std::make_shared<Core::CMemoryShare>(uint64_t(1) << 20, nullptr);
    {
        Core::CMemoryShareScope scope(share);
        Place(list, {120, 23});
    }
    const int count = list.GetCount();
    EXPECT_GT(count, 100);
    EXPECT_LT(count, 1000);
    EXPECT_EQ(SendMessageW(list.GetNativeHandle(), CB_GETLBTEXTLEN, 0, 0),
              LRESULT(DataModel::Objects::kMaxItemLabelBytes));
    EXPECT_GT(share->GetUsed(), uint64_t(count) * 4096);
    SendMessageW(list.GetNativeHandle(), CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(share->GetUsed(), 0u);
}

TEST_F(BoundControls, AListWithoutAutoFillSelectsAmongTheOwnersItems)
{
    struct Case
    {
        double value;
        int item;
    };
    CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeContinuous, 1, 0.62);
    DataModel::GUIWidgets::CGUISysParamDropDownList list(&param, false);
    Place(list, {120, 23});
    EXPECT_EQ(list.GetCount(), 0);
    list.InitStorage(5, 8);
    for (const char* item : {"a", "b", "c", "d", "e"})
        list.AddItem(item);
    list.InvalidateAll();
    EXPECT_EQ(list.GetCurSel(), 2); // 0.62 x 4 + 0.5 = 2.98
    for (const Case& c : {Case{0.625, 3}, Case{0.1, 0}, Case{1, 4}}) {
        param.SetValue(c.value);
        EXPECT_EQ(list.GetCurSel(), c.item) << c.value;
    }
    CParamLog log(param);
    ChooseItem(1);
    EXPECT_EQ(log.Take(), (Steps{"begin", "0.25", "end"}));

    // A single item stands for position 0, both ways.
    list.ResetContent();
    list.AddItem("only");
    list.InvalidateAll();
    EXPECT_EQ(list.GetCurSel(), 0);
    ChooseItem(0);
    EXPECT_EQ(log.Take(), (Steps{"begin", "0", "end"}));
}

// The list's item retires while the list is open (its scope stops): the list closes unanswered
// before the user's click reaches it, and a choice that still reaches the closed list (a key)
// writes nothing and opens no gesture; back, it chooses again.
TEST_F(BoundControls, AListOfAStoppedScopeClosesAndWritesNothing)
{
    CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeDiscrete, 4, 1);
    Core::CScope item;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamDropDownList> made;
    {
        const Core::CBuildingScope building(&item);
        made = std::make_unique<DataModel::GUIWidgets::CGUISysParamDropDownList>(&param);
    }
    auto& list = *made;
    Place(list, {120, 23});
    CParamLog log(param);
    HWND combo = list.GetNativeHandle();

    // Run inside the open list's loop: the item retires, then the user clicks item 3.
    list.GetThreadInvoker()->InvokeAsync(new TestHelpers::CFunction([&] {
                                             item.Suspend();
                                             QueueClick(60, 10 + 23 + 1 + 3 * 18 + 9);
                                         }),
                                         true);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    TestHelpers::Pump();
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(list.GetCurSel(), 1);

    SetFocus(combo);
    Press(0xff54); // Down: the next item
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_DOUBLE_EQ(param.GetValue(), 1);

    item.Resume();
    ChooseItem(3);
    EXPECT_EQ(log.Take(), (Steps{"begin", "3", "end"}));
}

// A stopped list does not open, whatever asks (F4 and Alt+Down, the control's own keys, a click,
// the message); running, Alt+Down and a click open it.
TEST_F(BoundControls, AListOfAStoppedScopeDoesNotOpen)
{
    CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeDiscrete, 4, 1);
    Core::CScope item;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamDropDownList> made;
    {
        const Core::CBuildingScope building(&item);
        made = std::make_unique<DataModel::GUIWidgets::CGUISysParamDropDownList>(&param);
    }
    auto& list = *made;
    Place(list, {120, 23});
    HWND combo = list.GetNativeHandle();
    // Whether the message opens the list: an open list runs its loop inside it, where a call
    // posted before looks and closes it.
    const auto opens = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        SetFocus(combo);
        TestHelpers::Pump();
        bool dropped = false;
        list.GetThreadInvoker()->InvokeAsync(new TestHelpers::CFunction([&] {
                                                 dropped = SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
                                                 SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
                                             }),
                                             true);
        SendMessageW(combo, message, wParam, lParam);
        TestHelpers::Pump();
        return dropped;
    };
    constexpr WPARAM kF4 = 0x73;
    const LPARAM inside = LPARAM(60 - 10) | (LPARAM(10) << 16);
    item.Suspend();
    EXPECT_FALSE(opens(WM_KEYDOWN, kF4, 0));
    EXPECT_FALSE(opens(WM_SYSKEYDOWN, VK_DOWN, 0));
    EXPECT_FALSE(opens(WM_LBUTTONDOWN, 0, inside));
    EXPECT_FALSE(opens(CB_SHOWDROPDOWN, TRUE, 0));
    item.Resume();
    EXPECT_TRUE(opens(WM_SYSKEYDOWN, VK_DOWN, 0));
    EXPECT_TRUE(opens(WM_LBUTTONDOWN, 0, inside));
}

struct CountingTarget
{
    void Run() { ++runs; }
    int runs = 0;
};

TEST_F(BoundControls, AnActionButtonRunsItsActionInsideAGestureAndFollowsIt)
{
    CountingTarget target;
    DataModel::Objects::TActionWrapper<CountingTarget> action(&target, &CountingTarget::Run);
    DataModel::Objects::TActionWrapper<CountingTarget> other(&target, &CountingTarget::Run);
    action.GetEditableInfo().SetName("Reset");
    DataModel::GUIWidgets::CGUISysActionButton button(&action);
    EXPECT_STREQ(button.GetText(), "Reset");
    Place(button, {75, 23});

    Steps steps;
    TestHelpers::CFunction begin{[&] { steps.push_back("begin"); }};
    TestHelpers::CFunction end{[&] { steps.push_back(target.runs ? "end after run" : "end"); }};
    button.GetControl().GetBeginCaptureEvent()->AddListener(&begin);
    button.GetControl().GetEndCaptureEvent()->AddListener(&end);
    Click(40, 20);
    EXPECT_EQ(target.runs, 1);
    EXPECT_EQ(steps, (Steps{"begin", "end after run"}));

    action.GetEditableInfo().SetName("Clear");
    char16_t text[16]{};
    GetWindowTextW(button.GetNativeHandle(), text, 16);
    EXPECT_EQ(std::u16string(text), u"Clear");

    action.SetEnabled(false);
    EXPECT_FALSE(button.IsEnabled());
    button.OnClicked(); // a click that still gets through does nothing
    EXPECT_EQ(target.runs, 1);
    action.SetEnabled(true);
    EXPECT_TRUE(button.IsEnabled());

    other.GetEditableInfo().SetName("Other");
    button.GetControl().Connect(other);
    EXPECT_STREQ(button.GetText(), "Other");
    button.GetControl().GetBeginCaptureEvent()->Disconnect(&begin);
    button.GetControl().GetEndCaptureEvent()->Disconnect(&end);
}

} // namespace
