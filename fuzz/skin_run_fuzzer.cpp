// The skin_run target: a skin file used as a user uses it (fuzz/skin_run.h), its corpus generated
// from the registries (fuzz/skin_run_seeds.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/skin_run.h"
#include "fuzz/skin_run_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Orlo;
    Fuzz::SetUpSkinRunProcess();
    Fuzz::WriteSeedsIfAsked([] {
        return Fuzz::MakeSkinRunSeeds([](const std::string& input) {
            Fuzz::RunSkin(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        });
    });
    Fuzz::CheckSeedsIfAsked(Fuzz::GetSkinRunKindSeedNames);
    Fuzz::RunSkin(data, size);
    return 0;
}
