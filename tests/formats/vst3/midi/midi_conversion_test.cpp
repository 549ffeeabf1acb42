/*
 * Converts between VST 3 events and raw MIDI messages in both directions. Host events become
 * three-byte messages one at a time, without state. Outgoing messages go through CVST3MIDITarget,
 * which writes to a CEventList and gathers system exclusive pieces until 0xF7 arrives, so it
 * depends on the order of calls and needs its list set first. Event times are sample offsets,
 * which the conversion forces into the int32 range.
 */
#include "formats/vst3/midi/midi_conversion.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "audio/midi/midi_messages.h"
#include "formats/vst3/controller_interfaces.h"
#include "formats/vst3/process_buffers.h"

namespace {

using namespace Orlo::VST3;
using Orlo::Audio::MIDI::CMIDIEvent;
using namespace OrloExt::VST3Plugin::VST3Utils;

Event MakeEvent(uint16 type, int32 offset)
{
    Event event;
    // Zeroes the whole struct, so a caller fills in only the payload that belongs to type.
    std::memset(&event, 0, sizeof(event));
    event.type = type;
    event.sampleOffset = offset;
    return event;
}

TEST(VST3MIDIConversion, HostEventsBecomeThreeByteMessages)
{
    struct Case
    {
        const char* name;
        Event event;
        uint8_t bytes[3];
    };
    Event noteOn = MakeEvent(Event::kNoteOnEvent, 7);
    noteOn.noteOn = {2, 60, 0.0f, 1.0f, 0, -1};
    Event quiet = noteOn;
    // 0.004 * 127 is about 0.51 and must come out as 1, because a note on with velocity 0 means
    // note off in MIDI.
    quiet.noteOn.velocity = 0.004f;
    Event wild = noteOn;
    wild.noteOn.velocity = -0.5f;
    // Channel 16 wraps to 0 and gives status 0x90, while pitch 300 is held at 127 and the negative
    // velocity at 0. An unmasked channel would spill into the message type.
    wild.noteOn.channel = 16;
    wild.noteOn.pitch = 300;
    Event notANumber = noteOn;
    // NaN fails every ordered comparison and can slip through a plain clamp, and converting it to
    // an integer is undefined; the result has to be 0.
    notANumber.noteOn.velocity = std::numeric_limits<float>::quiet_NaN();
    Event noteOff = MakeEvent(Event::kNoteOffEvent, 7);
    // 0.5 * 127 is 63.5, which rounds up to 64.
    noteOff.noteOff = {0, 64, 0.5f, -1, 0.0f};
    Event cc = MakeEvent(Event::kLegacyMIDICCOutEvent, 7);
    cc.midiCCOut = {7, 3, 100, 0};
    Event bend = MakeEvent(Event::kLegacyMIDICCOutEvent, 7);
    // The two values are already the 7-bit data bytes, low one first as MIDI sends them, and pass
    // through in that order.
    bend.midiCCOut = {kPitchBend, 0, 0x12, 0x34};
    Event program = MakeEvent(Event::kLegacyMIDICCOutEvent, 7);
    // MIDI gives a program change a single data byte; the result still has size 3, with a 0 at the
    // end.
    program.midiCCOut = {kCtrlProgramChange, 1, 5, 0};
    const Case cases[] = {
        {"note on", noteOn, {0x92, 60, 127}},      {"soft note", quiet, {0x92, 60, 1}},
        {"clamped", wild, {0x90, 127, 0}},         {"note off", noteOff, {0x80, 64, 64}},
        {"control change", cc, {0xB3, 7, 100}},    {"pitch bend", bend, {0xE0, 0x12, 0x34}},
        {"program change", program, {0xC1, 5, 0}}, {"velocity NaN", notANumber, {0x92, 60, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMIDIEvent result;
        ASSERT_TRUE(VST3EventToMIDIEvent(c.event, result));
        EXPECT_EQ(result.GetTime(), 7.0);
        EXPECT_EQ(result.GetSize(), 3);
        EXPECT_EQ(std::memcmp(result.GetBytes(), c.bytes, 3), 0)
            << std::hex << int(result.GetBytes()[0]) << " " << int(result.GetBytes()[1]) << " "
            << int(result.GetBytes()[2]);
    }
    CMIDIEvent result;
    // A chord event has no MIDI message to become, so the conversion reports false.
    EXPECT_FALSE(VST3EventToMIDIEvent(MakeEvent(Event::kChordEvent, 0), result));
}

TEST(VST3MIDIConversion, TheOutputTargetWritesMessagesAndWholeSystemExclusiveMessages)
{
    CEventList list(16);
    CVST3MIDITarget target;
    EXPECT_FALSE(target.ProcessEvent(CMIDIEvent({0x90, 60, 0}, 3.0))); // no list yet
    target.SetEventList(&list);
    ASSERT_TRUE(target.ProcessEvent(CMIDIEvent({0x90, 60, 0}, 3.0)));
    Event event{};
    ASSERT_EQ(list.getEvent(0, event), kResultOk);
    EXPECT_EQ(event.type, Event::kNoteOffEvent); // a note on without velocity
    EXPECT_EQ(event.sampleOffset, 3);

    // Pieces of 4 bytes, each taken; the message leaves once its 0xF7 came. A new 0xF0 starts over.
    EXPECT_TRUE(target.ProcessEvent(CMIDIEvent({0xF0, 1, 2, 3}, 5.0)));
    EXPECT_TRUE(target.ProcessEvent(CMIDIEvent({0xF0, 0x41, 0x10, 0x42}, 5.0)));
    EXPECT_TRUE(target.ProcessEvent(CMIDIEvent({0x12, 0x40, 0x00, 0x7F}, 5.0)));
    EXPECT_EQ(list.getEventCount(), 1);
    // Completes the message with 0x00 and 0xF7 and ignores the 0x55 filler behind it: 4 + 4 + 2 =
    // 10 bytes.
    ASSERT_TRUE(target.ProcessEvent(CMIDIEvent({0x00, 0xF7, 0x55, 0x55}, 6.0)));
    ASSERT_EQ(list.getEventCount(), 2);
    ASSERT_EQ(list.getEvent(1, event), kResultOk);
    EXPECT_EQ(event.type, Event::kDataEvent);
    // The event takes the time of the piece that ended the message, 6, not the 5 of its start.
    EXPECT_EQ(event.sampleOffset, 6);
    const uint8 expected[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0xF7};
    ASSERT_EQ(event.data.size, sizeof(expected));
    EXPECT_EQ(std::memcmp(event.data.bytes, expected, sizeof(expected)), 0);
}

// A block's events handed over as one list: a message in pieces does not stop the events after
// it.
TEST(VST3MIDIConversion, AMessageInPiecesDoesNotStopTheRestOfTheBlock)
{
    CEventList list(16);
    CVST3MIDITarget target;
    target.SetEventList(&list);
    Orlo::Audio::MIDI::CMIDIEvents events;
    events.Append(CMIDIEvent({0xF0, 0x7E, 0x7F, 0x06}, 1.0));
    events.Append(CMIDIEvent({0x01, 0xF7, 0, 0}, 1.0));
    events.Append(CMIDIEvent({0x90, 60, 100}, 2.0));
    EXPECT_TRUE(target.ProcessEvents(Orlo::Audio::MIDI::CMIDIEventsView(events)));
    ASSERT_EQ(list.getEventCount(), 2);
    Event event{};
    ASSERT_EQ(list.getEvent(0, event), kResultOk);
    EXPECT_EQ(event.type, Event::kDataEvent);
    // Four bytes from the first piece and two from the second; the zeros after 0xF7 are not
    // counted.
    EXPECT_EQ(event.data.size, 6u);
    ASSERT_EQ(list.getEvent(1, event), kResultOk);
    EXPECT_EQ(event.type, Event::kNoteOnEvent);
}

// A message whose 0xF7 never comes is dropped at 64 KiB instead of growing without end; the
// next message gets through. Times before the block, NaN or huge become valid offsets.
TEST(VST3MIDIConversion, OverlongSystemExclusiveIsDroppedAndTimesAreClamped)
{
    CEventList list(16);
    CVST3MIDITarget target;
    target.SetEventList(&list);
    // Puts four bytes in the buffer, which is why sent starts at 4 below. The piece at sent =
    // 65532 fills it to exactly 65536 and is taken; the one at sent = 65536 is refused.
    EXPECT_TRUE(target.ProcessEvent(CMIDIEvent({0xF0, 1, 2, 3}, 0.0)));
    // Taken while it fits; the piece past 64 KiB drops the message.
    for (std::size_t sent = 4; sent <= CVST3MIDITarget::kMaxSysExSize; sent += 4)
        ASSERT_EQ(target.ProcessEvent(CMIDIEvent({1, 2, 3, 4}, 0.0)), sent < CVST3MIDITarget::kMaxSysExSize);
    EXPECT_FALSE(target.ProcessEvent(CMIDIEvent({0x00, 0xF7, 0, 0}, 0.0))); // the end of a dropped one
    EXPECT_EQ(list.getEventCount(), 0);
    // Start and end in one piece. The 0xF0 begins a new message, so nothing of the dropped one may
    // remain.
    ASSERT_TRUE(target.ProcessEvent(CMIDIEvent({0xF0, 0x7E, 0xF7, 0}, 1.0)));
    ASSERT_EQ(list.getEventCount(), 1);

    // Negative and NaN times go to the block's start, huge ones to the largest int32, and
    // fractions are cut, not rounded: 12.9 gives 12.
    const struct
    {
        double time;
        int32 offset;
    } times[] = {{-5.0, 0}, {std::nan(""), 0}, {1e12, 2147483647}, {12.9, 12}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.time);
        Event event{};
        ASSERT_TRUE(MIDIEventToVST3Event(CMIDIEvent({0x90, 60, 100}, t.time), event));
        EXPECT_EQ(event.sampleOffset, t.offset);
    }
}

} // namespace
