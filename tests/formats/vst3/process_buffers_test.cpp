/*
 * Checks the fixed-capacity buffers that carry parameter changes, events and timing into a VST3
 * process call. The containers get their limits when they are built, are filled until they refuse
 * more, and are then read back by index, so the tests pin down both the stored order and the
 * result at the limit. The context builder is watched through one reference taken at the start,
 * which means its setters and Advance have to update that same ProcessContext in place.
 */
#include "formats/vst3/process_buffers.h"

#include <gtest/gtest.h>

using namespace Orlo::VST3;

namespace {

TEST(CParamValueQueue, KeepsPointsInSampleOrderAndReplacesAPointAtTheSameOffset)
{
    CParameterChanges changes(2, 3);
    int32 index = -1;
    IParamValueQueue* queue = changes.addParameterData(7, index);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(index, 0);
    struct Point { int32 offset; double value; int32 expectedIndex; };
    // Offset 100 lands at index 0, then 0 goes in before it, also at index 0. The second 100 finds
    // its own offset, by now at index 1, and replaces 0.8 with 0.9. Last, 50 is inserted between
    // the two at index 1.
    const Point points[] = {{100, 0.8, 0}, {0, 0.2, 0}, {100, 0.9, 1}, {50, 0.5, 1}};
    for (const Point& p : points) {
        ASSERT_EQ(queue->addPoint(p.offset, p.value, index), kResultOk);
        EXPECT_EQ(index, p.expectedIndex);
    }
    EXPECT_EQ(queue->addPoint(200, 1.0, index), kResultFalse) << "three points fill the queue";
    ASSERT_EQ(queue->getPointCount(), 3);
    const std::pair<int32, double> expected[] = {{0, 0.2}, {50, 0.5}, {100, 0.9}};
    for (int32 i = 0; i < 3; ++i) {
        int32 offset = -1;
        double value = -1.0;
        ASSERT_EQ(queue->getPoint(i, offset, value), kResultOk);
        EXPECT_EQ(offset, expected[i].first);
        EXPECT_EQ(value, expected[i].second);
    }
    int32 offset = 0;
    double value = 0.0;
    EXPECT_EQ(queue->getPoint(3, offset, value), kResultFalse);
    EXPECT_EQ(queue->getPoint(-1, offset, value), kResultFalse);
}

TEST(CParameterChanges, GivesOneQueuePerParameterUntilFullAndStartsEmptyAfterClear)
{
    CParameterChanges changes(2, 4);
    int32 index = -1;
    IParamValueQueue* first = changes.addParameterData(3, index);
    EXPECT_EQ(changes.addParameterData(3, index), first);
    EXPECT_EQ(index, 0);
    ASSERT_NE(changes.addParameterData(4, index), nullptr);
    EXPECT_EQ(index, 1);
    // Id 5 would be a third parameter in a container made for two queues, so null comes back and
    // the count stays at 2.
    EXPECT_EQ(changes.addParameterData(5, index), nullptr);
    EXPECT_EQ(changes.getParameterCount(), 2);
    EXPECT_EQ(changes.getParameterData(2), nullptr);

    // Leaves a point behind, so that the count check after Clear would notice leftovers.
    first->addPoint(0, 0.5, index);
    changes.Clear();
    EXPECT_EQ(changes.getParameterCount(), 0);
    IParamValueQueue* reused = changes.addParameterData(9, index);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->getParameterId(), 9u);
    EXPECT_EQ(reused->getPointCount(), 0) << "a reused queue forgets the old points";
}

TEST(CEventList, RefusesEventsBeyondItsCapacity)
{
    CEventList events(2);
    Event e{};
    e.type = Event::kNoteOnEvent;
    for (int32 i = 0; i < 2; ++i) {
        e.sampleOffset = i;
        EXPECT_EQ(events.addEvent(e), kResultOk);
    }
    EXPECT_EQ(events.addEvent(e), kOutOfMemory);
    Event read{};
    ASSERT_EQ(events.getEvent(1, read), kResultOk);
    EXPECT_EQ(read.sampleOffset, 1);
    EXPECT_EQ(events.getEvent(2, read), kInvalidArgument);
}

TEST(CProcessContextBuilder, ReportsOnlyWhatWasGivenAndAdvancesTheMusicalPositionWithTheSamples)
{
    CProcessContextBuilder builder(48000.0);
    const ProcessContext& context = builder.Get();
    EXPECT_FALSE(context.state & (ProcessContext::kTempoValid | ProcessContext::kTimeSigValid | ProcessContext::kPlaying));
    EXPECT_TRUE(context.state & ProcessContext::kProjectTimeMusicValid);
    EXPECT_EQ(context.projectTimeMusic, 0.0);

    builder.SetTempo(90.0);
    builder.SetTimeSignature(3, 4);
    builder.SetPlaying(true);
    EXPECT_TRUE(context.state & ProcessContext::kTempoValid);
    EXPECT_TRUE(context.state & ProcessContext::kTimeSigValid);
    EXPECT_TRUE(context.state & ProcessContext::kPlaying);

    // 2.5 s at 90 BPM: 3.75 quarter notes, in the second bar of three quarters.
    for (int i = 0; i < 5; ++i)
        builder.Advance(24000);
    EXPECT_EQ(context.projectTimeSamples, 120000);
    EXPECT_DOUBLE_EQ(context.projectTimeMusic, 3.75);
    // This is where the current bar starts, not the distance into it: bars of three quarters start
    // at 0, 3 and 6, so position 3.75 gives 3.0.
    EXPECT_DOUBLE_EQ(context.barPositionMusic, 3.0);
    EXPECT_EQ(context.timeSigNumerator, 3);

    builder.SetPlaying(false);
    EXPECT_FALSE(context.state & ProcessContext::kPlaying);
}

} // namespace
