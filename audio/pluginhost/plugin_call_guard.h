#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <type_traits>

// Calls into a hosted plug-in's own code with any C++ exception it lets escape caught: the call
// gives its failure answer and the host goes on. A crash in the plug-in's code is not caught.
namespace Orlo::Audio::PluginHost {

// Keeps the first exception a hosted plug-in let escape, naming the plug-in and the call; later
// ones are only counted. Any thread.
class CPluginFaultLog
{
public:
    void SetPluginName(const char* name);
    // call: what the host asked ("effGetChunk", "setState"); what: the exception's text or null.
    void Note(const char* call, const char* what) noexcept;

    int GetCount() const { return m_count.load(); }
    // "" until the first fault.
    std::string GetFirstFault() const;
    // Forgets what was noted (tear-down starts a log of its own); the name stays.
    void Clear() noexcept;

private:
    mutable std::mutex m_lock;
    std::string m_name;
    std::string m_first;
    std::atomic<int> m_count{0};
};

// A plug-in that threw while it was torn down (its own log goes with it): the first fault of faults
// is written to the standard error and kept for this thread until taken. The value that released
// the plug-in takes it as its load error.
void ReportTeardownFault(const CPluginFaultLog& faults) noexcept;
// The first tear-down fault reported on this thread since the last take; "" when none.
std::string TakeTeardownFault();

// Runs call, a call into the plug-in's code. When an exception escapes it, the fault goes to log
// (when given), *threw (when given) is set, *what (when given) gets the exception's text, and the
// answer is failure.
template <class F, class R = std::invoke_result_t<F&>>
R CallPlugin(CPluginFaultLog* log, const char* name, std::type_identity_t<R> failure, F&& call,
             bool* threw = nullptr, std::string* what = nullptr) noexcept
{
    try {
        return call();
    } catch (const std::exception& exception) {
        if (log)
            log->Note(name, exception.what());
        if (what)
            try {
                *what = exception.what();
            } catch (...) {
                // Out of memory: the call is still known to have thrown.
            }
    } catch (...) {
        if (log)
            log->Note(name, nullptr);
    }
    if (threw)
        *threw = true;
    return failure;
}

} // namespace Orlo::Audio::PluginHost
