/*
 * Builds a skin's pop-up menus, items, separators and file menus from its elements, then shows
 * them and keeps them in step with the model. While elements are read, the Start functions create
 * the objects, hand them to the model and queue links. A queued CMenuItemConnect later adds its
 * entry to the pop-up or to its parent's submenu, so a parent must be linked before its children.
 * Relinks point action forwarders, check listeners and file menu builders at the objects they
 * follow. The first file scan is queued as a post-build step, behind the links.
 */
#include "appengine/ui/skin_menus.h"

#include "appengine/actions/directory_menu_builder.h"
#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_lookup.h"
#include "appengine/model/model_object_factories.h"
#include "appengine/model/model_relinks.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/element_budget.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/skin_open_commands.h"
#include "appengine/ui/skin_ui_handler.h"
#include "datamodel/param_capture.h"
#include "win32/menu.h"
#include "win32/window.h"

namespace Orlo::AppEngine {

using Attributes = Containers::IConstNamedAttributes;

// CPopupMenuWidget -----------------------------------------------------------------------------

CPopupMenuWidget::CPopupMenuWidget()
    : m_menu(std::make_shared<GUI::CPopupMenu>()), m_alive(std::make_shared<bool>(true))
{
}

// May run while Popup is still inside its menu loop further up the stack. The shared token is
// cleared first, so that Popup returns without touching the deleted widget.
CPopupMenuWidget::~CPopupMenuWidget()
{
    *m_alive = false;
    if (m_showing)
        Win32::EndMenu();
    // Popup skips its own EndCapture when it finds the widget gone, so an open capture is ended
    // here.
    if (m_capture.IsCaptured())
        m_capture.EndCapture();
}

// Nothing native is created: the parent is only remembered so that FindOwner can ask for its
// handle when the menu opens. The three overloads clear the other two pointers, because FindOwner
// takes the first one set and a stale parent would win.
bool CPopupMenuWidget::CreateIn(GUI::IWindow& parent)
{
    m_windowParent = &parent;
    m_widgetParent = nullptr;
    m_lightParent = nullptr;
    return true;
}

bool CPopupMenuWidget::CreateIn(GUI::IWidget& parent)
{
    m_windowParent = nullptr;
    m_widgetParent = &parent;
    m_lightParent = nullptr;
    return true;
}

// A light widget is drawn inside another widget's window, so the handle is later taken from the
// widget that hosts it.
bool CPopupMenuWidget::CreateIn(GUI::ILightWidget& parent)
{
    m_windowParent = nullptr;
    m_widgetParent = nullptr;
    m_lightParent = &parent;
    return true;
}

void CPopupMenuWidget::Disconnect()
{
    // The menu is told to close before its items lose their connections.
    CloseShowing();
    m_menu->DisconnectItems(true);
}

void CPopupMenuWidget::CloseShowing()
{
    // EndMenu ends whatever menu the calling thread has open, hence the check that it is this one.
    // It does not wait: m_showing stays true until TrackAt returns in Popup.
    if (m_showing)
        Win32::EndMenu();
}

// Null when no parent was set or a light parent has no host yet; Popup then shows no menu.
Win32::HWND CPopupMenuWidget::FindOwner() const
{
    if (m_widgetParent)
        return m_widgetParent->GetNativeHandle();
    if (m_lightParent) {
        GUI::IWidget* host = m_lightParent->GetParentWidget();
        return host ? host->GetNativeHandle() : nullptr;
    }
    return m_windowParent ? m_windowParent->GetNativeHandle() : nullptr;
}

void CPopupMenuWidget::Popup()
{
    // Outside a running scope neither the capture nor the menu starts.
    if (!m_scopeHooks.IsScopeRunning())
        return;
    // The capture spans the whole time the menu is open, so it begins before the loop and ends
    // after it.
    m_capture.BeginCapture();
    const Win32::HWND owner = FindOwner();
    // The loop handles messages, so Popup can be called again while the menu is open; m_showing
    // keeps that call from starting a second loop.
    if (owner && !m_showing) {
        Win32::POINT cursor{};
        Win32::GetCursorPos(&cursor);
        // The loop may unload the skin and this widget with it: the menu and the token stay.
        const std::shared_ptr<bool> alive = m_alive;
        const std::shared_ptr<GUI::CPopupMenu> menu = m_menu;
        m_showing = true;
        // Returns only when the menu has closed. The cursor position is in screen coordinates.
        menu->TrackAt(owner, Core::C2DPoint(int(cursor.x), int(cursor.y)));
        // From here no member may be read if the token is false; the destructor has already ended
        // the capture. Only the two local shared pointers are still valid.
        if (!*alive)
            return;
        m_showing = false;
    }
    m_capture.EndCapture();
}

// CMenuItemAction ---------------------------------------------------------------------------------

void CMenuItemAction::SetTarget(DataModel::Objects::IConstAction* target)
{
    // Setting the same target again would connect nothing new, so subscribers are not notified.
    if (target == m_target)
        return;
    // Both the target and its event may be null. The old target must let go of the forwarder
    // before the pointer changes, or its changes would still be announced here.
    if (Core::IEventProvider* event = m_target ? m_target->GetEnableChangedEvent() : nullptr)
        event->Disconnect(&m_enableForward);
    m_target = target;
    if (Core::IEventProvider* event = m_target ? m_target->GetEnableChangedEvent() : nullptr)
        event->Connect(&m_enableForward);
    // The new target may be enabled differently from the old one, or be null, so listeners are
    // told at once rather than at its next change.
    m_enableChangedEvent.Notify();
}

void CMenuItemAction::Execute()
{
    // The target is null while the action is out of the model; the menu item then stays but does
    // nothing.
    if (m_target && m_scopeHooks.IsScopeRunning())
        m_target->Execute();
}

// CMenuItemConnect --------------------------------------------------------------------------------

CMenuItemConnect::CMenuItemConnect(GUI::IMenu* menu, CMenuItemConnect* parent, CSkinModelFactory& factory)
    : m_menu(parent ? nullptr : menu), m_parent(parent), m_factory(factory)
{
}

// The menu waits in a holder given to the model until Execute places it. Children can already
// reach it through m_subMenu, whether or not it has been placed.
void CMenuItemConnect::GiveSubMenu(GUI::CMenu* menu)
{
    m_hasSubMenu = true;
    m_subMenu = menu;
    m_held = new SHeldMenu{std::unique_ptr<GUI::CMenu>(menu)};
    AdoptObject(*m_factory.GetOwnerModel(), m_held);
}

// The menu belongs to someone else: with m_held null, Execute never adds it to another menu, and
// it serves only as the place where children go.
void CMenuItemConnect::SetForeignSubMenu(GUI::IMenu* menu)
{
    m_hasSubMenu = true;
    m_subMenu = menu;
    m_held = nullptr;
}

bool CMenuItemConnect::Execute()
{
    // The parent is asked now and not in the constructor, because its submenu may be made only by
    // its own Execute.
    GUI::IMenu* menu = m_parent ? m_parent->GetSubMenu() : m_menu;
    // No menu is not an error. It is the normal case for the item StartFileSelectMenu makes for
    // fixed entries, and it also covers children whose parent's submenu could not be added.
    if (!menu)
        return true;
    int index = -1;
    bool result = true;
    // Tested first, so an item with children becomes a submenu even if it also names an action.
    if (m_hasSubMenu) {
        // Children set the flag while elements were read, but no menu was given, so one is made
        // here with the item's caption.
        if (!m_subMenu) {
            auto* made = new GUI::CMenu(m_caption.c_str());
            // The menu it joins owns it from here on (and deletes it when the add fails).
            index = menu->AddSubMenu(made, true);
            // After a failed add m_subMenu stays null, and the children then find no menu and skip
            // themselves.
            if (index >= 0)
                m_subMenu = made;
        } else if (m_held && m_held->menu) {
            // Ownership is released before the call because the receiving menu deletes the submenu
            // itself when the add fails; keeping it in the holder would delete it twice.
            GUI::CMenu* placed = m_held->menu.release();
            index = menu->AddSubMenu(placed, true);
            m_held = nullptr;
            // The menu has been deleted by the failed add, so the pointer the children ask for
            // must not survive.
            if (index < 0)
                m_subMenu = nullptr;
        }
    } else if (!m_actionId.empty()) {
        // The item runs its forwarder, which follows the action out of the model and back.
        const bool found = m_itemAction && WithObjectById<DataModel::Objects::IConstAction>(
                                               m_factory.GetObjects(), m_actionId.c_str(), true,
                                               [&](DataModel::Objects::IConstAction& action) {
                                                   // The forwarder gets its target here, so the action
                                                   // is already known when the item is added just
                                                   // below.
                                                   m_itemAction->SetTarget(&action);
                                               });
        if (found) {
            index = menu->AddItem(m_itemAction, false, nullptr);
        } else {
            // The entry keeps its place in the menu with a visible text, while the false result
            // reports the link as failed.
            index = menu->AddTextItem("Action Not Found", nullptr);
            result = false;
        }
    } else if (m_separator) {
        index = menu->AddSeparator();
    } else {
        index = menu->AddTextItem(m_caption.c_str(), nullptr);
    }
    // An index of -1 means no entry was placed, so there is nothing to put a mark on.
    if (m_checkListener && index != -1)
        m_checkListener->SetItem(menu, index);
    return result;
}

// CMenuItemCheckListener ----------------------------------------------------------------------------

CMenuItemCheckListener::CMenuItemCheckListener(Runtime::IConstCaptureParamObject* param, GUI::IMenu* menu,
                                               int index)
    : m_param(param), m_menu(menu), m_index(index)
{
    // Parameter and menu may both be missing at first. SetParam and SetItem supply them in either
    // order, and the mark is set once both are there.
    if (Core::IEventProvider* event = m_param ? m_param->GetValueChangedEvent() : nullptr)
        event->Connect(this);
    Execute();
}

void CMenuItemCheckListener::SetParam(Runtime::IConstCaptureParamObject* param)
{
    // The former parameter is left first; otherwise its changes would still reach this listener
    // and the mark would be refreshed for the wrong object.
    Unlisten();
    m_param = param;
    if (Core::IEventProvider* event = m_param ? m_param->GetValueChangedEvent() : nullptr)
        event->Connect(this);
    Execute();
}

void CMenuItemCheckListener::SetItem(GUI::IMenu* menu, int index)
{
    m_menu = menu;
    m_index = index;
    // The parameter may have been set before the entry existed, so its present value is applied
    // right away.
    Execute();
}

void CMenuItemCheckListener::Unlisten()
{
    if (Core::IEventProvider* event = m_param ? m_param->GetValueChangedEvent() : nullptr)
        event->Disconnect(this);
    // Cleared even without an event, so that a later Execute cannot read a parameter that has left
    // the model.
    m_param = nullptr;
}

void CMenuItemCheckListener::Execute()
{
    // Zero clears the mark and a value other than zero, such as 1 or -1, sets it. With either
    // pointer null the mark stays as it is.
    if (m_param && m_menu)
        m_menu->SetItemChecked(m_index, m_param->GetValue() != 0);
}

// Drops both pointers, so a later Execute does nothing even if the menu is already gone.
void CMenuItemCheckListener::Disconnect()
{
    Unlisten();
    m_menu = nullptr;
}

// Element builders ------------------------------------------------------------------------------------

namespace {

constexpr const char* kNestedPopupError = "Cannot instantiate a popup menu within another";
constexpr const char* kOutsideMenuError = "Cannot instantiate a menu item outside of a menu";

void LogError(CSkinUIElementsHandler& handler, const char* text)
{
    LogModelMessage(handler.GetModelFactory(), 0, text);
}

// An id of "files" with the suffix ".Refresh" gives "files.Refresh". A missing or empty id gives
// an empty name, which IsNameWanted refuses, so an element without an id exposes nothing.
std::string ExposedName(const Attributes& attributes, const char* suffix)
{
    const char* id = attributes.GetValue("id");
    return id && *id ? std::string(id) + suffix : std::string();
}

bool IsNameWanted(CSkinUIElementsHandler& handler, const std::string& name)
{
    return !name.empty() && IsWanted(handler.GetModelFactory(), name.c_str());
}

// Ownership, opening with the current parent, the capture and the ".Popup" action (steps shared by
// POPUP_MENU and a stand-alone FILE_SELECT_MENU).
CPopupMenuWidget* MakePopupWidget(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    ISkinModel& model = *handler.GetModelFactory().GetOwnerModel();
    auto* widget = new CPopupMenuWidget;
    // Handed to the model before anything else refers to it; the open command and the action below
    // keep only plain pointers to it.
    model.AddDisconnectable(widget, 1);
    if (!handler.IsModelOnly()) {
        Core::TIReturnCommand<bool>* open = nullptr;
        // The innermost kind of parent wins: a light widget, then a native widget, then the
        // window. The command is run later, and its CreateIn call stores that parent.
        if (GUI::ILightWidget* light = handler.GetParentLightWidget())
            open = new TOpenWindowCommand<GUI::ILightWidget>(widget, light);
        else if (GUI::IWidget* native = handler.GetParentWidget())
            open = new TOpenWindowCommand<GUI::IWidget>(widget, native);
        else if (GUI::IWindow* window = handler.GetParentWindow())
            open = new TOpenWindowCommand<GUI::IWindow>(widget, window);
        // With no parent at all no command is queued; FindOwner then has no handle to give and the
        // menu does not open.
        if (open)
            handler.GetCurrentWindow()->AddCommand(open);
    }
    handler.GetHost().WatchCapture(&widget->GetCapture());
    const std::string popupName = ExposedName(attributes, ".Popup");
    if (IsNameWanted(handler, popupName)) {
        // The pop-up's loop may clear the model: the action touches nothing of itself then.
        auto* action = new DataModel::Objects::CAction(
            new Core::TCommand<CPopupMenuWidget>(widget, &CPopupMenuWidget::Popup), true);
        if (const char* name = attributes.GetValue("name"))
            action->GetEditableInfo().SetName(name);
        model.AddAction(popupName.c_str(), action, nullptr, 1);
    }
    return widget;
}

// The event lives inside the menu, so it is registered with ownership 0, unlike the actions
// created here, which are added with 1.
void ExposeItemSelected(CSkinUIElementsHandler& handler, const Attributes& attributes, GUI::IMenu& menu)
{
    const std::string name = ExposedName(attributes, ".item_selected");
    if (IsNameWanted(handler, name))
        handler.GetModelFactory().GetOwnerModel()->AddEventProvider(name.c_str(),
                                                                    &menu.GetItemSelectedEvent(), nullptr, 0);
}

CMenuItemConnect* CurrentItem(CSkinUIElementsHandler& handler)
{
    return static_cast<CMenuItemConnect*>(handler.GetCurrentMenuItem());
}

// Steps 1 to 3 of an item: where it goes, or null after the error.
bool PlaceItem(CSkinUIElementsHandler& handler, GUI::IMenu*& popup, CMenuItemConnect*& parent)
{
    popup = static_cast<GUI::IMenu*>(handler.GetCurrentPopupMenu());
    parent = CurrentItem(handler);
    // Being inside an item is enough, even with no current pop-up: that is how entries in a
    // stand-alone FILE_SELECT_MENU are placed.
    if (!popup && !parent) {
        LogError(handler, kOutsideMenuError);
        return false;
    }
    if (parent) {
        // Inside an item of a pop-up both are set, and the item wins: the new entry goes to its
        // submenu, so popup is cleared. The flag must be set before the parent's link runs, as
        // Execute reads it to decide between a submenu and a plain entry.
        parent->SetHasSubMenu();
        popup = nullptr;
    }
    return true;
}

// Wraps Refresh as a post-build command. It returns true whatever the scan finds. The builder is
// only referenced, so it must still exist when the command runs.
class CBuilderRefresh final : public virtual Core::TIReturnCommand<bool>
{
public:
    explicit CBuilderRefresh(CDirectoryMenuBuilder& builder) : m_builder(builder) {}
    bool Execute() override
    {
        m_builder.Refresh();
        return true;
    }

private:
    CDirectoryMenuBuilder& m_builder;
};

} // namespace

bool StartPopupMenu(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    // Refused before a widget is made, so a nested pop-up leaves nothing behind in the model.
    if (handler.GetCurrentPopupMenu()) {
        LogError(handler, kNestedPopupError);
        return false;
    }
    CPopupMenuWidget* widget = MakePopupWidget(handler, attributes);
    // From here on the elements inside find this menu as their place.
    handler.SetCurrentPopupMenu(&widget->GetMenu());
    ExposeItemSelected(handler, attributes, widget->GetMenu());
    return true;
}

bool StartMenuItem(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    GUI::IMenu* popup = nullptr;
    CMenuItemConnect* parent = nullptr;
    if (!PlaceItem(handler, popup, parent))
        return false;
    auto* item = new CMenuItemConnect(popup, parent, handler.GetModelFactory());
    item->SetCaption(attributes.GetValue("name"));
    item->SetActionId(attributes.GetValue("action_id"));
    // Without an action id there is no forwarder, and the item becomes a submenu if it has
    // children or otherwise a plain text entry.
    if (const char* action = attributes.GetValue("action_id"); action && action[0]) {
        auto* forward = new CMenuItemAction;
        // The model owns the forwarder, and the item keeps a plain pointer to hand to the menu.
        handler.GetModelFactory().GetOwnerModel()->AddDisconnectable(forward, 1);
        item->SetItemAction(forward);
        // Missing actions are reported by the item's own link, which shows the miss in the menu.
        handler.GetModelFactory().QueueRelink(
            action,
            std::make_unique<TPointerRelink<CMenuItemAction, DataModel::Objects::IConstAction>>(
                *forward, &CMenuItemAction::SetTarget),
            false);
    }
    // Queued before child elements are read, so the item's submenu exists by the time a child's
    // link asks for it.
    handler.GetModelFactory().QueueLink(item);
    // After the item's link, which places it in the menu: the mark follows an item's parameter.
    if (const char* checked = attributes.GetValue("checked_param_id"); checked && checked[0]) {
        // Starts with no parameter, no menu and index -1. The item's link supplies the menu and
        // index, the relink below the parameter.
        auto* listener = new CMenuItemCheckListener(nullptr, nullptr, -1);
        handler.GetModelFactory().GetOwnerModel()->AddDisconnectable(listener, 1);
        item->SetCheckListener(listener);
        handler.GetModelFactory().QueueRelink(
            checked,
            std::make_unique<TPointerRelink<CMenuItemCheckListener, DataModel::Objects::IConstCaptureParam>>(
                *listener, &CMenuItemCheckListener::SetParam),
            true);
    }
    // Elements nested in this one now see it as their parent.
    handler.PushMenuItem(item);
    return true;
}

bool StartMenuSeparator(CSkinUIElementsHandler& handler, const Attributes&)
{
    GUI::IMenu* popup = nullptr;
    CMenuItemConnect* parent = nullptr;
    if (!PlaceItem(handler, popup, parent))
        return false;
    auto* item = new CMenuItemConnect(popup, parent, handler.GetModelFactory());
    item->SetSeparator(true);
    handler.GetModelFactory().QueueLink(item);
    // Unlike an item, a separator is not pushed, so it never becomes the parent of another entry.
    return true;
}

bool StartFileSelectMenu(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    CSkinModelFactory& factory = handler.GetModelFactory();
    ISkinModel& model = *factory.GetOwnerModel();
    auto* popup = static_cast<GUI::IMenu*>(handler.GetCurrentPopupMenu());
    CMenuItemConnect* parent = CurrentItem(handler);
    GUI::IMenu* fileMenu = nullptr;
    // On its own the element becomes a pop-up that the files fill directly. Inside a menu or an
    // item it becomes a submenu there, so this case is not an error as it is for MENU_ITEM.
    if (!popup && !parent) {
        fileMenu = &MakePopupWidget(handler, attributes)->GetMenu();
    } else {
        if (parent) {
            // The same rule as in PlaceItem: the enclosing item takes precedence over the pop-up
            // and must be flagged before its link runs.
            parent->SetHasSubMenu();
            popup = nullptr;
        }
        auto* item = new CMenuItemConnect(popup, parent, factory);
        auto* menu = new GUI::CMenu(attributes.GetValue("name"));
        // The menu is handed over before the link is queued, so Execute places this one instead of
        // making its own. The local pointer stays usable for the builder.
        item->GiveSubMenu(menu);
        item->SetCaption(attributes.GetValue("name"));
        item->SetCheckedParamId(attributes.GetValue("checked_param_id"));
        factory.QueueLink(item);
        fileMenu = menu;
    }

    // One bound of walk entries for every file menu of the skin.
    CSkinElementAccount* account = handler.GetParser() ? handler.GetParser()->GetElementAccount() : nullptr;
    // Without a parser or an element account the builder gets a null budget.
    auto* builder = new CDirectoryMenuBuilder(
        fileMenu, {model.GetFileGate(), model.GetMemoryShare(), account ? account->GetBudget() : nullptr});
    builder->ReadAttributes(attributes);
    // The fixed items come first unless the attribute says anything but the exact word.
    builder->SetShowSubItemsBefore(!attributes.GetValue("show_subitems_before") ||
                                   HasValue(attributes, "show_subitems_before", "true"));
    // The model owns the builder, which the relinks, the refresh action and the post-build step
    // below refer to by plain pointer or reference.
    model.AddDisconnectable(builder, 1);

    // Each follows its object out of the model and back (a collection item's).
    using StringLink = TPointerRelink<CDirectoryMenuBuilder, Runtime::ICaptureStringObject>;
    using ParamLink = TPointerRelink<CDirectoryMenuBuilder, Runtime::ICaptureParamObject>;
    if (const char* id = attributes.GetValue("file_path_string_id"))
        factory.QueueRelink(
            id, std::make_unique<StringLink>(*builder, &CDirectoryMenuBuilder::SetFilePathString), true);
    if (const char* id = attributes.GetValue("file_name_string_id"))
        factory.QueueRelink(
            id, std::make_unique<StringLink>(*builder, &CDirectoryMenuBuilder::SetFileNameString), true);
    if (const char* id = attributes.GetValue("root_path_index_param_id"))
        factory.QueueRelink(
            id, std::make_unique<ParamLink>(*builder, &CDirectoryMenuBuilder::SetRootIndexParam), true);

    // The action is made only when its name is wanted; the scan on load does not depend on it.
    const std::string refreshName = ExposedName(attributes, ".Refresh");
    if (IsNameWanted(handler, refreshName)) {
        auto* action = new DataModel::Objects::CAction(
            new Core::TCommand<CDirectoryMenuBuilder>(builder, &CDirectoryMenuBuilder::Refresh), true);
        action->GetEditableInfo().SetName("Refresh");
        model.AddAction(refreshName.c_str(), action, nullptr, 1);
    }
    const std::string indexName = ExposedName(attributes, ".selected_file_index");
    if (IsNameWanted(handler, indexName)) {
        // Minimum, maximum and default are all -1, so the parameter starts at -1 until the builder
        // writes an index.
        auto* selection = new DataModel::Objects::CCaptureParam;
        auto& info = selection->GetEditableInfo();
        info.SetName("Selection");
        info.SetType(1);
        info.SetMin(-1);
        info.SetMax(-1);
        info.SetDefault(-1);
        // The builder writes indices past the description's -1 maximum: no clipping to it.
        selection->SetClipValue(false);
        selection->SetValue(-1);
        // The builder gets a plain pointer; ownership goes to the model with the call below.
        builder->SetSelectedIndexParam(selection);
        model.AddCaptureParam(indexName.c_str(), selection, nullptr, 1);
    }
    ExposeItemSelected(handler, attributes, *fileMenu);

    // Has neither menu nor parent, so its own link adds nothing. It is there to be the parent of
    // the elements nested inside: their items ask it for its submenu and so land in the builder's
    // separate menu, not in the one shown.
    auto* fixedItems = new CMenuItemConnect(nullptr, nullptr, factory);
    fixedItems->SetForeignSubMenu(&builder->GetFakeMenu());
    factory.QueueLink(fixedItems);
    // This item is pushed in both cases, so nested elements never attach directly to the file
    // menu.
    handler.PushMenuItem(fixedItems);

    // After every link, so that the fixed items inside the element are there for the first scan.
    if (!IsFalse(attributes, "scan_on_load"))
        factory.QueuePostBuild(new CBuilderRefresh(*builder));
    return true;
}

// The builders are plain functions without state. What one element must tell the next passes
// through the handler, as its current pop-up menu and its current menu item.
void RegisterMenuBuilders(CSkinUIElementsHandler& handler)
{
    handler.SetElementBuilder("POPUP_MENU", &StartPopupMenu);
    handler.SetElementBuilder("MENU_ITEM", &StartMenuItem);
    handler.SetElementBuilder("MENU_SEPARATOR", &StartMenuSeparator);
    handler.SetElementBuilder("FILE_SELECT_MENU", &StartFileSelectMenu);
}

} // namespace Orlo::AppEngine
