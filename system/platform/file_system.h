#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
    bool IsFolder() const;

private:
    bool ReadEntry();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Orlo::System::Platform
