#pragma once

#include <cstddef>
#include <vector>

#include "core/command.h"
#include "formats/vst3/unknown_impl.h"
#include "formats/vst3/view_interfaces.h"
#include "gui/null_window.h"

namespace Orlo::Audio::Plugin {
class IPluginGUI;
} // namespace Orlo::Audio::Plugin

namespace OrloExt::VST3Plugin {

class CVST3Plug;

// The window layer driven from a host's run loop, once for the whole module: its descriptors as
// event handlers and a 10 ms timer (timers, hover, queued work), each calling DispatchPending.
// Views that show windows join, and instances whose host gave a run loop to initialize (until
// terminate, so the layer's watches are served with no editor open). The registration lives on
// the run loop of the earliest member still joined, moves to the next one when that member
// leaves, and goes with the last. Main thread only.
class CEditorRunLoop final
{
public:
    static constexpr Orlo::VST3::Linux::TimerInterval kTimerMilliseconds = 10;

    static CEditorRunLoop& Get();

    // False when the run loop refuses the registration (the view is then not joined).
    bool Join(const void* view, Orlo::VST3::Linux::IRunLoop* runLoop);
    void Leave(const void* view);
    bool IsJoined(const void* view) const;
    // Registered somewhere (tests).
    bool IsRegistered() const { return static_cast<bool>(m_runLoop); }

private:
    class CHandler;
    struct CMember
    {
        const void* view;
        Orlo::VST3::TPtr<Orlo::VST3::Linux::IRunLoop> runLoop;
    };

    CEditorRunLoop() = default;
    bool Register(Orlo::VST3::Linux::IRunLoop* runLoop);
    void Unregister();
    // Adds descriptors the layer opened since the registration (its display connection).
    void WatchNewDescriptors();
    // Lets go of descriptors the layer no longer has (a display connection that was lost, which
    // would poll readable for ever).
    void DropVanishedDescriptors();

    std::vector<CMember> m_members;
    Orlo::VST3::TPtr<Orlo::VST3::Linux::IRunLoop> m_runLoop;
    Orlo::VST3::TPtr<CHandler> m_handler;
    std::vector<int> m_descriptors;
};

// The editor view of an instance on Linux: it places the instance's GUI object into the host's
// X window ("X11EmbedWindowID"), reports its size in device pixels, tells the host about size
// changes the GUI makes (skin change, zoom, scale) through the frame, and passes the host's
// content scale on. Before the host gives a window, getSize opens the GUI in a hidden window of
// the view's own. Several views may exist for one instance; they share the one GUI object, and
// only the view that opened it last closes it. Main thread only.
class CVST3PlugEditor final
    : public Orlo::VST3::TUnknownImpl<Orlo::VST3::IPlugView, Orlo::VST3::IPlugViewContentScaleSupport>
{
public:
    // Keeps a reference to the component while the view lives; gui may be null.
    CVST3PlugEditor(Orlo::Audio::Plugin::IPluginGUI* gui, CVST3Plug* component);

    // IPlugView
    Orlo::VST3::tresult isPlatformTypeSupported(Orlo::VST3::FIDString type) override;
    Orlo::VST3::tresult attached(void* parent, Orlo::VST3::FIDString type) override;
    Orlo::VST3::tresult removed() override;
    Orlo::VST3::tresult onWheel(float distance) override;
    Orlo::VST3::tresult onKeyDown(Orlo::VST3::char16 key, Orlo::VST3::int16 keyCode,
                                  Orlo::VST3::int16 modifiers) override;
    Orlo::VST3::tresult onKeyUp(Orlo::VST3::char16 key, Orlo::VST3::int16 keyCode,
                                Orlo::VST3::int16 modifiers) override;
    Orlo::VST3::tresult getSize(Orlo::VST3::ViewRect* size) override;
    Orlo::VST3::tresult onSize(Orlo::VST3::ViewRect* newSize) override;
    Orlo::VST3::tresult onFocus(Orlo::VST3::TBool state) override;
    Orlo::VST3::tresult setFrame(Orlo::VST3::IPlugFrame* frame) override;
    Orlo::VST3::tresult canResize() override;
    Orlo::VST3::tresult checkSizeConstraint(Orlo::VST3::ViewRect* rect) override;
    // IPlugViewContentScaleSupport
    Orlo::VST3::tresult setContentScaleFactor(float factor) override;

private:
    ~CVST3PlugEditor() override;

    void OnGUIResized();
    // The frame's run loop, else the one the host gave the component.
    Orlo::VST3::TPtr<Orlo::VST3::Linux::IRunLoop> FindRunLoop() const;
    bool OwnsGUI() const;
    void TakeGUI();
    void ServeMainThread();
    void CloseGUI();

    Orlo::Core::TCommand<CVST3PlugEditor> m_resizeCommand{this, &CVST3PlugEditor::OnGUIResized};
    Orlo::Core::TCommand<CVST3PlugEditor> m_modalJobCommand{this, &CVST3PlugEditor::ServeMainThread};
    Orlo::Audio::Plugin::IPluginGUI* m_gui;
    CVST3Plug* m_component;
    // No reference: the host keeps its frame until it sets another (or null).
    Orlo::VST3::IPlugFrame* m_frame = nullptr;
    Orlo::GUI::CNullWindow m_nullWindow;
};

} // namespace OrloExt::VST3Plugin
