#include "tools/signal_cleanup.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using Orlo::Tools::CRemoveOnSignal;

namespace {

// Every signal that ends a program by default removes the armed file and still ends the program
// with that signal; one the program was started to ignore stays ignored.
TEST(RemoveOnSignal, EverySignalThatEndsTheProgramRemovesTheFileFirst)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orlo-signal-cleanup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                             SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS, SIGABRT, SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string file = (folder / "out.wav.tmp1-0").string();
        std::ofstream(file) << "half";
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            CRemoveOnSignal remove(file, "out.wav was not written");
            ::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    // nohup: a HUP ignored before stays ignored, and the file stays while the program runs on.
    const std::string file = (folder / "kept").string();
    std::ofstream(file) << "half";
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGHUP, SIG_IGN);
        CRemoveOnSignal remove(file, "kept was not written");
        ::raise(SIGHUP);
        ::_exit(std::filesystem::exists(file) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::filesystem::remove_all(folder);
}

} // namespace
