#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

// X11 last: its macros (None, Bool, Status) would break headers included after it.
#include <X11/Xlib.h>

extern char** environ;

namespace Orlo::Win32::TestHelpers {

// A window property as 32-bit items; empty when the window lacks it.
inline std::vector<long> WindowProperty(Display* display, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        const long* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
        XFree(data);
    }
    return values;
}

// A window manager that frames windows and says how (_NET_FRAME_EXTENTS): openbox, started on
// the test's display for as long as the object lives.
class CFramingWindowManager final
{
public:
    explicit CFramingWindowManager(Display* display) : m_display(display)
    {
        char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
        if (::posix_spawnp(&m_pid, "openbox", nullptr, nullptr, argv, environ) != 0) {
            m_pid = 0;
            return;
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Running() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A map request that arrives while openbox still starts up is lost: a probe window is
        // mapped until openbox frames one.
        while (!m_ready && Running() && std::chrono::steady_clock::now() < limit) {
            const Window probe =
                XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
            XMapWindow(m_display, probe);
            XSync(m_display, False);
            for (int i = 0; i < 25 && !m_ready; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                m_ready = !WindowProperty(m_display, probe, "WM_STATE").empty();
            }
            XDestroyWindow(m_display, probe);
            XSync(m_display, False);
        }
    }
    ~CFramingWindowManager()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    CFramingWindowManager(const CFramingWindowManager&) = delete;
    CFramingWindowManager& operator=(const CFramingWindowManager&) = delete;

    bool Ready() const { return m_ready; }
    bool Running() const
    {
        return m_pid > 0 &&
               !WindowProperty(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK").empty();
    }

private:
    Display* m_display;
    pid_t m_pid = 0;
    bool m_ready = false;
};

} // namespace Orlo::Win32::TestHelpers
