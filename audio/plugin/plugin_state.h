#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orlo::Serialization {
class CXmlBaseDataObject;
} // namespace Orlo::Serialization

namespace Orlo::Audio::Plugin {

class CAudioPluginInternalsBase;

// The state blob a host keeps for an instance: a little-endian int32 n (text length + 1), then
// the XML text of the state (root "Preset") and its NUL. Main thread.

// False when the state could not be written or rendered (blob then empty).
bool WriteHostStateBlob(const CAudioPluginInternalsBase& internals, std::vector<uint8_t>& blob);
// Whether a document is a state of these plug-ins (a host state or a preset file): it carries
// the state's "version", whatever its root's name. Reading anything else, another program's XML,
// would reset every parameter to its default, so it is refused before it is read.
bool IsPluginStateDocument(const Serialization::CXmlBaseDataObject& document);

// data/size: every byte the host's stream held. Refused, with nothing changed, when the length
// field is not positive or claims more than the blob holds, when memory runs out, when the text
// does not parse into a document with an element, and when that is no state
// (IsPluginStateDocument); the text's last byte is read as NUL whatever it is.
bool ReadHostStateBlob(CAudioPluginInternalsBase& internals, const void* data, size_t size);

} // namespace Orlo::Audio::Plugin
