/*
 * Scans folder trees for files and subfolders and writes the matches into model collections.
 * Execute checks the pattern lists, stops the previous scan and copies the settings into a fresh
 * SScanRun, which WalkScan then fills, on a worker thread or in place. Publish and Fill turn the
 * found entries into item texts through the runner, for a threaded scan by way of the invoker. The
 * run's go flag ties the steps together: clearing it ends the walk, blocks a pending publication
 * and breaks off a fill between two writes.
 */
#include "appengine/modelactions/scan_directory_action.h"

#include <algorithm>
#include <utility>

#include "appengine/model/collection_interfaces.h"
#include "appengine/model/model_view_lookups.h"
#include "appengine/modelactions/sequence_action.h"
#include "appengine/skin/attribute_readers.h"
#include "core/output_budget.h"
#include "core/text_utilities.h"
#include "datamodel/string_capture.h"
#include "system/directory_walker.h"
#include "system/folder_access.h"
#include "system/shell.h"
#include "system/thread_invokers.h"
#include "system/thread_object.h"

namespace Orlo::AppEngine::ModelActions {

namespace {

const bool g_scanDirectoryRegistered = AddBuiltinModelActionType(
    "ScanDirectory", [] { return static_cast<ICustomActionFactory*>(new CScanDirectoryActionFactory); });

// An empty pattern list matches nothing here, while for a scan it means no filter; callers
// therefore test for emptiness first.
bool MatchesAny(const std::string& path, const std::vector<std::string>& patterns)
{
    for (const std::string& pattern : patterns) {
        if (CoreUtilities::WildcardMatch(path.c_str(), pattern.c_str(), false))
            return true;
    }
    return false;
}

// The ';' list without empty pieces, each normalised as a path when asked. Every entry is
// matched against each piece, so a list past the bounds is refused before it is split.
bool Patterns(const std::string& list, bool asPaths, std::vector<std::string>& patterns)
{
    using Action = CScanDirectoryAction;
    // Pieces are counted by their separators, empty ones included: 255 semicolons make 256 pieces
    // and pass, 256 make 257 and are refused.
    if (list.size() > Action::kMaxListBytes ||
        std::count(list.begin(), list.end(), ';') >= std::ptrdiff_t(Action::kMaxListPieces))
        return false;
    for (std::string& piece : SplitList(list)) {
        // "a;;b" splits into "a", "" and "b"; the empty piece is dropped here.
        if (!piece.empty())
            patterns.push_back(asPaths ? NormalizedPath(piece) : std::move(piece));
    }
    return true;
}

// Recursive walk over one run, whose lists it fills in place; the run must outlive it. The limit
// object is shared by every Folder call, so its bounds cover the scan as a whole and not each
// start.
class CWalk
{
public:
    explicit CWalk(SScanRun& run) : m_run(run), m_limit("ScanDirectory") {}

    // Links are neither listed nor entered, and a folder is walked once.
    void Folder(const std::string& root, const std::string& relative, int depth)
    {
        const std::string folder = relative.empty() ? root : JoinPath(root, relative);
        if (!m_limit.Enter(folder.c_str()))
            return;
        // The walker counts what it reads: a huge folder is not read past the bound.
        System::CSortedDirectoryWalker walker(folder.c_str(), 1, &m_limit);
        // The flag is read before each entry, so a stop takes effect within a folder too. It only
        // asks for an end and guards no other data, hence the relaxed order.
        for (walker.First(); !walker.IsDone() && m_run.go.load(std::memory_order_relaxed); walker.Next()) {
            const std::string name = walker.GetValue();
            if (walker.IsLink())
                continue;
            // Subfolders are handled even when folders are not listed, because the recursion goes
            // through them.
            if (walker.IsFolder())
                SubFolder(root, relative, name, depth);
            else if (m_run.listFiles)
                File(root, relative, name);
        }
    }

private:
    void SubFolder(const std::string& root, const std::string& relative, const std::string& name, int depth)
    {
        // Entering ".." would climb out of the start folder.
        if (name == "." || name == "..")
            return;
        const std::string path = relative.empty() ? name : JoinPath(relative, name);
        // Listing and entering are decided apart: a folder that fails the wildcards is still
        // entered, since files below it may match. With one shared list, a folder is added before
        // its contents.
        if (m_run.listFolders && (m_run.wildcards.empty() || MatchesAny(path, m_run.wildcards)))
            (m_run.oneList ? m_run.files : m_run.folders).push_back({root, relative, name});
        // A start has depth 0. With maxDepth 2 its children are entered at depth 1 and theirs at
        // 2; folders found there can still be listed but are not entered.
        if (m_run.recursive && depth < m_run.maxDepth)
            Folder(root, path, depth + 1);
    }

    void File(const std::string& root, const std::string& relative, const std::string& name)
    {
        // Wildcards see the path relative to the start, normalised like the patterns, and not just
        // the file name.
        const std::string path = NormalizedPath(relative.empty() ? name : JoinPath(relative, name));
        if (!m_run.wildcards.empty() && !MatchesAny(path, m_run.wildcards))
            return;
        if (!m_run.fileTypes.empty()) {
            // Types are compared as whole texts, not as patterns: an entry must equal "*" plus the
            // extension exactly, letter case included.
            const std::string type = "*" + TakeText(System::GetFileExtension(name.c_str()));
            bool listed = false;
            for (const std::string& entry : m_run.fileTypes)
                listed = listed || entry == type;
            if (!listed)
                return;
        }
        m_run.files.push_back({root, relative, name});
    }

    SScanRun& m_run;
    System::CTreeWalkLimit m_limit;
};

void SetItemString(DataModel::ICollectionItem& item, const char* id, const std::string& value)
{
    item.WithObject(id, [&](Runtime::IDynamicObject& object) {
        // An object that does not offer the capture interface is left unchanged.
        auto* string = Runtime::GetInterface<Runtime::ICaptureStringObject>(object);
        if (!string)
            return;
        string->BeginCapture();
        string->SetValue(value.c_str());
        string->EndCapture();
    });
}

} // namespace

std::string NormalizedPath(const std::string& path)
{
    Core::CCharString text(path.c_str());
    // Normalising edits the text in place, so it works on a copy and the caller's string stays as
    // it was.
    System::NormalizePath(text);
    return text.GetString();
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    Core::CCharString path(folder.c_str());
    System::AppendToPath(path, name.c_str());
    return path.GetString();
}

// Takes ownership: the pointer is dead after the call, and it must come from new[]. Null gives an
// empty string, and deleting null does nothing.
std::string TakeText(char* text)
{
    std::string copy(text ? text : "");
    delete[] text;
    return copy;
}

void WalkScan(SScanRun& run)
{
    // One walker serves all starts, so a start that an earlier one already covered is not walked
    // twice.
    CWalk walk(run);
    for (const auto& [root, relative] : run.starts) {
        if (!run.go.load(std::memory_order_relaxed))
            return;
        walk.Folder(root, relative, 0);
    }
}

CScanDirectoryAction::CScanDirectoryAction(const Containers::IConstNamedAttributes& attributes)
    : m_recursive(IsTrue(attributes, "recursive")), m_threaded(IsTrue(attributes, "threaded")),
      m_fileExtensions(IsTrue(attributes, "file_extensions")),
      m_workCommand(this, &CScanDirectoryAction::RunWorker)
{
    (void)g_scanDirectoryRegistered;
    // A missing attribute reads as empty text, which later means "not set". Objects named by these
    // ids are looked up in Connect.
    auto text = [&](const char* name) {
        const char* value = attributes.GetValue(name);
        return std::string(value ? value : "");
    };
    m_directoryStringId = text("directory_string_id");
    m_wildcards = text("wildcards");
    m_wildcardsStringId = text("wildcards_string_id");
    m_fileTypes = text("file_types");
    m_filesCollectionId = text("files_collection_id");
    m_foldersCollectionId = text("dirs_collection_id");
    m_roots.AddFolders(text("root_path").c_str(), ';');
}

CScanDirectoryAction::~CScanDirectoryAction()
{
    // The worker uses members of this object, so it has to be finished before they are destroyed.
    Disconnect();
}

bool CScanDirectoryAction::Connect(IAppModelConnect& model)
{
    Core::IMessageLog* log = ContextLog(GetContext());
    m_gate = model.GetFileGate();
    m_runner.Connect(model);
    if (m_threaded)
        m_invoker = std::make_unique<System::CCancellableThreadInvoker>(model.GetThreadInvoker());
    if (!m_directoryStringId.empty())
        m_directoryString = GetConstCaptureString(model, m_directoryStringId.c_str(), log, "string");
    if (!m_wildcardsStringId.empty())
        m_wildcardsString = GetConstCaptureString(model, m_wildcardsStringId.c_str(), log, "string");
    // An empty id gives null without a lookup, and that kind of entry is then not listed.
    auto collection = [&](const std::string& id) -> DataModel::ICollection* {
        if (id.empty())
            return nullptr;
        DataModel::ICollection* found = GetCollection(model, id.c_str(), log, "collection");
        // Before the collection exists (pre-parse) its item objects are named as well.
        if (!found) {
            // For the id "files" this asks for "files[].name" and so on, the same four fields that
            // Fill writes.
            for (const char* sub : {"[].name", "[].path", "[].relative_path", "[].absolute_path"})
                model.GetObject((id + sub).c_str());
        }
        return found;
    };
    m_filesCollection = collection(m_filesCollectionId);
    m_foldersCollection = collection(m_foldersCollectionId);
    return m_filesCollection != nullptr;
}

void CScanDirectoryAction::StopRun()
{
    if (m_run)
        m_run->go.store(false, std::memory_order_relaxed);
    // Waits even when m_run is null: CancelRun drops the run but leaves the walker to finish by
    // itself. After the wait the worker no longer touches this object.
    if (m_thread)
        m_thread->Wait(-1);
}

void CScanDirectoryAction::CancelRun()
{
    // Does not wait. The walker holds its own reference, so the run stays alive until it is done,
    // and Publish rejects it because it is no longer m_run.
    if (m_run)
        m_run->go.store(false, std::memory_order_relaxed);
    m_run.reset();
}

void CScanDirectoryAction::Disconnect()
{
    // Must come before the invoker is released, as the worker posts its result through it.
    StopRun();
    m_run.reset();
    if (m_invoker) {
        m_invoker->SetEnabled(false);
        m_invoker.reset(); // drops a publication still on its way
    }
    m_gate = nullptr;
    m_directoryString = nullptr;
    m_wildcardsString = nullptr;
    m_filesCollection = nullptr;
    m_foldersCollection = nullptr;
}

void CScanDirectoryAction::Execute()
{
    std::string wildcards = m_wildcards;
    // A connected string replaces the attribute even when it is empty, which then means no filter.
    if (m_wildcardsString) {
        const char* value = m_wildcardsString->GetValue();
        wildcards = value ? value : "";
    }
    if (!m_filesCollection && !m_foldersCollection)
        return;
    std::vector<std::string> patterns;
    std::vector<std::string> fileTypes;
    // Checked before StopRun, so a refused list leaves an earlier scan running.
    const char* refused = !Patterns(wildcards, true, patterns)         ? "wildcards"
                          : !Patterns(m_fileTypes, false, fileTypes) ? "file_types"
                                                                       : nullptr;
    if (refused) {
        CoreUtilities::WarnOutput(m_gate ? m_gate->GetOutput().get() : nullptr,
                                  std::string("ScanDirectory: the ") + refused + " list holds more than " +
                                      std::to_string(kMaxListPieces) + " entries or " +
                                      std::to_string(kMaxListBytes) + " bytes; refused");
        return;
    }
    // The old walker must have ended before m_threadRun is set and the thread started again.
    StopRun();

    auto run = std::make_shared<SScanRun>();
    run->roots = m_roots;
    // A lone "*.*" becomes an empty list, meaning everything, so a name without a dot such as
    // "Makefile" is listed too.
    if (!(patterns.size() == 1 && patterns[0] == "*.*"))
        run->wildcards = std::move(patterns);
    run->fileTypes = std::move(fileTypes);
    run->recursive = m_recursive;
    run->listFiles = m_filesCollection != nullptr;
    run->listFolders = m_foldersCollection != nullptr;
    // With one collection for both kinds, two fills would overwrite each other from index 0, so
    // the walk gathers everything in files.
    run->oneList = m_filesCollection && m_filesCollection == m_foldersCollection;
    run->maxDepth = m_maxDepth;
    const char* directory = m_directoryString ? m_directoryString->GetValue() : nullptr;
    // All roots are walked when no string is connected, or when it is empty and roots exist.
    // Otherwise the string names the single start.
    if (!m_directoryString || ((!directory || !*directory) && !m_roots.IsEmpty())) {
        for (int i = 0; i < m_roots.GetCount(); ++i)
            run->starts.emplace_back(m_roots.GetFolder(i), "");
    } else {
        Core::CCharString path(directory ? directory : "");
        // Normalising costs with the length: a path no file can have is refused as it is.
        if (!System::IsPathTooLong(path.GetString())) {
            System::NormalizePath(path);
            m_roots.ResolvePath(path, true, -1);
        }
        // Added even when too long, so that the check below reports it.
        run->starts.emplace_back(path.GetString(), "");
    }
    // Only folders the skin may read are walked.
    std::erase_if(run->starts, [this](const auto& start) {
        const bool tooLong = System::IsPathTooLong(start.first);
        if (!tooLong && (!m_gate || m_gate->IsAllowed(start.first.c_str(), System::EFileAccess::kRead)))
            return false;
        const std::string why = tooLong ? "' " + std::string(System::kPathTooLongText) + "; refused"
                                        : "' lies outside the folders the skin may read; refused";
        CoreUtilities::WarnOutput(m_gate ? m_gate->GetOutput().get() : nullptr,
                                  "ScanDirectory: '" + CoreUtilities::ShortenQuoted(start.first) + why);
        return true;
    });
    // If every start was refused, the run goes on with none and Publish empties the collections.
    m_run = run;
    // Noted now because a threaded scan publishes later, when the user's gesture has passed.
    run->input = System::IsInUserGesture();

    if (m_threaded && m_invoker) {
        if (!m_thread)
            m_thread = std::make_unique<System::CCommandThread>(&m_workCommand, false, false);
        m_threadRun = run;
        // On success the results arrive through RunWorker. If the thread does not start, the scan
        // runs below instead.
        if (m_thread->Start(-1.0f))
            return;
        m_threadRun.reset();
    }
    // A timer scanning a large tree held the host's loop at each tick outside the skin's share.
    m_runner.Run(
        "ScanDirectory",
        [&] {
            WalkScan(*run);
            if (run->go.load(std::memory_order_relaxed))
                Publish(run);
        },
        run->input);
}

void CScanDirectoryAction::RunWorker()
{
    // Moving empties the member, so only this call and the posted command keep the run alive on
    // the worker's side.
    std::shared_ptr<SScanRun> run = std::move(m_threadRun);
    if (!run)
        return;
    // The walk touches only the run; the collections are left to the posted command.
    WalkScan(*run);
    if (!run->go.load(std::memory_order_relaxed))
        return;
    // The invoker owns the command, also when it refuses it.
    m_invoker->InvokeAsync(
        Core::MakeCommand([this, run] { m_runner.Run("ScanDirectory", [&] { Publish(run); }, run->input); })
            .release(),
        true);
}

void CScanDirectoryAction::Publish(const std::shared_ptr<SScanRun>& run)
{
    // A stopped or replaced scan publishes nothing, nor one whose scope stopped meanwhile.
    if (run != m_run || !run->go.load(std::memory_order_relaxed) || !IsScopeRunning())
        return;
    // A false result means the run was stopped and this object may be gone, so no member may be
    // read after it.
    if (m_foldersCollection && m_foldersCollection != m_filesCollection &&
        !Fill(*m_foldersCollection, run->folders, run))
        return;
    if (m_filesCollection)
        Fill(*m_filesCollection, run->files, run);
}

bool CScanDirectoryAction::Fill(DataModel::ICollection& collection, std::vector<SScanEntry>& entries,
                                const std::shared_ptr<SScanRun>& run)
{
    // Every write may reach the skin's listeners; once a newer run or Disconnect stopped this one,
    // the rest would write stale entries over the newer ones, or into a collection gone (only the
    // run is read to learn that: the action itself may be gone with the model).
    const auto ended = [&] { return !run->go.load(std::memory_order_relaxed); };
    // Resized up front: five old items and three entries leave three items, with no stale ones
    // behind.
    collection.SetCount(int(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (ended())
            return false;
        const int index = int(i);
        // A listener may have shrunk the collection meanwhile: with two items left at index 4, it
        // grows back to five.
        if (index >= collection.GetCount())
            collection.SetCount(index + 1);
        if (ended())
            return false;
        DataModel::ICollectionItem* item = collection.GetItem(index);
        if (!item)
            continue;
        const SScanEntry& entry = entries[i];
        std::string name = entry.name;
        // Only the name field loses its extension; the path fields keep the full file name.
        if (!m_fileExtensions)
            name = TakeText(System::GetFileNameWithoutExtension(entry.name.c_str()));
        const std::string relative =
            entry.relative.empty() ? entry.name : JoinPath(entry.relative, entry.name);
        const std::string absolute = NormalizedPath(JoinPath(entry.root, relative));
        Core::CCharString path(absolute.c_str());
        // The call gets a path it can change. When no root contains it, the absolute text is put
        // back.
        if (m_roots.FindContainingFolder(path) < 0)
            path = absolute.c_str();
        // All four texts are built before the first write, so the loop below needs no member of
        // the action, which a listener may have destroyed.
        const std::pair<const char*, std::string> values[] = {
            {"name", name}, {"relative_path", relative}, {"absolute_path", absolute}, {"path", path.GetString()}};
        for (const auto& [id, value] : values) {
            if (ended())
                return false;
            SetItemString(*item, id, value);
        }
    }
    entries.clear();
    // Checked once more because listeners of the last write may have stopped the run, and Publish
    // relies on the answer before it reads its members.
    return !ended();
}

} // namespace Orlo::AppEngine::ModelActions
