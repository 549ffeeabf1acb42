#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/output_budget.h"

// The rule that keeps files reached by untrusted code (skin scripts) inside a set of folders: a
// path counts once it is made absolute, normalised and every symbolic link of its existing part
// is resolved, so neither ".." nor a link can lead out of a folder. Any thread.
namespace Orlo::System {

// True for a path no file can have: PATH_MAX bytes or more, or a name (between separators, '/'
// or '\\') longer than NAME_MAX. Cheap, so it comes before any normalising or resolving, whose
// cost grows with the path (a skin may hand over megabytes).
bool IsPathTooLong(std::string_view path);
// What a refusal of such a path says after quoting it.
inline constexpr std::string_view kPathTooLongText = "is longer than a file's path or name may be";

// An absolute path's text made normal (separators '/', no "." or "..", no trailing '/') without
// asking the file system; "" for a relative path and one IsPathTooLong refuses. For comparing a
// path named by a state or a paste with this computer's lists before anything touches it.
std::string LexicalPath(const char* path);

// path absolute (against the current folder when relative), links of the part that exists
// resolved, the rest normalised; "" for an empty path and one IsPathTooLong refuses.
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
// run they count as allowed wherever skinFolder is. A picked file counts alone.
void AddUserPickedFolder(const char* skinFolder, const char* pickedFolder);

// The developer's switch ORLO_SCRIPT_ALLOW_ANY_FILE=1 (read once per process; tests may change
// it): every gate lets every path through.
bool IsAnyFileAllowed();
void SetAnyFileAllowed(bool allowed);

class CFileGate;
// The quota a skin's gates share (a nested skin's with its enclosing skin's): its size, the
// temporary folder, the writes staged under it.
struct SWriteQuotaShare;

enum class EFileAccess
{
    kRead,
    kWrite,
};

// What a gate let through: a name by-name code (XML, images, the script add-ons) opens, which
// reaches exactly what the gate checked and opened, whatever the path's folders became since. A
// read, or a file opened in place: "/proc/self/fd/N" of that file. A write: a file of the same
// name in a private folder of its own that no skin can reach; Commit moves what was written
// there into the checked folder through its descriptor, so neither a folder nor a link swapped in
// at the file's name since the check leads elsewhere. Without Commit nothing is written. Valid
// while the object lives.
class CGatedPath final
{
public:
    CGatedPath() = default;
    ~CGatedPath();
    CGatedPath(const CGatedPath&) = delete;
    CGatedPath& operator=(const CGatedPath&) = delete;

    bool IsOpen() const { return !m_path.empty(); }
    const char* GetPath() const { return m_path.c_str(); }
    // A write: replaces the file in the checked folder with what was written at GetPath (a link
    // there is replaced, not followed); false when nothing was written or it cannot be moved.
    // Anything else: true when open. A write into the skin's data or temporary folder that would
    // take them past the gate's quota is refused, with one message.
    bool Commit();
    // A write: false, with one message, when a file of bytes written here would take the skin's
    // data or temporary folder past the gate's quota; checked before writing what is known to be
    // large. Anything else: true.
    bool HasRoomFor(uint64_t bytes) const;
    // A write under the quota: the bytes it may hold and still be committed; UINT64_MAX for
    // anything else.
    uint64_t GetRoom() const;

private:
    friend class CFileGate;
    // Also removes the folders made on the way to a write that was not committed.
    void Reset();

    const CFileGate* m_quotaGate = nullptr;      // a write under the quota's folders
    std::shared_ptr<SWriteQuotaShare> m_staging; // where such a write's stage folder is counted
    int m_descriptor = -1;
    std::string m_path;
    std::string m_stageFolder; // a write's private folder
    std::string m_name;        // a write's file name in the checked folder
    std::string m_madeRoot;    // the folders made for a write, relative to it, outermost first
    std::vector<std::string> m_madeFolders;
};

// The one gate for every file and folder a skin names (its document, its scripts, its model
// objects): the skin's own folder (read only), its data folder, a private temporary folder made
// for it (never the shared one) and what the user picked in the skin's dialogs. Paths are
// opened below the allowed folder that holds them, never checked and then opened by name. Owned
// by the skin's model; any thread.
class CFileGate final
{
public:
    CFileGate();
    // The temporary folder goes with everything in it, once no gate shares it.
    ~CFileGate();
    CFileGate(const CFileGate&) = delete;
    CFileGate& operator=(const CFileGate&) = delete;

    // Read only; what the user picked for this skin joins it.
    void SetSkinFolder(const char* folder);
    // Read and write; made on the first write.
    void SetDataFolder(const char* folder);
    void AddFolder(const char* folder, bool writable);
    // The skin's folders of another gate (a nested skin's are its enclosing skin's), and its
    // quota: the temporary folder and what is written under the quota count for both.
    void CopyFolders(const CFileGate& other);
    // Only the quota of another gate (null: a quota and temporary folder of this gate's own): the
    // gates of a skin's script engines write within the skin's.
    void ShareQuota(const CFileGate* other);
    // Forgets the folders; the temporary folder stays.
    void Clear();
    std::string GetSkinFolder() const;
    std::string GetDataFolder() const;
    // Made (mode 0700, under XDG_RUNTIME_DIR when set) on the first call; "" when it cannot be.
    std::string GetTempFolder() const;
    // A path the user chose in one of the skin's dialogs.
    void AddUserPick(const char* path) const;

    // For names handed on to other programs and for folder roots. Prefer Reach.
    bool IsAllowed(const char* path, EFileAccess access) const;
    // False, with nothing opened, when the path lies outside or cannot be reached.
    bool Reach(const char* path, EFileAccess access, CGatedPath& reached) const;
    // For code that writes a file where it is (appending, updating): the regular file itself,
    // opened for writing below the writable folder that holds it without following a link, and
    // made when create and missing.
    bool ReachInPlace(const char* path, bool create, CGatedPath& reached) const;
    // Entry operations through the descriptor of the writable folder that holds the path (both
    // paths for Move), never by name: a link is made, removed or moved itself, never followed.
    // Remove takes a file or link, or with folder an empty folder. False when refused or failed.
    bool MakeFolder(const char* path) const;
    bool Remove(const char* path, bool folder) const;
    bool Move(const char* from, const char* to) const;

    // What the skin writes into its data and temporary folders together stays below the quota
    // (each entry counts its size and kEntryBytes), so a skin cannot fill the disk or memory.
    // Writes staged under it count until they land or go.
    static constexpr uint64_t kDefaultWriteQuota = uint64_t(256) << 20;
    static constexpr uint64_t kEntryBytes = 4096;
    void SetWriteQuota(uint64_t bytes);
    // The bytes the skin may still add there (measured now).
    uint64_t GetWriteRoom() const;
    // False, with one message naming what, when adding bytes there would pass the quota.
    bool CheckWriteRoom(uint64_t bytes, const char* what) const;

    // What the skin writes to the host's standard output and error: one budget for all the gates
    // that share the quota (the skin's, its nested skins', workers' and script engines'), which
    // the skin's load restarts.
    std::shared_ptr<CoreUtilities::COutputBudget> GetOutput() const;
    // "warning: " + text as a line through that budget.
    void Warn(std::string_view text) const;

private:
    friend class CGatedPath;

    struct SRoot
    {
        std::string folder;
        bool writable = false;
    };
    std::vector<SRoot> GetRoots(EFileAccess access) const;
    enum class EReach
    {
        kRead,
        kStaged,
        kInPlace,
        kInPlaceCreate,
        kFolderOf, // the folder's descriptor and the name, for entry operations
    };
    bool ReachAs(const char* path, EReach how, CGatedPath& reached) const;
    std::shared_ptr<SWriteQuotaShare> GetShare() const;
    // As GetWriteRoom and CheckWriteRoom, leaving out the stage folder of one write (which counts
    // what it adds itself); "" leaves out none.
    uint64_t GetWriteRoomBeside(const std::string& ownStage) const;
    bool CheckWriteRoomBeside(uint64_t bytes, const char* what, const std::string& ownStage) const;

    mutable std::mutex m_lock;
    std::string m_skinFolder;
    std::string m_dataFolder;
    std::vector<SRoot> m_folders;
    std::shared_ptr<SWriteQuotaShare> m_share;
};

} // namespace Orlo::System
