#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The seed corpus of the skin_run target (tests/data/fuzz/skin_run): one skin per element kind and
// per action type that the registries hold (the skin parser's element handlers of the model and
// the UI, the model's built-in action types and the GUI action types), so that a new kind joins by
// itself; the skins of faults users met; and a few hand-written runs. Each seed is a choice byte
// and a skin document (fuzz/skin_run_fuzzer.cpp). Window thread only.
namespace Orlo::Fuzz {

using SeedList = std::vector<std::pair<std::string, std::string>>;
// The target's run of one input: a choice byte and a skin document.
using RunInput = std::function<void(const std::string& input)>;

// The file names of the seeds made from the registries, without making them.
std::vector<std::string> GetSkinRunKindSeedNames();
// Every seed. A kind's skin holds the kind outside a collection item and inside one, and names
// what the item's element made from outside the collection in every way that loads (widgets,
// links, triggers, groups, menus, drag sources and drop targets, FOREACH, worker imports, the
// skin's right-click action) and that run lets finish; each way is tried in a child process, so
// making them takes a while. With ORLO_FUZZ_SEED_CRASHES=<folder>, the skins the target fails on
// go there (each kind's with every way that loads, under the seed's name, and each failed try
// with its report), to join the corpus once the faults are mended.
SeedList MakeSkinRunSeeds(const RunInput& run);

} // namespace Orlo::Fuzz
