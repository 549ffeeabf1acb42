#include "core/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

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
    if (m_file || m_target.empty())
        return m_file;
    // A file that may not be written stays as it is, as writing it in place would.
    if (::access(m_target.c_str(), F_OK) == 0 && ::access(m_target.c_str(), W_OK) != 0)
        return nullptr;
    static std::atomic<unsigned> s_counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = m_target + ".tmp" + std::to_string(::getpid()) + "-" +
                           std::to_string(s_counter.fetch_add(1, std::memory_order_relaxed));
        // 0666 before the umask: the same rights a plain fopen would give a new file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        m_tempPath = std::move(path);
        // Replacing the file must not change who may read it.
        struct stat existing;
        if (::stat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
            ::fchmod(fd, existing.st_mode & 07777);
        m_file = ::fdopen(fd, "wb");
        if (!m_file)
            ::close(fd);
        return m_file;
    }
    return nullptr;
}

bool CReplacingFile::Commit()
{
    if (!m_file)
        return false;
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    ok = ok && ::fsync(::fileno(m_file)) == 0;
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    if (!ok || ::rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        return false;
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
        char resolved[PATH_MAX];
        if (::realpath(target, resolved))
            return resolved;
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

bool ReplaceFileContents(const char* path, const void* data, size_t size)
{
    CReplacingFile file(path);
    std::FILE* stream = file.Open();
    if (stream == nullptr)
        return false;
    if (size > 0 && std::fwrite(data, 1, size, stream) != size)
        return false;
    return file.Commit();
}

} // namespace Orlo::CoreUtilities
