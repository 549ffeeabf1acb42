// The dispatch fiber: the layer's messages dispatched for a host's run loop on a stack of their
// own, so that a modal loop of ours that would wait hands the thread back to the host instead of
// keeping its loop (and its windows) waiting until the menu or dialog closes.

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "core/work_clock.h"
#include "win32/platform/window_backend.h"
#include "win32/window_driver.h"
#include "win32/window_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace Orlo::Win32::Detail {

// One per thread that a host's loop drives, made at its first dispatch. Runs rounds of
// DispatchPending; a wait inside a round (a modal loop's) suspends the round until the next call.
class CDispatchFiber
{
public:
    // Deep enough for the skin engine, scripts and text layout that run from messages.
    static constexpr size_t kStackSize = size_t(8) << 20;
    // How long one call of the host's may keep its thread while messages keep coming.
    static constexpr std::chrono::milliseconds kSlice{15};
    // After a spent slice, how long the host's calls leave the round alone: its loop runs what it
    // serves below our descriptors' priority (a GTK host's repaints) before the round goes on.
    static constexpr std::chrono::milliseconds kHostTurn{10};

    CDispatchFiber()
    {
        void* stack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (stack == MAP_FAILED)
            return;
        mprotect(stack, 4096, PROT_NONE); // an overflow faults instead of writing over other memory
        m_stack = stack;
        getcontext(&m_fiber);
        m_fiber.uc_stack.ss_sp = m_stack;
        m_fiber.uc_stack.ss_size = kStackSize;
        m_fiber.uc_link = nullptr;
        makecontext(&m_fiber, &Entry, 0);
#if defined(__SANITIZE_THREAD__)
        m_tsanFiber = __tsan_create_fiber(0);
#endif
    }

    ~CDispatchFiber()
    {
        if (!m_stack)
            return;
        // An idle fiber leaves its loop and returns for the last time; a suspended one (its thread
        // ends in the middle of a modal loop) is abandoned with its frames.
        if (m_started && !m_suspended && !m_inFiber) {
            m_stop = true;
            SwitchToFiber();
        }
#if defined(__SANITIZE_THREAD__)
        __tsan_destroy_fiber(m_tsanFiber);
#endif
#if defined(__SANITIZE_ADDRESS__)
        // The frames poisoned parts of the stack: memory mapped here later must not inherit it.
        __asan_unpoison_memory_region(m_stack, kStackSize);
#endif
        munmap(m_stack, kStackSize);
    }

    CDispatchFiber(const CDispatchFiber&) = delete;
    CDispatchFiber& operator=(const CDispatchFiber&) = delete;

    bool IsUsable() const
    {
        return m_stack != nullptr;
    }
    bool InFiber() const
    {
        return m_inFiber;
    }
    bool IsSuspended() const
    {
        return m_suspended;
    }
    // Suspended inside a modal loop of ours (its wait, or its slice spent), not between the
    // messages of a plain round.
    bool IsInModalLoop() const
    {
        return m_suspended && m_modal;
    }
    bool IsSliceSpent() const
    {
        return std::chrono::steady_clock::now() - m_sliceStart >= kSlice;
    }
    // Milliseconds left of the host's turn (rounded up); 0 when the round may go on.
    int64_t HostTurnLeft() const
    {
        if (!m_suspended || !m_hostTurn)
            return 0;
        const auto left = m_hostTurnEnd - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return 0;
        return std::chrono::ceil<std::chrono::milliseconds>(left).count();
    }

    // From the host's stack: a new round, or the suspended one goes on. The round's result, true
    // while it is suspended.
    bool Run()
    {
        if (!m_suspended)
            m_result = true;
        m_sliceStart = std::chrono::steady_clock::now();
        SwitchToFiber();
        return m_suspended || m_result;
    }

    // From the fiber: back to the host until its next call; hostTurn: not before the host's turn
    // has passed.
    void Suspend(bool modal, bool hostTurn = false)
    {
        m_suspended = true;
        m_modal = modal;
        m_hostTurn = hostTurn;
        m_hostTurnEnd = std::chrono::steady_clock::now() + kHostTurn;
        // Neither the host's work nor the round's rest after it belongs to the message in hand.
        AdvanceDispatchSerial();
        SwitchToHost(false);
        AdvanceDispatchSerial();
        m_suspended = false;
        m_modal = false;
        m_hostTurn = false;
    }

private:
    static void Entry()
    {
        CDispatchFiber& self = *t_starting;
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_finish_switch_fiber(nullptr, &self.m_hostBottom, &self.m_hostSize);
#endif
        while (!self.m_stop) {
            self.m_result = DispatchPending();
            self.SwitchToHost(false);
        }
        self.SwitchToHost(true);
    }

    void SwitchToFiber()
    {
        t_starting = this;
        m_started = true;
        m_inFiber = true;
        m_away.Swap();
#if defined(__SANITIZE_ADDRESS__)
        void* fakeStack = nullptr;
        __sanitizer_start_switch_fiber(&fakeStack, m_stack, kStackSize);
#endif
#if defined(__SANITIZE_THREAD__)
        m_tsanHost = __tsan_get_current_fiber();
        __tsan_switch_to_fiber(m_tsanFiber, 0);
#endif
        swapcontext(&m_host, &m_fiber);
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
        m_inFiber = false;
    }

    // last: the fiber never runs again (its fake frames go).
    void SwitchToHost([[maybe_unused]] bool last)
    {
        m_away.Swap();
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_start_switch_fiber(last ? nullptr : &m_fiberFakeStack, m_hostBottom, m_hostSize);
#endif
#if defined(__SANITIZE_THREAD__)
        __tsan_switch_to_fiber(m_tsanHost, 0);
#endif
        swapcontext(&m_fiber, &m_host);
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_finish_switch_fiber(m_fiberFakeStack, &m_hostBottom, &m_hostSize);
#endif
    }

    static thread_local CDispatchFiber* t_starting;

    // The work context of the side not running: the host's calls made while a round waits in a
    // skin's turn run in no skin's turn, share or batch of the round's.
    Core::CWorkContext m_away;
    void* m_stack = nullptr;
    ucontext_t m_host{};
    ucontext_t m_fiber{};
    bool m_started = false;
    bool m_inFiber = false;
    bool m_suspended = false;
    bool m_modal = false;
    bool m_stop = false;
    bool m_hostTurn = false;
    std::chrono::steady_clock::time_point m_sliceStart;
    std::chrono::steady_clock::time_point m_hostTurnEnd;
    bool m_result = true;
#if defined(__SANITIZE_ADDRESS__)
    void* m_fiberFakeStack = nullptr;
    const void* m_hostBottom = nullptr;
    size_t m_hostSize = 0;
#endif
#if defined(__SANITIZE_THREAD__)
    void* m_tsanFiber = nullptr;
    void* m_tsanHost = nullptr;
#endif
};

thread_local CDispatchFiber* CDispatchFiber::t_starting = nullptr;

void CDispatchFiberDeleter::operator()(CDispatchFiber* fiber) const
{
    delete fiber;
}

bool SuspendForHost(CThreadQueue& queue)
{
    if (!queue.fiber || !queue.fiber->InFiber())
        return false;
    // The wake-ups seen so far are spent, or the host's loop would call again at once, for ever;
    // the waiting loop looks at its queue again when the host calls.
    uint64_t count = 0;
    while (read(queue.GetEventFd(), &count, sizeof count) == sizeof count) {
    }
    queue.fiber->Suspend(true);
    return true;
}

void YieldIfSliceSpent(CThreadQueue& queue, bool nested)
{
    if (!queue.fiber || !queue.fiber->InFiber() || !queue.fiber->IsSliceSpent())
        return;
    // None of our descriptors polls readable in the turn: a host that serves them above its own
    // repaints (GTK) would call back at once, for as long as the messages keep coming (or a
    // watched descriptor stays readable), and paint nothing. The round goes on at the host's
    // first call after its turn: its timer, or the deadline GetNextDeadline reports.
    uint64_t count = 0;
    while (read(queue.GetEventFd(), &count, sizeof count) == sizeof count) {
    }
    QuietWatchSet(queue);
    queue.fiber->Suspend(nested, true);
    ArmWatchSet(queue);
}

int64_t HostTurnLeft(CThreadQueue& queue)
{
    return queue.fiber ? queue.fiber->HostTurnLeft() : 0;
}

void DropDispatchFiber(CThreadQueue& queue)
{
    if (queue.fiber && !queue.fiber->InFiber() && !queue.fiber->IsSuspended())
        queue.fiber.reset();
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

bool DispatchPendingForHost()
{
    auto queue = CurrentQueue();
    if (!queue->fiber)
        queue->fiber.reset(new CDispatchFiber);
    // Called again from inside a round (or without a stack of its own): a plain dispatch.
    if (queue->fiber->InFiber() || !queue->fiber->IsUsable())
        return DispatchPending();
    // The host's turn: what woke it is taken in and spent, so that our descriptors stop polling
    // readable and its loop gets to the work it serves below them. Events of our windows (the
    // user at our editor) go first: the round goes on for them.
    if (queue->fiber->HostTurnLeft() > 0 && !Backend().TakeInEvents()) {
        uint64_t count = 0;
        while (read(queue->GetEventFd(), &count, sizeof count) == sizeof count) {
        }
        return true;
    }
    return queue->fiber->Run();
}

bool IsModalLoopSuspended()
{
    auto queue = CurrentQueue();
    return queue->fiber && queue->fiber->IsInModalLoop();
}

bool EndSuspendedModalLoops()
{
    auto queue = CurrentQueue();
    CDispatchFiber* fiber = queue->fiber.get();
    if (!fiber || !fiber->IsSuspended())
        return true;
    if (fiber->InFiber())
        return false; // a round cannot end the loops it runs inside
    bool hostQuit = false;
    int hostCode = 0;
    {
        std::lock_guard lock(queue->mutex);
        hostQuit = queue->quit;
        hostCode = queue->quitCode;
    }
    // Modal loops end on WM_QUIT and post it again for the loop outside them, as they do under
    // Windows; the round ends when it reaches the outermost.
    for (int round = 0; round < 64 && fiber->IsSuspended(); ++round) {
        PostQuitMessage(0);
        fiber->Run();
    }
    std::lock_guard lock(queue->mutex);
    queue->quit = hostQuit;
    queue->quitCode = hostCode;
    return !fiber->IsSuspended();
}

} // namespace Orlo::Win32
