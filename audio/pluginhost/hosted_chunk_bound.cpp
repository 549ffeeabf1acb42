/*
 * Reports through the process's warning output that a plug-in's state was refused, giving its size
 * and the current limit; the size itself is not checked here.
 */
#include "audio/pluginhost/hosted_chunk_bound.h"

#include <string>

#include "core/output_budget.h"

namespace Orlo::Audio::PluginHost {

void WarnHostedChunkTooLarge(uint64_t size)
{
    CoreUtilities::WarnOutput(nullptr, "hosting: a hosted plug-in's state of " + std::to_string(size) +
                                           " bytes is larger than the " +
                                           std::to_string(GetMaxHostedChunkSize()) +
                                           " bytes the instance's state can carry; refused");
}

} // namespace Orlo::Audio::PluginHost
