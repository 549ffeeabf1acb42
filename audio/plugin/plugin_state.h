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

// The longest state text a host blob carries, its NUL not counted: the bound of every XML text
// read whole (Serialization::CXmlDataObject::GetMaxLoadSize(), 16 MiB unless set). A state holds
// the same record as a preset file, which is neither written nor read past that bound, with a
// few short keys more and printed without indentation, so whatever a preset keeps, a state keeps;
// that leaves about 12 MiB for hosted plug-ins' chunks (base64 takes 4 bytes per 3), far above
// what plug-ins keep in a chunk, while a text dense with elements parses into about 30 bytes a
// byte: half a gigabyte at the bound, where a 2 GiB length field held gigabytes for seconds.
size_t GetMaxHostStateText();
// Whether a blob whose length field says n (text + NUL) may be read: false for n <= 0, and for a
// text past the bound, which is then told in the process's output ("state: ...; not read").
// Checked before anything of the text is read or allocated.
bool IsHostStateLengthAllowed(int64_t n);

// False when the state could not be written or rendered (blob then empty), and for a state
// past GetMaxHostStateText(), told in the process's output: the instance would refuse it back.
bool WriteHostStateBlob(const CAudioPluginInternalsBase& internals, std::vector<uint8_t>& blob);
// Whether a document is a state of these plug-ins (a host state or a preset file): it carries
// the state's "version", whatever its root's name. Reading anything else, another program's XML,
// would reset every parameter to its default, so it is refused before it is read.
bool IsPluginStateDocument(const Serialization::CXmlBaseDataObject& document);

// data/size: every byte the host's stream held. Refused, with nothing changed, when the length
// field is not positive or claims more than the blob holds, when memory runs out, when the text
// does not parse into a document with an element, when that is no state
// (IsPluginStateDocument), and for a text past GetMaxHostStateText() (told, not parsed); the
// text's last byte is read as NUL whatever it is. The text is parsed where it lies, not copied.
bool ReadHostStateBlob(CAudioPluginInternalsBase& internals, const void* data, size_t size);

} // namespace Orlo::Audio::Plugin
