#include "core/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orlo::CoreUtilities {

namespace {

std::mutex g_watchLock;
std::string g_watchPrefix;
std::atomic<bool> g_watching{false};
std::atomic<unsigned long> g_watchedCalls{0};
std::function<void(const char*)> g_onWatchedCall;

// The folder text and the last name of path ("." for a bare name).
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Whole components: /data does not hold /database.
bool IsWithin(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return folder == "/" || path[folder.size()] == '/';
}

std::string RealPath(const char* path)
{
    NotePathCall(path);
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) ? std::string(resolved) : std::string();
}

} // namespace

void WatchPathCalls(const char* prefix, std::function<void(const char* path)> onCall)
{
    std::lock_guard<std::mutex> guard(g_watchLock);
    g_onWatchedCall = std::move(onCall);
    g_watchPrefix = prefix ? prefix : "";
    g_watchedCalls = 0;
    g_watching = !g_watchPrefix.empty();
}

unsigned long GetWatchedPathCalls()
{
    return g_watchedCalls.load();
}

void NotePathCall(const char* path)
{
    if (!g_watching.load(std::memory_order_relaxed) || !path)
        return;
    std::function<void(const char*)> onCall;
    {
        std::lock_guard<std::mutex> guard(g_watchLock);
        if (g_watchPrefix.empty() || !std::string_view(path).starts_with(g_watchPrefix))
            return;
        ++g_watchedCalls;
        onCall = g_onWatchedCall;
    }
    if (onCall)
        onCall(path);
}

CWritePlaces CWritePlaces::Anywhere()
{
    CWritePlaces places;
    places.m_anywhere = true;
    return places;
}

CWritePlaces& CWritePlaces::AddFolder(const char* folder)
{
    if (folder && *folder)
        m_folders.emplace_back(folder);
    return *this;
}

CWritePlaces& CWritePlaces::AddFile(const char* file)
{
    if (file && *file)
        m_files.emplace_back(file);
    return *this;
}

bool CWritePlaces::HoldsEntry(const std::string& resolvedFolder, const std::string& name) const
{
    if (m_anywhere)
        return true;
    const std::string entry = JoinPath(resolvedFolder, name);
    for (const std::string& folder : m_folders) {
        const std::string real = RealPath(folder.c_str());
        if (!real.empty() && IsWithin(entry, real))
            return true;
    }
    for (const std::string& file : m_files)
        if (ResolveEntryPath(file.c_str()) == entry)
            return true;
    return false;
}

bool CWritePlaces::HoldsResolved(const std::string& resolved) const
{
    if (m_anywhere)
        return true;
    for (const std::string& folder : m_folders) {
        const std::string real = RealPath(folder.c_str());
        if (!real.empty() && IsWithin(resolved, real))
            return true;
    }
    for (const std::string& file : m_files)
        if (ResolveEntryPath(file.c_str()) == resolved)
            return true;
    return false;
}

bool CWritePlaces::Allows(const char* path) const
{
    if (!path || !*path || std::strlen(path) >= PATH_MAX)
        return false;
    if (m_anywhere)
        return true;
    NotePathCall(path);
    struct stat entry;
    if (::lstat(path, &entry) == 0 && S_ISLNK(entry.st_mode)) {
        const std::string resolved = RealPath(path);
        if (!resolved.empty() && HoldsResolved(resolved))
            return true;
    }
    const std::string resolved = ResolveEntryPath(path);
    std::string folder, name;
    SplitPath(resolved, folder, name);
    return !resolved.empty() && HoldsEntry(folder, name);
}

std::string ResolveEntryPath(const char* path)
{
    if (!path || !*path || std::strlen(path) >= PATH_MAX)
        return {};
    std::string folder, name;
    SplitPath(path, folder, name);
    if (name.empty() || name == "." || name == "..")
        return {};
    std::string real = RealPath(folder.c_str());
    if (real.empty()) {
        // A folder not made yet: the part that exists resolved, the rest as it stands.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
        if (error)
            return {};
        real = std::filesystem::weakly_canonical(absolute, error).lexically_normal().string();
        if (error || real.empty())
            return {};
        while (real.size() > 1 && real.back() == '/')
            real.pop_back();
    }
    return JoinPath(real, name);
}

CReplacingFile::CReplacingFile(const char* target, const CWritePlaces& places)
    : m_target(target ? target : "")
{
    m_judged = Judge(places);
}

CReplacingFile::~CReplacingFile()
{
    if (m_file)
        std::fclose(m_file);
    if (!m_tempName.empty() && m_folderFd >= 0)
        ::unlinkat(m_folderFd, m_tempName.c_str(), 0);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

bool CReplacingFile::OpenFolder(const std::string& path, std::string& name)
{
    std::string folder;
    SplitPath(path, folder, name);
    if (name.empty() || name == "." || name == "..") {
        Fail("is a folder");
        return false;
    }
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    NotePathCall(folder.c_str());
    m_folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0) {
        Fail(errno == ENOTDIR ? "names a folder that is a file" : std::strerror(errno));
        return false;
    }
    // The folder is judged by what was opened, not by its name, which may change meanwhile.
    char real[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(m_folderFd);
    const ssize_t length = ::readlink(proc.c_str(), real, sizeof real - 1);
    if (length > 0 && real[0] == '/') {
        m_folder.assign(real, size_t(length));
    } else {
        m_folder = RealPath(folder.c_str());
        struct stat opened, named;
        if (m_folder.empty() || ::fstat(m_folderFd, &opened) != 0 || ::stat(m_folder.c_str(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            Fail("changed while it was opened");
            return false;
        }
    }
    return true;
}

bool CReplacingFile::Judge(const CWritePlaces& places)
{
    if (m_target.empty()) {
        Fail("has no name");
        return false;
    }
    if (m_target.size() >= PATH_MAX) {
        Fail("is longer than a path may be");
        return false;
    }
    if (!OpenFolder(m_target, m_name))
        return false;
    struct stat entry;
    if (::fstatat(m_folderFd, m_name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
        const std::string resolved = RealPath(m_target.c_str());
        if (!resolved.empty() && places.HoldsResolved(resolved)) {
            // What the link points to lies in the places: it is written and the link stays. Its
            // folder is judged again by what was opened: one on the link's way swapped for a link
            // out meanwhile would lead the write outside.
            if (!OpenFolder(resolved, m_name))
                return false;
            if (places.HoldsEntry(m_folder, m_name))
                return true;
            Fail("lies outside the folders it may be written to");
            return false;
        }
        if (places.IsAnywhere()) {
            // /dev/stdout of a pipe links to a name that is no path ("pipe:[...]"): the link itself
            // opens the pipe, which is written directly and never replaced.
            struct stat followed;
            if (resolved.empty() && ::fstatat(m_folderFd, m_name.c_str(), &followed, 0) == 0 &&
                (S_ISFIFO(followed.st_mode) || S_ISCHR(followed.st_mode))) {
                m_followMagic = true;
                return true;
            }
            // A link to nothing: the rename would replace the link itself.
            Fail("is a symbolic link to nothing");
            return false;
        }
        // A link out of the places (a preset pack's link to a file of the user's): the link itself
        // is replaced by the file, and what it pointed to stays as it was.
        if (places.HoldsEntry(m_folder, m_name))
            return true;
        Fail("lies outside the folders it may be written to");
        return false;
    }
    if (!places.HoldsEntry(m_folder, m_name)) {
        Fail("lies outside the folders it may be written to");
        return false;
    }
    return true;
}

std::FILE* CReplacingFile::Open()
{
    if (m_file)
        return m_file;
    if (!m_judged)
        return nullptr;
    // The rename below would replace whatever the name holds: only regular files are replaced. A
    // link still there was judged to be replaced itself (or was put there since: the folder is in
    // the places either way).
    struct stat existing;
    bool exists =
        ::fstatat(m_folderFd, m_name.c_str(), &existing, m_followMagic ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(existing.st_mode))
        exists = false;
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
    if (exists && ::faccessat(m_folderFd, m_name.c_str(), W_OK, 0) != 0) {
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
    std::string name;
    const int fd = OpenNamed(name);
    if (fd < 0)
        return nullptr;
    m_tempName = std::move(name);
    m_tempPath = JoinPath(m_folder, m_tempName);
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

std::string CReplacingFile::TemporaryPrefix() const
{
    return m_name + ".tmp";
}

int CReplacingFile::OpenUnnamed()
{
    // 0666 before the umask: the same rights a plain fopen would give a new file.
    const int fd = ::openat(m_folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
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

int CReplacingFile::OpenNamed(std::string& name)
{
    static std::atomic<unsigned> s_counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryPrefix() + std::to_string(::getpid()) + "-" +
               std::to_string(s_counter.fetch_add(1, std::memory_order_relaxed));
        const int fd =
            ::openat(m_folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno == EEXIST)
            continue;
        Fail(std::strerror(errno));
        return -1;
    }
    Fail("no temporary name is free beside it");
    return -1;
}

void CReplacingFile::RemoveAbandonedFiles() const
{
    // "<target>.tmp<pid>-<n>" of a process that is gone: a write that something ended before it
    // could remove its file (SIGKILL, a power cut).
    const std::string namePrefix = TemporaryPrefix();
    const int listed = ::openat(m_folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!folder) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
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
    // Without O_NONBLOCK a FIFO nobody reads would wait for a reader for ever. Only the magic link
    // of a pipe (Anywhere) is opened through a link.
    const int fd = ::openat(m_folderFd, m_name.c_str(),
                            O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (m_followMagic ? 0 : O_NOFOLLOW));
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
    // Within the judged folder: whatever the name holds now (a link put there since) is replaced,
    // never followed.
    if (::renameat(m_folderFd, m_tempName.c_str(), m_folderFd, m_name.c_str()) != 0) {
        Fail(std::strerror(errno));
        return false;
    }
    m_tempName.clear();
    m_tempPath.clear();
    SyncFolder();
    return true;
}

bool CReplacingFile::LinkUnnamed()
{
    static std::atomic<unsigned> s_counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryPrefix() + std::to_string(::getpid()) + "-u" +
                           std::to_string(s_counter.fetch_add(1, std::memory_order_relaxed));
        if (::linkat(AT_FDCWD, m_procPath.c_str(), m_folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempName = std::move(name);
            m_tempPath = JoinPath(m_folder, m_tempName);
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

void CReplacingFile::SyncFolder() const
{
    if (m_folderFd >= 0)
        ::fsync(m_folderFd);
}

bool ReplaceFileContents(const char* path, const void* data, size_t size, const CWritePlaces& places,
                         std::string* failure)
{
    CReplacingFile file(path, places);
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
