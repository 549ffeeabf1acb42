// Edits reach the host's component handler on the main thread only, framed begin, values, end.

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/view_interfaces.h"
#include "tests/formats/vst3/plugin/wah_instance.h"

namespace {

using namespace Orlo::VST3;
using OrloExt::VST3Plugin::CVST3ParamAdapter;
using OrloExt::VST3Plugin::Testing::CWahInstance;
using Kind = CRecordingComponentHandler::CallKind;

// One call the host should have seen. No thread is listed, because ExpectCalls holds every call to
// the thread it runs on itself.
struct Expected
{
    Kind kind;
    ParamID id;
    // Compared for PerformEdit only, so begin and end entries leave it out.
    double value = 0.0;
};

// Matches the whole recording in order, then empties it, so a later check in the same test sees
// only the calls made since. Call it from the test's main thread: that is the id each call is
// compared with.
void ExpectCalls(CRecordingComponentHandler& handler, const std::vector<Expected>& expected)
{
    const auto calls = handler.GetCalls();
    // Stops here on a mismatch, so that expected[i] below stays in range. It leaves only this
    // helper: the test runs on, with the recording not cleared.
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].kind, expected[i].kind);
        EXPECT_EQ(calls[i].id, expected[i].id);
        if (expected[i].kind == Kind::PerformEdit) {
            // Exact equality, no tolerance: 30.0 set on Position must arrive as the same double as
            // the literal 0.3.
            EXPECT_EQ(calls[i].value, expected[i].value);
        }
        EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
    }
    handler.Clear();
}

// The component's tick, then the host's main thread.
void Flush(CWahInstance& wah)
{
    // The tick goes first because it only leaves work for the main thread; the pump then makes the
    // handler calls.
    wah.Plug().OnThreadUpdate();
    wah.Plug().PumpMainThread();
}

CVST3ParamAdapter& Position(CWahInstance& wah)
{
    // The parameter's id serves as the adapter's index. The reference is into the instance's
    // controller, so it must not outlive wah.
    return *wah.Plug().GetController().GetInputAdapters().GetAdapter(int(wah.FindParameter("Position")));
}

TEST(WahEdits, AGestureOnAnotherThreadReachesTheHostOnTheMainThreadAsBeginLastValueEnd)
{
    CWahInstance wah;
    CVST3ParamAdapter& position = Position(wah);
    // Joined at once, so the whole gesture is over before the checks, while its calls still come
    // from a thread other than the main one.
    std::thread([&] {
        position.BeginCapture();
        position.SetValue(10.0);
        position.SetValue(20.0);
        position.SetValue(30.0);
        position.EndCapture();
    }).join();
    EXPECT_TRUE(wah.Handler().GetCalls().empty());
    // The adapter holds the new value at once; only the report to the host waits.
    EXPECT_EQ(position.GetValue(), 30.0);
    Flush(wah);
    const ParamID id = position.GetId();
    // The three values collapse into the last: 30 of 100 gives 0.3, and 10 and 20 are never
    // reported.
    ExpectCalls(wah.Handler(), {{Kind::BeginEdit, id}, {Kind::PerformEdit, id, 0.3}, {Kind::EndEdit, id}});
    Flush(wah);
    EXPECT_TRUE(wah.Handler().GetCalls().empty());
}

TEST(WahEdits, AGestureStillOpenAtTheFlushIsEndedByALaterOne)
{
    CWahInstance wah;
    CVST3ParamAdapter& position = Position(wah);
    const ParamID id = position.GetId();
    std::thread([&] {
        position.BeginCapture();
        position.SetValue(50.0);
    }).join();
    Flush(wah);
    ExpectCalls(wah.Handler(), {{Kind::BeginEdit, id}, {Kind::PerformEdit, id, 0.5}});
    std::thread([&] { position.EndCapture(); }).join();
    Flush(wah);
    ExpectCalls(wah.Handler(), {{Kind::EndEdit, id}});
}

TEST(WahEdits, AnEndOnAnotherThreadAfterAMainThreadBeginLeavesNoStrayPair)
{
    CWahInstance wah;
    CVST3ParamAdapter& position = Position(wah);
    const ParamID id = position.GetId();
    position.BeginCapture();
    position.SetValue(40.0);
    // No flush before this check: edits made on the main thread reach the handler inside the calls
    // themselves.
    ExpectCalls(wah.Handler(), {{Kind::BeginEdit, id}, {Kind::PerformEdit, id, 0.4}});
    std::thread([&] { position.EndCapture(); }).join();
    Flush(wah);
    // The begin has already gone out, so only the end is left to hand over.
    ExpectCalls(wah.Handler(), {{Kind::EndEdit, id}});
    Flush(wah);
    Flush(wah);
    EXPECT_TRUE(wah.Handler().GetCalls().empty());
}

TEST(WahEdits, AnEndOnTheMainThreadBeforeTheFlushWaitsForItsBegin)
{
    CWahInstance wah;
    CVST3ParamAdapter& position = Position(wah);
    const ParamID id = position.GetId();
    std::thread([&] {
        position.BeginCapture();
        position.SetValue(60.0);
    }).join();
    position.EndCapture();
    // The host has no begin yet: an end now would close nothing.
    EXPECT_TRUE(wah.Handler().GetCalls().empty());
    Flush(wah);
    ExpectCalls(wah.Handler(), {{Kind::BeginEdit, id}, {Kind::PerformEdit, id, 0.6}, {Kind::EndEdit, id}});
    Flush(wah);
    EXPECT_TRUE(wah.Handler().GetCalls().empty());
}

TEST(WahEdits, MainThreadGesturesGoOutAtOnceWithoutRepeats)
{
    CWahInstance wah;
    CVST3ParamAdapter& position = Position(wah);
    const ParamID id = position.GetId();
    // An end with no gesture open reports nothing.
    position.EndCapture();
    position.BeginCapture();
    // Begins are not counted: the second adds no call, and the single end below closes the
    // gesture.
    position.BeginCapture();
    position.SetValue(0.0); // the current value: nothing to report
    position.SetValue(100.0);
    position.EndCapture();
    ExpectCalls(wah.Handler(), {{Kind::BeginEdit, id}, {Kind::PerformEdit, id, 1.0}, {Kind::EndEdit, id}});

    // Values from the host are not echoed back to it.
    position.SetNormalized(0.25);
    EXPECT_EQ(position.GetValue(), 25.0);
    EXPECT_TRUE(wah.Handler().GetCalls().empty());
}

TEST(WahEdits, RestartRequestsReachTheHostOnTheMainThread)
{
    CWahInstance wah;
    wah.Plug().GetInternals().MarkParamTitlesChanged();
    // A tick off the main thread must not call the handler itself; the request waits for the pump.
    std::thread([&] { wah.Plug().OnThreadUpdate(); }).join();
    EXPECT_TRUE(wah.Handler().GetCalls().empty());
    wah.Plug().PumpMainThread();
    const auto calls = wah.Handler().GetCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::RestartComponent);
    EXPECT_EQ(calls[0].flags, kParamTitlesChanged);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
}

TEST(WahEdits, TheHostsRunLoopHandsEditsOverWithoutFurtherCalls)
{
    auto runLoop = MakeObject<Orlo::Audio::VST3Host::CHostRunLoop>();
    auto host = MakeObject<CHostApplication>("tests");
    // Offered before the instance is made, which has registered with the loop by the time its
    // constructor returns.
    host->Offer(Linux::IRunLoop::iid, runLoop.Get());
    {
        CWahInstance wah(static_cast<IHostApplication*>(host.Get()));
        EXPECT_GT(runLoop->GetEventHandlerCount() + runLoop->GetTimerCount(), 0u);
        CVST3ParamAdapter& position = Position(wah);
        // A value set outside a gesture arrives as a lone PerformEdit, with no begin or end around
        // it.
        std::thread([&] { position.SetValue(60.0); }).join();
        wah.Plug().OnThreadUpdate();
        EXPECT_TRUE(wah.Handler().GetCalls().empty());
        // Ends at the first call; the limit of 20 turns makes a lost edit fail the test rather
        // than hang it.
        for (int i = 0; i < 20 && wah.Handler().GetCalls().empty(); ++i)
            runLoop->RunOnce(10);
        ExpectCalls(wah.Handler(), {{Kind::PerformEdit, position.GetId(), 0.6}});
    }
    // Terminate let go of the host's loop.
    EXPECT_EQ(runLoop->GetEventHandlerCount() + runLoop->GetTimerCount(), 0u);
}

} // namespace
