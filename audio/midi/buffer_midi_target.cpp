/*
 * Collects copies of incoming events at the end of an array and puts off sorting until a reader
 * needs time order. Appending only clears the sorted flag; GetNextEventTime and RemoveUntil sort
 * first, then work by index. The view reads the same array, so GetNextEventTime limits what
 * GetEvents shows just by setting a count, without moving events.
 */
#include "audio/midi/buffer_midi_target.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/midi/event_sort.h"

namespace Orlo::Audio::MIDI {

// The array is built with its slots in place and then set to count 0, so the first events need no
// allocation.
CBufferMIDITarget::CBufferMIDITarget(int capacity)
    : m_events(std::max(capacity, 0)), m_view(m_events)
{
    m_events.SetCount(0);
}

void CBufferMIDITarget::Reserve(int capacity)
{
    if (capacity > m_events.GetCapacity())
        m_events.Reallocate(capacity);
}

bool CBufferMIDITarget::Grow(int n)
{
    // Summed in 64 bits, since count plus n could overflow an int.
    const int64_t wanted = int64_t(m_events.GetCount()) + n;
    if (wanted > std::numeric_limits<int>::max())
        return false;
    if (wanted > m_events.GetCapacity()) {
        // Doubling keeps reallocations (each one allocates) rare when a stream of events
        // outgrows what the prepare step reserved.
        const int64_t doubled = std::max<int64_t>(wanted, 2 * int64_t(m_events.GetCapacity()));
        m_events.Reallocate(int(std::min<int64_t>(doubled, std::numeric_limits<int>::max())));
        // If doubling was not granted, the exact size is tried before giving up: capacity 100 with
        // 101 wanted asks for 200, then for 101.
        if (m_events.GetCapacity() < wanted)
            m_events.Reallocate(int(wanted));
        if (m_events.GetCapacity() < wanted)
            return false;
    }
    m_events.SetCount(int(wanted));
    return true;
}

bool CBufferMIDITarget::ProcessEvent(const IConstMIDIEvent& event)
{
    if (!Grow(1))
        return false;
    m_events[m_events.GetCount() - 1] = event;
    m_sorted = false;
    return true;
}

bool CBufferMIDITarget::ProcessEvents(const IConstMIDIEvents& events)
{
    const int n = events.GetCount();
    if (n <= 0)
        return true;
    // Read before Grow, which already moves the count past the new slots.
    const int first = m_events.GetCount();
    if (!Grow(n))
        return false;
    for (int i = 0; i < n; ++i)
        m_events[first + i] = *events.GetAt(i);
    m_sorted = false;
    return true;
}

void CBufferMIDITarget::RemoveAll()
{
    m_events.SetCount(0);
    m_sorted = true;
}

void CBufferMIDITarget::SortIfNeeded()
{
    if (!m_sorted && m_events.GetCount() > 0)
        SortEventsByTime(&m_events[0], m_events.GetCount());
    m_sorted = true;
}

void CBufferMIDITarget::RemoveUntil(double time)
{
    SortIfNeeded();
    const int count = m_events.GetCount();
    int k = 0;
    // Strictly earlier events go: stamps 10, 64 and 70 with time 64 leave 0 and 6.
    while (k < count && m_events[k].GetTime() < time)
        ++k;
    if (k > 0) {
        for (int i = k; i < count; ++i)
            m_events[i - k] = m_events[i];
        m_events.SetCount(count - k);
    }
    for (int i = 0; i < m_events.GetCount(); ++i)
        m_events[i].SetTime(m_events[i].GetTime() - time);
}

double CBufferMIDITarget::GetNextEventTime(double time)
{
    SortIfNeeded();
    // Back to the live view first, so the early return and the case without a match show
    // everything.
    m_view.SetCount(-1);
    if (time < 0 || std::isnan(time))
        return 0.0;
    const int count = m_events.GetCount();
    for (int i = 0; i < count; ++i) {
        if (m_events[i].GetTime() >= time) {
            // The index of the match is also the number of events before it; a match at 0 gives an
            // empty view.
            m_view.SetCount(i);
            return m_events[i].GetTime();
        }
    }
    return count > 0 ? m_events[count - 1].GetTime() : 0.0;
}

} // namespace Orlo::Audio::MIDI
