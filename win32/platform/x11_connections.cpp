#include "win32/platform/x11_connections.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace Orlo::Win32::Detail {

namespace {

struct CConnections
{
    std::mutex lock;
    std::map<Display*, std::atomic<bool>*> open; // ours, with where to say they broke
    XIOErrorHandler previous = nullptr;          // the process's handler before ours
    bool installed = false;
};

CConnections& Connections()
{
    static auto* connections = new CConnections;
    return *connections;
}

// Process-wide: Xlib calls it for every connection that breaks. Ours return to Xlib, which then
// calls the connection's exit handler (ours, which returns too); others go to the handler the
// process had, which keeps its behaviour.
int OnBrokenConnection(Display* display)
{
    auto& connections = Connections();
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard lock(connections.lock);
        auto found = connections.open.find(display);
        if (found != connections.open.end()) {
            if (found->second)
                found->second->store(true);
            return 0;
        }
        previous = connections.previous;
    }
    return previous ? previous(display) : 0;
}

void KeepConnection(Display*, void*) {}

} // namespace

_XDisplay* OpenConnection(std::atomic<bool>* lost)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    XSetIOErrorExitHandler(display, &KeepConnection, nullptr);
    auto& connections = Connections();
    std::lock_guard lock(connections.lock);
    connections.open[display] = lost;
    if (!connections.installed) {
        connections.previous = XSetIOErrorHandler(&OnBrokenConnection);
        connections.installed = true;
    }
    return display;
}

void CloseConnection(_XDisplay* display)
{
    if (!display)
        return;
    XCloseDisplay(display);
    auto& connections = Connections();
    std::lock_guard lock(connections.lock);
    connections.open.erase(display);
    if (connections.open.empty() && connections.installed) {
        // The handler must not outlive the module; one set over ours may chain to it and stays.
        if (XIOErrorHandler current = XSetIOErrorHandler(connections.previous);
            current != &OnBrokenConnection)
            XSetIOErrorHandler(current);
        else
            connections.installed = false;
    }
}

} // namespace Orlo::Win32::Detail
