#pragma once

#include "core/char_string.h"
#include "core/collections.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Orlo::System {

namespace Platform {
class CFolderListing;
} // namespace Platform

// Walks the entries of one folder in the order the file system lists them, one step at a time.
// Values are entry names, valid until the next step; "." and ".." are yielded like any other
// entry and sub-folders are not entered. One thread at a time.
class CDirectoryWalker final : public Containers::IConstValueIterator<const char*>
{
public:
    explicit CDirectoryWalker(const char* folder);
    ~CDirectoryWalker() override;
    CDirectoryWalker(const CDirectoryWalker&) = delete;
    CDirectoryWalker& operator=(const CDirectoryWalker&) = delete;

    // The current entry is a folder (symbolic links followed).
    bool IsFolder() const;
    // The current entry is a symbolic link (to a folder or not).
    bool IsLink() const;

    // IConstValueIterator
    bool IsDone() const override;
    void Reset() override;
    // A folder that does not exist or cannot be read leaves the walker done.
    void First() override;
    void Next() override;
    const char* GetValue() const override;

private:
    Core::CCharString m_folder;
    std::unique_ptr<Platform::CFolderListing> m_listing;
};

// Compares two file names by their base names (each name up to its last '.'): over the shorter
// base's length, then the shorter base first; names of which one has no '.' compare whole. So
// "b.txt" < "b2.txt" and "x.txt" equals "x.wav". Negative, 0 or positive, as strcmp.
int CompareBaseNames(const char* a, const char* b);

class CTreeWalkLimit;

// Reads the whole folder on First, sorts the names (stable: equal names keep their listing order)
// and walks the sorted snapshot; later changes to the folder show at the next First.
// Sort mode 1 sorts by base name (CompareBaseNames), any other mode by whole name as unsigned
// bytes. With a limit (borrowed, it must outlive the walker), every entry read counts against it
// and the read stops at its bound, so that the snapshot of a huge folder stays within it. One
// thread at a time.
class CSortedDirectoryWalker final : public Containers::IConstValueIterator<const char*>
{
public:
    CSortedDirectoryWalker(const char* folder, int sortMode, CTreeWalkLimit* limit = nullptr);

    bool IsFolder() const;
    bool IsLink() const;

    // IConstValueIterator
    bool IsDone() const override;
    // Leaves the walk; the snapshot stays until the next First.
    void Reset() override;
    void First() override;
    void Next() override;
    const char* GetValue() const override;

private:
    struct SEntry
    {
        Core::CCharString name;
        bool isFolder = false;
        bool isLink = false;
    };

    std::list<SEntry> m_entries;
    std::list<SEntry>::const_iterator m_current;
    Core::CCharString m_folder;
    int m_sortMode;
    CTreeWalkLimit* m_limit;
};

// A folder's own entry as a listing of it depends on: equal stamps taken apart mean the same
// entries, unless the folder changed so shortly before the first that the file system's clock
// had not moved on (or the clocks disagree): such a stamp is not settled and proves nothing.
struct SFolderStamp
{
    uint64_t device = 0;
    uint64_t node = 0;
    int64_t modified = 0;
    int64_t changed = 0;
    bool settled = false;

    bool IsSameFolderState(const SFolderStamp& other) const
    {
        return device == other.device && node == other.node && modified == other.modified &&
               changed == other.changed;
    }
};
// False when the folder cannot be examined (symbolic links followed).
bool GetFolderStamp(const char* folder, SFolderStamp& stamp);

// What every walk of a folder tree keeps to: each folder is entered once by its device and node,
// however many ways (links among them) lead to it (and a walk that lists files lists each once,
// TakeFile), and the walk ends after a bound of entries,
// told once (through the thread's output budget) with the walk's name; a walk without a name
// tells nothing (its caller tells the user in its own way).
class CTreeWalkLimit
{
public:
    static constexpr size_t kMaxEntries = 100000;

    explicit CTreeWalkLimit(const char* walkName, size_t maxEntries = kMaxEntries);

    // True the first time for a folder; false for one entered before or that cannot be examined.
    bool Enter(const char* folder);
    // True the first time for a regular file, however reached; false for one taken before and for
    // anything but a regular file (a FIFO, a device, a dangling link, a loop of links).
    bool TakeFile(const char* path);
    // TakeFile for the files of one folder listed together (path, and whether it is a symbolic
    // link), the names that are no link first: a file and a link to it list the file's name.
    std::vector<bool> TakeFiles(const std::vector<std::pair<std::string, bool>>& files);
    // Counts one entry; false once the bound is reached, and for every entry after.
    bool Count();
    bool IsReached() const { return m_reached; }
    // The entries counted within the bound.
    size_t GetCount() const { return m_count < m_maxEntries ? m_count : m_maxEntries; }

private:
    std::string m_walkName;
    size_t m_maxEntries;
    size_t m_count = 0;
    bool m_reached = false;
    std::set<std::pair<uint64_t, uint64_t>> m_entered;
    std::set<std::pair<uint64_t, uint64_t>> m_taken;
};

} // namespace Orlo::System
