#pragma once

#include <cstdint>

namespace Orlo::System {

// Source of the ticks that stopwatches and message loops time with: the system's monotonic
// counter, or a manual one in tests. Any thread.
class IPerformanceCounter
{
public:
    virtual int64_t GetTicks() const = 0;
    virtual int64_t GetFrequency() const = 0; // ticks per second, > 0
    virtual ~IPerformanceCounter() = default;
};

// The process-wide monotonic counter (nanoseconds).
const IPerformanceCounter& GetSystemPerformanceCounter();

// Whole ticks to milliseconds without the overflow of ticks × 1000 (a nanosecond counter
// overflows that product after about 106 days).
double TicksToMilliseconds(int64_t ticks, int64_t frequency);

// Milliseconds to whole ticks, truncated; NaN and negative periods give 0, periods beyond the
// counter's range the largest safe count.
int64_t MillisecondsToTicks(double milliseconds, int64_t frequency);

// Stopwatch over a performance counter. Construction measures the cost of one counter read
// (two reads back to back) and subtracts it from every measurement; an unstarted watch reads 0.
// Not synchronised: one thread uses a watch at a time.
class CPreciseCPUWatch
{
public:
    // The counter is borrowed and must outlive the watch; null uses the system counter.
    explicit CPreciseCPUWatch(const IPerformanceCounter* counter = nullptr);
    CPreciseCPUWatch(const CPreciseCPUWatch&) = default;
    CPreciseCPUWatch& operator=(const CPreciseCPUWatch&) = default;
    virtual ~CPreciseCPUWatch() = default;

    // Starts, or restarts while running, from the counter now.
    void Start();
    // Freezes the measurement; nothing when not running.
    void Stop();
    // Back to an unstarted watch that reads 0.
    void Reset();

    bool IsRunning() const { return m_running; }
    int64_t GetElapsedTicks() const;
    double GetElapsedMilliseconds() const;

    int64_t ReadCounter() const;
    int64_t GetFrequency() const { return m_frequency; }
    bool IsFrequencyValid() const { return m_frequencyValid != 0; }
    int64_t GetOverhead() const { return m_overhead; }
    int64_t GetStartTicks() const { return m_start; }
    int64_t GetStopTicks() const { return m_stop; }

private:
    const IPerformanceCounter* m_counter;
    int64_t m_start = 0;
    int64_t m_stop = 0;
    bool m_running = false;
    int64_t m_frequency = 1;
    int32_t m_frequencyValid = 0;
    int64_t m_overhead = 0;
};

} // namespace Orlo::System
