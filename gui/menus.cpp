#include "gui/menus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/memory_share.h"
#include "graphics/draw_surface.h"
#include "gui/cursors.h"
#include "gui/window_layer.h"
#include "system/shell.h"
#include "win32/window_driver.h"

namespace Orlo::GUI {

using namespace Win32;
using DataModel::Objects::IConstAction;

namespace {

// Action descriptions own their icons, yet the data model cannot see the drawing classes: the
// library that shows actions deletes them.
[[maybe_unused]] const bool g_iconDeleterInstalled = [] {
    DataModel::Objects::CActionInfo::SetIconDeleter([](const Graphics::I2DGraphics* icon) { delete icon; });
    return true;
}();

constexpr int kItemDataTag = 0x49746D44; // "ItmD"
constexpr UINT kMenuItemInfoSize = 80;

// Every menu text shows its "&" as they are: none forms a mnemonic.
Core::CCharString Escaped(const char* text)
{
    std::string escaped;
    for (const char* c = text ? text : ""; *c; ++c) {
        escaped += *c;
        if (*c == '&')
            escaped += '&';
    }
    return escaped.c_str();
}

// The item's text, before its shortcut, is "Paste" (its "&&" shows one "&").
bool IsPasteItem(HMENU menu, UINT position)
{
    char16_t text[16] = {};
    MENUITEMINFOW info;
    info.cbSize = kMenuItemInfoSize;
    info.fMask = MIIM_STRING;
    info.dwTypeData = text;
    info.cch = UINT(std::size(text));
    if (!GetMenuItemInfoW(menu, position, TRUE, &info) || info.cch >= std::size(text))
        return false;
    const std::u16string shown(text);
    return shown.substr(0, shown.find(u'\t')) == u"Paste";
}

} // namespace

// One text, action or sub-menu item, owned by its menu.
class CMenuBase::CItemData
{
public:
    CItemData(CMenuBase& owner, IConstAction* action, IMenu* subMenu, bool owned)
        : action(action, owned ? 1 : 0), subMenu(subMenu, owned ? 1 : 0), owner(owner)
    {
        std::lock_guard lock(LiveLock());
        Live().insert(this);
    }
    ~CItemData()
    {
        std::lock_guard lock(LiveLock());
        Live().erase(this);
    }
    CItemData(const CItemData&) = delete;
    CItemData& operator=(const CItemData&) = delete;

    // Whether a value read from a menu item is item data of ours that is still alive: a menu
    // built by other code may carry anything there.
    static bool IsLive(const void* data)
    {
        std::lock_guard lock(LiveLock());
        return Live().count(static_cast<const CItemData*>(data)) != 0;
    }
    // No longer found in a menu (it was removed), though kept alive a while.
    void Forget()
    {
        std::lock_guard lock(LiveLock());
        Live().erase(this);
    }

    void OnEnableChanged()
    {
        if (action.Get())
            owner.SetItemEnabled(index, action->IsEnabled());
    }

    int tag = kItemDataTag;
    Core::TOwnership<IConstAction> action;
    Core::TOwnership<IMenu> subMenu;
    Core::TCommand<CItemData> enableListener{this, &CItemData::OnEnableChanged};
    int index = 0;
    int acceleratorId = -1;
    CMenuBase& owner;
    bool connected = false;
    // What it holds of the share of the skin whose work made it (the layer counts the text).
    Core::CMemoryCharge charge;

private:
    static std::unordered_set<const CItemData*>& Live()
    {
        static auto* live = new std::unordered_set<const CItemData*>;
        return *live;
    }
    static std::mutex& LiveLock()
    {
        static auto* lock = new std::mutex;
        return *lock;
    }
};

// One choice being delivered on this thread (nested ones count); item data removed meanwhile is
// kept and destroyed when the outermost delivery ends.
class CMenuBase::CDelivery
{
public:
    CDelivery() { ++Depth(); }
    ~CDelivery()
    {
        if (--Depth() != 0)
            return;
        // Taken out before it is freed, so that no destructor meets a list being cleared.
        while (!Retired().empty()) {
            std::vector<std::unique_ptr<CItemData>> retired;
            retired.swap(Retired());
        }
    }
    CDelivery(const CDelivery&) = delete;
    CDelivery& operator=(const CDelivery&) = delete;

    static bool IsRunning() { return Depth() > 0; }
    static void Keep(std::unique_ptr<CItemData> data) { Retired().push_back(std::move(data)); }
    // The menu goes before the delivery ends: the items it kept stop passing choices up to it.
    static void ForgetOwner(CMenuBase& owner)
    {
        for (const std::unique_ptr<CItemData>& data : Retired()) {
            if (&data->owner == &owner)
                owner.Disconnect(*data);
        }
    }

private:
    static int& Depth()
    {
        static thread_local int depth = 0;
        return depth;
    }
    static std::vector<std::unique_ptr<CItemData>>& Retired()
    {
        static thread_local std::vector<std::unique_ptr<CItemData>> retired;
        return retired;
    }
};

CMenuBase::CMenuBase(HMENU handle, const char* name)
    : m_handle(handle), m_name(name), m_subMenuListener(this, &CMenuBase::OnSubMenuSelected)
{
    MENUINFO info;
    info.fMask = MIM_STYLE;
    info.dwStyle = MNS_NOTIFYBYPOS; // a choice posts WM_MENUCOMMAND with its position
    SetMenuInfo(m_handle, &info);
}

CMenuBase::~CMenuBase()
{
    // Items go first, so that the handles of sub-menus owned elsewhere survive DestroyMenu.
    for (int position = GetItemCount() - 1; position >= 0; --position) {
        DestroyItemData(DataAt(position));
        RemoveMenu(m_handle, UINT(position), MF_BYPOSITION);
    }
    if (CDelivery::IsRunning())
        CDelivery::ForgetOwner(*this);
    DestroyMenu(m_handle);
}

int CMenuBase::Insert(UINT mask, UINT type, const Core::CCharString& text, std::unique_ptr<CItemData> data,
                      IMenu* subMenu)
{
    const int position = GetItemCount();
    if (position < 0)
        return -1;
    if (data) {
        data->charge.Open(Core::GetThreadMemoryShare(), "a menu item");
        if (!data->charge.Take(sizeof(CItemData))) {
            DestroyItemData(data.get());
            return -1;
        }
    }
    MENUITEMINFOA info;
    info.cbSize = kMenuItemInfoSize;
    info.fMask = mask;
    info.fType = type;
    info.wID = UINT(position + 1);
    info.dwItemData = ULONG_PTR(data.get());
    info.dwTypeData = const_cast<char*>(text.GetString());
    info.hSubMenu = subMenu ? subMenu->GetHandle() : nullptr;
    if (!InsertMenuItemA(m_handle, UINT(position), TRUE, &info)) {
        if (data)
            DestroyItemData(data.get());
        return -1;
    }
    if (data) {
        data->index = position;
        m_data.push_back(std::move(data));
    }
    return position;
}

int CMenuBase::AddTextItem(const char* text, const char* shortcut)
{
    Core::CCharString shown = Escaped(text);
    if (shortcut && *shortcut) {
        shown.Append("\tCtrl+");
        shown.Append(shortcut);
    }
    return Insert(MIIM_FTYPE | MIIM_STRING | MIIM_DATA | MIIM_ID, MFT_STRING, shown,
                  std::make_unique<CItemData>(*this, nullptr, nullptr, false), nullptr);
}

int CMenuBase::AddItem(IConstAction* action, bool owned, const char* shortcut)
{
    auto data = std::make_unique<CItemData>(*this, action, nullptr, owned); // disposes of an owned action
    if (!action)
        return -1;
    const auto* info = action->GetInfo();
    Core::CCharString text = Escaped(info ? info->GetName() : "");
    CAcceleratorTable* table = GetAcceleratorTable();
    if (shortcut && *shortcut && table) {
        const char character = shortcut[0];
        data->acceleratorId = table->AddAccelerator(character, action);
        if (data->acceleratorId >= 0) {
            text.Append("\tCtrl+");
            if (std::isupper(static_cast<unsigned char>(character)))
                text.Append("Shift+");
            const char upper[2] = {char(std::toupper(static_cast<unsigned char>(character))), 0};
            text.Append(upper);
        }
    }
    CItemData* item = data.get();
    const int position = Insert(MIIM_FTYPE | MIIM_BITMAP | MIIM_STRING | MIIM_DATA | MIIM_ID, MFT_STRING, text,
                                std::move(data), nullptr);
    if (position < 0)
        return -1;
    if (Core::IEventProvider* event = action->GetEnableChangedEvent()) {
        event->Connect(&item->enableListener);
        item->connected = true;
    }
    SetItemEnabled(position, action->IsEnabled());
    return position;
}

int CMenuBase::AddSeparator()
{
    // The id is set as for every other item, so that ids keep following positions.
    return Insert(MIIM_FTYPE | MIIM_DATA | MIIM_ID, MFT_SEPARATOR, "", nullptr, nullptr);
}

int CMenuBase::AddSubMenu(IMenu* subMenu, bool owned)
{
    auto data = std::make_unique<CItemData>(*this, nullptr, subMenu, owned);
    if (!subMenu)
        return -1;
    CItemData* item = data.get();
    const int position = Insert(MIIM_FTYPE | MIIM_BITMAP | MIIM_STRING | MIIM_DATA | MIIM_ID | MIIM_SUBMENU,
                                MFT_STRING, Escaped(subMenu->GetName()), std::move(data), subMenu);
    if (position >= 0) {
        subMenu->GetItemSelectedEvent().Connect(&m_subMenuListener);
        item->connected = true;
    }
    return position;
}

CMenuBase::CItemData* CMenuBase::DataAt(int position)
{
    MENUITEMINFOW info;
    info.cbSize = kMenuItemInfoSize;
    info.fMask = MIIM_DATA;
    if (!GetMenuItemInfoW(m_handle, UINT(position), TRUE, &info) || !CItemData::IsLive(
                                                                           reinterpret_cast<void*>(info.dwItemData)))
        return nullptr;
    auto* data = reinterpret_cast<CItemData*>(info.dwItemData);
    return data->tag == kItemDataTag && &data->owner == this ? data : nullptr;
}

void CMenuBase::Disconnect(CItemData& data)
{
    if (!data.connected)
        return;
    if (data.action.Get())
        if (Core::IEventProvider* event = data.action->GetEnableChangedEvent())
            event->Disconnect(&data.enableListener);
    if (data.subMenu.Get())
        data.subMenu->GetItemSelectedEvent().Disconnect(&m_subMenuListener);
    data.connected = false;
}

void CMenuBase::DestroyItemData(CItemData* data, bool passesChoices)
{
    if (!data)
        return;
    if (data->acceleratorId >= 0)
        if (CAcceleratorTable* table = GetAcceleratorTable())
            table->RemoveAccelerator(data->acceleratorId);
    const auto held = std::find_if(m_data.begin(), m_data.end(),
                                   [data](const std::unique_ptr<CItemData>& d) { return d.get() == data; });
    if (held == m_data.end() || !CDelivery::IsRunning()) {
        Disconnect(*data);
        if (held != m_data.end())
            m_data.erase(held);
        return;
    }
    // A choice is on its way (its action or event cleared this menu): the item is gone from the
    // menu, but its action and sub-menu live until the choice has been delivered. A sub-menu
    // that dies with the item may still pass the choice up to this menu, which stays.
    if (passesChoices && data->subMenu.IsOwned()) {
        if (data->action.Get())
            if (Core::IEventProvider* event = data->action->GetEnableChangedEvent())
                event->Disconnect(&data->enableListener);
    } else {
        Disconnect(*data);
    }
    data->Forget();
    CDelivery::Keep(std::move(*held));
    m_data.erase(held);
}

void CMenuBase::Clear(bool recursive)
{
    for (int position = GetItemCount() - 1; position >= 0; --position) {
        if (CItemData* data = DataAt(position)) {
            if (recursive && data->subMenu.Get())
                data->subMenu->Clear(true);
            DestroyItemData(data, true);
        }
        RemoveMenu(m_handle, UINT(position), MF_BYPOSITION);
    }
}

void CMenuBase::DisconnectItems(bool recursive)
{
    for (int position = GetItemCount() - 1; position >= 0; --position) {
        CItemData* data = DataAt(position);
        if (!data)
            continue;
        if (recursive && data->subMenu.Get())
            data->subMenu->DisconnectItems(true);
        Disconnect(*data);
    }
}

int CMenuBase::GetItemCount()
{
    return GetMenuItemCount(m_handle);
}

BOOL CMenuBase::SetItemChecked(int position, bool checked)
{
    MENUITEMINFOW info;
    info.cbSize = kMenuItemInfoSize;
    info.fMask = MIIM_STATE;
    if (!GetMenuItemInfoW(m_handle, UINT(position), TRUE, &info))
        return FALSE;
    info.fState = checked ? (info.fState | MFS_CHECKED) : (info.fState & ~MFS_CHECKED);
    return SetMenuItemInfoW(m_handle, UINT(position), TRUE, &info);
}

BOOL CMenuBase::SetItemEnabled(int position, bool enabled)
{
    MENUITEMINFOW info;
    info.cbSize = kMenuItemInfoSize;
    info.fMask = MIIM_STATE;
    if (!GetMenuItemInfoW(m_handle, UINT(position), TRUE, &info))
        return FALSE;
    info.fState = enabled ? (info.fState & ~(MFS_DISABLED | MFS_GRAYED)) : (info.fState | MFS_DISABLED | MFS_GRAYED);
    return SetMenuItemInfoW(m_handle, UINT(position), TRUE, &info);
}

int CMenuBase::HandleMenuCommand(const MSG& message)
{
    if (message.message != WM_MENUCOMMAND)
        return -1;
    MENUITEMINFOW info;
    info.cbSize = kMenuItemInfoSize;
    info.fMask = MIIM_DATA;
    if (!GetMenuItemInfoW(HMENU(message.lParam), UINT(message.wParam), TRUE, &info) || !info.dwItemData ||
        !CItemData::IsLive(reinterpret_cast<void*>(info.dwItemData)))
        return -1;
    auto* data = reinterpret_cast<CItemData*>(info.dwItemData);
    if (data->tag != kItemDataTag)
        return -1;
    // The action or a listener may clear this menu or one above it, or delete the item's menu.
    const CDelivery delivery;
    CMenuBase& owner = data->owner;
    const Core::CCallGuard::CCall call(owner.m_guard);
    // Only the user chooses an item (a click or key in the menu's loop, which has ended): its
    // action runs as that input's, and may open one document or page; a "Paste" is the user's paste.
    const System::CUserGestureScope chosen(true, &GetDispatchSerial, System::CUserGestureScope::EInput::kOther,
                                           IsPasteItem(HMENU(message.lParam), UINT(message.wParam)));
    if (IConstAction* action = data->action.Get())
        action->Execute();
    if (call.IsAlive())
        owner.m_itemSelected.Notify();
    return int(message.wParam);
}

void CMenuBase::RunShortcut(Core::ICommand& command)
{
    const CDelivery delivery;
    command.Execute();
}

CMenu::CMenu(const char* name) : CMenuBase(CreateMenu(), name) {}

CPopupMenu::CPopupMenu() : CMenuBase(CreatePopupMenu(), nullptr) {}

int CPopupMenu::TrackAt(HWND owner, const Core::C2DPoint& screenPosition)
{
    const Core::C2DPoint physical = ScreenPointToPhysical(screenPosition);
    TrackPopupMenu(GetHandle(), TPM_RIGHTBUTTON, physical.x, physical.y, 0, owner, nullptr);
    MSG message;
    if (!PeekMessageW(&message, nullptr, WM_MENUCOMMAND, WM_MENUCOMMAND, PM_REMOVE))
        return -1;
    if (message.hwnd == owner) {
        const int chosen = HandleMenuCommand(message);
        if (chosen != -1)
            return chosen;
    }
    DispatchMessageW(&message);
    return -1;
}

int CPopupMenu::PopupAt(IObject& object, const Core::C2DPoint& screenPosition)
{
    return TrackAt(object.GetParentWindow(), screenPosition);
}

Core::C2DPoint ScreenPointToPhysical(const Core::C2DPoint& point)
{
    // A hidden window placed at the point by a DPI-unaware thread tells where that is physically.
    CThreadDpiAwarenessScope unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    HWND probe = CreateWindowExW(WS_EX_TOOLWINDOW, u"Static", u"", WS_POPUP, point.x, point.y, 1, 1, nullptr,
                                 nullptr, nullptr, nullptr);
    if (!probe)
        return point;
    RECT r{};
    {
        CThreadDpiAwarenessScope aware(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        GetWindowRect(probe, &r);
    }
    DestroyWindow(probe);
    return {int(r.left), int(r.top)};
}

} // namespace Orlo::GUI
