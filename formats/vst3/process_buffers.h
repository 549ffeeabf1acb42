#pragma once

#include <vector>

#include "formats/vst3/process_data.h"
#include "formats/vst3/unknown_impl.h"

// What a host fills for each process call besides the audio: parameter changes with their value
// queues, event lists and the transport. Capacities are fixed at construction and Clear keeps the
// storage, so that a host's audio thread never allocates. Owned by the host (reference counting
// is ignored); one thread at a time.
namespace Orlo::VST3 {

class CParamValueQueue final : public TEmbeddedUnknown<IParamValueQueue>
{
public:
    explicit CParamValueQueue(int32 maxPoints);

    void Reset(ParamID id);

    // IParamValueQueue
    ParamID getParameterId() override { return m_id; }
    int32 getPointCount() override { return m_count; }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // Points are kept in sample order; a point at an offset already present replaces its value.
    // A full queue refuses with kResultFalse.
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

private:
    struct Point
    {
        int32 offset;
        ParamValue value;
    };
    ParamID m_id = 0;
    int32 m_count = 0;
    std::vector<Point> m_points;
};

class CParameterChanges final : public TEmbeddedUnknown<IParameterChanges>
{
public:
    CParameterChanges(int32 maxParameters, int32 maxPointsPerParameter);

    void Clear() { m_count = 0; }

    // IParameterChanges
    int32 getParameterCount() override { return m_count; }
    IParamValueQueue* getParameterData(int32 index) override;
    // The queue of id (added when new); null when all queues are in use.
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;

private:
    int32 m_count = 0;
    std::vector<CParamValueQueue> m_queues;
};

class CEventList final : public TEmbeddedUnknown<IEventList>
{
public:
    explicit CEventList(int32 maxEvents);

    void Clear() { m_count = 0; }

    // IEventList
    int32 getEventCount() override { return m_count; }
    tresult getEvent(int32 index, Event& e) override;
    // A full list refuses with kOutOfMemory.
    tresult addEvent(Event& e) override;

private:
    int32 m_count = 0;
    std::vector<Event> m_events;
};

// Builds the transport a host reports: rate, tempo, time signature and play state, and a position
// that starts at 0 and advances with the samples rendered.
class CProcessContextBuilder final
{
public:
    explicit CProcessContextBuilder(double sampleRate);

    void SetTempo(double bpm);
    void SetTimeSignature(int32 numerator, int32 denominator);
    void SetPlaying(bool playing);
    // Moves the position on by samples (after each block).
    void Advance(int32 samples);

    ProcessContext& Get() { return m_context; }

private:
    void UpdateMusicalPosition();

    ProcessContext m_context{};
};

} // namespace Orlo::VST3
