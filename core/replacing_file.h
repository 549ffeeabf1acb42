#pragma once

#include <cstdio>
#include <string>

namespace Orlo::CoreUtilities {

// A file written beside its target and moved over it only once every byte is on disk, so a
// full disk or a crash mid-write leaves the previous file whole. Unless committed, the
// temporary file is removed. Writing through a symbolic link replaces the file it points to and
// keeps the link; the replaced file keeps its access rights. One thread.
class CReplacingFile final
{
public:
    explicit CReplacingFile(const char* target);
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;
    ~CReplacingFile();

    // The stream to write to, or null when no file can be made beside the target (or the
    // target exists and may not be written).
    std::FILE* Open();
    // Flushes the bytes to disk and moves the file over the target.
    bool Commit();

private:
    static std::string ResolveLink(const char* target);
    // Makes the rename itself durable; the file is already whole either way.
    void SyncFolder() const;

    std::string m_target;
    std::string m_tempPath;
    std::FILE* m_file = nullptr;
};

// Writes size bytes to path through a replacing file; false leaves the old file as it was.
bool ReplaceFileContents(const char* path, const void* data, size_t size);

} // namespace Orlo::CoreUtilities
