/*
 * Drives a drop-down list combo box with injected pointer, key and window messages, and checks
 * which notifications its parent gets and what is painted. The parent's window procedure appends
 * to two global lists, a notification code and the selection at that moment, so a test can compare
 * both the order of the codes and the point at which the selection moves. The fixture builds the
 * parent and the combo box under a manual clock, then empties the lists so that set-up leaves
 * nothing in them. A test injects its input, pumps the messages, and only then reads the lists,
 * the selection or the pixels.
 */
#include "win32/combo_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/standard_controls.h"
#include "tests/win32/win32_test_helpers.h"
#include "win32/scroll_bar.h"
#include "win32/window_driver.h"

using namespace Orlo::Win32;

namespace {

// X11 key symbols, not Windows virtual key codes: the injected input enters below the translation
// to window messages.
constexpr uint32_t kReturn = 0xFF0D, kEscape = 0xFF1B, kDown = 0xFF54;
// As a 0xRRGGBB pixel this is 0xC81E1E (200 = 0xC8, 30 = 0x1E), the value the redraw test looks
// for.
constexpr COLORREF kParentColour = RGB(200, 30, 30);

std::vector<int> g_codes; // notification codes other than the focus ones
// Runs parallel to g_codes: entry i is the selection while code i was being delivered. Both are
// cleared together where a test compares both.
std::vector<int> g_selectionAtCode;

LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The focus codes are left out because a click or SetFocus would mix them into the expected
    // sequences.
    if (message == WM_COMMAND && HIWORD(wParam) != CBN_SETFOCUS && HIWORD(wParam) != CBN_KILLFOCUS) {
        g_codes.push_back(HIWORD(wParam));
        // For WM_COMMAND from a control, lParam is the control's window. Asking it here, inside
        // the notification, shows whether the selection had already changed when the code was
        // sent; reading it after the pump would show only the final state.
        g_selectionAtCode.push_back(int(SendMessageW(HWND(lParam), CB_GETCURSEL, 0, 0)));
        return 0;
    }
    // Paints a known colour over a rectangle larger than the 300 x 300 parent, so a pixel of any
    // other colour must come from a child.
    if (message == WM_ERASEBKGND) {
        RECT all{0, 0, 1000, 1000};
        HBRUSH brush = CreateSolidBrush(kParentColour);
        FillRect(HDC(wParam), &all, brush);
        DeleteObject(brush);
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A combo box of 120 x 23 at (10, 10) in a top-level window at the screen's origin, with four items.
class ComboBox : public testing::Test
{
protected:
    void SetUp() override
    {
        TestHelpers::RegisterTestClass(u"ComboParent", ParentProc);
        // Set before the windows exist, so their timing follows AdvanceClock from the start and
        // not real time.
        Testing::UseManualClock(true);
        m_parent = CreateWindowExW(0, u"ComboParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr,
                                   nullptr, nullptr);
        // For a child window the menu argument is the control's identifier, here 5. ParentProc
        // ignores it and uses the window handle instead.
        m_combo = CreateWindowExW(WS_EX_CLIENTEDGE, u"ComboBox", u"",
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 10, 10, 120, 23,
                                  m_parent, reinterpret_cast<HMENU>(uintptr_t(5)), nullptr, nullptr);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(m_combo);
        for (const char16_t* item : {u"Off", u"Low", u"Mid", u"High"})
            SendMessageW(m_combo, CB_ADDSTRING, 0, LPARAM(item));
        // Tests start from item 1, "Low", so there are neighbours on both sides.
        SendMessageW(m_combo, CB_SETCURSEL, 1, 0);
        Pump();
        g_codes.clear();
        g_selectionAtCode.clear();
    }
    void TearDown() override
    {
        // Destroys the combo box too, as a child of the parent.
        DestroyWindow(m_parent);
        Pump();
        Testing::UseManualClock(false);
    }
    static void Pump() { TestHelpers::Pump(); }
    static void InjectClick(int x, int y)
    {
        Testing::InjectPointerMove(x, y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
        // The manual clock stands still by itself, so without this step two clicks would fall at
        // the same instant and could pair up as a double click.
        Testing::AdvanceClock(1000);
    }
    static void InjectPress(uint32_t symbol)
    {
        Testing::InjectKey(symbol, true);
        Testing::InjectKey(symbol, false);
    }
    // The screen point in the middle of an item of the open list, which opens below the field.
    static POINT ItemPoint(int item) { return {60, 10 + 23 + 1 + item * 18 + 9}; }
    int Selection() const { return int(SendMessageW(m_combo, CB_GETCURSEL, 0, 0)); }

    HWND m_parent = nullptr;
    HWND m_combo = nullptr;
};

TEST_F(ComboBox, ItemsAndSelectionMessagesAnswerWithoutNotifying)
{
    EXPECT_EQ(SendMessageW(m_combo, CB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageW(m_combo, CB_ADDSTRING, 0, LPARAM(u"Max")), 4); // appended, not sorted
    char16_t text[16]{};
    // The result is the length without the terminator: 3 for "Mid".
    EXPECT_EQ(SendMessageW(m_combo, CB_GETLBTEXT, 2, LPARAM(text)), 3);
    EXPECT_EQ(std::u16string(text), u"Mid");
    EXPECT_EQ(SendMessageW(m_combo, CB_SETCURSEL, 3, 0), 3);
    // Five items are present, so index 9 is out of range. That is an error and also clears the
    // selection, which the next line sees as -1.
    EXPECT_EQ(SendMessageW(m_combo, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_EQ(Selection(), -1);
    // Tells a dialog to leave arrows and characters to the control and not use them for moving the
    // focus.
    EXPECT_EQ(SendMessageW(m_combo, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_WANTARROWS);
    SendMessageW(m_combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(m_combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_TRUE(g_codes.empty());
}

// One gesture, played in a fixed order: the opening click, then the keys, then the optional second
// click. The two expected lists must have equal length, one selection for each code.
struct GestureCase
{
    const char* name;
    std::vector<uint32_t> keysAfterOpening;
    POINT clickAfterOpening; // x < 0: none
    std::vector<int> codes;
    std::vector<int> selectionAtEachCode; // SELCHANGE already sees the new selection
};

// Opening with a click, then choosing or dismissing: SELENDOK comes before SELCHANGE, a dismissal
// gives SELENDCANCEL, and the selection changes only with a choice.
TEST_F(ComboBox, AChoiceInTheOpenListIsNotifiedInOrderAndADismissalCancels)
{
    // The list opens at y = 34 with rows of 18, so ItemPoint(3) is y = 34 + 54 + 9 = 97. In
    // "keys", two Downs go from item 1 to item 3, yet SELENDOK still sees 1 and only SELCHANGE
    // sees 3. In "escape" the Down moves within the list without touching the selection. Choosing
    // the item already selected still sends SELCHANGE.
    const GestureCase cases[] = {
        {"click an item", {}, ItemPoint(3), {CBN_DROPDOWN, CBN_SELENDOK, CBN_SELCHANGE, CBN_CLOSEUP}, {1, 1, 3, 3}},
        {"click the same item", {}, ItemPoint(1), {CBN_DROPDOWN, CBN_SELENDOK, CBN_SELCHANGE, CBN_CLOSEUP},
         {1, 1, 1, 1}},
        {"keys", {kDown, kDown, kReturn}, {-1, 0}, {CBN_DROPDOWN, CBN_SELENDOK, CBN_SELCHANGE, CBN_CLOSEUP},
         {1, 1, 3, 3}},
        {"escape", {kDown, kEscape}, {-1, 0}, {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}, {1, 1, 1}},
        {"click elsewhere", {}, {250, 250}, {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case shares the same combo box, so the selection the previous one left behind is
        // put back before the lists are emptied.
        SendMessageW(m_combo, CB_SETCURSEL, 1, 0);
        g_codes.clear();
        g_selectionAtCode.clear();
        // Inside the field, which covers x 10 to 130 and y 10 to 33.
        InjectClick(60, 20);
        for (uint32_t key : c.keysAfterOpening)
            InjectPress(key);
        if (c.clickAfterOpening.x >= 0)
            InjectClick(c.clickAfterOpening.x, c.clickAfterOpening.y);
        Pump();
        EXPECT_EQ(g_codes, c.codes);
        EXPECT_EQ(g_selectionAtCode, c.selectionAtEachCode);
        // The list must be closed again, or the next case's first click would not be an opening
        // one.
        EXPECT_EQ(SendMessageW(m_combo, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    }
}

TEST_F(ComboBox, ArrowsOnTheClosedFieldChooseTheNeighbourItem)
{
    SetFocus(m_combo);
    InjectPress(kDown);
    Pump();
    EXPECT_EQ(Selection(), 2);
    // No DROPDOWN or CLOSEUP here: the arrow chooses directly, without opening the list.
    EXPECT_EQ(g_codes, (std::vector<int>{CBN_SELENDOK, CBN_SELCHANGE}));
    g_codes.clear();
    SendMessageW(m_combo, CB_SETCURSEL, 3, 0);
    InjectPress(kDown); // already the last: nothing
    Pump();
    EXPECT_TRUE(g_codes.empty());
}

TEST_F(ComboBox, NothingIsPaintedWhileRedrawingIsOff)
{
    SendMessageW(m_combo, WM_SETREDRAW, FALSE, 0);
    InvalidateRect(m_parent, nullptr, TRUE);
    // Repaints the parent and its children at once. The point (40, 21) tested below lies within
    // the combo box, so red there means the parent's erase reached it and the combo box drew
    // nothing over it.
    RedrawWindow(m_parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    EXPECT_EQ(Testing::GetBackingPixel(m_parent, 40, 21) & 0xFFFFFF, 0xC81E1Eu); // the parent's red
    SendMessageW(m_combo, WM_SETREDRAW, TRUE, 0);
    // Asks for the repaint explicitly, with RDW_FRAME so that the border is drawn again along with
    // the inside.
    RedrawWindow(m_combo, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    Pump();
    EXPECT_NE(Testing::GetBackingPixel(m_parent, 40, 21) & 0xFFFFFF, 0xC81E1Eu);
}

// A focused list with its selection, a disabled one, and a window with both scroll bars.
TEST_F(ComboBox, PictureOfTheFieldsAndOfAWindowsScrollBars)
{
    HWND disabled = CreateWindowExW(WS_EX_CLIENTEDGE, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 140,
                                    10, 100, 23, m_parent, nullptr, nullptr, nullptr);
    SendMessageW(disabled, CB_ADDSTRING, 0, LPARAM(u"Disabled"));
    SendMessageW(disabled, CB_SETCURSEL, 0, 0);
    EnableWindow(disabled, FALSE);
    // Uses the parent's class, so its client area is filled with the same red and the bars stand
    // out in the picture.
    HWND scrolled = CreateWindowExW(0, u"ComboParent", u"", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 10, 50,
                                    150, 100, m_parent, nullptr, nullptr, nullptr);
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = 299;
    info.nPage = 100;
    info.nPos = 100;
    SetScrollInfo(scrolled, SB_VERT, &info, TRUE);
    SetScrollInfo(scrolled, SB_HORZ, &info, TRUE);
    // Focus is part of the picture, so it is set last, after the other windows are made and before
    // the pump that paints them.
    SetFocus(m_combo);
    Pump();
    TestHelpers::ExpectMatchesGolden(m_parent, "combo_box_and_scroll_bars.png");
}

} // namespace
