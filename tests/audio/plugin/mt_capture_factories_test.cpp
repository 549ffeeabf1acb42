/*
 * Tests how strings, curves and custom properties travel between a plugin's internals and its
 * audio filter. For inputs, a test sets a value through the internals, runs a block and looks at
 * what the filter holds; outputs go the other way, from the filter through SyncOutputCaptures to
 * the value events. Replaced values wait on a release list until neither the filter nor a block
 * snapshot uses them, and a later sweep frees them. Most tests start from CPreparedObjects, and
 * several add threads, since writing, processing and sweeping may happen at the same time.
 */
#include "audio/plugin/mt_capture_factories.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "audio/plugin/plugin_internals.h"
#include "core/command.h"
#include "datamodel/proxies/shared_metadata.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "tests/support/allocation_guard.h"

using namespace Orlo;
using namespace Orlo::Audio::Plugin;
using Orlo::Audio::Plugin::Testing::CObjectsFilter;
using ValueSerializerDoubles::CNumberValue;
using ValueSerializerDoubles::CTaggedFunction;

namespace {

// The count is atomic because some tests set values or sync outputs on a second thread, where the
// notification then arrives.
struct CCounter
{
    std::atomic<int> count{0};
    void Hit() { ++count; }
};

// Internals around CObjectsFilter, connected (with a dirty receiver) and prepared at 48 kHz.
struct CPreparedObjects
{
    // Members are built in the order of their declaration: the commands exist before the instance
    // receives their addresses, and the instance is destroyed before them. Keep that order when
    // adding members.
    CPreparedObjects() : instance(nullptr, &dirtyCommand, &outputsUpdated) { instance.Prepare(48000.0, 64); }

    CCounter dirty;
    CCounter updates;
    Core::TCommand<CCounter> dirtyCommand{&dirty, &CCounter::Hit};
    Core::TCommand<CCounter> outputsUpdated{&updates, &CCounter::Hit};
    Testing::CObjectsInstance instance;
    // These references bind to members of the instance, so they must stay declared after it.
    CObjectsFilter*& filter = instance.filter;
    std::unique_ptr<CAudioPluginInternals>& internals = instance.internals;
    void Block() { instance.Block(); }
};

int NumberOf(const DataModel::Objects::IDynamicPropertyValue& value)
{
    const auto* number = dynamic_cast<const CNumberValue*>(&value);
    // The pointer form of the cast gives null for a value of another type, which is reported as -1
    // instead of throwing.
    return number ? number->GetNumber() : -1;
}

} // namespace

TEST(MTCaptureFactories, InputObjectsStartAtTheirDefaultsAndReachTheFilter)
{
    CPreparedObjects instance;
    EXPECT_TRUE(instance.internals->HasCaptureSyncTimer());
    ASSERT_EQ(instance.internals->GetInputStrings().GetCount(), 1);
    EXPECT_STREQ(instance.internals->GetInputStrings().GetAt(0)->GetValue(), "none");
    // Prepare handed every initial value over.
    EXPECT_EQ(instance.filter->GetLabel(), "none");
    EXPECT_EQ(instance.filter->GetBlobNumber(), 0);

    instance.internals->GetInputStrings().GetAt(0)->SetValue("wide");
    instance.internals->GetInputCustomProperties().GetAt(0)->SetValue(CNumberValue(7, nullptr));
    // One block is enough to bring both new values to the filter.
    instance.Block();
    EXPECT_EQ(instance.filter->GetLabel(), "wide");
    EXPECT_EQ(instance.filter->GetBlobNumber(), 7);
    // Each change told the adapter that the state is dirty.
    EXPECT_EQ(instance.dirty.count.load(), 2);
}

// A change dirties the host's state only for objects the persistence rule saves.
TEST(MTCaptureFactories, OnlyPersistentInputObjectsMakeTheStateDirty)
{
    // The "persistent" parameter in this metadata is what sets scratch apart; kept has no metadata
    // and counts as saved.
    DataModel::Objects::CMTSharedMetadata notPersistent;
    notPersistent.AddConstParam("persistent", DataModel::Objects::CParamInfo(0, 0, 1, 0, "persistent"));
    const DataModel::Objects::CStringInfo kept("kept", "", "a");
    const DataModel::Objects::CStringInfo scratch("scratch", "", "a", &notPersistent);
    // Both objects are given this lock's address, so it is declared before the list and outlives
    // it.
    System::CCriticalSection lock;
    CInputStrings strings;
    for (const auto* info : {&kept, &scratch})
        strings.Add(std::make_unique<TMTRefCountCaptureObjectFactory<DataModel::Objects::IConstStringInfo,
                                                                     DataModel::Objects::CStringInfo>>(*info, &lock));
    CCounter dirty;
    Core::TCommand<CCounter> dirtyCommand{&dirty, &CCounter::Hit};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto& element = strings.GetElement(i);
        // The callback listens only for the length of one pass, so each element is watched by
        // itself.
        const CItemDirtyCallback callback(&dirtyCommand, element, element.GetInfo());
        // The counter runs on through both passes, so the difference is checked: 1 for kept, 0 for
        // scratch.
        const int before = dirty.count.load();
        element.SetValue("b");
        EXPECT_EQ(dirty.count.load() - before, i == 0 ? 1 : 0);
    }
    // The callback let go of the element with its end.
    strings.GetElement(0).SetValue("c");
    EXPECT_EQ(dirty.count.load(), 1);
}

// Covers both sides of the change flag: blocks without a change get a null record, and a write
// made between blocks is picked up by the very next one.
TEST(MTCaptureFactories, QuietBlocksTakeNoRecordAndAWriteFromAnotherThreadReachesTheNextBlock)
{
    CPreparedObjects instance;
    CAudioPluginInternals& internals = *instance.internals;
    auto quietBlock = [&] {
        internals.BeginBlock();
        // Null means there is nothing to apply, and the block is still closed with EndBlock.
        EXPECT_EQ(internals.TakePendingChanges(64, nullptr), nullptr);
        internals.EndBlock(64);
    };
    instance.Block();
    quietBlock();
    // The thread is joined at once, so the write is complete before the next block starts. The
    // point is which thread writes, not a race.
    std::thread([&] { internals.GetInputCurves().GetAt(0)->SetValue(CTaggedFunction(4.0)); }).join();
    instance.Block();
    ASSERT_NE(instance.filter->GetShape(), nullptr);
    EXPECT_DOUBLE_EQ(instance.filter->GetShape()->Evaluate(1.0), 4.0);
    quietBlock();
}

TEST(MTCaptureFactories, AReplacedCurveLivesUntilTheAudioThreadLetsItGo)
{
    CPreparedObjects instance;
    auto& shape = instance.internals->GetInputCurves().GetElement(0);
    shape.SetValue(CTaggedFunction(2.0));
    instance.Block();
    // A bare pointer to the curve the filter is using; it does not keep the curve alive, so it
    // shows whether the release list does.
    const Math::IFunction* held = instance.filter->GetShape();
    ASSERT_NE(held, nullptr);
    EXPECT_DOUBLE_EQ(held->Evaluate(1.0), 2.0);

    // The filter and the block snapshots still use the slope-2 curve.
    shape.SetValue(CTaggedFunction(3.0));
    shape.ReleaseUnusedValues();
    // The slope-2 curve has been replaced and queued, but a sweep must skip it while it is in use,
    // so the list still holds one entry.
    EXPECT_EQ(shape.GetReleaseListSize(), 1u);
    EXPECT_DOUBLE_EQ(held->Evaluate(1.0), 2.0); // still alive (ASan would object otherwise)

    // Two blocks move both snapshots and the filter on; the next sweep frees it.
    instance.Block();
    instance.Block();
    EXPECT_DOUBLE_EQ(instance.filter->GetShape()->Evaluate(1.0), 3.0);
    shape.ReleaseUnusedValues();
    // From here on the old curve is gone and the held pointer must not be used again.
    EXPECT_EQ(shape.GetReleaseListSize(), 0u);
}

TEST(MTCaptureFactories, ASetThatKeepsTheValueFiresNothingAndFlagsNothing)
{
    CPreparedObjects instance;
    auto& label = instance.internals->GetInputStrings().GetElement(0);
    auto& blob = instance.internals->GetInputCustomProperties().GetElement(0);
    instance.Block();
    // The flags have to be down before the sets below, or a false reading afterwards would prove
    // nothing.
    ASSERT_FALSE(label.IsChanged());
    CCounter changes;
    Core::TCommand<CCounter> command(&changes, &CCounter::Hit);
    label.GetValueChangedEvent()->Connect(&command);
    blob.GetValueChangedEvent()->Connect(&command);

    label.SetValue("none");
    blob.SetValue(CNumberValue(0, nullptr));
    // SetOwnedValue takes over the object even when its value equals the held one, so the caller
    // must not delete it in either case.
    blob.SetOwnedValue(new CNumberValue(0, nullptr)); // queued for release and freed at once
    EXPECT_EQ(changes.count.load(), 0);
    EXPECT_FALSE(label.IsChanged());
    EXPECT_FALSE(blob.IsChanged());
    EXPECT_EQ(blob.GetReleaseListSize(), 0u);

    blob.SetOwnedValue(new CNumberValue(4, nullptr));
    // Number 4 differs from 0, so this set is the first to fire; both objects share the counter,
    // which shows that the label stayed quiet too.
    EXPECT_EQ(changes.count.load(), 1);
    EXPECT_EQ(NumberOf(blob.GetValue()), 4);
    // The command is destroyed before the instance, so it has to leave both events first.
    label.GetValueChangedEvent()->Disconnect(&command);
    blob.GetValueChangedEvent()->Disconnect(&command);
}

TEST(MTCaptureFactories, GesturesDoNotNest)
{
    CPreparedObjects instance;
    auto& label = instance.internals->GetInputStrings().GetElement(0);
    CCounter begins;
    CCounter ends;
    Core::TCommand<CCounter> beginCommand(&begins, &CCounter::Hit);
    Core::TCommand<CCounter> endCommand(&ends, &CCounter::Hit);
    label.GetBeginCaptureEvent()->Connect(&beginCommand);
    label.GetEndCaptureEvent()->Connect(&endCommand);
    // Ending without a gesture fires nothing. Of the five calls, end, begin, begin, end, end, only
    // the second and the fourth change the state, which gives one begin and one end.
    label.EndCapture();
    label.BeginCapture();
    label.BeginCapture();
    EXPECT_TRUE(label.IsCaptured());
    label.EndCapture();
    label.EndCapture();
    EXPECT_EQ(begins.count.load(), 1);
    EXPECT_EQ(ends.count.load(), 1);
    label.GetBeginCaptureEvent()->Disconnect(&beginCommand);
    label.GetEndCaptureEvent()->Disconnect(&endCommand);
}

TEST(MTCaptureFactories, ACustomPropertyOwnedByAThreadIgnoresSweepsFromOthers)
{
    CPreparedObjects instance;
    auto& blob = instance.internals->GetInputCustomProperties().GetElement(0);
    instance.Block();
    blob.SetValue(CNumberValue(1, nullptr)); // the filter still holds the default
    // Makes this thread the owner; from now on a sweep from another thread leaves the release list
    // alone.
    blob.SetOwnerThread(System::CThread::GetCurrentThreadId(), true);
    instance.Block();
    // After two blocks neither the filter nor the snapshots use the old default, so it could be
    // freed. It stays on the list only because the sweep that follows comes from the wrong thread.
    instance.Block();
    std::thread([&blob] { blob.ReleaseUnusedValues(); }).join();
    EXPECT_EQ(blob.GetReleaseListSize(), 1u);
    // Called on the owning thread, so this sweep does free the value.
    instance.internals->ReleaseCustomPropertyValues();
    EXPECT_EQ(blob.GetReleaseListSize(), 0u);
}

// Setting one output in the filter flags that output only; a sync then updates and notifies it and
// leaves the other untouched.
TEST(MTCaptureFactories, OnlyFlaggedOutputsAreBoundAndNotified)
{
    CPreparedObjects instance;
    auto& status = instance.internals->GetOutputStrings().GetElement(0);
    auto& response = instance.internals->GetOutputCurves().GetElement(0);
    CCounter statusChanges;
    CCounter responseChanges;
    Core::TCommand<CCounter> statusCommand(&statusChanges, &CCounter::Hit);
    Core::TCommand<CCounter> responseCommand(&responseChanges, &CCounter::Hit);
    status.GetValueChangedEvent()->Connect(&statusCommand);
    response.GetValueChangedEvent()->Connect(&responseCommand);

    instance.filter->SetResponseSlope(5.0);
    EXPECT_TRUE(instance.internals->SyncOutputCaptures(false));
    EXPECT_EQ(statusChanges.count.load(), 0);
    EXPECT_EQ(responseChanges.count.load(), 1);
    EXPECT_DOUBLE_EQ(response.GetValue().Evaluate(1.0), 5.0);

    instance.filter->SetStatus("busy");
    EXPECT_TRUE(instance.internals->SyncOutputCaptures(true));
    EXPECT_STREQ(status.GetValue(), "busy");
    EXPECT_EQ(statusChanges.count.load(), 1);
    // The response was already taken by the first sync and has not been set since, so its count
    // stays at 1.
    EXPECT_EQ(responseChanges.count.load(), 1);

    // A reader holding the lock makes the audio thread's attempt give up at once.
    instance.filter->SetStatus("late");
    // Starts as true, so the false checked below can only come from the call.
    std::atomic<bool> result{true};
    status.Lock();
    // The attempt runs on another thread than the one holding the lock. The join comes before
    // Unlock, so a sync that waited for the lock would hang the test here.
    std::thread([&] { result = instance.internals->SyncOutputCaptures(false); }).join();
    status.Unlock();
    EXPECT_FALSE(result.load());
    status.GetValueChangedEvent()->Disconnect(&statusCommand);
    response.GetValueChangedEvent()->Disconnect(&responseCommand);
}

// The status and the response are read after the filter is gone, which works only if the outputs
// no longer point at objects the filter owned.
TEST(MTCaptureFactories, OutputsOutliveTheFilterAfterShutdown)
{
    CPreparedObjects instance;
    instance.internals->ConnectParamObjects(nullptr, nullptr);
    instance.internals->Shutdown();
    // The filter's own objects are gone; the outputs hold copies of their defaults.
    EXPECT_STREQ(instance.internals->GetOutputStrings().GetAt(0)->GetValue(), "");
    EXPECT_DOUBLE_EQ(instance.internals->GetOutputCurves().GetAt(0)->GetValue().Evaluate(0.0), 0.0);
    // Inputs are swept at shutdown: nothing is left waiting.
    EXPECT_EQ(instance.internals->GetInputCustomProperties().GetElement(0).GetReleaseListSize(), 0u);
    EXPECT_EQ(instance.internals->GetInputCurves().GetElement(0).GetReleaseListSize(), 0u);
}

// Writers replace values while the audio thread takes them and a third thread sweeps: every value
// the filter holds stays alive (ASan, TSan).
TEST(MTCaptureFactories, WritersAudioAndSweepRunTogether)
{
    CPreparedObjects instance;
    auto& shape = instance.internals->GetInputCurves().GetElement(0);
    // Set by the writer after its last value; it ends both the sweeping and the block loop.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i)
            shape.SetValue(CTaggedFunction(double(i)));
        done = true;
    });
    std::thread sweeper([&] {
        while (!done)
            shape.ReleaseUnusedValues();
    });
    // Starts at 0, because the writer may finish before the loop below runs even once.
    double last = 0.0;
    while (!done) {
        instance.Block();
        last = instance.filter->GetShape()->Evaluate(1.0);
    }
    writer.join();
    sweeper.join();
    // The writer may have set its last values after the loop's final block, so more blocks are run
    // to bring 299 to the filter.
    instance.Block();
    instance.Block();
    EXPECT_GE(last, 0.0);
    EXPECT_DOUBLE_EQ(instance.filter->GetShape()->Evaluate(1.0), 299.0);
}

TEST(MTCaptureFactories, TheConnectionRecordHandsOutTheObjectsAndTheUndoHistory)
{
    CPreparedObjects instance;
    const CGUIConnectionFields& objects = instance.internals->GetGUIConnections().GetFields();
    ASSERT_NE(objects.inputStrings, nullptr);
    EXPECT_STREQ(objects.inputStrings->GetAt(0)->GetValue(), "none");
    ASSERT_NE(objects.outputCurves, nullptr);
    EXPECT_EQ(objects.outputCurves->GetCount(), 1);
    EXPECT_EQ(objects.undoHistory, &instance.internals->GetUndoHistory());
    // Compared as a pointer to the base class, since that part of an object may have another
    // address than the whole.
    EXPECT_EQ(objects.state, static_cast<Serialization::ISerializable*>(instance.internals.get()));
    CGUIConnections copy;
    copy.CopyFrom(&instance.internals->GetGUIConnections());
    EXPECT_EQ(copy.GetFields().customPropertyInitFactory, objects.customPropertyInitFactory);
    // Copying from null empties the record, so a copy can be cut off from the objects it pointed
    // to.
    copy.CopyFrom(nullptr);
    EXPECT_EQ(copy.GetFields().inputStrings, nullptr);
}

// Plays the steps of a block by hand so that the allocation guard covers the hand-over and nothing
// else.
TEST(MTCaptureFactories, BlocksHandingObjectsOverNeitherAllocateNorFree)
{
    CPreparedObjects instance;
    auto& internals = *instance.internals;
    for (int round = 0; round < 3; ++round) {
        // The writers' side allocates; the blocks that hand the values over do not, and the
        // values they let go are never freed there.
        internals.GetInputStrings().GetAt(0)->SetValue(round % 2 ? "odd" : "even");
        internals.GetInputCurves().GetAt(0)->SetValue(CTaggedFunction(double(round)));
        internals.GetInputCustomProperties().GetAt(0)->SetValue(CNumberValue(round + 1, nullptr));
        // The guard is created after the three sets, whose allocations are allowed, and counts
        // from here to the check at the end of the round.
        Orlo::Test::CAllocationGuard guard;
        internals.BeginBlock();
        // The string goes from "none" to "even", "odd" and "even", and the number from 0 to 1, 2
        // and 3, so there is something to hand over in each round.
        const auto* changes = internals.TakePendingChanges(64, nullptr);
        // FinishBlockChanges belongs to a record that was taken; after a null result there is
        // nothing to finish.
        if (changes)
            internals.FinishBlockChanges();
        internals.PostBlock(64);
        internals.EndBlock(64);
        EXPECT_NE(changes, nullptr);
        EXPECT_TRUE(guard.IsClean()) << guard.GetAllocations() << " allocations, " << guard.GetFrees() << " frees";
    }
}
