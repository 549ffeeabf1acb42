#include "audio/plugin/deferred_events.h"

#include <bit>

namespace Orlo::Audio::Plugin {

CDeferredEvents::CDeferredEvents(std::size_t capacity)
    : m_slots(std::make_unique<Core::INotify*[]>(std::bit_ceil(capacity < 2 ? std::size_t(2) : capacity))),
      m_mask(std::bit_ceil(capacity < 2 ? std::size_t(2) : capacity) - 1)
{
}

CDeferredEvents::~CDeferredEvents()
{
    if (s_current == this)
        s_current = nullptr;
}

void CDeferredEvents::Post(Core::INotify& event)
{
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    // The consumer's position is read again only when the queue looks full: the head only moves
    // on, so an old read errs towards full, and the block does not fetch the consumer's line.
    if (tail - m_headSeen > m_mask) {
        m_headSeen = m_head.load(std::memory_order_acquire);
        if (tail - m_headSeen > m_mask) {
            m_overflows.fetch_add(1, std::memory_order_relaxed);
            m_overflowed.store(true, std::memory_order_release);
            return;
        }
    }
    m_slots[tail & m_mask] = &event;
    m_tail.store(tail + 1, std::memory_order_release);
}

int CDeferredEvents::Dispatch()
{
    Core::CScopedLock guard(m_dispatchLock);
    int count = 0;
    // Only what waited when the walk began: a producer that keeps posting cannot hold the
    // consumer here.
    const std::size_t end = m_tail.load(std::memory_order_acquire);
    for (std::size_t head = m_head.load(std::memory_order_relaxed); head != end; ++head) {
        Core::INotify* event = m_slots[head & m_mask];
        m_head.store(head + 1, std::memory_order_release);
        event->Notify();
        ++count;
    }
    if (m_overflowed.exchange(false, std::memory_order_acq_rel) && m_resync)
        m_resync->Execute();
    return count;
}

void CDeferredEvents::Clear()
{
    Core::CScopedLock guard(m_dispatchLock);
    m_head.store(m_tail.load(std::memory_order_acquire), std::memory_order_release);
    m_overflowed.store(false, std::memory_order_release);
}

bool CDeferredEvents::HasPending() const
{
    return m_tail.load(std::memory_order_acquire) != m_head.load(std::memory_order_acquire) ||
           m_overflowed.load(std::memory_order_acquire);
}

void NotifyAfterBlock(Core::INotify& event)
{
    if (CDeferredEvents* queue = CDeferredEvents::GetCurrent())
        queue->Post(event);
    else
        event.Notify();
}

} // namespace Orlo::Audio::Plugin
