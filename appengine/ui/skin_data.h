#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appengine/model/skin_model.h"
#include "appengine/ui/skin_ui.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/scope_tree.h"

namespace Orlo::GUI {
class CWindowBase;
class IObject;
} // namespace Orlo::GUI

namespace Orlo::AppEngine {

// The registry of everything one load creates, with the skin model that owns the model objects.
// Widgets, windows, cells and rows registered here are owned and deleted by Clear (the last
// registered first); connections run once when the data is disconnected. A nested skin's data
// has the enclosing one as parent: it takes its GUI invoker, is alive only while the parent is,
// and is released with it. Every end of a skin or of a part of it (unload, reload, a state that
// loads another skin, the host's end, a nested skin's reload, a collection item going) is a
// Clear: the view, its nested skins' and items' included, goes before any model object it was
// bound to. GUI thread only.
class CGUISkinData final : public virtual ISkinUI
{
public:
    CGUISkinData(System::ITimerProvider* timers, System::IThreadInvoker* modelThread, ISkinUI* parent,
                 DataModel::Objects::ICustomPropertyInitFactory* initFactory, Core::IMessageLog* log);
    CGUISkinData(const CGUISkinData&) = delete;
    CGUISkinData& operator=(const CGUISkinData&) = delete;
    ~CGUISkinData() override;

    void SetGUIThreadInvoker(System::IThreadInvoker* invoker) { m_guiInvoker = invoker; }
    void SetZoom(double zoom) { m_zoom = zoom; }
    void SetDPIScale(double scale) { m_dpiScale = scale; }
    void SetAlive(bool alive);
    // Release commands, then the disconnection (every tie between the view and the model cut,
    // both ways), then the view, then the model.
    void Clear();
    // Destroys the native windows of the registered objects and widgets, runs the release commands.
    void RunReleaseCommands();
    int GetCaptureCount() const { return m_captureCount; }
    // The user data folder whose "Logs" folder receives the skins' report files ("log_file_path"
    // only names the file there); none: no report file. A nested skin's data takes its parent's.
    void SetUserDataFolder(const char* folder) { m_userDataFolder = folder ? folder : ""; }
    const std::string& GetUserDataFolder() const { return m_userDataFolder; }
    // Where a report asked for as requested goes: a plain file name in the "Logs" folder, else
    // "skin-load.log"; empty when there is no user data folder or the path is a symbolic link.
    std::string GetReportPath(const std::string& requested) const;
    ISkinUI* GetParent() const { return m_parent; }
    // The scope of what this data builds: under the scope being built when it was made (a nested
    // skin in a collection item: the item's), else under its parent data's. Members made while
    // this data builds its elements join it (CBuildingScope).
    Core::CScope& GetScope() { return m_scope; }
    // After a load or a build in a stopped scope (a retired item's): the new model and view wait,
    // stopped and taken out, for the scope to start.
    void FollowScope();
    // Enables the model now, or, while the data is retired, when it comes back.
    void SetModelEnabled(bool enabled);

    // ISkinUI
    void RegisterFontFile(const char* path) override;
    void RegisterSystemObject(GUI::ISystemObjectDestroy* object) override;
    void RegisterNativeWidget(GUI::IWidget* widget) override;
    void RegisterLightWidget(GUI::ILightWidget* widget) override;
    void RegisterTopLevelCell(Layout::ILayoutCell* cell) override;
    // The cell the first top-level cell stands in (null when there is none or it is detached).
    Layout::ILayoutCell* GetParentCell() const;
    void RegisterTableRow(Layout::ILayoutCell* row) override;
    void AddConnection(Core::ICommand* command) override;
    void WatchCapture(Core::IConstCapture* capture) override;
    void UnwatchCapture(Core::IConstCapture* capture) override;
    void WatchCaptureBegin(Core::IConstCapture* capture) override;
    void WatchCaptureEnd(Core::IConstCapture* capture) override;
    ISkinWidgetOpenList& GetOpenList() override { return m_openList; }
    // The widgets in windows of the skin's own (WINDOW, OUIML_WINDOW, system widgets).
    const std::vector<std::unique_ptr<GUI::IWidget>>& GetNativeWidgets() const { return m_nativeWidgets; }
    // The light widgets it owns (a collection item's: what the item draws).
    const std::vector<std::unique_ptr<GUI::ILightWidget>>& GetLightWidgets() const { return m_lightWidgets; }
    void SetParentOpenList(ISkinWidgetOpenList* parent) override;
    // The model (borrowed; it outlives this data's disconnection) that this data's model objects
    // are published into under their names: the first disconnection, however it is reached (an
    // enclosing skin's walk too), withdraws those names before anything else lets go.
    void SetPublishedInto(ISkinModel* model) { m_publishedInto = model; }
    void AddReleaseCommand(Core::ICommand* command) override;
    void RemoveReleaseCommand(Core::ICommand* command) override;
    int GetRefreshPriority() const override { return m_refreshPriority; }
    void SetRefreshPriorityValue(int priority) override { m_refreshPriority = priority; }
    double GetZoom() const override { return m_zoom; }
    double GetDPIScale() const override { return m_dpiScale; }
    CSkinModel& GetModel() override { return m_model; }
    System::IThreadInvoker* GetGUIThreadInvoker() const override { return m_guiInvoker; }
    bool IsAlive() const override;
    Core::IEventProvider& GetAliveChangedEvent() override { return m_aliveChanged; }

    // ICapture: captured while one watched capture or explicit BeginCapture is open.
    void BeginCapture() override;
    void EndCapture() override;
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCaptureEvent; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCaptureEvent; }
    bool IsCaptured() const override { return m_captureCount > 0; }

    // IDisconnect: cuts every tie to the widgets and the model; nothing is deleted.
    void Disconnect() override;
    // A collection item's data taken out of the skin while it stays loaded: its scope stops, and
    // with it every scope built below it (nested skins, collections and their items, widgets'
    // timers). Each data's top-level cells are parked in their groups, its widgets standing in
    // widgets not its own leave them, and its model stops (links and timers pause, workers retire).
    // Nothing is cut or deleted: Revive puts the cells and widgets back where they stood, in the
    // same order among their siblings, and starts the models again. The open list is suspended
    // meanwhile and opens what is pending when it comes back. Neither does anything once the data
    // is disconnected.
    void Retire();
    void Revive();
    // Stops the models for good (a skin its work clock stopped): links, timers, workers and
    // scripts pause as in Retire, the view stays; Clear ends it as usual.
    void Halt();
    // The host's window closed (true) or opened again (false): while closed the whole scope waits
    // as a stopped skin's does (its workers, triggers, links, dialogs, hosted editors), its view
    // kept as it is for the reopen, and comes back where it was. Counted apart from Retire and
    // Halt: a skin its clock stopped stays stopped through a reopen. Clear lets go of it with the
    // skin, whose next load is built running.
    void SetClosed(bool closed);

private:
    struct Watched;
    class CWatchCommand final : public virtual Core::ICommand
    {
    public:
        CWatchCommand(CGUISkinData& data, Watched& watched, bool begin)
            : m_data(data), m_watched(watched), m_begin(begin)
        {
        }
        void Execute() override;

    private:
        CGUISkinData& m_data;
        Watched& m_watched;
        bool m_begin;
    };
    struct Watched
    {
        Core::IConstCapture* capture = nullptr;
        std::unique_ptr<CWatchCommand> begin;
        std::unique_ptr<CWatchCommand> end;
        // Captures begun through this object and not ended yet: unwatching it ends them.
        int open = 0;
    };

    // Deletes the registered cells, rows, windows and widgets, the children's first.
    void DestroyView();
    Watched& FindOrAddWatched(Core::IConstCapture* capture);
    void Unwatch(Watched& watched);
    void OnWatchedBegin(Watched& watched);
    void OnWatchedEnd(Watched& watched);
    void PropagateAlive();
    void NotifyAliveChange(bool wasAlive);
    // Told by the scope: the nested data's are told by their own scopes, below this one's.
    void OnScopeStop();
    void OnScopeStart();
    void OnScopeEnd();
    // Stops (or starts again) this data's model, as it was.
    void StopModels(bool stop);
    // Parks the top-level cells, takes the widgets standing in others' out; PutViewBack undoes it
    // in the reverse order.
    void TakeViewOut();
    void PutViewBack();

    struct SRetiredWidget
    {
        GUI::ILightWidget* widget;
        GUI::ILightWidget* parent;
        GUI::ILightWidget* after; // the parent itself when the widget stood first
    };

    // First: what the model and the view hold leaves it before it goes.
    Core::CScope m_scope;
    Core::CScopeHooks m_scopeHooks{&m_scope, [this] { OnScopeStop(); }, [this] { OnScopeStart(); },
                                   [this] { OnScopeEnd(); }};
    CSkinModel m_model;
    int m_refreshPriority = 0;
    double m_zoom = 1.0;
    double m_dpiScale = 1.0;
    Core::TCommand<CGUISkinData> m_alivePropagation{this, &CGUISkinData::PropagateAlive};
    std::vector<std::string> m_fontFiles;
    std::vector<std::unique_ptr<GUI::ISystemObjectDestroy>> m_systemObjects;
    std::vector<std::unique_ptr<GUI::IWidget>> m_nativeWidgets;
    std::vector<std::unique_ptr<GUI::ILightWidget>> m_lightWidgets;
    std::vector<std::unique_ptr<Layout::ILayoutCell>> m_topLevelCells;
    std::vector<std::unique_ptr<Layout::ILayoutCell>> m_tableRows;
    std::vector<std::unique_ptr<Core::ICommand>> m_connections;
    std::vector<Core::ICommand*> m_releaseCommands;
    std::vector<std::unique_ptr<Watched>> m_watched;
    System::IThreadInvoker* m_guiInvoker = nullptr;
    CWidgetOpenList m_openList;
    ISkinWidgetOpenList* m_parentOpenList = nullptr;
    ISkinModel* m_publishedInto = nullptr;
    int m_captureCount = 0;
    Core::CEventProvider m_beginCaptureEvent;
    Core::CEventProvider m_endCaptureEvent;
    Core::TCommand<CGUISkinData> m_releaseCommand{this, &CGUISkinData::RunReleaseCommands};
    ISkinUI* m_parent;
    // Nested skins' data: disconnected first, before this model's objects they use can go.
    std::vector<CGUISkinData*> m_children;
    std::string m_userDataFolder;
    bool m_alive = false;
    bool m_lastReportedAlive = false;
    bool m_disconnected = false;
    bool m_retired = false;
    bool m_modelWasEnabled = false;
    int m_viewOutCount = 0;                          // TakeViewOut not yet matched
    int m_stopCount = 0;                             // StopModels(true) not yet matched
    bool m_halted = false;
    bool m_closed = false;
    std::vector<SRetiredWidget> m_retiredWidgets;    // in the order they go back
    std::vector<Layout::ILayoutCell*> m_parkedCells; // last first, as they were parked
    std::vector<Layout::ILayoutCell*> m_autoCells;   // laying themselves out when taken out
    // What of the item showed in windows of its own: shown again as it was when it comes back.
    std::vector<GUI::IObject*> m_hiddenObjects;
    std::vector<GUI::CWindowBase*> m_modalWindows;
    Core::CEventProvider m_aliveChanged;
};

} // namespace Orlo::AppEngine
