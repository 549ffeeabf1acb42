#include "datamodel/capture_object.h"

#include <gtest/gtest.h>

#include "core/locks.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "event_counter.h"

using Orlo::DataModel::TCaptureObject;
using Orlo::DataModel::Objects::CCaptureParam;
using Orlo::DataModel::Objects::CCaptureString;
using Orlo::DataModel::Objects::CParamInfo;
using Orlo::DataModel::Objects::IConstParamInfo;
using Orlo::Tests::CEventCounter;

namespace {

// Records how deep the lock is held, so listeners can tell whether they run under it.
class CCountingLock final : public Orlo::Core::ILock
{
public:
    void Lock() override
    {
        ++depth;
        ++locks;
    }
    void Unlock() override { --depth; }

    int depth = 0;
    int locks = 0;
};

// The template with a lock, as the multi-thread kinds build it.
class CLockedParam final : public TCaptureObject<IConstParamInfo, CParamInfo, Orlo::Core::CEventProvider>
{
public:
    explicit CLockedParam(Orlo::Core::ILock* lock) : TCaptureObject(lock) {}

    char* GetValueText() const override { return nullptr; }
    void SetValueText(const char*) override {}
};

} // namespace

TEST(CaptureObject, CapturesDoNotNestAndListenersSeeTheNewState)
{
    CCaptureParam param;
    CEventCounter begin(param.GetBeginCaptureEvent(), [&] { EXPECT_TRUE(param.IsCaptured()); });
    CEventCounter end(param.GetEndCaptureEvent(), [&] { EXPECT_FALSE(param.IsCaptured()); });

    param.EndCapture(); // on a fresh object: nothing
    EXPECT_EQ(end.Take(), 0);
    EXPECT_FALSE(param.IsCaptured());

    param.BeginCapture();
    param.BeginCapture();
    EXPECT_TRUE(param.IsCaptured());
    param.SetValue(0); // values pass in either state
    param.EndCapture();
    param.EndCapture();
    EXPECT_EQ(begin.Take(), 1);
    EXPECT_EQ(end.Take(), 1);
    EXPECT_FALSE(param.IsCaptured());
}

TEST(CaptureObject, ListenersOfSetsAndGesturesRunUnderTheLockAndReadsTakeNone)
{
    CCountingLock lock;
    {
        CLockedParam param(&lock);
        param.GetEditableInfo().SetMax(10);
        int depthInChange = -1;
        int depthInSet = -1;
        int depthInBegin = -1;
        CEventCounter changed(param.GetValueChangedEvent(), [&] { depthInChange = lock.depth; });
        CEventCounter set(param.GetValueSetEvent(), [&] { depthInSet = lock.depth; });
        CEventCounter begin(param.GetBeginCaptureEvent(), [&] { depthInBegin = lock.depth; });

        param.BeginCapture();
        param.SetValue(5);
        EXPECT_EQ(depthInChange, 1);
        EXPECT_EQ(depthInSet, 1);
        EXPECT_EQ(depthInBegin, 1);

        const int locks = lock.locks;
        EXPECT_EQ(param.GetValue(), 5.0);
        EXPECT_TRUE(param.IsCaptured());
        EXPECT_EQ(lock.locks, locks);

        // ApplyValue stores under the lock without the filter or the set event.
        param.ApplyValue(7);
        EXPECT_EQ(lock.locks, locks + 1);
        EXPECT_EQ(param.GetValue(), 7.0);
        EXPECT_EQ(changed.Count(), 2);
        EXPECT_EQ(set.Count(), 1);
        EXPECT_EQ(lock.depth, 0);
    }
    EXPECT_EQ(lock.depth, 0); // borrowed: still usable after the object died
}

TEST(CaptureObject, ApplyValueBypassesTheParameterClip)
{
    CCaptureParam param;
    param.GetEditableInfo().SetMax(1);
    param.ApplyValue(5);
    EXPECT_EQ(param.GetValue(), 5.0);
    param.SetValue(5);
    EXPECT_EQ(param.GetValue(), 1.0);
}

TEST(CaptureObject, StartsAtTheDescriptionsDefault)
{
    CCaptureString text;
    EXPECT_STREQ(text.GetValue(), "");
    CCountingLock lock;
    CLockedParam param(&lock);
    EXPECT_EQ(param.GetValue(), 0.0);
    EXPECT_EQ(lock.locks, 0); // the first value is stored without the lock: nobody can see it yet
}
