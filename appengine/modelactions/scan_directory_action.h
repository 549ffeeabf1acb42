#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "core/command.h"
#include "core/object_dictionary.h"
#include "system/paths.h"

namespace Orlo::DataModel {
class ICollection;
} // namespace Orlo::DataModel

namespace Orlo::System {
class CCancellableThreadInvoker;
class CCommandThread;
} // namespace Orlo::System

namespace Orlo::AppEngine::ModelActions {

// One listed entry: its root folder, the folder relative to the root and its name.
struct SScanEntry
{
    std::string root;
    std::string relative;
    std::string name;
};

// What one scan walks and what it found. The walk reads only its own copy of the settings, so it
// may run on a worker thread; go is cleared to stop it (checked between entries).
struct SScanRun
{
    std::atomic<bool> go{true};
    System::CRootPathList roots;
    // Walked in order: root and relative folder.
    std::vector<std::pair<std::string, std::string>> starts;
    std::vector<std::string> wildcards;
    std::vector<std::string> fileTypes;
    bool recursive = false;
    bool listFiles = false;
    bool listFolders = false;
    bool oneList = false; // folders and files go to the same collection
    int maxDepth = 0;
    bool input = false; // asked inside the user's click or key
    std::vector<SScanEntry> files;
    std::vector<SScanEntry> folders;
};

// Path texts of the actions that walk folders.
std::string NormalizedPath(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);
// The text of a new[] string, which is freed.
std::string TakeText(char* text);

// Walks a run's folders (sorted by base name) into its lists. Folders already entered on the
// walk (by device and node: links to "." or "..", loops of links) are not entered again, and
// nothing deeper than maxDepth levels below a start is entered.
void WalkScan(SScanRun& run);

// "ScanDirectory": lists the files and folders of a tree into collections, optionally on a
// worker thread; the collections are filled on the model's thread. Its scope stopping (its item
// retired) stops the run and drops what it found: nothing is published into a stopped scope.
// Model thread only (the walk itself aside).
class CScanDirectoryAction final : public CAsyncCustomAction
{
public:
    static constexpr int kDefaultMaxDepth = 64;
    // Every entry is matched against each wildcard and file type: a longer list is refused with
    // a warning, and the collections stay as they are.
    static constexpr size_t kMaxListPieces = 256;
    static constexpr size_t kMaxListBytes = 8192;

    explicit CScanDirectoryAction(const Containers::IConstNamedAttributes& attributes);
    ~CScanDirectoryAction() override;

    // Levels below a start folder that a recursive scan enters at most.
    void SetMaxDepth(int depth) { m_maxDepth = depth; }
    bool IsThreaded() const { return m_threaded; }
    // What runs the walk on the model's thread and the filling of the collections as the skin's
    // work (it may refuse them: the collections stay as they are).
    void SetRestoreRunner(SkinRestoreRunner runner) { m_runner.Set(std::move(runner)); }

    // ICustomAction
    bool Connect(IAppModelConnect& model) override;
    // Stops a running walk (returns once the walker sees the flag) and drops its results.
    void Disconnect() override;
    void Execute() override;

private:
    // CAsyncCustomAction: the walk is told to stop (the next run, or Disconnect, waits for it).
    void CancelRun() override;
    void StopRun();
    void RunWorker();
    void Publish(const std::shared_ptr<SScanRun>& run);
    // False when the fill stopped because run was stopped under it (a listener of the collection
    // ran the scan again, or disconnected it).
    bool Fill(DataModel::ICollection& collection, std::vector<SScanEntry>& entries,
              const std::shared_ptr<SScanRun>& run);

    bool m_recursive;
    bool m_threaded;
    bool m_fileExtensions;
    std::string m_directoryStringId;
    std::string m_wildcards;
    std::string m_wildcardsStringId;
    std::string m_fileTypes;
    std::string m_filesCollectionId;
    std::string m_foldersCollectionId;
    System::CRootPathList m_roots;
    int m_maxDepth = kDefaultMaxDepth;
    CSkinWorkRunner m_runner;

    const System::CFileGate* m_gate = nullptr;
    Runtime::IConstCaptureStringObject* m_directoryString = nullptr;
    Runtime::IConstCaptureStringObject* m_wildcardsString = nullptr;
    DataModel::ICollection* m_filesCollection = nullptr;
    DataModel::ICollection* m_foldersCollection = nullptr;

    std::shared_ptr<SScanRun> m_run; // the latest; only its results are published
    // The run handed to the walker thread: set before it starts, read only by it, so a cancel on
    // the model's thread (which drops m_run) never races the walker's read.
    std::shared_ptr<SScanRun> m_threadRun;
    Core::TCommand<CScanDirectoryAction> m_workCommand;
    std::unique_ptr<System::CCommandThread> m_thread;
    std::unique_ptr<System::CCancellableThreadInvoker> m_invoker;
};

using CScanDirectoryActionFactory = TRestoreRunnerFactory<CScanDirectoryAction>;

} // namespace Orlo::AppEngine::ModelActions
