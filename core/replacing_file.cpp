#include "core/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orlo::CoreUtilities {

CReplacingFile::CReplacingFile(const char* target) : m_target(ResolveLink(target)) {}

CReplacingFile::~CReplacingFile()
{
    if (m_file)
        std::fclose(m_file);
    if (!m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
}

std::FILE* CReplacingFile::Open()
{
    if (m_file)
        return m_file;
    if (m_target.empty()) {
        Fail("is a symbolic link to nothing");
        return nullptr;
    }
    // The rename below would replace whatever the path names: only regular files are replaced.
    struct stat existing;
    const bool exists = ::stat(m_target.c_str(), &existing) == 0;
    if (exists && (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode)))
        return OpenDirect();
    if (exists && S_ISDIR(existing.st_mode)) {
        Fail("is a folder");
        return nullptr;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        Fail("is not a regular file, a FIFO or a character device");
        return nullptr;
    }
    // A file that may not be written stays as it is, as writing it in place would.
    if (exists && ::access(m_target.c_str(), W_OK) != 0) {
        Fail(std::strerror(errno));
        return nullptr;
    }
    RemoveAbandonedFiles();
    // An unnamed file in the target's folder: whatever ends the process (even SIGKILL), nothing is
    // left behind. It gets a name only in Commit, just before the rename.
    const int unnamed = OpenUnnamed();
    if (unnamed >= 0) {
        if (exists)
            ::fchmod(unnamed, existing.st_mode & 07777);
        m_file = ::fdopen(unnamed, "wb");
        if (!m_file) {
            Fail(std::strerror(errno));
            ::close(unnamed);
        }
        return m_file;
    }
    std::string path;
    const int fd = OpenNamed(path);
    if (fd < 0)
        return nullptr;
    m_tempPath = std::move(path);
    // Replacing the file must not change who may read it.
    if (exists)
        ::fchmod(fd, existing.st_mode & 07777);
    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        Fail(std::strerror(errno));
        ::close(fd);
    }
    return m_file;
}

std::string CReplacingFile::Folder() const
{
    const size_t slash = m_target.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : m_target.substr(0, slash);
}

std::string CReplacingFile::TemporaryPrefix() const
{
    return m_target + ".tmp";
}

int CReplacingFile::OpenUnnamed()
{
    // 0666 before the umask: the same rights a plain fopen would give a new file.
    const int fd = ::open(Folder().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1; // the file system has no unnamed files: a named one instead
    // Commit links it in through /proc; without /proc it could never be linked.
    m_procPath = "/proc/self/fd/" + std::to_string(fd);
    if (::access(m_procPath.c_str(), F_OK) != 0) {
        ::close(fd);
        m_procPath.clear();
        return -1;
    }
    return fd;
}

int CReplacingFile::OpenNamed(std::string& path)
{
    static std::atomic<unsigned> s_counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = TemporaryPrefix() + std::to_string(::getpid()) + "-" +
               std::to_string(s_counter.fetch_add(1, std::memory_order_relaxed));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno == EEXIST)
            continue;
        Fail(errno == ENOTDIR ? "names a folder that is a file" : std::strerror(errno));
        return -1;
    }
    Fail("no temporary name is free beside it");
    return -1;
}

void CReplacingFile::RemoveAbandonedFiles() const
{
    // "<target>.tmp<pid>-<n>" of a process that is gone: a write that something ended before it
    // could remove its file (SIGKILL, a power cut).
    const std::string prefix = TemporaryPrefix();
    const size_t slash = prefix.rfind('/');
    const std::string namePrefix = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    DIR* folder = ::opendir(Folder().c_str());
    if (!folder)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(namePrefix))
            continue;
        const std::string rest = name.substr(namePrefix.size());
        const size_t dash = rest.find('-');
        const std::string counter = dash == std::string::npos ? std::string() : rest.substr(dash + 1);
        const size_t digits = counter.starts_with('u') ? 1 : 0;
        if (dash == 0 || dash > 10 || counter.size() <= digits ||
            rest.substr(0, dash).find_first_not_of("0123456789") != std::string::npos ||
            counter.find_first_not_of("0123456789", digits) != std::string::npos)
            continue;
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid() || !(::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
            continue;
        ::unlinkat(::dirfd(folder), name.c_str(), 0);
    }
    ::closedir(folder);
}

std::FILE* CReplacingFile::OpenDirect()
{
    // Without O_NONBLOCK a FIFO nobody reads would wait for a reader for ever.
    const int fd = ::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        Fail(errno == ENXIO ? "is a FIFO that nobody reads" : std::strerror(errno));
        return nullptr;
    }
    // The descriptor is examined after the open: the path may have changed since the check.
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !(S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode))) {
        ::close(fd);
        Fail("changed while it was opened");
        return nullptr;
    }
    // Writes wait for a slow reader from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        Fail(std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    m_direct = true;
    return m_file;
}

bool CReplacingFile::Commit()
{
    if (!m_file)
        return false;
    errno = 0;
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    // A device or FIFO has no disk to flush to.
    ok = ok && (m_direct || ::fsync(::fileno(m_file)) == 0);
    if (!ok)
        Fail(errno ? std::strerror(errno) : "cannot be written");
    // The unnamed file gets a name beside the target only now, for the rename.
    if (ok && !m_procPath.empty())
        ok = LinkUnnamed();
    const bool closed = std::fclose(m_file) == 0;
    if (ok && !closed)
        Fail(std::strerror(errno));
    ok = closed && ok;
    m_file = nullptr;
    if (!ok)
        return false;
    if (m_direct)
        return true;
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        Fail(std::strerror(errno));
        return false;
    }
    m_tempPath.clear();
    SyncFolder();
    return true;
}

bool CReplacingFile::LinkUnnamed()
{
    static std::atomic<unsigned> s_counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = TemporaryPrefix() + std::to_string(::getpid()) + "-u" +
                           std::to_string(s_counter.fetch_add(1, std::memory_order_relaxed));
        if (::linkat(AT_FDCWD, m_procPath.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempPath = std::move(path);
            return true;
        }
        if (errno != EEXIST) {
            Fail(std::strerror(errno));
            return false;
        }
    }
    Fail("no temporary name is free beside it");
    return false;
}

std::string CReplacingFile::ResolveLink(const char* target)
{
    if (target == nullptr)
        return {};
    struct stat link;
    if (::lstat(target, &link) == 0 && S_ISLNK(link.st_mode)) {
        // A link to nothing is refused (empty): the rename would replace the link itself.
        char resolved[PATH_MAX];
        if (::realpath(target, resolved))
            return resolved;
        // /dev/stdout of a pipe links to a name that is no path ("pipe:[...]"): the link itself
        // opens the pipe, which is written directly and never replaced.
        struct stat opened;
        if (::stat(target, &opened) == 0 && (S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode)))
            return target;
        return {};
    }
    return target;
}

void CReplacingFile::SyncFolder() const
{
    const int fd = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool ReplaceFileContents(const char* path, const void* data, size_t size, std::string* failure)
{
    CReplacingFile file(path);
    std::FILE* stream = file.Open();
    bool ok = stream != nullptr;
    if (ok && size > 0 && std::fwrite(data, 1, size, stream) != size)
        ok = false;
    ok = ok && file.Commit();
    if (!ok && failure)
        *failure = file.GetFailure().empty() ? std::strerror(errno) : file.GetFailure();
    return ok;
}

} // namespace Orlo::CoreUtilities
