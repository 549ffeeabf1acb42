#pragma once

#include <string>
#include <utility>

#include "audio/pluginhost/hosted_plugin.h"
#include "audio/pluginhost/plugin_call_guard.h"
#include "audio/pluginhost/vst3/window_run_loop.h"
#include "core/event_provider.h"
#include "formats/vst3/unknown_impl.h"
#include "formats/vst3/view_interfaces.h"

namespace Orlo::Audio::VST3Host {

// The platform type of hosted views: an X window id.
inline constexpr const char* kVST3PlatformType = "X11EmbedWindowID";

// A hosted plug-in's "editor" view as a framework plug-in editor, and the frame through which
// the view asks to be resized and finds the run loop. The run loop's descriptors and timers run
// in the window layer's loop of the main thread; whatever the view left registered ends at
// removed. A C++ exception escaping the view answers that call's failure (noted in the fault log
// when given): a throwing attached is a refusal. Main thread.
class CVST3EditorAdapter final : public VST3::TUnknownImpl<VST3::IPlugFrame>, public Plugin::IPluginEditor
{
public:
    // The largest side of an editor a view's rectangle can give.
    static constexpr int kMaxSide = 16384;

    // Takes a reference on the view and becomes its frame; faults (optional) outlives the adapter.
    explicit CVST3EditorAdapter(VST3::IPlugView* view, PluginHost::CPluginFaultLog* faults = nullptr);

    // Closes and lets the view go; every call does nothing from then on.
    void Detach();
    CVST3WindowRunLoop& GetRunLoop() { return *m_runLoop.Get(); }

    // IPluginEditor. Open takes the X window id of the parent as its handle.
    Core::C2DSize GetSize() const override { return m_size; }
    Core::IEventProvider* GetSizeChangedEvent() override { return &m_sizeChanged; }
    bool Open(void* parentWindow) override;
    const char* GetOpenError() const override { return m_openError.c_str(); }
    void Close() override;
    bool SetScaleFactor(double) override { return false; }
    void Idle() override {} // the run loop needs no idling

    // IPlugFrame
    VST3::tresult resizeView(VST3::IPlugView* view, VST3::ViewRect* newSize) override;

private:
    ~CVST3EditorAdapter() override;
    bool QueryMore(const VST3::char8* iid, void** obj) override;
    void ReadSize();
    void SetSize(int width, int height);
    // A call into the view; an escaping exception answers failure.
    template <class F> VST3::tresult CallView(const char* name, F&& call)
    {
        return PluginHost::CallPlugin(m_faults, name, VST3::tresult(VST3::kResultFalse),
                                      std::forward<F>(call));
    }
    // A call of Open's: a failure is kept in m_openError, naming the call.
    template <class F> bool CallViewToOpen(const char* name, F&& call)
    {
        bool threw = false;
        std::string what;
        const VST3::tresult result = PluginHost::CallPlugin(m_faults, name, VST3::tresult(VST3::kResultFalse),
                                                            std::forward<F>(call), &threw, &what);
        if (result != VST3::kResultOk)
            NoteOpenFailure(name, result, threw, what);
        return result == VST3::kResultOk;
    }
    void NoteOpenFailure(const char* call, VST3::tresult result, bool threw, const std::string& what);

    VST3::IPlugView* m_view = nullptr; // one reference
    PluginHost::CPluginFaultLog* m_faults = nullptr;
    Core::CEventProvider m_sizeChanged;
    Core::C2DSize m_size{0, 0};
    void* m_parent = nullptr;
    bool m_attached = false;
    std::string m_openError;
    VST3::TPtr<CVST3WindowRunLoop> m_runLoop;
};

} // namespace Orlo::Audio::VST3Host
