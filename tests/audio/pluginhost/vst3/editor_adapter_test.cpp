/*
 * Runs the VST3 editor adapter, its window run loop and the component handler against a scripted
 * view and against plug-ins loaded from bundles. The view records calls, registers a descriptor
 * and a timer through the frame it was given, and throws from a chosen call, so a test can compare
 * what the adapter did with what it should have cleared up. Timers and descriptors are served by
 * Win32::DispatchPending under a manual clock, which a test switches on first and off again at its
 * end. Leaks show as a difference in the window layer's watch count, taken before anything is
 * opened. An adapter made with new is detached from its view before it is released.
 */
#include "audio/pluginhost/vst3/editor_adapter.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "audio/pluginhost/vst3/audio_processor.h"
#include "audio/pluginhost/vst3/component_handler.h"
#include "audio/pluginhost/vst3/plugin_adapter.h"
#include "core/command.h"
#include "tests/audio/pluginhost/vst3/vst3_test_support.h"
#include "win32/window_driver.h"

namespace {

namespace VT = Orlo::Test;
using namespace Orlo;
using namespace Orlo::Audio::VST3Host;

// A view that records its calls; it may resize itself inside attached, refuse attached, and
// registers a descriptor and a timer with the frame's run loop while attached.
class CTestView final
    : public VST3::TUnknownImpl<VST3::IPlugView, VST3::Linux::IEventHandler, VST3::Linux::ITimerHandler>
{
public:
    VST3::tresult isPlatformTypeSupported(VST3::FIDString type) override
    {
        // Not recorded in calls, so a throw from here leaves that list empty.
        Throw("isPlatformTypeSupported");
        return std::string(type) == kVST3PlatformType ? VST3::kResultOk : VST3::kResultFalse;
    }
    VST3::tresult attached(void*, VST3::FIDString) override
    {
        // Recorded before anything can fail, so an attach that throws or refuses still shows up in
        // calls.
        calls.push_back("attached");
        // Only the throwing case registers here. It gives the adapter a leftover timer to end
        // although removed will not be called.
        if (auto loop = VST3::TPtr<VST3::Linux::IRunLoop>::Query(frame); loop && throwsIn == "attached")
            loop->registerTimer(this, 10); // left registered by the throw
        Throw("attached");
        // Refusing comes before the registrations below, so a refused view leaves nothing in the
        // run loop.
        if (refuse)
            return VST3::kResultFalse;
        if (auto loop = VST3::TPtr<VST3::Linux::IRunLoop>::Query(frame)) {
            // The run loop watches the read end; a byte written to pipe[1] makes it ready.
            loop->registerEventHandler(this, pipe[0]);
            loop->registerTimer(this, 10);
        }
        // This calls back into the adapter while its Open is still running. The adapter answers
        // with onSize, and that is how current becomes 300 x 200.
        if (resizeInside) {
            VST3::ViewRect rect{0, 0, 300, 200};
            frame->resizeView(this, &rect);
        }
        return VST3::kResultOk;
    }
    VST3::tresult removed() override
    {
        calls.push_back("removed");
        // Throwing before the unregistering below leaves both registrations behind for the adapter
        // to end.
        Throw("removed");
        auto loop = VST3::TPtr<VST3::Linux::IRunLoop>::Query(frame);
        if (loop && !forgetsToUnregister) {
            loop->unregisterEventHandler(this);
            loop->unregisterTimer(this);
        }
        return VST3::kResultOk;
    }
    VST3::tresult onWheel(float) override { return VST3::kResultOk; }
    VST3::tresult onKeyDown(VST3::char16, VST3::int16, VST3::int16) override { return VST3::kResultOk; }
    VST3::tresult onKeyUp(VST3::char16, VST3::int16, VST3::int16) override { return VST3::kResultOk; }
    VST3::tresult getSize(VST3::ViewRect* size) override
    {
        // The throw comes before the write, so the caller's rectangle is left as it was.
        Throw("getSize");
        *size = current;
        return VST3::kResultOk;
    }
    VST3::tresult onSize(VST3::ViewRect* size) override
    {
        calls.push_back("onSize");
        // Throws before the new rectangle is stored, so the view keeps its old size and the
        // adapter has to agree with that.
        Throw("onSize");
        current = *size;
        return VST3::kResultOk;
    }
    VST3::tresult onFocus(VST3::TBool) override { return VST3::kResultOk; }
    VST3::tresult setFrame(VST3::IPlugFrame* newFrame) override
    {
        // Stored before the throw, so a view whose setFrame fails can still reach the run loop in
        // attached. The pointer holds no reference, so it must be taken back before the frame goes
        // away.
        frame = newFrame;
        Throw("setFrame");
        return VST3::kResultOk;
    }
    VST3::tresult canResize() override { return VST3::kResultFalse; }
    VST3::tresult checkSizeConstraint(VST3::ViewRect*) override { return VST3::kResultOk; }
    void onFDIsSet(VST3::Linux::FileDescriptor fd) override
    {
        // The byte is consumed before any throw; left in the pipe, it would keep the descriptor
        // ready. The counter therefore counts bytes read, not mere wake-ups.
        char byte = 0;
        if (::read(fd, &byte, 1) == 1)
            ++descriptorCalls;
        Throw("onFDIsSet");
    }
    void onTimer() override
    {
        // Counted before the throw, so a throwing tick is still seen by the test.
        ++timerCalls;
        Throw("onTimer");
    }

    void Throw(const char* call)
    {
        // Compares the text, not the pointers. The message carries the call's name, which lets the
        // tests look for it in the error and fault texts.
        if (throwsIn == call)
            throw std::runtime_error(std::string(call) + " fails");
    }

    CTestView() { EXPECT_EQ(::pipe(pipe), 0); }
    // The descriptor handed to the run loop is closed here, so its registration must have ended
    // before the last reference to the view goes.
    ~CTestView() override
    {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }

    std::vector<std::string> calls;
    VST3::IPlugFrame* frame = nullptr;
    VST3::ViewRect current{0, 0, 100, 50};
    bool refuse = false;
    bool resizeInside = false;
    bool forgetsToUnregister = false;
    std::string throwsIn; // the call that throws
    int pipe[2] = {-1, -1};
    int descriptorCalls = 0;
    int timerCalls = 0;
};

// Connected to events by address while living on a test's stack, so it has to be disconnected
// before the test returns if the event lives on.
struct CCounter final : Core::ICommand
{
    void Execute() override { ++count; }
    int count = 0;
};

TEST(CVST3EditorAdapter, OpensAndClosesTheViewAndFollowsItsSize)
{
    Win32::Testing::UseManualClock(true);
    const size_t watchesBefore = Win32::GetWatchCount();
    auto view = VST3::MakeObject<CTestView>();
    view->resizeInside = true;
    auto* editor = new CVST3EditorAdapter(view.Get());
    // The frame is already set by the constructor, which matters because attached queries it for
    // the run loop.
    EXPECT_EQ(view->frame, editor);
    CCounter sizes;
    editor->GetSizeChangedEvent()->Connect(&sizes);
    // The parent handle is a made-up value; the view ignores that argument, so nothing
    // dereferences it there.
    ASSERT_TRUE(editor->Open(reinterpret_cast<void*>(uintptr_t(0x1234))));
    // The resize inside attached is stored, passed on and announced before Open returns.
    EXPECT_EQ(editor->GetSize(), Core::C2DSize(300, 200));
    EXPECT_EQ(view->calls, (std::vector<std::string>{"attached", "onSize"}));
    EXPECT_EQ(sizes.count, 2); // 100 x 50, then 300 x 200
    // The same size again changes nothing; another view is refused.
    VST3::ViewRect same{0, 0, 300, 200};
    EXPECT_EQ(editor->resizeView(view.Get(), &same), VST3::kResultOk);
    // The adapter answers only for its own view, and null stands in for a foreign one here.
    EXPECT_EQ(editor->resizeView(nullptr, &same), VST3::kInvalidArgument);
    EXPECT_EQ(sizes.count, 2);

    // The view's descriptor and timer run in the window layer's loop.
    EXPECT_EQ(editor->GetRunLoop().GetEventHandlerCount(), 1u);
    EXPECT_EQ(editor->GetRunLoop().GetTimerCount(), 1u);
    // One byte makes the descriptor ready and an advance of 10 reaches the timer's interval, so a
    // single dispatch serves both.
    ASSERT_EQ(::write(view->pipe[1], "x", 1), 1);
    Win32::Testing::AdvanceClock(10);
    Win32::DispatchPending();
    EXPECT_EQ(view->descriptorCalls, 1);
    EXPECT_EQ(view->timerCalls, 1);

    editor->Close();
    EXPECT_EQ(view->calls.back(), "removed");
    // Closing forgets the size, so a test that wants the size of an opened view must read it
    // before Close.
    EXPECT_EQ(editor->GetSize(), Core::C2DSize(0, 0));
    EXPECT_EQ(editor->GetRunLoop().GetEventHandlerCount(), 0u);
    EXPECT_EQ(editor->GetRunLoop().GetTimerCount(), 0u);
    EXPECT_EQ(Win32::GetWatchCount(), watchesBefore);

    // What a view leaves registered at removed ends there too.
    view->forgetsToUnregister = true;
    // The view took 300 x 200 in onSize and keeps it, so this second Open of the same adapter
    // needs no resize.
    view->resizeInside = false;
    ASSERT_TRUE(editor->Open(nullptr));
    // One watch for the descriptor and one for the timer.
    EXPECT_EQ(Win32::GetWatchCount(), watchesBefore + 2);
    editor->Close();
    EXPECT_EQ(editor->GetRunLoop().GetEventHandlerCount() + editor->GetRunLoop().GetTimerCount(), 0u);
    EXPECT_EQ(Win32::GetWatchCount(), watchesBefore);
    // Both sources are provoked once more. The counts below must stay at the 1 reached in the
    // first round.
    ASSERT_EQ(::write(view->pipe[1], "x", 1), 1);
    Win32::Testing::AdvanceClock(10);
    Win32::DispatchPending();
    EXPECT_EQ(view->descriptorCalls, 1);
    EXPECT_EQ(view->timerCalls, 1);

    editor->GetSizeChangedEvent()->Disconnect(&sizes);
    // The view outlives the adapter here, so Detach has to clear its frame pointer before release.
    editor->Detach();
    EXPECT_EQ(view->frame, nullptr);
    editor->release();
    Win32::Testing::UseManualClock(false);
}

TEST(CVST3WindowRunLoop, KeepsOneTimerPerHandlerAndRefusesOtherThreads)
{
    Win32::Testing::UseManualClock(true);
    const size_t watchesBefore = Win32::GetWatchCount();
    auto view = VST3::MakeObject<CTestView>();
    auto loop = VST3::MakeObject<CVST3WindowRunLoop>();
    EXPECT_EQ(loop->registerTimer(view.Get(), 10), VST3::kResultOk);
    // Registering the same handler again replaces its interval instead of adding a second timer,
    // hence the count of 1 below.
    EXPECT_EQ(loop->registerTimer(view.Get(), 20), VST3::kResultOk); // a new interval from now
    EXPECT_EQ(loop->registerTimer(view.Get(), 0), VST3::kInvalidArgument);
    EXPECT_EQ(loop->registerEventHandler(view.Get(), view->pipe[0]), VST3::kResultOk);
    EXPECT_EQ(loop->registerEventHandler(view.Get(), view->pipe[0]), VST3::kResultOk);
    EXPECT_EQ(loop->registerEventHandler(view.Get(), -1), VST3::kInvalidArgument);
    EXPECT_EQ(loop->GetTimerCount(), 1u);
    EXPECT_EQ(loop->GetEventHandlerCount(), 1u);
    // The refused unregisterTimer must also have had no effect: the timer still ticks further
    // down.
    std::thread([&] {
        EXPECT_EQ(loop->registerTimer(view.Get(), 10), VST3::kResultFalse);
        EXPECT_EQ(loop->unregisterTimer(view.Get()), VST3::kResultFalse);
    }).join();
    // The replaced interval of 10 would tick now. With 20 the first tick comes after the second
    // step, at 10 + 10 = 20.
    Win32::Testing::AdvanceClock(10);
    Win32::DispatchPending();
    EXPECT_EQ(view->timerCalls, 0);
    Win32::Testing::AdvanceClock(10);
    Win32::DispatchPending();
    EXPECT_EQ(view->timerCalls, 1);
    EXPECT_EQ(loop->unregisterEventHandler(view.Get()), VST3::kResultOk);
    // The handler was counted once despite two registrations, so one call removed it and this one
    // finds nothing.
    EXPECT_EQ(loop->unregisterEventHandler(view.Get()), VST3::kInvalidArgument);
    // Only the timer is still registered at this point; its watch has to end here for the count to
    // match.
    loop->UnregisterAll();
    EXPECT_EQ(Win32::GetWatchCount(), watchesBefore);
    Win32::Testing::UseManualClock(false);
}

TEST(CVST3EditorAdapter, ARefusedAttachIsNeverAnsweredByRemoved)
{
    auto view = VST3::MakeObject<CTestView>();
    view->refuse = true;
    auto* editor = new CVST3EditorAdapter(view.Get());
    EXPECT_FALSE(editor->Open(nullptr));
    EXPECT_STREQ(editor->GetOpenError(), "attached answered kResultFalse");
    // Neither Close nor Detach may send removed, because VST3 pairs it with an attached that
    // succeeded.
    editor->Close();
    editor->Detach();
    EXPECT_EQ(view->calls, (std::vector<std::string>{"attached"}));
    editor->release();
}

// A view's rectangle is the plug-in's to give: sides that would overflow or run negative are
// brought into a size a window can take.
TEST(CVST3EditorAdapter, AWildViewRectangleGivesABoundedSize)
{
    auto view = VST3::MakeObject<CTestView>();
    // Width is 2147483647 + 10 and height is 40 + 2147483647. Both exceed a 32-bit int, so both
    // sides end at kMaxSide.
    view->current = VST3::ViewRect{-10, -2147483647, 2147483647, 40};
    auto* editor = new CVST3EditorAdapter(view.Get());
    ASSERT_TRUE(editor->Open(nullptr));
    EXPECT_EQ(editor->GetSize(), Core::C2DSize(CVST3EditorAdapter::kMaxSide, CVST3EditorAdapter::kMaxSide));
    // The width of -50 becomes 0, while the valid height of 20 is kept.
    VST3::ViewRect inverted{0, 0, -50, 20};
    EXPECT_EQ(editor->resizeView(view.Get(), &inverted), VST3::kResultOk);
    EXPECT_EQ(editor->GetSize(), Core::C2DSize(0, 20));
    // The left edge is the smallest int, written as a subtraction because 2147483648 does not fit
    // an int. The true width is 4294967295, which wraps to -1 in 32 bits; bounding that wrapped
    // value would give 0 instead of kMaxSide.
    VST3::ViewRect wide{-2147483647 - 1, 0, 2147483647, 30};
    EXPECT_EQ(editor->resizeView(view.Get(), &wide), VST3::kResultOk);
    EXPECT_EQ(editor->GetSize(), Core::C2DSize(CVST3EditorAdapter::kMaxSide, 30));
    editor->Detach();
    editor->release();
}

// The view's timers and descriptors are called from the host's loop: a throw there is noted and
// goes no further, and the handler stays registered.
TEST(CVST3WindowRunLoop, AThrowOutOfAHandlerIsNotedAndStaysInTheLoop)
{
    Win32::Testing::UseManualClock(true);
    for (const char* call : {"onTimer", "onFDIsSet"}) {
        SCOPED_TRACE(call);
        Audio::PluginHost::CPluginFaultLog faults;
        faults.SetPluginName("Thrower");
        auto view = VST3::MakeObject<CTestView>();
        view->throwsIn = call;
        // The loop gets the log's address, so the log is declared first and destroyed last.
        auto loop = VST3::MakeObject<CVST3WindowRunLoop>(&faults);
        ASSERT_EQ(loop->registerTimer(view.Get(), 10), VST3::kResultOk);
        ASSERT_EQ(loop->registerEventHandler(view.Get(), view->pipe[0]), VST3::kResultOk);
        // The second round shows that the handler which threw in the first is still registered.
        // The handler that does not throw must reach 2 as well.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(::write(view->pipe[1], "x", 1), 1);
            Win32::Testing::AdvanceClock(10);
            EXPECT_NO_THROW(Win32::DispatchPending());
        }
        EXPECT_EQ(view->timerCalls, 2);
        EXPECT_EQ(view->descriptorCalls, 2);
        EXPECT_NE(faults.GetFirstFault().find(std::string("\"Thrower\" threw an exception in ") + call),
                  std::string::npos)
            << faults.GetFirstFault();
        loop->UnregisterAll();
    }
    Win32::Testing::UseManualClock(false);
}

TEST(CVST3EditorAdapter, AnExceptionFromTheViewAnswersTheCallsFailure)
{
    Win32::Testing::UseManualClock(true);
    const size_t watchesBefore = Win32::GetWatchCount();
    struct Case
    {
        // Serves as the view's throwsIn and as the name looked for in the error and fault texts.
        const char* call;
        bool opens;
        std::vector<std::string> calls;
        Core::C2DSize size; // after Open
    };
    // With resizeInside set, a successful attach leads on to onSize. In the getSize row the view
    // cannot be asked, yet 300 x 200 arrives through resizeView. In the onSize row the view never
    // took the new rectangle, so the adapter's size is 100 x 50 again.
    const Case cases[] = {
        {"isPlatformTypeSupported", false, {}, {0, 0}},
        {"attached", false, {"attached"}, {100, 50}}, // refused: never removed
        {"getSize", true, {"attached", "onSize", "removed"}, {300, 200}},
        {"onSize", true, {"attached", "onSize", "removed"}, {100, 50}}, // the view kept its size
        {"removed", true, {"attached", "onSize", "removed"}, {300, 200}},
        {"setFrame", true, {"attached", "onSize", "removed"}, {300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Audio::PluginHost::CPluginFaultLog faults;
        faults.SetPluginName("Thrower");
        auto view = VST3::MakeObject<CTestView>();
        view->resizeInside = true;
        view->throwsIn = c.call;
        auto* editor = new CVST3EditorAdapter(view.Get(), &faults);
        EXPECT_EQ(editor->Open(nullptr), c.opens);
        // Why it did not open names the call.
        const std::string why = editor->GetOpenError();
        // Searching backwards from position 0 can match only at the start, so rfind checks that
        // the text begins with the call's name.
        if (c.opens)
            EXPECT_EQ(why, "");
        else
            EXPECT_EQ(why.rfind(std::string(c.call) + " threw an exception", 0), 0u) << why;
        EXPECT_EQ(editor->GetSize(), c.size);
        editor->Close();
        EXPECT_EQ(view->calls, c.calls);
        // Nothing the view registered outlives the call that failed or removed.
        EXPECT_EQ(Win32::GetWatchCount(), watchesBefore);
        editor->Detach();
        editor->release();
        // Read this late because the removed row throws only in Close. The log outlives the
        // adapter that writes to it.
        const std::string fault = faults.GetFirstFault();
        EXPECT_NE(fault.find("Thrower"), std::string::npos) << fault;
        EXPECT_NE(fault.find(c.call), std::string::npos) << fault;
    }
    Win32::Testing::UseManualClock(false);
}

TEST(CVST3EditorAdapter, AHostedViewWhoseAttachedThrowsIsRefusedAndNoted)
{
    std::string error;
    std::unique_ptr<CVST3PluginAdapter> adapter(CVST3PluginAdapter::Create(
        ORLO_TEST_VST3_DIR "/Orlo Broken ThrowsLater.vst3", VT::kGainClass, error));
    ASSERT_TRUE(adapter) << error;
    Audio::Plugin::IPluginEditor* editor = adapter->GetEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->Open(reinterpret_cast<void*>(uintptr_t(0x1234))));
    const std::string why = editor->GetOpenError();
    // The open error starts with the failing call and goes on with the exception's own text, which
    // is looked for next.
    EXPECT_EQ(why.rfind("attached threw an exception: ", 0), 0u) << why;
    EXPECT_NE(why.find("attached fails"), std::string::npos) << why;
    editor->Close();
    // The same exception is reported twice: to the caller of Open as its error, and in the plug-in
    // adapter's fault log.
    const std::string fault = adapter->GetFaultLog().GetFirstFault();
    EXPECT_NE(fault.find("attached fails"), std::string::npos) << fault;
}

TEST(CVST3ComponentHandler, TurnsThePlugInsEditsIntoParameterChanges)
{
    std::string error;
    std::unique_ptr<CVST3PluginAdapter> adapter(
        CVST3PluginAdapter::Create(VT::kTestGainBundle, VT::kGainClass, error));
    ASSERT_TRUE(adapter) << error;
    VST3::IComponentHandler* handler = adapter->GetComponentHandler();
    ASSERT_NE(handler, nullptr);
    auto& gain = adapter->GetProcessor().GetParams().GetAdapter(VT::kGainParam);
    CCounter changes;
    CCounter begins;
    gain.GetValueChangedEvent()->Connect(&changes);
    gain.GetBeginCaptureEvent()->Connect(&begins);
    EXPECT_EQ(handler->beginEdit(VT::kGainParam), VST3::kResultOk);
    // A repeated beginEdit is accepted but captures only once. Captures are not nested either: the
    // single endEdit below releases the parameter.
    EXPECT_EQ(handler->beginEdit(VT::kGainParam), VST3::kResultOk);
    EXPECT_TRUE(gain.IsCaptured());
    EXPECT_EQ(begins.count, 1);
    adapter->GetController()->setParamNormalized(VT::kGainParam, 1.0);
    EXPECT_EQ(handler->performEdit(VT::kGainParam, 1.0), VST3::kResultOk);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(adapter->GetProcessor().GetParams().GetNormalizedValue(VT::kGainParam), 1.0);
    // Normalized 1.0 is the top of this parameter's range, 24.0 in plain units.
    EXPECT_DOUBLE_EQ(gain.GetValue(), 24.0);
    EXPECT_EQ(handler->endEdit(VT::kGainParam), VST3::kResultOk);
    EXPECT_FALSE(gain.IsCaptured());
    // Ids that are no parameter, values that are none, and restarts are accepted and change
    // nothing; a value past the range is held to it.
    EXPECT_EQ(handler->performEdit(777, 0.5), VST3::kResultOk);
    // NaN compares false with both ends of a range, so plain clamping would let it through; the
    // stored value must stay at 1.0.
    EXPECT_EQ(handler->performEdit(VT::kGainParam, std::nan("")), VST3::kResultOk);
    EXPECT_EQ(adapter->GetProcessor().GetParams().GetNormalizedValue(VT::kGainParam), 1.0);
    EXPECT_EQ(handler->performEdit(VT::kGainParam, -3.0), VST3::kResultOk);
    EXPECT_EQ(adapter->GetProcessor().GetParams().GetNormalizedValue(VT::kGainParam), 0.0);
    // The first change was to 1.0 and the second is the drop to 0.0. The unknown id and the NaN
    // added none.
    EXPECT_EQ(changes.count, 2);
    // Set by hand so that the check after restartComponent does not depend on the edits before it.
    changes.count = 1;
    EXPECT_EQ(handler->restartComponent(VST3::kLatencyChanged), VST3::kResultOk);
    EXPECT_EQ(changes.count, 1);
    auto handler2 = VST3::TPtr<VST3::IComponentHandler2>::Query(handler);
    ASSERT_TRUE(handler2);
    EXPECT_EQ(handler2->requestOpenEditor("editor"), VST3::kNotImplemented);
    EXPECT_TRUE(VST3::TPtr<VST3::IUnitHandler>::Query(handler));
    // The counters are declared after the adapter and so destroyed before it, which would leave
    // its events pointing at dead objects.
    gain.GetValueChangedEvent()->Disconnect(&changes);
    gain.GetBeginCaptureEvent()->Disconnect(&begins);
}

} // namespace
