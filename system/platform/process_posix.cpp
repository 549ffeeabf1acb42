#include "system/platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

extern char** environ;

namespace Orlo::System::Platform {

namespace {

// Closes its descriptor on every exit path.
class CFileDescriptor final
{
public:
    CFileDescriptor() = default;
    ~CFileDescriptor() { Close(); }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int& Get() { return m_fd; }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

class CSpawnSetup final
{
public:
    CSpawnSetup() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~CSpawnSetup()
    {
        if (m_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    CSpawnSetup(const CSpawnSetup&) = delete;
    CSpawnSetup& operator=(const CSpawnSetup&) = delete;

    bool IsValid() const { return m_ok; }
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok = false;
};

std::vector<char*> MakeArgv(const std::vector<std::string>& argv)
{
    std::vector<char*> result;
    result.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        result.push_back(const_cast<char*>(arg.c_str()));
    result.push_back(nullptr);
    return result;
}

int WaitForExit(pid_t pid)
{
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid)
        return 0; // the status cannot be had (a host that ignores SIGCHLD reaps for itself)
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 0;
}

// Waits for the program or the cancel; on cancel its process group gets SIGTERM.
int WaitForExitOrCancel(pid_t pid, CProcessCancel& cancel, bool& cancelled)
{
    for (;;) {
        int status = 0;
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                return 128 + WTERMSIG(status);
            return 0;
        }
        if (waited < 0 && errno != EINTR)
            return 0; // reaped elsewhere
        if (cancel.IsCancelled() && !cancelled) {
            cancelled = true;
            ::kill(-pid, SIGTERM);
        }
        pollfd wake{cancel.GetWakeDescriptor(), POLLIN, 0};
        // The cancel wakes the wait at once; the program's end is seen within the poll's period.
        ::poll(&wake, cancelled ? 0 : 1, 20);
    }
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

void CProcessCancel::Cancel()
{
    m_cancelled.store(true);
    m_wake.Raise();
}

void CProcessCancel::Reset()
{
    m_cancelled.store(false);
    m_wake.Clear();
}

SProcessResult RunProcess(const std::vector<std::string>& argv, std::string* output)
{
    return RunProcess(argv, output, nullptr);
}

SProcessResult RunProcess(const std::vector<std::string>& argv, std::string* output, CProcessCancel* cancel)
{
    return RunProcess(argv, output, cancel, EStandardError::kWithOutput);
}

SProcessResult RunProcess(const std::vector<std::string>& argv, std::string* output, CProcessCancel* cancel,
                          EStandardError standardError)
{
    SProcessResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = ENOENT;
        return result;
    }

    CSpawnSetup setup;
    if (!setup.IsValid()) {
        result.error = ENOMEM;
        return result;
    }

    // Both ends are close-on-exec; dup2 in the child clears the flag on the copies it makes, so
    // no other descriptor of ours leaks into the program.
    CFileDescriptor outputPipe[2];
    CFileDescriptor inputPipe[2];
    int rc = 0;
    if (output != nullptr) {
        output->clear();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            result.error = errno;
            return result;
        }
        outputPipe[0].Get() = fds[0];
        outputPipe[1].Get() = fds[1];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            result.error = errno;
            return result;
        }
        inputPipe[0].Get() = fds[0];
        inputPipe[1].Get() = fds[1];
        rc = ::posix_spawn_file_actions_adddup2(setup.Get(), inputPipe[0].Get(), 0);
        if (rc == 0)
            rc = ::posix_spawn_file_actions_adddup2(setup.Get(), outputPipe[1].Get(), 1);
        if (rc == 0)
            rc = standardError == EStandardError::kWithOutput
                     ? ::posix_spawn_file_actions_adddup2(setup.Get(), outputPipe[1].Get(), 2)
                     : ::posix_spawn_file_actions_addopen(setup.Get(), 2, "/dev/null", O_WRONLY, 0);
    } else {
        rc = ::posix_spawn_file_actions_addopen(setup.Get(), 0, "/dev/null", O_RDONLY, 0);
        if (rc == 0)
            rc = ::posix_spawn_file_actions_addopen(setup.Get(), 1, "/dev/null", O_WRONLY, 0);
        if (rc == 0)
            rc = ::posix_spawn_file_actions_adddup2(setup.Get(), 1, 2);
    }
    if (rc != 0) {
        result.error = rc;
        return result;
    }

    // A cancellable program leads a process group of its own, so that what it started ends with it.
    posix_spawnattr_t attributes;
    const bool ownGroup = cancel != nullptr && ::posix_spawnattr_init(&attributes) == 0;
    if (ownGroup) {
        ::posix_spawnattr_setpgroup(&attributes, 0);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    std::vector<char*> args = MakeArgv(argv);
    pid_t pid = 0;
    rc = ::posix_spawn(&pid, args[0], setup.Get(), ownGroup ? &attributes : nullptr, args.data(), environ);
    if (ownGroup)
        ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        result.error = rc;
        return result;
    }
    result.started = true;
    if (cancel)
        cancel->m_processId.store(int(pid));

    if (output != nullptr) {
        // The child holds its own copies; closing ours lets it see end of input and lets us
        // see end of output when it exits.
        inputPipe[0].Close();
        inputPipe[1].Close();
        outputPipe[1].Close();
        char piece[1024];
        for (;;) {
            if (cancel) {
                // Read only when there is output; a cancel stops reading at once.
                pollfd waits[2] = {{outputPipe[0].Get(), POLLIN, 0},
                                   {cancel->GetWakeDescriptor(), POLLIN, 0}};
                const int timeout = cancel->GetWakeDescriptor() < 0 ? 20 : -1;
                if (cancel->IsCancelled())
                    break;
                const int ready = ::poll(waits, 2, timeout);
                if (ready == 0 || (ready < 0 && errno == EINTR) || cancel->IsCancelled())
                    continue;
            }
            const ssize_t n = ::read(outputPipe[0].Get(), piece, sizeof piece);
            if (n > 0) {
                // Endless output must not throw out of here: drop it and stop reading, which
                // ends the command with SIGPIPE on its next write.
                try {
                    output->append(piece, size_t(n));
                } catch (const std::bad_alloc&) {
                    output->clear();
                    output->shrink_to_fit();
                    break;
                }
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        outputPipe[0].Close();
    }

    if (cancel) {
        result.exitCode = WaitForExitOrCancel(pid, *cancel, result.cancelled);
        cancel->m_processId.store(0);
    } else
        result.exitCode = WaitForExit(pid);
    return result;
}

bool StartDetachedProcess(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    std::string program;
    if (!FindExecutable(argv[0].c_str(), program))
        return false;

    // A short-lived shell starts the program in the background and exits at once, so the program
    // is adopted by the system and never left as a zombie of the host. The script is fixed text;
    // the program and its arguments reach it as positional parameters and are never parsed.
    std::vector<std::string> shellArgv{"/bin/sh", "-c", "\"$@\" &", "sh", program};
    shellArgv.insert(shellArgv.end(), argv.begin() + 1, argv.end());
    const SProcessResult result = RunProcess(shellArgv, nullptr);
    return result.started && result.exitCode == 0;
}

bool FindExecutable(const char* name, std::string& path)
{
    path.clear();
    if (name == nullptr || name[0] == '\0')
        return false;
    if (std::strchr(name, '/') != nullptr) {
        if (!IsExecutableFile(name))
            return false;
        path = name;
        return true;
    }
    const char* searchPath = std::getenv("PATH");
    std::string folders = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = folders.find(':', start);
        std::string folder =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty())
            folder = ".";
        std::string candidate = folder + "/" + name;
        if (IsExecutableFile(candidate)) {
            path = candidate;
            return true;
        }
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

} // namespace Orlo::System::Platform
