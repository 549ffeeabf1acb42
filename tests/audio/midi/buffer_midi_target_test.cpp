/*
 * Checks a buffer that collects time-stamped MIDI events and releases them block by block. Events
 * may arrive out of order; GetNextEventTime takes the block length and narrows GetEvents to the
 * events before it, in time order. RemoveUntil then drops the consumed events and subtracts the
 * block length from the rest, so their stamps count from the start of the next block. The cycle is
 * therefore add, query, read, remove.
 */
#include "audio/midi/buffer_midi_target.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/support/allocation_guard.h"

using namespace Orlo::Audio::MIDI;

namespace {

// The tests tell events apart by time and tag alone, so the message bytes are the same for all of
// them.
CMIDIEvent At(double time, int tag = -1)
{
    return CMIDIEvent({0x90, 0x40, 0x7F}, time, tag);
}

std::vector<double> Times(const IConstMIDIEvents& events)
{
    std::vector<double> times;
    for (int i = 0; i < events.GetCount(); ++i)
        times.push_back(events.GetAt(i)->GetTime());
    return times;
}

} // namespace

TEST(BufferMIDITarget, NewBufferIsEmpty)
{
    CBufferMIDITarget buffer(16);
    EXPECT_EQ(buffer.GetEvents().GetCount(), 0);
    // A query on an empty buffer returns 0 and must not leave an event behind.
    EXPECT_EQ(buffer.GetNextEventTime(10), 0.0);
    EXPECT_EQ(buffer.GetEvents().GetCount(), 0);
}

TEST(BufferMIDITarget, ConsumptionCycleHandsOnEventsBlockByBlock)
{
    CBufferMIDITarget buffer(16);
    EXPECT_TRUE(buffer.ProcessEvent(At(5)));
    EXPECT_TRUE(buffer.ProcessEvent(At(2)));
    EXPECT_TRUE(buffer.ProcessEvent(At(9)));

    // The first stamp at or after 8 is returned, and the events before it, 2 and 5, become the
    // visible ones.
    EXPECT_EQ(buffer.GetNextEventTime(8), 9.0);
    EXPECT_EQ(Times(buffer.GetEvents()), (std::vector<double>{2, 5}));
    // A negative limit lifts the narrowing, so the event at 9 is visible again.
    buffer.GetNextEventTime(-1);
    EXPECT_EQ(buffer.GetEvents().GetCount(), 3);
    // Events 2 and 5 go; the one at 9 stays and becomes 9 - 8 = 1.
    buffer.RemoveUntil(8);
    EXPECT_EQ(Times(buffer.GetEvents()), (std::vector<double>{1}));

    // Next block of 8: the event falls in it.
    EXPECT_EQ(buffer.GetNextEventTime(8), 1.0);
    EXPECT_EQ(buffer.GetEvents().GetCount(), 1);
}

TEST(BufferMIDITarget, EqualStampsKeepArrivalOrderThroughSortAndRemoval)
{
    CBufferMIDITarget buffer(8);
    CMIDIEvents batch;
    batch.Append(At(3, 0));
    batch.Append(At(1, 1));
    batch.Append(At(3, 2));
    EXPECT_TRUE(buffer.ProcessEvents(CMIDIEventsView(batch)));
    // The event at 1 goes, and both events at 3 move to 1. Tags 0 and 2 show that neither sorting
    // nor removal swapped them.
    buffer.RemoveUntil(2);
    ASSERT_EQ(buffer.GetEvents().GetCount(), 2);
    EXPECT_EQ(buffer.GetEvents().GetAt(0)->GetTag(), 0);
    EXPECT_EQ(buffer.GetEvents().GetAt(1)->GetTag(), 2);
    EXPECT_EQ(buffer.GetEvents().GetAt(1)->GetTime(), 1.0);
}

TEST(BufferMIDITarget, RemoveUntilRetimesWhatStays)
{
    CBufferMIDITarget buffer(8);
    buffer.ProcessEvent(At(6));
    buffer.ProcessEvent(At(7));
    buffer.RemoveUntil(4);
    EXPECT_EQ(Times(buffer.GetEvents()), (std::vector<double>{2, 3}));

    CBufferMIDITarget early(8);
    early.ProcessEvent(At(1));
    early.ProcessEvent(At(3));
    EXPECT_EQ(early.GetNextEventTime(8), 3.0); // none at or after 8: the last stamp
    EXPECT_EQ(early.GetEvents().GetCount(), 2);
}

TEST(BufferMIDITarget, GrowsPastItsCapacityWithoutRefusingAndDoublesWhenItDoes)
{
    CBufferMIDITarget buffer(4096);
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(buffer.ProcessEvent(At(double(i))));
    EXPECT_EQ(buffer.GetEvents().GetCount(), 5000);
    // One doubling of 4096 is enough for 5000 events; growing by single slots would have ended at
    // 5000.
    EXPECT_EQ(buffer.GetCapacity(), 8192);

    // One event at a time beyond the capacity reallocates rarely, not on every event.
    CBufferMIDITarget small(0);
    // Doubling from nothing passes through 1, 2, 4 and so on up to 1024, which is 11 steps to hold
    // 1000 events.
    int64_t allocations = 0;
    for (int i = 0; i < 1000; ++i) {
        // A new guard for each event keeps the count to what ProcessEvent itself allocates.
        Orlo::Test::CAllocationGuard guard;
        small.ProcessEvent(At(double(i)));
        allocations += guard.GetAllocations();
    }
    EXPECT_LE(allocations, 11);
}

TEST(BufferMIDITarget, WithinTheReservedCapacityNothingAllocates)
{
    CBufferMIDITarget buffer(0);
    buffer.Reserve(256);
    CMIDIEvents batch(8);
    CMIDIEventsView view(batch);
    for (int round = 0; round < 2; ++round) {
        Orlo::Test::CAllocationGuard guard;
        for (int block = 0; block < 20; ++block) {
            // An event stamped 100 survives this block's removal as 36 and leaves in the next, so
            // events do not pile up toward the 256 reserved slots.
            buffer.ProcessEvent(At(100.0 - block));
            buffer.ProcessEvents(view);
            buffer.GetNextEventTime(64);
            buffer.GetNextEventTime(-1);
            buffer.RemoveUntil(64);
        }
        buffer.RemoveAll(); // the slots stay for the next round
        EXPECT_EQ(guard.GetAllocations(), 0) << round;
    }
}
