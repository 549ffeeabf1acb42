#pragma once

#include <cstdint>
#include <vector>

#include "audio/midi/midi_event.h"
#include "formats/vst3/process_data.h"

// Framework MIDI events and VST 3 events, both ways, and a MIDI target that writes into a host's
// event list. Audio thread: nothing here allocates in ordinary use.
namespace OrloExt::VST3Plugin::VST3Utils {

// Times become sample offsets truncated and clamped to 0 and the int32 range (NaN gives 0).
// Note on/off, polyphonic pressure, control change, program change, channel pressure and pitch
// bend become VST 3 events (the last four as legacy MIDI CC events); false for anything else.
bool MIDIEventToVST3Event(const Orlo::Audio::MIDI::IConstMIDIEvent& event, Orlo::VST3::Event& result);
// Note on/off, polyphonic pressure and the legacy MIDI CC events (controllers 0 to 127, channel
// pressure, pitch bend, program change, polyphonic pressure) become 3-byte messages at the
// event's sample offset; false for anything else.
bool VST3EventToMIDIEvent(const Orlo::VST3::Event& event, Orlo::Audio::MIDI::IMIDIEvent& result);

// Writes framework MIDI into the host's output event list of the current block. System-exclusive
// messages arrive in pieces of up to 4 bytes and leave as one data event once their 0xF7 came;
// their bytes stay in buffers of this target until the next block's RecycleBuffers.
class CVST3MIDITarget final : public Orlo::Audio::MIDI::IMIDITarget
{
public:
    // The longest system-exclusive message passed on; a longer one is dropped.
    static constexpr std::size_t kMaxSysExSize = 65536;

    CVST3MIDITarget();

    // The block's list (borrowed; null: every event is refused).
    void SetEventList(Orlo::VST3::IEventList* list) { m_list = list; }
    // At a block's start: the previous block's messages are gone, except one still arriving.
    void RecycleBuffers();

    // True for a piece of a system-exclusive message still arriving: it is kept, and the events
    // after it in the block go on.
    bool ProcessEvent(const Orlo::Audio::MIDI::IConstMIDIEvent& event) override;
    bool ProcessEvents(const Orlo::Audio::MIDI::IConstMIDIEvents& events) override;

private:
    struct CBuffer
    {
        std::vector<uint8_t> bytes;
        std::size_t size = 0;
    };

    Orlo::VST3::IEventList* m_list = nullptr;
    std::vector<CBuffer> m_buffers;
    int m_used = 0;
    bool m_inProgress = false;
};

} // namespace OrloExt::VST3Plugin::VST3Utils

namespace OrloExt::VST3Plugin {

// A host's input event as a MIDI message (the same conversion as VST3EventToMIDIEvent).
inline bool ConvertEventToMIDI(const Orlo::VST3::Event& event, Orlo::Audio::MIDI::IMIDIEvent& result)
{
    return VST3Utils::VST3EventToMIDIEvent(event, result);
}

} // namespace OrloExt::VST3Plugin
