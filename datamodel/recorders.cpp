/*
 * Two recorders sample a bound source on a timer into a ring of timed entries, one storing a
 * parameter's values, the other copies of a curve's function. A tick first charges the memory it
 * is about to use, then adds the sample, and gives the charge back if the ring rejects it.
 * Changing the span, the refresh time or the memory share empties the ring, returns its charge and
 * lifts an earlier refusal. Meanwhile the source's info event keeps the default and the axes in
 * step until the source is unbound.
 */
#include "datamodel/recorders.h"

#include "core/text_utilities.h"
#include "math/function.h"

namespace Orlo::DataModel::Objects {

namespace {

constexpr int kDefaultDurationMs = 10000;
constexpr int kCurvePeriodMs = 50;
constexpr int kSurfacePeriodMs = 100;

// The ring size for a duration over a period; a negative duration gives none rather than a
// count that wraps to the largest ring, and a huge one the largest ring.
unsigned PointCount(double count)
{
    // Written as a negation so that NaN, which fails every comparison, also ends up as zero
    // points.
    if (!(count > 0))
        return 0u;
    // The limit is compared in double before the cast, because converting a double beyond the
    // range of unsigned is undefined.
    return count < double(Math::kMaxSweptCapacity) ? unsigned(count) : unsigned(Math::kMaxSweptCapacity);
}

// The duration in seconds as the recorders compute it, in single precision.
double DurationSeconds(int ms)
{
    return double(float(ms) * 0.001f);
}

// The time axis: from -duration to 0 seconds.
CParamInfo MakeTimeAxis(int ms)
{
    CParamInfo axis(kParamTypeContinuous);
    axis.SetMax(0);
    axis.SetMin(ms * -0.001);
    axis.SetName("time");
    axis.SetDefault(0);
    axis.SetUnit("s");
    return axis;
}

// What a copy of a curve's function holds: a recorded curve's copy the slots its ring has grown
// to (its stored form counts the whole ring, and walking it every tick cost more than the copy),
// any other function its stored form.
uint64_t CountCopyBytes(const Math::IFunction& function)
{
    if (const auto* swept = dynamic_cast<const Math::CSweptValues*>(&function))
        return uint64_t(swept->GetSlots()) * Math::CSweptValues::kSlotBytes;
    return Core::CountStoredBytes(function);
}

// Drops fractions of a millisecond before dividing, which SetDuration does not. For 0.25 s and a
// period of 100, 250 / 100 = 2.5 gives 2 points.
unsigned RefreshPointCount(double durationSeconds, double period)
{
    const double milliseconds = durationSeconds * 1000.0;
    if (!(milliseconds > 0))
        return 0;
    if (milliseconds > 2e9) // beyond int: as large as a ring gets
        return PointCount(milliseconds / period);
    return PointCount(int(milliseconds) / period);
}

} // namespace

CSamplingClock::CSamplingClock(System::ITimerProvider* timers, const System::IPerformanceCounter* counter)
    : m_timers(timers), m_stopwatch(counter)
{
}

CSamplingClock::~CSamplingClock()
{
    Unregister();
}

void CSamplingClock::Unregister()
{
    // release() gives up ownership before the call, so the command is not deleted here; without a
    // provider the reset below deletes it.
    if (m_command && m_timers)
        m_timers->RemoveTimer(m_command.release(), true);
    m_command.reset();
}

void CSamplingClock::Register(int ms, std::unique_ptr<Core::ICommand> command)
{
    // At least 1, because the recorders divide by the period to size their rings.
    m_period = ms >= 2 ? ms : 1;
    // Must come before m_command is overwritten: that would delete a command whose pointer the
    // provider still has.
    Unregister();
    m_command = std::move(command);
    if (m_timers)
        m_timers->AddTimer(ms, m_command.get());
}

// Float steps widen as the clock runs, to about 1 ms from 8192 s on, so close ticks can get equal
// stamps; the recorders handle a rejected sample.
double CSamplingClock::GetTime() const
{
    const double ms = System::TicksToMilliseconds(m_stopwatch.GetElapsedTicks(), m_stopwatch.GetFrequency());
    return double(float(ms * 0.001));
}

CCurveFromParamOverTime::CCurveFromParamOverTime(IConstCaptureParam* param, System::ITimerProvider* timers,
                                                 const System::IPerformanceCounter* counter)
    : m_clock(timers, counter)
{
    if (param)
        SetParam(param);
    // The period is set before the duration, so the ring size that remains is computed from both
    // defaults: 10 s at 50 ms gives 200 points.
    SetRefreshTime(kCurvePeriodMs);
    SetDuration(kDefaultDurationMs);
    m_clock.Start();
}

// Only the info listener is removed here. The timer goes with m_clock, which is declared after the
// ring and the charge and so is destroyed before them; keep that order, since the command calls
// OnTimer on this object.
CCurveFromParamOverTime::~CCurveFromParamOverTime()
{
    CCurveFromParamOverTime::Disconnect();
}

void CCurveFromParamOverTime::SetParam(IConstCaptureParam* param)
{
    Disconnect();
    m_param = param;
    if (!param)
        return;
    // Called directly because the listener reports only later changes. The ring is not reset, so
    // binding another parameter does not go through ResetRing.
    OnParamInfoChanged();
    param->GetInfo().GetChangedEvent().AddListener(&m_infoListener);
}

void CCurveFromParamOverTime::Disconnect()
{
    if (m_param)
        m_param->GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
    m_param = nullptr;
    m_swept.SetDefaultValue(0);
}

void CCurveFromParamOverTime::OnParamInfoChanged()
{
    if (!m_param)
        return;
    m_info.SetYInfo(&m_param->GetInfo());
    m_swept.SetDefaultValue(m_param->GetInfo().GetDefault());
}

void CCurveFromParamOverTime::SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share, const char* id)
{
    m_charge.Open(std::move(share), id);
    // Starts over at the same capacity, so that the charge again matches the slots the ring grows
    // from here.
    ResetRing(unsigned(m_swept.GetCapacity()));
}

void CCurveFromParamOverTime::ResetRing(unsigned points)
{
    // The memory is freed before its charge is returned; the other way round, the share could hand
    // out bytes still in use.
    m_swept.Release();
    m_charge.Give(m_charge.GetHeld());
    m_refused = false;
    m_swept.Reset(points);
}

void CCurveFromParamOverTime::SetDuration(int ms)
{
    const double seconds = DurationSeconds(ms);
    m_swept.SetDuration(seconds);
    // A negative duration yields zero points.
    ResetRing(PointCount(seconds * 1000.0 / m_clock.GetPeriod()));
    const CParamInfo axis = MakeTimeAxis(ms);
    m_info.SetXInfo(&axis);
}

void CCurveFromParamOverTime::SetRefreshTime(int ms)
{
    m_clock.Register(ms, Core::MakeCommand([this] { OnTimer(); }));
    // Reads the period that Register has just stored, so it has to follow it.
    ResetRing(RefreshPointCount(m_swept.GetDuration(), m_clock.GetPeriod()));
}

void CCurveFromParamOverTime::OnTimer()
{
    if (!m_recording || !m_param || m_refused)
        return;
    // The ring takes its slots as it grows.
    const uint64_t growth =
        uint64_t(m_swept.GetSlotsForNextPoint() - m_swept.GetSlots()) * Math::CSweptValues::kSlotBytes;
    // Charged before the ring grows, so a refusal leaves the history intact. If the next point
    // needs no new slots, growth is 0.
    if (!m_charge.Take(growth)) {
        m_refused = true;
        return;
    }
    // On a rejected point the growth is returned, but listeners are still notified.
    if (!m_swept.AddValue(m_clock.GetTime(), m_param->GetValue()))
        m_charge.Give(growth);
    m_valueChangedEvent.Notify();
}

char* CCurveFromParamOverTime::GetValueText() const
{
    return CoreUtilities::DuplicateString(m_info.GetName());
}

CCaptureSurfaceFromCurveOverTime::CCaptureSurfaceFromCurveOverTime(IConstCaptureCurve* curve,
                                                                   System::ITimerProvider* timers,
                                                                   const System::IPerformanceCounter* counter)
    : m_clock(timers, counter)
{
    if (curve)
        SetCurve(curve);
    SetRefreshTime(kSurfacePeriodMs);
    SetDuration(kDefaultDurationMs);
    m_clock.Start();
}

// Does not call Disconnect, which would also notify value listeners while the object is being
// destroyed.
CCaptureSurfaceFromCurveOverTime::~CCaptureSurfaceFromCurveOverTime()
{
    if (m_curve)
        m_curve->GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
}

void CCaptureSurfaceFromCurveOverTime::SetCurve(IConstCaptureCurve* curve)
{
    // This also fires the value event, so listeners are called while no curve is bound and the
    // default is zero.
    Disconnect();
    m_curve = curve;
    if (!curve)
        return;
    OnCurveInfoChanged();
    curve->GetInfo().GetChangedEvent().AddListener(&m_infoListener);
}

void CCaptureSurfaceFromCurveOverTime::Disconnect()
{
    if (m_curve)
        m_curve->GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
    m_curve = nullptr;
    m_swept.SetDefaultFunction(Math::CConstantFunction(0.0));
    m_valueChangedEvent.Notify();
}

void CCaptureSurfaceFromCurveOverTime::OnCurveInfoChanged()
{
    if (!m_curve)
        return;
    const IConstCurveInfo& info = m_curve->GetInfo();
    m_swept.SetDefaultFunction(Math::CConstantFunction(info.GetYInfo()->GetDefault()));
    // The axes shift by one because time takes X: the curve's X becomes the surface's Y, and its Y
    // becomes Z.
    m_info.SetYInfo(info.GetXInfo());
    m_info.SetZInfo(info.GetYInfo());
}

void CCaptureSurfaceFromCurveOverTime::SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share,
                                                      const char* id)
{
    m_charge.Open(std::move(share), id);
    ResetRing(unsigned(m_swept.GetCapacity()));
}

void CCaptureSurfaceFromCurveOverTime::ResetRing(unsigned points)
{
    m_swept.Release();
    // Swapping with an empty vector frees the storage, which clear() would keep although its
    // charge is returned next.
    std::vector<uint64_t>().swap(m_copyBytes);
    m_charge.Give(m_charge.GetHeld());
    m_refused = false;
    m_swept.Reset(points);
}

void CCaptureSurfaceFromCurveOverTime::SetDuration(int ms)
{
    const double seconds = DurationSeconds(ms);
    m_swept.SetDuration(seconds);
    ResetRing(PointCount(seconds * 1000.0 / m_clock.GetPeriod()));
    const CParamInfo axis = MakeTimeAxis(ms);
    m_info.SetXInfo(&axis);
    m_valueChangedEvent.Notify();
}

void CCaptureSurfaceFromCurveOverTime::SetRefreshTime(int ms)
{
    m_clock.Register(ms, Core::MakeCommand([this] { OnTimer(); }));
    ResetRing(RefreshPointCount(m_swept.GetDuration(), m_clock.GetPeriod()));
}

void CCaptureSurfaceFromCurveOverTime::OnTimer()
{
    if (!m_recording || !m_curve || m_refused)
        return;
    const Math::IFunction& function = m_curve->GetValue();
    // Counted only with a share: without one nothing is charged.
    const uint64_t bytes = m_charge.GetShare() ? CountCopyBytes(function) : 0;
    // The ring and the bytes of each copy take their slots as the ring grows.
    const uint64_t growth = uint64_t(m_swept.GetSlotsForNextPoint() - m_swept.GetSlots()) *
                            (Math::CSweptCurvesFunction::kSlotBytes + sizeof(uint64_t));
    // The new copy is charged in full while the one it replaces is still charged. Replacing 800
    // bytes with 1000 takes 1000 here and gives back 800 below, a net 200.
    if (!m_charge.Take(bytes + growth)) {
        m_refused = true;
        return;
    }
    // A time stamp not past the last one is refused; the tick still notifies, as the curve
    // recorder's does.
    if (!m_swept.AddFunction(m_clock.GetTime(), function)) {
        m_charge.Give(bytes + growth);
        m_valueChangedEvent.Notify();
        return;
    }
    // Reserving first keeps resize from allocating spare entries beyond the one per slot that was
    // charged. New entries are 0, so a slot's first copy gives nothing back.
    if (m_copyBytes.size() < size_t(m_swept.GetSlots())) {
        m_copyBytes.reserve(size_t(m_swept.GetSlots()));
        m_copyBytes.resize(size_t(m_swept.GetSlots()), 0);
    }
    // The copy replaced the slot's oldest one.
    uint64_t& slot = m_copyBytes[size_t(m_swept.GetCurrentIndex())];
    m_charge.Give(slot);
    slot = bytes;
    m_valueChangedEvent.Notify();
}

char* CCaptureSurfaceFromCurveOverTime::GetValueText() const
{
    return CoreUtilities::DuplicateString(m_info.GetName());
}

} // namespace Orlo::DataModel::Objects
