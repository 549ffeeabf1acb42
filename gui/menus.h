#pragma once

#include <memory>
#include <vector>

#include "core/call_guard.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/geometry.h"
#include "core/ownership.h"
#include "datamodel/actions.h"
#include "gui/gui_objects.h"
#include "win32/menu.h"

// Menus over the window layer's menu handles: plain texts, actions of the data model (their name,
// enabled state and an optional Ctrl shortcut), separators and sub-menus. A choice anywhere below
// a menu notifies its item-selected event. Window thread only.
namespace Orlo::GUI {

class IMenu
{
public:
    virtual const char* GetName() const = 0;
    // Each add returns the new item's position; its id is the position plus one.
    virtual int AddTextItem(const char* text, const char* shortcut) = 0; // the shortcut is only shown
    virtual int AddItem(DataModel::Objects::IConstAction* action, bool owned, const char* shortcut) = 0;
    virtual int AddSeparator() = 0;
    virtual int AddSubMenu(IMenu* subMenu, bool owned) = 0; // a sub-menu not owned must outlive the item
    virtual void Clear(bool recursive) = 0;
    virtual void DisconnectItems(bool recursive) = 0; // items stay, listeners go
    virtual int GetItemCount() = 0;
    virtual Win32::BOOL SetItemChecked(int position, bool checked) = 0;
    virtual Win32::BOOL SetItemEnabled(int position, bool enabled) = 0;
    virtual Core::IEventProvider& GetItemSelectedEvent() = 0;
    virtual Win32::HMENU GetHandle() = 0;
    virtual ~IMenu() = default;
};

// The items and events shared by menu bars, sub-menus and pop-up menus.
class CMenuBase : public virtual IMenu
{
public:
    ~CMenuBase() override;
    CMenuBase(const CMenuBase&) = delete;
    CMenuBase& operator=(const CMenuBase&) = delete;

    // IMenu
    const char* GetName() const override { return m_name.GetString(); }
    int AddTextItem(const char* text, const char* shortcut) override;
    int AddItem(DataModel::Objects::IConstAction* action, bool owned, const char* shortcut) override;
    int AddSeparator() override;
    int AddSubMenu(IMenu* subMenu, bool owned) override;
    void Clear(bool recursive) override;
    void DisconnectItems(bool recursive) override;
    int GetItemCount() override;
    Win32::BOOL SetItemChecked(int position, bool checked) override;
    Win32::BOOL SetItemEnabled(int position, bool enabled) override;
    Core::IEventProvider& GetItemSelectedEvent() override { return m_itemSelected; }
    Win32::HMENU GetHandle() override { return m_handle; }

    // Handles a WM_MENUCOMMAND of a menu built by these classes: runs the item's action and
    // notifies the item's menu (and through it the menus above). The position, or -1 when the
    // message is no such choice. The action may delete the item's menu: that menu is then not
    // notified, and nothing of it is touched.
    static int HandleMenuCommand(const Win32::MSG& message);
    // Runs an item's shortcut command as a choice is delivered: item data removed meanwhile (its
    // action may be the one running) stays until the command has returned.
    static void RunShortcut(Core::ICommand& command);

protected:
    CMenuBase(Win32::HMENU handle, const char* name);

private:
    class CItemData;

    int Insert(Win32::UINT mask, Win32::UINT type, const Core::CCharString& text, std::unique_ptr<CItemData> data,
               IMenu* subMenu);
    CItemData* DataAt(int position);
    void Disconnect(CItemData& data);
    // passesChoices: a sub-menu kept through a delivery still notifies this menu (a clear; not
    // when this menu goes).
    void DestroyItemData(CItemData* data, bool passesChoices = false);

    // Item data removed while a choice is being delivered (its action may be the one running,
    // its sub-menu the chosen item's menu) stays until the delivery has ended.
    class CDelivery;
    void OnSubMenuSelected() { m_itemSelected.Notify(); }

    Core::CEventProvider m_itemSelected;
    Win32::HMENU m_handle;
    Core::CCharString m_name;
    Core::TCommand<CMenuBase> m_subMenuListener;
    std::vector<std::unique_ptr<CItemData>> m_data;
    Core::CCallGuard m_guard; // a delivery to this menu's item
};

// A menu bar or a named sub-menu.
class CMenu final : public CMenuBase
{
public:
    explicit CMenu(const char* name);
};

// A pop-up menu shown at a screen point; it handles its own choice.
class CPopupMenu final : public CMenuBase
{
public:
    CPopupMenu();

    // Shows the menu at a screen point (framework units) until it closes: the chosen item's
    // position within its own menu, or -1.
    int TrackAt(Win32::HWND owner, const Core::C2DPoint& screenPosition);
    int PopupAt(IObject& object, const Core::C2DPoint& screenPosition);
};

// A screen point in the DPI-unaware coordinates the GUI passes around, as physical pixels.
Core::C2DPoint ScreenPointToPhysical(const Core::C2DPoint& point);

} // namespace Orlo::GUI
