#include "tools/signal_cleanup.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace Orlo::Tools {

namespace {

// Every signal whose default action ends the program, but for the faults (SEGV, BUS, FPE, ILL,
// TRAP): those stay with the system, the sanitizers and debuggers. The real-time signals are
// added when it is armed.
constexpr int kCleanupSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGSTKFLT,
                                   SIGPWR,  SIGSYS,  SIGABRT};
constexpr size_t kMaxSignals = 128;
int g_signals[kMaxSignals];
bool g_installed[kMaxSignals];
size_t g_signalCount = 0;

// The handler may use only what is async-signal-safe: fixed buffers filled before it is armed.
char g_removePath[4096];
char g_removeMessage[4096 + 64];
size_t g_removeMessageLength = 0;
volatile std::sig_atomic_t g_removeArmed = 0;
struct sigaction g_previousActions[kMaxSignals];

void CopyBounded(char* target, size_t size, const std::string& text)
{
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

void RemoveAndEnd(int signal)
{
    if (g_removeArmed) {
        ::unlink(g_removePath);
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, g_removeMessage, g_removeMessageLength);
    }
    // Ends the program as the signal would have: the status tells the shell it was interrupted.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    // The signal is blocked until the handler returns; then it ends the program.
}

} // namespace

CRemoveOnSignal::CRemoveOnSignal(const std::string& path, const std::string& message)
{
    CopyBounded(g_removePath, sizeof g_removePath, path);
    // A leading newline ends a progress line the signal cut short.
    CopyBounded(g_removeMessage, sizeof g_removeMessage, "\ninterrupted: " + message + "\n");
    g_removeMessageLength = std::strlen(g_removeMessage);
    g_removeArmed = 1;
    g_signalCount = 0;
    for (const int signal : kCleanupSignals)
        g_signals[g_signalCount++] = signal;
    for (int signal = SIGRTMIN; signal <= SIGRTMAX && g_signalCount < kMaxSignals; ++signal)
        g_signals[g_signalCount++] = signal;
    struct sigaction action{};
    action.sa_handler = &RemoveAndEnd;
    ::sigemptyset(&action.sa_mask);
    // While one signal removes the file, the others wait.
    for (size_t i = 0; i < g_signalCount; ++i)
        ::sigaddset(&action.sa_mask, g_signals[i]);
    for (size_t i = 0; i < g_signalCount; ++i) {
        g_installed[i] = false;
        // A signal the program was started to ignore (nohup, SIGPIPE in some launchers) stays ignored.
        if (::sigaction(g_signals[i], nullptr, &g_previousActions[i]) != 0 ||
            g_previousActions[i].sa_handler == SIG_IGN)
            continue;
        g_installed[i] = ::sigaction(g_signals[i], &action, nullptr) == 0;
    }
}

CRemoveOnSignal::~CRemoveOnSignal()
{
    for (size_t i = 0; i < g_signalCount; ++i)
        if (g_installed[i])
            ::sigaction(g_signals[i], &g_previousActions[i], nullptr);
    g_removeArmed = 0;
}

void CRemoveOnSignal::Disarm()
{
    g_removeArmed = 0;
}

} // namespace Orlo::Tools
