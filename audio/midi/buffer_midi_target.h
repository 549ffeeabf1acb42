#pragma once

#include "audio/midi/midi_event.h"

namespace Orlo::Audio::MIDI {

// Keeps copies of the events it receives so that they can be read block by block. Time stamps
// are sample offsets from the reader's position. A block of n samples is consumed with
// GetNextEventTime(n), reading GetEvents, GetNextEventTime(-1), RemoveUntil(n). One thread at a
// time; within the reserved capacity nothing allocates.
class CBufferMIDITarget final : public IMIDITarget
{
public:
    // Slots for capacity events are made now.
    explicit CBufferMIDITarget(int capacity = 0);
    CBufferMIDITarget(const CBufferMIDITarget&) = delete;
    CBufferMIDITarget& operator=(const CBufferMIDITarget&) = delete;

    // Makes room for capacity events; for the prepare step, off the audio thread.
    void Reserve(int capacity);
    int GetCapacity() const { return m_events.GetCapacity(); }
    // All the buffered events, whatever the view shows: one plain read for a block's check.
    bool IsEmpty() const { return m_events.GetCount() == 0; }

    // IMIDITarget: always accept. Beyond the capacity the buffer doubles rather than growing
    // one event at a time.
    bool ProcessEvent(const IConstMIDIEvent& event) override;
    bool ProcessEvents(const IConstMIDIEvents& events) override;

    // Count 0; the slots stay.
    void RemoveAll();
    // Drops the events due before time and re-times the rest from it.
    void RemoveUntil(double time);
    // The buffered events, or those due before the time of the last GetNextEventTime.
    const IConstMIDIEvents& GetEvents() const { return m_view; }
    // The stamp of the first event at or after time, and the view limited to the events before
    // it. A negative time (or NaN), or no such event: the view shows everything and the result
    // is the last event's stamp (0 when empty, and for a negative time).
    double GetNextEventTime(double time);

private:
    void SortIfNeeded();
    // Count grows by n; false when memory ran out.
    bool Grow(int n);

    CMIDIEvents m_events;
    bool m_sorted = true;
    CMIDIEventsView m_view;
};

} // namespace Orlo::Audio::MIDI
