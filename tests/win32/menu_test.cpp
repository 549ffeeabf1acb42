/*
 * Drives popup menus with scripted choices, injected keys and clicks, and owner timers, then
 * checks what the owner window is told. TrackPopupMenu runs its own message loop, so input is
 * either queued before the call or injected by a timer hook that fires inside it. The choice is
 * read from the queue afterwards as a WM_MENUCOMMAND. The fixture tests share an owner, a top
 * menu, a sub-menu, the g_onTimer hook and a manual clock that the tests advance themselves. The
 * last two tests use no window: they check memory accounting and the narrow-character item calls.
 */
#include "win32/menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/memory_share.h"
#include "core/message_log.h"
#include "tests/win32/win32_test_helpers.h"
#include "win32/window_driver.h"

using namespace Orlo::Win32;

namespace {

constexpr uint32_t kReturn = 0xFF0D, kEscape = 0xFF1B, kDown = 0xFF54, kRight = 0xFF53;

// Hooks capture a test's locals by reference, so TearDown empties this before it pumps messages
// again.
std::function<void()> g_onTimer;

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && g_onTimer) {
        // Killed before the hook runs, so a timer fires once; a hook that wants another tick sets
        // a new timer, as the picture test does with id 2.
        KillTimer(window, wParam);
        g_onTimer();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The ID is the item count before the insertion plus one, and the data is 0x1000 plus the ID.
// "Recent" is the fourth item, so it gets ID 4 and data 0x1004.
void Append(HMENU menu, const char* text, UINT state = 0, HMENU subMenu = nullptr)
{
    MENUITEMINFOA item;
    item.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_DATA | MIIM_ID | MIIM_STATE | (subMenu ? MIIM_SUBMENU : 0);
    item.fType = MFT_STRING;
    item.fState = state;
    item.wID = UINT(GetMenuItemCount(menu) + 1);
    item.dwItemData = 0x1000 + item.wID;
    item.dwTypeData = const_cast<char*>(text);
    item.hSubMenu = subMenu;
    ASSERT_TRUE(InsertMenuItemA(menu, UINT(GetMenuItemCount(menu)), TRUE, &item));
}

// A separator uses up a position and an ID like any other item, which is why "Recent" sits at
// position 3.
void AppendSeparator(HMENU menu)
{
    MENUITEMINFOA item;
    item.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_ID;
    item.fType = MFT_SEPARATOR;
    item.wID = UINT(GetMenuItemCount(menu) + 1);
    InsertMenuItemA(menu, UINT(GetMenuItemCount(menu)), TRUE, &item);
}

void Press(uint32_t symbol)
{
    Testing::InjectKey(symbol, true);
    Testing::InjectKey(symbol, false);
}

// The menu: "Open" / "Save && Quit\tCtrl+S" (checked) / separator / "Recent" > ("a.txt", "b.txt")
// / "Gone" (greyed); the sub-menu and the top menu notify by position.
class Menus : public testing::Test
{
protected:
    void SetUp() override
    {
        TestHelpers::RegisterTestClass(u"MenuOwner", OwnerProc);
        Testing::UseManualClock(true);
        m_owner = CreateWindowExW(0, u"MenuOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                                  nullptr, nullptr);
        m_menu = CreatePopupMenu();
        m_recent = CreatePopupMenu();
        MENUINFO info;
        info.fMask = MIM_STYLE;
        info.dwStyle = MNS_NOTIFYBYPOS;
        // With this style a choice arrives as WM_MENUCOMMAND, carrying a position and a menu
        // handle, instead of WM_COMMAND with an ID. TakeChoice looks only for the former, so both
        // menus need it.
        SetMenuInfo(m_menu, &info);
        SetMenuInfo(m_recent, &info);
        Append(m_recent, "a.txt");
        Append(m_recent, "b.txt");
        // Positions start at 0: Open 0, Save 1, separator 2, Recent 3, Gone 4. Scripted paths and
        // expected choices use these numbers.
        Append(m_menu, "Open");
        Append(m_menu, "Save && Quit\tCtrl+S", MFS_CHECKED);
        AppendSeparator(m_menu);
        Append(m_menu, "Recent", 0, m_recent);
        Append(m_menu, "Gone", MFS_GRAYED);
        Drain();
    }
    void TearDown() override
    {
        g_onTimer = nullptr;
        DestroyMenu(m_menu); // the sub-menu goes with it
        DestroyWindow(m_owner);
        Drain();
        Testing::UseManualClock(false);
    }
    static void Drain() { TestHelpers::Pump(); }
    // The WM_MENUCOMMAND waiting for the owner as (position, menu); (-1, null) when none.
    std::pair<int, HMENU> TakeChoice()
    {
        MSG message;
        // The filter leaves other messages queued, and PM_REMOVE lets a second call show whether
        // another choice was posted.
        if (!PeekMessageW(&message, m_owner, WM_MENUCOMMAND, WM_MENUCOMMAND, PM_REMOVE))
            return {-1, nullptr};
        return {int(message.wParam), HMENU(message.lParam)};
    }
    // Returns only once the menu has closed. TPM_RIGHTBUTTON lets the right button choose as well
    // as the left.
    BOOL Track(int x = 20, int y = 20) { return TrackPopupMenu(m_menu, TPM_RIGHTBUTTON, x, y, 0, m_owner, nullptr); }

    HWND m_owner = nullptr;
    HMENU m_menu = nullptr;
    HMENU m_recent = nullptr;
};

TEST_F(Menus, ItemsKeepTheirDataAndStatesAndRemovalLeavesSubMenusAlive)
{
    EXPECT_EQ(GetMenuItemCount(m_menu), 5);
    MENUITEMINFOW item;
    item.fMask = MIIM_DATA | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
    ASSERT_TRUE(GetMenuItemInfoW(m_menu, 3, TRUE, &item));
    EXPECT_EQ(item.dwItemData, 0x1004u);
    EXPECT_EQ(item.wID, 4u);
    EXPECT_EQ(item.hSubMenu, m_recent);
    item.fMask = MIIM_STATE;
    item.fState = MFS_CHECKED | MFS_GRAYED;
    EXPECT_TRUE(SetMenuItemInfoW(m_menu, 0, TRUE, &item));
    // Cleared so that the states compared next must come from the read, not from the value just
    // set.
    item.fState = 0;
    GetMenuItemInfoW(m_menu, 0, TRUE, &item);
    EXPECT_EQ(item.fState, MFS_CHECKED | MFS_GRAYED);
    EXPECT_FALSE(GetMenuItemInfoW(m_menu, 9, TRUE, &item));

    // RemoveMenu only detaches the sub-menu. DestroyMenu on the top menu no longer reaches it, so
    // the test has to destroy it itself.
    EXPECT_TRUE(RemoveMenu(m_menu, 3, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(m_menu), 4);
    EXPECT_TRUE(IsMenu(m_recent));
    EXPECT_EQ(GetMenuItemCount(m_recent), 2);
    DestroyMenu(m_recent);
    EXPECT_FALSE(IsMenu(m_recent));
}

TEST_F(Menus, AScriptedChoiceInASubMenuPostsItsPositionAndTheSubMenu)
{
    // Position 3 opens "Recent" and position 1 inside it is "b.txt", so the message names position
    // 1 and the sub-menu's handle.
    Testing::ScriptMenuChoice({3, 1});
    EXPECT_TRUE(Track());
    EXPECT_EQ(TakeChoice(), std::make_pair(1, m_recent));
    EXPECT_EQ(TakeChoice().first, -1); // one message per choice

    // The opened sub-menu is listed after the whole top menu, indented by two spaces. "&&" shows
    // as a single "&", and the tab before the shortcut stays.
    const std::vector<std::string> shown = {
        "Open", "[x] Save & Quit\tCtrl+S", "-", "Recent >", "Gone (grey)", "  a.txt", "  b.txt"};
    EXPECT_EQ(Testing::GetLastMenuShown(), shown);

    struct ScriptCase
    {
        std::vector<int> path;
        int expected;
    };
    // Paths that choose nothing: an empty one, a greyed item, a separator, an item that only opens
    // a sub-menu, and a position past the end. The last case shows that a checked item can still
    // be chosen.
    const ScriptCase cases[] = {{{}, -1}, {{4}, -1}, {{2}, -1}, {{3}, -1}, {{9}, -1}, {{1}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "path of " << c.path.size() << " ending " << (c.path.empty() ? -1 : c.path.back()));
        Testing::ScriptMenuChoice(c.path);
        Track();
        EXPECT_EQ(TakeChoice().first, c.expected);
    }
}

TEST_F(Menus, KeysAndClicksChooseAsAUserDoes)
{
    // Down to "Open", past the separator to "Recent", into it, and the second file.
    for (uint32_t key : {kDown, kDown, kDown, kRight, kDown, kReturn})
        Press(key);
    // The queued keys are read by the menu's loop. Three Downs visit positions 0, 1 and 3; Right
    // opens the sub-menu on its first item, so one more Down reaches position 1.
    Track();
    EXPECT_EQ(TakeChoice(), std::make_pair(1, m_recent));

    Press(kEscape);
    Track();
    EXPECT_EQ(TakeChoice().first, -1);

    // The right button chooses: over "Open" at the menu's top left (opened at (20, 20)).
    Testing::InjectPointerMove(40, 20 + 2 + 11);
    // The pointer is at y = 33, 13 pixels below the menu's top, which falls on the first row.
    Testing::InjectButton(1, true);
    Testing::InjectButton(1, false);
    Track();
    EXPECT_EQ(TakeChoice(), std::make_pair(0, m_menu));

    // A press outside closes it.
    Testing::InjectPointerMove(190, 190);
    Testing::InjectButton(0, true);
    Testing::InjectButton(0, false);
    // Opened at x = 300, so the press at (190, 190) lies to the left of the menu.
    Track(300, 20);
    EXPECT_EQ(TakeChoice().first, -1);
    Drain();
}

TEST_F(Menus, AnItemGreyedWhileTheMenuIsOpenCannotBeChosen)
{
    // The owner's timer runs inside the menu's loop: it greys "Open" and then tries to choose it.
    HWND capturedBefore = nullptr;
    RECT placed{};
    g_onTimer = [&] {
        capturedBefore = GetCapture();
        // The open menu holds the capture, so GetCapture gives its window and with it the place
        // where it was put.
        GetWindowRect(GetCapture(), &placed);
        MENUITEMINFOW item;
        item.fMask = MIIM_STATE;
        item.fState = MFS_GRAYED;
        SetMenuItemInfoW(m_menu, 0, TRUE, &item);
        Press(kDown);
        Press(kReturn);
        // Return must not choose the greyed item, so the menu is still open here and needs Escape
        // for Track to return.
        Press(kEscape);
    };
    SetCapture(m_owner);
    SetTimer(m_owner, 1, 10, nullptr);
    // The timer is due after 10 and the clock moves 20, so it is already due when the menu's loop
    // starts.
    Testing::AdvanceClock(20);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    Track(width - 5, height - 5); // opened at the corner: moved inside the screen
    EXPECT_EQ(TakeChoice().first, -1);
    EXPECT_NE(capturedBefore, m_owner); // the menu took the capture
    EXPECT_NE(GetCapture(), m_owner);
    EXPECT_LE(placed.right, width);
    EXPECT_LE(placed.bottom, height);
    // An untouched rectangle of zeros would pass the two checks above; a positive width shows that
    // the hook ran and filled it.
    EXPECT_GT(placed.right - placed.left, 0);
}

// The top menu with "Recent" highlighted and open: check mark, shortcut, separator, arrow and a
// greyed item, drawn while the menu's loop runs.
TEST_F(Menus, PictureOfAnOpenMenu)
{
    int tick = 0;
    g_onTimer = [&] {
        // The first tick types the keys, and the second compares the picture once the menu's loop
        // has handled them.
        if (++tick == 1) {
            for (uint32_t key : {kDown, kDown, kDown, kRight})
                Press(key);
            SetTimer(m_owner, 2, 10, nullptr); // after the keys and the paints they cause
            Testing::AdvanceClock(20);
            return;
        }
        TestHelpers::ExpectMatchesGolden(GetCapture(), "open_menu.png");
        // One Escape closes the sub-menu, the next the top menu.
        Press(kEscape);
        Press(kEscape);
    };
    SetTimer(m_owner, 1, 10, nullptr);
    Testing::AdvanceClock(20);
    Track();
    // Two ticks prove that the picture was compared; a menu that closed early would otherwise pass
    // unnoticed.
    EXPECT_EQ(tick, 2);
    EXPECT_EQ(TakeChoice().first, -1);
}

TEST_F(Menus, OnlyAScriptedMenuIsRecordedAndALabelShowsItsFirstUnits)
{
    Append(m_menu, std::string(100000, 'w').c_str());
    Testing::ScriptMenuChoice({});
    Track();
    const std::vector<std::string> shown = Testing::GetLastMenuShown();
    // Five items from SetUp and the long one. The empty script opens no sub-menu, so "a.txt" and
    // "b.txt" are not listed.
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown.back().size(), 512u);

    Press(kEscape); // a user's menu: nothing is kept of it
    Track();
    EXPECT_TRUE(Testing::GetLastMenuShown().empty());
}

} // namespace

TEST(MenuItemsShare, ItemsCountInTheShareOfTheSkinThatMadeThemWhileTheyLive)
{
    Orlo::CoreUtilities::CMemMessageLog messages;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(64) << 10, &messages);
    const std::string text(10000, 't'); // 20,000 bytes as an item keeps it
    MENUITEMINFOA item;
    item.fMask = MIIM_STRING;
    item.dwTypeData = const_cast<char*>(text.c_str());
    HMENU menu = nullptr;
    {
        // The scope covers only the creation. The items outlive it, and the calls after it must
        // still be counted in the same share.
        const Orlo::Core::CMemoryShareScope scope(share);
        menu = CreatePopupMenu();
        int made = 0;
        for (int i = 0; i < 10; ++i)
            made += InsertMenuItemA(menu, 0, TRUE, &item) ? 1 : 0;
        // The share holds 65,536 bytes. Three texts take 60,000, and a fourth would need 80,000 in
        // all, so the other seven insertions are refused.
        EXPECT_EQ(made, 3);
    }
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_TRUE(share->WasRefused());
    // Seven refusals, but a single message in the log.
    EXPECT_EQ(messages.GetTotalCount(), 1u);
    const uint64_t three = share->GetUsed();
    EXPECT_GE(three, 60000u);

    // A text set later, outside the skin's work, counts where its item does.
    const std::string longer(40000, 'l');
    item.dwTypeData = const_cast<char*>(longer.c_str());
    // 40,000 units take 80,000 bytes, more than the whole share, so the change is refused.
    EXPECT_FALSE(SetMenuItemInfoA(menu, 0, TRUE, &item));
    item.dwTypeData = const_cast<char*>("s");
    EXPECT_TRUE(SetMenuItemInfoA(menu, 0, TRUE, &item));
    // A one-letter text replaces one of 20,000 bytes; the bound of 19,000 leaves some slack for
    // bookkeeping.
    EXPECT_LT(share->GetUsed(), three - 19000);
    EXPECT_TRUE(RemoveMenu(menu, 0, MF_BYPOSITION));
    DestroyMenu(menu);
    // One item was removed and two went with the menu; both ways must give the memory back.
    EXPECT_EQ(share->GetUsed(), 0u);
}

TEST(MenuItemsA, ANullRecordIsAnEmptyItemAndTextsChangeOnlyWhenTheMaskNamesThem)
{
    HMENU menu = CreatePopupMenu();
    EXPECT_TRUE(InsertMenuItemA(menu, 0, TRUE, nullptr));
    EXPECT_EQ(GetMenuItemCount(menu), 1);

    MENUITEMINFOA item;
    item.fMask = MIIM_STRING;
    // UTF-8 for U+00DC. The literal is split because a hex escape takes in every hex digit that
    // follows, and the "b" would count as one.
    item.dwTypeData = const_cast<char*>("\xc3\x9c"
                                        "bung");
    ASSERT_TRUE(SetMenuItemInfoA(menu, 0, TRUE, &item));
    item.fMask = MIIM_ID; // the text is not named: it stays
    item.wID = 7;
    item.dwTypeData = const_cast<char*>("ignored");
    ASSERT_TRUE(SetMenuItemInfoA(menu, 0, TRUE, &item));

    char16_t text[16] = {};
    MENUITEMINFOW read;
    read.fMask = MIIM_STRING | MIIM_ID;
    read.dwTypeData = text;
    // The buffer's size in UTF-16 units; the five-unit text and its terminator fit.
    read.cch = 16;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &read));
    EXPECT_EQ(std::u16string(text), u"\u00dcbung");
    EXPECT_EQ(read.wID, 7u);
    DestroyMenu(menu);
}
