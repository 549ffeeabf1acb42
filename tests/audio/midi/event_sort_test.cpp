/*
 * Checks an in-place, stable sort of MIDI events by time stamp. One helper builds events that
 * carry their input position in the tag and data bytes, and the other walks the sorted result and
 * uses those marks to prove that equal stamps kept their order and that events moved as a whole.
 * The tests vary the length, the pattern of stamps and the degree of order.
 */
#include "audio/midi/event_sort.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/support/allocation_guard.h"

using namespace Orlo::Audio::MIDI;

namespace {

// Events whose tag is their input position, so order among equal stamps can be checked.
std::vector<CMIDIEvent> Events(const std::vector<double>& times)
{
    std::vector<CMIDIEvent> events;
    // The position is split over two seven-bit data bytes: 300 gives 44 in the second byte and 2
    // in the third.
    for (std::size_t i = 0; i < times.size(); ++i)
        events.emplace_back(CMIDIEvent({0x90, uint8_t(i & 0x7F), uint8_t((i >> 7) & 0x7F), 0xF7}, times[i], int(i)));
    return events;
}

void ExpectStablySorted(const std::vector<CMIDIEvent>& events)
{
    // Comparing neighbours is enough, since an order that holds between each pair of neighbours
    // holds for the whole list.
    for (std::size_t i = 1; i < events.size(); ++i) {
        const CMIDIEvent& a = events[i - 1];
        const CMIDIEvent& b = events[i];
        ASSERT_LE(a.GetTime(), b.GetTime()) << i;
        if (a.GetTime() == b.GetTime()) {
            ASSERT_LT(a.GetTag(), b.GetTag()) << i;
        }
        // The bytes travel with their event.
        ASSERT_EQ(b.GetBytes()[1], b.GetTag() & 0x7F);
        ASSERT_EQ(b.GetBytes()[3], 0xF7);
    }
}

} // namespace

TEST(SortEventsByTime, NothingToDoForEmptyOrSingleLists)
{
    auto events = Events({3, 1});
    // A null list must be left alone even when the count claims two events.
    SortEventsByTime(nullptr, 2);
    SortEventsByTime(events.data(), 0);
    SortEventsByTime(events.data(), -5);
    SortEventsByTime(events.data(), 1);
    EXPECT_EQ(events[0].GetTime(), 3.0);
}

TEST(SortEventsByTime, KeepsTheOrderOfEqualStamps)
{
    // The event at 0 moves to the front, and the two at 1 follow with tags 0 and 2 in their old
    // order.
    auto events = Events({1, 0, 1});
    SortEventsByTime(events.data(), 3);
    EXPECT_EQ(events[0].GetTag(), 1);
    EXPECT_EQ(events[1].GetTag(), 0);
    EXPECT_EQ(events[2].GetTag(), 2);
}

TEST(SortEventsByTime, SortsEveryCacheSizeAndTheInPlaceMerge)
{
    // Sizes around each cache and well past the largest, where halves no longer fit.
    for (int count : {7, 8, 63, 64, 255, 256, 300, 1023, 1024, 2000, 5000}) {
        SCOPED_TRACE(count);
        std::vector<double> mixed, descending, fewValues;
        for (int i = 0; i < count; ++i) {
            // The stamps jump about, starting 0, 62, 27, and repeat after 97 events, so longer
            // lists hold many equal stamps far apart.
            mixed.push_back(double((i * 7919) % 97));
            descending.push_back(double(count - i) / 2.0 - (i % 2)); // pairs of equal stamps
            fewValues.push_back(double((i * 31) % 3));
        }
        for (auto* times : {&mixed, &descending, &fewValues}) {
            // Fresh events for each pattern make the tags start again from the input position.
            auto events = Events(*times);
            SortEventsByTime(events.data(), count);
            ExpectStablySorted(events);
        }
    }
}

TEST(SortEventsByTime, SortedListsStayAsTheyAre)
{
    std::vector<double> times;
    // Integer division gives runs of three equal stamps, 0, 0, 0, 1, 1, 1, so a needless swap
    // inside a run shows up in the tags.
    for (int i = 0; i < 600; ++i)
        times.push_back(double(i / 3));
    auto events = Events(times);
    SortEventsByTime(events.data(), 600);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(events[std::size_t(i)].GetTag(), i);
}

TEST(SortEventsByTime, UsesNoHeap)
{
    std::vector<double> times;
    // The stamps fall from 750 in quarter steps, so the list is fully reversed and every event but
    // a middle one has to move.
    for (int i = 0; i < 3000; ++i)
        times.push_back(double(3000 - i) / 4.0);
    auto events = Events(times);
    Orlo::Test::CAllocationGuard guard;
    SortEventsByTime(events.data(), 3000);
    EXPECT_EQ(guard.GetAllocations(), 0);
    ExpectStablySorted(events);
}
