/*
 * Adapts one skin widget to the IPluginSkinHost operations a plugin editor calls: loading skins,
 * windowing, state capture, message boxes and custom factories. Much of it forwards to the widget,
 * but calls that touch the running model first take a turn of the widget's work clock, and some do
 * nothing until a load has succeeded. Message boxes raised by a load are collected and shown later
 * on request. Proxy change notifications may come from other threads, so they are merged into a
 * single posted update that runs on the skin's thread. The thread that constructs the host counts
 * as that thread.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "appengine/skin/load_report.h"
#include "appengine/ui/about_dialog.h"
#include "appengine/ui/skin_widget.h"
#include "audio/plugin/gui/skin_host.h"
#include "core/command.h"
#include "core/work_clock.h"
#include "gui/file_dialogs.h"
#include "gui/gui_utilities.h"
#include "gui/window_layer.h"
#include "system/paths.h"
#include "win32/window.h"
#include "win32/window_driver.h"

namespace Orlo::Audio::Plugin {

namespace {

// The skin engine's host widget behind the GUI object's operations.
class CSkinWidgetHost final : public IPluginSkinHost
{
public:
    // The shared life block already exists here, because m_proxyUpdate's own initializer makes it.
    // A notification that finds the host pointer null does nothing, so filling the pointer in is
    // what switches proxy updates on.
    CSkinWidgetHost()
    {
        m_proxyUpdate.life->host = this;
    }
    // The body runs before the members are destroyed, so a posted update that outlives the host
    // finds null and never reaches a widget being torn down.
    ~CSkinWidgetHost() override { m_proxyUpdate.life->host = nullptr; }
    CSkinWidgetHost(const CSkinWidgetHost&) = delete;
    CSkinWidgetHost& operator=(const CSkinWidgetHost&) = delete;

    // The scope sends message boxes raised on this thread to m_heldReport until the function
    // returns. A failed load also clears m_loaded, so the state calls then act as if no skin were
    // there. Boxes add to those of earlier loads until they are shown or dropped.
    bool LoadFile(const char* path, double scale) override
    {
        AppEngine::CThreadMessageBoxSinkScope hold(&m_heldReport);
        m_loaded = m_widget.LoadFile(path, WidgetZoom(scale));
        return m_loaded;
    }
    // Parsing can raise boxes too, so they are held the same way as for a load. m_loaded stays as
    // it was: a parse does not count as a loaded skin.
    bool PreParseSkin(const char* path, const AppEngine::ISkinModelExposure*& referenced) override
    {
        AppEngine::CThreadMessageBoxSinkScope hold(&m_heldReport);
        referenced = m_widget.PreParseSkin(path);
        return referenced != nullptr;
    }
    bool HasHeldLoadReport() const override { return m_heldReport.Has(); }
    void DropHeldLoadReport() override { m_heldReport.Take(); }
    // Take empties the list before the first box appears and releases its lock, so no lock is held
    // while a box is open and none is shown twice. Without a sink or a native window the boxes are
    // discarded, not kept for another try.
    void ShowHeldLoadReport() override
    {
        AppEngine::IMessageBoxSink* sink = AppEngine::GetMessageBoxSink();
        for (const auto& box : m_heldReport.Take()) {
            // Tested for each box, not once: the window may go away while the previous box is
            // open.
            if (!sink || !m_widget.GetNativeHandle())
                continue;
            void* owner = GUI::GetTopLevelWindow(m_widget);
            if (box.kind == 0)
                sink->ShowErrorMessage(owner, box.text.c_str(), box.caption.c_str());
            else if (box.kind == 1)
                sink->ShowWarningMessage(owner, box.text.c_str(), box.caption.c_str());
            else
                sink->ShowInfoMessage(owner, box.text.c_str(), box.caption.c_str());
        }
    }
    // Converts the scale as LoadFile does, so the question is put in the zoom the widget was
    // given. If the process scale has changed since the load, the same scale gives another zoom:
    // 1.5 is asked as 1.5 at process scale 1.0, but as 0.75 at 2.0.
    bool IsSkinLoaded(const char* path, double scale) const override
    {
        return m_widget.IsSkinLoaded(path, WidgetZoom(scale));
    }
    void UnloadSkin() override
    {
        // Cleared before the unload, so a state call arriving while the widget unloads already
        // sees no skin.
        m_loaded = false;
        m_widget.UnloadSkin();
    }
    void SetSkinVariable(const char* name, const char* value) override
    {
        m_widget.SetSkinVariable(name, value);
    }
    void SetUserDataFolder(const char* folder) override { m_widget.SetUserDataFolder(folder); }
    void SetProductDataFolder(const char* folder) override { m_widget.SetProductDataFolder(folder); }
    void SetSkinsFolders(const char* factory, const char* user) override { m_widget.SetSkinsFolders(factory, user); }
    // Returns false without touching the process scale when the GUI is not DPI aware. The flag is
    // set even then, which does no harm because WidgetZoom tests DPI awareness itself. Nothing
    // clears the flag again, so later loads keep compensating for the process scale.
    bool SetHostScale(double scale) override
    {
        m_hostScaled.store(true, std::memory_order_relaxed);
        return GUI::IsDpiAware() && Win32::SetProcessScale(scale);
    }

    bool CreateNativeWindow(void* parent) override
    {
        // A null parent fails here, before the widget is asked to create anything.
        return parent && m_widget.CreateChildWindow(static_cast<Win32::HWND>(parent), true, true, 0);
    }
    void DestroyNativeWindow() override { m_widget.DestroyNativeWindow(); }
    void* GetNativeWindow() const override { return m_widget.GetNativeHandle(); }
    void SetParentWindow(void* parent) override
    {
        Win32::HWND window = m_widget.GetNativeHandle();
        if (!window)
            return;
        Win32::SetParent(window, static_cast<Win32::HWND>(parent));
        // Comes after the reparenting, so the pending windows open with the widget already under
        // its new parent.
        m_widget.OpenPendingWindows();
    }
    // Measures the native window in pixels instead of asking the widget. With no window, the
    // result is a default-constructed size.
    void GetWindowSize(int& width, int& height) const override
    {
        Win32::HWND window = m_widget.GetNativeHandle();
        const Core::C2DSize size = window ? GUI::GetWindowSizeInPixels(window) : Core::C2DSize();
        width = size.width;
        height = size.height;
    }
    void SetPosition(int x, int y) override { m_widget.SetPosition(Core::C2DPoint(x, y)); }
    void SetSize(int width, int height) override { m_widget.SetSize(Core::C2DSize(width, height)); }
    void SetVisible(bool visible) override { m_widget.SetVisible(visible); }
    bool IsVisible() const override { return m_widget.IsVisible(); }
    void BringToFront() override { m_widget.BringToFront(); }
    Core::IEventProvider* GetSizeChangedEvent() override { return m_widget.GetSizeChangedEvent(); }
    System::IThreadInvoker* GetThreadInvoker() override { return m_widget.GetThreadInvoker(); }
    System::ITimerProvider* GetTimerProvider() override { return m_widget.GetTimerProvider(); }
    bool IsSkinThread() override { return std::this_thread::get_id() == m_thread; }
    AppEngine::ISkinModel* GetSkinModel() override { return &m_widget.GetModel(); }
    bool CaptureSkinState(AppEngine::CModelState& state) override
    {
        // The turn lasts until the return expression has been evaluated, so the whole capture
        // happens within it. With no skin loaded the result is false and state is left alone.
        const Core::CWorkTurn turn(m_widget.GetWorkClock());
        return m_loaded && m_widget.GetModel().CaptureState(state, nullptr, false);
    }
    void ApplySkinState(AppEngine::CModelState& state) override
    {
        const Core::CWorkTurn turn(m_widget.GetWorkClock());
        if (m_loaded)
            m_widget.GetModel().ApplyState(state);
    }
    bool AddCustomActionFactory(const char* typeName, AppEngine::ICustomActionFactory* factory,
                                bool owned) override
    {
        return m_widget.GetFactory().GetModelFactory().AddActionFactory(typeName, factory, owned ? 1 : 0);
    }
    bool AddCustomWidgetFactory(const char* elementName, AppEngine::ICustomWidgetFactory* factory,
                                bool owned) override
    {
        return m_widget.GetFactory().GetHandler().AddCustomWidgetParser(elementName, factory, owned ? 1 : 0);
    }
    void RemoveCustomActionFactory(const char* typeName) override
    {
        m_widget.GetFactory().GetModelFactory().RemoveActionFactory(typeName);
    }
    bool HasCustomActionFactory(const char* typeName) const override
    {
        // The const_cast is needed because the factory accessors are reached through a non-const
        // widget; the lookup itself is a query. A null name gives false without a search.
        return typeName && AppEngine::FindActionFactory(const_cast<AppEngine::CGUISkinWidget&>(m_widget)
                                                            .GetFactory()
                                                            .GetModelFactory()
                                                            .GetHostActionFactories(),
                                                        typeName) != nullptr;
    }
    void SetSkinModelEnabled(bool enabled) override
    {
        const Core::CWorkTurn turn(m_widget.GetWorkClock());
        // Through the skin's data: a skin its clock stopped (or its closed editor) stays off until
        // that ends, whatever a state load's end asks.
        if (m_loaded)
            m_widget.GetSkinData().SetModelEnabled(enabled);
    }
    // Uses the closed mark in the skin's data instead of the enabled switch, so ending the wait
    // does not itself overwrite what SetSkinModelEnabled last asked for.
    void SetSkinWaiting(bool waiting) override
    {
        if (m_loaded)
            m_widget.GetSkinData().SetClosed(waiting);
    }
    // Unlike the boxes of a load, this one is not held: without a sink or a native window the text
    // is dropped.
    void ShowMessage(const char* text, bool error) override
    {
        AppEngine::IMessageBoxSink* sink = AppEngine::GetMessageBoxSink();
        if (!sink || !m_widget.GetNativeHandle())
            return;
        void* owner = GUI::GetTopLevelWindow(m_widget);
        if (error)
            sink->ShowErrorMessage(owner, text, "Error");
        else
            sink->ShowWarningMessage(owner, text, "Warning");
    }

    void ShowInformation(const char* text, const char* caption) override
    {
        AppEngine::IMessageBoxSink* sink = AppEngine::GetMessageBoxSink();
        if (sink && m_widget.GetNativeHandle())
            sink->ShowInfoMessage(GUI::GetTopLevelWindow(m_widget), text, caption);
    }
    bool ChooseSkinFile(const char* title, const char* start, Core::CCharString& chosen) override
    {
        if (!m_widget.GetNativeHandle())
            return false;
        GUI::Dialogs::CFileOpenDialog dialog;
        dialog.SetTitle(title);
        dialog.AddFileType("Skin Files (*.xml)", "*.xml");
        // The starting file is preselected only if it exists; a null, empty or stale path opens
        // the dialog without one.
        if (start && *start && System::FileExists(start))
            dialog.SetFileName(start);
        char* path = nullptr;
        // A cancelled dialog leaves chosen as the caller passed it.
        if (!dialog.Run(&m_widget, path) || !path)
            return false;
        chosen = Core::CCharString(path, true);
        return true;
    }
    bool ShowAboutPage(const char* path, double scale, const DataModel::Objects::IConstProductInfo* product,
                       const char* const* variables) override
    {
        if (!m_widget.GetNativeHandle())
            return false;
        // Transient for the host's top-level window, which holds the editor.
        AppEngine::CGUISkinAboutDialog dialog(path, scale);
        if (product)
            dialog.SetProductInfo(*product);
        // variables is a flat list of names and values ended by a null name: {"a", "1", "b", "2",
        // nullptr} sets a to 1 and b to 2. A null list sets nothing. A name without a value before
        // the end would make the loop step past the terminator.
        for (const char* const* pair = variables; pair && pair[0]; pair += 2)
            dialog.SetSkinVariable(pair[0], pair[1]);
        // Shown once placed: showing fits the window manager's frame into the work area.
        dialog.SetVisible(false);
        if (!dialog.Create(GUI::GetTopLevelWindow(m_widget)))
            return false;
        GUI::CenterWindow(dialog);
        dialog.SetVisible(true);
        // Blocks until the page closes, which keeps the local dialog alive for as long as it is on
        // screen. The true that follows means the page was shown, whatever closed it.
        dialog.RunModal(true);
        return true;
    }
    void GetSkinIdentity(Core::CCharString& name, Core::CCharString& author,
                         Core::CCharString& comment) const override
    {
        name = m_widget.GetSkinName();
        author = m_widget.GetSkinAuthor();
        comment = m_widget.GetSkinComment();
    }
    const char* GetEngineVersion() const override { return AppEngine::CSkinUIFactory::kEngineVersion; }
    Core::IEventProvider* GetModelChangedEvent() override { return &m_widget.GetModelChangedEvent(); }
    int GetChangeCount() const override { return m_widget.GetChangeCount(); }
    Core::ICapture* GetSkinCapture() override { return &m_widget.GetSkinData(); }
    void* GetParentWindow() const override
    {
        Win32::HWND window = m_widget.GetNativeHandle();
        return window ? Win32::GetParent(window) : nullptr;
    }

    // This command and the next are members of the host, so callers must neither delete them nor
    // run them once the host is gone.
    Core::ICommand* GetProxyUpdateCommand() override { return &m_proxyUpdate; }
    Core::ICommand* GetModelChangeCommand() override { return &m_modelChange; }
    Core::IEventProvider* GetSkinStoppedEvent() override { return &m_widget.GetSkinStoppedEvent(); }

private:
    // The load report's boxes of this host's loads, kept while a load runs (maybe inside a host's
    // call, where no modal loop may run) and shown later. Installed for the loading thread only:
    // another editor loading on another thread meanwhile holds its own.
    class CHeldReport final : public AppEngine::IMessageBoxSink
    {
    public:
        struct SBox
        {
            // 0 is an error, 1 a warning and 2 information; ShowHeldLoadReport picks the sink's
            // call by this number, so the two must change together.
            int kind;
            std::string text;
            std::string caption;
        };

        bool Has() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return !m_boxes.empty();
        }
        std::vector<SBox> Take()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Swaps in an empty list under the lock, so a box added at the same moment lands
            // either in the returned list or in the next one, never in both.
            return std::exchange(m_boxes, {});
        }
        // The owner passed in is ignored here and in the two calls below, since the owner window
        // is looked up when the box is finally shown.
        void ShowErrorMessage(void*, const char* text, const char* caption) override
        {
            Hold(0, text, caption);
        }
        void ShowWarningMessage(void*, const char* text, const char* caption) override
        {
            Hold(1, text, caption);
        }
        void ShowInfoMessage(void*, const char* text, const char* caption) override
        {
            Hold(2, text, caption);
        }

    private:
        void Hold(int kind, const char* text, const char* caption)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Copies the texts, as the caller's pointers need not outlive the call; null becomes
            // an empty string.
            m_boxes.push_back({kind, text ? text : "", caption ? caption : ""});
        }

        mutable std::mutex m_mutex;
        std::vector<SBox> m_boxes;
    };

    // What a posted proxy update needs: the host while it lives (cleared on the window's
    // thread; the command's runners end before the host goes) and whether a post is on its way.
    struct SUpdateLife
    {
        std::atomic<CSkinWidgetHost*> host{nullptr};
        std::atomic<bool> posted{false};
        bool updating = false; // on the skin's thread only
    };
    // A proxy's news that comes while the proxies update (a proxy that notifies another's
    // source) is posted, not run inside the update: proxies then take their locks one at a time.
    static void UpdateProxies(SUpdateLife& life, CSkinWidgetHost& host)
    {
        // The links' news from other threads reach the skin here: a turn of its clock.
        const Core::CWorkTurn turn(host.m_widget.GetWorkClock());
        // While this is set, a notification raised by a proxy on this thread takes the posting
        // path in CProxyUpdateCommand instead of re-entering UpdateProxies.
        life.updating = true;
        host.m_widget.GetModel().UpdateProxies();
        life.updating = false;
    }
    class CPostedProxyUpdate final : public Core::ICommand
    {
    public:
        explicit CPostedProxyUpdate(std::shared_ptr<SUpdateLife> life) : m_life(std::move(life)) {}
        CPostedProxyUpdate(const CPostedProxyUpdate&) = delete;
        CPostedProxyUpdate& operator=(const CPostedProxyUpdate&) = delete;
        // A discarded post lets the next notification post again.
        ~CPostedProxyUpdate() override
        {
            // Once Execute has run, the flag may already belong to a newer post. Clearing it here
            // as well would let a second one be queued beside that.
            if (!m_ran)
                m_life->posted = false;
        }
        void Execute() override
        {
            m_ran = true;
            // Cleared first: a change meanwhile posts again rather than being lost.
            m_life->posted = false;
            // The pointer is read once into a local. The shared life block keeps this valid even
            // when the host has already gone, in which case the update is skipped.
            if (CSkinWidgetHost* host = m_life->host)
                UpdateProxies(*m_life, *host);
        }

    private:
        std::shared_ptr<SUpdateLife> m_life;
        bool m_ran = false;
    };
    // Runs the update at once on the skin's thread, and posts it when called from another thread
    // or from within a running update. Posts are merged: if three notifications arrive before the
    // queue runs, the first sets posted and queues a command, the other two find it set and
    // return, and one update serves all three.
    class CProxyUpdateCommand final : public Core::ICommand
    {
    public:
        void Execute() override
        {
            CSkinWidgetHost* host = life->host;
            // The order of the tests matters: updating is a plain bool, so it may be read only
            // after the thread has been found to be the skin's.
            if (host && host->IsSkinThread() && !life->updating) {
                UpdateProxies(*life, *host);
                return;
            }
            if (!host || life->posted.exchange(true))
                return;
            System::IThreadInvoker* invoker = host->m_widget.GetThreadInvoker();
            // The invoker deletes a post it refuses (no window: the skin is not running, and
            // starting it delivers what the proxies owe).
            if (invoker)
                invoker->InvokeAsync(new CPostedProxyUpdate(life), true);
            else
                life->posted = false;
        }

        std::shared_ptr<SUpdateLife> life = std::make_shared<SUpdateLife>();
    };

    // The layer scales the widget's units by its own scale (the display's, or the user's
    // setting); a host's scale takes its place.
    double WidgetZoom(double scale) const
    {
        if (!m_hostScaled.load(std::memory_order_relaxed) || !GUI::IsDpiAware())
            return scale;
        const double layerScale = Win32::GetProcessScale();
        return layerScale > 0.0 ? scale / layerScale : scale;
    }

    // Declared first so that it is destroyed last: m_modelChange below keeps a pointer to it.
    AppEngine::CGUISkinWidget m_widget;
    CProxyUpdateCommand m_proxyUpdate;
    CHeldReport m_heldReport;
    Core::TCommand<AppEngine::CGUISkinWidget> m_modelChange{&m_widget,
                                                            &AppEngine::CGUISkinWidget::ForwardModelChanged};
    std::atomic<bool> m_hostScaled{false}; // set from the host's thread, read by the skin's load
    // The result of the last LoadFile, cleared by UnloadSkin. It guards the calls that capture,
    // apply, enable or pause the skin.
    bool m_loaded = false;
    // Taken at construction and not changed later, so the host has to be created on the thread
    // that will run its window.
    std::thread::id m_thread = std::this_thread::get_id();
};

} // namespace

// The caller owns the host and should call this on the skin's thread, since that is the thread the
// new host records.
std::unique_ptr<IPluginSkinHost> CreateSkinWidgetHost()
{
    return std::make_unique<CSkinWidgetHost>();
}

} // namespace Orlo::Audio::Plugin
