#pragma once

#include <string>
#include <vector>

namespace Orlo::TestDocuments {

// A worker's document whose timer script adds 1, every millisecond, to its exposed counter "n"
// and to the "n" of each worker it imports (the imported models' identifiers).
inline std::string CountingWorker(const std::vector<std::string>& imports)
{
    std::string exposed;
    std::string script = "n += 1;";
    for (const std::string& other : imports) {
        exposed += other + ".n;";
        script += " " + other + ".n = " + other + ".n + 1;";
    }
    return "<MODEL><PARAM id='n' max='1000000' exposed='true'/><EXPOSED_OBJECTS object_ids='" + exposed +
           "'/><TIMER id='t' refresh_time_ms='1'/><ACTION type='Script' id='step' script='" + script +
           "'/><ACTION_TRIGGER event_id='t.elapsed' action_id='step'/></MODEL>";
}

// A model whose three collection items each build one of the counting workers a, b and c, each
// importing the ones before it ("a.xml", "b.xml", "c.xml" in the model's folder).
inline constexpr const char* kThreeImportingWorkers =
    "<COLLECTION id='ca' count='1' max_count='1' exposed='true'>"
    "<WORKER_MODEL id='a' src='a.xml'/></COLLECTION>"
    "<COLLECTION id='cb' count='1' max_count='1' exposed='true'>"
    "<WORKER_MODEL id='b' src='b.xml' imported_models='a'/></COLLECTION>"
    "<COLLECTION id='cc' count='1' max_count='1'>"
    "<WORKER_MODEL id='c' src='c.xml' imported_models='a;b'/></COLLECTION>"
    "<EXPOSED_OBJECTS object_ids='a.n;b.n;c.n'/>";

} // namespace Orlo::TestDocuments
