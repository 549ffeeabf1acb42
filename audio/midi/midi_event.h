#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/array.h"
#include "core/collections.h"

namespace Orlo::Audio::MIDI {

// One short MIDI message (up to 4 inline bytes, status first) with a time stamp in samples from
// the first sample of the block being processed, and a tag (-1: none). A system-exclusive
// message longer than 4 bytes travels as a run of size-4 events with the same time stamp, the
// last padded with zeros. Every implementation provides 4 readable bytes, whatever its size.
class IConstMIDIEvent
{
public:
    virtual int GetSize() const = 0;
    virtual const uint8_t* GetBytes() const = 0;
    virtual double GetTime() const = 0;
    virtual int GetTag() const = 0;
    virtual ~IConstMIDIEvent() = default;
};

class IMIDIEvent : public virtual IConstMIDIEvent
{
public:
    using IConstMIDIEvent::GetBytes;

    // Bytes beyond the size are kept, never cleared or moved.
    virtual void SetSize(int size) = 0;
    virtual uint8_t* GetBytes() = 0;
    virtual void SetTime(double time) = 0;
    virtual void SetTag(int tag) = 0;
};

// The event value: lives by value in arrays, owns no other memory.
class CMIDIEvent final : public virtual IMIDIEvent
{
public:
    static constexpr int kMaxSize = 4;

    // A 3-byte message 00 00 00 at time 0 without a tag.
    CMIDIEvent() = default;
    CMIDIEvent(const CMIDIEvent& other) = default;
    CMIDIEvent& operator=(const CMIDIEvent& other) = default;
    // A copy of any event: its size, time and tag and exactly 4 bytes.
    explicit CMIDIEvent(const IConstMIDIEvent& other)
        : m_size(other.GetSize()), m_time(other.GetTime()), m_tag(other.GetTag())
    {
        std::memcpy(m_bytes, other.GetBytes(), kMaxSize);
    }
    CMIDIEvent& operator=(const IConstMIDIEvent& other)
    {
        std::memcpy(m_bytes, other.GetBytes(), kMaxSize);
        m_size = other.GetSize();
        m_time = other.GetTime();
        m_tag = other.GetTag();
        return *this;
    }
    // A message of up to 4 bytes at a time.
    CMIDIEvent(std::initializer_list<uint8_t> bytes, double time = 0.0, int tag = -1)
        : m_size(int(bytes.size() < kMaxSize ? bytes.size() : kMaxSize)), m_time(time), m_tag(tag)
    {
        std::memcpy(m_bytes, bytes.begin(), std::size_t(m_size));
    }

    // IConstMIDIEvent
    int GetSize() const override { return m_size; }
    const uint8_t* GetBytes() const override { return m_bytes; }
    double GetTime() const override { return m_time; }
    int GetTag() const override { return m_tag; }

    // IMIDIEvent. A size outside 0 to 4 is stored; readers never go past the 4 bytes.
    void SetSize(int size) override { m_size = size; }
    uint8_t* GetBytes() override { return m_bytes; }
    void SetTime(double time) override { m_time = time; }
    void SetTag(int tag) override { m_tag = tag; }

private:
    uint8_t m_bytes[kMaxSize] = {0, 0, 0, 0};
    int m_size = 3;
    double m_time = 0.0;
    int m_tag = -1;
};

using CMIDIEvents = Core::Array<CMIDIEvent>;
using IConstMIDIEvents = Containers::IConstVector<IConstMIDIEvent>;

// A window of an event array as a read-only list: first index and count, or the array's
// current count when the count is -1 (a live view). The array must outlive the view.
class CMIDIEventsView final : public virtual IConstMIDIEvents, public virtual Containers::IConstCount
{
public:
    explicit CMIDIEventsView(const CMIDIEvents& events, int first = 0, int count = -1)
        : m_first(first), m_count(count), m_events(&events)
    {
    }

    void SetFirst(int first) { m_first = first; }
    void SetCount(int count) { m_count = count; }

    // IConstCount
    int GetCount() const override { return m_count < 0 ? m_events->GetCount() - m_first : m_count; }

    // IConstVector: index below the count.
    const IConstMIDIEvent* GetAt(int index) const override { return &(*m_events)[m_first + index]; }

private:
    int m_first;
    int m_count;
    const CMIDIEvents* m_events;
};

// The same window, writable.
class CMIDIEventsEditor final : public virtual Containers::IVector<IMIDIEvent>, public virtual Containers::IConstCount
{
public:
    explicit CMIDIEventsEditor(CMIDIEvents& events, int first = 0, int count = -1)
        : m_first(first), m_count(count), m_events(&events)
    {
    }

    // IConstCount
    int GetCount() const override { return m_count < 0 ? m_events->GetCount() - m_first : m_count; }

    // IConstVector, IVector
    const IMIDIEvent* GetAt(int index) const override { return &(*m_events)[m_first + index]; }
    IMIDIEvent* GetAt(int index) override { return &(*m_events)[m_first + index]; }

private:
    int m_first;
    int m_count;
    CMIDIEvents* m_events;
};

// An empty event list, shared.
const IConstMIDIEvents& GetNoMIDIEvents();

// Receiver of events. A target copies what it keeps: the caller's events may change or vanish
// after the call. Called on the thread that processes the block.
class IMIDITarget
{
public:
    // True when the event was accepted.
    virtual bool ProcessEvent(const IConstMIDIEvent& event) = 0;
    // True when all events were accepted.
    virtual bool ProcessEvents(const IConstMIDIEvents& events) = 0;
    virtual ~IMIDITarget() = default;
};

} // namespace Orlo::Audio::MIDI
