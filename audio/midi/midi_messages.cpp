/*
 * Reads and writes short MIDI messages directly in the bytes of an event, without keeping state.
 * The type comes from the status byte, or from a search for 0xF7 when a piece of a long message
 * has no status. Getters mask data to 7 bits and answer with a fixed value when the event is too
 * short; setters then leave it alone.
 */
#include "audio/midi/midi_messages.h"

#include <algorithm>

namespace Orlo::Audio::MIDI {

namespace {

// Indexed by message type 0 to 6, so the order must follow EMessageType and not the status values.
constexpr uint8_t kChannelStatus[] = {0x80, 0x90, 0xB0, 0xC0, 0xE0, 0xA0, 0xD0};
// Indexed by the type minus kSysExStart, again in the order of EMessageType.
constexpr uint8_t kSystemStatus[] = {0xF0, 0xF7, 0xF8, 0xFA, 0xF2, 0xFB, 0xFC, 0xF1};

// Bytes that may be read: the size, but never more than the 4 stored.
int StoredSize(const IConstMIDIEvent& event)
{
    // Needed because SetSize accepts any number: a size of 9 reads as 4, a negative one as 0.
    return std::clamp(event.GetSize(), 0, CMIDIEvent::kMaxSize);
}

} // namespace

int GetMessageType(const IConstMIDIEvent& event)
{
    const uint8_t* bytes = event.GetBytes();
    if (!bytes)
        return kUnknown;
    const uint8_t status = bytes[0];
    if (status >= 0x80 && status <= 0xEF) {
        switch (status >> 4) {
        case 0x8: return kNoteOff;
        case 0x9: return kNoteOn;
        case 0xA: return kPolyAftertouch;
        case 0xB: return kControlChange;
        case 0xC: return kProgramChange;
        case 0xD: return kChannelAftertouch;
        default: return kPitchBend;
        }
    }
    switch (status) {
    case 0xF0: return kSysExStart;
    case 0xF1: return kMTCQuarterFrame;
    case 0xF2: return kSongPosition;
    case 0xF7: return kSysExEnd;
    case 0xF8: return kClock;
    case 0xFA: return kStart;
    case 0xFB: return kContinue;
    case 0xFC: return kStop;
    default: break;
    }
    // Reached by pieces that start with a data byte: 01 02 F7 00 ends its message. Byte 0 was
    // already tested above, so the search starts at 1.
    const int size = StoredSize(event);
    for (int i = 1; i < size; ++i) {
        if (bytes[i] == 0xF7)
            return kSysExEnd;
    }
    return kUnknown;
}

void SetMessageType(IMIDIEvent& event, int type)
{
    uint8_t* bytes = event.GetBytes();
    if (!bytes)
        return;
    // The low nibble survives: 0x93 set to kControlChange becomes 0xB3, still channel 4.
    if (type >= kNoteOff && type <= kChannelAftertouch)
        bytes[0] = uint8_t(kChannelStatus[type] | (bytes[0] & 0x0F));
    else if (type >= kSysExStart && type <= kMTCQuarterFrame)
        bytes[0] = kSystemStatus[type - kSysExStart];
}

int GetChannel(const IConstMIDIEvent& event)
{
    const uint8_t* bytes = event.GetBytes();
    if (!bytes || IsSysEx(event))
        return 0;
    // A size of 0 skips this test, and the low nibble of the first byte is still read as a
    // channel.
    if (event.GetSize() > 0 && bytes[0] >= 0xF8 && bytes[0] != 0xF9)
        return 0;
    return (bytes[0] & 0x0F) + 1;
}

void SetChannel(IMIDIEvent& event, int channel)
{
    uint8_t* bytes = event.GetBytes();
    if (!bytes || channel <= 0)
        return;
    // Channel 17 becomes 16, is masked to 0 and so wraps to channel 1.
    bytes[0] = uint8_t((bytes[0] & 0xF0) | ((channel - 1) & 0x0F));
}

int GetData1(const IConstMIDIEvent& event)
{
    const uint8_t* bytes = event.GetBytes();
    return bytes && event.GetSize() > 1 ? bytes[1] & 0x7F : -1;
}

int GetSecondDataByte(const IConstMIDIEvent& event)
{
    const uint8_t* bytes = event.GetBytes();
    return bytes && event.GetSize() > 2 ? bytes[2] & 0x7F : -1;
}

void SetData1(IMIDIEvent& event, int value)
{
    uint8_t* bytes = event.GetBytes();
    if (bytes && event.GetSize() > 1)
        bytes[1] = uint8_t(value & 0x7F);
}

void SetData2(IMIDIEvent& event, int value)
{
    uint8_t* bytes = event.GetBytes();
    if (bytes && event.GetSize() > 2)
        bytes[2] = uint8_t(value & 0x7F);
}

int GetPitchBend(const IConstMIDIEvent& event)
{
    const uint8_t* bytes = event.GetBytes();
    if (!bytes || event.GetSize() <= 2)
        return 0;
    // The second data byte holds the high 7 bits, centred on 64: 00 40 gives 0, 7F 7F gives 127 +
    // 63 * 128 = 8191, and 00 00 gives -8192.
    return (bytes[1] & 0x7F) + ((bytes[2] & 0x7F) - 64) * 128;
}

void SetPitchBend(IMIDIEvent& event, int value)
{
    uint8_t* bytes = event.GetBytes();
    if (!bytes || event.GetSize() <= 2)
        return;
    // Shifts the range to 0 to 16383 before the split: 0 becomes 8192, stored as 00 40. Only the
    // two data bytes change, not the status.
    const int u = value + 8192;
    bytes[1] = uint8_t(u & 0x7F);
    bytes[2] = uint8_t((u / 128) & 0x7F);
}

bool IsSysEx(const IConstMIDIEvent& event)
{
    const uint8_t* bytes = event.GetBytes();
    const int size = StoredSize(event);
    if (!bytes || size <= 0)
        return false;
    // Plain data bytes count too, since the middle pieces of a long message carry nothing else.
    for (int i = 0; i < size; ++i) {
        if (bytes[i] >= 0x80 && bytes[i] != 0xF0 && bytes[i] != 0xF7)
            return false;
    }
    return true;
}

void ClearBytes(IMIDIEvent& event)
{
    uint8_t* bytes = event.GetBytes();
    const int size = StoredSize(event);
    if (bytes && size > 0)
        std::fill(bytes, bytes + size, uint8_t(0));
}

} // namespace Orlo::Audio::MIDI
