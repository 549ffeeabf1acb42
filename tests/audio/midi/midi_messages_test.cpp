/*
 * Checks the free functions that read and write the parts of a MIDI message held in an event:
 * type, channel, data bytes and pitch bend. Tables pair raw bytes and a size with the expected
 * readings. The size decides which data bytes exist: reading a missing one gives -1, and writing
 * to it does nothing. The setters change the event in place, so later checks in a test build on
 * earlier calls.
 */
#include "audio/midi/midi_messages.h"

#include <array>

#include <gtest/gtest.h>

using namespace Orlo::Audio::MIDI;

namespace {

// Copies all four bytes whatever the size, so a case can place values beyond the message's end or
// claim a size of 9.
CMIDIEvent Event(std::array<uint8_t, 4> bytes, int size)
{
    CMIDIEvent e;
    std::copy(bytes.begin(), bytes.end(), e.GetBytes());
    e.SetSize(size);
    return e;
}

std::array<uint8_t, 4> Bytes(const IConstMIDIEvent& e)
{
    return {e.GetBytes()[0], e.GetBytes()[1], e.GetBytes()[2], e.GetBytes()[3]};
}

} // namespace

TEST(MIDIMessages, ReadersDecodeTypeChannelAndData)
{
    struct Case
    {
        std::array<uint8_t, 4> bytes;
        int size;
        int type, channel, data1, data2;
        bool sysEx;
    };
    // Channels count from 1, so the low four bits of 0xC5 give 6. Data is cut to seven bits, which
    // turns 0xF7 into 0x77. A size of 2 leaves no second data byte, hence the -1.
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 3, kUnknown, 0, 0, 0, true},            // the default event
        {{0x90, 0x3C, 0x00, 0x00}, 3, kNoteOn, 1, 60, 0, false},           // velocity 0 stays a note-on
        {{0xC5, 0x07, 0x00, 0x00}, 2, kProgramChange, 6, 7, -1, false},
        {{0xA3, 0x10, 0x20, 0x00}, 3, kPolyAftertouch, 4, 16, 32, false},
        {{0xEF, 0x00, 0x40, 0x00}, 3, kPitchBend, 16, 0, 64, false},
        {{0xF0, 0x7E, 0x7F, 0x09}, 4, kSysExStart, 0, 126, 127, true},
        {{0x12, 0x34, 0x56, 0x78}, 4, kUnknown, 0, 0x34, 0x56, true},      // a middle piece
        {{0x12, 0x34, 0xF7, 0x00}, 4, kSysExEnd, 0, 0x34, 0x77, true},     // the last piece
        {{0xF9, 0x00, 0x00, 0x00}, 1, kUnknown, 10, -1, -1, false},
        {{0xF2, 0x01, 0x02, 0x00}, 3, kSongPosition, 3, 1, 2, false},     // system common keeps its low bits
        {{0xF8, 0x00, 0x00, 0x00}, 1, kClock, 0, -1, -1, false},
        {{0x90, 0x40, 0x7F, 0x00}, 0, kNoteOn, 1, -1, -1, false},          // size 0: type from byte 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[0]) << " size " << c.size);
        const CMIDIEvent e = Event(c.bytes, c.size);
        EXPECT_EQ(GetMessageType(e), c.type);
        EXPECT_EQ(GetChannel(e), c.channel);
        EXPECT_EQ(GetData1(e), c.data1);
        EXPECT_EQ(GetSecondDataByte(e), c.data2);
        EXPECT_EQ(IsSysEx(e), c.sysEx);
    }
}

TEST(MIDIMessages, SetMessageTypeKeepsTheChannelOfChannelMessages)
{
    CMIDIEvent e = Event({0x95, 0, 0, 0}, 3);
    // Only the high four bits change, from 0x95 to 0xE5, so the event stays on channel 6.
    SetMessageType(e, kPitchBend);
    EXPECT_EQ(e.GetBytes()[0], 0xE5);
    // None of these three numbers is a type that can be set, so the status byte stays 0xE5.
    SetMessageType(e, 15);
    SetMessageType(e, 99);
    SetMessageType(e, -1);
    EXPECT_EQ(e.GetBytes()[0], 0xE5);
    // A clock message has no channel, so the whole status byte is replaced; the size is left to
    // the caller.
    SetMessageType(e, kClock);
    EXPECT_EQ(e.GetBytes()[0], 0xF8);
    EXPECT_EQ(e.GetSize(), 3);
    // Each round starts from the status the previous one left, so the loop also covers changes
    // between channel and system messages.
    for (int type = kNoteOff; type < kUnknown; ++type) {
        SetMessageType(e, type);
        EXPECT_EQ(GetMessageType(e), type) << type;
    }
}

TEST(MIDIMessages, WritersMaskAndRespectTheSize)
{
    CMIDIEvent e = Event({0x90, 0, 0, 0}, 3);
    // The channel wraps after 16: (17 - 1) & 15 is 0, which is channel 1.
    SetChannel(e, 17);
    EXPECT_EQ(GetChannel(e), 1);
    SetChannel(e, 16);
    // Values below 1 are ignored. Had -3 been masked like 17, the channel would now be 13 instead
    // of 16.
    SetChannel(e, 0);
    SetChannel(e, -3);
    EXPECT_EQ(GetChannel(e), 16);
    // Seven bits are kept: 0x1FF becomes 0x7F, and 0x80 becomes 0.
    SetData1(e, 0x1FF);
    SetData2(e, 0x80);
    EXPECT_EQ(Bytes(e), (std::array<uint8_t, 4>{0x9F, 0x7F, 0x00, 0x00}));

    CMIDIEvent program = Event({0xC0, 0x01, 0x55, 0}, 2);
    // The second data byte lies outside a two-byte message, so 0x55 must survive.
    SetData2(program, 3);
    EXPECT_EQ(program.GetBytes()[2], 0x55);

    CMIDIEvent twoBytes = Event({0xC0, 0x01, 0x55, 0x66}, 2);
    ClearBytes(twoBytes);
    EXPECT_EQ(Bytes(twoBytes), (std::array<uint8_t, 4>{0, 0, 0x55, 0x66}));
    CMIDIEvent oversized = Event({1, 2, 3, 4}, 9); // never past the stored bytes
    ClearBytes(oversized);
    EXPECT_EQ(Bytes(oversized), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(MIDIMessages, PitchBendRoundTripsAndWraps)
{
    struct Case
    {
        int value;
        uint8_t lsb, msb;
        int readBack;
    };
    const Case cases[] = {
        {-8192, 0x00, 0x00, -8192}, {0, 0x00, 0x40, 0}, {8191, 0x7F, 0x7F, 8191},
        {8192, 0x00, 0x00, -8192},  {1, 0x01, 0x40, 1},
    };
    // The value is shifted by 8192 and split into two seven-bit halves: 1 becomes 8193, which is
    // 0x40 * 128 + 1. 8192 becomes 16384, one more than 14 bits hold, so it wraps to 0 and reads
    // back as -8192.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CMIDIEvent e = Event({0xE0, 0, 0, 0}, 3);
        SetPitchBend(e, c.value);
        EXPECT_EQ(e.GetBytes()[1], c.lsb);
        EXPECT_EQ(e.GetBytes()[2], c.msb);
        EXPECT_EQ(GetPitchBend(e), c.readBack);
    }
    // A bend needs both data bytes. With two bytes in all, writing changes nothing and reading
    // gives the centre, 0.
    CMIDIEvent shortBend = Event({0xE0, 0x11, 0x22, 0}, 2);
    SetPitchBend(shortBend, 100);
    EXPECT_EQ(shortBend.GetBytes()[1], 0x11);
    EXPECT_EQ(GetPitchBend(shortBend), 0);
}
