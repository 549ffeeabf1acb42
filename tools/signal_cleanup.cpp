#include "tools/signal_cleanup.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace Orlo::Tools {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];

// The handler may use only what is async-signal-safe: fixed buffers filled before it is armed.
char g_removePath[4096];
char g_removeMessage[4096 + 64];
size_t g_removeMessageLength = 0;
volatile std::sig_atomic_t g_removeArmed = 0;
struct sigaction g_previousActions[kSignalCount];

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
}

} // namespace

CRemoveOnSignal::CRemoveOnSignal(const std::string& path, const std::string& message)
{
    CopyBounded(g_removePath, sizeof g_removePath, path);
    // A leading newline ends a progress line the signal cut short.
    CopyBounded(g_removeMessage, sizeof g_removeMessage, "\ninterrupted: " + message + "\n");
    g_removeMessageLength = std::strlen(g_removeMessage);
    g_removeArmed = 1;
    struct sigaction action{};
    action.sa_handler = &RemoveAndEnd;
    ::sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kCleanupSignals[i], &action, &g_previousActions[i]);
}

CRemoveOnSignal::~CRemoveOnSignal()
{
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kCleanupSignals[i], &g_previousActions[i], nullptr);
    g_removeArmed = 0;
}

void CRemoveOnSignal::Disarm()
{
    g_removeArmed = 0;
}

} // namespace Orlo::Tools
