#include "formats/vst3/plugin/editor_view.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "audio/plugin/plugin_description.h"
#include "formats/vst3/plugin/component.h"
#include "win32/window_driver.h"

namespace OrloExt::VST3Plugin {

using namespace Orlo::VST3;

namespace {

// The view that opened each GUI object last: only it closes the GUI.
std::map<const Orlo::Audio::Plugin::IPluginGUI*, const void*>& GUIOwners()
{
    static std::map<const Orlo::Audio::Plugin::IPluginGUI*, const void*> owners;
    return owners;
}

bool IsX11Embed(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0;
}

} // namespace

// What the host's run loop calls. A host may hold it a little past the unregistration.
class CEditorRunLoop::CHandler final : public TUnknownImpl<Linux::IEventHandler, Linux::ITimerHandler>
{
public:
    // Our menus and dialogs hand the host its loop back at once: they go on at its next call.
    void onFDIsSet(Linux::FileDescriptor /*fd*/) override { Orlo::Win32::DispatchPendingForHost(); }
    void onTimer() override
    {
        Orlo::Win32::DispatchPendingForHost();
        CEditorRunLoop::Get().DropVanishedDescriptors();
    }

private:
    ~CHandler() override = default;
};

CEditorRunLoop& CEditorRunLoop::Get()
{
    static CEditorRunLoop instance;
    return instance;
}

bool CEditorRunLoop::Join(const void* view, Linux::IRunLoop* runLoop)
{
    if (!runLoop)
        return false;
    if (IsJoined(view)) {
        WatchNewDescriptors();
        return true;
    }
    if (!m_runLoop && !Register(runLoop))
        return false;
    WatchNewDescriptors();
    m_members.push_back({view, TPtr<Linux::IRunLoop>::Share(runLoop)});
    return true;
}

void CEditorRunLoop::Leave(const void* view)
{
    auto found =
        std::find_if(m_members.begin(), m_members.end(), [view](const CMember& m) { return m.view == view; });
    if (found == m_members.end())
        return;
    const bool wasRegistrant = found == m_members.begin();
    m_members.erase(found);
    if (!wasRegistrant)
        return;
    Unregister();
    // The registration moves to the run loop of the next view; one that refuses drops out.
    while (!m_members.empty() && !Register(m_members.front().runLoop.Get()))
        m_members.erase(m_members.begin());
}

bool CEditorRunLoop::IsJoined(const void* view) const
{
    return std::any_of(m_members.begin(), m_members.end(),
                       [view](const CMember& m) { return m.view == view; });
}

bool CEditorRunLoop::Register(Linux::IRunLoop* runLoop)
{
    auto handler = MakeObject<CHandler>();
    if (runLoop->registerTimer(handler.Get(), kTimerMilliseconds) != kResultOk)
        return false;
    m_runLoop = TPtr<Linux::IRunLoop>::Share(runLoop);
    m_handler = handler;
    m_descriptors.clear();
    WatchNewDescriptors();
    return true;
}

void CEditorRunLoop::Unregister()
{
    if (!m_runLoop)
        return;
    if (!m_descriptors.empty())
        m_runLoop->unregisterEventHandler(m_handler.Get());
    m_runLoop->unregisterTimer(m_handler.Get());
    m_descriptors.clear();
    m_handler.Reset();
    m_runLoop.Reset();
}

void CEditorRunLoop::DropVanishedDescriptors()
{
    if (!m_runLoop || m_descriptors.empty())
        return;
    const std::vector<int> now = Orlo::Win32::GetEventDescriptors();
    if (std::all_of(m_descriptors.begin(), m_descriptors.end(),
                    [&](int fd) { return std::find(now.begin(), now.end(), fd) != now.end(); }))
        return;
    // A handler leaves all its descriptors at once: it comes back for those that stay.
    m_runLoop->unregisterEventHandler(m_handler.Get());
    m_descriptors.clear();
    WatchNewDescriptors();
}

void CEditorRunLoop::WatchNewDescriptors()
{
    if (!m_runLoop)
        return;
    for (int fd : Orlo::Win32::GetEventDescriptors()) {
        if (fd < 0 || std::find(m_descriptors.begin(), m_descriptors.end(), fd) != m_descriptors.end())
            continue;
        // Without the descriptor the timer still dispatches, only later.
        if (m_runLoop->registerEventHandler(m_handler.Get(), fd) == kResultOk)
            m_descriptors.push_back(fd);
    }
}

CVST3PlugEditor::CVST3PlugEditor(Orlo::Audio::Plugin::IPluginGUI* gui, CVST3Plug* component)
    : m_gui(gui), m_component(component)
{
    if (m_gui)
        m_gui->GetResizeEvent()->Connect(&m_resizeCommand);
    if (m_component)
        m_component->addRef();
}

CVST3PlugEditor::~CVST3PlugEditor()
{
    if (m_gui) {
        m_gui->GetResizeEvent()->Disconnect(&m_resizeCommand);
        CloseGUI();
    }
    m_nullWindow.DestroyNativeWindow();
    CEditorRunLoop::Get().Leave(this);
    if (m_component) {
        m_component->DetachViewRunLoop(this);
        m_component->release();
    }
}

tresult CVST3PlugEditor::isPlatformTypeSupported(FIDString type)
{
    return IsX11Embed(type) ? kResultOk : kInvalidArgument;
}

tresult CVST3PlugEditor::attached(void* parent, FIDString type)
{
    if (!IsX11Embed(type))
        return kInvalidArgument;
    if (!m_gui || !parent)
        return kResultFalse;
    // The host's window id arrives in the pointer.
    const auto windowId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent));
    Orlo::Win32::HWND host = Orlo::Win32::WrapForeignWindow(windowId);
    // Without the host's run loop nothing would ever dispatch our windows' messages.
    TPtr<Linux::IRunLoop> runLoop = FindRunLoop();
    if (!host || !runLoop || !CEditorRunLoop::Get().Join(this, runLoop.Get()))
        return kResultFalse;
    if (!m_gui->Open(host)) {
        CEditorRunLoop::Get().Leave(this);
        return kResultFalse;
    }
    TakeGUI();
    // The display connection may have opened with the first window.
    CEditorRunLoop::Get().Join(this, runLoop.Get());
    if (m_component)
        m_component->AttachViewRunLoop(this, runLoop.Get());
    m_gui->SetVisible(true);
    return kResultOk;
}

tresult CVST3PlugEditor::removed()
{
    CloseGUI();
    if (m_component)
        m_component->DetachViewRunLoop(this);
    CEditorRunLoop::Get().Leave(this);
    return kResultOk;
}

tresult CVST3PlugEditor::onWheel(float)
{
    return kNotImplemented;
}

tresult CVST3PlugEditor::onKeyDown(char16, int16, int16)
{
    return kNotImplemented;
}

tresult CVST3PlugEditor::onKeyUp(char16, int16, int16)
{
    return kNotImplemented;
}

tresult CVST3PlugEditor::getSize(ViewRect* size)
{
    if (!size || !m_gui)
        return kResultFalse;
    if (!m_gui->GetNativeWindow()) {
        // The skin is loaded and measured in a hidden window until the host gives its own.
        if (!m_nullWindow.GetNativeHandle())
            m_nullWindow.Create(nullptr);
        if (m_gui->Open(m_nullWindow.GetNativeHandle()))
            TakeGUI();
    }
    int width = 0;
    int height = 0;
    m_gui->GetSize(width, height);
    *size = ViewRect{0, 0, width, height};
    return kResultOk;
}

tresult CVST3PlugEditor::onSize(ViewRect*)
{
    return kNotImplemented;
}

tresult CVST3PlugEditor::onFocus(TBool)
{
    return kNotImplemented;
}

tresult CVST3PlugEditor::setFrame(IPlugFrame* frame)
{
    // The registration may live on the frame's run loop: it goes before the frame does.
    if (frame != m_frame && CEditorRunLoop::Get().IsJoined(this)) {
        CEditorRunLoop::Get().Leave(this);
        if (m_component)
            m_component->DetachViewRunLoop(this);
        m_frame = frame;
        if (TPtr<Linux::IRunLoop> runLoop = FindRunLoop()) {
            CEditorRunLoop::Get().Join(this, runLoop.Get());
            if (m_component)
                m_component->AttachViewRunLoop(this, runLoop.Get());
        }
    }
    m_frame = frame;
    return kResultOk;
}

tresult CVST3PlugEditor::canResize()
{
    return kNotImplemented;
}

tresult CVST3PlugEditor::checkSizeConstraint(ViewRect*)
{
    return kNotImplemented;
}

tresult CVST3PlugEditor::setContentScaleFactor(float factor)
{
    if (!m_gui || !(factor > 0.0f))
        return kResultFalse;
    m_gui->SetScaleFactor(factor);
    return kResultOk;
}

void CVST3PlugEditor::OnGUIResized()
{
    if (!m_frame || !m_gui || !OwnsGUI())
        return;
    int width = 0;
    int height = 0;
    m_gui->GetSize(width, height);
    ViewRect rect{0, 0, width, height};
    m_frame->resizeView(this, &rect);
}

TPtr<Linux::IRunLoop> CVST3PlugEditor::FindRunLoop() const
{
    if (auto runLoop = TPtr<Linux::IRunLoop>::Query(m_frame))
        return runLoop;
    return m_component ? TPtr<Linux::IRunLoop>::Share(m_component->GetHostRunLoop())
                       : TPtr<Linux::IRunLoop>();
}

bool CVST3PlugEditor::OwnsGUI() const
{
    auto found = GUIOwners().find(m_gui);
    return found != GUIOwners().end() && found->second == this;
}

void CVST3PlugEditor::TakeGUI()
{
    GUIOwners()[m_gui] = this;
    // A modal loop opened by a host call (on the host's stack) keeps the host's loop waiting: it
    // serves the main-thread queue meanwhile.
    m_gui->SetModalLoopJob(&m_modalJobCommand);
}

void CVST3PlugEditor::ServeMainThread()
{
    if (m_component)
        m_component->ServeMainThread();
}

void CVST3PlugEditor::CloseGUI()
{
    if (!m_gui || !OwnsGUI())
        return;
    // A menu or dialog suspended in the host's loop ends (as cancelled) before its GUI goes. The
    // GUI hears of the close first, so that what the ended loop goes on to (a stopped skin's box,
    // then its chooser) opens no loop of its own.
    m_gui->BeginClose();
    Orlo::Win32::EndSuspendedModalLoops();
    GUIOwners().erase(m_gui);
    m_gui->SetModalLoopJob(nullptr);
    m_gui->Close();
}

} // namespace OrloExt::VST3Plugin
