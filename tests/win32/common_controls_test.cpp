/*
 * Tests the tab control, the tooltip, dialogs built from in-memory templates, and MulDiv. The
 * parent window logs tab notifications with the selection at that moment and can refuse a change
 * through a global flag; a separate dialog procedure logs initialisation and commands to its own
 * list. Input is injected under a manual clock and pumped, so delays such as the tooltip's pass
 * only when a test advances the clock. Appearance is compared with golden pictures, which an
 * environment variable makes the test write first.
 */
#include "win32/common_controls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32/dialog_template.h"
#include "win32/golden_pictures.h"
#include "win32/message_box.h"
#include "win32/standard_controls.h"
#include "win32/window_driver.h"
#include "tests/win32/win32_test_helpers.h"

using namespace Orlo::Win32;

// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its C name, so it must stay outside the unnamed
    // namespace. Each line of the string is one suppression, matched against the frames of a
    // leak's stack.
    return "leak:libfontconfig.so\n";
}

namespace {

std::vector<std::string> g_log;
// The answer to TCN_SELCHANGING: non-zero refuses the change. SetUp puts it back to 0 so a refusal
// does not leak into the next test.
LRESULT g_refuseChange = 0;

void Pump()
{
    MSG message;
    // Takes messages until the queue is empty and then returns; GetMessageW would block there.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Asked during the notification, so "changing" carries the old tab and "change" the new
        // one.
        const auto selection = SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0);
        g_log.push_back((header->code == TCN_SELCHANGING ? "changing " : "change ") +
                        std::to_string(selection));
        return header->code == TCN_SELCHANGING ? g_refuseChange : 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class CommonControls : public testing::Test
{
protected:
    void SetUp() override
    {
        TestHelpers::RegisterTestClass(u"CommonControlsParent", ParentProc);
        Testing::UseManualClock(true);
        g_log.clear();
        g_refuseChange = 0;
        m_parent = CreateWindowExW(0, u"CommonControlsParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_parent);
        Pump();
    }
    void TearDown() override
    {
        // Guards against a parent that was not created or that the test has already destroyed.
        if (IsWindow(m_parent))
            DestroyWindow(m_parent);
        Pump();
        Testing::UseManualClock(false);
    }
    // Takes the labels by value because pszText is a pointer to writable text, which a const
    // string would not give.
    HWND MakeTabs(std::vector<std::u16string> labels)
    {
        HWND tabs = CreateWindowExW(0, u"SysTabControl32", nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10,
                                    10, 300, 150, m_parent, nullptr, nullptr, nullptr);
        for (auto& label : labels) {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = label.data();
            // Inserting at the current count appends, so the tabs keep the order of the labels.
            SendMessageW(tabs, TCM_INSERTITEMW, SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0),
                         reinterpret_cast<LPARAM>(&item));
        }
        Pump();
        return tabs;
    }
    static void Click(int x, int y)
    {
        Testing::InjectPointerMove(x, y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
        // Handles the click before the clock moves, so it is processed at its own time; the second
        // that follows keeps the next click from pairing with it as a double click.
        Pump();
        Testing::AdvanceClock(1000);
    }

    HWND m_parent = nullptr;
};

TEST_F(CommonControls, TabsNotifyUserChangesOnlyAndMayBeRefused)
{
    // With no tabs there is no selection, reported as -1.
    HWND tabs = MakeTabs({});
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), -1);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    std::u16string first = u"First", second = u"Second";
    item.pszText = first.data();
    EXPECT_EQ(SendMessageW(tabs, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0); // the first tab is selected
    item.pszText = second.data();
    SendMessageW(tabs, TCM_INSERTITEMW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 1, 0), 0); // the previous one, and no notification
    // An index past the end fails and leaves tab 1 selected, as "changing 1" shows after the click
    // below.
    EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 5, 0), -1);
    EXPECT_TRUE(g_log.empty());

    Click(10 + 2 + 5, 10 + 10); // on the first tab
    EXPECT_EQ(g_log, (std::vector<std::string>{"changing 1", "change 0"}));
    g_log.clear();
    // Right would go from tab 0 to tab 1. With the refusal only "changing 0" is logged: no
    // "change" follows and the selection stays at 0.
    g_refuseChange = 1;
    Testing::InjectKey(0xff53, true); // Right, the control having the focus from the click
    Testing::InjectKey(0xff53, false);
    Pump();
    EXPECT_EQ(g_log, (std::vector<std::string>{"changing 0"}));
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);

    EXPECT_EQ(SendMessageW(tabs, TCM_DELETEALLITEMS, 0, 0), TRUE);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), -1);
}

// At 2x the labels' font is twice as tall: so is the row of tabs, and a click in its lower half
// is on a tab, not on the page.
TEST_F(CommonControls, TheRowOfTabsGrowsWithTheScale)
{
    // Set before the tabs are made, so they are laid out at the doubled size from the start.
    Testing::SetScale(2.0);
    HWND tabs = MakeTabs({u"First", u"Second"});
    // Selects the second tab first, so that the click on the first has a visible effect.
    SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
    Click(10 + 2 + 5, 10 + 36);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
    // The scale is shared by the tests in the process, so it is put back. The checks above are
    // EXPECTs, which do not leave the function early on a failure.
    Testing::SetScale(1.0);
}

TEST_F(CommonControls, TabsAndATooltipLookAsTheirGoldenPictures)
{
    HWND tabs = MakeTabs({u"Filter", u"Envelope", u"LFO"});
    SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
    HWND tip = CreateWindowExW(0, u"tooltips_class32", nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 10, 10,
                               m_parent, nullptr, nullptr, nullptr);
    std::u16string text = u"Cutoff frequency\nDrag or type a value";
    TOOLINFOW info{};
    // The size of the structure with 8-byte pointers: 4 + 4 + 8 + 8 + 16 for the rectangle, then
    // four members of 8, which makes 72.
    info.cbSize = 72;
    // TTF_IDISHWND makes uId a window handle, so the tool is that whole window and needs no
    // rectangle.
    info.uFlags = TTF_IDISHWND | TTF_TRANSPARENT;
    info.hwnd = m_parent;
    info.uId = reinterpret_cast<UINT_PTR>(m_parent);
    info.lpszText = text.data();
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    // Setting a maximum width is what lets a tooltip have several lines. 4096 is far wider than
    // the text, so the only break is the one at the newline.
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 4096);
    Testing::InjectPointerMove(40, 100);
    // The tooltip does not watch the mouse itself: the move has to be relayed to it, and that
    // starts its delay. The clock is then advanced by the double-click time, which is the default
    // delay, and the pump lets the tip appear.
    MSG move{m_parent, WM_MOUSEMOVE, 0, 0, 0, {}};
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
    Testing::AdvanceClock(GetDoubleClickTime());
    Pump();
    ASSERT_TRUE(Testing::GetTooltipView(tip).shown);
    // The tip was created with neither WS_POPUP nor any extended style, so these three checks show
    // that the class adds them itself and that the parent passed in becomes the owner.
    EXPECT_EQ(GetWindow(tip, GW_OWNER), m_parent);
    EXPECT_TRUE(DWORD(GetWindowLongW(tip, GWL_STYLE)) & WS_POPUP);
    EXPECT_EQ(DWORD(GetWindowLongW(tip, GWL_EXSTYLE)) & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW),
              WS_EX_TOPMOST | WS_EX_TOOLWINDOW);

    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string tabsGolden = std::string(root) + "/win32/tab_control.png";
    const std::string tipGolden = std::string(root) + "/win32/tooltip.png";
    // When writing, the pictures are compared with what was just saved, so such a run updates them
    // and does not test them.
    if (std::getenv("ORLO_WRITE_GOLDEN")) {
        Testing::WriteScreenshot(m_parent, tabsGolden);
        Testing::WriteScreenshot(tip, tipGolden);
    }
    // -1 means that no row differs; otherwise the result is the row that does.
    EXPECT_EQ(Testing::FindRowDifferingFromGolden(m_parent, tabsGolden), -1);
    EXPECT_EQ(Testing::FindRowDifferingFromGolden(tip, tipGolden), -1);
}

TEST_F(CommonControls, ATipNearTheScreenCornerStaysOnTheScreen)
{
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // Moves the tool into the bottom right corner, so that it still lies under a pointer 10 pixels
    // from both edges. There the tip fits neither to the right nor below.
    SetWindowPos(m_parent, nullptr, width - 100, height - 50, 100, 50, SWP_NOZORDER);
    HWND tip = CreateWindowExW(0, u"tooltips_class32", nullptr, TTS_ALWAYSTIP, 0, 0, 10, 10, m_parent,
                               nullptr, nullptr, nullptr);
    std::u16string text = u"A tip wider than the space left of the pointer";
    TOOLINFOW info{72, TTF_IDISHWND, m_parent, reinterpret_cast<UINT_PTR>(m_parent), {}, nullptr, text.data(),
                   0,  nullptr};
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    Testing::InjectPointerMove(width - 10, height - 10);
    MSG move{m_parent, WM_MOUSEMOVE, 0, 0, 0, {}};
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
    Testing::AdvanceClock(GetDoubleClickTime());
    Pump();
    ASSERT_TRUE(Testing::GetTooltipView(tip).shown);
    RECT r{};
    GetWindowRect(tip, &r);
    EXPECT_LE(r.right, width);
    // Keeping the tip on the screen by sliding it up alone could put it over the pointer; its
    // bottom must be at or above the pointer's y, height - 10.
    EXPECT_LE(r.bottom, height - 10); // above the pointer
    EXPECT_GE(r.left, 0);
}

// --- Dialogs from templates ---

std::vector<std::string> g_dialogLog;

intptr_t LoggingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // wParam is the control about to get the focus and lParam the value given at creation.
    // Returning TRUE lets the dialog set that focus; FALSE would mean the procedure had set it
    // itself.
    case WM_INITDIALOG: {
        char16_t text[16]{};
        GetWindowTextW(reinterpret_cast<HWND>(wParam), text, 16);
        // Copies exactly three characters, enough for "Yes", narrowing each one, which is fine for
        // ASCII labels.
        g_dialogLog.push_back("init " + std::to_string(lParam) + " first stop " +
                              std::string(text, text + 3));
        return TRUE;
    }
    // Only logs: no command closes the dialog, so one test can send several in a row.
    case WM_COMMAND:
        g_dialogLog.push_back("command " + std::to_string(LOWORD(wParam)));
        return TRUE;
    default:
        (void)dialog;
        return FALSE;
    }
}

// Writes a template: a caption, a static and two push buttons (the second the default).
std::vector<uint8_t> MakeTemplate(DWORD style)
{
    std::vector<uint8_t> bytes;
    // The template is a stream of 16-bit little-endian words, so text and markers go through this
    // helper.
    auto word = [&](WORD w) {
        bytes.push_back(uint8_t(w & 0xFF));
        bytes.push_back(uint8_t(w >> 8));
    };
    auto text = [&](const std::u16string& s) {
        for (char16_t c : s)
            word(WORD(c));
        word(0);
    };
    // Copies the structure's bytes as they lie in memory, so its layout must be that of the
    // template, without padding at the end.
    auto record = [&](const auto& r) {
        const auto* raw = reinterpret_cast<const uint8_t*>(&r);
        bytes.insert(bytes.end(), raw, raw + sizeof r);
    };
    // The third value is the number of items and must match the item calls below.
    record(DLGTEMPLATE{style, 0, 3, 0, 0, 160, 60});
    // Two empty entries: no menu, and the standard dialog class. The caption follows. No font
    // comes after it, because the callers' styles do not include DS_SETFONT.
    word(0);
    word(0);
    text(u"Question");
    auto item = [&](DWORD itemStyle, short x, WORD id, WORD atom, const std::u16string& label) {
        // Each item starts at a multiple of 4 bytes. The header, two words and caption take 18 + 4
        // + 18 = 40, so the first needs no filler; it takes 38 bytes, and the second moves from 78
        // to 80.
        while (bytes.size() % 4)
            bytes.push_back(0);
        record(DLGITEMTEMPLATE{itemStyle, 0, x, 30, 50, 14, id});
        // 0xFFFF announces that the class is given as an atom in the next word and not as a name.
        word(0xFFFF);
        word(atom);
        text(label);
        // The size of the item's creation data: none.
        word(0);
    };
    item(WS_CHILD | WS_VISIBLE, 5, 1001, kStaticAtom, u"Go on?");
    item(WS_CHILD | WS_VISIBLE | WS_TABSTOP, 60, 23, kButtonAtom, u"Yes");
    item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 110, 24, kButtonAtom, u"No");
    return bytes;
}

TEST_F(CommonControls, DialogsAreBuiltFromTheirTemplateInDialogUnits)
{
    g_dialogLog.clear();
    const std::vector<uint8_t> bytes = MakeTemplate(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
    HWND dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()),
                                             m_parent, &LoggingDialogProc, 42);
    ASSERT_TRUE(dialog);
    // The static comes first in the template but is no tab stop, so the first stop is the "Yes"
    // button.
    EXPECT_EQ(g_dialogLog, (std::vector<std::string>{"init 42 first stop Yes"}));
    EXPECT_TRUE(IsWindowVisible(dialog));
    char16_t caption[16]{};
    GetWindowTextW(dialog, caption, 16);
    EXPECT_EQ(std::u16string(caption), u"Question");
    // Template order, the first control on top.
    EXPECT_EQ(GetWindow(dialog, GW_CHILD), GetDlgItem(dialog, 1001));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 23));
    // The low word is the horizontal base unit and the high word the vertical one. A dialog unit
    // is a quarter of the first or an eighth of the second: with a base width of 8, 160 units give
    // 320 pixels. The template's size is that of the client area, without the caption.
    const LONG units = GetDialogBaseUnits();
    RECT client{}, yes{};
    GetClientRect(dialog, &client);
    GetWindowRect(GetDlgItem(dialog, 23), &yes);
    EXPECT_EQ(client.right, MulDiv(160, LOWORD(DWORD(units)), 4));
    EXPECT_EQ(client.bottom, MulDiv(60, HIWORD(DWORD(units)), 8));
    EXPECT_EQ(yes.right - yes.left, MulDiv(50, LOWORD(DWORD(units)), 4));

    // Hands the key straight to the dialog's keyboard handling, past the queue, addressed to
    // whichever control has the focus at that moment.
    auto key = [&](WPARAM virtualKey) {
        MSG message{GetFocus(), WM_KEYDOWN, virtualKey, 0, 0, {}};
        return IsDialogMessageW(dialog, &message);
    };
    g_dialogLog.clear();
    EXPECT_TRUE(key(VK_RETURN)); // the focused push button
    EXPECT_TRUE(key(VK_TAB));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 24));
    EXPECT_TRUE(key(VK_TAB)); // wraps around, the static is no tab stop
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 23));
    // Escape sends the cancel command, IDCANCEL = 2, as does WM_CLOSE further down; hence "command
    // 2" twice in the log.
    EXPECT_TRUE(key(VK_ESCAPE));
    EXPECT_FALSE(key('A'));
    SetFocus(GetDlgItem(dialog, 1001));
    EXPECT_TRUE(key(VK_RETURN)); // no push button focused: the default one
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(g_dialogLog, (std::vector<std::string>{"command 23", "command 2", "command 24", "command 2"}));
    // A message for a window outside the dialog must be left to the caller, even for a key the
    // dialog would use.
    MSG elsewhere{m_parent, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_FALSE(IsDialogMessageW(dialog, &elsewhere));
    DestroyWindow(dialog);
}

TEST_F(CommonControls, ABrokenTemplateMakesNoDialog)
{
    std::vector<uint8_t> bytes = MakeTemplate(WS_POPUP);
    // The reader goes on to a fourth item and meets the 0xFF bytes. The 64 added bytes hold the
    // filler and the 18-byte item record, so the failure comes from the content and not simply
    // from the end of the buffer.
    reinterpret_cast<DLGTEMPLATE*>(bytes.data())->cdit = 4; // one item more than written
    bytes.resize(bytes.size() + 64, 0xFF);                  // followed by garbage, not a template
    EXPECT_EQ(CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()),
                                         m_parent, &LoggingDialogProc, 0),
              nullptr);
    EXPECT_EQ(CreateDialogIndirectParamW(nullptr, nullptr, m_parent, &LoggingDialogProc, 0), nullptr);
}

TEST(MulDiv, RoundsHalvesAwayFromZero)
{
    struct Case
    {
        int a, b, c, expected;
    };
    // The product is divided and rounded to the nearest: 38 * 7 / 4 = 66.5 gives 67, and -3 / 2 =
    // -1.5 gives -2, not -1. Division by zero gives -1.
    const Case cases[] = {
        {38, 7, 4, 67}, {12, 13, 8, 20}, {3, 1, 2, 2}, {-3, 1, 2, -2},
        {3, -1, 2, -2}, {5, 1, 0, -1},   {0, 9, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

} // namespace
