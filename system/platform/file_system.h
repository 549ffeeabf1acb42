#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The file-system calls the paths code and the directory walkers need, over POSIX. Paths are
// UTF-8 bytes handed to the system as they are. Any thread.
namespace Orlo::System::Platform {

// A file or folder of that name exists (symbolic links followed).
bool PathExists(const char* path);
// The path names a folder (symbolic links followed).
bool IsFolderPath(const char* path);
// 0 when the folder was made, else the system's error number (EEXIST when something is there).
int MakeFolder(const char* path, unsigned mode = 0777);

// Device and node of a folder, so that a tree search can tell a folder it has already entered
// through a symbolic link. False when the path cannot be examined.
bool GetFolderIdentity(const char* path, uint64_t& device, uint64_t& node);
// GetFolderIdentity with the times its own entry last changed, in nanoseconds since the epoch:
// adding, removing or renaming an entry in the folder moves them.
bool GetFolderTimes(const char* path, uint64_t& device, uint64_t& node, int64_t& modified, int64_t& changed);
// The wall clock in nanoseconds since the epoch, as those times count.
int64_t GetWallClockNs();
// The same of a regular file (symbolic links followed); false for anything else (a FIFO, a
// device, a folder, a dangling link or a loop of links).
bool GetRegularFileIdentity(const char* path, uint64_t& device, uint64_t& node);

// Opens below root (a resolved folder) the path relative to it, one component at a time with
// O_NOFOLLOW, so that no symbolic link and no ".." leads out, whatever changes meanwhile.
// kFile: the file or folder itself, read only (a FIFO does not block the open). kParent: its
// folder, for writing the last component by name; missing folders on the way are made (0700),
// once mayMake (when given) agrees to their count, and a last component that is a symbolic link
// is refused; made (when given) receives the paths relative to root of the folders made,
// outermost first. A descriptor, or -1.
enum class EBeneath
{
    kFile,
    kParent,
};
int OpenBeneath(const char* root, const char* relative, EBeneath what,
                const std::function<bool(int count)>& mayMake = nullptr, std::vector<std::string>* made = nullptr);
void CloseDescriptor(int descriptor);
// The regular file name of folder (a descriptor), opened for writing in place without following
// a link at name; made (0666 before the umask) when create and missing. A descriptor, or -1.
int OpenFileInFolder(int folder, const char* name, bool create);
// Moves the bytes of the regular file source (a path, no link followed at its last component)
// into name of folder (a descriptor): written to a temporary beside it and renamed over it once
// on disk, so a link at name is replaced, never followed, and a failure leaves the old file. An
// existing file keeps its access rights; a folder or anything else but a regular file at name
// is refused. False on failure, with nothing left behind.
bool ReplaceFileInFolder(int folder, const char* name, const char* source);
// Entries of a folder (a descriptor) named by one component, never through a link (a link is
// itself removed or moved): make a folder (0777 before the umask), remove a file or link (or, with
// isFolder, an empty folder), move an entry between two folders. True on success.
bool MakeFolderIn(int folder, const char* name);
bool RemoveIn(int folder, const char* name, bool isFolder);
// Something (a link itself included) is at name in folder (a descriptor).
bool HasEntryIn(int folder, const char* name);
bool MoveBetween(int fromFolder, const char* fromName, int toFolder, const char* toName);
// True when the descriptor is a regular file or a folder.
bool IsFileOrFolderDescriptor(int descriptor);
// A new folder only the user can enter, named prefix plus six random characters inside base;
// "" on failure.
std::string MakePrivateFolder(const char* base, const char* prefix);

// The entries of one folder in the order the system lists them, "." and ".." included.
// One thread at a time.
class CFolderListing final
{
public:
    CFolderListing();
    ~CFolderListing();
    CFolderListing(const CFolderListing&) = delete;
    CFolderListing& operator=(const CFolderListing&) = delete;

    // Closes an open listing, opens the folder and moves to its first entry; false when the
    // folder cannot be read or is empty.
    bool Open(const char* folder);
    // Moves to the following entry; false (and closed) after the last one.
    bool Next();
    void Close();

    bool IsOpen() const;
    // The current entry; valid until the next step.
    const char* GetName() const;
    // A folder, or a link to one.
    bool IsFolder() const;
    // The entry itself is a symbolic link.
    bool IsLink() const;

private:
    bool ReadEntry();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Orlo::System::Platform
