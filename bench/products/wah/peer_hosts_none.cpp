#include "bench/products/wah/peer_hosts.h"

// Built where lilv or the LADSPA header is missing: every peer is skipped.
namespace Orlo::Bench {

std::unique_ptr<IPeer> LoadLV2Peer(const char*, std::span<const SPeerSetting>, double, int, std::string& why)
{
    why = "this build has no LV2 host (lilv was not found)";
    return nullptr;
}

std::unique_ptr<IPeer> LoadLADSPAPeer(const char*, const char*, std::span<const SPeerSetting>, double, int,
                                      std::string& why)
{
    why = "this build has no LADSPA host (ladspa.h was not found)";
    return nullptr;
}

} // namespace Orlo::Bench
