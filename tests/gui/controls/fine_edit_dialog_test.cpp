#include "gui/controls/fine_edit_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/utf_conversion.h"
#include "tests/datamodel/event_counter.h"
#include "tests/datamodel/model_object_doubles.h"
#include "tests/gui/controls/hosted_control_test.h"
#include "win32/standard_controls.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Orlo::Tests::CEventCounter;

namespace {

constexpr uint32_t kReturn = 0xff0d;

using CParamDialog = DataModel::GUIWidgets::CGUISysParamFineEditDialog;

class FineEditDialog : public TestHelpers::CHostedControlTest
{
protected:
    // The openers' sequence.
    void Open(DataModel::GUIWidgets::CFineEditDialogBase& dialog)
    {
        dialog.SetVisible(false);
        ASSERT_TRUE(dialog.Create(m_top));
        dialog.SetPosition({20, 20});
        dialog.MakeTopMost();
        dialog.SetVisible(true);
        TestHelpers::Pump();
    }
    static std::string Title(HWND window)
    {
        char16_t text[64]{};
        GetWindowTextW(window, text, 64);
        return System::ToUTF8String(text);
    }
};

TEST_F(FineEditDialog, EnterClosesWithoutWritingAnUntouchedText)
{
    DataModel::Objects::CCaptureString text("Lead");
    text.GetEditableInfo().SetName("Preset name");
    CEventCounter changes(text.GetValueChangedEvent());
    CEventCounter begin(text.GetBeginCaptureEvent());
    CEventCounter end(text.GetEndCaptureEvent());
    DataModel::GUIWidgets::CGUISysStringFineEditDialog dialog(&text);
    Open(dialog);
    EXPECT_EQ(dialog.GetSize().width, 110);
    EXPECT_TRUE(dialog.IsCreated()); // giving the box the focus did not close it
    EXPECT_EQ(Title(dialog.GetNativeHandle()), "Preset name");
    EXPECT_EQ(GetFocus(), dialog.GetEditBox().GetNativeHandle());
    DWORD start = 0, stop = 0;
    SendMessageW(dialog.GetEditBox().GetNativeHandle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&stop));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(stop, 4u);
    EXPECT_EQ(dialog.GetEditBox().GetSize().width, 110);
    EXPECT_EQ(begin.Count(), 1);

    Press(kReturn);
    EXPECT_FALSE(dialog.IsCreated());
    EXPECT_EQ(changes.Count(), 0);
    // Enter ends the box's gesture and opens the next; closing ends that one.
    EXPECT_EQ(begin.Take(), 2);
    EXPECT_EQ(end.Take(), 2);
    EXPECT_FALSE(text.IsCaptured());
}

TEST_F(FineEditDialog, TypingThenLeavingWritesAndCloses)
{
    DataModel::Objects::CCaptureString text("Lead");
    DataModel::GUIWidgets::CGUISysStringFineEditDialog dialog(&text);
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening); // the same object opened again behaves the same
        Open(dialog);
        Press('p');
        Press('a');
        EXPECT_STREQ(text.GetValue(), "pa");
        m_host->SetFocus(true); // the focus goes back to the window below
        TestHelpers::Pump();
        EXPECT_FALSE(dialog.IsCreated());
        EXPECT_FALSE(text.IsCaptured());
        text.SetValue("Lead");
    }
}

TEST_F(FineEditDialog, LosingTheFocusToAnotherWindowClosesAfterTheCurrentMessage)
{
    DataModel::Objects::CCaptureString text("Lead");
    DataModel::GUIWidgets::CGUISysStringFineEditDialog dialog(&text);
    Open(dialog);
    dialog.CloseUnlessFocused(); // the box has the focus, not the dialog window
    EXPECT_TRUE(dialog.IsCreated());
    TestHelpers::Pump();
    EXPECT_FALSE(dialog.IsCreated());
}

TEST_F(FineEditDialog, AParameterIsTitledByItsDisplayNameElseByItsName)
{
    struct Case
    {
        const char* displayName; // null: no metadata
        const char* title;
    };
    const Case cases[] = {{"Filter cutoff", "Filter cutoff"}, {nullptr, "cutoff"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        DataModel::Objects::CCaptureParam param;
        param.GetEditableInfo().SetName("cutoff");
        if (c.displayName) {
            ModelObjectDoubles::CTestMetadata metadata;
            metadata.AddString("display_name", c.displayName);
            param.GetEditableInfo().SetMetadata(&metadata);
        }
        DataModel::Controls::CParamControl control(&param);
        CParamDialog dialog(control);
        Open(dialog);
        EXPECT_EQ(Title(dialog.GetNativeHandle()), c.title);
        dialog.CloseNow();
    }
}

TEST_F(FineEditDialog, AParameterIsWrittenOnEnterAndTheDialogFollowsARebinding)
{
    DataModel::Objects::CCaptureParam first, second;
    first.GetEditableInfo().SetMax(1);
    second.GetEditableInfo().SetMax(1);
    DataModel::Controls::CParamControl control(&first);
    CParamDialog dialog(control);
    CEventCounter changes(first.GetValueChangedEvent());
    Open(dialog);
    EXPECT_TRUE(first.IsCaptured());
    Press('0');
    Press('.');
    Press('5');
    EXPECT_EQ(changes.Count(), 0); // a parameter is written on confirm only
    Press(kReturn);
    EXPECT_FALSE(dialog.IsCreated());
    EXPECT_DOUBLE_EQ(first.GetValue(), 0.5);
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_FALSE(first.IsCaptured());

    Open(dialog);
    control.Connect(second); // bound elsewhere while open: the box edits the new parameter
    SendMessageW(dialog.GetEditBox().GetNativeHandle(), EM_SETSEL, 0, -1);
    Press('1');
    Press(kReturn);
    EXPECT_DOUBLE_EQ(second.GetValue(), 1.0);
    EXPECT_DOUBLE_EQ(first.GetValue(), 0.5);
    EXPECT_EQ(dialog.GetEditBox().GetControl().GetParam(), nullptr); // let go when closed
    EXPECT_FALSE(first.IsCaptured()); // no gesture is left open on either parameter
    EXPECT_FALSE(second.IsCaptured());
}


// A knob's parameter control lets go of a collection item's parameter right before the item is
// deleted: the open dialog's box lets go with it, ending its gesture while the parameter lives.
TEST_F(FineEditDialog, TheBoxLetsGoOfAParameterTheControlLetGoOf)
{
    auto param = std::make_unique<DataModel::Objects::CCaptureParam>();
    param->GetEditableInfo().SetMax(1);
    DataModel::Controls::CParamControl control(param.get());
    CParamDialog dialog(control);
    Open(dialog);
    EXPECT_TRUE(param->IsCaptured());
    control.Disconnect();
    EXPECT_EQ(dialog.GetEditBox().GetControl().GetParam(), nullptr);
    EXPECT_FALSE(param->IsCaptured()); // no gesture left open on it
    param.reset();
    Press('1');
    Press(kReturn); // written to nothing
    EXPECT_FALSE(dialog.IsCreated());
}

} // namespace
