#pragma once

#include <cstdio>
#include <string>

namespace Orlo::CoreUtilities {

// Writes a file whose path a user gave. A regular file (or a new one) is written beside its
// target and moved over it only once every byte is on disk, so a full disk or a crash mid-write
// leaves the previous file whole. The file written is unnamed (O_TMPFILE) until Commit links it
// in, so nothing is left whatever ends the process; where the file system has no unnamed files
// it is "<target>.tmp<pid>-<n>", removed unless committed, and removed by the next write of
// the target once its process is gone. A FIFO or a
// character device (/dev/null, a terminal) is written directly and stays what it is; a FIFO
// nobody reads is refused rather than waited on. Anything else (a folder, a block device, a
// socket) is refused and never replaced. A symbolic link is followed: what it points to is
// written under the same rules and the link stays (/dev/stdout into a pipe writes the pipe); a
// link to nothing is refused. A replaced file keeps its access rights. One thread.
class CReplacingFile final
{
public:
    explicit CReplacingFile(const char* target);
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
    static std::string ResolveLink(const char* target);
    std::string Folder() const;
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
    std::string m_tempPath;
    std::string m_procPath; // the unnamed file, for linkat
    std::string m_failure;
    std::FILE* m_file = nullptr;
    bool m_direct = false;
};

// Writes size bytes to path through a replacing file; false leaves the old file as it was
// (failure, when given, says why).
bool ReplaceFileContents(const char* path, const void* data, size_t size, std::string* failure = nullptr);

} // namespace Orlo::CoreUtilities
