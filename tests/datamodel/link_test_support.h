/*
 * Gives tests a text record of parameter events, and a clock and timers they drive by hand.
 * CParamLog subscribes to a parameter and appends to a log that several parameters can share, and
 * Join turns that log into one string to compare. SetUpParam prepares a parameter's range and
 * value. CManualCounter and CManualTimers implement the time interfaces so that time passes and
 * commands run when a test says so.
 */
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/thread_invoker.h"
#include "core/value_holders.h"
#include "datamodel/param_capture.h"
#include "system/performance_counter.h"

namespace Orlo::Tests {

// Writes what a parameter notifies into a shared log: "tag:b" for a begin of gesture, "tag:e"
// for an end, "tag=value" for a value change, so tests compare whole event sequences.
class CParamLog
{
public:
    CParamLog(Core::IValueChangedEventProvider& values, Core::IConstCapture& gestures, std::string tag,
              std::vector<std::string>& log, const Core::TIConstValue<double>& value)
        : m_values(values), m_gestures(gestures), m_tag(std::move(tag)), m_log(log), m_value(value)
    {
        // The commands are constructed before this body runs, so they are ready once connected.
        // The parameter and the log vector must outlive this object.
        m_values.GetValueChangedEvent()->AddListener(&m_valueListener);
        m_gestures.GetBeginCaptureEvent()->AddListener(&m_beginListener);
        m_gestures.GetEndCaptureEvent()->AddListener(&m_endListener);
    }
    // The commands hold this object's address, so those of a copy would call the original.
    CParamLog(const CParamLog&) = delete;
    CParamLog& operator=(const CParamLog&) = delete;
    ~CParamLog()
    {
        m_values.GetValueChangedEvent()->Disconnect(&m_valueListener);
        m_gestures.GetBeginCaptureEvent()->Disconnect(&m_beginListener);
        m_gestures.GetEndCaptureEvent()->Disconnect(&m_endListener);
    }

private:
    void OnValue()
    {
        std::ostringstream text;
        // The stream's default precision keeps six significant digits, so 0.123456789 is logged as
        // 0.123457 and 1.0 as 1.
        text << m_tag << "=" << m_value.GetValue();
        m_log.push_back(text.str());
    }
    void OnBegin() { m_log.push_back(m_tag + ":b"); }
    void OnEnd() { m_log.push_back(m_tag + ":e"); }

    Core::IValueChangedEventProvider& m_values;
    Core::IConstCapture& m_gestures;
    std::string m_tag;
    std::vector<std::string>& m_log;
    const Core::TIConstValue<double>& m_value;
    Core::TCommand<CParamLog> m_valueListener{this, &CParamLog::OnValue};
    Core::TCommand<CParamLog> m_beginListener{this, &CParamLog::OnBegin};
    Core::TCommand<CParamLog> m_endListener{this, &CParamLog::OnEnd};
};

// The log of a parameter capture object.
inline CParamLog* NewParamLog(DataModel::Objects::CCaptureParam& param, std::string tag,
                              std::vector<std::string>& log)
{
    // The parameter fills three roles at once: value events, gesture events and the value to read.
    // The caller owns the result.
    return new CParamLog(param, param, std::move(tag), log, param);
}

// A parameter in [minimum, maximum] starting at value.
inline void SetUpParam(DataModel::Objects::CCaptureParam& param, double minimum, double maximum, double value,
                       const char* name = nullptr)
{
    auto& info = param.GetEditableInfo();
    info.SetMin(minimum);
    info.SetMax(maximum);
    if (name)
        info.SetName(name);
    param.SetValue(value);
}

inline std::string Join(const std::vector<std::string>& log)
{
    // The separator is added once text is no longer empty, so "a:b" and "a=1" give "a:b a=1", and
    // an empty log gives an empty string.
    std::string text;
    for (const auto& entry : log)
        text += (text.empty() ? "" : " ") + entry;
    return text;
}

// A counter that moves only when the test moves it, in microsecond ticks.
class CManualCounter final : public System::IPerformanceCounter
{
public:
    int64_t GetTicks() const override { return m_ticks; }
    int64_t GetFrequency() const override { return 1000000; }
    // One millisecond is 1000 ticks at this frequency; 2.5 adds 2500, and a fraction of a tick is
    // cut off.
    void AdvanceMs(double ms) { m_ticks += static_cast<int64_t>(ms * 1000.0); }

private:
    int64_t m_ticks = 1000000;
};

// A timer provider that runs its commands only when the test ticks it.
class CManualTimers final : public System::ITimerProvider
{
public:
    void AddTimer(int periodMs, Core::ICommand* command) override
    {
        if (command)
            m_timers.push_back({periodMs, command});
    }
    void RemoveTimer(Core::ICommand* command, bool destroy) override
    {
        // Drops the first entry with this command; a command that is not registered leaves the
        // removal count as it is.
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->command == command) {
                m_timers.erase(it);
                ++m_removals;
                break;
            }
        }
        if (destroy)
            delete command;
    }
    // Runs every registered command once.
    void Tick()
    {
        // Works on a copy because a command may add or remove timers while it runs, which would
        // invalidate the loop. A timer added now first runs on the next tick.
        const auto timers = m_timers;
        for (const auto& timer : timers)
            timer.command->Execute();
    }
    int GetCount() const { return int(m_timers.size()); }
    int GetPeriod(int index) const { return m_timers[index].period; }
    int GetRemovals() const { return m_removals; }

private:
    struct Timer
    {
        int period;
        Core::ICommand* command;
    };
    std::vector<Timer> m_timers;
    int m_removals = 0;
};

} // namespace Orlo::Tests
