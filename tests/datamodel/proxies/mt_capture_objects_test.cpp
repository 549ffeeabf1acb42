/*
 * Tests the capture parameter, string and curve that may be used from several threads.
 * Single-threaded cases fix what a write stores and which events it fires; the last test lets two
 * writers share a lock with the parameter while the main thread reads.
 */
#include "datamodel/proxies/mt_capture_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "core/locks.h"
#include "math/library_functions.h"
#include "tests/datamodel/event_counter.h"

namespace {

using Orlo::DataModel::Objects::CMTCaptureCurve;
using Orlo::DataModel::Objects::CMTCaptureParam;
using Orlo::DataModel::Objects::CMTCaptureString;
using Orlo::Tests::CEventCounter;

TEST(MTCaptureParam, ClipsToTheRangeAndANaNGivesTheMaximum)
{
    struct Case
    {
        double set;
        double held;
    };
    // The range is [0, 1]: 1.5 is clipped to 1 and -2 to 0. NaN compares false with everything, so
    // its result has to be pinned down separately.
    const Case cases[] = {{0.5, 0.5}, {1.5, 1}, {-2, 0}, {std::numeric_limits<double>::quiet_NaN(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        CMTCaptureParam param;
        param.GetEditableInfo().SetMax(1);
        param.SetValue(c.set);
        EXPECT_EQ(param.GetValue(), c.held);
    }
}

TEST(MTCaptureParam, TheSetEventFiresOnEveryWriteTheChangeEventOnlyOnAChange)
{
    CMTCaptureParam param;
    param.GetEditableInfo().SetMax(1);
    CEventCounter changes(param.GetValueChangedEvent());
    CEventCounter sets(param.GetValueSetEvent());
    // Writing 0.5 twice gives one change but two set events.
    param.SetValue(0.5);
    param.SetValue(0.5);
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_EQ(sets.Take(), 2);

    CEventCounter begins(param.GetBeginCaptureEvent());
    param.BeginCapture();
    // Gestures do not nest: the second begin is silent, and the first end closes the gesture,
    // leaving the second end without effect.
    param.BeginCapture();
    EXPECT_EQ(begins.Take(), 1);
    CEventCounter ends(param.GetEndCaptureEvent());
    param.EndCapture();
    param.EndCapture();
    EXPECT_EQ(ends.Take(), 1);
}

TEST(MTCaptureObjects, StringsCompareByTextCurvesByObject)
{
    CMTCaptureString text;
    // The two strings hold equal text in separate buffers, so a comparison of pointers would
    // report a false change.
    const std::string first = "same";
    const std::string second = "same";
    text.SetValue(first.c_str());
    CEventCounter textChanges(text.GetValueChangedEvent());
    text.SetValue(second.c_str());
    EXPECT_EQ(textChanges.Take(), 0);

    CMTCaptureCurve curve;
    CEventCounter curveChanges(curve.GetValueChangedEvent());
    curve.SetValue(Orlo::Math::GetIdentityFunction()); // computes the same, another object
    EXPECT_EQ(curveChanges.Take(), 1);
}

TEST(MTCaptureParam, WritersOnSeveralThreadsUnderOneLockAndAReaderDoNotRace)
{
    Orlo::System::CCriticalSection lock;
    CMTCaptureParam param(&lock);
    param.GetEditableInfo().SetMax(1000);
    // Atomic because the listener runs on whichever writer thread made the change.
    std::atomic<int> changes{0};
    auto listener = Orlo::Core::MakeCommand([&] { changes.fetch_add(1); });
    param.GetValueChangedEvent()->AddListener(listener.get());

    std::thread first([&] {
        for (int i = 1; i <= 200; ++i)
            param.SetValue(i);
    });
    std::thread second([&] {
        // The negative values are clipped to 0, so the writers pull the parameter between 0 and up
        // to 200 and cause real changes.
        for (int i = 1; i <= 200; ++i)
            param.SetValue(-i);
    });
    double last = 0;
    for (int i = 0; i < 200; ++i)
        last = param.GetValue();
    first.join();
    second.join();
    EXPECT_FALSE(std::isnan(last));
    // How many writes count as changes depends on how the threads interleave, so only a lower
    // bound is checked.
    EXPECT_GT(changes.load(), 0);
    // The listener is declared after the parameter and is destroyed first, so it must leave the
    // event before that.
    param.GetValueChangedEvent()->Disconnect(listener.get());
}

} // namespace
