/*
 * Supplies the monotonic clock, converts between ticks and milliseconds, and times work with a
 * stopwatch. The watch keeps a start and a stop reading of one counter. While it runs, the elapsed
 * time comes from a fresh reading instead of the stored stop.
 */
#include "system/performance_counter.h"

#include <cmath>
#include <limits>

#include "system/platform/threads.h"

namespace Orlo::System {

namespace {

class CMonotonicCounter final : public IPerformanceCounter
{
public:
    int64_t GetTicks() const override { return Platform::ReadMonotonicTicks(); }
    int64_t GetFrequency() const override { return Platform::kMonotonicTicksPerSecond; }
};

} // namespace

const IPerformanceCounter& GetSystemPerformanceCounter()
{
    // Never destroyed: a loop thread still winding down at the process's exit (or the module's
    // unload) reads it after the statics' destructors ran.
    static const CMonotonicCounter* const counter = new CMonotonicCounter;
    return *counter;
}

double TicksToMilliseconds(int64_t ticks, int64_t frequency)
{
    if (frequency <= 0)
        return 0.0;
    // Whole seconds and the rest are scaled apart: 2500 ticks at 1000 per second give 2 and 500,
    // so 2000 + 500 = 2500 ms.
    const int64_t seconds = ticks / frequency;
    const int64_t rest = ticks % frequency;
    return static_cast<double>(seconds) * 1000.0 +
           static_cast<double>(rest) * 1000.0 / static_cast<double>(frequency);
}

int64_t MillisecondsToTicks(double milliseconds, int64_t frequency)
{
    // A quarter of the range leaves room for the sums the message loop makes with periods.
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max() / 4;
    // Written as a negation because NaN fails every comparison and must end here.
    if (!(milliseconds > 0.0) || frequency <= 0)
        return 0;
    const double ticks = std::trunc(static_cast<double>(frequency) * milliseconds * 0.001);
    // Tested before the cast, since converting a double beyond the int64_t range is undefined.
    if (!(ticks < static_cast<double>(kLargest)))
        return kLargest;
    return static_cast<int64_t>(ticks);
}

CPreciseCPUWatch::CPreciseCPUWatch(const IPerformanceCounter* counter)
    : m_counter(counter ? counter : &GetSystemPerformanceCounter())
{
    m_frequency = m_counter->GetFrequency();
    m_frequencyValid = m_frequency > 0 ? 1 : 0;
    if (m_frequency <= 0)
        m_frequency = 1;
    const int64_t first = m_counter->GetTicks();
    const int64_t second = m_counter->GetTicks();
    m_overhead = second - first;
    // With m_start still 0, stop minus overhead minus start is 0.
    m_stop = m_overhead;
}

void CPreciseCPUWatch::Start()
{
    m_running = true;
    m_start = ReadCounter();
}

void CPreciseCPUWatch::Stop()
{
    if (!m_running)
        return;
    m_stop = ReadCounter();
    m_running = false;
}

void CPreciseCPUWatch::Reset()
{
    m_stop = ReadCounter();
    m_running = false;
    m_start = m_stop;
    m_stop = m_start + m_overhead;
}

int64_t CPreciseCPUWatch::GetElapsedTicks() const
{
    const int64_t now = m_running ? ReadCounter() : m_stop;
    // With an overhead of 40, a start at 2000 and a stop at 2140 give 100. A span shorter than the
    // overhead would turn negative and counts as 0.
    const int64_t ticks = now - m_overhead - m_start;
    return ticks < 0 ? 0 : ticks;
}

double CPreciseCPUWatch::GetElapsedMilliseconds() const
{
    return TicksToMilliseconds(GetElapsedTicks(), m_frequency);
}

int64_t CPreciseCPUWatch::ReadCounter() const
{
    return m_counter->GetTicks();
}

} // namespace Orlo::System
