#include "gui/controls/fine_edit_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "core/utf_conversion.h"
#include "tests/datamodel/event_counter.h"
#include "tests/gui/controls/hosted_control_test.h"
#include "win32/standard_controls.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Orlo::Tests::CEventCounter;

namespace {

constexpr uint32_t kReturn = 0xff0d;

class FineEditDialog : public TestHelpers::CHostedControlTest
{
protected:
    // The openers' sequence.
    void Open(DataModel::GUIWidgets::CGUISysStringFineEditDialog& dialog)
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

} // namespace
