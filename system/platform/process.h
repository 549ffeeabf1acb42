#pragma once

#include <string>
#include <vector>

// Starting programs with an argument vector (never through a shell's parsing of the arguments)
// over posix_spawn. Any thread.
namespace Orlo::System::Platform {

struct SProcessResult
{
    bool started = false;
    int error = 0;    // the system's error number when the program could not be started
    int exitCode = 0; // the exit status; 128 + the signal number for a killed process
};

// Runs argv[0] (a path, not searched in PATH) with argv and waits for it. With an output
// string, standard output and error are appended to it and standard input reads as empty;
// without one all three are the null device.
SProcessResult RunProcess(const std::vector<std::string>& argv, std::string* output);

// Starts a program that keeps running on its own: argv[0] is searched in PATH, its standard
// streams are the null device and nothing waits for it. True when the program was found and the
// start was handed to the system.
bool StartDetachedProcess(const std::vector<std::string>& argv);

// The full path of an executable program: a name with a '/' is taken as it is, any other
// name is searched in PATH. False when there is no such executable file.
bool FindExecutable(const char* name, std::string& path);

} // namespace Orlo::System::Platform
