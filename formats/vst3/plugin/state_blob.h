#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/vst3/base_interfaces.h"

namespace Orlo::Audio::Plugin {
class CAudioPluginInternalsBase;
} // namespace Orlo::Audio::Plugin

// The component's state blob: a little-endian int32 n (the text's length + 1), then the XML text
// of the plug-in state and its NUL.
namespace OrloExt::VST3Plugin {

// Reads one blob from the host's stream: the length field, then exactly that many bytes. False
// for a failed or short read, for a length of 0 or less, and for a text longer than a state may
// be (Audio::Plugin::GetMaxHostStateText, 16 MiB: told in the process's output), which is refused
// after the 4 bytes of its length field, nothing of it asked for or allocated. Every state the
// writer makes is read; the text is read in pieces as it arrives, so a damaged length allocates
// no more than the stream holds.
bool ReadStateBlob(Orlo::VST3::IBStream& stream, std::vector<uint8_t>& blob);

// The instance's state as a blob; false when it cannot be written.
bool WriteHostState(const Orlo::Audio::Plugin::CAudioPluginInternalsBase& internals, std::vector<uint8_t>& blob);
// Loads a whole blob; false (nothing changed) when it is not a state the instance reads.
bool ReadHostState(Orlo::Audio::Plugin::CAudioPluginInternalsBase& internals, const uint8_t* data, std::size_t size);
// The state a new instance starts from (the user's default preset, when there is one).
void LoadInitialHostState(Orlo::Audio::Plugin::CAudioPluginInternalsBase& internals);

} // namespace OrloExt::VST3Plugin
