#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/named_attributes.h"

namespace Orlo::Core {
class CScope;
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::System {
class IPerformanceCounter;
} // namespace Orlo::System

// The model root's options, the script elements, worker models and the identifier list elements
// of a model document's parse pass.
namespace Orlo::AppEngine {

class CSkinModelFactory;
class CSkinParser;

// What the factories that build one skin's worker models share, and where one of them stands.
// The factories of the skin's collection items and nested skins are given the one of the factory
// that builds them: a COLLECTION of 40 items each declaring a worker started 41 threads, and a
// chain of documents whose items declared the next one's worker nested without end.
struct CWorkerModelContext
{
    // Worker documents nest at most this deep (a worker's document declaring a worker, and so on).
    static constexpr int kMaxNesting = 4;
    static constexpr int kDefaultMaxWorkers = 16;

    // Shared by a skin's factory and every factory that builds one of its workers, items or
    // nested skins.
    struct CBudget
    {
        // Workers of the whole skin running now, nested ones included; each has a thread of its
        // own and holds its place from before its document is read until it is disconnected
        // (its collection item removed, its model torn down).
        int maxWorkers = kDefaultMaxWorkers;
        std::atomic<int> workers{0};
        // Workers disconnected and not destroyed yet (a removed item's, deleted at its model's
        // next turn): their threads still run, so they and the running ones stay within twice
        // the cap.
        std::atomic<int> leaving{0};
        // Times the workers' timers (borrowed); null: the system's counter.
        const System::IPerformanceCounter* counter = nullptr;
        // The skin model's log (borrowed, as the model's memory share's): a refusal inside a
        // collection item, whose own messages are not passed on, is told there once.
        Core::IMessageLog* log = nullptr;
        bool told = false;
    };

    std::shared_ptr<CBudget> budget = std::make_shared<CBudget>();
    // 0 for the skin's own factory, one more for each worker document.
    int depth = 0;
    // The documents whose worker elements lead to this factory's document, outermost first.
    std::vector<std::string> openDocuments;
    // In a worker's document: the worker's own scope, which the workers it declares outside any
    // collection item join, and the document's scope on the worker's thread, which its other
    // objects join (CWorkerSkinModel::GetDocumentScope).
    Core::CScope* workerScope = nullptr;
    Core::CScope* documentScope = nullptr;
};

// Adds the parse-pass handlers of SCRIPT, SCRIPT_OBJECT_CLASS, WORKER_MODEL, PERSISTENT_PARAMS,
// PERSISTENT_OBJECTS and EXPOSED_OBJECTS to parser, served by factory.
void RegisterModelRootHandlers(CSkinModelFactory& factory, CSkinParser& parser);

} // namespace Orlo::AppEngine
