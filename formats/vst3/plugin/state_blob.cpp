/*
 * Moves plug-in state between a host stream, a byte vector and the plug-in internals. Loading
 * takes two steps: the stream is first read into a complete blob, its length checked before the
 * text is fetched, and that blob then goes to the internals. Writing fills a blob from the
 * internals and leaves the stream to the caller.
 */
#include "formats/vst3/plugin/state_blob.h"

#include <algorithm>
#include <cstring>

#include "audio/plugin/plugin_internals.h"
#include "audio/plugin/plugin_state.h"
#include "core/output_budget.h"

namespace OrloExt::VST3Plugin {

using namespace Orlo;

bool ReadStateBlob(VST3::IBStream& stream, std::vector<uint8_t>& blob)
{
    uint8_t header[4] = {};
    VST3::int32 read = 0;
    if (stream.read(header, 4, &read) != VST3::kResultOk || read != 4) {
        CoreUtilities::WarnOutput(nullptr, "state: the host's state has no length field; not read");
        return false;
    }
    // Each byte is widened to unsigned before its shift, so the top one cannot overflow a signed
    // int. Bytes 10 02 00 00 (hex) give 528; a top byte of 80 or more gives a negative length,
    // refused below.
    const int32_t length = int32_t(uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                                   uint32_t(header[3]) << 24);
    // Past the bound a state is refused, and told, before any of its text is asked for.
    if (length <= 0) {
        CoreUtilities::WarnOutput(nullptr, "state: the host's state gives a length of " + std::to_string(length) +
                                               " bytes; not read");
        return false;
    }
    if (!Audio::Plugin::IsHostStateLengthAllowed(length))
        return false;
    constexpr int32_t kPiece = 1 << 20;
    // The length field stays at the front, so a finished blob holds length + 4 bytes. After a
    // failed read it holds a partial state that must not be used.
    blob.assign(header, header + 4);
    for (int32_t done = 0; done < length;) {
        // A length of 2500000 is read as 1048576, 1048576 and 402848 bytes.
        const int32_t piece = std::min(kPiece, length - done);
        blob.resize(blob.size() + std::size_t(piece));
        read = 0;
        // The address is taken anew for each piece because the resize may have moved the buffer.
        if (stream.read(blob.data() + 4 + done, piece, &read) != VST3::kResultOk || read != piece) {
            CoreUtilities::WarnOutput(nullptr, "state: the host's stream ended after " +
                                                   std::to_string(done + std::max<VST3::int32>(read, 0)) + " of the " +
                                                   std::to_string(length) + " bytes its length field gives; not read");
            return false;
        }
        done += piece;
    }
    return true;
}

bool WriteHostState(const Audio::Plugin::CAudioPluginInternalsBase& internals, std::vector<uint8_t>& blob)
{
    return Audio::Plugin::WriteHostStateBlob(internals, blob);
}

bool ReadHostState(Audio::Plugin::CAudioPluginInternalsBase& internals, const uint8_t* data, std::size_t size)
{
    return Audio::Plugin::ReadHostStateBlob(internals, data, size);
}

void LoadInitialHostState(Audio::Plugin::CAudioPluginInternalsBase& internals)
{
    internals.LoadInitialState();
}

} // namespace OrloExt::VST3Plugin
