/*
 * Runs the Button, Edit and Static classes against a parent window that logs what they send it.
 * Tests create a control through the fixture, feed it injected input or direct messages, pump the
 * queue and then compare the global log with the exact notifications expected. Create empties that
 * log after its own pump, so a test that makes a second control loses what the first one logged.
 * The manual clock stands still unless a test advances it, which Click does after each click. The
 * last test stands apart from the fixture: it draws the controls in their states and compares the
 * window with a stored picture.
 */
#include "win32/standard_controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_share.h"
#include "win32/clipboard.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"
#include "tests/win32/win32_test_helpers.h"

using namespace Orlo::Win32;

namespace {

// Symbols for keys that have no printable character. InjectKey takes a character's own code for
// the others, as in Press(' ') and Type.
constexpr uint32_t kShift = 0xFFE1, kControl = 0xFFE3, kLeft = 0xFF51, kBackSpace = 0xFF08, kDelete = 0xFFFF,
                   kHome = 0xFF50, kEnd = 0xFF57;
constexpr COLORREF kParentColour = RGB(200, 30, 30);

// One message the parent received. The defaults let an entry be made from the message alone, with
// the other fields filled where they apply.
struct CLogged
{
    UINT message;
    int id = 0;
    int code = 0;
    LRESULT check = 0; // the sender's check state when the command arrived
    POINT origin{};    // viewport origin of a background DC
    bool operator==(const CLogged&) const = default;
};

std::vector<CLogged> g_log;
// Makes ParentProc destroy the parent in the middle of a click. SetUp turns it off again, so the
// setting doesn't leak into the next test.
bool g_destroyOnClick = false;

// Logs commands, background requests and colour requests, and answers them itself; the rest goes
// to DefWindowProcW. It runs inside the control's own call, so what it does to the windows happens
// before the control's code continues.
LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        CLogged entry{message, LOWORD(wParam), HIWORD(wParam)};
        // Asked while the command is still being handled, so the entry shows whether the control
        // changed its state before or after telling the parent.
        entry.check = SendMessageW(HWND(lParam), BM_GETCHECK, 0, 0);
        g_log.push_back(entry);
        if (g_destroyOnClick && HIWORD(wParam) == BN_CLICKED) {
            DestroyWindow(window);
            // The rest of the handler runs on dead handles.
            EXPECT_EQ(GetWindowLongW(HWND(lParam), GWL_STYLE), 0);
            EXPECT_EQ(SendMessageW(HWND(lParam), BM_GETCHECK, 0, 0), 0);
        }
        return 0;
    }
    case WM_ERASEBKGND:
    case WM_PRINTCLIENT: {
        CLogged entry{message};
        // A control that borrows its parent's painting shifts the origin by its own position; the
        // logged value shows that shift.
        GetViewportOrgEx(HDC(wParam), &entry.origin);
        g_log.push_back(entry);
        if (message == WM_PRINTCLIENT) {
            // Larger than the parent, so the fill covers whatever part of it the DC shows.
            RECT all{0, 0, 1000, 1000};
            HBRUSH brush = CreateSolidBrush(kParentColour);
            FillRect(HDC(wParam), &all, brush);
            DeleteObject(brush);
        }
        // Nonzero tells the sender of WM_ERASEBKGND that the background is done.
        return 1;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        g_log.push_back(CLogged{message});
        // No brush is offered; the tests look only at which of the two messages was sent.
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

class StandardControls : public testing::Test
{
protected:
    void SetUp() override
    {
        TestHelpers::RegisterTestClass(u"ControlsParent", ParentProc);
        Testing::UseManualClock(true);
        m_parent = CreateWindowExW(0, u"ControlsParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 120, nullptr,
                                   nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_parent);
        Pump();
        g_log.clear();
        g_destroyOnClick = false;
    }
    void TearDown() override
    {
        // A test may have destroyed the parent already, as the one with g_destroyOnClick does.
        if (IsWindow(m_parent))
            DestroyWindow(m_parent);
        Pump();
        Testing::UseManualClock(false);
    }
    // TranslateMessage is what turns key presses into WM_CHAR; without it typed text would not
    // arrive as characters.
    static void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Creates a visible child of the parent. For a child window the menu argument carries the
    // control's id, which comes back in the low word of WM_COMMAND. Creation and first paint are
    // pumped through and then dropped from the log.
    HWND Create(const char16_t* className, DWORD style, int x, int y, int width, int height, int id,
                const char16_t* text = u"")
    {
        HWND control = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, y, width,
                                       height, m_parent, reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
        EXPECT_TRUE(control);
        Pump();
        g_log.clear();
        return control;
    }
    // Takes screen coordinates. They equal the parent's, because it is a popup without a frame at
    // (0, 0).
    static void Click(int x, int y)
    {
        Testing::InjectPointerMove(x, y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
        Pump();
        Testing::AdvanceClock(1000); // no double click with the next one
    }
    // Presses and releases one key inside an optional modifier, then pumps once. The modifier goes
    // down first and comes up last, so it covers both events of the key.
    static void Press(uint32_t symbol, uint32_t modifier = 0)
    {
        if (modifier)
            Testing::InjectKey(modifier, true);
        Testing::InjectKey(symbol, true);
        Testing::InjectKey(symbol, false);
        if (modifier)
            Testing::InjectKey(modifier, false);
        Pump();
    }
    // Each UTF-16 unit is pressed and pumped on its own, so the edit sees separate keystrokes.
    // Suits characters of a single unit.
    static void Type(const std::u16string& text)
    {
        for (char16_t c : text)
            Press(uint32_t(c));
    }
    // The notification codes in order of arrival. Paint and colour messages are skipped, so tests
    // of behaviour don't depend on repaints.
    static std::vector<int> Codes()
    {
        std::vector<int> codes;
        for (const auto& entry : g_log)
            if (entry.message == WM_COMMAND)
                codes.push_back(entry.code);
        return codes;
    }
    // Holds 255 units and the terminator; longer text comes back cut, so the test with the huge
    // text reads it through a buffer of its own.
    static std::u16string Text(HWND window)
    {
        char16_t buffer[256]{};
        GetWindowTextW(window, buffer, 256);
        return buffer;
    }
    // Reads the selection both ways EM_GETSEL offers and checks that they agree. The packed result
    // has 16 bits for each end, so this works for positions up to 65535. The 99s would show up if
    // the pointers were never written.
    static std::pair<DWORD, DWORD> Selection(HWND edit)
    {
        DWORD start = 99, end = 99;
        const LRESULT packed = SendMessageW(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
        EXPECT_EQ(LOWORD(uintptr_t(packed)), start);
        EXPECT_EQ(HIWORD(uintptr_t(packed)), end);
        return {start, end};
    }
    // Returns an empty string when the clipboard can't be opened or holds no text. The text is
    // copied before the unlock, as the locked pointer is valid only until then.
    static std::u16string ClipboardText()
    {
        std::u16string text;
        if (OpenClipboard(nullptr)) {
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                text = static_cast<const char16_t*>(GlobalLock(data));
                GlobalUnlock(data);
            }
            CloseClipboard();
        }
        return text;
    }
    static void SetClipboardText(const std::u16string& text)
    {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        // The extra unit is the terminator that CF_UNICODETEXT needs to mark its end.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
        std::copy_n(text.c_str(), text.size() + 1, static_cast<char16_t*>(GlobalLock(block)));
        GlobalUnlock(block);
        // From here the clipboard owns the block, so it is not freed here.
        SetClipboardData(CF_UNICODETEXT, block);
        CloseClipboard();
    }

    HWND m_parent = nullptr;
};

TEST_F(StandardControls, PushButtonNotifiesAfterACompleteClickInsideOnly)
{
    HWND button = Create(u"Button", BS_PUSHBUTTON, 10, 10, 75, 23, 7, u"OK");
    Click(20, 20);
    ASSERT_EQ(Codes(), std::vector<int>{BN_CLICKED});
    // Paint messages may precede the command in the log, hence the search. The assertion above
    // guarantees that there is one to find.
    EXPECT_EQ(std::find_if(g_log.begin(), g_log.end(), [](const CLogged& e) { return e.message == WM_COMMAND; })->id, 7);
    EXPECT_EQ(GetFocus(), button);

    g_log.clear(); // pressed inside, released outside: nothing
    Testing::InjectPointerMove(20, 20);
    Testing::InjectButton(0, true);
    // Capture keeps the move and the release going to the button although the pointer has left its
    // 75 x 23 area.
    Testing::InjectPointerMove(200, 100);
    Testing::InjectButton(0, false);
    Pump();
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);

    Testing::AdvanceClock(1000); // Space and BM_CLICK click too
    // The key reaches the button because the first click gave it the focus.
    Press(' ');
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(Codes(), (std::vector<int>{BN_CLICKED, BN_CLICKED}));
    EnableWindow(button, FALSE);
    SendMessageW(button, BM_CLICK, 0, 0);
    // Still the two clicks from before: a disabled button ignores BM_CLICK.
    EXPECT_EQ(Codes().size(), 2u);
}

TEST_F(StandardControls, AutoCheckBoxTogglesBeforeTellingTheParent)
{
    HWND box = Create(u"Button", BS_AUTOCHECKBOX, 10, 10, 100, 16, 3, u"Bypass");
    Click(15, 15);        // mouse
    Press(' ');           // Space on the focused box
    SendMessageW(box, BM_CLICK, 0, 0);
    ASSERT_EQ(Codes(), (std::vector<int>{BN_CLICKED, BN_CLICKED, BN_CLICKED}));
    std::vector<LRESULT> checks;
    for (const auto& entry : g_log)
        if (entry.message == WM_COMMAND)
            checks.push_back(entry.check);
    // The box starts unchecked and each of the three clicks flips it. Were the parent told first,
    // the list would begin with BST_UNCHECKED.
    EXPECT_EQ(checks, (std::vector<LRESULT>{BST_CHECKED, BST_UNCHECKED, BST_CHECKED}));

    g_log.clear(); // setting the check notifies nothing
    SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
    EXPECT_TRUE(Codes().empty());

    // A plain check box leaves its state to the parent.
    HWND plain = Create(u"Button", BS_CHECKBOX, 10, 40, 100, 16, 4, u"Plain");
    SendMessageW(plain, BM_CLICK, 0, 0);
    ASSERT_EQ(Codes(), std::vector<int>{BN_CLICKED});
    EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
    // Push buttons have no check state.
    HWND push = Create(u"Button", BS_PUSHBUTTON, 10, 70, 75, 23, 5);
    SendMessageW(push, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(push, BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
}

TEST_F(StandardControls, DialogCodesFollowTheControlAndItsStyle)
{
    struct Case
    {
        const char16_t* className;
        DWORD style;
        LRESULT code;
    };
    const Case cases[] = {
        {u"Button", BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
        {u"Button", BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
        {u"Button", BS_AUTOCHECKBOX, DLGC_BUTTON},
        {u"Button", BS_AUTOCHECKBOX | BS_PUSHLIKE, DLGC_BUTTON},
        {u"Edit", ES_AUTOHSCROLL, DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS},
        {u"Static", SS_LEFT, DLGC_STATIC},
    };
    // The style is printed on failure to tell the cases apart, as several share a class name.
    for (const auto& c : cases) {
        HWND control = Create(c.className, c.style, 0, 0, 75, 23, 1);
        EXPECT_EQ(SendMessageW(control, WM_GETDLGCODE, 0, 0), c.code) << c.style;
        DestroyWindow(control);
    }
    // The default frame follows a style change made with SetWindowLong.
    HWND button = Create(u"Button", BS_PUSHBUTTON, 0, 0, 75, 23, 1);
    // BS_PUSHBUTTON is 0, so adding the bit of BS_DEFPUSHBUTTON is enough to turn one type into
    // the other.
    SetWindowLongW(button, GWL_STYLE, GetWindowLongW(button, GWL_STYLE) | LONG(BS_DEFPUSHBUTTON));
    EXPECT_EQ(SendMessageW(button, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
}

TEST_F(StandardControls, ButtonsPaintTheirParentsBackgroundUnderThem)
{
    HWND box = Create(u"Button", BS_AUTOCHECKBOX, 40, 30, 120, 20, 3);
    // Clearing the log after the invalidation and before the pump leaves the messages of exactly
    // one paint.
    InvalidateRect(box, nullptr, TRUE);
    g_log.clear();
    Pump();
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0].message, UINT(WM_ERASEBKGND));
    EXPECT_EQ(g_log[1].message, UINT(WM_PRINTCLIENT));
    // With the origin at (-40, -30) the parent's point (40, 30) lands on the control's (0, 0), so
    // the parent's picture continues unbroken under the box.
    EXPECT_EQ(g_log[1].origin.x, -40);
    EXPECT_EQ(g_log[1].origin.y, -30);
    // Printed into a bitmap: the parent's colour beside the box, where no caption is.
    void* bits = nullptr;
    BITMAPINFO info{};
    // The negative height makes the rows run from the top down; 32 bits per pixel keep the colours
    // exact for GetPixel.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 120, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(box, WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT);
    EXPECT_EQ(GetPixel(dc, 100, 10), kParentColour);
    EXPECT_EQ(GetPixel(dc, 6, 4), RGB(255, 255, 255)); // inside the box
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(StandardControls, ParentDestroyedInsideTheClickLeavesNothingBehind)
{
    HWND button = Create(u"Button", BS_AUTOCHECKBOX, 10, 10, 75, 23, 9);
    g_destroyOnClick = true;
    // ParentProc destroys the parent, and the button with it, while the button is still sending
    // its click. What the button does after that call returns must cope with its window being
    // gone.
    Click(15, 15);
    EXPECT_FALSE(IsWindow(button));
    EXPECT_FALSE(IsWindow(m_parent));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(StandardControls, TypingNotifiesEachChangeAndUndoesTheRunAtOnce)
{
    HWND edit = Create(u"Edit", ES_AUTOHSCROLL, 10, 10, 200, 22, 11);
    SetFocus(edit);
    // Taking the focus sends a notification of its own, which would otherwise head the list of
    // codes.
    g_log.clear();
    Type(u"abc");
    EXPECT_EQ(Text(edit), u"abc");
    // Each keystroke gives its own pair, EN_UPDATE before EN_CHANGE, even though undo treats the
    // three as one run.
    EXPECT_EQ(Codes(), (std::vector<int>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
    EXPECT_EQ(GetWindowTextLengthW(edit), 3);

    Press('z', kControl); // one undo takes the whole typed run back, the next gives it again
    EXPECT_EQ(Text(edit), u"");
    Press('z', kControl);
    EXPECT_EQ(Text(edit), u"abc");

    // Enter, Tab and Escape are not text.
    SendMessageW(edit, WM_CHAR, 13, 0);
    SendMessageW(edit, WM_CHAR, 9, 0);
    SendMessageW(edit, WM_CHAR, 27, 0);
    EXPECT_EQ(Text(edit), u"abc");

    // WM_SETTEXT replaces everything, puts the caret at the start and forgets the undo.
    g_log.clear();
    SetWindowTextW(edit, u"set");
    EXPECT_EQ(Text(edit), u"set");
    EXPECT_EQ(Codes(), (std::vector<int>{EN_UPDATE, EN_CHANGE}));
    EXPECT_EQ(SendMessageW(edit, EM_CANUNDO, 0, 0), FALSE);
    // Typing would have left the caret at 3; setting the text moves it to 0.
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 0}));
}

// A click puts the caret at the character boundary nearest the pointer: sweeping across the text
// reaches every boundary in order, and never the middle of a surrogate pair.
TEST_F(StandardControls, AClickPutsTheCaretAtTheNearestBoundary)
{
    // The pair takes units 7 and 8, so 8 is no boundary and the text ends at 7 + 2 + 3 = 12.
    const std::u16string text = u"hello w\U0001F600rld";
    HWND edit = Create(u"Edit", ES_AUTOHSCROLL, 10, 10, 200, 22, 11, text.c_str());
    std::vector<DWORD> reached;
    for (int x = 0; x < 200; ++x) {
        // Sent straight to the edit, so x counts from its own left edge and not the screen's. The
        // release ends each press before the next one starts.
        SendMessageW(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 10));
        SendMessageW(edit, WM_LBUTTONUP, 0, MAKELPARAM(x, 10));
        const DWORD caret = Selection(edit).first;
        // Only changes are kept. A caret that jumped back would add a smaller number and break the
        // order expected below.
        if (reached.empty() || reached.back() != caret)
            reached.push_back(caret);
    }
    EXPECT_EQ(reached, (std::vector<DWORD>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12}));
}

TEST_F(StandardControls, SelectionKeysClipboardAndUndoWorkTogether)
{
    HWND edit = Create(u"Edit", ES_AUTOHSCROLL, 10, 10, 200, 22, 11, u"hello world");
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, 5);
    Press('c', kControl);
    EXPECT_EQ(ClipboardText(), u"hello");
    // Selects "world" up to the end, so the paste replaces it and leaves the caret after the new
    // text at 11.
    SendMessageW(edit, EM_SETSEL, 6, -1);
    Press('v', kControl);
    EXPECT_EQ(Text(edit), u"hello hello");
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{11, 11}));

    Press(kLeft, kShift);
    Press(kLeft, kShift);
    // The caret is at 9 and the fixed end at 11; EM_GETSEL gives the smaller one first whichever
    // way the selection was made.
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{9, 11}));
    Press('x', kControl);
    EXPECT_EQ(Text(edit), u"hello hel");
    EXPECT_EQ(ClipboardText(), u"lo");
    Press(kBackSpace);
    EXPECT_EQ(Text(edit), u"hello he");
    Press(kHome);
    Press(kDelete);
    EXPECT_EQ(Text(edit), u"ello he");
    Press('z', kControl);
    // Undo brings back the h that Delete removed but not the l taken by the Backspace before it:
    // moving the caret with Home separates the two edits.
    EXPECT_EQ(Text(edit), u"hello he");

    // A single line keeps what comes before a pasted line break.
    SetClipboardText(u"one\r\ntwo");
    // Selects everything, so the paste replaces the whole text and the result shows just what was
    // kept of the clipboard.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    Press('v', kControl);
    EXPECT_EQ(Text(edit), u"one");
    // Selecting everything with Ctrl+A.
    Press('a', kControl);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 3}));
}

TEST_F(StandardControls, SelectionsAreClampedAndNeverSplitASurrogatePair)
{
    const std::u16string text = u"a\U0001F600b"; // a, two units, b
    HWND edit = Create(u"Edit", ES_AUTOHSCROLL, 10, 10, 200, 22, 11, text.c_str());
    struct Case
    {
        intptr_t start, end;
        std::pair<DWORD, DWORD> expected;
    };
    const Case cases[] = {
        {0, 100, {0, 4}}, // end clamped
        {0, -1, {0, 4}},  // -1: to the end
        {2, 2, {1, 1}},   // inside the pair: before it
        {3, 0, {0, 3}},   // reversed
    };
    // The expected pairs are in UTF-16 units: the text has four, and 2 is the one position inside
    // the pair.
    for (const auto& c : cases) {
        SendMessageW(edit, EM_SETSEL, WPARAM(c.start), LPARAM(c.end));
        EXPECT_EQ(Selection(edit), c.expected) << c.start << " " << c.end;
    }
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 1, 1);
    SendMessageW(edit, WM_KEYDOWN, VK_RIGHT, 0);
    // One step to the right goes from 1 to 3, over both units of the pair.
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{3, 3}));
    // Character 8 is Backspace. It removes the whole pair before the caret; half of it would leave
    // a lone surrogate between a and b.
    SendMessageW(edit, WM_CHAR, 8, 0);
    EXPECT_EQ(Text(edit), u"ab");

    char16_t small[2]{};
    // The size counts the terminator, so a buffer of two units takes one character, and the result
    // counts that character alone.
    EXPECT_EQ(SendMessageW(edit, WM_GETTEXT, 2, LPARAM(small)), 1);
    EXPECT_EQ(std::u16string(small), u"a");
    SetWindowTextA(edit, "caf\xC3\xA9"); // UTF-8 in, UTF-16 out
    EXPECT_EQ(Text(edit), u"caf\u00E9");
}

// A text far longer than a line can show is kept, edited and given back whole, but only its start
// is laid out (a string of 64 MiB took 2.3 GB and 11 s of the GUI thread at each change): a caret
// past that start is shown at its end, where a click at the right edge lands, never splitting a
// character there.
TEST_F(StandardControls, AHugeTextIsEditedWholeAndLaidOutOnlyAtItsStart)
{
    // The bound is in UTF-8 bytes while edit positions are in UTF-16 units. A space is one of
    // each, so the two agree until another character comes in.
    const size_t bound = kMaxEditLaidOutBytes;
    const std::u16string huge(4 * bound, u' ');
    HWND edit = Create(u"Edit", ES_AUTOHSCROLL, 10, 10, 200, 22, 11, huge.c_str());
    auto wholeText = [&] {
        // One more unit than the length leaves room for the terminator; the count GetWindowTextW
        // returns then trims it off.
        std::u16string text(size_t(GetWindowTextLengthW(edit)) + 1, u'\0');
        text.resize(size_t(GetWindowTextW(edit, text.data(), int(text.size()))));
        return text;
    };
    // Ctrl+End brings the end of the laid out part into view, and the click lands on the edit's
    // last pixel column. The position is read through the pointer, as the packed result has room
    // for 16 bits only.
    auto clickedPosition = [&] {
        Press(kEnd, kControl);
        Click(10 + 199, 20);
        DWORD start = 0;
        SendMessageW(edit, EM_GETSEL, WPARAM(&start), 0);
        return size_t(start);
    };
    SetFocus(edit);
    Type(u"a");
    Press(kEnd, kControl);
    Type(u"z");
    EXPECT_EQ(wholeText(), u"a" + huge + u"z");
    // The text is spaces: the only ink is the caret, at the edit's right edge within its margin.
    Pump();
    std::vector<int> ink;
    // Walks one row across the whole width of the edit and keeps the black pixels, with the top
    // byte masked off.
    for (int x = 10; x < 210; ++x)
        if ((Testing::GetBackingPixel(m_parent, x, 21) & 0xFFFFFF) == 0)
            ink.push_back(x);
    EXPECT_EQ(ink, std::vector<int>{10 + 197});
    EXPECT_EQ(clickedPosition(), bound);

    struct Case
    {
        std::u16string start;
        size_t lastPosition;
    };
    // The third text ends exactly at the bound, so the pair stays: bound - 4 spaces and two units
    // give bound - 2. The second has the same answer for another reason: its pair starts at bound
    // - 2, would end two bytes past the bound and is left out whole.
    const Case cases[] = {
        {std::u16string(bound - 1, u' ') + u"\u00E9", bound - 1},     // two bytes across the bound
        {std::u16string(bound - 2, u' ') + u"\U0001F600", bound - 2}, // a surrogate pair across it
        {std::u16string(bound - 4, u' ') + u"\U0001F600", bound - 2}, // the pair's four bytes end at it
    };
    for (const auto& c : cases) {
        SetWindowTextW(edit, (c.start + huge).c_str());
        EXPECT_EQ(clickedPosition(), c.lastPosition) << c.start.size();
    }
    // The part that isn't laid out still counts towards the length.
    EXPECT_EQ(size_t(GetWindowTextLengthW(edit)), cases[2].start.size() + huge.size());
}

// A text a skin's work sets is held in that skin's share; past it the edit keeps its text.
TEST_F(StandardControls, ATextSetInASkinsWorkIsHeldInItsShare)
{
    HWND edit = Create(u"Edit", ES_AUTOHSCROLL, 10, 10, 200, 22, 11, u"before");
    // The limit is 1 MiB. The text "before" was set outside the scope below, so the share starts
    // with nothing used.
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20, nullptr);
    {
        Orlo::Core::CMemoryShareScope scope(share);
        EXPECT_TRUE(SetWindowTextW(edit, std::u16string(size_t(256) << 10, u'a').c_str()));
        // 256 Ki units of two bytes each make 512 KiB; the terminator isn't charged.
        EXPECT_EQ(share->GetUsed(), uint64_t(512) << 10);
        // 1 Mi units would need 2 MiB, twice the limit, so the call fails and the earlier text
        // stays.
        EXPECT_FALSE(SetWindowTextW(edit, std::u16string(size_t(1) << 20, u'b').c_str()));
        EXPECT_EQ(GetWindowTextLengthW(edit), 256 << 10);
    }
    // Replaced outside the skin's work, the text is still charged where the first one was.
    EXPECT_TRUE(SetWindowTextW(edit, u"short"));
    // Five units of two bytes. The large text's charge has been given back, and the new one went
    // to the same share without a scope.
    EXPECT_EQ(share->GetUsed(), 10u);
    DestroyWindow(edit);
    // Destroying the edit returns the rest, so nothing stays charged to the share.
    EXPECT_EQ(share->GetUsed(), 0u);
}

TEST_F(StandardControls, MouseSelectsAndFocusChangesNotify)
{
    HWND edit = Create(u"Edit", ES_AUTOHSCROLL, 10, 10, 200, 22, 11, u"drag over me");
    HWND other = Create(u"Button", BS_PUSHBUTTON, 10, 60, 75, 23, 12);
    // The drag starts 2 pixels into the edit and ends 195 pixels in, well past the text, so it
    // covers all 12 units.
    Testing::InjectPointerMove(12, 20);
    Testing::InjectButton(0, true);
    Testing::InjectPointerMove(205, 20);
    Testing::InjectButton(0, false);
    Pump();
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 12}));
    EXPECT_EQ(GetCapture(), nullptr);

    g_log.clear();
    SetFocus(other);
    // The button taking the focus adds no command of its own, so the edit's notification stands
    // alone.
    EXPECT_EQ(Codes(), std::vector<int>{EN_KILLFOCUS});
    g_log.clear();
    SetFocus(edit);
    EXPECT_EQ(Codes(), std::vector<int>{EN_SETFOCUS});
}

TEST_F(StandardControls, EditAndStaticAskTheirParentForColoursOnEveryPaint)
{
    HWND edit = Create(u"Edit", ES_AUTOHSCROLL, 10, 10, 200, 22, 11, u"x");
    HWND label = Create(u"Static", SS_LEFT, 10, 40, 200, 22, 12, u"Label");
    const auto messages = [] {
        std::vector<UINT> list;
        for (const auto& entry : g_log)
            list.push_back(entry.message);
        return list;
    };
    // The parent logs erase and print requests as well, so the exact lists below also show that
    // neither control asks for the parent's background here.
    InvalidateRect(edit, nullptr, FALSE);
    InvalidateRect(label, nullptr, FALSE);
    Pump();
    EXPECT_EQ(messages(), (std::vector<UINT>{WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC}));
    g_log.clear();
    EnableWindow(edit, FALSE);
    Pump();
    // A disabled edit asks with the message of a static control, so a parent can tell the two
    // states apart.
    EXPECT_EQ(messages(), std::vector<UINT>{WM_CTLCOLORSTATIC});
    // Static text lets clicks through to its parent.
    EXPECT_EQ(SendMessageW(label, WM_NCHITTEST, 0, MAKELPARAM(20, 50)), HTTRANSPARENT);
}

} // namespace

namespace {

// One picture of every control in its main states, on a parent painted with the face colour.
TEST(StandardControlsPicture, EveryControlInItsStates)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcW;
    c.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    c.lpszClassName = u"ControlsPictureParent";
    RegisterClassExW(&c);
    HWND top = CreateWindowExW(0, u"ControlsPictureParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 270, 125, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_TRUE(top);
    // Unlike the fixture's Create, this pumps nothing: the controls are all painted in the one
    // loop below, after their states are set.
    const auto make = [top](const char16_t* className, const char16_t* text, DWORD style, DWORD exStyle, int x, int y,
                            int width, int height) {
        return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, top,
                               nullptr, nullptr, nullptr);
    };
    make(u"Button", u"Cancel", BS_PUSHBUTTON, 0, 10, 10, 75, 23);
    make(u"Button", u"OK", BS_DEFPUSHBUTTON, 0, 95, 10, 75, 23);
    HWND learn = make(u"Button", u"Learn", BS_AUTOCHECKBOX | BS_PUSHLIKE, 0, 180, 10, 75, 23);
    SendMessageW(learn, BM_SETCHECK, BST_CHECKED, 0);
    make(u"Button", u"Off", BS_AUTOCHECKBOX, 0, 10, 45, 80, 16);
    HWND on = make(u"Button", u"On", BS_AUTOCHECKBOX, 0, 95, 45, 80, 16);
    SendMessageW(on, BM_SETCHECK, BST_CHECKED, 0);
    // A plain check box has no third state to reach by clicking, so the indeterminate mark is set
    // by message, which works on a disabled control too.
    HWND mixed = make(u"Button", u"Mixed", BS_CHECKBOX | WS_DISABLED, 0, 180, 45, 80, 16);
    SendMessageW(mixed, BM_SETCHECK, BST_INDETERMINATE, 0);
    HWND edit = make(u"Edit", u"Selected text", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 10, 70, 150, 22);
    make(u"Edit", u"Disabled", ES_AUTOHSCROLL | WS_DISABLED, WS_EX_CLIENTEDGE, 170, 70, 90, 22);
    make(u"Static", u"Static text wraps at the edge", SS_LEFT, 0, 10, 98, 150, 26);
    // Focus comes before the selection, and the eight units of "Selected" are then drawn
    // highlighted in a focused edit.
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, 8);
    MSG message;
    // Paints everything before the comparison. No keys are injected, so TranslateMessage isn't
    // needed.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string golden = std::string(root) + "/win32/standard_controls.png";
    // With this variable set the stored picture is replaced first, so the comparison below reads
    // the picture just written and can't show a change.
    if (std::getenv("ORLO_WRITE_GOLDEN"))
        Testing::WriteScreenshot(top, golden);
    // The result is the number of a differing row, which points to the control to look at; -1
    // means there is none.
    EXPECT_EQ(Testing::FindRowDifferingFromGolden(top, golden), -1);
    DestroyWindow(top);
}

} // namespace
