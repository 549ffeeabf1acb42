/*
 * Carries out file-system work in two ways: by path, where stat follows symbolic links, and by an
 * entry's name inside an open folder descriptor, where links are not followed. OpenBeneath turns a
 * root and a relative path into such a descriptor, which the calls taking a folder then work in
 * and the caller closes. A folder listing is a separate cursor: Open places it on the first entry
 * and Next moves it until it closes itself.
 */
#include "system/platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/work_clock.h"

namespace Orlo::System::Platform {

namespace {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and a leading '/' does not make the
// path absolute.
std::vector<std::string> SplitComponents(const char* relative)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* c = relative; *c; ++c) {
        if (*c != '/') {
            part += *c;
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

} // namespace

// Walks down from root holding one descriptor at a time, each component opened relative to the
// folder before it. Renaming a folder during the walk therefore cannot redirect the steps already
// taken. An empty relative path with kFile gives root itself; with kParent it fails, having no
// last component.
int OpenBeneath(const char* root, const char* relative, EBeneath what, const std::function<bool(int count)>& mayMake,
                std::vector<std::string>* made)
{
    if (root == nullptr || root[0] != '/' || relative == nullptr)
        return -1;
    const std::vector<std::string> parts = SplitComponents(relative);
    for (const std::string& part : parts)
        if (part == "." || part == "..")
            return -1;
    if (parts.empty() && what == EBeneath::kParent)
        return -1;
    int folder = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // For "a/b/c" kFile opens three components, while kParent opens "a" and "b" and leaves "c" to
    // the caller.
    const std::size_t walk = what == EBeneath::kParent ? parts.size() - 1 : parts.size();
    bool making = false;
    std::string path;
    for (std::size_t i = 0; folder >= 0 && i < walk; ++i) {
        const bool last = i + 1 == parts.size();
        // Components on the way must be folders; the last one of kFile may be anything but a link,
        // and O_NONBLOCK keeps a FIFO from waiting for a writer.
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        path += (i ? "/" : "") + parts[i];
        int next = ::openat(folder, parts[i].c_str(), flags);
        if (next < 0 && errno == ENOENT && what == EBeneath::kParent) {
            // Asked once, for every folder still to make, before the first is made.
            making = making || !mayMake || mayMake(int(walk - i));
            // If only "a" exists for "a/b/c/f", mayMake is asked about 2 folders. A folder just
            // made is opened with the same flags, so a link put in its place meanwhile is refused.
            if (making && ::mkdirat(folder, parts[i].c_str(), 0700) == 0) {
                if (made)
                    made->push_back(path);
                next = ::openat(folder, parts[i].c_str(), flags);
            }
        }
        ::close(folder);
        // A failed step stores -1 here, which ends the loop and becomes the result.
        folder = next;
    }
    if (folder >= 0 && what == EBeneath::kParent) {
        struct stat info;
        // A missing last component passes, because the caller may be about to create it.
        if (::fstatat(folder, parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode)) {
            ::close(folder);
            return -1;
        }
    }
    return folder;
}

// Negative values are ignored, so the result of a failed open can be passed on unchecked.
void CloseDescriptor(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

// Without O_TRUNC an existing file keeps its content and length, so a caller writing less than
// before must shorten it.
int OpenFileInFolder(int folder, const char* name, bool create)
{
    if (folder < 0 || name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr)
        return -1;
    // O_NONBLOCK: a FIFO put there does not hold the caller; it is refused below anyway.
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
    const int file = ::openat(folder, name, flags, 0666);
    struct stat info;
    // The opened descriptor is examined rather than the name, so the file checked is the file
    // returned.
    if (file >= 0 && (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(file);
        return -1;
    }
    return file;
}

// The source is only read and stays where it is. The new content becomes visible under name in one
// step, the rename, so a reader opening name sees the old file or the whole new one.
bool ReplaceFileInFolder(int folder, const char* name, const char* source)
{
    if (folder < 0 || name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr ||
        source == nullptr)
        return false;
    const int input = ::open(source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (input < 0 || ::fstat(input, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (input >= 0)
            ::close(input);
        return false;
    }
    struct stat existing;
    const bool exists = ::fstatat(folder, name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
    // A link is let through because the rename replaces the link itself.
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        ::close(input);
        return false;
    }
    static std::atomic<unsigned> s_counter{0};
    std::string temporary;
    int output = -1;
    for (int attempt = 0; attempt < 100 && output < 0; ++attempt) {
        // Process id and counter keep processes and threads apart: name "a.txt", process 812 and
        // count 3 give ".a.txt.tmp812-3". O_EXCL refuses a leftover of that name, and the next
        // attempt takes a new count.
        temporary = "." + std::string(name) + ".tmp" + std::to_string(::getpid()) + "-" +
                    std::to_string(s_counter.fetch_add(1, std::memory_order_relaxed));
        output =
            ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (output < 0 && errno != EEXIST)
            break;
    }
    bool ok = output >= 0;
    // Replacing the file must not change who may read it.
    if (ok && exists && S_ISREG(existing.st_mode))
        ::fchmod(output, existing.st_mode & 07777);
    char buffer[65536];
    // Starting at 1 enters the loop; a read of 0 is the end of the source and a negative one a
    // failure.
    for (ssize_t got = 1; ok && got > 0;) {
        got = ::read(input, buffer, sizeof(buffer));
        ok = got >= 0;
        // A write may take less than asked: of 65536 bytes, 40000 may go first and the other 25536
        // follow from that offset.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(output, buffer + done, size_t(got - done));
            ok = put > 0;
            done += put;
        }
    }
    ::close(input);
    if (output >= 0) {
        // The call stands left of && so that it runs after a failed copy too; for the close below
        // this order also prevents a leaked descriptor.
        ok = ::fsync(output) == 0 && ok;
        ok = ::close(output) == 0 && ok;
        // Renaming comes after the data is on disk, or a crash could leave name pointing at an
        // incomplete file. Syncing the folder afterwards makes the rename itself durable; its
        // result is not used, as the replacement has already happened.
        ok = ok && ::renameat(folder, temporary.c_str(), folder, name) == 0;
        if (!ok)
            ::unlinkat(folder, temporary.c_str(), 0);
        else
            ::fsync(folder);
    }
    return ok;
}

namespace {

// Accepts a name only if it denotes a direct entry of the folder, so the calls below cannot reach
// its parent or a subfolder.
bool IsComponent(const char* name)
{
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

} // namespace

// A name already in use counts as failure, unlike in CreateFolder.
bool MakeFolderIn(int folder, const char* name)
{
    return folder >= 0 && IsComponent(name) && ::mkdirat(folder, name, 0777) == 0;
}

bool RemoveIn(int folder, const char* name, bool isFolder)
{
    // unlinkat removes a folder only with AT_REMOVEDIR, and with that flag it refuses files.
    return folder >= 0 && IsComponent(name) && ::unlinkat(folder, name, isFolder ? AT_REMOVEDIR : 0) == 0;
}

bool HasEntryIn(int folder, const char* name)
{
    struct stat info;
    return folder >= 0 && IsComponent(name) && ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// A file already at toName is replaced without notice, and a move between two file systems fails.
bool MoveBetween(int fromFolder, const char* fromName, int toFolder, const char* toName)
{
    return fromFolder >= 0 && toFolder >= 0 && IsComponent(fromName) && IsComponent(toName) &&
           ::renameat(fromFolder, fromName, toFolder, toName) == 0;
}

bool IsFileOrFolderDescriptor(int descriptor)
{
    struct stat info;
    return descriptor >= 0 && ::fstat(descriptor, &info) == 0 &&
           (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

std::string MakePrivateFolder(const char* base, const char* prefix)
{
    if (base == nullptr || base[0] == '\0')
        return {};
    // mkdtemp writes the chosen characters over the six X's in place, so it needs a modifiable
    // buffer, which then holds the result.
    std::string pattern = std::string(base) + "/" + (prefix ? prefix : "") + "XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// A dangling link gives false here, whereas HasEntryIn reports the link itself.
bool PathExists(const char* path)
{
    struct stat info;
    return path != nullptr && path[0] != '\0' && ::stat(path, &info) == 0;
}

bool IsFolderPath(const char* path)
{
    struct stat info;
    return path != nullptr && path[0] != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int MakeFolder(const char* path, unsigned mode)
{
    if (path == nullptr || path[0] == '\0')
        return ENOENT;
    return ::mkdir(path, mode_t(mode)) == 0 ? 0 : errno;
}

// The outputs are written only on success. The kind of entry is not tested, unlike in
// GetFolderTimes.
bool GetFolderIdentity(const char* path, uint64_t& device, uint64_t& node)
{
    struct stat info;
    if (path == nullptr || path[0] == '\0' || ::stat(path, &info) != 0)
        return false;
    device = uint64_t(info.st_dev);
    node = uint64_t(info.st_ino);
    return true;
}

bool GetFolderTimes(const char* path, uint64_t& device, uint64_t& node, int64_t& modified, int64_t& changed)
{
    struct stat info;
    if (path == nullptr || path[0] == '\0' || ::stat(path, &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    device = uint64_t(info.st_dev);
    node = uint64_t(info.st_ino);
    // Widened before scaling so that the product is computed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
    changed = int64_t(info.st_ctim.tv_sec) * 1000000000 + int64_t(info.st_ctim.tv_nsec);
    return true;
}

// This clock can be set back or forward, so it suits comparison with file times, not measuring
// durations.
int64_t GetWallClockNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + int64_t(now.tv_nsec);
}

bool GetRegularFileIdentity(const char* path, uint64_t& device, uint64_t& node)
{
    struct stat info;
    if (path == nullptr || path[0] == '\0' || ::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    device = uint64_t(info.st_dev);
    node = uint64_t(info.st_ino);
    return true;
}

struct CFolderListing::Impl
{
    DIR* dir = nullptr;
    // Kept to build the full path of an entry that is a link.
    std::string folder;
    std::string name;
    bool isFolder = false;
    bool isLink = false;
};

CFolderListing::CFolderListing() : m_impl(std::make_unique<Impl>()) {}

CFolderListing::~CFolderListing()
{
    Close();
}

bool CFolderListing::Open(const char* folder)
{
    Close();
    // An empty folder path stands for the current folder.
    m_impl->folder = (folder == nullptr || folder[0] == '\0') ? "." : folder;
    m_impl->dir = ::opendir(m_impl->folder.c_str());
    if (m_impl->dir == nullptr)
        return false;
    return ReadEntry();
}

bool CFolderListing::Next()
{
    if (m_impl->dir == nullptr)
        return false;
    // A skin's walk over a huge folder ends where it is once the skin's turn runs over.
    if (!Core::WorkCheck("a folder entry")) {
        // Closing makes an early stop look like the end of the folder: both return false and leave
        // IsOpen false.
        Close();
        return false;
    }
    return ReadEntry();
}

// Clearing dir makes a repeated call harmless, which matters because the listing closes itself at
// its end and the destructor closes again.
void CFolderListing::Close()
{
    if (m_impl->dir != nullptr)
        ::closedir(m_impl->dir);
    m_impl->dir = nullptr;
    m_impl->name.clear();
    m_impl->isFolder = false;
    m_impl->isLink = false;
}

bool CFolderListing::IsOpen() const
{
    return m_impl->dir != nullptr;
}

const char* CFolderListing::GetName() const
{
    return m_impl->name.c_str();
}

bool CFolderListing::IsFolder() const
{
    return m_impl->isFolder;
}

bool CFolderListing::IsLink() const
{
    return m_impl->isLink;
}

bool CFolderListing::ReadEntry()
{
    errno = 0;
    const dirent* entry = ::readdir(m_impl->dir);
    if (entry == nullptr) {
        Close();
        return false;
    }
    // Copied, because the entry's storage belongs to the stream and the next readdir may overwrite
    // it.
    m_impl->name = entry->d_name;
    unsigned char type = entry->d_type;
    // Some file systems leave the type out. Anything neither link nor folder is noted as DT_REG,
    // since only those two are told apart below; if the query fails, the type stays unknown and
    // the path is tried.
    if (type == DT_UNKNOWN) {
        // The listing does not say: ask about the entry itself.
        struct stat info;
        if (::fstatat(::dirfd(m_impl->dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISLNK(info.st_mode) ? DT_LNK : (S_ISDIR(info.st_mode) ? DT_DIR : DT_REG);
    }
    m_impl->isLink = type == DT_LNK;
    if (type == DT_DIR) {
        m_impl->isFolder = true;
    } else if (type == DT_LNK || type == DT_UNKNOWN) {
        // A link: ask about what it points to.
        std::string full = m_impl->folder;
        // Folder "/" and entry "x" give "/x", folder "a" gives "a/x". The text is not empty, as
        // Open puts "." for an empty folder.
        if (full.back() != '/')
            full += '/';
        full += m_impl->name;
        m_impl->isFolder = IsFolderPath(full.c_str());
    } else {
        m_impl->isFolder = false;
    }
    return true;
}

} // namespace Orlo::System::Platform
