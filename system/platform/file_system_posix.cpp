#include "system/platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace Orlo::System::Platform {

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

bool GetFolderIdentity(const char* path, uint64_t& device, uint64_t& node)
{
    struct stat info;
    if (path == nullptr || path[0] == '\0' || ::stat(path, &info) != 0)
        return false;
    device = uint64_t(info.st_dev);
    node = uint64_t(info.st_ino);
    return true;
}

struct CFolderListing::Impl
{
    DIR* dir = nullptr;
    std::string folder;
    std::string name;
    bool isFolder = false;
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
    return ReadEntry();
}

void CFolderListing::Close()
{
    if (m_impl->dir != nullptr)
        ::closedir(m_impl->dir);
    m_impl->dir = nullptr;
    m_impl->name.clear();
    m_impl->isFolder = false;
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

bool CFolderListing::ReadEntry()
{
    errno = 0;
    const dirent* entry = ::readdir(m_impl->dir);
    if (entry == nullptr) {
        Close();
        return false;
    }
    m_impl->name = entry->d_name;
    if (entry->d_type == DT_DIR) {
        m_impl->isFolder = true;
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        // The listing does not say, or the entry is a link: ask about what it points to.
        std::string full = m_impl->folder;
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
