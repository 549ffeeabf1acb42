/*
 * Takes a hosted plug-in's view through its life: frame set, attached to a parent window, removed
 * and released. Calls into the view run under a guard that turns an exception into a failure
 * result, and Open keeps the reason for a refusal in m_openError. The size reaches m_size either
 * by asking the view around attaching or by the view calling resizeView, and a change raises the
 * size event. Detach keeps the order removed, frame cleared, reference released.
 */
#include "audio/pluginhost/vst3/editor_adapter.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace Orlo::Audio::VST3Host {

using namespace Orlo::VST3;

namespace {

// The rectangle is the plug-in's: its sides may be anything, so the difference is taken wide.
int Side(int32 low, int32 high)
{
    // Low -2147483648 and high 2147483647 differ by 4294967295, too much for int32, and give
    // 16384; a reversed pair such as 100 and 40 gives 0.
    return int(std::clamp<int64_t>(int64_t(high) - int64_t(low), 0, CVST3EditorAdapter::kMaxSide));
}

Core::C2DSize SizeOf(const ViewRect& rect)
{
    return Core::C2DSize(Side(rect.left, rect.right), Side(rect.top, rect.bottom));
}

} // namespace

CVST3EditorAdapter::CVST3EditorAdapter(IPlugView* view, PluginHost::CPluginFaultLog* faults)
    : m_view(view), m_faults(faults), m_runLoop(MakeObject<CVST3WindowRunLoop>(faults))
{
    // A view that throws while it is taken is not held: the adapter's load fails on the fault.
    bool threw = false;
    if (m_view)
        PluginHost::CallPlugin(
            m_faults, "addRef", 0u, [&] { return m_view->addRef(); }, &threw);
    if (threw)
        m_view = nullptr;
    if (m_view)
        CallView("setFrame", [&] { return m_view->setFrame(this); });
}

CVST3EditorAdapter::~CVST3EditorAdapter()
{
    Detach();
}

bool CVST3EditorAdapter::QueryMore(const char8* iid, void** obj)
{
    if (!Linux::IRunLoop::iid.Equals(iid))
        return false;
    // The caller gets a reference of its own, so the loop may outlive this adapter.
    m_runLoop->addRef();
    *obj = static_cast<Linux::IRunLoop*>(m_runLoop.Get());
    return true;
}

void CVST3EditorAdapter::Detach()
{
    // The log is the plug-in adapter's: a loop the view kept notes nothing once it is gone.
    m_runLoop->SetFaultLog(nullptr);
    if (!m_view)
        return;
    // Close calls removed and so needs the view still held. It clears the run loop only for an
    // attached view, hence the second UnregisterAll for whatever was registered otherwise.
    Close();
    m_runLoop->UnregisterAll();
    CallView("setFrame", [&] { return m_view->setFrame(nullptr); });
    PluginHost::CallPlugin(m_faults, "release", 0u, [&] { return m_view->release(); });
    m_view = nullptr;
}

void CVST3EditorAdapter::SetSize(int width, int height)
{
    const Core::C2DSize size(width, height);
    if (size == m_size)
        return;
    m_size = size;
    m_sizeChanged.Notify();
}

void CVST3EditorAdapter::ReadSize()
{
    ViewRect rect{};
    if (m_view && CallView("getSize", [&] { return m_view->getSize(&rect); }) == kResultOk) {
        const Core::C2DSize size = SizeOf(rect);
        SetSize(size.width, size.height);
    }
}

void CVST3EditorAdapter::NoteOpenFailure(const char* call, tresult result, bool threw,
                                         const std::string& what)
{
    if (threw) {
        m_openError = std::string(call) + " threw an exception" + (what.empty() ? "" : ": " + what);
        return;
    }
    const char* name = nullptr;
    switch (result) {
    case kResultFalse:
        name = "kResultFalse";
        break;
    case kInvalidArgument:
        name = "kInvalidArgument";
        break;
    case kNotImplemented:
        name = "kNotImplemented";
        break;
    case kInternalError:
        name = "kInternalError";
        break;
    case kNotInitialized:
        name = "kNotInitialized";
        break;
    case kOutOfMemory:
        name = "kOutOfMemory";
        break;
    case kNoInterface:
        name = "kNoInterface";
        break;
    default:
        break;
    }
    m_openError = std::string(call) + " answered " + (name ? name : std::to_string(result));
}

bool CVST3EditorAdapter::Open(void* parentWindow)
{
    m_openError.clear();
    if (!m_view) {
        m_openError = "the plug-in's view is gone";
        return false;
    }
    if (!CallViewToOpen("isPlatformTypeSupported",
                        [&] { return m_view->isPlatformTypeSupported(kVST3PlatformType); }))
        return false;
    // Comes after the platform check, so a view that refuses the type leaves an editor already
    // open as it was.
    Close();
    m_parent = parentWindow;
    // Gives listeners a size before the view enters the window; the read after attached picks up a
    // size the view settles only there.
    ReadSize();
    m_attached =
        CallViewToOpen("attached", [&] { return m_view->attached(parentWindow, kVST3PlatformType); });
    ReadSize();
    if (!m_attached) {
        m_parent = nullptr;
        m_runLoop->UnregisterAll(); // what a refusing view registered is not served
    }
    return m_attached;
}

void CVST3EditorAdapter::Close()
{
    // removed only answers a successful attached.
    if (m_attached && m_view) {
        CallView("removed", [&] { return m_view->removed(); });
        m_runLoop->UnregisterAll();
    }
    m_attached = false;
    m_parent = nullptr;
    SetSize(0, 0);
}

tresult CVST3EditorAdapter::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (!view || view != m_view || !newSize)
        return kInvalidArgument;
    const Core::C2DSize size = SizeOf(*newSize);
    if (!(size == m_size)) {
        // Set before onSize: a view that answers onSize by calling resizeView with the same size
        // finds it equal, and the recursion ends.
        m_size = size;
        CallView("onSize", [&] { return m_view->onSize(newSize); });
        m_sizeChanged.Notify();
    }
    return kResultOk;
}

} // namespace Orlo::Audio::VST3Host
