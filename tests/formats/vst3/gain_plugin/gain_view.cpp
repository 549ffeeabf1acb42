/*
 * Provides the editor view of a test plug-in, which makes its own X events so that a host's run
 * loop has something to serve. attached opens a private display connection, creates a child window
 * and registers the connection's descriptor and a timer. onTimer then changes a window property,
 * and onFDIsSet reads the events the server sends back. setFrame has to come before attached,
 * since the run loop is reached through the frame. What happens is counted in one array shared by
 * the views.
 */
#include "tests/formats/vst3/gain_plugin/gain_view.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "formats/vst3/unknown_impl.h"
#include "tests/formats/vst3/gain_plugin/gain_fault.h"

using namespace Orlo::VST3;

namespace {

constexpr const char* kX11EmbedWindowID = "X11EmbedWindowID";
constexpr ViewRect kStartSize{0, 0, 200, 100};
constexpr ViewRect kAttachedSize{0, 0, 320, 240}; // asked for inside attached
constexpr Linux::TimerInterval kTickMilliseconds = 20;

// Static, so the counts start at zero and outlive the views. They are atomic because a host may
// call the handlers on another thread than the one reading them.
std::atomic<int32> g_stats[kGainViewStatCount];

void Count(GainViewStat stat, int32 by = 1)
{
    g_stats[stat] += by;
}

class CGainView final
    : public TUnknownImpl<IPlugView, Linux::IEventHandler, Linux::ITimerHandler, IGainViewStats>
{
public:
    // IPlugView
    tresult isPlatformTypeSupported(FIDString type) override
    {
        return type && std::strcmp(type, kX11EmbedWindowID) == 0 ? kResultOk : kResultFalse;
    }

    tresult attached(void* parent, FIDString type) override
    {
        // Thrown before anything is opened or registered, so the view stays detached.
        if (Orlo::Test::kGainFault == ORLO_FAULT_THROWS_LATER)
            throw std::runtime_error("attached fails");
        // A non-null m_display marks the view as attached, so a second attached without removed
        // between is refused.
        if (m_display || isPlatformTypeSupported(type) != kResultOk || !parent)
            return kResultFalse;
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return kResultFalse;
        // Stored before the registrations, because handlers compare against it from their first
        // call.
        m_thread = std::this_thread::get_id();
        // The parent pointer's value is itself the X window id, not an address to read.
        m_window = XCreateSimpleWindow(m_display, Window(reinterpret_cast<uintptr_t>(parent)), 0, 0,
                                       unsigned(m_size.right - m_size.left),
                                       unsigned(m_size.bottom - m_size.top), 0, 0, 0x3A6EA5);
        // PropertyChangeMask makes the server report onTimer's property changes on this
        // connection.
        XSelectInput(m_display, m_window, PropertyChangeMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        m_tick = XInternAtom(m_display, "ORLO_TEST_GAIN_TICK", False);
        XFlush(m_display);
        if (auto loop = TPtr<Linux::IRunLoop>::Query(m_frame)) {
            // A refused registration does not fail attached; it only leaves the count lower.
            if (loop->registerEventHandler(this, ConnectionNumber(m_display)) == kResultOk)
                Count(kGainViewRegistrations);
            if (loop->registerTimer(this, kTickMilliseconds) == kResultOk)
                Count(kGainViewRegistrations);
        }
        if (m_frame) {
            ViewRect size = kAttachedSize;
            // m_size changes only in onSize. The window already exists here, so a frame that calls
            // onSize from within resizeView resizes it at once.
            m_frame->resizeView(this, &size);
        }
        Count(kGainViewAttached);
        return kResultOk;
    }

    tresult removed() override
    {
        if (!m_display)
            return kResultFalse;
        // Unregister first: the loop must stop watching the descriptor before XCloseDisplay closes
        // it.
        if (auto loop = TPtr<Linux::IRunLoop>::Query(m_frame)) {
            if (loop->unregisterEventHandler(this) == kResultOk)
                Count(kGainViewRegistrations, -1);
            if (loop->unregisterTimer(this) == kResultOk)
                Count(kGainViewRegistrations, -1);
        }
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
        m_display = nullptr;
        m_window = 0;
        Count(kGainViewRemoved);
        return kResultOk;
    }

    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override
    {
        if (!size)
            return kInvalidArgument;
        *size = m_size;
        return kResultOk;
    }
    tresult onSize(ViewRect* size) override
    {
        if (!size)
            return kInvalidArgument;
        m_size = *size;
        // Before attached only the size is stored, and the window is later created with it.
        if (m_display) {
            XResizeWindow(m_display, m_window, unsigned(m_size.right - m_size.left),
                          unsigned(m_size.bottom - m_size.top));
            XFlush(m_display);
        }
        return kResultOk;
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) override
    {
        m_frame = frame; // the frame owns the view's attachment; no reference is taken
        return kResultOk;
    }
    tresult canResize() override { return kResultFalse; }
    tresult checkSizeConstraint(ViewRect*) override { return kResultOk; }

    // Linux::IEventHandler: the display connection has events.
    void onFDIsSet(Linux::FileDescriptor) override
    {
        Count(kGainViewDescriptorCalls);
        CheckThread();
        if (!m_display)
            return;
        // Drains the queue, since events Xlib has already read from the socket would not make the
        // descriptor readable again.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            Count(kGainViewEventsRead);
        }
    }

    // Linux::ITimerHandler: a property change, so that the display sends an event.
    void onTimer() override
    {
        Count(kGainViewTimerCalls);
        CheckThread();
        if (!m_display)
            return;
        // Xlib takes format 32 data as an array of long, even where long has 64 bits.
        const long value = g_stats[kGainViewTimerCalls];
        XChangeProperty(m_display, m_window, m_tick, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        // Without the flush the request could wait in Xlib's buffer and no event would come back.
        XFlush(m_display);
    }

    // IGainViewStats
    int32 getStat(int32 which) override
    {
        return which >= 0 && which < kGainViewStatCount ? g_stats[which].load() : 0;
    }

private:
    ~CGainView() override
    {
        // Only a host that never called removed leaves the window here.
        if (m_display)
            XCloseDisplay(m_display);
    }
    void CheckThread()
    {
        // A default thread id matches no running thread, so a handler call before the first
        // attached counts too.
        if (std::this_thread::get_id() != m_thread)
            Count(kGainViewForeignThread);
    }

    IPlugFrame* m_frame = nullptr;
    ViewRect m_size = kStartSize;
    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_tick = 0;
    std::thread::id m_thread;
};

} // namespace

IPlugView* CreateGainView(FIDString name)
{
    if (!name || std::strcmp(name, "editor") != 0)
        return nullptr;
    return new CGainView; // the caller's reference
}
