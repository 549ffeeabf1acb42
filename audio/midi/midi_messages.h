#pragma once

#include "audio/midi/midi_event.h"

namespace Orlo::Audio::MIDI {

// Message types; stored and compared as these numbers (not in status order).
enum EMessageType : int
{
    kNoteOff = 0,
    kNoteOn = 1,
    kControlChange = 2,
    kProgramChange = 3,
    kPitchBend = 4,
    kPolyAftertouch = 5,
    kChannelAftertouch = 6,
    kSysExStart = 7,
    kSysExEnd = 8,
    kClock = 9,
    kStart = 10,
    kSongPosition = 11,
    kContinue = 12,
    kStop = 13,
    kMTCQuarterFrame = 14,
    kUnknown = 15
};

// Readers and writers of messages through GetBytes and GetSize only, so they apply to every
// event implementation. Channels are 1 to 16, data bytes 7-bit, pitch bend -8192 to 8191.
// Audio thread: no state, no allocation.

// A piece of a long system-exclusive message that holds its 0xF7 reads as kSysExEnd.
int GetMessageType(const IConstMIDIEvent& event);
// Types 0 to 6 keep the channel bits; 7 to 14 write the whole status byte; others change nothing.
void SetMessageType(IMIDIEvent& event, int type);
// 0 for system-exclusive content and system real-time messages.
int GetChannel(const IConstMIDIEvent& event);
// channel <= 0 changes nothing; higher values wrap to 4 bits.
void SetChannel(IMIDIEvent& event, int channel);
// -1 when the message is too short.
int GetData1(const IConstMIDIEvent& event);
int GetSecondDataByte(const IConstMIDIEvent& event);
void SetData1(IMIDIEvent& event, int value);
void SetData2(IMIDIEvent& event, int value);
// 0 when the message is too short; the status is not looked at.
int GetPitchBend(const IConstMIDIEvent& event);
void SetPitchBend(IMIDIEvent& event, int value);
// Every byte below 0x80, or 0xF0 or 0xF7.
bool IsSysEx(const IConstMIDIEvent& event);
// Zeros over the first size bytes (never past the 4 stored); the size stays.
void ClearBytes(IMIDIEvent& event);

} // namespace Orlo::Audio::MIDI
