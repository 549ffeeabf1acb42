#pragma once

#include <mutex>
#include <string>
#include <vector>

// The rule that keeps files reached by untrusted code (skin scripts) inside a set of folders: a
// path counts once it is made absolute, normalised and every symbolic link of its existing part
// is resolved, so neither ".." nor a link can lead out of a folder. Any thread.
namespace Orlo::System {

// path absolute (against the current folder when relative), links of the part that exists
// resolved, the rest normalised; "" for an empty path.
std::string ResolvePathForAccess(const char* path);

// True when the resolved path is folder or lies below it (both resolved first).
bool IsPathInFolder(const char* path, const char* folder);

// A list of allowed folders. Folders are resolved when they are added.
class CAllowedFolders
{
public:
    CAllowedFolders() = default;
    CAllowedFolders(const CAllowedFolders&) = delete;
    CAllowedFolders& operator=(const CAllowedFolders&) = delete;

    // Empty and unresolvable folders are ignored; a folder is kept once.
    void Add(const char* folder);
    void Clear();
    std::vector<std::string> GetFolders() const;
    // True when path lies in one of the folders, or in a folder the user picked for one of them
    // (AddUserPickedFolder).
    bool IsAllowed(const char* path) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_folders;
};

// Folders the user chose in a dialog of the skin whose folder is skinFolder: for the rest of the
// run they count as allowed wherever skinFolder is.
void AddUserPickedFolder(const char* skinFolder, const char* pickedFolder);

} // namespace Orlo::System
