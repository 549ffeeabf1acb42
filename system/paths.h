#pragma once

#include "core/char_string.h"

#include <vector>

// File paths as UTF-8 text: normalising, joining, splitting and relating them, the file system
// queries the framework makes, the search of a folder tree for a file, and the list of root
// folders that relative paths are resolved against. The separator is '/'; a '\' found in a path
// (skins and settings written on Windows) is read as a separator too. Functions that return a
// new text return a new[] buffer that the caller frees with delete[]. Any thread.
namespace Orlo::System {

// Decides whether an entry met by FindFile is the file searched for.
class IFindFileCheck
{
public:
    virtual bool Check(const char* folder, const char* name) = 0;
    virtual ~IFindFileCheck() = default;
};

// '\' becomes '/', trailing separators go, "." and ".." segments are resolved. An absolute path
// keeps its leading '/', and ".." cannot climb above it.
void NormalizePath(Core::CCharString& path);
void ToForwardSlashes(Core::CCharString& path);
// Removes separators at the end; the root "/" stays.
void TrimTrailingBackslashes(Core::CCharString& path);
// Appends '/' unless the path is empty or already ends with a separator.
void EnsureTrailingBackslash(Core::CCharString& path);
void AppendToPath(Core::CCharString& path, const char* name);
// Starts with a separator.
bool IsAbsolutePath(const char* path);
// Normalises path; a relative one is joined to the normalised base (true), an absolute one
// stays (false).
bool MakeAbsolutePath(Core::CCharString& path, const char* base);
// Normalises path; when it lies inside base (compared byte for byte, as the file system does)
// it becomes relative to base and the result is true.
bool MakeRelativePath(Core::CCharString& path, const char* base);
// The parent of the normalised path: "a/b" gives "a", "/x" gives "/", and where nothing can be
// removed ".." is appended ("a" gives "a/..", "" gives "..").
void RemoveLastPathComponent(Core::CCharString& path);
// Inserts text before the extension of the file name; without an extension nothing changes.
void InsertBeforeExtension(Core::CCharString& path, const char* text);

// From the last '.' of the file name on, dot included ("" without one).
char* GetFileExtension(const char* path);
// The last component; for a path ending with a separator, the one before it.
char* GetFileName(const char* path);
char* GetFileNameWithoutExtension(const char* path);
// Up to and including the last separator ("" without one).
char* GetFolderPath(const char* path);

bool FileExists(const char* path); // a file or a folder
bool IsFolder(const char* path);
// True when the folder was made or something of that name exists already.
bool CreateFolder(const char* path);
// Creates the folder and every missing folder above it.
bool CreateFolderPath(const char* path);
// Depth-first search of the tree under folder for a file named name (byte for byte), or accepted
// by check when one is given. foundPath is set to null first, and on success to a new[] text
// (folder joined to the entry) that the caller frees. A folder reached twice (through a
// symbolic link) is searched once, and the search ends after CTreeWalkLimit's bound of entries.
bool FindFile(const char* folder, const char* name, char*& foundPath, IFindFileCheck* check);

// An ordered list of root folders for relative paths (presets, skins, files named in skins).
// One thread at a time.
class CRootPathList
{
public:
    // Splits list at separator and appends every non-empty piece, normalised.
    void AddFolders(const char* list, char separator);
    bool IsEmpty() const;
    int GetCount() const;
    // An index out of range counts as 0; null when the list is empty.
    const char* GetFolder(int index) const;

    // A relative path is joined to the preferred folder, then to each other folder in order;
    // the first join accepted (by existence when checkExists) replaces path and its index is
    // returned. An absolute path, or no accepted join, leaves path unchanged: -1.
    int ResolvePath(Core::CCharString& path, bool checkExists, int preferredIndex) const;
    // The first folder that contains path, which becomes relative to it; -1 when none does.
    // The path is normalised in place either way.
    int FindContainingFolder(Core::CCharString& path) const;
    // Searches the preferred root, then every other one, for the file name of path (FindFile);
    // the first hit replaces path by the file found and gives its root's index, else -1.
    // unused is kept for the callers that pass it.
    int FindFileInRoots(Core::CCharString& path, int preferredIndex, bool unused,
                        IFindFileCheck* check) const;

private:
    std::vector<Core::CCharString> m_folders;
};

} // namespace Orlo::System
