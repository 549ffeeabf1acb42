#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "appengine/model/model_state.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/skin_data.h"
#include "appengine/ui/skin_data_folder.h"
#include "appengine/ui/skin_host_parts.h"
#include "appengine/ui/skin_light_widget_adapter.h"
#include "appengine/ui/skin_ui_factory.h"
#include "core/char_string.h"
#include "core/data_stream.h"
#include "core/message_log.h"
#include "graphics/resources_proxy.h"
#include "gui/light_widget_adapter.h"
#include "system/threaded_timer.h"
#include "system/timer_serializer.h"

namespace Orlo::AppEngine {

namespace Private {

// Holds the skin's root light widget, so that it is built before the native part hosting it
// and destroyed after it.
struct CSkinRootHolder
{
    CInternalSkinLightWidget root;
};

} // namespace Private

// The native widget that hosts one skin. A load runs the two passes over a skin file or markup:
// the first learns which identifiers the document uses, the second builds the model and the
// widgets under the root light widget, with the kept model state so that the user's values
// survive reloads. The skin runs (its timers, its model thread on the window's thread, its
// windows) while the host's window is open; closing the window releases it and keeps its state,
// the skin staying loaded, and suspends its whole scope (workers, triggers, dialogs, hosted
// editors, posted calls) until the window opens again, where it goes on as it was. A skin loaded
// while the window is closed is built running and waits, unstarted, for the window.
// The skin record ("version" 2, "state") carries that state into the owner's record. The
// owner's defines and the objects it registers in the model are set after UnloadSkin and before
// each load. GUI thread only, except the model change forwarding, which any thread may reach.
class CGUISkinWidget : private Private::CSkinRootHolder,
                       public GUI::CLightWidgetAdapter,
                       public CSkinInfoRecord,
                       public virtual Serialization::ISerializable
{
public:
    explicit CGUISkinWidget(DataModel::Objects::ICustomPropertyInitFactory* initFactory = nullptr);
    CGUISkinWidget(const CGUISkinWidget&) = delete;
    CGUISkinWidget& operator=(const CGUISkinWidget&) = delete;
    ~CGUISkinWidget() override;

    bool LoadFile(const char* path, double zoom) { return LoadSkin(path, zoom, true); }
    // From a file (source is its path) or from markup text (source is the text). A skin already
    // loaded is unloaded first; a zoom that is not a finite positive number fails.
    bool LoadSkin(const char* source, double zoom, bool fromFile);
    // The first pass alone; the identifiers the document uses, or null when it failed.
    ISkinModelExposure* PreParseSkin(const char* path);
    // The zoom is compared first, exactly; then the source, byte for byte.
    bool IsSkinLoaded(const char* source, double zoom) const;
    // Frees the skin (its widgets, OpenGL views, model, the pictures only it held once the next
    // load purges) and hands the heap's free pages back to the system; so does each load's end.
    void UnloadSkin();
    void ReleaseSkin();
    void StartSkin();
    void StopSkin();
    // Opens what a running skin could not open while its window was one the user never sees (its
    // own windows, while the editor measured it in a hidden window before the host gave its own).
    void OpenPendingWindows();
    bool CreateNativeWindow(Win32::HWND parent);

    // A text the skin reads as "$name$" while it loads (a define of the model factory).
    void SetSkinVariable(const char* name, const char* value);
    CSkinModel& GetModel() { return m_data.GetModel(); }
    IAppObjectsDictionary& GetObjects() { return m_data.GetModel().GetObjects(); }
    CGUISkinData& GetSkinData() { return m_data; }
    CSkinUIFactory& GetFactory() { return m_factory; }
    // What was logged since the last load's report: what the running skin was refused.
    const CoreUtilities::CMemMessageLog& GetLog() const { return m_log; }
    void SetDPIScale(double scale) { m_data.SetDPIScale(scale); }
    // Report files go to this folder's "Logs" (see CGUISkinData::GetReportPath).
    void SetUserDataFolder(const char* folder) { m_data.SetUserDataFolder(folder); }
    // The product's own data folder: every skin may read it.
    void SetProductDataFolder(const char* folder) { m_productDataFolder = folder ? folder : ""; }
    // The factory and user skins folders, which tell the installed skin whose data folder a skin
    // file writes in (FindSkinDataFolder).
    void SetSkinsFolders(const char* factory, const char* user)
    {
        m_skinsFolders = {factory ? factory : "", user ? user : ""};
    }
    void SetItemCallback(DataModel::Objects::ICustomPropertyInitFactory* callback);
    int GetChangeCount() const { return m_changeCount.load(); }
    Core::IEventProvider& GetModelChangedEvent() { return m_modelChanged; }
    Core::IEventProvider& GetEditsFinishedEvent() { return m_editsFinished; }
    Core::IEventProvider& GetWindowOpacityChangedEvent() { return m_opacityChanged; }
    CModelState& GetKeptState() { return m_keptState; }
    // Applies a state to the live model without counting it as edits.
    void ApplyKeptState(CModelState& state);
    // Reads a skin record into target (live values first when the stream is incremental).
    bool DeSerialize(Serialization::IReadDataStream& stream, CModelState& target);
    // Runs the model change forwarding as a change of a model object would (any thread).
    void ForwardModelChanged();

    // ISkinWidget
    GUI::ICreatableWidget* GetNativeWidget() override { return this; }
    GUI::ILightWidget* GetRootLightWidget() override { return &root; }
    ISkinUI& GetSkinUI() override { return m_data; }
    void SetRefreshPriority(int mode) override;
    bool IsAlive() const override { return m_data.IsAlive(); }
    Core::IEventProvider& GetAliveChangedEvent() override { return m_data.GetAliveChangedEvent(); }
    void SetGraphics(Graphics::I2DGraphics* graphics) override;
    void SetWindowOpacity(double opacity) override;
    double GetWindowOpacity() const override;
    using ISkinWidget::SetRightClickAction;
    void SetRightClickAction(Core::ICommand* action, int ownership) override;
    Core::ICommand* GetRightClickAction() const override;

    // ISerialize / IDeSerialize: the skin record.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    // CWidgetEventsTarget: the window's opening starts a loaded skin, resuming its scope; its
    // closing releases it and suspends the scope.
    bool OnOpen(const GUI::IWindowCreateEvent& event) override;
    void OnClose(const GUI::IEvent& event) override;
    void OnSize(const GUI::ISizeEvent& event) override;
    // Enabled again (a dialog of the host's closed, say): the window takes the skin's opacity
    // again and what opens with the skin and has not opened yet is tried again.
    void OnEnable(const GUI::IEnableEvent& event) override;
    // The skin's paints count in its share of the GUI thread: a window paint whole, with the copy
    // to the window and its present.
    void DrawToDC(Win32::HDC dc) override;
    bool DrawToSurface(Graphics::IDrawSurface& surface) override;
    void WindowProc(GUI::INativeEvent& event) override;
    void ProcessNativeEvent(GUI::INativeEvent& event) override;

    // The work clock of the loaded skin (null without one): every call into the skin is a turn
    // of it. Past a turn's limit the skin stops (its timers, model thread, links and scripts), its
    // log says what ran over, and the stopped event fires on the window's thread.
    std::shared_ptr<Core::CWorkClock> GetWorkClock() { return m_data.GetModel().GetWorkClock(); }
    Core::IEventProvider& GetSkinStoppedEvent() { return m_skinStopped; }
    // Whether the loaded skin was stopped by its clock.
    bool IsSkinStopped() const { return m_stopped; }

    // How often a repaint held past the skin's share asks again.
    static constexpr int kHeldRepaintRetryMs = 250;
    // The times held repaints asked again on this thread so far: tests count a held skin's work by it.
    static uint64_t GetHeldRepaintRetries();

private:
    struct SLife;
    class CForwardCommand;

    // UnloadSkin without handing the heap back (a load does that at its end).
    void DropSkin();
    void RegisterScriptObjects();
    void ConnectCounting();
    void DisconnectCounting();
    void OnChangeCountIncrement() { m_changeCount.fetch_add(1); }
    void OnChangeCountReset() { m_changeCount.store(0); }
    void OnGestureEnd();
    void Report(const char* path);
    // The share of the GUI thread the skin's scripts, paints and layouts draw from; null while
    // the skin does not run.
    std::shared_ptr<IScriptSandbox> GetRunningSandbox();
    // The memory share its windows' messages make things in; the thread's while the skin does
    // not run (its opening runs in its share).
    std::shared_ptr<Core::CMemoryShare> GetRunningShare();
    // A fresh clock for the next load, telling this widget when a turn of it runs over.
    void StartWorkClock();
    void OnWorkClockStopped(const std::shared_ptr<Core::CWorkClock>& clock, const std::string& what);
    void StopRunning(const std::string& what);
    // Past the skin's share a repaint it asks for without the user's input waits, all of them
    // joined into one, until the share falls back.
    bool AdmitRepaint(const Core::C2DRectangle& area);
    void RetryHeldRepaint();
    void DropHeldRepaint();
    // A new element budget for a load of the whole skin file (its first pass, or both).
    void StartElementBudget(const char* skinFile);
    // The skin's own folder, its data folder and its private temporary folder for the gate of
    // the files it names; "$SKIN_DATA_PATH$" and "$SKIN_TEMP_PATH$" name the last two.
    void ConfigureFileGate(const char* skinFile);

    // The skin's pictures: what it lets go of leaves the process-wide cache unless another
    // skin holds it. Outlives the skin data, whose widgets hold its pictures.
    GUI::CResourcesManagerProxy m_resources{GUI::GetResourcesManager()};
    CSkinRunTimeLog m_log;
    // The paint's text budget was told past once since the load.
    PaintBudget::CTold m_textBudgetTold;
    // The report file of the last refused load, until a load succeeds: the reports that follow it
    // are appended there.
    std::string m_refusedReport;
    Core::TCommand<CGUISkinWidget> m_forwarder{this, &CGUISkinWidget::ForwardModelChanged};
    Core::TCommand<CGUISkinWidget> m_increment{this, &CGUISkinWidget::OnChangeCountIncrement};
    Core::TCommand<CGUISkinWidget> m_reset{this, &CGUISkinWidget::OnChangeCountReset};
    Core::TCommand<CGUISkinWidget> m_gestureEnd{this, &CGUISkinWidget::OnGestureEnd};
    Core::TCommand<CGUISkinWidget> m_repaintRetry{this, &CGUISkinWidget::RetryHeldRepaint};
    Core::C2DRectangle m_heldRepaint;
    bool m_repaintHeld = false;
    std::atomic<int> m_changeCount{0};
    Core::CEventProvider m_modelChanged;
    Core::CEventProvider m_opacityChanged;
    System::CThreadedTimer m_threadedTimer;
    System::CTimerSerializer m_timerSerializer;
    System::CThreadInvokerSerializer m_modelThread;
    CGUISkinData m_data;
    CSkinParser m_parser;
    // What the skin's own passes took of its element budget; nested skins and items keep theirs.
    CSkinElementAccount m_elementAccount;
    // The reloads a skin asked for without the user: what its loads before took of their budgets,
    // and the folder, user's actions and reloads taken when the last began.
    struct SBudgetChain
    {
        int64_t elements = 0;
        int64_t text = 0;
        std::string folder;
        uint64_t actions = 0;
        uint64_t taken = 0;
    } m_budgetChain;
    std::string m_productDataFolder;
    SSkinsFolders m_skinsFolders;
    CSkinUIFactory m_factory;
    Core::CCharString m_preParsedPath;
    Core::CCharString m_loadedSource;
    double m_loadedZoom = 0.0;
    double m_windowOpacity = 1.0;
    bool m_topWasLayered = false; // the own top-level window's style when the window opened
    Core::CEventProvider m_editsFinished;
    CModelState m_keptState;
    bool m_forwarderConnected = false;
    bool m_incrementConnected = false;
    Core::CEventProvider m_skinStopped;
    bool m_stopped = false;
    std::shared_ptr<SLife> m_life;
};

} // namespace Orlo::AppEngine
