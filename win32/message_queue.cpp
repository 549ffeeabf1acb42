/*
 * Gives each thread a message queue and runs the loops that empty it. Other threads append to a
 * queue under its mutex and call Wake; the owning thread pulls messages out through Retrieve,
 * which serves sent messages first and then picks from posted messages, quit, input, hover, paint
 * and timers in that order. GetMessageW and WaitMessage sleep in poll when nothing is found, while
 * a host with a loop of its own polls GetEventDescriptors, asks GetNextDeadline how long to wait
 * and calls DispatchPending. Sends between threads block the sender, which goes on serving its own
 * sent messages meanwhile. The display backend and the clock are shared by all threads.
 */
#include "win32/window_driver.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "core/work_clock.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

// While set, Now returns g_manualNow and Sleep polls without a timeout, so time passes only
// through AdvanceClock.
std::atomic<bool> g_manualClock{false};
std::atomic<uint64_t> g_manualNow{1000};

// Finds a queue by thread id. The pointers are weak so that an entry here does not keep an ended
// thread's queue alive.
struct CQueueRegistry
{
    std::mutex lock;
    std::unordered_map<DWORD, std::weak_ptr<CThreadQueue>> queues;
};

CQueueRegistry& Registry()
{
    // Never deleted: a thread that ends during process exit still reaches the registry from
    // ~CThreadState.
    static CQueueRegistry* registry = new CQueueRegistry;
    return *registry;
}

std::atomic<DWORD> g_nextThreadId{0x100};

// Per thread, not per stack: a round suspended in the dispatch fiber keeps its handling counted.
thread_local int t_handlingDepth = 0;

// Ends the thread's queue with the thread: pending senders are released and windows left alive
// are forgotten, so no handle points at the thread's objects any more.
struct CThreadState
{
    DWORD id = g_nextThreadId++;
    std::shared_ptr<CThreadQueue> queue;

    // The queue is marked dead under its own mutex, the one DeliverCrossThread and PostMessageW
    // hold when they test alive, so a sender either gets in before the clearing and is released,
    // or is refused. A thread that never used a queue has nothing to undo.
    ~CThreadState()
    {
        if (!queue)
            return;
        {
            std::lock_guard lock(queue->mutex);
            queue->alive = false;
            for (auto& sent : queue->sent) {
                sent->done = true;
                if (sent->sender) {
                    std::lock_guard senderLock(sent->sender->mutex);
                    // The sender may be asleep in poll inside DeliverCrossThread; without this
                    // write to its descriptor it would not look at done again.
                    sent->sender->Wake();
                }
            }
            queue->sent.clear();
            queue->posted.clear();
            queue->unwound.clear();
            queue->input.clear();
            queue->timers.clear();
        }
        DropWatches(*queue);
        DropDispatchFiber(*queue);
        for (auto& window : AllWindows())
            if (window->threadId == id)
                AbandonWindow(window);
        // Taken only after the queue's mutex is released. AdvanceClock locks the registry first
        // and a queue second, so holding them here in the opposite order could deadlock.
        std::lock_guard lock(Registry().lock);
        Registry().queues.erase(id);
    }
};

CThreadState& ThisThread()
{
    thread_local CThreadState state;
    return state;
}

bool InRange(UINT message, UINT first, UINT last)
{
    // A range of 0 to 0 means no filter, so every message passes; otherwise both ends are
    // included.
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// A filter also lets through messages for the children of the filter window. Retrieve and
// TakeDueTimer call this with the queue's mutex held.
bool MatchesWindow(HWND target, HWND filter)
{
    return !filter || target == filter || IsChild(filter, target);
}

// Only the value "offscreen" forces a choice; another value is ignored. A DISPLAY that is set but
// cannot be opened falls through to the offscreen backend as well.
std::unique_ptr<IWindowBackend> ChooseBackend()
{
    const char* forced = std::getenv("ORLO_WINDOW_BACKEND");
    if (forced && std::strcmp(forced, "offscreen") == 0)
        return CreateOffscreenBackend();
    if (std::getenv("DISPLAY"))
        if (auto x11 = CreateX11Backend())
            return x11;
    return CreateOffscreenBackend();
}

// The first read takes the eventfd's whole count and resets it, the second fails and ends the
// loop. That relies on EFD_NONBLOCK: on a blocking descriptor the second read would hang.
void Drain(int fd)
{
    uint64_t value;
    while (read(fd, &value, sizeof value) == sizeof value) {
    }
}

// Runs one sent message, or a task, on the receiving thread and hands the answer back. A window
// that no longer exists answers 0, and the sender is released all the same.
bool RunSent(const std::shared_ptr<CSentMessage>& sent)
{
    AdvanceDispatchSerial();
    const auto start = std::chrono::steady_clock::now();
    LRESULT result = 0;
    if (sent->task) {
        // Counts the task as handling, so a loop started inside it does not deliver the messages
        // held in unwound.
        CHandlingScope handling;
        result = sent->task();
    } else if (auto window = FindWindow(sent->window)) {
        // Read by InSendMessage. A depth rather than a flag, since the procedure may serve further
        // sent messages before it returns.
        ++ThisThread().queue->sendDepth;
        result = CallProcedure(window, sent->message, sent->wParam, sent->lParam);
        --ThisThread().queue->sendDepth;
    }
    auto sender = sent->sender;
    if (sender) {
        // The sender tests done under this same mutex, so once it sees done it also sees result
        // and ranNs.
        std::lock_guard lock(sender->mutex);
        sent->result = result;
        sent->ranNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        sent->done = true;
        sender->Wake();
    }
    return true;
}

// The longest overdue timer, re-armed a full period later (missed ticks are not accumulated). The
// longest overdue, not the first set: a timer whose handler outlasts its period is always due and
// would keep every later one from firing (a box's time-out under a skin's busy timer).
bool TakeDueTimer(CThreadQueue& queue, HWND filter, UINT first, UINT last, bool remove, MSG& out)
{
    if (!InRange(WM_TIMER, first, last))
        return false;
    const uint64_t now = Now();
    std::lock_guard lock(queue.mutex);
    CTimer* due = nullptr;
    for (auto& timer : queue.timers) {
        // With timers due at 1000 and 1040 and the clock at 1050, the first is taken; if its
        // period is 10 it is next due at 1060, so the following call picks the one due at 1040. On
        // a tie the timer set earlier wins.
        if (timer.due <= now && MatchesWindow(timer.window, filter) && (!due || timer.due < due->due))
            due = &timer;
    }
    if (!due)
        return false;
    out = {due->window, WM_TIMER, due->id, 0, DWORD(now), {0, 0}};
    // Counted from now and not from the old due time: a timer due at 1000 with period 10, taken at
    // 1035, is next due at 1045 and gives one message instead of four. Without remove it stays
    // due.
    if (remove)
        due->due = now + due->period;
    return true;
}

// Finds the next message by trying the sources in a fixed order. Sent messages and, in an
// unfiltered loop, watches run here as a side effect, even when no message is found. Without
// remove, raw input and hover are not looked at, since both are consumed when they are translated.
bool Retrieve(MSG& out, HWND filter, UINT first, UINT last, bool remove)
{
    auto queue = ThisThread().queue;
    const bool loop = remove && !filter && first == 0 && last == 0;
    // Any other loop is one of ours inside a message's handling (a modal loop); inside a host's
    // call it keeps the thread for a slice at most. Cleared for the handlers that run from here.
    const bool roundPeek = std::exchange(queue->roundPeek, false);
    if (loop && !roundPeek)
        YieldIfSliceSpent(*queue, true);
    if (remove)
        AdvanceDispatchSerial();
    ServeSentMessages(*queue);
    // Watched descriptors and timers run in the loops, not in a filtered look-ahead.
    if (loop)
        ServeWatches(*queue);
    Backend().ReadEvents();
    {
        std::lock_guard lock(queue->mutex);
        for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
            // Messages outside the filter stay where they are, so the rest keep their posting
            // order.
            if (!InRange(it->message, first, last) || !MatchesWindow(it->hwnd, filter))
                continue;
            out = *it;
            if (remove)
                queue->posted.erase(it);
            return true;
        }
        // Only a loop with no handling beneath it: not a modal loop run from a message's handling,
        // here or suspended in the dispatch fiber. After the posted messages, which may still use
        // what these delete.
        if (t_handlingDepth == 0)
            for (auto it = queue->unwound.begin(); it != queue->unwound.end(); ++it) {
                if (!InRange(it->message, first, last) || !MatchesWindow(it->hwnd, filter))
                    continue;
                out = *it;
                if (remove)
                    queue->unwound.erase(it);
                return true;
            }
        // Quit is a flag that is looked at only after the posted messages, so a matching message
        // posted after PostQuitMessage still comes out before WM_QUIT. The message range does not
        // hold it back, but a window filter does.
        if (queue->quit && !filter) {
            out = {nullptr, WM_QUIT, WPARAM(queue->quitCode), 0, DWORD(Now()), {0, 0}};
            if (remove)
                queue->quit = false;
            return true;
        }
    }
    // Input is routed when it is read, so hit tests and cursor queries run on this thread.
    while (remove) {
        CRawInput raw;
        {
            // Held for the pop alone, so the routing in TranslateRawInput runs without the queue's
            // mutex.
            std::lock_guard lock(queue->mutex);
            if (queue->input.empty())
                break;
            raw = queue->input.front();
            queue->input.pop_front();
        }
        MSG message{};
        if (TranslateRawInput(raw, message) && InRange(message.message, first, last) &&
            MatchesWindow(message.hwnd, filter)) {
            out = message;
            return true;
        }
    }
    if (remove) {
        AdvanceCursorAnimation();
        MSG hover{};
        if (TakeHoverMessage(queue->threadId, hover) && InRange(hover.message, first, last) &&
            MatchesWindow(hover.hwnd, filter)) {
            out = hover;
            return true;
        }
    }
    // Paint messages are made on demand and not stored, so there is nothing to remove: the same
    // window is offered again for as long as FindWindowToPaint returns it, and the timers below
    // wait until then.
    if (InRange(WM_PAINT, first, last)) {
        HWND paint = FindWindowToPaint(queue->threadId);
        if (paint && MatchesWindow(paint, filter)) {
            out = {paint, WM_PAINT, 0, 0, DWORD(Now()), {0, 0}};
            return true;
        }
    }
    return TakeDueTimer(*queue, filter, first, last, remove, out);
}

// An absolute time on the clock of Now, or -1 when the thread has no timers; it may already have
// passed.
int64_t NextTimerDeadline(CThreadQueue& queue)
{
    std::lock_guard lock(queue.mutex);
    int64_t deadline = -1;
    for (auto& timer : queue.timers)
        if (deadline < 0 || int64_t(timer.due) < deadline)
            deadline = int64_t(timer.due);
    return deadline;
}

// The earliest of the thread's timers, hover and the cursor's next frame; -1 for none.
int64_t NextDeadline(CThreadQueue& queue)
{
    int64_t deadline = NextTimerDeadline(queue);
    // A negative value means no deadline and must not win the comparison: with a timer at 1500,
    // hover at -1 and the cursor at 1200 the result is 1200.
    for (const int64_t other : {NextHoverDeadline(), NextCursorDeadline(), NextWatchDeadline(queue)})
        if (other >= 0 && (deadline < 0 || other < deadline))
            deadline = other;
    return deadline;
}

// Sleeps until something arrives for the thread or a deadline passes; in the dispatch fiber of a
// host's loop, until the host calls again (it calls when something arrives or every few ms).
void Sleep(CThreadQueue& queue)
{
    if (SuspendForHost(queue))
        return;
    const int64_t deadline = NextDeadline(queue);
    int timeout = -1;
    // Clamped because poll takes a negative timeout as endless: a deadline of 980 at time 1000
    // must give 0, not -20. Under the manual clock the timeout stays -1, and AdvanceClock ends the
    // wait through Wake.
    if (deadline >= 0 && !g_manualClock)
        timeout = int(std::max<int64_t>(0, deadline - int64_t(Now())));
    std::vector<pollfd> fds{{queue.GetEventFd(), POLLIN, 0}};
    if (Backend().GetEventDescriptor() >= 0)
        fds.push_back({Backend().GetEventDescriptor(), POLLIN, 0});
    AddWatchedDescriptors(queue, fds);
    poll(fds.data(), fds.size(), timeout);
    // Only the queue's own descriptor is emptied here; the display's stays readable until
    // ReadEvents runs.
    Drain(queue.GetEventFd());
}

} // namespace

// Goes up with each removing Retrieve and each sent message or task run on the thread, so two
// equal readings mean that none of these happened in between.
thread_local uint64_t t_dispatchSerial = 0;

void AdvanceDispatchSerial()
{
    ++t_dispatchSerial;
}

// The eventfd must not block, because Drain reads it until it is empty. Either descriptor is
// negative if its creation failed, which the destructor and GetEventDescriptors allow for.
CThreadQueue::CThreadQueue()
    : m_eventFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_watchSetFd(epoll_create1(EPOLL_CLOEXEC))
{
}

CThreadQueue::~CThreadQueue()
{
    if (m_eventFd >= 0)
        close(m_eventFd);
    if (m_watchSetFd >= 0)
        close(m_watchSetFd);
}

// Called with the queue's mutex held, which guards generation. The eventfd adds wakes up, so one
// that comes before the poll is not lost and several before it end a single wait. The generation
// lets WaitMessage notice a wake whose eventfd count was drained elsewhere.
void CThreadQueue::Wake()
{
    ++generation;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_eventFd, &one, sizeof one);
    changed.notify_all();
}

DWORD CurrentThreadId()
{
    return ThisThread().id;
}

// Creates and registers the queue at the thread's first use. Until then QueueOfThread finds
// nothing for the thread, and messages posted to its id are refused.
std::shared_ptr<CThreadQueue> CurrentQueue()
{
    auto& state = ThisThread();
    if (!state.queue) {
        state.queue = std::make_shared<CThreadQueue>();
        state.queue->threadId = state.id;
        std::lock_guard lock(Registry().lock);
        Registry().queues[state.id] = state.queue;
    }
    return state.queue;
}

// Null for an unknown id, for a thread without a queue and for one whose queue is gone. The
// returned pointer keeps the queue alive while the caller works with it.
std::shared_ptr<CThreadQueue> QueueOfThread(DWORD threadId)
{
    std::lock_guard lock(Registry().lock);
    auto found = Registry().queues.find(threadId);
    return found == Registry().queues.end() ? nullptr : found->second.lock();
}

namespace {

// The display backend, opened at the first use and closed by CloseWindowLayer (or at exit, for a
// module unloaded without it), so that a later use opens it again.
struct CBackendSlot
{
    std::mutex lock;
    std::atomic<IWindowBackend*> backend{nullptr};

    ~CBackendSlot() { delete backend.exchange(nullptr); }
};

CBackendSlot& BackendSlot()
{
    static CBackendSlot slot;
    return slot;
}

} // namespace

// The acquire load pairs with the release store below, so a thread that sees the pointer sees a
// finished backend without locking. The reference holds only until CloseWindowLayer.
IWindowBackend& Backend()
{
    auto& slot = BackendSlot();
    if (IWindowBackend* backend = slot.backend.load(std::memory_order_acquire))
        return *backend;
    std::lock_guard lock(slot.lock);
    // Tested again under the lock: of two threads that both found null, the second must use the
    // backend the first has just opened.
    if (!slot.backend.load())
        slot.backend.store(ChooseBackend().release(), std::memory_order_release);
    return *slot.backend.load();
}

uint64_t Now()
{
    if (g_manualClock)
        return g_manualNow;
    // A steady clock, so that setting the system time neither fires nor delays timers.
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Each message is popped before it runs and runs without the mutex, so its handler may send, post
// or serve this queue again without running the same message twice. Messages that arrive meanwhile
// are served too.
void ServeSentMessages(CThreadQueue& queue)
{
    for (;;) {
        std::shared_ptr<CSentMessage> sent;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.sent.empty())
                return;
            sent = queue.sent.front();
            queue.sent.pop_front();
        }
        RunSent(sent);
    }
}

// Blocks until the target thread has answered. If A sends to B and B's handler sends back to A, A
// answers from the loop below, so neither waits for ever. Handlers can therefore run on the
// calling thread before this returns. A target that has ended gives 0.
LRESULT DeliverCrossThread(const std::shared_ptr<CSentMessage>& sent, const std::shared_ptr<CThreadQueue>& target)
{
    auto self = CurrentQueue();
    // Set before the message is queued: the target may run it at once and needs the sender to
    // report back to.
    sent->sender = self;
    {
        std::lock_guard lock(target->mutex);
        if (!target->alive)
            return 0;
        target->sent.push_back(sent);
        target->Wake();
    }
    // The message is handled on the other thread for this one: its handling is the waiting
    // turn's time.
    Core::CWorkWait charged;
    const auto done = [&] {
        charged.ChargeAtMost(sent->ranNs);
        return sent->result;
    };
    for (;;) {
        {
            std::lock_guard lock(self->mutex);
            if (sent->done)
                return done();
        }
        ServeSentMessages(*self); // the sender keeps answering messages sent to its own windows
        {
            std::lock_guard lock(self->mutex);
            // Looked at again because the answer may have come while other messages were served.
            // One that comes after this check leaves the eventfd readable, so the poll returns at
            // once.
            if (sent->done)
                return done();
            if (!self->sent.empty())
                continue;
        }
        pollfd fd{self->GetEventFd(), POLLIN, 0};
        poll(&fd, 1, -1);
        // This also swallows wakes for posted messages; later loops still find those in the queue
        // itself or through the generation.
        Drain(self->GetEventFd());
    }
}

void RemoveWindowTimers(CThreadQueue& queue, HWND window)
{
    std::lock_guard lock(queue.mutex);
    std::erase_if(queue.timers, [window](const CTimer& t) { return t.window == window; });
}

// Sent messages are left in place, since their senders wait for an answer; RunSent looks the
// window up again and answers 0 if it is gone.
void RemoveWindowMessages(CThreadQueue& queue, HWND window)
{
    std::lock_guard lock(queue.mutex);
    std::erase_if(queue.posted, [window](const MSG& m) { return m.hwnd == window; });
    std::erase_if(queue.unwound, [window](const MSG& m) { return m.hwnd == window; });
}

CHandlingScope::CHandlingScope()
{
    ++t_handlingDepth;
}

CHandlingScope::~CHandlingScope()
{
    // WaitMessage ignores unwound while something is being handled, so the end of the outermost
    // handling has to wake the thread for messages that arrived in the meantime.
    if (--t_handlingDepth != 0)
        return;
    auto queue = ThisThread().queue;
    if (!queue)
        return;
    std::lock_guard lock(queue->mutex);
    if (!queue->unwound.empty())
        queue->Wake();
}

// One step of a modal loop. After Waited the message is not filled in and the caller just tests
// its own end condition and calls again; after Quit it must leave its loop.
EModalMessage NextModalMessage(MSG& message)
{
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        WaitMessage();
        return EModalMessage::Waited;
    }
    if (message.message == WM_QUIT) {
        // Taking WM_QUIT cleared the flag, so it is set again with the same code for the loop
        // outside this one.
        PostQuitMessage(int(message.wParam));
        return EModalMessage::Quit;
    }
    return EModalMessage::Message;
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!procedure)
        return 0;
    return procedure(window, message, wParam, lParam);
}

// On the window's own thread the procedure is called directly, ahead of anything posted. For
// another thread's window the call blocks in DeliverCrossThread. A window that is missing or dead,
// or whose thread has no queue, gives 0.
LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto window = FindWindow(handle);
    if (!window || window->dead)
        return 0;
    if (window->threadId == CurrentThreadId())
        return CallProcedure(window, message, wParam, lParam);
    auto target = QueueOfThread(window->threadId);
    if (!target)
        return 0;
    auto sent = std::make_shared<CSentMessage>();
    sent->window = handle;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    return DeliverCrossThread(sent, target);
}

// Without a window the message goes to the calling thread's own queue. It is stored and not run
// here, and FALSE means it was not queued.
BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<CThreadQueue> queue;
    if (!handle) {
        queue = CurrentQueue();
    } else {
        auto window = FindWindow(handle);
        if (!window || window->dead || window->destroying)
            return FALSE;
        queue = window->queue;
    }
    if (!queue)
        return FALSE;
    std::lock_guard lock(queue->mutex);
    if (!queue->alive)
        return FALSE;
    queue->posted.push_back({handle, message, wParam, lParam, DWORD(Now()), {0, 0}});
    queue->Wake();
    return TRUE;
}

// Like PostMessageW, but kept in a list of its own that Retrieve reads only when no handling is
// under way on the window's thread, so a modal loop run from a handler does not deliver it.
BOOL PostMessageWhenUnwound(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto window = FindWindow(handle);
    if (!window || window->dead || window->destroying || !window->queue)
        return FALSE;
    auto& queue = window->queue;
    std::lock_guard lock(queue->mutex);
    if (!queue->alive)
        return FALSE;
    queue->unwound.push_back({handle, message, wParam, lParam, DWORD(Now()), {0, 0}});
    queue->Wake();
    return TRUE;
}

// The message has no window and DispatchMessageW drops it, so the receiving loop has to act on it
// before dispatching.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto queue = QueueOfThread(threadId);
    if (!queue)
        return FALSE;
    std::lock_guard lock(queue->mutex);
    queue->posted.push_back({nullptr, message, wParam, lParam, DWORD(Now()), {0, 0}});
    queue->Wake();
    return TRUE;
}

// Sets a flag instead of queuing a message: calls with 1 and then 2 before the loop reads it give
// a single WM_QUIT with code 2.
void PostQuitMessage(int exitCode)
{
    auto queue = CurrentQueue();
    std::lock_guard lock(queue->mutex);
    queue->quit = true;
    queue->quitCode = exitCode;
    queue->Wake();
}

BOOL PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove)
{
    // Called for its effect: Retrieve uses the thread's queue without testing it, so the queue
    // must exist by now.
    CurrentQueue();
    MSG found{};
    if (!Retrieve(found, window, first, last, (remove & PM_REMOVE) != 0))
        return FALSE;
    if (message)
        *message = found;
    return TRUE;
}

BOOL GetMessageW(MSG* message, HWND window, UINT first, UINT last)
{
    auto queue = CurrentQueue();
    MSG found{};
    while (!Retrieve(found, window, first, last, true))
        Sleep(*queue);
    if (message)
        *message = found;
    return found.message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage()
{
    auto queue = CurrentQueue();
    for (;;) {
        ServeSentMessages(*queue);
        if (ServeWatches(*queue))
            return TRUE; // the loop looks again at what the callbacks changed
        // What woke the wait may be the display: unread, its descriptor stays readable and the
        // wait would spin until a timer came due.
        Backend().ReadEvents();
        {
            std::lock_guard lock(queue->mutex);
            // With generation 7 and 6 last seen this returns at once and remembers 7; the next
            // call sleeps unless something is queued or woke the thread again. Unwound messages
            // count only outside any handling, as in Retrieve, or the caller would spin on a
            // message it cannot get.
            if (queue->generation != queue->seenGeneration || !queue->posted.empty() ||
                !queue->input.empty() || queue->quit || (!queue->unwound.empty() && t_handlingDepth == 0)) {
                queue->seenGeneration = queue->generation;
                return TRUE;
            }
        }
        if (FindWindowToPaint(queue->threadId))
            return TRUE;
        MSG timer;
        // Only looked at, so the timer is still due when the caller's loop comes to fetch it.
        if (TakeDueTimer(*queue, nullptr, 0, 0, false, timer))
            return TRUE;
        Sleep(*queue);
    }
}

uint64_t GetDispatchSerial()
{
    return t_dispatchSerial;
}

int GetMessageHandlingDepth()
{
    return t_handlingDepth;
}

// True only while a message sent by another thread is being handled; a send within one thread is a
// plain call and does not raise sendDepth.
BOOL InSendMessage()
{
    return CurrentQueue()->sendDepth > 0 ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* message)
{
    if (!message || !message->hwnd)
        return 0;
    auto window = FindOwnWindow(message->hwnd);
    if (!window)
        return 0;
    return CallProcedure(window, message->message, message->wParam, message->lParam);
}

UINT_PTR SetTimer(HWND handle, UINT_PTR id, UINT milliseconds, void*)
{
    if (handle && !FindOwnWindow(handle))
        return 0;
    auto queue = CurrentQueue();
    std::lock_guard lock(queue->mutex);
    if (!handle && id == 0) {
        // Shared by all threads, so two timers without a window do not get the same generated id.
        static std::atomic<UINT_PTR> nextThreadTimer{0x7000};
        id = nextThreadTimer++;
    }
    // The floor of 10 ms keeps a timer set with 0 from being due at every look.
    const uint32_t period = std::max<UINT>(milliseconds, 10);
    const uint64_t due = Now() + period;
    for (auto& timer : queue->timers) {
        // A second SetTimer with the same window and id restarts that timer with the new period
        // instead of adding another.
        if (timer.window == handle && timer.id == id) {
            timer.period = period;
            timer.due = due;
            return handle ? (id ? id : 1) : id;
        }
    }
    queue->timers.push_back({handle, id, period, due});
    queue->Wake();
    // Since 0 means failure, a window timer with id 0 reports 1. It is still stored with id 0,
    // which is what WM_TIMER carries and KillTimer needs.
    return handle ? (id ? id : 1) : id;
}

// Acts only on the calling thread's timers. WM_TIMER is made when it is fetched and not queued, so
// no tick of a killed timer is left behind.
BOOL KillTimer(HWND handle, UINT_PTR id)
{
    auto queue = CurrentQueue();
    std::lock_guard lock(queue->mutex);
    const size_t before = queue->timers.size();
    std::erase_if(queue->timers, [&](const CTimer& t) { return t.window == handle && t.id == id; });
    return queue->timers.size() != before ? TRUE : FALSE;
}

std::vector<int> GetEventDescriptors()
{
    auto queue = CurrentQueue();
    std::vector<int> fds{queue->GetEventFd()};
    if (Backend().GetEventDescriptor() >= 0)
        fds.push_back(Backend().GetEventDescriptor());
    if (queue->GetWatchSetFd() >= 0)
        fds.push_back(queue->GetWatchSetFd());
    return fds;
}

// Relative milliseconds for a host's wait: a deadline of 1500 at time 1200 gives 300, or 8 if a
// host turn has 8 left. 0 means already due and -1 means nothing to wait for.
int64_t GetNextDeadline()
{
    auto queue = CurrentQueue();
    // A round that gave the host its turn goes on at the turn's end.
    const int64_t turn = HostTurnLeft(*queue);
    const int64_t deadline = NextDeadline(*queue);
    if (deadline < 0)
        return turn > 0 ? turn : -1;
    const int64_t left = std::max<int64_t>(0, deadline - int64_t(Now()));
    return turn > 0 ? std::min(left, turn) : left;
}

bool DispatchPending()
{
    auto queue = CurrentQueue();
    // Emptied before the messages are read: a wake that comes during the round makes the
    // descriptor readable again, so the host calls once more.
    Drain(queue->GetEventFd());
    MSG message;
    for (;;) {
        YieldIfSliceSpent(*queue, false);
        // Set anew before each peek because Retrieve clears it; without it the peek would count as
        // a modal loop's and could yield the slice as one.
        queue->roundPeek = true;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            break;
        // WM_QUIT has been consumed here, so the false result is the host's only notice of it.
        if (message.message == WM_QUIT)
            return false;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

const char* GetBackendName()
{
    return Backend().GetName();
}

bool CloseWindowLayer()
{
    if (!EndSuspendedModalLoops())
        return false;
    // Collected first and destroyed afterwards, so finding a live window of ours refuses the close
    // before any wrapper is gone.
    std::vector<std::shared_ptr<CWindow>> wrappers;
    for (auto& window : AllWindows()) {
        if (window->dead)
            continue;
        if (!window->foreignId)
            return false; // a window of ours still lives
        wrappers.push_back(window);
    }
    // Wrappers of the host's windows only follow them: they go, their watches with the connection.
    for (auto& wrapper : wrappers) {
        if (wrapper->threadId == CurrentThreadId())
            DestroyWindow(wrapper->handle);
        else
            AbandonWindow(wrapper);
    }
    DropDispatchFiber(*CurrentQueue()); // its stack is the module's
    auto& slot = BackendSlot();
    // Keeps Backend from opening a new backend during the swap; the next use afterwards opens one.
    std::lock_guard lock(slot.lock);
    delete slot.backend.exchange(nullptr);
    return true;
}

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

void UseManualClock(bool manual)
{
    // Starts the manual clock at the present time, since timers already set hold absolute due
    // times. Switching it on a second time must not move it.
    if (manual && !Detail::g_manualClock)
        Detail::g_manualNow = Detail::Now();
    Detail::g_manualClock = manual;
}

void AdvanceClock(uint32_t milliseconds)
{
    Detail::g_manualNow += milliseconds;
    std::lock_guard lock(Detail::Registry().lock);
    // Every live queue is woken, because sleepers have no timeout under the manual clock.
    // Advancing 100 ms past a 10 ms timer still gives one tick, as it is re-armed from the new
    // time.
    for (auto& [id, weak] : Detail::Registry().queues)
        if (auto queue = weak.lock()) {
            std::lock_guard queueLock(queue->mutex);
            queue->Wake();
        }
}

uint64_t GetClock()
{
    return Detail::Now();
}

void SyncDisplay()
{
    Backend().Sync();
}

} // namespace Orlo::Win32::Testing
