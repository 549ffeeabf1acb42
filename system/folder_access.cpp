/*
 * Decides which paths may be read or written and opens the admitted ones beneath their root
 * folder. CFileGate resolves a path, matches it against GetRoots and lets ReachAs fill a
 * CGatedPath. A staged write goes to a private folder and lands at CGatedPath::Commit; a Reset
 * without it discards the write. The space used is measured on disk against a quota in
 * SWriteQuotaShare, which several gates may hold together. Folders picked by the user sit in one
 * process-wide table that CAllowedFolders and CFileGate both read. The any-file setting bypasses
 * roots and quota.
 */
#include "system/folder_access.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/replacing_file.h"
#include "system/paths.h"
#include "system/platform/file_system.h"

namespace Orlo::System {

namespace {

// Compares at component borders: "/a/skin2" is not inside "/a/skin", because the byte after the
// folder must be '/', unless the folder itself ends in one, as "/" does. The folder counts as
// inside itself, and an empty folder holds nothing. Both arguments are compared as plain text, so
// they must be resolved beforehand.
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

// Returns a copy, so the caller can go through the picks after the table's lock is released.
std::vector<std::string> GetUserPicks(const std::string& skinFolder)
{
    SUserPicks& picks = GetUserPicks();
    std::lock_guard<std::mutex> guard(picks.lock);
    const auto found = picks.folders.find(skinFolder);
    return found != picks.folders.end() ? found->second : std::vector<std::string>();
}

// Where private folders go: the user's runtime folder when there is one, else the temporary one.
std::string PrivateFolderBase()
{
    std::error_code error;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && std::filesystem::is_directory(runtime, error))
        return runtime;
    std::string base = std::filesystem::temp_directory_path(error).string();
    return error ? std::string("/tmp") : base;
}

std::atomic<bool>& AnyFileAllowed()
{
    // The environment is read once, at the first use, and any value but exactly "1" leaves the
    // setting off; from then on SetAnyFileAllowed alone changes it.
    static std::atomic<bool> allowed{[] {
        const char* value = std::getenv("ORLO_SCRIPT_ALLOW_ANY_FILE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }()};
    return allowed;
}

// Treats each given folder as a key of the picks table: with "/s/a" among the folders and "/music"
// picked for it, "/music/x.wav" is accepted. Keys match as whole strings, so they must have the
// resolved form that AddUserPickedFolder stores.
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

// used plus what the entries below folder take (each its size and kEntryBytes). Links are
// counted, never followed; the walk ends once past limit.
uint64_t AddTreeBytes(const std::string& folder, uint64_t used, uint64_t limit)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // symlink_status does not follow a link, so a folder that is itself a link, or is absent, adds
    // nothing.
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return used;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end && used <= limit; it.increment(error)) {
        // The entry's cost is added whatever its kind, so many empty files or folders use up the
        // quota too. Once the sum is past limit it is a partial one, which is enough for callers
        // that ask whether the limit is exceeded.
        used += CFileGate::kEntryBytes;
        std::error_code statusError;
        if (it->is_regular_file(statusError) && !it->is_symlink(statusError)) {
            const uint64_t size = it->file_size(statusError);
            used += statusError ? 0 : size;
        }
    }
    return used;
}

} // namespace

// What gates under one quota have in common, held through shared_ptr. The temporary folder is
// deleted with the last holder, which can be a gate, a CGatedPath with a staged write or the
// pointer given out by GetOutput.
struct SWriteQuotaShare
{
    SWriteQuotaShare() = default;
    ~SWriteQuotaShare()
    {
        if (tempFolder.empty())
            return;
        // remove_all removes links, never what they point to.
        std::error_code error;
        std::filesystem::remove_all(tempFolder, error);
    }
    SWriteQuotaShare(const SWriteQuotaShare&) = delete;
    SWriteQuotaShare& operator=(const SWriteQuotaShare&) = delete;

    std::mutex lock;
    uint64_t quota = CFileGate::kDefaultWriteQuota;
    std::string tempFolder;
    std::vector<std::string> stageFolders; // of writes under the quota not yet landed or gone
    CoreUtilities::COutputBudget output;
};

bool IsPathTooLong(std::string_view path)
{
    // PATH_MAX includes the terminating null, so a length equal to it is already too long.
    if (path.size() >= std::size_t(PATH_MAX))
        return true;
    std::size_t name = 0;
    for (const char c : path) {
        // Both separators end a name, because the callers later turn '\' into '/'. A name of
        // exactly NAME_MAX bytes still passes.
        name = c == '/' || c == '\\' ? 0 : name + 1;
        if (name > std::size_t(NAME_MAX))
            return true;
    }
    return false;
}

// Works on the text alone, without looking at the disk or following links: "/a/b/../c/" becomes
// "/a/c/" and then "/a/c". The loop stops at length 1, which keeps "/" itself. Null, relative and
// overlong paths give "".
std::string LexicalPath(const char* path)
{
    if (!path || !IsAbsolutePath(path) || IsPathTooLong(path))
        return {};
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    text = std::filesystem::path(text).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string ResolvePathForAccess(const char* path)
{
    if (path == nullptr || *path == '\0' || IsPathTooLong(path))
        return {};
    CoreUtilities::NotePathCall(path);
    std::string text(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(text, error);
    if (error)
        return {};
    // weakly_canonical follows links in the part of the path that exists and normalises the rest,
    // so a file about to be created resolves as well. A relative path has been completed with the
    // working directory just before.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error)
        resolved = absolute.lexically_normal();
    std::string result = resolved.string();
    // Stored folders and tested paths both lose their trailing '/', so that two spellings of one
    // folder compare equal.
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
    // Duplicates are found after resolving, so a folder added once directly and once through a
    // link is kept once.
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
    // GetFolders hands out a copy and releases m_lock, so it is not held while the lock of the
    // picks table is taken.
    const std::vector<std::string> folders = GetFolders();
    for (const std::string& folder : folders)
        if (IsInside(resolved, folder))
            return true;
    return IsInUserPickedFolder(resolved, folders);
}

void AddUserPickedFolder(const char* skinFolder, const char* pickedFolder)
{
    // Both paths are resolved before the lock is taken, and a pick is dropped if either gives "".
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

bool IsAnyFileAllowed()
{
    return AnyFileAllowed().load();
}

void SetAnyFileAllowed(bool allowed)
{
    AnyFileAllowed().store(allowed);
}

CGatedPath::~CGatedPath()
{
    Reset();
}

// Gives up all the path holds and leaves it empty. Commit ends here too, after a successful move
// has cleared m_madeFolders, so that the folders now holding the file are not tried for removal.
void CGatedPath::Reset()
{
    m_quotaGate = nullptr;
    // The stage folder leaves the shared list before it is deleted, so other writes stop counting
    // it. The guard's block ends before m_staging.reset(), because dropping the last reference
    // destroys the mutex.
    if (m_staging) {
        std::lock_guard<std::mutex> guard(m_staging->lock);
        std::erase(m_staging->stageFolders, m_stageFolder);
    }
    m_staging.reset();
    Platform::CloseDescriptor(m_descriptor);
    m_descriptor = -1;
    m_path.clear();
    m_name.clear();
    if (!m_stageFolder.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_stageFolder, error);
        m_stageFolder.clear();
    }
    // Folders made for a write that never landed go with it (those still empty).
    for (auto made = m_madeFolders.rbegin(); made != m_madeFolders.rend(); ++made) {
        // The loop runs backwards because a folder must be gone before the one that contains it
        // can be removed. For "a/b", the parent "a" is opened beneath m_madeRoot and "b" removed
        // in it; for "a", the parent is "" and the name starts at 0.
        const std::string::size_type slash = made->rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : made->substr(0, slash);
        const int folder = Platform::OpenBeneath(m_madeRoot.c_str(), parent.c_str(), Platform::EBeneath::kFile);
        Platform::RemoveIn(folder, made->substr(slash == std::string::npos ? 0 : slash + 1).c_str(), true);
        Platform::CloseDescriptor(folder);
    }
    m_madeFolders.clear();
    m_madeRoot.clear();
}

namespace {

// What landing a staged write frees: the file it replaces, its size and its entry.
uint64_t FreedByReplacing(int folder, const std::string& name)
{
    namespace fs = std::filesystem;
    // Going through /proc/self/fd reaches the folder behind the descriptor, even if its path has
    // been renamed since.
    const fs::path existing = fs::path("/proc/self/fd/" + std::to_string(folder)) / name;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(existing, error);
    // A missing file, a link or a folder counts as freeing nothing; a regular file whose size
    // cannot be read still frees its entry.
    if (error || !fs::is_regular_file(status))
        return 0;
    const uint64_t old = fs::file_size(existing, error);
    return (error ? 0 : old) + CFileGate::kEntryBytes;
}

} // namespace

uint64_t CGatedPath::GetRoom() const
{
    // UINT64_MAX stands for no limit: the path is not staged, or its root is not under the quota.
    if (m_stageFolder.empty() || !m_quotaGate)
        return UINT64_MAX;
    // The path's own stage is left out, so bytes already written there do not reduce their own
    // room. If the quota leaves 10,000 bytes and the replaced file has 3,000, the result is
    // 13,000, since the old entry's cost pays for the new one.
    const uint64_t room =
        m_quotaGate->GetWriteRoomBeside(m_stageFolder) + FreedByReplacing(m_descriptor, m_name);
    return room > CFileGate::kEntryBytes ? room - CFileGate::kEntryBytes : 0;
}

bool CGatedPath::HasRoomFor(uint64_t bytes) const
{
    if (m_stageFolder.empty() || !m_quotaGate)
        return true;
    // The file it replaces frees its own size.
    const uint64_t added = bytes + CFileGate::kEntryBytes;
    const uint64_t freed = FreedByReplacing(m_descriptor, m_name);
    // Replacing 5,000 bytes with 3,000 passes without a quota check, even when the folders are
    // already over it. Testing added <= freed first also keeps the unsigned subtraction from
    // wrapping.
    return added <= freed || m_quotaGate->CheckWriteRoomBeside(added - freed, m_name.c_str(), m_stageFolder);
}

bool CGatedPath::Commit()
{
    if (m_stageFolder.empty())
        return IsOpen();
    std::error_code error;
    // The stage is a plain file that the caller fills through m_path, so its final size is known
    // here at the earliest and is weighed before the move.
    const uint64_t size = std::filesystem::file_size(m_path, error);
    if (!HasRoomFor(error ? 0 : size)) {
        Reset();
        return false;
    }
    // The target is named by folder descriptor and file name, so the file lands in the folder that
    // ReachAs opened. Whether the move succeeds or not, the Reset below empties this object and
    // removes the stage folder.
    const bool moved = Platform::ReplaceFileInFolder(m_descriptor, m_name.c_str(), m_path.c_str());
    if (moved)
        m_madeFolders.clear();
    Reset();
    return moved;
}

CFileGate::CFileGate() : m_share(std::make_shared<SWriteQuotaShare>())
{
}

CFileGate::~CFileGate() = default;

// Gives out a counted reference, so a share in use survives a ShareQuota or CopyFolders on another
// thread. m_lock is released on return, and callers lock the share afterwards, so the two locks
// are not nested here.
std::shared_ptr<SWriteQuotaShare> CFileGate::GetShare() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_share;
}

void CFileGate::SetSkinFolder(const char* folder)
{
    // A folder that cannot be resolved gives "", which takes the skin root away, as GetRoots skips
    // an empty one.
    std::string resolved = ResolvePathForAccess(folder);
    std::lock_guard<std::mutex> guard(m_lock);
    m_skinFolder = std::move(resolved);
}

void CFileGate::SetDataFolder(const char* folder)
{
    std::string resolved = ResolvePathForAccess(folder);
    std::lock_guard<std::mutex> guard(m_lock);
    m_dataFolder = std::move(resolved);
}

void CFileGate::AddFolder(const char* folder, bool writable)
{
    std::string resolved = ResolvePathForAccess(folder);
    if (resolved.empty())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    for (SRoot& known : m_folders)
        if (known.folder == resolved) {
            // Adding a folder again can grant writing but not withdraw it: read-only and then
            // writable ends writable, and so does the reverse order.
            known.writable = known.writable || writable;
            return;
        }
    m_folders.push_back({std::move(resolved), writable});
}

void CFileGate::CopyFolders(const CFileGate& other)
{
    if (&other == this)
        return;
    // Everything is copied out under the other gate's lock, which is released before this gate's
    // is taken; two gates copying from each other at once therefore cannot deadlock.
    std::string skin, data;
    std::vector<SRoot> folders;
    std::shared_ptr<SWriteQuotaShare> share;
    {
        std::lock_guard<std::mutex> guard(other.m_lock);
        skin = other.m_skinFolder;
        data = other.m_dataFolder;
        folders = other.m_folders;
        share = other.m_share;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_skinFolder = std::move(skin);
    m_dataFolder = std::move(data);
    m_folders = std::move(folders);
    // A temporary folder of this gate's own goes with its share, unless another gate holds it.
    m_share = std::move(share);
}

// Joining another gate's share brings its quota, temporary folder, list of stages and output
// budget together. Null gives this gate a fresh share with the default quota.
void CFileGate::ShareQuota(const CFileGate* other)
{
    if (other == this)
        return;
    std::shared_ptr<SWriteQuotaShare> share =
        other ? other->GetShare() : std::make_shared<SWriteQuotaShare>();
    std::lock_guard<std::mutex> guard(m_lock);
    m_share = std::move(share);
}

void CFileGate::SetWriteQuota(uint64_t bytes)
{
    // The quota is stored in the share, so the new value holds for all gates joined to it.
    const std::shared_ptr<SWriteQuotaShare> share = GetShare();
    std::lock_guard<std::mutex> guard(share->lock);
    share->quota = bytes;
}

uint64_t CFileGate::GetWriteRoom() const
{
    return GetWriteRoomBeside({});
}

uint64_t CFileGate::GetWriteRoomBeside(const std::string& ownStage) const
{
    const std::shared_ptr<SWriteQuotaShare> share = GetShare();
    // Both getters run before share->lock is taken: GetTempFolder locks that same mutex, which is
    // not recursive.
    std::vector<std::string> folders{GetTempFolder(), GetDataFolder()};
    uint64_t quota = 0;
    {
        std::lock_guard<std::mutex> guard(share->lock);
        quota = share->quota;
        // Writes staged by other paths count as used space before they land, so several open
        // writes cannot each claim the same room.
        for (const std::string& stage : share->stageFolders)
            if (stage != ownStage)
                folders.push_back(stage);
    }
    // Usage is measured on disk at each call instead of being tracked, so files deleted by
    // whatever means give their room back. The sum carries over from folder to folder, and the
    // walks stop early once it passes the quota.
    uint64_t used = 0;
    for (const std::string& folder : folders)
        if (!folder.empty())
            used = AddTreeBytes(folder, used, quota);
    return used >= quota ? 0 : quota - used;
}

bool CFileGate::CheckWriteRoom(uint64_t bytes, const char* what) const
{
    return CheckWriteRoomBeside(bytes, what, {});
}

bool CFileGate::CheckWriteRoomBeside(uint64_t bytes, const char* what, const std::string& ownStage) const
{
    // The any-file setting is tested first, which also spares the walk through the folders.
    if (IsAnyFileAllowed() || bytes <= GetWriteRoomBeside(ownStage))
        return true;
    uint64_t quota = 0;
    {
        const std::shared_ptr<SWriteQuotaShare> share = GetShare();
        std::lock_guard<std::mutex> guard(share->lock);
        quota = share->quota;
    }
    // Shifting by 20 gives whole MB: 52,428,800 bytes show as 50, and a quota below 1,048,576
    // shows as 0.
    Warn("'" + CoreUtilities::ShortenQuoted(what ? what : "") + "' would take the skin's data folders past their " +
         std::to_string(quota >> 20) + " MB quota; not written");
    return false;
}

std::shared_ptr<CoreUtilities::COutputBudget> CFileGate::GetOutput() const
{
    std::shared_ptr<SWriteQuotaShare> share = GetShare();
    // Taken before the share is moved from. The returned pointer leads to the budget but counts
    // references on the whole share, so the budget stays alive for its holder even if this gate
    // changes to another share.
    CoreUtilities::COutputBudget* output = &share->output;
    return {std::move(share), output};
}

void CFileGate::Warn(std::string_view text) const
{
    GetOutput()->Warn(text);
}

// Takes away the folders but keeps the share, so the temporary folder stays a root and the quota
// goes on applying.
void CFileGate::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_skinFolder.clear();
    m_dataFolder.clear();
    m_folders.clear();
}

std::string CFileGate::GetSkinFolder() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_skinFolder;
}

std::string CFileGate::GetDataFolder() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dataFolder;
}

std::string CFileGate::GetTempFolder() const
{
    const std::shared_ptr<SWriteQuotaShare> share = GetShare();
    std::lock_guard<std::mutex> guard(share->lock);
    // Created on first use under the share's lock, so gates and threads that ask at once get one
    // folder between them. After a failure the string is still empty and the next call tries
    // again.
    if (share->tempFolder.empty()) {
        const std::string base = PrivateFolderBase();
        share->tempFolder =
            ResolvePathForAccess(Platform::MakePrivateFolder(base.c_str(), "orlo-skin-").c_str());
    }
    return share->tempFolder;
}

void CFileGate::AddUserPick(const char* path) const
{
    const std::string skin = GetSkinFolder();
    // Without a skin folder the pick has no skin to join; the skin's own temporary folder keys it.
    AddUserPickedFolder(skin.empty() ? GetTempFolder().c_str() : skin.c_str(), path);
}

std::vector<CFileGate::SRoot> CFileGate::GetRoots(EFileAccess access) const
{
    // Fetched before m_lock is taken below, because GetTempFolder locks it through GetShare.
    const std::string temp = GetTempFolder();
    std::vector<SRoot> roots;
    // The user's picks are kept per skin folder; the folders a script engine is given are its
    // skin's.
    std::vector<std::string> keys{temp};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_skinFolder.empty())
            roots.push_back({m_skinFolder, false});
        if (!m_dataFolder.empty())
            roots.push_back({m_dataFolder, true});
        roots.insert(roots.end(), m_folders.begin(), m_folders.end());
        if (!m_skinFolder.empty())
            keys.push_back(m_skinFolder);
        for (const SRoot& folder : m_folders)
            keys.push_back(folder.folder);
    }
    if (!temp.empty())
        roots.push_back({temp, true});
    for (const std::string& key : keys)
        for (std::string& picked : GetUserPicks(key))
            roots.push_back({std::move(picked), true});
    // Read-only roots are dropped at the end, not treated as a refusal: a path in a data folder
    // that lies inside the read-only skin folder still matches the writable data root.
    if (access == EFileAccess::kWrite)
        std::erase_if(roots, [](const SRoot& root) { return !root.writable; });
    return roots;
}

// Judges the path without opening anything; the Reach methods repeat the match and bind the result
// to a descriptor.
bool CFileGate::IsAllowed(const char* path, EFileAccess access) const
{
    if (IsAnyFileAllowed())
        return path != nullptr && *path != '\0';
    const std::string resolved = ResolvePathForAccess(path);
    if (resolved.empty())
        return false;
    for (const SRoot& root : GetRoots(access))
        if (IsInside(resolved, root.folder))
            return true;
    return false;
}

bool CFileGate::Reach(const char* path, EFileAccess access, CGatedPath& reached) const
{
    return ReachAs(path, access == EFileAccess::kWrite ? EReach::kStaged : EReach::kRead, reached);
}

bool CFileGate::ReachInPlace(const char* path, bool create, CGatedPath& reached) const
{
    return ReachAs(path, create ? EReach::kInPlaceCreate : EReach::kInPlace, reached);
}

bool CFileGate::MakeFolder(const char* path) const
{
    CGatedPath parent;
    if (!ReachAs(path, EReach::kFolderOf, parent))
        return false;
    // m_quotaGate is set when the new folder would lie in the data or temporary folder, and the
    // folder then costs one entry.
    if (parent.m_quotaGate && !CheckWriteRoom(kEntryBytes, path))
        return false;
    std::error_code error;
    // A negative descriptor here means that the any-file setting is on: ReachAs then succeeds with
    // nothing but m_path filled in, and the plain path is used.
    return parent.m_descriptor < 0 ? std::filesystem::create_directory(path, error)
                                   : Platform::MakeFolderIn(parent.m_descriptor, parent.m_name.c_str());
}

bool CFileGate::Remove(const char* path, bool folder) const
{
    CGatedPath parent;
    if (!ReachAs(path, EReach::kFolderOf, parent))
        return false;
    if (parent.m_descriptor >= 0)
        return Platform::RemoveIn(parent.m_descriptor, parent.m_name.c_str(), folder);
    std::error_code error;
    // The entry must be of the kind asked for: a file is not removed when folder is true, nor a
    // folder when it is false.
    return std::filesystem::is_directory(path, error) == folder && std::filesystem::remove(path, error);
}

bool CFileGate::Move(const char* from, const char* to) const
{
    CGatedPath source, target;
    // Both ends need a writable root, as a move takes an entry out of one folder and puts it into
    // another.
    if (!ReachAs(from, EReach::kFolderOf, source) || !ReachAs(to, EReach::kFolderOf, target))
        return false;
    // What moves in from outside the quota's folders (a folder the user picked) counts, all of it.
    if (target.m_quotaGate && !source.m_quotaGate && source.m_descriptor >= 0) {
        namespace fs = std::filesystem;
        const fs::path entry = fs::path("/proc/self/fd/" + std::to_string(source.m_descriptor)) / source.m_name;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(entry, error);
        uint64_t bytes = kEntryBytes;
        if (fs::is_regular_file(status)) {
            const uint64_t size = fs::file_size(entry, error);
            bytes += error ? 0 : size;
        } else if (fs::is_directory(status)) {
            // Starts from the cost of the folder's own entry and stops once past the room left,
            // which is all the check below needs in order to refuse.
            bytes = AddTreeBytes(entry.string(), bytes, GetWriteRoom());
        }
        if (!CheckWriteRoom(bytes, to))
            return false;
    }
    if (source.m_descriptor >= 0 && target.m_descriptor >= 0)
        return Platform::MoveBetween(source.m_descriptor, source.m_name.c_str(), target.m_descriptor,
                                     target.m_name.c_str());
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return !error;
}

// Goes through the roots in GetRoots order and fills reached from the first one beneath which the
// path opens. If that open fails, the next root is tried; a failure after it ends the search with
// false. kRead and the in-place modes yield an open descriptor with a path to it, kStaged a
// private file to be landed by Commit, and kFolderOf the containing folder with the entry's name.
bool CFileGate::ReachAs(const char* path, EReach how, CGatedPath& reached) const
{
    reached.Reset();
    if (path == nullptr || *path == '\0')
        return false;
    if (IsAnyFileAllowed()) {
        reached.m_path = path;
        return true;
    }
    if (IsPathTooLong(path))
        return false;
    const bool write = how != EReach::kRead;
    const EFileAccess access = write ? EFileAccess::kWrite : EFileAccess::kRead;
    std::string resolved;
    if (how == EReach::kFolderOf) {
        // The entry itself, not what a link of that name points to.
        const std::filesystem::path whole = std::filesystem::path(path).lexically_normal();
        const std::string name = whole.filename().string();
        const std::string folder =
            ResolvePathForAccess(whole.has_parent_path() ? whole.parent_path().c_str() : ".");
        // "a/b/" has an empty last name and "x/.." normalises to "."; neither names an entry
        // within a parent folder, so both are refused.
        if (name.empty() || name == "." || name == ".." || folder.empty())
            return false;
        resolved = (std::filesystem::path(folder) / name).string();
    } else {
        resolved = ResolvePathForAccess(path);
    }
    for (const SRoot& root : GetRoots(access)) {
        if (resolved.empty() || !IsInside(resolved, root.folder))
            continue;
        // The data folder is made at the first write to it, because the open below needs its root
        // to exist.
        if (write && root.folder == GetDataFolder()) {
            std::error_code error;
            std::filesystem::create_directories(root.folder, error);
        }
        // Writes into added folders or the user's picks are not charged; the quota covers the data
        // and temporary folders.
        const bool underQuota = write && (root.folder == GetDataFolder() || root.folder == GetTempFolder());
        // A root that is the path itself (a file the user picked) is reached from its folder.
        std::string base = root.folder;
        // For the root "/s/data" and the path "/s/data/a/b.txt" this is "/a/b.txt"; an entry
        // operation then opens "/a" and a read the whole of it. For a picked file "/m/x.wav" it is
        // empty, and the base becomes "/m" with "/x.wav" beneath it.
        std::string relative = resolved.substr(root.folder.size());
        if (relative.empty()) {
            const std::filesystem::path whole(resolved);
            base = whole.parent_path().string();
            relative = "/" + whole.filename().string();
        }
        // A new entry counts against the quota before it is made: the folders made on the way, and
        // a file made in place.
        const uint64_t newFile = how == EReach::kInPlaceCreate ? 1 : 0;
        // Two folders to make and a new file in place ask for three entries at once. For a staged
        // write the folders alone are asked for here, since Commit weighs the file.
        const auto mayMake = [&](int count) {
            return !underQuota || CheckWriteRoom((uint64_t(count) + newFile) * kEntryBytes, path);
        };
        // An entry operation acts on the entry itself: its folder is opened, nothing made on the way.
        const int descriptor =
            how == EReach::kFolderOf
                ? Platform::OpenBeneath(base.c_str(), relative.substr(0, relative.rfind('/')).c_str(),
                                        Platform::EBeneath::kFile)
                : Platform::OpenBeneath(base.c_str(), relative.c_str(),
                                        write ? Platform::EBeneath::kParent : Platform::EBeneath::kFile,
                                        mayMake, &reached.m_madeFolders);
        // Recorded before the descriptor is tested, so that the Reset after a failed open can
        // remove the folders made on the way.
        if (!reached.m_madeFolders.empty())
            reached.m_madeRoot = base;
        if (descriptor < 0) {
            reached.Reset();
            continue;
        }
        if (!write && !Platform::IsFileOrFolderDescriptor(descriptor)) {
            Platform::CloseDescriptor(descriptor);
            return false;
        }
        const std::string name = std::filesystem::path(resolved).filename().string();
        if (how == EReach::kFolderOf) {
            reached.m_quotaGate = underQuota ? this : nullptr;
            reached.m_descriptor = descriptor;
            reached.m_name = name;
            reached.m_path = path;
            return true;
        }
        if (how == EReach::kInPlace || how == EReach::kInPlaceCreate) {
            // If folders were made, mayMake has already included the file's entry, so it is
            // weighed here just for a file that is new in an existing folder.
            if (how == EReach::kInPlaceCreate && reached.m_madeFolders.empty() && underQuota &&
                !Platform::HasEntryIn(descriptor, name.c_str()) && !CheckWriteRoom(kEntryBytes, path)) {
                Platform::CloseDescriptor(descriptor);
                return false;
            }
            const int file =
                Platform::OpenFileInFolder(descriptor, name.c_str(), how == EReach::kInPlaceCreate);
            Platform::CloseDescriptor(descriptor);
            if (file < 0) {
                reached.Reset();
                return false;
            }
            reached.m_madeFolders.clear(); // they hold the file now
            reached.m_descriptor = file;
            // Opening this path leads to the file behind the descriptor, whatever the original
            // name points to by then. It works until Reset closes the descriptor.
            reached.m_path = "/proc/self/fd/" + std::to_string(file);
            return true;
        }
        reached.m_descriptor = descriptor;
        if (how == EReach::kRead) {
            reached.m_path = "/proc/self/fd/" + std::to_string(descriptor);
            return true;
        }
        // Written by name where no skin can reach, then moved in through the folder's descriptor.
        reached.m_stageFolder = Platform::MakePrivateFolder(PrivateFolderBase().c_str(), "orlo-save-");
        if (reached.m_stageFolder.empty()) {
            reached.Reset();
            return false;
        }
        reached.m_name = name;
        reached.m_path = reached.m_stageFolder + "/" + name;
        // The path borrows this gate for GetRoom and Commit, so the gate must outlive a staged
        // write under the quota.
        reached.m_quotaGate = underQuota ? this : nullptr;
        if (underQuota) {
            // The path keeps its own reference to the share, so Reset takes the stage off the list
            // it was put on, even if the gate has moved to another share.
            reached.m_staging = GetShare();
            std::lock_guard<std::mutex> guard(reached.m_staging->lock);
            reached.m_staging->stageFolders.push_back(reached.m_stageFolder);
        }
        return true;
    }
    return false;
}

} // namespace Orlo::System
