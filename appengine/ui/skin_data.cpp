#include "appengine/ui/skin_data.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unordered_set>
#include <utility>

#include "appengine/model/model_exposure.h"
#include "core/scope_tree.h"
#include "core/work_clock.h"
#include "gui/gui_objects.h"
#include "gui/light_widget.h"
#include "gui/window_base.h"
#include "layout/group_layout_cell.h"
#include "layout/layout_cell.h"

namespace Orlo::AppEngine {

namespace {
// Each item a walk of the scopes stops or starts parks its cells in groups it shares with the
// others, or puts them back, wherever the walk began (a collection in another's item retired its
// column's cells one by one, laying the column out per cell: seconds for a few thousand). The
// groups are laid out once, after the walk (whose own work is never cut), where the skin's clock
// can cut them.
const bool g_walksLayOutOnce = [] {
    Core::SetWalkGuard([] { return std::make_shared<Layout::CLayoutBatch>(); });
    return true;
}();
} // namespace

// Open list ---------------------------------------------------------------------------------

void CWidgetOpenList::Append(Entry entry)
{
    entry.serial = m_nextSerial++;
    m_entries.push_back(std::move(entry));
}

void CWidgetOpenList::AddCommand(Core::TIReturnCommand<bool>* command)
{
    Entry entry;
    entry.command.reset(command);
    Append(std::move(entry));
}

void CWidgetOpenList::AddWindow(ISkinOpenItem* item)
{
    Entry entry;
    entry.item = item;
    Append(std::move(entry));
    if (m_enabled && !m_suspended && item)
        RunAndMark(m_entries.back());
}

void CWidgetOpenList::RemoveWindow(ISkinOpenItem* item)
{
    auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [item](const Entry& e) { return e.item == item; });
    if (found != m_entries.end())
        m_entries.erase(found);
}

void CWidgetOpenList::CloseAll()
{
    // By index: closing an item may change the list.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        m_entries[i].done = false;
        if (ISkinOpenItem* item = m_entries[i].item)
            item->CloseItem();
    }
}

void CWidgetOpenList::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_suspended)
        return;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (ISkinOpenItem* item = m_entries[i].item)
            item->SetItemEnabled(enabled);
}

void CWidgetOpenList::SetSuspended(bool suspended)
{
    if (suspended == m_suspended)
        return;
    m_suspended = suspended;
    if (suspended)
        return;
    // What was enabled or disabled meanwhile, then what the list would have opened.
    SetEnabled(m_enabled);
    if (m_enabled)
        Execute();
}

bool CWidgetOpenList::RunEntry(Entry& entry)
{
    if (entry.command)
        return entry.command->Execute();
    if (entry.item)
        return entry.item->OpenItem();
    return false;
}

std::vector<CWidgetOpenList::Entry>::iterator CWidgetOpenList::FindFrom(uint64_t serial)
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), serial,
                            [](const Entry& entry, uint64_t value) { return entry.serial < value; });
}

namespace {
thread_local uint64_t t_openListSteps = 0;
} // namespace

uint64_t CWidgetOpenList::GetStepCount()
{
    return t_openListSteps;
}

bool CWidgetOpenList::Execute()
{
    if (!m_enabled || m_suspended)
        return false;
    // Each pending entry runs once, in order, the next one found by serial after every run:
    // opening may add entries at the end or remove any (a nested skin leaving), which shifts the
    // others. Entries that stay pending are not tried again from the front.
    uint64_t next = 0;
    for (;;) {
        auto it = FindFrom(next);
        ++t_openListSteps;
        while (it != m_entries.end() && it->done) {
            ++it;
            ++t_openListSteps;
        }
        if (it == m_entries.end())
            break;
        next = it->serial + 1;
        RunAndMark(*it);
        if (!m_enabled || m_suspended)
            return false;
    }
    return std::all_of(m_entries.begin(), m_entries.end(), [](const Entry& entry) { return entry.done; });
}

bool CWidgetOpenList::RunFirstPending()
{
    if (!m_enabled || m_suspended)
        return false;
    auto next =
        std::find_if(m_entries.begin(), m_entries.end(), [](const Entry& entry) { return !entry.done; });
    if (next == m_entries.end())
        return true;
    return RunAndMark(*next);
}

bool CWidgetOpenList::RunAndMark(Entry& entry)
{
    const uint64_t serial = entry.serial;
    const bool done = RunEntry(entry);
    // The entry may have moved or gone while it ran.
    auto found = FindFrom(serial);
    if (found != m_entries.end() && found->serial == serial && !found->done)
        found->done = done;
    return done;
}

void CWidgetOpenList::Clear()
{
    auto entries = std::move(m_entries);
    m_entries.clear();
}

// Skin data ---------------------------------------------------------------------------------

void CGUISkinData::CWatchCommand::Execute()
{
    if (m_begin)
        m_data.OnWatchedBegin(m_watched);
    else
        m_data.OnWatchedEnd(m_watched);
}

CGUISkinData::CGUISkinData(System::ITimerProvider* timers, System::IThreadInvoker* modelThread,
                           ISkinUI* parent, DataModel::Objects::ICustomPropertyInitFactory* initFactory,
                           Core::IMessageLog* log)
    : m_model(timers, modelThread, initFactory, log), m_parent(parent)
{
    // The scope it is built in: a nested skin in a collection item stops with the item, though its
    // parent data is the enclosing skin's.
    Core::CScope* above = Core::CBuildingScope::Current();
    if (m_parent) {
        m_parent->GetAliveChangedEvent().Connect(&m_alivePropagation);
        m_parent->AddReleaseCommand(&m_releaseCommand);
        m_guiInvoker = m_parent->GetGUIThreadInvoker();
        if (auto* parentData = dynamic_cast<CGUISkinData*>(m_parent)) {
            m_userDataFolder = parentData->GetUserDataFolder();
            parentData->m_children.push_back(this);
            if (!above)
                above = &parentData->m_scope;
        }
    }
    m_scope.SetParent(above);
}

std::string CGUISkinData::GetReportPath(const std::string& requested) const
{
    if (m_userDataFolder.empty() || requested.empty())
        return {};
    // Only a plain file name: a skin must not write over files elsewhere.
    std::string name = requested;
    if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
        name = "skin-load.log";
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::path(m_userDataFolder) / "Logs";
    if (fs::is_symlink(fs::symlink_status(folder, error)))
        return {};
    fs::create_directories(folder, error);
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return {};
    const fs::path file = folder / name;
    const fs::file_status status = fs::symlink_status(file, error);
    if (fs::is_symlink(status) || (fs::exists(status) && !fs::is_regular_file(status)))
        return {};
    return file.string();
}

CGUISkinData::~CGUISkinData()
{
    Clear();
    if (auto* parentData = dynamic_cast<CGUISkinData*>(m_parent)) {
        auto& siblings = parentData->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    if (m_parent) {
        m_parent->GetAliveChangedEvent().Disconnect(&m_alivePropagation);
        m_parent->RemoveReleaseCommand(&m_releaseCommand);
    }
}

bool CGUISkinData::IsAlive() const
{
    return m_alive && (!m_parent || m_parent->IsAlive());
}

void CGUISkinData::NotifyAliveChange(bool wasAlive)
{
    const bool alive = IsAlive();
    m_lastReportedAlive = alive;
    if (alive != wasAlive)
        m_aliveChanged.Notify();
}

void CGUISkinData::SetAlive(bool alive)
{
    const bool was = IsAlive();
    m_alive = alive;
    NotifyAliveChange(was);
}

void CGUISkinData::PropagateAlive()
{
    if (m_alive)
        NotifyAliveChange(m_lastReportedAlive);
}

void CGUISkinData::RegisterFontFile(const char* path)
{
    if (path)
        m_fontFiles.emplace_back(path);
}

void CGUISkinData::RegisterSystemObject(GUI::ISystemObjectDestroy* object)
{
    if (object)
        m_systemObjects.emplace_back(object);
}

void CGUISkinData::RegisterNativeWidget(GUI::IWidget* widget)
{
    if (widget)
        m_nativeWidgets.emplace_back(widget);
}

void CGUISkinData::RegisterLightWidget(GUI::ILightWidget* widget)
{
    if (widget)
        m_lightWidgets.emplace_back(widget);
}

void CGUISkinData::RegisterTopLevelCell(Layout::ILayoutCell* cell)
{
    if (cell)
        m_topLevelCells.emplace_back(cell);
}

void CGUISkinData::RegisterTableRow(Layout::ILayoutCell* row)
{
    if (row)
        m_tableRows.emplace_back(row);
}

void CGUISkinData::AddConnection(Core::ICommand* command)
{
    if (command)
        m_connections.emplace_back(command);
}

CGUISkinData::Watched& CGUISkinData::FindOrAddWatched(Core::IConstCapture* capture)
{
    for (auto& watched : m_watched)
        if (watched->capture == capture)
            return *watched;
    auto watched = std::make_unique<Watched>();
    watched->capture = capture;
    m_watched.push_back(std::move(watched));
    return *m_watched.back();
}

void CGUISkinData::WatchCapture(Core::IConstCapture* capture)
{
    WatchCaptureBegin(capture);
    WatchCaptureEnd(capture);
}

void CGUISkinData::WatchCaptureBegin(Core::IConstCapture* capture)
{
    if (!capture)
        return;
    Watched& watched = FindOrAddWatched(capture);
    if (watched.begin)
        return;
    watched.begin = std::make_unique<CWatchCommand>(*this, watched, true);
    capture->GetBeginCaptureEvent()->Connect(watched.begin.get());
}

void CGUISkinData::WatchCaptureEnd(Core::IConstCapture* capture)
{
    if (!capture)
        return;
    Watched& watched = FindOrAddWatched(capture);
    if (watched.end)
        return;
    watched.end = std::make_unique<CWatchCommand>(*this, watched, false);
    capture->GetEndCaptureEvent()->Connect(watched.end.get());
}

void CGUISkinData::Unwatch(Watched& watched)
{
    if (watched.begin)
        watched.capture->GetBeginCaptureEvent()->Disconnect(watched.begin.get());
    if (watched.end)
        watched.capture->GetEndCaptureEvent()->Disconnect(watched.end.get());
    // A gesture still open through this object will never report its end: count it now.
    const int open = watched.open;
    watched.open = 0;
    for (int i = 0; i < open; ++i)
        EndCapture();
}

void CGUISkinData::UnwatchCapture(Core::IConstCapture* capture)
{
    for (auto it = m_watched.begin(); it != m_watched.end(); ++it) {
        if ((*it)->capture == capture) {
            auto watched = std::move(*it);
            m_watched.erase(it);
            Unwatch(*watched);
            return;
        }
    }
}

void CGUISkinData::OnWatchedBegin(Watched& watched)
{
    ++watched.open;
    BeginCapture();
}

void CGUISkinData::OnWatchedEnd(Watched& watched)
{
    if (watched.open > 0)
        --watched.open;
    EndCapture();
}

void CGUISkinData::BeginCapture()
{
    if (++m_captureCount == 1)
        Core::NotifyWhole(m_beginCaptureEvent);
}

void CGUISkinData::EndCapture()
{
    if (m_captureCount <= 0)
        return;
    if (--m_captureCount == 0)
        Core::NotifyWhole(m_endCaptureEvent);
}

void CGUISkinData::SetParentOpenList(ISkinWidgetOpenList* parent)
{
    if (m_parentOpenList && m_parentOpenList != parent)
        m_parentOpenList->RemoveWindow(&m_openList);
    m_parentOpenList = parent;
    if (parent) {
        m_openList.SetEnabled(parent->IsEnabled());
        parent->AddWindow(&m_openList);
    } else {
        m_openList.Execute();
    }
}

void CGUISkinData::AddReleaseCommand(Core::ICommand* command)
{
    if (command)
        m_releaseCommands.push_back(command);
}

void CGUISkinData::RemoveReleaseCommand(Core::ICommand* command)
{
    auto found = std::find(m_releaseCommands.begin(), m_releaseCommands.end(), command);
    if (found != m_releaseCommands.end())
        m_releaseCommands.erase(found);
}

void CGUISkinData::RunReleaseCommands()
{
    for (size_t i = 0; i < m_systemObjects.size(); ++i)
        m_systemObjects[i]->DestroyNativeWindow();
    for (size_t i = 0; i < m_nativeWidgets.size(); ++i)
        m_nativeWidgets[i]->DestroyNativeWindow();
    // Over a copy, each still registered: a nested skin's release may unregister itself or a
    // sibling (which may then be gone).
    const std::vector<Core::ICommand*> commands = m_releaseCommands;
    for (Core::ICommand* command : commands)
        if (std::find(m_releaseCommands.begin(), m_releaseCommands.end(), command) != m_releaseCommands.end())
            command->Execute();
}

Layout::ILayoutCell* CGUISkinData::GetParentCell() const
{
    return m_topLevelCells.empty() ? nullptr : m_topLevelCells.front()->GetParent();
}

void CGUISkinData::Disconnect()
{
    // Taken apart whole whatever the skin's clock says: an unload runs in the turn that ran over
    // when a load is cut, and a listener left out there would keep what is freed below.
    const Core::CWholeWork whole;
    m_disconnected = true;
    m_viewOutCount = 0;
    m_retiredWidgets.clear();
    m_parkedCells.clear();
    m_autoCells.clear();
    m_hiddenObjects.clear();
    m_modalWindows.clear();
    // The names leave while what they name still lives: a link of the other model lets go of it
    // through them.
    if (ISkinModel* into = std::exchange(m_publishedInto, nullptr))
        RemoveModelObjects(*into, m_model);
    // The cells leave the layout: nested skins and UI collection items detaching their own from
    // them lay nothing out again (each would lay out the whole group it stood in).
    for (auto it = m_topLevelCells.rbegin(); it != m_topLevelCells.rend(); ++it)
        (*it)->SetAutoLayout(false, false);
    // By index: a child may go while its parent disconnects.
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->Disconnect();
    for (auto& watched : m_watched)
        Unwatch(*watched);
    m_watched.clear();
    if (m_parentOpenList) {
        m_parentOpenList->RemoveWindow(&m_openList);
        m_parentOpenList = nullptr;
    }
    m_openList.Clear();
    m_openList.SetSuspended(false);
    // Controls let go of the model objects before any of them can be deleted.
    m_model.DisconnectAll();
    SetAlive(false);

    Layout::ILayoutCell* parentCell = GetParentCell();
    const bool parentWasAuto = parentCell && parentCell->IsAutoLayout();
    // Switching a group off walks all its children: only when it is on (a UI collection switches
    // it off once for all the items it removes).
    if (parentWasAuto)
        parentCell->SetAutoLayout(false, false);
    for (auto it = m_topLevelCells.rbegin(); it != m_topLevelCells.rend(); ++it)
        (*it)->Detach();
    if (parentCell && parentWasAuto)
        parentCell->SetAutoLayout(true, true);

    // Last first: each leaves the end of its parent's list.
    for (auto it = m_lightWidgets.rbegin(); it != m_lightWidgets.rend(); ++it)
        (*it)->SetParent(nullptr, 0, nullptr);
    auto connections = std::move(m_connections);
    m_connections.clear();
    for (auto& connection : connections)
        connection->Execute();
}

void CGUISkinData::Retire()
{
    if (m_disconnected || m_retired)
        return;
    m_retired = true;
    m_scope.Suspend();
}

void CGUISkinData::Revive()
{
    if (m_disconnected || !m_retired)
        return;
    m_retired = false;
    m_scope.Resume();
}

// The scope tells the scopes below first on a stop and last on a start: the nested data's view
// (a nested collection's items stand in the same cells and widgets as this item's) leaves before
// this one's, and comes back after it.
namespace {
// A stopped skin's walk, or a closed window's: everything it runs stops, its view stays as it was
// drawn.
thread_local bool t_keepingView = false;
} // namespace

void CGUISkinData::OnScopeStop()
{
    if (m_disconnected)
        return;
    // Nothing of the item opens while it is out (an editor's opening, its window's showing),
    // though it stays joined: the editor's close still reaches what it holds open.
    m_openList.SetSuspended(true);
    StopModels(true);
    if (!t_keepingView)
        TakeViewOut();
}

void CGUISkinData::OnScopeStart()
{
    if (m_disconnected)
        return;
    PutViewBack();
    StopModels(false);
    // Opens what its list holds pending when the editor is open: its windows are made again
    // through their controllers if the editor closed meanwhile.
    m_openList.SetSuspended(false);
}

void CGUISkinData::OnScopeEnd()
{
    // Every model of the tree stops before any is taken apart; the unload that follows frees them.
    m_model.SetEnabled(false);
}

void CGUISkinData::FollowScope()
{
    if (m_disconnected || m_scope.IsRunning())
        return;
    if (m_stopCount == 0) {
        StopModels(true);
    } else {
        // Reloaded while stopped: the new model waits as the one before did.
        m_modelWasEnabled = m_modelWasEnabled || m_model.IsEnabled();
        m_model.SetEnabled(false);
        m_model.SetRetired(true);
    }
    if (m_viewOutCount == 0)
        TakeViewOut();
}

void CGUISkinData::SetModelEnabled(bool enabled)
{
    if (m_stopCount > 0)
        m_modelWasEnabled = enabled;
    else
        m_model.SetEnabled(enabled);
}

void CGUISkinData::TakeViewOut()
{
    // Counted: a view taken out again while it is out stays out until both are undone.
    if (m_viewOutCount++ > 0)
        return;
    // Each part last first: each keeps what it followed, and PutViewBack, the exact reverse, finds
    // it back. The cells leave the layout with their options, which the item's exposed objects
    // hold.
    m_autoCells.clear();
    for (auto it = m_topLevelCells.rbegin(); it != m_topLevelCells.rend(); ++it)
        if ((*it)->IsAutoLayout()) {
            (*it)->SetAutoLayout(false, false);
            m_autoCells.push_back(it->get());
        }
    for (auto it = m_topLevelCells.rbegin(); it != m_topLevelCells.rend(); ++it)
        if (auto* group = dynamic_cast<Layout::IGroupLayoutCell*>((*it)->GetParent())) {
            group->ParkCell(it->get());
            m_parkedCells.push_back(it->get());
        }
    // Only the widgets standing in others' leave: the item's own tree stays whole.
    std::unordered_set<const GUI::ILightWidget*> own;
    for (const auto& widget : m_lightWidgets)
        own.insert(widget.get());
    m_retiredWidgets.clear();
    for (const auto& widget : m_lightWidgets) {
        GUI::ILightWidget* parent = widget->GetParent();
        if (!parent || own.contains(parent))
            continue;
        GUI::ILightWidget* after = parent;
        std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> it(parent->CreateChildIterator());
        for (it->First(); !it->IsDone() && it->GetValue() != widget.get(); it->Next())
            after = it->GetValue();
        m_retiredWidgets.push_back({widget.get(), parent, after});
    }
    for (auto it = m_retiredWidgets.rbegin(); it != m_retiredWidgets.rend(); ++it)
        it->widget->SetParent(nullptr, 0, nullptr);
    // The item's windows and native controls would stay on the screen, answering the user.
    m_hiddenObjects.clear();
    m_modalWindows.clear();
    for (const auto& object : m_systemObjects)
        if (auto* window = dynamic_cast<GUI::CWindowBase*>(object.get()); window && window->IsVisible()) {
            if (window->IsModal()) {
                window->SetModal(false);
                m_modalWindows.push_back(window);
            }
            window->SetVisible(false);
            m_hiddenObjects.push_back(window);
        }
    for (const auto& widget : m_nativeWidgets)
        if (widget->IsVisible()) {
            widget->SetVisible(false);
            m_hiddenObjects.push_back(widget.get());
        }
}

void CGUISkinData::PutViewBack()
{
    if (m_viewOutCount == 0 || --m_viewOutCount > 0)
        return;
    for (GUI::IObject* object : std::exchange(m_hiddenObjects, {}))
        object->SetVisible(true);
    for (GUI::CWindowBase* window : std::exchange(m_modalWindows, {}))
        window->SetModal(true);
    for (const SRetiredWidget& retired : std::exchange(m_retiredWidgets, {}))
        retired.widget->SetParent(retired.parent, 0, retired.after);
    const std::vector<Layout::ILayoutCell*> cells = std::exchange(m_parkedCells, {});
    for (auto it = cells.rbegin(); it != cells.rend(); ++it)
        if (auto* group = dynamic_cast<Layout::IGroupLayoutCell*>((*it)->GetParent()))
            group->UnparkCell(*it);
    for (auto& cell : m_topLevelCells)
        cell->SyncVisibility();
    for (auto it = m_autoCells.rbegin(); it != m_autoCells.rend(); ++it)
        (*it)->SetAutoLayout(true, true);
    m_autoCells.clear();
}

void CGUISkinData::Halt()
{
    if (m_halted || m_disconnected)
        return;
    m_halted = true;
    // The whole scope stops, so that what the skin runs beside its models stops too (its boxes and
    // dialogs end as cancelled, its hosted editors hide, its actions refuse), by their bases; the
    // view stays as it was drawn until the owner replaces the skin.
    const bool walks = m_scope.IsRunning();
    const bool outer = std::exchange(t_keepingView, true);
    m_scope.Suspend();
    t_keepingView = outer;
    if (!walks)
        StopModels(true); // stopped from above already: its models are counted stopped once more
}

void CGUISkinData::SetClosed(bool closed)
{
    if (closed == m_closed)
        return;
    m_closed = closed;
    if (!closed) {
        m_scope.Resume();
        return;
    }
    const bool outer = std::exchange(t_keepingView, true);
    m_scope.Suspend();
    t_keepingView = outer;
}

void CGUISkinData::StopModels(bool stop)
{
    // Counted: the scope tells each change once, and a reload into a stopped data starts at one.
    if (stop && m_stopCount++ == 0) {
        m_modelWasEnabled = m_model.IsEnabled();
        m_model.SetEnabled(false);
        m_model.SetRetired(true);
    } else if (!stop && m_stopCount > 0 && --m_stopCount == 0) {
        m_model.SetRetired(false);
        if (m_modelWasEnabled)
            m_model.SetEnabled(true);
    }
}

void CGUISkinData::DestroyView()
{
    // The nested skins' and the collection items' first: their widgets may be bound to this
    // model's objects, and the data themselves go only with this model or this view.
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->DestroyView();
    while (!m_topLevelCells.empty())
        m_topLevelCells.pop_back();
    while (!m_tableRows.empty())
        m_tableRows.pop_back();
    while (!m_systemObjects.empty())
        m_systemObjects.pop_back();
    while (!m_nativeWidgets.empty())
        m_nativeWidgets.pop_back();
    while (!m_lightWidgets.empty())
        m_lightWidgets.pop_back();
}

void CGUISkinData::Clear()
{
    const Core::CWholeWork whole; // as Disconnect
    // What runs anywhere below (widgets' timers, glides, every nested skin's and item's model)
    // stops before anything is freed.
    m_scope.End();
    RunReleaseCommands();
    Disconnect();
    // The view, with what its widgets hold (dialogs, edit boxes, menus, drag sources), goes
    // before the model objects it was bound to: a binding that the disconnection missed then still
    // finds its object alive.
    DestroyView();
    m_model.Clear();
    // A halted skin's data takes the next load running.
    const bool halted = std::exchange(m_halted, false);
    if (halted && m_stopCount > 0 && --m_stopCount == 0)
        m_model.SetRetired(false);
    m_fontFiles.clear();
    // A gesture left open by a skin that is gone would keep the owner captured for good.
    while (m_captureCount > 0)
        EndCapture();
    // Empty, the data may take a new load (a skin's reload), retired if the scope above is: its
    // own retire is over (counted only, while the scope is ended), and its stop follows the scope.
    m_disconnected = false;
    if (std::exchange(m_retired, false))
        m_scope.Resume();
    if (halted)
        m_scope.Resume();
    if (std::exchange(m_closed, false))
        m_scope.Resume();
    m_scope.Reopen();
    m_stopCount = m_scope.IsRunning() ? 0 : 1;
    m_modelWasEnabled = false;
    m_model.SetRetired(m_stopCount > 0);
}

} // namespace Orlo::AppEngine
