/*
 * Backs a block's parameter changes and events with arrays sized in the constructors, where a
 * count marks how many leading entries are in use. A new item takes up one more entry and raises
 * the count; clearing only sets it to 0, so old contents stay in memory, hidden by the index
 * checks of the getters. The transport builder keeps a single context that its setters and Advance
 * edit in place, with the bar start recomputed from the musical position.
 */
#include "formats/vst3/process_buffers.h"

#include <algorithm>
#include <cmath>

namespace Orlo::VST3 {

CParamValueQueue::CParamValueQueue(int32 maxPoints) : m_points(static_cast<size_t>(std::max(maxPoints, 1))) {}

void CParamValueQueue::Reset(ParamID id)
{
    m_id = id;
    m_count = 0;
}

tresult CParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= m_count)
        return kResultFalse;
    sampleOffset = m_points[static_cast<size_t>(index)].offset;
    value = m_points[static_cast<size_t>(index)].value;
    return kResultOk;
}

// Finds the first point at or after sampleOffset and inserts there. With points at 0 and 64,
// adding 32 stops at index 1, moves 64 to index 2 and reports 1. Indices reported earlier can
// therefore shift after a later insertion.
tresult CParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    int32 at = 0;
    while (at < m_count && m_points[static_cast<size_t>(at)].offset < sampleOffset)
        ++at;
    if (at < m_count && m_points[static_cast<size_t>(at)].offset == sampleOffset) {
        m_points[static_cast<size_t>(at)].value = value;
        index = at;
        return kResultOk;
    }
    // Tested after the search for an equal offset, so a full queue still accepts a new value for a
    // point it already holds.
    if (m_count == static_cast<int32>(m_points.size()))
        return kResultFalse;
    // Runs from the end down, so that each point is copied before its slot is overwritten.
    for (int32 i = m_count; i > at; --i)
        m_points[static_cast<size_t>(i)] = m_points[static_cast<size_t>(i - 1)];
    m_points[static_cast<size_t>(at)] = {sampleOffset, value};
    ++m_count;
    index = at;
    return kResultOk;
}

CParameterChanges::CParameterChanges(int32 maxParameters, int32 maxPointsPerParameter)
{
    // The vector does not grow after construction, so queue pointers handed out by the methods
    // below stay valid for the life of this object.
    m_queues.reserve(static_cast<size_t>(std::max(maxParameters, 1)));
    for (int32 i = 0; i < std::max(maxParameters, 1); ++i)
        m_queues.emplace_back(maxPointsPerParameter);
}

IParamValueQueue* CParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= m_count)
        return nullptr;
    return &m_queues[static_cast<size_t>(index)];
}

IParamValueQueue* CParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    for (int32 i = 0; i < m_count; ++i)
        if (m_queues[static_cast<size_t>(i)].getParameterId() == id) {
            index = i;
            return &m_queues[static_cast<size_t>(i)];
        }
    if (m_count == static_cast<int32>(m_queues.size()))
        return nullptr;
    index = m_count++;
    CParamValueQueue& queue = m_queues[static_cast<size_t>(index)];
    // The slot may hold points from before the last Clear, which touches only the outer count;
    // Reset drops them and sets the new id.
    queue.Reset(id);
    return &queue;
}

CEventList::CEventList(int32 maxEvents) : m_events(static_cast<size_t>(std::max(maxEvents, 1))) {}

tresult CEventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || index >= m_count)
        return kInvalidArgument;
    e = m_events[static_cast<size_t>(index)];
    return kResultOk;
}

tresult CEventList::addEvent(Event& e)
{
    if (m_count == static_cast<int32>(m_events.size()))
        return kOutOfMemory;
    // Events stay in the order of arrival, not sorted by sampleOffset. The copy is shallow: bytes
    // or text an event points to must outlive its use here.
    m_events[static_cast<size_t>(m_count++)] = e;
    return kResultOk;
}

CProcessContextBuilder::CProcessContextBuilder(double sampleRate)
{
    m_context.sampleRate = sampleRate;
    // Starts at 0x20A00 (bits 9, 11 and 17). Tempo and time signature get defaults that the
    // position arithmetic uses, but they are not flagged valid until their setters run.
    m_context.state = ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid |
                      ProcessContext::kContTimeValid;
    m_context.tempo = 120.0;
    m_context.timeSigNumerator = 4;
    m_context.timeSigDenominator = 4;
}

void CProcessContextBuilder::SetTempo(double bpm)
{
    m_context.tempo = bpm;
    m_context.state |= ProcessContext::kTempoValid;
    UpdateMusicalPosition();
}

void CProcessContextBuilder::SetTimeSignature(int32 numerator, int32 denominator)
{
    m_context.timeSigNumerator = numerator;
    m_context.timeSigDenominator = denominator;
    m_context.state |= ProcessContext::kTimeSigValid;
    UpdateMusicalPosition();
}

void CProcessContextBuilder::SetPlaying(bool playing)
{
    if (playing)
        m_context.state |= ProcessContext::kPlaying;
    else
        m_context.state &= ~static_cast<uint32>(ProcessContext::kPlaying);
}

// Uses the current tempo for the whole block: 24000 samples at 48000 Hz and 120 bpm add one
// quarter note. With a rate of 0 or less only the sample counters move.
void CProcessContextBuilder::Advance(int32 samples)
{
    m_context.projectTimeSamples += samples;
    m_context.continousTimeSamples += samples;
    // Accumulated rather than derived from the sample position, so a tempo change moves on from
    // where the music is instead of jumping.
    if (m_context.sampleRate > 0.0)
        m_context.projectTimeMusic += samples / m_context.sampleRate * m_context.tempo / 60.0;
    UpdateMusicalPosition();
}

// The start of the bar the position is in.
void CProcessContextBuilder::UpdateMusicalPosition()
{
    // Quarter notes per bar: numerator beats of a 1/denominator note each.
    const double barLength = m_context.timeSigDenominator > 0
                                 ? 4.0 * m_context.timeSigNumerator / m_context.timeSigDenominator
                                 : 4.0;
    // In 6/8 a bar is 4 * 6 / 8 = 3 quarters, so position 7.5 gives floor(2.5) * 3 = 6. Bars are
    // counted from 0 with the current signature, and a numerator of 0 skips the division.
    m_context.barPositionMusic =
        barLength > 0.0 ? std::floor(m_context.projectTimeMusic / barLength) * barLength : 0.0;
}

} // namespace Orlo::VST3
