#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "system/platform/wake_handle.h"

// Starting programs with an argument vector (never through a shell's parsing of the arguments)
// over posix_spawn. Any thread.
namespace Orlo::System::Platform {

struct SProcessResult
{
    bool started = false;
    int error = 0;    // the system's error number when the program could not be started
    int exitCode = 0; // the exit status; 128 + the signal number for a killed process
    bool cancelled = false; // ended by a CProcessCancel
};

enum class EStandardError;

// Ends a program that RunProcess waits for, from any thread (a window closing under a dialog
// program, an action disconnected while its chooser is open). Cancelling before the run starts
// ends the program as soon as it started. Must outlive the run it is given to.
class CProcessCancel final
{
public:
    CProcessCancel() = default;
    CProcessCancel(const CProcessCancel&) = delete;
    CProcessCancel& operator=(const CProcessCancel&) = delete;

    void Cancel();
    bool IsCancelled() const { return m_cancelled.load(); }
    // For the next run.
    void Reset();
    // The process of the run it is given to while that program runs; 0 before and after.
    int GetProcessId() const { return m_processId.load(); }

    // The descriptor that becomes readable on Cancel (the run waits on it; -1: it polls).
    int GetWakeDescriptor() const { return m_wake.GetDescriptor(); }

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_processId{0};
    CWakeHandle m_wake;

    friend SProcessResult RunProcess(const std::vector<std::string>&, std::string*, CProcessCancel*,
                                     EStandardError);
};

// Runs argv[0] (a path, not searched in PATH) with argv and waits for it. With an output
// string, standard output and error are appended to it and standard input reads as empty;
// without one all three are the null device.
SProcessResult RunProcess(const std::vector<std::string>& argv, std::string* output);
// The same, ended by cancel (null: as above): the program and the processes it started in its own
// process group get SIGTERM, its output is no longer read, and the result says cancelled.
SProcessResult RunProcess(const std::vector<std::string>& argv, std::string* output, CProcessCancel* cancel);
// Where a program's standard error goes when its output is collected.
enum class EStandardError
{
    kWithOutput, // into the output, with standard output
    kDiscarded,  // the null device: an answer read from the output holds no toolkit warnings
};
SProcessResult RunProcess(const std::vector<std::string>& argv, std::string* output, CProcessCancel* cancel,
                          EStandardError standardError);

// Starts a program that keeps running on its own: argv[0] is searched in PATH, its standard
// streams are the null device and nothing waits for it. True when the program was found and the
// start was handed to the system.
bool StartDetachedProcess(const std::vector<std::string>& argv);

// The full path of an executable program: a name with a '/' is taken as it is, any other
// name is searched in PATH. False when there is no such executable file.
bool FindExecutable(const char* name, std::string& path);

} // namespace Orlo::System::Platform
