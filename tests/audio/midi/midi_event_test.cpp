/*
 * Checks the MIDI event value type and the windows that show a range of an event array. An event
 * stores four bytes whatever its size says, and copying or resizing must keep them all. Views and
 * editors hold no events of their own: they look into the array at each call, so events appended
 * later appear in them, and a write through an editor changes the array.
 */
#include "audio/midi/midi_event.h"

#include <array>

#include <gtest/gtest.h>

using namespace Orlo::Audio::MIDI;

namespace {

// Reads all four stored bytes regardless of GetSize, so the tests also see those beyond the
// message's length.
std::array<uint8_t, 4> Bytes(const IConstMIDIEvent& e)
{
    return {e.GetBytes()[0], e.GetBytes()[1], e.GetBytes()[2], e.GetBytes()[3]};
}

// Another implementation of the read-only interface.
class CForeignEvent final : public IConstMIDIEvent
{
public:
    // The size is 2 but four bytes are provided, because converting to CMIDIEvent copies all four.
    int GetSize() const override { return 2; }
    const uint8_t* GetBytes() const override { return m_bytes; }
    double GetTime() const override { return 12.5; }
    int GetTag() const override { return 7; }

private:
    uint8_t m_bytes[4] = {0xC1, 0x05, 0xAA, 0xBB};
};

} // namespace

TEST(MIDIEvent, DefaultIsAThreeByteZeroMessageWithoutTag)
{
    CMIDIEvent e;
    EXPECT_EQ(e.GetSize(), 3);
    EXPECT_EQ(Bytes(e), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(e.GetTime(), 0.0);
    EXPECT_EQ(e.GetTag(), -1);
}

TEST(MIDIEvent, CopiesCarryAllFourStoredBytes)
{
    CMIDIEvent clock({0xF8, 0x11, 0x22, 0x33}, 4.0, 9);
    // The three bytes after the status are now outside the message but still have to travel with
    // the copy.
    clock.SetSize(1);
    CMIDIEvent copy = clock;
    EXPECT_EQ(copy.GetSize(), 1);
    EXPECT_EQ(Bytes(copy), (std::array<uint8_t, 4>{0xF8, 0x11, 0x22, 0x33}));
    EXPECT_EQ(copy.GetTag(), 9);

    // Braces are needed: with parentheses this line would declare a function instead of an object.
    CMIDIEvent converted{CForeignEvent()};
    EXPECT_EQ(converted.GetSize(), 2);
    EXPECT_EQ(Bytes(converted), (std::array<uint8_t, 4>{0xC1, 0x05, 0xAA, 0xBB}));
    EXPECT_EQ(converted.GetTime(), 12.5);
    EXPECT_EQ(converted.GetTag(), 7);
}

TEST(MIDIEvent, ChangingTheSizeKeepsTheBytes)
{
    CMIDIEvent note({0x90, 0x3C, 0x64});
    note.SetSize(2);
    note.SetSize(3);
    EXPECT_EQ(note.GetBytes()[2], 0x64);
}

TEST(MIDIEventsView, LiveWindowFollowsTheArray)
{
    CMIDIEvents events;
    CMIDIEventsView all(events);
    // Starts at index 1 and shows at most one event; it is created while the array is still empty.
    CMIDIEventsView window(events, 1, 1);
    EXPECT_EQ(all.GetCount(), 0);
    events.Append(CMIDIEvent({0x90, 1, 1}, 1.0));
    events.Append(CMIDIEvent({0x90, 2, 2}, 2.0));
    EXPECT_EQ(all.GetCount(), 2);
    EXPECT_EQ(window.GetCount(), 1);
    EXPECT_EQ(window.GetAt(0)->GetTime(), 2.0);
    EXPECT_EQ(GetNoMIDIEvents().GetCount(), 0);
}

// A live view that starts past the first event counts from there to the array's end: the array's
// whole count would make its last items lie past the array.
TEST(MIDIEventsView, ALiveViewPastTheFirstEventEndsWithTheArray)
{
    CMIDIEvents events;
    CMIDIEventsView view(events, 2);
    CMIDIEventsEditor editor(events, 2);
    for (int i = 0; i < 4; ++i)
        events.Append(CMIDIEvent({0x90, uint8_t(i), 1}, double(i)));
    ASSERT_EQ(view.GetCount(), 2);
    ASSERT_EQ(editor.GetCount(), 2);
    EXPECT_EQ(view.GetAt(0)->GetTime(), 2.0);
    EXPECT_EQ(view.GetAt(view.GetCount() - 1)->GetTime(), 3.0);
    // Index 1 of an editor that starts at 2 is element 3 of the array.
    editor.GetAt(1)->SetTime(7.0);
    EXPECT_EQ(events[3].GetTime(), 7.0);
    events.Append(CMIDIEvent({0x80, 0, 0}, 8.0));
    // The array now holds five events, and 5 - 2 leaves three in the view.
    EXPECT_EQ(view.GetCount(), 3);
    EXPECT_EQ(view.GetAt(2)->GetTime(), 8.0);
}
