#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orlo::Audio::Plugin {

class CAudioPluginInternalsBase;

// The state blob a host keeps for an instance: a little-endian int32 n (text length + 1), then
// the XML text of the state (root "Preset") and its NUL. Main thread.

// False when the state could not be written or rendered (blob then empty).
bool WriteHostStateBlob(const CAudioPluginInternalsBase& internals, std::vector<uint8_t>& blob);
// data/size: every byte the host's stream held. Refused, with nothing changed, when the length
// field is not positive or claims more than the blob holds, when memory runs out, and when the
// text does not parse into a document with an element; the text's last byte is read as NUL
// whatever it is, and the root's name is not checked.
bool ReadHostStateBlob(CAudioPluginInternalsBase& internals, const void* data, size_t size);

} // namespace Orlo::Audio::Plugin
