#include "system/folder_access.h"

#include <filesystem>
#include <map>

namespace Orlo::System {

namespace {

bool IsInside(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

struct SUserPicks
{
    std::mutex lock;
    std::map<std::string, std::vector<std::string>> folders; // skin folder -> picked folders
};

SUserPicks& GetUserPicks()
{
    static SUserPicks picks;
    return picks;
}

bool IsInUserPickedFolder(const std::string& path, const std::vector<std::string>& folders)
{
    SUserPicks& picks = GetUserPicks();
    std::lock_guard<std::mutex> guard(picks.lock);
    for (const std::string& folder : folders) {
        const auto found = picks.folders.find(folder);
        if (found == picks.folders.end())
            continue;
        for (const std::string& picked : found->second)
            if (IsInside(path, picked))
                return true;
    }
    return false;
}

} // namespace

std::string ResolvePathForAccess(const char* path)
{
    if (path == nullptr || *path == '\0')
        return {};
    std::string text(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(text, error);
    if (error)
        return {};
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error)
        resolved = absolute.lexically_normal();
    std::string result = resolved.string();
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

bool IsPathInFolder(const char* path, const char* folder)
{
    return IsInside(ResolvePathForAccess(path), ResolvePathForAccess(folder));
}

void CAllowedFolders::Add(const char* folder)
{
    std::string resolved = ResolvePathForAccess(folder);
    if (resolved.empty())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const std::string& known : m_folders)
        if (known == resolved)
            return;
    m_folders.push_back(std::move(resolved));
}

void CAllowedFolders::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_folders.clear();
}

std::vector<std::string> CAllowedFolders::GetFolders() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_folders;
}

bool CAllowedFolders::IsAllowed(const char* path) const
{
    const std::string resolved = ResolvePathForAccess(path);
    if (resolved.empty())
        return false;
    const std::vector<std::string> folders = GetFolders();
    for (const std::string& folder : folders)
        if (IsInside(resolved, folder))
            return true;
    return IsInUserPickedFolder(resolved, folders);
}

void AddUserPickedFolder(const char* skinFolder, const char* pickedFolder)
{
    std::string skin = ResolvePathForAccess(skinFolder);
    std::string picked = ResolvePathForAccess(pickedFolder);
    if (skin.empty() || picked.empty())
        return;
    SUserPicks& picks = GetUserPicks();
    std::lock_guard<std::mutex> guard(picks.lock);
    std::vector<std::string>& list = picks.folders[skin];
    for (const std::string& known : list)
        if (known == picked)
            return;
    list.push_back(std::move(picked));
}

} // namespace Orlo::System
