#include "gui/menus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/graphics_base.h"
#include "gui/cursors.h"
#include "system/shell.h"
#include "tests/datamodel/event_counter.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;

namespace {

std::vector<std::string> g_steps;

class CTestAction final : public DataModel::Objects::IConstAction
{
public:
    explicit CTestAction(const char* name, bool* deleted = nullptr) : m_info(name), m_deleted(deleted) {}
    ~CTestAction() override
    {
        if (m_deleted)
            *m_deleted = true;
    }
    void SetEnabled(bool enabled)
    {
        m_enabled = enabled;
        m_enableChanged.Notify();
    }
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChanged; }
    void Execute() override
    {
        g_steps.push_back(std::string("run ") + m_info.GetName());
        ranInGesture = System::IsInUserGesture();
        ranInPaste = System::IsInUserPaste();
        if (during) {
            during();
            g_steps.push_back(std::string("done ") + m_info.GetName()); // still alive
        }
    }
    bool IsExecuting() const override { return false; }
    Core::IEventProvider* GetExecutingChangedEvent() override { return &m_executingChanged; }
    const DataModel::Objects::IConstActionInfo* GetInfo() const override { return &m_info; }
    bool ranInGesture = false;
    bool ranInPaste = false;
    std::function<void()> during;

private:
    DataModel::Objects::CActionInfo m_info;
    bool m_enabled = true;
    bool* m_deleted;
    Core::CEventProvider m_enableChanged;
    Core::CEventProvider m_executingChanged;
};

std::u16string ItemText(IMenu& menu, int position)
{
    char16_t text[64]{};
    MENUITEMINFOW info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 64;
    GetMenuItemInfoW(menu.GetHandle(), UINT(position), TRUE, &info);
    return text;
}

UINT ItemState(IMenu& menu, int position, UINT mask = MIIM_STATE)
{
    MENUITEMINFOW info;
    info.fMask = mask;
    GetMenuItemInfoW(menu.GetHandle(), UINT(position), TRUE, &info);
    return mask == MIIM_ID ? info.wID : info.fState;
}

class Menus : public testing::Test
{
protected:
    void SetUp() override
    {
        g_steps.clear();
        InstallAcceleratorTable(&m_table);
        WNDCLASSEXA owner{};
        owner.cbSize = sizeof owner;
        owner.lpfnWndProc = DefWindowProcW;
        owner.lpszClassName = "MenuTestOwner";
        RegisterClassExA(&owner);
        m_owner = CreateWindowExA(0, "MenuTestOwner", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        InstallAcceleratorTable(nullptr);
        DestroyWindow(m_owner);
        TestHelpers::Pump();
    }

    CAcceleratorTable m_table;
    HWND m_owner = nullptr;
};

TEST_F(Menus, TextsShowAmpersandsAndShortcutsAndIdsFollowPositions)
{
    CTestAction save("Save & Quit"), shifted("Open"); // actions outlive the menu that shows them
    CPopupMenu menu;
    EXPECT_EQ(menu.AddItem(&save, false, "s"), 0);
    EXPECT_EQ(menu.AddSeparator(), 1);
    EXPECT_EQ(menu.AddItem(&shifted, false, "S"), 2);
    EXPECT_EQ(menu.AddTextItem("Undo & redo", "Z"), 3);
    EXPECT_EQ(ItemText(menu, 0), u"Save && Quit\tCtrl+S");
    EXPECT_EQ(ItemText(menu, 2), u"Open\tCtrl+Shift+S");
    EXPECT_EQ(ItemText(menu, 3), u"Undo && redo\tCtrl+Z");
    EXPECT_EQ(ItemState(menu, 0, MIIM_ID), 1u);
    EXPECT_EQ(ItemState(menu, 1, MIIM_ID), 2u);

    Testing::ScriptMenuChoice({});
    EXPECT_EQ(menu.TrackAt(m_owner, {10, 10}), -1);
    EXPECT_EQ(Testing::GetLastMenuShown(),
              (std::vector<std::string>{"Save & Quit\tCtrl+S", "-", "Open\tCtrl+Shift+S", "Undo & redo\tCtrl+Z"}));

    // The shortcut runs the action through the accelerator table.
    ASSERT_EQ(m_table.GetEntries().size(), 2u);
    EXPECT_TRUE(m_table.HandleAcceleratorCommand(CAcceleratorTable::kFirstIdentifier));
    EXPECT_EQ(g_steps, (std::vector<std::string>{"run Save & Quit"}));
}

TEST_F(Menus, AnActionsEnabledStateGreysItsItemUntilTheMenuGoes)
{
    CTestAction action("Paste");
    bool deleted = false;
    {
        CPopupMenu menu;
        menu.AddItem(&action, false, nullptr);
        menu.AddItem(new CTestAction("Owned", &deleted), true, nullptr);
        EXPECT_EQ(ItemState(menu, 0) & MFS_GRAYED, 0u);
        action.SetEnabled(false);
        EXPECT_EQ(ItemState(menu, 0) & MFS_GRAYED, MFS_GRAYED);
        Testing::ScriptMenuChoice({0}); // a greyed item cannot be chosen
        EXPECT_EQ(menu.TrackAt(m_owner, {10, 10}), -1);
        action.SetEnabled(true);
        EXPECT_EQ(ItemState(menu, 0) & MFS_GRAYED, 0u);
        EXPECT_TRUE(menu.SetItemChecked(0, true));
        EXPECT_EQ(ItemState(menu, 0), MFS_CHECKED);
    }
    EXPECT_TRUE(deleted);
    action.SetEnabled(false); // the menu's listener is gone: nothing is touched
    EXPECT_TRUE(g_steps.empty());
}

TEST_F(Menus, AChoiceInASubMenuRunsItsActionAndNotifiesTheMenusUpwards)
{
    CTestAction open("Open"), recent("Recent");
    CPopupMenu menu;
    auto* sub = new CMenu("More");
    menu.AddItem(&open, false, nullptr);
    sub->AddTextItem("Plain", nullptr);
    sub->AddItem(&recent, false, nullptr);
    // The parent listens to the sub-menu's event like anyone else: listeners that came before
    // the sub-menu was added hear the choice before the parent does.
    TestHelpers::CFunction onSub{[] { g_steps.push_back("sub selected"); }};
    TestHelpers::CFunction onTop{[] { g_steps.push_back("top selected"); }};
    sub->GetItemSelectedEvent().AddListener(&onSub);
    menu.GetItemSelectedEvent().AddListener(&onTop);
    EXPECT_EQ(menu.AddSubMenu(sub, true), 1);

    Testing::ScriptMenuChoice({1, 1});
    EXPECT_EQ(menu.TrackAt(m_owner, {10, 10}), 1); // the position inside the sub-menu
    EXPECT_EQ(g_steps, (std::vector<std::string>{"run Recent", "sub selected", "top selected"}));
    g_steps.clear();
    Testing::ScriptMenuChoice({1, 0}); // a plain text: no action, the events only
    EXPECT_EQ(menu.TrackAt(m_owner, {10, 10}), 0);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"sub selected", "top selected"}));

    sub->GetItemSelectedEvent().Disconnect(&onSub);
    menu.GetItemSelectedEvent().Disconnect(&onTop);
}

// Choosing an item is the user's input of its own: its action runs inside a gesture, although the
// menu's loop ran since whatever showed the menu.
TEST_F(Menus, AChosenItemsActionRunsAsTheUsersInput)
{
    CTestAction open("Open");
    CPopupMenu menu;
    menu.AddItem(&open, false, nullptr);
    Testing::ScriptMenuChoice({0});
    EXPECT_EQ(menu.TrackAt(m_owner, {10, 10}), 0);
    EXPECT_TRUE(open.ranInGesture);
    EXPECT_FALSE(open.ranInPaste);
}

// Only a choice named "Paste" is the user's paste.
TEST_F(Menus, APasteChoiceIsTheUsersPaste)
{
    CTestAction paste("Paste");
    CTestAction pasted("Pasted");
    CTestAction ampersand("&Paste");
    CPopupMenu menu;
    menu.AddItem(&paste, false, nullptr);
    menu.AddItem(&pasted, false, nullptr);
    menu.AddItem(&ampersand, false, nullptr);
    for (auto [position, action, expected] :
         {std::tuple{0, &paste, true}, {1, &pasted, false}, {2, &ampersand, false}}) {
        Testing::ScriptMenuChoice({position});
        EXPECT_EQ(menu.TrackAt(m_owner, {10, 10}), position);
        EXPECT_EQ(action->ranInPaste, expected) << position;
    }
}

// The chosen item's action deletes the menu the item is in, or the menu above after clearing it:
// the choice reaches only the menus still there, and the action lives until it returns (ASan
// sees a touch of a deleted one). A shortcut's run is kept the same way.
TEST_F(Menus, AnItemsActionThatDeletesItsOwnMenuOrTheOneAboveIsDeliveredToWhatIsLeft)
{
    CTestAction close("Close");
    TestHelpers::CFunction onSub{[] { g_steps.push_back("sub selected"); }};
    TestHelpers::CFunction onTop{[] { g_steps.push_back("top selected"); }};

    // A sub-menu owned elsewhere, taken out of its parent and deleted by its own item.
    auto sub = std::make_unique<CMenu>("More");
    sub->AddItem(&close, false, nullptr);
    sub->GetItemSelectedEvent().AddListener(&onSub);
    {
        CPopupMenu top;
        top.GetItemSelectedEvent().AddListener(&onTop);
        top.AddSubMenu(sub.get(), false);
        close.during = [&] {
            top.Clear(false);
            sub.reset();
        };
        Testing::ScriptMenuChoice({0, 0});
        EXPECT_EQ(top.TrackAt(m_owner, {10, 10}), 0);
        EXPECT_EQ(g_steps, (std::vector<std::string>{"run Close", "done Close"}));
        top.GetItemSelectedEvent().Disconnect(&onTop);
    }

    // The parent cleared, then deleted: the sub-menu it owned lives through the delivery.
    g_steps.clear();
    auto top = std::make_unique<CPopupMenu>();
    top->GetItemSelectedEvent().AddListener(&onTop);
    auto* owned = new CMenu("Owned");
    owned->AddItem(&close, false, nullptr);
    owned->GetItemSelectedEvent().AddListener(&onSub);
    top->AddSubMenu(owned, true);
    close.during = [&] {
        top->Clear(false);
        top.reset();
    };
    Testing::ScriptMenuChoice({0, 0});
    CPopupMenu* shown = top.get();
    EXPECT_EQ(shown->TrackAt(m_owner, {10, 10}), 0);
    EXPECT_EQ(top, nullptr);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"run Close", "done Close", "sub selected"}));

    // A shortcut whose action, owned by its menu, deletes that menu.
    g_steps.clear();
    auto menu = std::make_unique<CPopupMenu>();
    auto* save = new CTestAction("Save");
    menu->AddItem(save, true, "s");
    save->during = [&] { menu.reset(); };
    EXPECT_TRUE(m_table.HandleAcceleratorCommand(CAcceleratorTable::kFirstIdentifier));
    EXPECT_EQ(g_steps, (std::vector<std::string>{"run Save", "done Save"}));
}

TEST_F(Menus, ClearingRecursivelyEmptiesASubMenuOwnedElsewhere)
{
    CMenu sub("Sub");
    sub.AddTextItem("One", nullptr);
    sub.AddTextItem("Two", nullptr);
    {
        CPopupMenu menu;
        menu.AddSubMenu(&sub, false);
        menu.AddSeparator();
        menu.Clear(false);
        EXPECT_EQ(menu.GetItemCount(), 0);
        EXPECT_EQ(sub.GetItemCount(), 2);
        menu.AddSubMenu(&sub, false);
        menu.Clear(true);
        EXPECT_EQ(sub.GetItemCount(), 0);
        menu.AddSubMenu(&sub, false);
    }
    // The parent went first; the sub-menu's handle still works.
    EXPECT_EQ(sub.AddTextItem("Three", nullptr), 0);
    EXPECT_TRUE(IsMenu(sub.GetHandle()));
}

TEST_F(Menus, AChoiceThatCarriesNoItemDataOfOursIsIgnored)
{
    HMENU foreign = CreatePopupMenu();
    MENUITEMINFOA item;
    item.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_DATA | MIIM_ID;
    item.dwItemData = 0x1234; // not a pointer at all
    item.dwTypeData = const_cast<char*>("Foreign");
    InsertMenuItemA(foreign, 0, TRUE, &item);
    const MSG choice{m_owner, WM_MENUCOMMAND, 0, LPARAM(foreign), 0, {}};
    EXPECT_EQ(CMenuBase::HandleMenuCommand(choice), -1);
    DestroyMenu(foreign);
}

} // namespace

namespace {

// Counts its own deletion.
class CCountedIcon final : public Graphics::C2DGraphicsBase
{
public:
    explicit CCountedIcon(int& deleted) : m_deleted(deleted) {}
    ~CCountedIcon() override { ++m_deleted; }
    void Draw(Graphics::IDrawSurface&) override {}
    bool HitTest(const Core::C2DPoint&) override { return false; }
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return true;
    }

private:
    int& m_deleted;
};

} // namespace

TEST(ActionIcons, AnOwnedIconIsDeletedWhenReplacedOrWithItsDescriptionAndSettingOneNotifiesNothing)
{
    int deleted = 0;
    CCountedIcon borrowed(deleted);
    {
        DataModel::Objects::CActionInfo info("Save");
        Tests::CEventCounter changed(&info.GetChangedEvent());
        info.SetIcon(new CCountedIcon(deleted), true);
        info.SetIcon(&borrowed, false); // replaces the owned one
        EXPECT_EQ(deleted, 1);
        info.SetIcon(new CCountedIcon(deleted), true);
        EXPECT_EQ(changed.Take(), 0);
    }
    EXPECT_EQ(deleted, 2); // with the description; the borrowed one lives on
}
