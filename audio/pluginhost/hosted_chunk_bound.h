#pragma once

#include <cstddef>
#include <cstdint>

#include "core/xml_data_object.h"

namespace Orlo::Audio::PluginHost {

// The largest state a hosted plug-in may hand over or be handed (its chunk, a preset file's
// content): what the hosting instance's own state can carry. That state keeps the chunk as base64
// (4 bytes per 3) and is read no further than any XML text (CXmlDataObject::GetMaxLoadSize,
// 16 MiB unless set), so a larger chunk would be saved into a state the instance then refuses to
// read: it is refused where it arrives, before it is copied. Any thread.
inline size_t GetMaxHostedChunkSize()
{
    return Serialization::CXmlDataObject::GetMaxLoadSize() / 4 * 3;
}

// The largest hosted preset file read or written (".fxp", ".fxb", ".vstpreset"): a chunk of the
// size above and room for the format's headers and lists. The states it holds go into the
// instance's state once loaded. Any thread.
constexpr size_t kHostedPresetFileRoom = size_t(64) << 10;
inline size_t GetMaxHostedPresetFileSize()
{
    return GetMaxHostedChunkSize() + kHostedPresetFileRoom;
}

// Tells the process's output that a hosted plug-in's state of size bytes was refused.
void WarnHostedChunkTooLarge(uint64_t size);

} // namespace Orlo::Audio::PluginHost
