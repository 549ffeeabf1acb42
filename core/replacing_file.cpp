#include "core/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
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
    static std::atomic<unsigned> s_counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = m_target + ".tmp" + std::to_string(::getpid()) + "-" +
                           std::to_string(s_counter.fetch_add(1, std::memory_order_relaxed));
        // 0666 before the umask: the same rights a plain fopen would give a new file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            Fail(errno == ENOTDIR ? "names a folder that is a file" : std::strerror(errno));
            return nullptr;
        }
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
    Fail("no temporary name is free beside it");
    return nullptr;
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
    const size_t slash = m_target.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : m_target.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
