#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/memory_share.h"
#include "core/named_attributes.h"
#include "core/object_dictionary.h"
#include "gui/menus.h"
#include "system/directory_walker.h"
#include "system/paths.h"

// Menus listing folders of files: one sub-menu per sub-folder, one entry per accepted file, the
// current file ticked; choosing an entry writes its path (relative to a root folder), name and
// indices into model objects, and changing those objects moves the tick. Window thread only.
namespace Orlo::System {
class CFileGate;
class CTreeWalkLimit;
} // namespace Orlo::System

namespace Orlo::AppEngine {

class CSkinElementBudget;

// The static items of a menu element, recorded and replayed onto a real menu at each refresh.
class CFakeMenu final : public virtual GUI::IMenu
{
public:
    CFakeMenu() = default;
    CFakeMenu(const CFakeMenu&) = delete;
    CFakeMenu& operator=(const CFakeMenu&) = delete;
    ~CFakeMenu() override { Clear(true); }

    // Adds every entry to menu (without passing ownership) with its ticked and enabled state.
    void Replay(GUI::IMenu& menu);
    // Forgets where the entries were replayed.
    void MarkNotReplayed();

    // IMenu
    const char* GetName() const override { return nullptr; }
    int AddTextItem(const char* text, const char* shortcut) override;
    int AddItem(DataModel::Objects::IConstAction* action, bool owned, const char* shortcut) override;
    int AddSeparator() override;
    int AddSubMenu(IMenu* subMenu, bool owned) override;
    void Clear(bool recursive) override;
    void DisconnectItems(bool) override {}
    int GetItemCount() override { return int(m_entries.size()); }
    Win32::BOOL SetItemChecked(int position, bool checked) override;
    Win32::BOOL SetItemEnabled(int position, bool enabled) override;
    Core::IEventProvider& GetItemSelectedEvent() override { return m_itemSelected; }
    Win32::HMENU GetHandle() override { return nullptr; }

private:
    struct SEntry
    {
        int kind = 2; // 0 sub-menu, 1 separator, 2 item
        bool ticked = false;
        bool enabled = true;
        IMenu* subMenu = nullptr;
        DataModel::Objects::IConstAction* action = nullptr;
        bool owned = false;
        std::string text;
        std::string shortcut;
        IMenu* realMenu = nullptr;
        int realPosition = -1;
    };
    int Add(SEntry entry);

    std::vector<SEntry> m_entries;
    Core::CEventProvider m_itemSelected;
};

class IAppModelConnect;

// What a skin's file menu is held to, given when the menu is made: the skin's file gate (only
// folders it lets the skin read are listed, never through a link), its memory share (what a scan
// keeps counts there; the scan stops at its refusal) and the element budget of its load (the walk
// entries every file menu of the skin reads in all). The host's own menus take Host(): no gate,
// no share, each scan reading System::CTreeWalkLimit::kMaxEntries at most.
struct SDirectoryMenuLimits
{
    const System::CFileGate* gate = nullptr;
    std::shared_ptr<Core::CMemoryShare> memoryShare;
    std::shared_ptr<CSkinElementBudget> walkBudget;

    // The limits of the skin an action connects through.
    static SDirectoryMenuLimits Of(IAppModelConnect& model);
    static SDirectoryMenuLimits Host() { return {}; }
};

class CDirectoryMenuBuilder final : public Core::IDisconnect
{
public:
    static constexpr int kMaxDepth = 64;

    CDirectoryMenuBuilder(GUI::IMenu* menu, SDirectoryMenuLimits limits);
    CDirectoryMenuBuilder(const CDirectoryMenuBuilder&) = delete;
    CDirectoryMenuBuilder& operator=(const CDirectoryMenuBuilder&) = delete;
    ~CDirectoryMenuBuilder() override;

    // "directories", "file_types" and "root_path".
    void ReadAttributes(const Containers::IConstNamedAttributes& attributes);
    static std::string MakeCacheKey(const Containers::IConstNamedAttributes& attributes);

    void SetFilePathString(Runtime::ICaptureStringObject* string);
    void SetFileNameString(Runtime::ICaptureStringObject* string) { m_fileNameString = string; }
    void SetRootIndexParam(Runtime::ICaptureParamObject* param) { m_rootIndexParam = param; }
    void SetSelectedIndexParam(Runtime::ICaptureParamObject* param);
    void SetShowSubItemsBefore(bool before) { m_showSubItemsBefore = before; }
    // Whether the selected file (and the folders leading to it) carry a check mark; a menu that
    // several owners share marks nothing, as no one selection is everyone's.
    void SetTickSelection(bool tick) { m_tickSelection = tick; }
    Runtime::ICaptureStringObject* GetFilePathString() const { return m_filePathString; }
    CFakeMenu& GetFakeMenu() { return m_fakeMenu; }

    // Rescans the folders into the menu, unless none of the folders the last scan read has changed
    // since (a timer may ask at every tick).
    void Refresh();
    void Select(int index);
    int GetSelection() const { return m_selection; }
    int GetItemCount() const { return int(m_items.size()); }

    // IDisconnect
    void Disconnect() override;

private:
    struct SAncestor
    {
        GUI::IMenu* menu;
        int position;
    };
    struct SItem
    {
        std::string path;
        std::string label;
        int menuItemId = -1;
        GUI::IMenu* itemMenu = nullptr;
        int rootIndex = -1;
        std::vector<SAncestor> ancestors;
    };
    class CSelectCommand;

    // settled: cleared when a folder's stamp proves nothing.
    void ScanFolder(const std::string& folder, GUI::IMenu& menu, std::vector<SAncestor>& ancestors,
                    System::CTreeWalkLimit& limit, bool& settled);
    // False, ending the scan, when the share refuses bytes more.
    bool Charge(uint64_t bytes);
    void GiveBackWalk();
    // Whether the last scan read every folder whole and each still has the stamp it had then.
    bool IsScanCurrent() const;
    int FindItem(const std::string& path, int root) const;
    void UpdateTicks(int index);
    void SetTicks(int index, bool ticked);
    int RootIndex() const;
    void OnPathChanged();
    void OnIndexChanged();

    std::vector<std::string> m_directories;
    std::set<std::string> m_fileTypes;
    System::CRootPathList m_rootPaths;
    const System::CFileGate* m_gate = nullptr;
    GUI::IMenu* m_menu;
    CFakeMenu m_fakeMenu;
    bool m_showSubItemsBefore = false;
    bool m_tickSelection = true;
    std::vector<SItem> m_items;
    int m_selection = -1;
    unsigned m_scans = 0; // refreshes so far: a selection notices one made by its own writes
    Runtime::ICaptureStringObject* m_filePathString = nullptr;
    Runtime::ICaptureStringObject* m_fileNameString = nullptr;
    Runtime::ICaptureParamObject* m_selectedIndexParam = nullptr;
    Runtime::ICaptureParamObject* m_rootIndexParam = nullptr;
    Core::TCommand<CDirectoryMenuBuilder> m_pathListener{this, &CDirectoryMenuBuilder::OnPathChanged};
    Core::TCommand<CDirectoryMenuBuilder> m_indexListener{this, &CDirectoryMenuBuilder::OnIndexChanged};
    bool m_indexListenerSuspended = false;
    Core::CMemoryCharge m_charge;
    std::shared_ptr<CSkinElementBudget> m_walkBudget;
    int64_t m_walkHeld = 0;
    bool m_scanRefused = false;
    // The folders the last scan read with their stamps; not current when a stamp proved nothing.
    std::vector<std::pair<std::string, System::SFolderStamp>> m_scanStamps;
    bool m_scanStampsSettled = false;
};

} // namespace Orlo::AppEngine
