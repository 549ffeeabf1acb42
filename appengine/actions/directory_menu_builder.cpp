/*
 * Fills a menu with the files and sub-folders of the given directories, and keeps the chosen file
 * in step with a path string, a name string and two parameters. Refresh keeps the entries while
 * the folder stamps match; otherwise it clears them, scans again through ScanFolder and replays
 * the static items held by CFakeMenu before or after them. Menu commands, path changes and index
 * changes meet in Select, which moves the ticks and then writes the connected objects. A scan
 * draws on a memory and a walk budget, and Refresh returns both shares before the next scan.
 */
#include "appengine/actions/directory_menu_builder.h"

#include <algorithm>
#include <cstring>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/custom_actions.h"
#include "appengine/model/model_action.h"
#include "appengine/skin/element_budget.h"
#include "core/output_budget.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "system/directory_walker.h"
#include "system/folder_access.h"

namespace Orlo::AppEngine {

namespace {

// Empty pieces are dropped: "a;;b;" gives "a" and "b".
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    // The last piece ends at text.size(), which moves start one past it and ends the loop; an
    // empty text passes once and gives nothing.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}


std::string ReplaceAll(std::string text, const char* from, const char* to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + std::strlen(to)))
        text.replace(at, std::strlen(from), to);
    return text;
}

} // namespace

// --- static items ---

int CFakeMenu::Add(SEntry entry)
{
    // The returned index is the position that SetItemChecked and SetItemEnabled expect.
    m_entries.push_back(std::move(entry));
    return int(m_entries.size()) - 1;
}

int CFakeMenu::AddTextItem(const char* text, const char* shortcut)
{
    SEntry entry;
    entry.text = text ? text : "";
    entry.shortcut = shortcut ? shortcut : "";
    return Add(std::move(entry));
}

int CFakeMenu::AddItem(DataModel::Objects::IConstAction* action, bool owned, const char* shortcut)
{
    SEntry entry;
    entry.action = action;
    entry.owned = owned;
    entry.shortcut = shortcut ? shortcut : "";
    return Add(std::move(entry));
}

int CFakeMenu::AddSeparator()
{
    SEntry entry;
    // Replay reads the kind: 0 is a sub-menu, 1 a separator, and anything else an action or a text
    // item.
    entry.kind = 1;
    return Add(std::move(entry));
}

int CFakeMenu::AddSubMenu(IMenu* subMenu, bool owned)
{
    SEntry entry;
    entry.kind = 0;
    entry.subMenu = subMenu;
    entry.owned = owned;
    return Add(std::move(entry));
}

void CFakeMenu::Clear(bool)
{
    // The ownership noted with each entry decides what is deleted, not the argument.
    for (auto& entry : m_entries) {
        if (!entry.owned)
            continue;
        // An entry has a sub-menu or an action, not both; deleting the null one does nothing.
        delete entry.subMenu;
        delete dynamic_cast<Core::ICommand*>(entry.action);
    }
    m_entries.clear();
}

// The position counts the static items only. The state is kept for the next Replay and also passed
// to the real menu if the item stands there: position 2, replayed behind 10 scanned entries, is 12
// in the real menu.
Win32::BOOL CFakeMenu::SetItemChecked(int position, bool checked)
{
    if (position < 0 || position >= int(m_entries.size()))
        return 0;
    auto& entry = m_entries[size_t(position)];
    entry.ticked = checked;
    if (entry.realMenu)
        entry.realMenu->SetItemChecked(entry.realPosition, checked);
    return 1;
}

Win32::BOOL CFakeMenu::SetItemEnabled(int position, bool enabled)
{
    if (position < 0 || position >= int(m_entries.size()))
        return 0;
    auto& entry = m_entries[size_t(position)];
    entry.enabled = enabled;
    if (entry.realMenu)
        entry.realMenu->SetItemEnabled(entry.realPosition, enabled);
    return 1;
}

void CFakeMenu::MarkNotReplayed()
{
    // Needed once the real menu is cleared: a position kept from before could tick or disable some
    // other entry.
    for (auto& entry : m_entries) {
        entry.realMenu = nullptr;
        entry.realPosition = -1;
    }
}

void CFakeMenu::Replay(GUI::IMenu& menu)
{
    for (auto& entry : m_entries) {
        const char* shortcut = entry.shortcut.empty() ? nullptr : entry.shortcut.c_str();
        switch (entry.kind) {
        case 0:
            // Lent, not given (false): the entry stays with this menu, so clearing the real menu
            // leaves it for the next Replay.
            entry.realPosition = menu.AddSubMenu(entry.subMenu, false);
            break;
        case 1:
            entry.realPosition = menu.AddSeparator();
            break;
        default:
            entry.realPosition = entry.action ? menu.AddItem(entry.action, false, shortcut)
                                              : menu.AddTextItem(entry.text.c_str(), shortcut);
        }
        entry.realMenu = &menu;
        // Only a tick or a disabled state is passed on; a newly added item is taken to be unticked
        // and enabled.
        if (entry.ticked)
            menu.SetItemChecked(entry.realPosition, true);
        if (!entry.enabled)
            menu.SetItemEnabled(entry.realPosition, false);
    }
}

// --- builder ---

class CDirectoryMenuBuilder::CSelectCommand final : public Core::ICommand
{
public:
    // The index is the item's place in m_items. Refresh clears the menu and m_items together, so a
    // command does not outlast the list it counts in.
    CSelectCommand(CDirectoryMenuBuilder& builder, int index) : m_builder(builder), m_index(index) {}
    void Execute() override { m_builder.Select(m_index); }

private:
    CDirectoryMenuBuilder& m_builder;
    int m_index;
};

SDirectoryMenuLimits SDirectoryMenuLimits::Of(IAppModelConnect& model)
{
    return {model.GetFileGate(), model.GetMemoryShare(), model.GetElementBudget()};
}

CDirectoryMenuBuilder::CDirectoryMenuBuilder(GUI::IMenu* menu, SDirectoryMenuLimits limits)
    : m_gate(limits.gate), m_menu(menu), m_walkBudget(std::move(limits.walkBudget))
{
    m_charge.Open(std::move(limits.memoryShare), "FILE_SELECT_MENU");
}

CDirectoryMenuBuilder::~CDirectoryMenuBuilder()
{
    // Takes the listeners off the path string and the index parameter, which would otherwise go on
    // calling a destroyed builder.
    Disconnect();
    GiveBackWalk();
}

void CDirectoryMenuBuilder::GiveBackWalk()
{
    if (m_walkBudget)
        m_walkBudget->GiveBackWalkEntries(m_walkHeld);
    // Zeroed so that a second call, as from the destructor after a Refresh, does not return the
    // same entries twice.
    m_walkHeld = 0;
}

bool CDirectoryMenuBuilder::Charge(uint64_t bytes)
{
    // A refusal sticks: later calls fail without asking the budget again, until Refresh resets the
    // flag. ScanFolder tests the flag to leave all its levels.
    if (!m_scanRefused && !m_charge.Take(bytes))
        m_scanRefused = true;
    return !m_scanRefused;
}

void CDirectoryMenuBuilder::ReadAttributes(const Containers::IConstNamedAttributes& attributes)
{
    for (const auto& folder : Split(GUIActions::AttributeText(attributes, "directories")))
        m_directories.push_back(GUIActions::NormalizedActionPath(folder));
    for (const auto& type : Split(GUIActions::AttributeText(attributes, "file_types"))) {
        // "*.wav;*.aif" becomes the set ".wav" and ".aif", in the form ScanFolder cuts from a file
        // name.
        const std::string extension = ReplaceAll(type, "*.", ".");
        if (extension == ".*") {
            // An empty set lets every type through, so one "*.*" drops the types read so far and
            // ends the list.
            m_fileTypes.clear();
            break;
        }
        m_fileTypes.insert(extension);
    }
    m_rootPaths.AddFolders(GUIActions::AttributeText(attributes, "root_path").c_str(), ';');
}

std::string CDirectoryMenuBuilder::MakeCacheKey(const Containers::IConstNamedAttributes& attributes)
{
    std::string key = "directories=[";
    // Folders are normalised as in ReadAttributes, so spellings that normalise alike give the same
    // key.
    for (const auto& folder : Split(GUIActions::AttributeText(attributes, "directories")))
        key += GUIActions::NormalizedActionPath(folder);
    key += "]-filetypes=[";
    for (const auto& type : Split(GUIActions::AttributeText(attributes, "file_types"))) {
        const std::string extension = ReplaceAll(type, "*.", ".");
        if (extension != ".*")
            key += extension;
    }
    key += "]-root_path=[";
    for (const auto& folder : Split(GUIActions::AttributeText(attributes, "root_path")))
        key += GUIActions::NormalizedActionPath(folder);
    return key + "]";
}

void CDirectoryMenuBuilder::SetFilePathString(Runtime::ICaptureStringObject* string)
{
    // The listener leaves the old string before the pointer changes; afterwards there would be no
    // way to reach it.
    if (m_filePathString)
        m_filePathString->GetValueChangedEvent()->Disconnect(&m_pathListener);
    m_filePathString = string;
    if (m_filePathString)
        m_filePathString->GetValueChangedEvent()->Connect(&m_pathListener);
    // The selection follows the new string at once, not only at its next change. With null, as
    // from Disconnect, this does nothing.
    OnPathChanged();
}

void CDirectoryMenuBuilder::SetSelectedIndexParam(Runtime::ICaptureParamObject* param)
{
    if (m_selectedIndexParam)
        m_selectedIndexParam->GetValueChangedEvent()->Disconnect(&m_indexListener);
    m_selectedIndexParam = param;
    // Unlike the path string, the parameter's present value selects nothing here; only its later
    // changes do.
    if (m_selectedIndexParam)
        m_selectedIndexParam->GetValueChangedEvent()->Connect(&m_indexListener);
}

void CDirectoryMenuBuilder::Disconnect()
{
    SetFilePathString(nullptr);
    SetSelectedIndexParam(nullptr);
    // No listener was attached to these two, so forgetting the pointers is enough.
    m_fileNameString = nullptr;
    m_rootIndexParam = nullptr;
}

int CDirectoryMenuBuilder::RootIndex() const
{
    // -1 stands for no particular root, and FindItem then searches them all.
    return m_rootIndexParam ? GUIActions::ToIndex(m_rootIndexParam->GetValue()) : -1;
}

bool CDirectoryMenuBuilder::IsScanCurrent() const
{
    if (!m_scanStampsSettled)
        return false;
    System::SFolderStamp now;
    // Only the scanned folders are looked at, not their files. One folder that is gone or changed
    // is enough for a new scan.
    for (const auto& [folder, stamp] : m_scanStamps) {
        if (!System::GetFolderStamp(folder.c_str(), now) || !now.IsSameFolderState(stamp))
            return false;
    }
    return true;
}

void CDirectoryMenuBuilder::Refresh()
{
    // The choice is remembered by path, since a new scan may number the items differently. A
    // connected path string takes precedence over the selected item.
    std::string previousPath;
    if (m_selection >= 0 && m_selection < int(m_items.size()))
        previousPath = m_items[size_t(m_selection)].path;
    else
        m_selection = -1;
    if (m_filePathString)
        previousPath = GUIActions::NormalizedActionPath(m_filePathString->GetValue() ? m_filePathString->GetValue() : "");
    if (m_menu && IsScanCurrent()) {
        // The same entries again: only the selection follows the objects that name it.
        const int index = FindItem(previousPath, RootIndex());
        if (index != m_selection)
            Select(index);
        return;
    }

    if (m_menu)
        m_menu->Clear(true);
    // The static items forget their positions and m_items goes too, since both refer to entries
    // the clearing has just removed.
    m_fakeMenu.MarkNotReplayed();
    m_items.clear();
    // The old scan's memory and walk entries go back first, so the new scan does not have to fit
    // in beside them.
    m_charge.Give(m_charge.GetHeld());
    GiveBackWalk();
    m_scanRefused = false;
    m_scanStamps.clear();
    m_scanStampsSettled = false;
    // Select compares this count to notice that a listener refreshed the menu while it was writing
    // the path.
    ++m_scans;
    if (!m_menu)
        return;
    bool settled = true;
    if (m_showSubItemsBefore)
        m_fakeMenu.Replay(*m_menu);
    // The scan may read what the skin's walk budget has left, but no more than kMaxEntries;
    // without a budget kMaxEntries alone applies.
    const size_t room = m_walkBudget ? size_t(std::min<int64_t>(m_walkBudget->GetWalkRoom(),
                                                                int64_t(System::CTreeWalkLimit::kMaxEntries)))
                                     : System::CTreeWalkLimit::kMaxEntries;
    // While the whole skin loads, its load tells a scan cut short, once for all its menus.
    const bool loading = m_walkBudget && m_walkBudget->IsWholeSkinLoading();
    // One limit serves all directories, so its entry count and the folders it has entered hold
    // across the whole refresh.
    System::CTreeWalkLimit limit(loading ? nullptr : "file menu", room);
    for (const auto& folder : m_directories) {
        if (m_scanRefused)
            break;
        if (m_gate && !m_gate->IsAllowed(folder.c_str(), System::EFileAccess::kRead)) {
            m_gate->Warn("file menu: '" + CoreUtilities::ShortenQuoted(folder) +
                         "' lies outside the folders the skin may read; refused");
            // A refused folder is skipped alone; the remaining directories are still scanned.
            continue;
        }
        std::vector<SAncestor> ancestors;
        ScanFolder(folder, *m_menu, ancestors, limit, settled);
    }
    // A scan cut short may read more another time.
    m_scanStampsSettled = settled && !m_scanRefused && !limit.IsReached();
    if (m_walkBudget) {
        // The entries are booked in one sum after the scan and remembered, so that GiveBackWalk
        // can return exactly as many.
        m_walkHeld = int64_t(limit.GetCount());
        m_walkBudget->TakeWalkEntries(m_walkHeld);
        if (loading && limit.IsReached())
            m_walkBudget->RefuseWalk();
    }
    // The index parameter's range follows the items (never below its minimum: no reversed range).
    if (auto* param = dynamic_cast<DataModel::Objects::CCaptureParam*>(m_selectedIndexParam)) {
        DataModel::Objects::CParamInfo& info = param->GetEditableInfo();
        // 12 items give a maximum of 11. No items would give -1, which is raised to the minimum.
        info.SetMax(std::max(double(int(m_items.size()) - 1), info.GetMin()));
    }
    const int index = FindItem(previousPath, RootIndex());
    const int old = m_selection;
    // The new entries carry no ticks yet. With the old number left here, UpdateTicks would return
    // early for the same index or untick an unrelated item.
    m_selection = -1;
    // At an unchanged index only the ticks are set again and nothing is written to the connected
    // objects; at another one Select writes them all.
    if (index == old)
        UpdateTicks(index);
    else
        Select(index);
    if (!m_showSubItemsBefore)
        m_fakeMenu.Replay(*m_menu);
}

// Reads one folder completely, then adds its sub-folders, each scanned in turn, and its own files
// after them. The ancestors are the menu entries leading to this folder, and each item copies them
// for its ticks. The settled flag can only go from true to false, so one unsettled folder at any
// depth makes the next refresh scan again.
void CDirectoryMenuBuilder::ScanFolder(const std::string& folder, GUI::IMenu& menu,
                                       std::vector<SAncestor>& ancestors, System::CTreeWalkLimit& limit,
                                       bool& settled)
{
    // A folder entered before (however reached) or too deep is not entered.
    if (m_scanRefused || int(ancestors.size()) >= kMaxDepth)
        return;
    // Taken before the folder is read, so that a change while it is read shows next time. A
    // folder that is not there yet may come: it is looked for at every refresh.
    System::SFolderStamp stamp;
    if (!System::GetFolderStamp(folder.c_str(), stamp) || !stamp.settled)
        settled = false;
    else
        m_scanStamps.emplace_back(folder, stamp);
    if (!limit.Enter(folder.c_str()))
        return;
    // The walker counts what it reads: a huge folder is not read past the bound.
    System::CSortedDirectoryWalker walker(folder.c_str(), 1, &limit);
    std::vector<std::string> folders, files;
    std::vector<std::pair<std::string, bool>> paths; // of the files: path, is a link
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        const std::string name = walker.GetValue();
        // A skin's menu follows no link; the host's own menus do.
        if (name == "." || name == ".." || (m_gate && walker.IsLink()))
            continue;
        if (walker.IsFolder()) {
            folders.push_back(name);
            continue;
        }
        // The type is the part from the last dot: "a.b.wav" counts as ".wav". A name whose only
        // dot comes first is left out, and a name without a dot passes only when no types are set.
        const size_t dot = name.rfind('.');
        if (dot == 0 || (!m_fileTypes.empty() && (dot == std::string::npos || !m_fileTypes.count(name.substr(dot)))))
            continue;
        Core::CCharString path(folder.c_str());
        System::AppendToPath(path, name.c_str());
        files.push_back(name);
        paths.emplace_back(path.GetString(), walker.IsLink());
    }
    // Each regular file once, however many links lead to it, taken before the sub-folders are
    // scanned: links to one file listed it once each, and a FIFO or a device was listed as a file.
    const std::vector<bool> listed = limit.TakeFiles(paths);
    for (const auto& name : folders) {
        // Charged before anything is created, so a refusal leaves no half-added entry.
        if (!Charge(sizeof(GUI::CMenu) + name.size()))
            return;
        Core::CCharString path(folder.c_str());
        System::AppendToPath(path, name.c_str());
        auto* subMenu = new GUI::CMenu(name.c_str());
        const int position = menu.AddSubMenu(subMenu, true); // refused, the menu deleted it
        if (position < 0) {
            m_scanRefused = true;
            return;
        }
        // Pushed for the recursion only: the next sub-folder and this folder's own files must see
        // the chain as it was.
        ancestors.push_back({&menu, position});
        ScanFolder(path.GetString(), *subMenu, ancestors, limit, settled);
        ancestors.pop_back();
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // Asked in each turn, as a sub-folder scanned above or an earlier file may have met the
        // refusal.
        if (m_scanRefused)
            return;
        if (!listed[i])
            continue;
        const std::string& name = files[i];
        SItem item;
        // Only the last ending goes: "Pad.v2.wav" gives "Pad.v2", and a name without a dot stays
        // whole.
        item.label = name.substr(0, name.rfind('.'));
        Core::CCharString path(paths[i].first.c_str());
        item.rootIndex = m_rootPaths.FindContainingFolder(path);
        item.path = path.GetString();
        // The record, its action (named by the label) and what the record copies.
        if (!Charge(sizeof(SItem) + sizeof(DataModel::Objects::CAction) + sizeof(CSelectCommand) +
                    item.path.size() + 2 * item.label.size() + ancestors.size() * sizeof(SAncestor)))
            return;
        item.ancestors = ancestors;
        // The command gets the index the item will have, so nothing may be added to m_items
        // between here and the push_back below.
        auto* action = new DataModel::Objects::CAction(new CSelectCommand(*this, int(m_items.size())), true);
        action->GetEditableInfo().SetName(item.label.c_str());
        item.menuItemId = menu.AddItem(action, true, nullptr); // refused, the menu deleted the action
        if (item.menuItemId < 0) {
            m_scanRefused = true;
            return;
        }
        item.itemMenu = &menu;
        m_items.push_back(std::move(item));
    }
}

int CDirectoryMenuBuilder::FindItem(const std::string& path, int root) const
{
    // The first match wins. If the wanted root has none, the search is repeated once over all
    // roots, so a path is still found when the root index does not fit it.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].path == path && (root == -1 || m_items[i].rootIndex == root))
            return int(i);
    return root != -1 ? FindItem(path, -1) : -1;
}

void CDirectoryMenuBuilder::Select(int index)
{
    if (index >= 0 && index < int(m_items.size())) {
        const SItem& item = m_items[size_t(index)];
        // Written before the path, so that a refresh started by a path listener already looks
        // under this item's root.
        if (m_rootIndexParam)
            GUIActions::SetParamInCapture(*m_rootIndexParam, item.rootIndex);
        auto setString = [](Runtime::ICaptureStringObject* string, const std::string& value) {
            if (!string)
                return;
            string->BeginCapture();
            string->SetValue(value.c_str());
            string->EndCapture();
        };
        // The path string's own change handler finds this item selected already.
        const std::string path = item.path, label = item.label;
        // The copies above are needed because a listener woken by the writes below may refresh the
        // menu, which clears m_items and the item with it.
        UpdateTicks(index);
        const unsigned scan = m_scans;
        setString(m_filePathString, path);
        // A listener of the path refreshed the menu: the new scan selected the file itself.
        if (scan != m_scans)
            return;
        setString(m_fileNameString, label);
        if (m_selectedIndexParam) {
            // Keeps OnIndexChanged from taking this write for a new choice, which would select
            // again and announce the item a second time.
            m_indexListenerSuspended = true;
            GUIActions::SetParamInCapture(*m_selectedIndexParam, index);
            m_indexListenerSuspended = false;
        }
        return;
    }
    // An index out of range, such as the -1 of a path not found, only removes the ticks; strings
    // and parameters keep their values.
    UpdateTicks(index);
}

void CDirectoryMenuBuilder::SetTicks(int index, bool ticked)
{
    if (!m_tickSelection || index < 0 || index >= int(m_items.size()))
        return;
    const SItem& item = m_items[size_t(index)];
    item.itemMenu->SetItemChecked(item.menuItemId, ticked);
    // The sub-menu entries on the way are ticked too, so the choice can be followed from the top
    // menu down.
    for (const auto& ancestor : item.ancestors)
        ancestor.menu->SetItemChecked(ancestor.position, ticked);
}

void CDirectoryMenuBuilder::UpdateTicks(int index)
{
    if (index == m_selection)
        return;
    // The old ticks go before the new ones are set: two files in one sub-folder share its entry,
    // and the reverse order would leave that entry unticked.
    SetTicks(m_selection, false);
    SetTicks(index, true);
    m_selection = index >= 0 && index < int(m_items.size()) ? index : -1;
}

void CDirectoryMenuBuilder::OnPathChanged()
{
    if (!m_filePathString)
        return;
    const std::string value =
        GUIActions::NormalizedActionPath(m_filePathString->GetValue() ? m_filePathString->GetValue() : "");
    // With nothing selected the first test keeps -1 from being used as an index. A path that
    // already matches the selection changes nothing.
    if (m_selection < 0 || m_items[size_t(m_selection)].path != value)
        Select(FindItem(value, RootIndex()));
}

void CDirectoryMenuBuilder::OnIndexChanged()
{
    if (m_indexListenerSuspended || !m_selectedIndexParam)
        return;
    const int index = GUIActions::ToIndex(m_selectedIndexParam->GetValue());
    // A value outside the list is ignored and the present selection stays, whereas an unknown path
    // clears it.
    if (index < 0 || index >= int(m_items.size()))
        return;
    Select(index);
    // A choice through the index is announced as a choice in the menu: its item-selected event
    // (and through it the menus above) fires, last, since a listener may unload the skin.
    if (auto* notify = m_menu ? dynamic_cast<Core::INotify*>(&m_menu->GetItemSelectedEvent()) : nullptr)
        notify->Notify();
}

} // namespace Orlo::AppEngine
