/*
 * Plays the source side of an XDND drag over its own X connection. A drag takes the selection,
 * announces its types and one position, and waits for the target's status; it then leaves, or
 * drops and serves data requests until the target reports it has finished. The answers land in
 * public fields. Drag blocks meanwhile, so another thread must dispatch the target window's
 * events.
 */
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// X11 last: its macros (None, Bool, Status) would break headers included after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Orlo::Win32::TestHelpers {

// Another program dragging over one of our windows, on its own connection and thread.
class CForeignSource
{
public:
    // What the source answers for "text/plain;charset=utf-8" and for "text/uri-list".
    explicit CForeignSource(std::string text = "Wah from elsewhere",
                            std::string uris =
                                "# dragged\r\nfile:///tmp/a%20take.wav\r\nhttp://example.org/x\r\n"
                                "file:///tmp/b.wav\r\n")
        : m_text(std::move(text)), m_uris(std::move(uris)), m_display(XOpenDisplay(nullptr))
    {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
    }
    ~CForeignSource() { XCloseDisplay(m_display); }

    // Enters at (x, y) inside the target (its own coordinates), then drops or leaves.
    void Drag(Window target, int x, int y, bool drop)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, target, DefaultRootWindow(m_display), x, y, &rootX, &rootY, &child);
        // The target fetches the data from this selection's owner, so ownership must be in place
        // before the drop.
        XSetSelectionOwner(m_display, Named("XdndSelection"), m_window, CurrentTime);
        // The top byte holds protocol version 5; bit 0 stays clear because the types fit in the
        // message's three slots.
        Send(target, "XdndEnter",
             {long(m_window), 5L << 24, long(Named("text/plain;charset=utf-8")), long(Named("text/uri-list")),
              0});
        // Root coordinates travel packed, x in the high 16 bits: 190, 80 becomes 190 * 65536 + 80
        // = 12451920.
        Send(target, "XdndPosition",
             {long(m_window), 0, (long(rootX) << 16) | rootY, CurrentTime, long(Named("XdndActionCopy"))});
        WaitFor([&](const XEvent& e) {
            if (e.type != ClientMessage || e.xclient.message_type != Named("XdndStatus"))
                return false;
            statusAccepted = (e.xclient.data.l[1] & 1) != 0;
            statusAction = ::Atom(e.xclient.data.l[4]);
            return true;
        });
        if (!drop) {
            Send(target, "XdndLeave", {long(m_window), 0, 0, 0, 0});
            return;
        }
        Send(target, "XdndDrop", {long(m_window), 0, CurrentTime, 0, 0});
        // Data requests arrive between the drop and XdndFinished, so they are answered inside this
        // wait, which then goes on.
        WaitFor([&](const XEvent& e) {
            if (e.type == SelectionRequest) {
                Answer(e.xselectionrequest);
                return false;
            }
            if (e.type != ClientMessage || e.xclient.message_type != Named("XdndFinished"))
                return false;
            finishedAccepted = (e.xclient.data.l[1] & 1) != 0;
            finishedAction = ::Atom(e.xclient.data.l[2]);
            return true;
        });
    }

    ::Atom Named(const char* name) { return XInternAtom(m_display, name, False); }

    // Written on the dragging thread without a lock: read them after joining it. They stay false
    // and 0 when no answer comes in time.
    bool statusAccepted = false, finishedAccepted = false;
    ::Atom statusAction = 0, finishedAction = 0;
    std::atomic<bool> done{false};

private:
    // values must hold five items. The flush is needed for XdndLeave, after which Drag returns
    // without reading events.
    void Send(Window target, const char* type, std::vector<long> values)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = Named(type);
        event.xclient.format = 32;
        for (size_t i = 0; i < 5; ++i)
            event.xclient.data.l[i] = values[i];
        XSendEvent(m_display, target, False, NoEventMask, &event);
        XFlush(m_display);
    }

    // Gives up after ten seconds without telling the caller. Events that match turns down are
    // dropped; the 20 ms poll keeps the limit checked on a silent connection.
    void WaitFor(const std::function<bool(const XEvent&)>& match)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (match(event))
                    return;
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }

    void Answer(const XSelectionRequestEvent& request)
    {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = request.property;
        const std::string* data = request.target == Named("text/uri-list") ? &m_uris : &m_text;
        // The property is filled before the notification goes out, since the requestor reads it on
        // that event. The count leaves out the string's closing zero.
        XChangeProperty(m_display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data->data()), int(data->size()));
        XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
        XFlush(m_display);
    }

    std::string m_text;
    std::string m_uris;
    Display* m_display;
    Window m_window;
};

} // namespace Orlo::Win32::TestHelpers
