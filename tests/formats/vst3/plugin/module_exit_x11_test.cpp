// The built bundle and a display that goes away: after ModuleExit and the unload nothing of the
// module talks to the X server, and a server that vanishes, even under an open editor, never ends
// the host. Each scenario runs in a process of its own with an X server of its own (Xvfb).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "formats/vst3/host/plugin_instance.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/host_objects.h"
#include "formats/vst3/view_interfaces.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

// Once the server has gone, Xlib's I/O error path releases the display's lock and the call that
// met the error releases it again on its way out (harmless for Xlib's plain mutex, and not ours
// to change): reports of that inside libX11 are left out.
extern "C" const char* __tsan_default_suppressions()
{
    return "mutex:libX11.so\n";
}

namespace {

using namespace Orlo;
using namespace Orlo::VST3;
using Orlo::Audio::VST3Host::CHostPlugFrame;
using Orlo::Audio::VST3Host::CHostRunLoop;
using Orlo::Audio::VST3Host::CPluginInstance;
using Orlo::Audio::VST3Host::CPluginModule;

const std::string kBundle = ORLO_WAH_VST3_BUNDLE;

// An X server of the test's own, which the test may kill; DISPLAY names it while it runs.
class CPrivateXServer
{
public:
    bool Start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            // Only the pipe: the server must not hold the test framework's descriptors open.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != fds[1])
                    close(fd);
            const std::string displayFd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number, then a new line in a write of its own: the server ends when that one fails.
        std::string number;
        char c = 0;
        while (m_pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (c != '\n' || number.empty())
            return false;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

    void Kill()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    ~CPrivateXServer() { Kill(); }

private:
    pid_t m_pid = -1;
};

CPrivateXServer* g_server = nullptr;

// Ends the scenario's process, its server first.
[[noreturn]] void Leave(int code, const std::string& why = {})
{
    if (!why.empty())
        std::cerr << why << "\n";
    if (g_server)
        g_server->Kill();
    std::exit(code);
}

bool IsMapped(const std::string& file)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(file) != std::string::npos)
            return true;
    return false;
}

// The test's own connection, as the host's. This host survives its server (its handlers return),
// so that what is tested is the plug-in's part.
Display* OpenHostDisplay()
{
    XSetIOErrorHandler([](Display*) { return 0; });
    Display* display = XOpenDisplay(nullptr);
    if (display)
        XSetIOErrorExitHandler(
            display, [](Display*, void*) {}, nullptr);
    return display;
}

// A host's round: the module loaded, an instance with its editor in a window of the host, pumped
// for a while. The editor stays open when keepOpen is set (the caller closes it); killServer
// runs while it is open.
class CHostRound
{
public:
    bool Open(std::string& error)
    {
        if (!m_module.Load(kBundle, error))
            return false;
        if (!m_instance.Open(m_module, m_module.GetClasses()[0],
                             static_cast<IHostApplication*>(m_application.Get()), m_handler.Get(), error))
            return false;
        m_display = OpenHostDisplay();
        if (!m_display) {
            error = "no host display";
            return false;
        }
        m_host = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1000, 700, 0, 0, 0);
        XMapWindow(m_display, m_host);
        XSync(m_display, False);
        m_view = TPtr<IPlugView>::Adopt(m_instance.GetController()->createView(kEditorViewName));
        ViewRect size{};
        if (!m_view || m_view->setFrame(m_frame.Get()) != kResultOk || m_view->getSize(&size) != kResultOk ||
            m_view->attached(reinterpret_cast<void*>(uintptr_t(m_host)), kPlatformTypeX11EmbedWindowID) !=
                kResultOk) {
            error = "the editor did not open";
            return false;
        }
        Pump();
        return true;
    }

    void Pump()
    {
        for (int i = 0; i < 20; ++i)
            m_runLoop->RunOnce(10);
    }

    // Everything goes as a host lets it go, ModuleExit and the unload last.
    void Close()
    {
        if (m_view) {
            EXPECT_EQ(m_view->removed(), kResultOk);
            m_view->setFrame(nullptr);
            m_view.Reset();
        }
        Pump();
        m_instance.Close();
        if (m_display) {
            XDestroyWindow(m_display, m_host);
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
        m_module.Unload();
    }

private:
    CPluginModule m_module;
    TPtr<CHostApplication> m_application = MakeObject<CHostApplication>("tests");
    TPtr<CRecordingComponentHandler> m_handler = MakeObject<CRecordingComponentHandler>();
    CPluginInstance m_instance;
    TPtr<CHostRunLoop> m_runLoop = MakeObject<CHostRunLoop>();
    TPtr<CHostPlugFrame> m_frame = MakeObject<CHostPlugFrame>(m_runLoop.Get());
    TPtr<IPlugView> m_view;
    Display* m_display = nullptr;
    Window m_host = 0;
};

bool HaveXvfb()
{
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

unsigned RootChildren(Display* display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    if (children)
        XFree(children);
    return count;
}

void EditorRoundsThenTheServerGoes()
{
    CPrivateXServer server;
    g_server = &server;
    if (!server.Start())
        Leave(3, "no X server");
    // The windows on the server say whether the module's connection is still open (its clipboard
    // keeps a window of its own).
    Display* observer = OpenHostDisplay();
    if (!observer)
        Leave(3, "no observer");
    const unsigned baseline = RootChildren(observer);
    for (int round = 0; round < 2; ++round) {
        CHostRound host;
        std::string error;
        if (!host.Open(error))
            Leave(4, error);
        host.Close();
        XSync(observer, False);
        if (RootChildren(observer) != baseline)
            Leave(6, "the module's connection is open after ModuleExit");
    }
    std::cerr << "module mapped after its unload: "
              << (IsMapped(CPluginModule::GetModuleFile(kBundle)) ? "yes" : "no") << "\n";
    server.Kill();
    // Without a display the module loads again and makes an instance (its windows off-screen).
    CPluginModule module;
    std::string error;
    CPluginInstance instance;
    auto application = MakeObject<CHostApplication>("tests");
    auto handler = MakeObject<CRecordingComponentHandler>();
    if (!module.Load(kBundle, error) ||
        !instance.Open(module, module.GetClasses()[0], static_cast<IHostApplication*>(application.Get()),
                       handler.Get(), error))
        Leave(5, error);
    instance.Close();
    module.Unload();
    std::exit(0); // the exit handlers run: nothing may talk to the server that is gone
}

void TheServerGoesUnderAnOpenEditor()
{
    CPrivateXServer server;
    g_server = &server;
    if (!server.Start())
        Leave(3, "no X server");
    CHostRound host;
    std::string error;
    if (!host.Open(error))
        Leave(4, error);
    server.Kill();
    host.Pump(); // the editor reads from the lost connection
    host.Close();
    std::exit(0);
}

TEST(ModuleExitX11, AfterModuleExitAndUnloadTheServerMayGoAndTheModuleLoadsAgain)
{
    if (!HaveXvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EditorRoundsThenTheServerGoes(), ::testing::ExitedWithCode(0),
                "module mapped after its unload");
}

TEST(ModuleExitX11, AServerThatVanishesUnderAnOpenEditorDoesNotEndTheHost)
{
    if (!HaveXvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TheServerGoesUnderAnOpenEditor(), ::testing::ExitedWithCode(0), "");
}

} // namespace
