#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/named_attributes.h"

namespace Orlo::System {
class IPerformanceCounter;
} // namespace Orlo::System

// The model root's options, the script elements, worker models and the identifier list elements
// of a model document's parse pass.
namespace Orlo::AppEngine {

class CSkinModelFactory;
class CSkinParser;

// What the factories that build one skin's worker models share, and where one of them stands.
struct CWorkerModelContext
{
    // Worker documents nest at most this deep (a worker's document declaring a worker, and so on).
    static constexpr int kMaxNesting = 4;
    static constexpr int kDefaultMaxWorkers = 16;

    // Shared by a skin's factory and every factory that builds one of its workers.
    struct CBudget
    {
        // Workers of the whole skin, nested ones included; each has a thread of its own.
        int maxWorkers = kDefaultMaxWorkers;
        int workers = 0;
        // Times the workers' timers (borrowed); null: the system's counter.
        const System::IPerformanceCounter* counter = nullptr;
    };

    std::shared_ptr<CBudget> budget = std::make_shared<CBudget>();
    // 0 for the skin's own factory, one more for each worker document.
    int depth = 0;
    // The documents whose worker elements lead to this factory's document, outermost first.
    std::vector<std::string> openDocuments;
};

// Adds the parse-pass handlers of SCRIPT, SCRIPT_OBJECT_CLASS, WORKER_MODEL, PERSISTENT_PARAMS,
// PERSISTENT_OBJECTS and EXPOSED_OBJECTS to parser, served by factory.
void RegisterModelRootHandlers(CSkinModelFactory& factory, CSkinParser& parser);

// The MODEL (or SKIN) element's options of the owner model: the script engine options and the
// refresh times of the refreshable objects already in the model ("refresh_time_ms" and
// "<name>_refresh_time"). A new document of the skin's own factory starts its worker count
// afresh.
void ApplyModelRootOptions(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes,
                           bool prototypeBuild);

} // namespace Orlo::AppEngine
