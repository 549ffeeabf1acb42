#pragma once

#include <functional>

#include <cstdio>
#include <string>
#include <vector>

namespace Orlo::CoreUtilities {

// Where a write may land, judged by where the path resolves, never by its text: folders the
// writer owns (anything below them, once every link on the way is resolved) and files a person
// picked (the entry itself: its folder resolved, its name as it stands). Every write through
// CReplacingFile names its places; nothing is judged by the caller.
class CWritePlaces final
{
public:
    // Nowhere: every write is refused.
    CWritePlaces() = default;
    // A path the person running a program named on its command line: written wherever it leads.
    static CWritePlaces Anywhere();
    // Resolved when a write is judged (a folder made since counts); empty ones are ignored.
    CWritePlaces& AddFolder(const char* folder);
    CWritePlaces& AddFile(const char* file);

    bool IsAnywhere() const { return m_anywhere; }
    // The judgement a write of path makes, without writing: its entry lies in the places, or a
    // link there leads into them.
    bool Allows(const char* path) const;
    // The entry name in the resolved folder is one of the places.
    bool HoldsEntry(const std::string& resolvedFolder, const std::string& name) const;
    // A fully resolved path (a link's target) lies in one of the places.
    bool HoldsResolved(const std::string& resolved) const;

private:
    bool m_anywhere = false;
    std::vector<std::string> m_folders;
    std::vector<std::string> m_files;
};

// The resolved folder holding path's last name (the part of it that exists resolved), and that
// name; "" for no name. No link at the name itself is followed.
std::string ResolveEntryPath(const char* path);

// Path lookups made on a watched prefix: the write judging here and the path resolving of the
// layers above note each path they hand to the file system, so a test can prove that a path a
// project named was never touched. "" stops watching. Any thread.
// onCall, when given, runs at each watched lookup before it is made (a test changing the file
// system just then).
void WatchPathCalls(const char* prefix, std::function<void(const char* path)> onCall = {});
unsigned long GetWatchedPathCalls();
void NotePathCall(const char* path);

// Writes a file whose path a user gave. A regular file (or a new one) is written beside its
// target and moved over it only once every byte is on disk, so a full disk or a crash mid-write
// leaves the previous file whole. The file written is unnamed (O_TMPFILE) until Commit links it
// in, so nothing is left whatever ends the process; where the file system has no unnamed files
// it is "<target>.tmp<pid>-<n>", removed unless committed, and removed by the next write of
// the target once its process is gone. A FIFO or a
// character device (/dev/null, a terminal) is written directly and stays what it is; a FIFO
// nobody reads is refused rather than waited on. Anything else (a folder, a block device, a
// socket) is refused and never replaced. The target must lie in places (CWritePlaces): its
// folder is opened and judged by where it resolves, and everything after that goes through the
// folder's descriptor, so a folder or link swapped in since leads nowhere else. A symbolic link
// at the target is followed when what it points to lies in places too (the link stays;
// /dev/stdout into a pipe writes the pipe); a link leading out of them is replaced by the file
// itself, so nothing outside is written, and with Anywhere a link to nothing is refused. A
// replaced file keeps its access rights. One thread.
class CReplacingFile final
{
public:
    CReplacingFile(const char* target, const CWritePlaces& places);
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;
    ~CReplacingFile();

    // The stream to write to, or null when the target may not be written (GetFailure says why).
    std::FILE* Open();
    // Flushes the bytes (to disk for a regular file) and moves the file over the target.
    bool Commit();
    // Why Open or Commit failed, for a person: "is a folder", the system's error text, ...
    const std::string& GetFailure() const { return m_failure; }
    // The named file written beside the target until Commit (empty when there is none: an
    // unnamed file or a FIFO), for a program that must remove it when a signal ends it.
    const std::string& GetTemporaryPath() const { return m_tempPath; }

private:
    // Opens the folder that will hold the file and settles the name in it; false (Fail) when the
    // target may not be written there.
    bool Judge(const CWritePlaces& places);
    bool OpenFolder(const std::string& path, std::string& name);
    std::string TemporaryPrefix() const;
    int OpenUnnamed();
    int OpenNamed(std::string& path);
    bool LinkUnnamed();
    void RemoveAbandonedFiles() const;
    std::FILE* OpenDirect();
    // Makes the rename itself durable; the file is already whole either way.
    void SyncFolder() const;
    void Fail(const char* reason) { m_failure = reason; }

    std::string m_target;
    std::string m_folder; // resolved
    std::string m_name;   // the entry in it that Commit replaces
    int m_folderFd = -1;
    bool m_judged = false;
    bool m_followMagic = false; // /proc/self/fd/N of a pipe: opened through the link
    std::string m_tempPath;
    std::string m_tempName;
    std::string m_procPath; // the unnamed file, for linkat
    std::string m_failure;
    std::FILE* m_file = nullptr;
    bool m_direct = false;
};

// Writes size bytes to path through a replacing file; false leaves the old file as it was
// (failure, when given, says why).
bool ReplaceFileContents(const char* path, const void* data, size_t size, const CWritePlaces& places,
                         std::string* failure = nullptr);

} // namespace Orlo::CoreUtilities
