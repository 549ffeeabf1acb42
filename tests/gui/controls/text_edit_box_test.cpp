/*
 * Drives edit boxes bound to a captured string or a captured parameter with real key presses,
 * clicks and edit-control messages, then checks both the displayed text and the events the model
 * raised. Each test builds the model object, hands its address to a box, creates the box in the
 * fixture's host and clicks into it, which opens a capture gesture. The string box writes while
 * the user types; the parameter box holds the text back until Enter or the loss of focus confirms
 * it. Event counters are attached after the box is created, so they count only what the input
 * causes.
 */
#include "gui/controls/text_edit_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/scope_tree.h"
#include "system/shell.h"
#include "tests/datamodel/event_counter.h"
#include "tests/gui/controls/hosted_control_test.h"
#include "win32/standard_controls.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Orlo::Tests::CEventCounter;

namespace {

// Symbols for keys that have no printable character. Letters and digits go to Press as their own
// character code.
constexpr uint32_t kReturn = 0xff0d, kTab = 0xff09, kDelete = 0xffff, kControl = 0xffe3;

// Supplies the steps shared by the tests. The positions are tied together: Create puts the box at
// 10, 10 so that the click of FocusBox at 20, 20 lands inside it.
class TextEditBox : public TestHelpers::CHostedControlTest
{
protected:
    // A failed ASSERT in here leaves this helper only, so the calling test carries on with a box
    // that has no window.
    void Create(Widgets::CTextEditBoxBase& box)
    {
        box.SetPosition({10, 10});
        ASSERT_TRUE(box.CreateIn(Host()));
        TestHelpers::Pump();
    }
    // One key press per character, for ASCII text only: where char is signed, a byte above 127
    // would widen to a huge symbol.
    static void Type(const char* text)
    {
        for (; *text; ++text)
            Press(uint32_t(*text));
    }
    // Puts a text on the clipboard through a plain edit control.
    void SetClipboardText(const char16_t* text)
    {
        // The control is created without WS_VISIBLE, since it serves only as the source of a copy.
        HWND source =
            CreateWindowExW(0, u"Edit", text, WS_CHILD, 0, 0, 50, 20, m_top, nullptr, nullptr, nullptr);
        // WM_COPY takes just the selection, so the whole text (0 to -1) has to be selected first.
        SendMessageW(source, EM_SETSEL, 0, -1);
        SendMessageW(source, WM_COPY, 0, 0);
        DestroyWindow(source);
    }
    // Clicks into the box, which takes the focus.
    static void FocusBox() { Click(20, 20); }
    // Moving the focus to the host is what confirms the edit and ends the gesture. The pump lets
    // that finish before the caller checks anything.
    void LeaveBox()
    {
        m_host->SetFocus(true);
        TestHelpers::Pump();
    }
};

TEST_F(TextEditBox, AStringBoxWritesEveryKeystrokeInsideOneGesture)
{
    DataModel::Objects::CCaptureString text("ab");
    DataModel::GUIWidgets::CGUISysStringEditBox box(&text);
    EXPECT_EQ(box.GetSize(), Core::C2DSize(75, 23));
    Create(box);
    EXPECT_STREQ(box.GetText(), "ab");
    const DWORD exStyle = DWORD(GetWindowLongW(box.GetNativeHandle(), GWL_EXSTYLE));
    EXPECT_TRUE(exStyle & WS_EX_CLIENTEDGE);

    // These checks run inside the events and so pin the order: the gesture opens while the value
    // is still "ab" and closes after "c" was written.
    CEventCounter begin(text.GetBeginCaptureEvent(), [&] { EXPECT_STREQ(text.GetValue(), "ab"); });
    CEventCounter end(text.GetEndCaptureEvent(), [&] { EXPECT_STREQ(text.GetValue(), "c"); });
    CEventCounter changes(text.GetValueChangedEvent());
    FocusBox();
    EXPECT_EQ(begin.Take(), 1);
    // With everything selected, the next key replaces "ab" instead of being inserted beside it.
    SendMessageW(box.GetNativeHandle(), EM_SETSEL, 0, -1);
    Type("c");
    EXPECT_STREQ(text.GetValue(), "c");
    EXPECT_EQ(changes.Take(), 1);
    Press(kTab); // neither reaches the control
    EXPECT_STREQ(box.GetText(), "c");
    LeaveBox();
    // Take gives the count since the previous Take, so 0 here means that leaving opened no further
    // gesture.
    EXPECT_EQ(begin.Take(), 0);
    EXPECT_EQ(end.Take(), 1);
    EXPECT_EQ(changes.Take(), 0);
}

// A paste reads the clipboard, which may hold another program's text: what the model hears of it
// runs with the key press's gesture taken, so no request sends it in the same input.
TEST_F(TextEditBox, APasteTakesTheKeyPresssGesture)
{
    DataModel::Objects::CCaptureString text("");
    DataModel::GUIWidgets::CGUISysStringEditBox box(&text);
    Create(box);
    SetClipboardText(u"hunter2");
    FocusBox();
    // Gets one entry per change, recorded at the moment the model announces it. The typed "a"
    // gives true; the paste arrives as a single change for all seven characters and gives false.
    std::vector<bool> inGesture;
    CEventCounter changes(text.GetValueChangedEvent(), [&] { inGesture.push_back(System::IsInUserGesture()); });
    Type("a");
    Press('v', kControl);
    EXPECT_STREQ(text.GetValue(), "ahunter2");
    EXPECT_EQ(inGesture, (std::vector<bool>{true, false}));
    LeaveBox();
}

TEST_F(TextEditBox, AParamBoxWritesOnceOnEnterAndShowsTheFormattedText)
{
    DataModel::Objects::CCaptureParam param;
    param.GetEditableInfo().SetMax(1);
    DataModel::GUIWidgets::CGUISysParamTextEditBox box(&param);
    Create(box);
    // GetValueText hands back an array that the caller must release with delete[], hence the array
    // form of unique_ptr.
    std::unique_ptr<char[]> initial(param.GetValueText());
    EXPECT_STREQ(box.GetText(), initial.get());

    CEventCounter begin(param.GetBeginCaptureEvent());
    CEventCounter end(param.GetEndCaptureEvent());
    CEventCounter changes(param.GetValueChangedEvent());
    FocusBox();
    SendMessageW(box.GetNativeHandle(), EM_SETSEL, 0, -1);
    Type("0.5");
    EXPECT_EQ(changes.Count(), 0); // nothing written while typing
    // Kept for the failure message, because Enter replaces the text with the formatted value.
    std::string typed = box.GetText();
    Press(kReturn);
    EXPECT_EQ(changes.Take(), 1) << typed;
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.5);
    std::unique_ptr<char[]> formatted(param.GetValueText());
    EXPECT_STREQ(box.GetText(), formatted.get());
    EXPECT_EQ(begin.Take(), 2); // focus, then the gesture Enter opens
    EXPECT_EQ(end.Take(), 1);

    Press(kReturn); // unchanged: nothing written
    LeaveBox();
    EXPECT_EQ(changes.Take(), 0);
    // The second Enter closes the gesture left open by the first and starts another, which leaving
    // closes: two ends although nothing was written.
    EXPECT_EQ(end.Take(), 2);
}

// The scope the box was built in stops (its skin item retired) while the user types: the typed
// text is dropped, the gesture ends and the box lets the keyboard go, so nothing typed after
// reaches the parameter; back, the box edits again.
TEST_F(TextEditBox, AStoppedScopeEndsTheEditAndTakesTheKeysAway)
{
    DataModel::Objects::CCaptureParam param;
    param.GetEditableInfo().SetMax(1);
    Core::CScope item;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamTextEditBox> box;
    {
        // Only the construction has to happen in this block, as that is when the box joins the
        // scope. The pointer is declared outside so that the box survives the block.
        const Core::CBuildingScope building(&item);
        box = std::make_unique<DataModel::GUIWidgets::CGUISysParamTextEditBox>(&param);
    }
    Create(*box);
    const std::string initial = box->GetText();
    CEventCounter begin(param.GetBeginCaptureEvent());
    CEventCounter end(param.GetEndCaptureEvent());
    CEventCounter changes(param.GetValueChangedEvent());
    FocusBox();
    SendMessageW(box->GetNativeHandle(), EM_SETSEL, 0, -1);
    Type("0.5");
    // At this point "0.5" is typed but not confirmed, so the parameter has not heard of it.
    item.Suspend();
    TestHelpers::Pump();
    EXPECT_FALSE(box->HasFocus());
    EXPECT_FALSE(param.IsCaptured());
    EXPECT_EQ(begin.Take(), 1);
    EXPECT_EQ(end.Take(), 1);
    EXPECT_EQ(box->GetText(), initial);
    // The box no longer has the focus, so these keys and the Enter after them must leave both the
    // value and the gesture count alone.
    Type("0.2");
    Press(kReturn);
    EXPECT_EQ(changes.Take(), 0);
    EXPECT_EQ(begin.Take(), 0);

    item.Resume();
    FocusBox();
    SendMessageW(box->GetNativeHandle(), EM_SETSEL, 0, -1);
    Type("0.2");
    Press(kReturn);
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_DOUBLE_EQ(param.GetValue(), 0.2);
    EXPECT_EQ(begin.Take(), 2); // focus, then the gesture Enter opens
    EXPECT_EQ(end.Take(), 1);
    LeaveBox();
    // Enter closed the gesture opened by the focus, and leaving closes the one Enter opened, so
    // each step accounts for one end.
    EXPECT_EQ(end.Take(), 1);
    EXPECT_FALSE(param.IsCaptured());
    // Destroys the box while the counters still exist; at the closing brace they would go first,
    // being declared later.
    box.reset();
}

TEST_F(TextEditBox, RefusedTextIsReplacedByTheValueOnConfirm)
{
    DataModel::Objects::CCaptureParam param;
    param.GetEditableInfo().SetMax(1);
    DataModel::GUIWidgets::CGUISysParamTextEditBox box(&param);
    Create(box);
    std::unique_ptr<char[]> initial(param.GetValueText());
    FocusBox();
    SendMessageW(box.GetNativeHandle(), EM_SETSEL, 0, -1);
    Type("zz");
    // Leaving confirms just as Enter does. "zz" is no number, so the box falls back to the
    // parameter's own text.
    LeaveBox();
    EXPECT_STREQ(box.GetText(), initial.get());
}

TEST_F(TextEditBox, OnlyEditingKeysMarkTheTextAsChanged)
{
    struct Case
    {
        const char* name;
        uint32_t symbol;
        uint32_t modifier;
        // An end of -1 reaches the end of the text and selects the "5"; an end of 3 leaves a bare
        // caret between "7" and "5".
        LPARAM selectionEnd; // the selection starts at 3 in "0.75"
        double written;      // 0 when nothing is written
    };
    // Ctrl+V replaces the selected "5" with the clipboard's "1", giving 0.71. Delete removes the
    // "5" after the caret, giving 0.7. Copying and a lone Enter edit nothing, so the parameter
    // stays at 0 although the box shows "0.75".
    const Case cases[] = {
        {"Ctrl+C", 'c', kControl, -1, 0},
        {"Ctrl+V", 'v', kControl, -1, 0.71},
        {"Delete", kDelete, 0, 3, 0.7},
        {"Enter alone", kReturn, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataModel::Objects::CCaptureParam param;
        param.GetEditableInfo().SetMax(1);
        param.GetEditableInfo().SetMax(1);
        DataModel::GUIWidgets::CGUISysParamTextEditBox box(&param);
        Create(box);
        // Filled again in each round, because the Ctrl+C case leaves its own selection on the
        // clipboard.
        SetClipboardText(u"1");
        FocusBox();
        // Changes the display without counting as an edit, so a later write can only come from the
        // key under test.
        box.SetDisplayedText("0.75");
        SendMessageW(box.GetNativeHandle(), EM_SETSEL, 3, c.selectionEnd);
        Press(c.symbol, c.modifier);
        std::string typed = box.GetText();
        LeaveBox();
        SCOPED_TRACE(typed);
        EXPECT_FALSE(param.IsCaptured());
        EXPECT_DOUBLE_EQ(param.GetValue(), c.written);
        box.DestroyNativeWindow();
    }
}

TEST_F(TextEditBox, ValueChangesShowWithoutDisturbingAnEqualText)
{
    DataModel::Objects::CCaptureString text("hello");
    DataModel::GUIWidgets::CGUISysStringEditBox box(&text);
    Create(box);
    HWND window = box.GetNativeHandle();
    // Setting an edit control's text resets its selection, so a surviving 1 to 3 shows that the
    // text was not set again.
    SendMessageW(window, EM_SETSEL, 1, 3);
    text.SetValue("hello"); // the same text: the selection stays
    box.InvalidateAll();
    DWORD start = 0, stop = 0;
    SendMessageW(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&stop));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(stop, 3u);
    text.SetValue("bye");
    EXPECT_STREQ(box.GetText(), "bye");

    // Declared after the box and so destroyed before it; the Disconnect below ends the binding
    // while both are alive.
    DataModel::Objects::CCaptureString other("other");
    box.GetControl().Connect(&other);
    EXPECT_STREQ(box.GetText(), "other");
    // Unbinding announces nothing (the control reads as no text): the box shows it when redrawn.
    box.GetControl().Disconnect();
    box.InvalidateAll();
    EXPECT_STREQ(box.GetText(), "");
}

TEST_F(TextEditBox, APathTooWideShowsItsStartAndFileNameUntilFocusedAndTheValueStaysWhole)
{
    const std::string path = "/home/someone/.vst3/Pellow Wah.vst3/Contents/Resources/Pellow Wah data/Skins/"
                             "default.xml";
    DataModel::Objects::CCaptureString text(path.c_str());
    DataModel::GUIWidgets::CGUISysStringEditBox box(&text);
    box.SetSize({220, 23});
    box.SetPathEllipsis(true);
    Create(box);
    CEventCounter changes(text.GetValueChangedEvent());
    const std::string shown = box.GetText();
    SCOPED_TRACE(shown);
    // Splits the shown text into a start, three dots and a tail. The start must match the
    // beginning of the path and the tail its end.
    const std::size_t ellipsis = shown.rfind("...");
    ASSERT_NE(ellipsis, std::string::npos);
    EXPECT_LT(shown.size(), path.size());
    EXPECT_EQ(path.compare(0, ellipsis, shown, 0, ellipsis), 0);
    // The tail is what remains after the start and the three dots; it needs at least the 11
    // characters of "default.xml".
    EXPECT_GE(shown.size() - ellipsis - 3, std::string("default.xml").size());
    EXPECT_EQ(
        path.compare(path.size() - (shown.size() - ellipsis - 3), std::string::npos, shown, ellipsis + 3), 0);

    FocusBox();
    EXPECT_EQ(box.GetText(), path);
    LeaveBox();
    EXPECT_EQ(box.GetText(), shown);
    EXPECT_EQ(text.GetValue(), path);
    // Shortening the text and restoring it on focus are display changes only and must never reach
    // the model as a write.
    EXPECT_EQ(changes.Take(), 0);
    // A path that fits shows whole.
    text.SetValue("/a/b.xml");
    EXPECT_STREQ(box.GetText(), "/a/b.xml");
}

TEST_F(TextEditBox, ColoursPaintAtOnceAndAnEqualColourDoesNothing)
{
    DataModel::Objects::CCaptureString text("");
    DataModel::GUIWidgets::CGUISysStringEditBox box(&text);
    box.SetBorder(false);
    Create(box);
    box.SetBackgroundColor({200, 10, 20});
    box.SetTextBackgroundColor({200, 10, 20});
    TestHelpers::Pump();
    // 200, 10, 20 is C8, 0A, 14 in hex, behind an opaque FF alpha. The pixel lies inside the
    // borderless, empty box, so neither an edge nor a glyph can cover it.
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 40, 20), 0xFFC80A14u);
    // Discards the damage of the first painting, so that the last check sees only what the
    // repeated colour causes.
    Testing::TakePresentedDamage(m_top);
    box.SetBackgroundColor({200, 10, 20});
    TestHelpers::Pump();
    EXPECT_TRUE(Testing::TakePresentedDamage(m_top).empty());
}

} // namespace
