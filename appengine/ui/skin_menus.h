#pragma once

#include <memory>
#include <string>

#include "appengine/model/model_action.h"
#include "core/command.h"
#include "core/object_dictionary.h"
#include "core/scope_tree.h"
#include "core/value_holders.h"
#include "gui/gui_objects.h"
#include "gui/menus.h"

namespace Orlo::AppEngine {

class CSkinModelFactory;
class CSkinUIElementsHandler;

// The object behind a POPUP_MENU or a stand-alone FILE_SELECT_MENU: a pop-up menu shown at the
// mouse over the widget or window it was opened in, as one edit gesture of the skin. The menu
// runs a nested loop in which timers and posted reloads keep running: one of them may unload
// the skin that owns this widget, so Popup keeps the menu alive on its own and touches nothing
// of the widget once it is gone; Disconnect closes a menu that is showing, and so does a stop of
// the scope it was built in (its item retires), which also keeps it from opening.
class CPopupMenuWidget final : public virtual GUI::IChildCreate, public virtual Core::IDisconnect
{
public:
    CPopupMenuWidget();
    CPopupMenuWidget(const CPopupMenuWidget&) = delete;
    CPopupMenuWidget& operator=(const CPopupMenuWidget&) = delete;
    ~CPopupMenuWidget() override;

    GUI::IMenu& GetMenu() { return *m_menu; }
    Core::CCapture& GetCapture() { return m_capture; }
    bool IsShowing() const { return m_showing; }

    // IChildCreate: remembers the parent the menu shows over.
    bool CreateIn(GUI::IWindow& parent) override;
    bool CreateIn(GUI::IWidget& parent) override;
    bool CreateIn(GUI::ILightWidget& parent) override;

    // IDisconnect: items leave their actions and parameters; a showing menu closes.
    void Disconnect() override;

    // Shows the menu at the mouse (the ".Popup" action).
    void Popup();

private:
    Win32::HWND FindOwner() const;
    void CloseShowing();

    std::shared_ptr<GUI::CPopupMenu> m_menu;
    Core::CCapture m_capture;
    GUI::ILightWidget* m_lightParent = nullptr;
    GUI::IWidget* m_widgetParent = nullptr;
    GUI::IWindow* m_windowParent = nullptr;
    std::shared_ptr<bool> m_alive;
    bool m_showing = false;
    Core::CScopeHooks m_scopeHooks{[this] { CloseShowing(); }, {}};
};

// What a menu item runs in place of the action it names, which may be a collection item's: it
// follows the action out of the skin's model and back, and does nothing (disabled) while it is gone;
// nothing either while the scope the item was built in is stopped (a choice after its retire).
class CMenuItemAction final : public virtual DataModel::Objects::IConstAction, public virtual Core::IDisconnect
{
public:
    CMenuItemAction() = default;
    CMenuItemAction(const CMenuItemAction&) = delete;
    CMenuItemAction& operator=(const CMenuItemAction&) = delete;
    ~CMenuItemAction() override { Disconnect(); }

    // The action run (null: none).
    void SetTarget(DataModel::Objects::IConstAction* target);

    bool IsEnabled() const override { return m_target && m_target->IsEnabled(); }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }
    void Execute() override;
    bool IsExecuting() const override { return m_target && m_target->IsExecuting(); }
    Core::IEventProvider* GetExecutingChangedEvent() override { return &m_executingChangedEvent; }
    const DataModel::Objects::IConstActionInfo* GetInfo() const override
    {
        return m_target ? m_target->GetInfo() : &m_info;
    }
    void Disconnect() override { SetTarget(nullptr); }

private:
    DataModel::Objects::IConstAction* m_target = nullptr;
    DataModel::Objects::CActionInfo m_info;
    Core::CEventProvider m_enableChangedEvent;
    Core::CEventProvider m_executingChangedEvent;
    Core::TCommand<Core::INotify> m_enableForward{&m_enableChangedEvent, &Core::INotify::Notify};
    Core::CScopeHooks m_scopeHooks{{}, {}};
};

// One menu entry, added to its menu when the skin's objects are linked: the parent item's
// sub-menu when it has a parent item, else its pop-up menu. A sub-menu has one owner at a time:
// the holder the model keeps until the sub-menu is placed, then the menu it was added to.
class CMenuItemCheckListener;

class CMenuItemConnect final : public virtual Core::TIReturnCommand<bool>
{
public:
    CMenuItemConnect(GUI::IMenu* menu, CMenuItemConnect* parent, CSkinModelFactory& factory);

    void SetCaption(const char* text) { m_caption = text ? text : ""; }
    void SetActionId(const char* id) { m_actionId = id ? id : ""; }
    void SetCheckedParamId(const char* id) { m_checkedParamId = id ? id : ""; }
    // The listener that marks the item by its parameter, which follows it in and out of the model.
    void SetCheckListener(CMenuItemCheckListener* listener) { m_checkListener = listener; }
    // What the item runs for its action, which follows it in and out of the model.
    void SetItemAction(CMenuItemAction* action) { m_itemAction = action; }
    void SetSeparator(bool separator) { m_separator = separator; }
    void SetHasSubMenu() { m_hasSubMenu = true; }
    bool HasSubMenu() const { return m_hasSubMenu; }
    // A sub-menu made at parse time (a file menu), kept by the model until it is placed.
    void GiveSubMenu(GUI::CMenu* menu);
    // A menu of someone else's (a directory builder's fixed items): never placed by this item.
    void SetForeignSubMenu(GUI::IMenu* menu);
    GUI::IMenu* GetSubMenu() const { return m_subMenu; }

    bool Execute() override;

private:
    struct SHeldMenu
    {
        std::unique_ptr<GUI::CMenu> menu;
    };

    GUI::IMenu* m_menu;
    CMenuItemConnect* m_parent;
    CSkinModelFactory& m_factory;
    std::string m_caption;
    std::string m_actionId;
    std::string m_checkedParamId;
    CMenuItemCheckListener* m_checkListener = nullptr; // owned by the skin's model
    CMenuItemAction* m_itemAction = nullptr;           // owned by the skin's model
    bool m_separator = false;
    bool m_hasSubMenu = false;
    GUI::IMenu* m_subMenu = nullptr;
    SHeldMenu* m_held = nullptr; // the model's holder of an unplaced sub-menu
};

// A menu item's check mark following a parameter: on while the value is not 0.
class CMenuItemCheckListener final : public virtual Core::ICommand, public virtual Core::IDisconnect
{
public:
    CMenuItemCheckListener(Runtime::IConstCaptureParamObject* param, GUI::IMenu* menu, int index);
    ~CMenuItemCheckListener() override { Disconnect(); }
    CMenuItemCheckListener(const CMenuItemCheckListener&) = delete;
    CMenuItemCheckListener& operator=(const CMenuItemCheckListener&) = delete;

    // The parameter followed (null: none, the mark stays as it is).
    void SetParam(Runtime::IConstCaptureParamObject* param);
    // The item marked, once the menu holds it.
    void SetItem(GUI::IMenu* menu, int index);

    void Execute() override;
    void Disconnect() override;

private:
    void Unlisten();

    Runtime::IConstCaptureParamObject* m_param;
    GUI::IMenu* m_menu;
    int m_index;
};

// POPUP_MENU, MENU_ITEM, MENU_SEPARATOR and FILE_SELECT_MENU.
bool StartPopupMenu(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartMenuItem(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartMenuSeparator(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartFileSelectMenu(CSkinUIElementsHandler& handler,
                         const Containers::IConstNamedAttributes& attributes);

void RegisterMenuBuilders(CSkinUIElementsHandler& handler);

} // namespace Orlo::AppEngine
