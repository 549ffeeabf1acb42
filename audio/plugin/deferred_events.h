#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/locks.h"

namespace Orlo::Audio::Plugin {

// Notifications raised on the audio thread during a block, run after it on another thread, so
// that the block never waits for a provider's lock while a thread adding listeners or running
// them holds it. One instance's queue: a single producer (the thread running the instance's
// block, which the processing lock serialises) and one consumer at a time (Dispatch, under a
// lock of the consumers' own, which the audio thread never takes). Notifications run in the
// order they were raised, each once; listeners read the new state from the object, as always.
class CDeferredEvents final
{
public:
    static constexpr std::size_t kDefaultCapacity = 16384;

    // capacity: rounded up to a power of two.
    explicit CDeferredEvents(std::size_t capacity = kDefaultCapacity);
    CDeferredEvents(const CDeferredEvents&) = delete;
    CDeferredEvents& operator=(const CDeferredEvents&) = delete;
    ~CDeferredEvents();

    // The calling thread starts or ends a block of this queue's instance: from Enter to Leave its
    // NotifyAfterBlock calls post here. Audio thread.
    // Inline: every block makes both calls.
    void Enter()
    {
        // A block inside another's (an instance hosted by a filter) hands the outer one back.
        CDeferredEvents*& current = s_current;
        if (current != this)
            m_outer = current;
        current = this;
    }
    void Leave()
    {
        CDeferredEvents*& current = s_current;
        if (current != this)
            return;
        current = m_outer;
        m_outer = nullptr;
    }
    // The queue the calling thread's block posts to; null outside a block.
    static CDeferredEvents* GetCurrent() { return s_current; }

    // Audio thread: queues the event; no lock, no allocation. A full queue drops it and
    // remembers that it did (Dispatch then runs the resync command).
    void Post(Core::INotify& event);
    // Another thread: runs what waits, in order, then the resync command after an overflow.
    // Returns the number of notifications run.
    int Dispatch();
    // Drops what waits (the objects behind it are going); with Dispatch's lock.
    void Clear();
    bool HasPending() const;
    // Runs after notifications were dropped for a full queue: it notifies what listeners must
    // hear again (borrowed; null: none). Set before blocks run.
    void SetResyncCommand(Core::ICommand* command) { m_resync = command; }
    // Notifications dropped for a full queue so far (diagnostics).
    int64_t GetOverflowCount() const { return m_overflows.load(std::memory_order_relaxed); }

private:
    // Trivially destructible: nothing to run when a host's thread ends.
    static inline constinit thread_local CDeferredEvents* s_current = nullptr;
    std::unique_ptr<Core::INotify*[]> m_slots;
    std::size_t m_mask;
    alignas(64) std::atomic<std::size_t> m_head{0}; // next to run; the consumer's
    alignas(64) std::atomic<std::size_t> m_tail{0}; // next free; the producer's
    std::size_t m_headSeen = 0;                     // the producer's last read of m_head
    std::atomic<bool> m_overflowed{false};
    std::atomic<int64_t> m_overflows{0};
    Core::ICommand* m_resync = nullptr;
    CDeferredEvents* m_outer = nullptr; // the producer's: the block this one runs inside
    System::CCriticalSection m_dispatchLock;
};

// Notifies event now, or, when the calling thread runs a block, after the block (see
// CDeferredEvents). The objects the audio thread writes (parameter adapters, output objects, the
// MIDI controller's last message) raise their events through it.
void NotifyAfterBlock(Core::INotify& event);

} // namespace Orlo::Audio::Plugin
