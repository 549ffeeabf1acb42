/*
 * Translates single MIDI messages to and from VST 3 events and feeds a block's MIDI output into
 * the host's event list. Short messages are converted and added at once. System-exclusive pieces
 * gather in a pool of buffers until 0xF7, then go out as one event that points into the buffer.
 * For that reason RecycleBuffers must run between blocks, once the host is done with the previous
 * list and before new events arrive. While a message is in progress, its buffer is the last one in
 * use, at m_used - 1.
 */
#include "formats/vst3/midi/midi_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/midi/midi_messages.h"
#include "formats/vst3/controller_interfaces.h"

namespace OrloExt::VST3Plugin::VST3Utils {

using namespace Orlo;
using VST3::Event;

namespace {

// The pool is allocated in the constructor, so up to 64 messages of up to 4096 bytes in a block
// need no allocation on the audio thread.
constexpr int kSysExBufferCount = 64;
constexpr std::size_t kSysExBufferSize = 4096;

// A sample offset from a framework time: truncated, NaN and negative times at 0, huge ones at
// the largest offset.
VST3::int32 ToSampleOffset(double time)
{
    // Written as a negated comparison because every comparison with NaN is false, which sends NaN
    // to 0 as well.
    if (!(time > 0.0))
        return 0;
    return time >= 2147483647.0 ? VST3::int32(2147483647) : VST3::int32(time);
}

int ToSevenBits(double value)
{
    // A NaN from a plug-in would pass the clamp and make the conversion undefined.
    if (std::isnan(value))
        return 0;
    // Adding 0.5 after the clamp rounds to nearest: 0.5 gives 63.5, then 64, while 1.0 gives
    // 127.5, cut to 127. Values made by dividing a data byte by 127 therefore come back as the
    // same byte.
    return int(std::clamp(value * 127.0, 0.0, 127.0) + 0.5);
}

int16_t ClampPitch(int pitch)
{
    return int16_t(std::clamp(pitch, 0, 127));
}

} // namespace

bool MIDIEventToVST3Event(const Audio::MIDI::IConstMIDIEvent& event, Event& result)
{
    // Clears the whole event, so fields that the branches below do not set reach the host as zero.
    std::memset(&result, 0, sizeof(result));
    result.sampleOffset = ToSampleOffset(event.GetTime());
    // Framework channels count from 1, VST 3 channels from 0.
    const int16_t channel = int16_t(Audio::MIDI::GetChannel(event) - 1);
    const uint8_t* bytes = event.GetBytes();
    const int data1 = bytes[1] & 0x7F;
    const int data2 = bytes[2] & 0x7F;
    constexpr float kScale = 1.0f / 127.0f;
    auto legacy = [&](int controller, int value, int value2) {
        result.type = Event::kLegacyMIDICCOutEvent;
        result.midiCCOut.controlNumber = VST3::uint8(controller);
        result.midiCCOut.channel = VST3::int8(channel);
        result.midiCCOut.value = VST3::int8(value);
        result.midiCCOut.value2 = VST3::int8(value2);
        return true;
    };
    switch (Audio::MIDI::GetMessageType(event)) {
    case Audio::MIDI::kNoteOn:
        // A note-on with velocity 0 means note-off in MIDI, so it falls through and leaves as a
        // note-off event with velocity 0.
        if (data2 > 0) {
            result.type = Event::kNoteOnEvent;
            result.noteOn.channel = channel;
            result.noteOn.pitch = int16_t(data1);
            result.noteOn.velocity = float(data2) * kScale;
            // -1 tells the host that the note has no id, so it is matched by channel and pitch.
            result.noteOn.noteId = -1;
            return true;
        }
        [[fallthrough]];
    case Audio::MIDI::kNoteOff:
        result.type = Event::kNoteOffEvent;
        result.noteOff.channel = channel;
        result.noteOff.pitch = int16_t(data1);
        result.noteOff.velocity = float(data2) * kScale;
        result.noteOff.noteId = -1;
        return true;
    case Audio::MIDI::kPolyAftertouch:
        result.type = Event::kPolyPressureEvent;
        result.polyPressure.channel = channel;
        result.polyPressure.pitch = int16_t(data1);
        result.polyPressure.pressure = float(data2) * kScale;
        result.polyPressure.noteId = -1;
        return true;
    case Audio::MIDI::kControlChange:
        return legacy(data1, data2, 0);
    case Audio::MIDI::kProgramChange:
        return legacy(VST3::kCtrlProgramChange, data1, 0);
    case Audio::MIDI::kChannelAftertouch:
        return legacy(VST3::kAfterTouch, data1, 0);
    case Audio::MIDI::kPitchBend:
        if (event.GetSize() <= 2)
            return false;
        // The low seven bits go first and the high seven second: a centred wheel, 0x2000, is value
        // 0 and value2 64.
        return legacy(VST3::kPitchBend, data1, data2);
    default:
        return false;
    }
}

bool VST3EventToMIDIEvent(const Event& event, Audio::MIDI::IMIDIEvent& result)
{
    // Prepares the parts common to all messages. The bytes are cleared before type and channel are
    // written, so nothing from the event's earlier use remains. A channel outside 0 to 15 becomes
    // channel 1, while 15 becomes 16.
    auto start = [&](int type, int16_t channel) {
        result.SetSize(3);
        Audio::MIDI::ClearBytes(result);
        result.SetTime(double(event.sampleOffset));
        Audio::MIDI::SetMessageType(result, type);
        Audio::MIDI::SetChannel(result, channel >= 0 && channel <= 15 ? channel + 1 : 1);
    };
    switch (event.type) {
    case Event::kNoteOnEvent:
        start(Audio::MIDI::kNoteOn, event.noteOn.channel);
        Audio::MIDI::SetData1(result, ClampPitch(event.noteOn.pitch));
        Audio::MIDI::SetData2(result, ToSevenBits(event.noteOn.velocity));
        return true;
    case Event::kNoteOffEvent:
        start(Audio::MIDI::kNoteOff, event.noteOff.channel);
        Audio::MIDI::SetData1(result, ClampPitch(event.noteOff.pitch));
        Audio::MIDI::SetData2(result, ToSevenBits(event.noteOff.velocity));
        return true;
    case Event::kPolyPressureEvent:
        start(Audio::MIDI::kPolyAftertouch, event.polyPressure.channel);
        Audio::MIDI::SetData1(result, ClampPitch(event.polyPressure.pitch));
        Audio::MIDI::SetData2(result, ToSevenBits(event.polyPressure.pressure));
        return true;
    case Event::kLegacyMIDICCOutEvent: {
        const auto& cc = event.midiCCOut;
        const int value = cc.value & 0x7F;
        const int value2 = cc.value2 & 0x7F;
        // Numbers below 128 are real controllers; the ones tested after this are VST 3's additions
        // for messages that are not control changes.
        if (cc.controlNumber < 128) {
            start(Audio::MIDI::kControlChange, cc.channel);
            Audio::MIDI::SetData1(result, cc.controlNumber);
            Audio::MIDI::SetData2(result, value);
        } else if (cc.controlNumber == VST3::kAfterTouch) {
            start(Audio::MIDI::kChannelAftertouch, cc.channel);
            Audio::MIDI::SetData1(result, value);
        } else if (cc.controlNumber == VST3::kPitchBend) {
            start(Audio::MIDI::kPitchBend, cc.channel);
            Audio::MIDI::SetData1(result, value);
            Audio::MIDI::SetData2(result, value2);
        } else if (cc.controlNumber == VST3::kCtrlProgramChange) {
            start(Audio::MIDI::kProgramChange, cc.channel);
            Audio::MIDI::SetData1(result, value);
        } else if (cc.controlNumber == VST3::kCtrlPolyPressure) {
            // Accepted in this direction only: MIDIEventToVST3Event sends polyphonic pressure as
            // its own event type. Here value is the pitch and value2 the pressure.
            start(Audio::MIDI::kPolyAftertouch, cc.channel);
            Audio::MIDI::SetData1(result, value);
            Audio::MIDI::SetData2(result, value2);
        } else {
            return false;
        }
        return true;
    }
    default:
        return false;
    }
}

CVST3MIDITarget::CVST3MIDITarget() : m_buffers(kSysExBufferCount)
{
    for (auto& buffer : m_buffers)
        buffer.bytes.assign(kSysExBufferSize, 0);
}

// A message still arriving moves to slot 0 so that the slots after it are free again. With three
// buffers in use and the third unfinished, slots 2 and 0 are swapped and m_used becomes 1. The
// swap exchanges the vectors' storage without copying message bytes.
void CVST3MIDITarget::RecycleBuffers()
{
    if (!m_inProgress) {
        m_used = 0;
        return;
    }
    if (m_used > 1)
        std::swap(m_buffers[0], m_buffers[std::size_t(m_used - 1)]);
    m_used = 1;
}

bool CVST3MIDITarget::ProcessEvent(const Audio::MIDI::IConstMIDIEvent& event)
{
    if (!m_list)
        return false;
    if (!Audio::MIDI::IsSysEx(event)) {
        Event converted;
        if (!MIDIEventToVST3Event(event, converted))
            return false;
        return m_list->addEvent(converted) == VST3::kResultOk;
    }
    const uint8_t* bytes = event.GetBytes();
    const int size = std::clamp(event.GetSize(), 0, Audio::MIDI::CMIDIEvent::kMaxSize);
    if (size > 0 && bytes[0] == 0xF0) {
        if (!m_inProgress) {
            // Growing m_buffers may relocate the CBuffer objects, but their vectors are moved, so
            // byte pointers already given to the host in this block stay valid.
            if (m_used == int(m_buffers.size())) {
                m_buffers.emplace_back();
                m_buffers.back().bytes.assign(kSysExBufferSize, 0);
            }
            ++m_used;
            m_inProgress = true;
        }
        // A new 0xF0 during an unfinished message starts over in the same buffer, and the
        // unfinished bytes are discarded.
        m_buffers[std::size_t(m_used - 1)].size = 0;
    }
    // Pieces without a start are refused, which includes the rest of a message dropped for its
    // length.
    if (!m_inProgress || m_used == 0)
        return false;
    CBuffer& buffer = m_buffers[std::size_t(m_used - 1)];
    for (int i = 0; i < size; ++i) {
        // Tested before storing, so a message of exactly 65536 bytes, 0xF0 and 0xF7 included,
        // still passes. Giving the slot back with m_used keeps it available for the next message.
        if (buffer.size == kMaxSysExSize) {
            // A message that never ends must not grow without bound: drop it.
            m_inProgress = false;
            buffer.size = 0;
            --m_used;
            return false;
        }
        // Doubles from 4096 and reaches 65536 after four steps. The resize can move the bytes,
        // which is harmless because the host gets the pointer only once the message is complete.
        // The larger size is kept for later messages.
        if (buffer.size == buffer.bytes.size())
            buffer.bytes.resize(std::min(buffer.bytes.size() * 2, kMaxSysExSize), 0);
        buffer.bytes[buffer.size++] = bytes[i];
        if (bytes[i] == 0xF7) {
            m_inProgress = false;
            break;
        }
    }
    if (m_inProgress)
        return true;
    // The event takes the time of the piece that brought 0xF7. The buffer stays counted in m_used,
    // so the next message in the block cannot overwrite bytes the host has yet to read.
    Event data;
    std::memset(&data, 0, sizeof(data));
    data.type = Event::kDataEvent;
    data.sampleOffset = ToSampleOffset(event.GetTime());
    data.data.type = VST3::DataEvent::kMidiSysEx;
    data.data.size = VST3::uint32(buffer.size);
    data.data.bytes = buffer.bytes.data();
    return m_list->addEvent(data) == VST3::kResultOk;
}

// Stops at the first refused event: those before it are already in the host's list, and those
// after it are not tried.
bool CVST3MIDITarget::ProcessEvents(const Audio::MIDI::IConstMIDIEvents& events)
{
    const int count = events.GetCount();
    for (int i = 0; i < count; ++i)
        if (!ProcessEvent(*events.GetAt(i)))
            return false;
    return true;
}

} // namespace OrloExt::VST3Plugin::VST3Utils
