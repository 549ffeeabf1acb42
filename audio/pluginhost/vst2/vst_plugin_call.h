#pragma once

#include <string>

#include "audio/pluginhost/plugin_call_guard.h"
#include "audio/pluginhost/vst2/vst2_abi.h"

// Calls into an open effect's code that survive a C++ exception escaping it: the call answers its
// failure (0, an untouched buffer), *threw is set when given, and the fault is noted once in the
// log of the effect's adapter (none before it opened or after it closed).
namespace Orlo::Audio::VSTHost {

PluginHost::CPluginFaultLog* FaultLogOf(Vst2::AEffect* effect);
// The opcode's name for the log ("effGetChunk"), "dispatcher" for ones without.
const char* OpcodeName(int32_t opcode);

inline Vst2::VstIntPtr SafeDispatch(Vst2::AEffect* effect, int32_t opcode, int32_t index = 0,
                                    Vst2::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f,
                                    bool* threw = nullptr, std::string* what = nullptr)
{
    return PluginHost::CallPlugin(
        FaultLogOf(effect), OpcodeName(opcode), Vst2::VstIntPtr(0),
        [&] { return effect->dispatcher(effect, opcode, index, value, ptr, opt); }, threw, what);
}

inline float SafeGetParameter(Vst2::AEffect* effect, int32_t index, bool* threw = nullptr)
{
    return PluginHost::CallPlugin(
        FaultLogOf(effect), "getParameter", 0.0f, [&] { return effect->getParameter(effect, index); }, threw);
}

inline void SafeSetParameter(Vst2::AEffect* effect, int32_t index, float value, bool* threw = nullptr)
{
    PluginHost::CallPlugin(
        FaultLogOf(effect), "setParameter", 0,
        [&] {
            effect->setParameter(effect, index, value);
            return 0;
        },
        threw);
}

} // namespace Orlo::Audio::VSTHost
