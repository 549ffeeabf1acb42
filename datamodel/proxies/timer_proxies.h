#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <type_traits>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/locks.h"
#include "core/thread_invoker.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/function_captures.h"
#include "datamodel/param_capture.h"
#include "datamodel/proxies/proxy_interfaces.h"
#include "datamodel/string_capture.h"

namespace Orlo::DataModel {

// What every timer proxy keeps of its target: its own three events, the capture state, the
// flags that the target's listeners set on whatever thread the target changes (atomics: they
// are read on the timer's thread), the periodic command and the pause switch. The target's
// events must be thread-safe providers when the target changes on another thread.
class CTimerProxyLink
{
public:
    static constexpr int kDefaultRefreshTime = 50;
    static constexpr int kMinimumRefreshTime = 1;

    // Listens to the target's capture and value events and registers tick with the timer
    // provider (both borrowed, must outlive the link); tick is the owner's OnTimer.
    CTimerProxyLink(Core::IConstCapture& targetCapture, Core::IValueChangedEventProvider& targetValue,
                    System::ITimerProvider& timers, Core::ICommand* tick);
    CTimerProxyLink(const CTimerProxyLink&) = delete;
    CTimerProxyLink& operator=(const CTimerProxyLink&) = delete;
    ~CTimerProxyLink();

    // Takes the target's capture state as captured and last seen by the listeners.
    void ReadCaptured();
    // Copies the target's capture state as its events last reported it; +1 when it began, -1
    // when it ended, 0 when it stayed.
    int MirrorCapture();
    // For the writing proxies: the proxy's own capture state; true when it changed.
    bool SetCaptured(bool captured);
    bool TakeChangePending() { return m_changePending.exchange(false); }
    bool IsChangePending() const { return m_changePending.load(); }

    // The period, kMinimumRefreshTime at the shortest: a period of zero or less waited about 49
    // days (it reached the timers as an unsigned count).
    void SetRefreshTime(int ms);
    int GetRefreshTime() const { return m_refreshTime; }

    Core::CEventProvider m_valueChangedEvent;
    Core::CEventProvider m_beginCaptureEvent;
    Core::CEventProvider m_endCaptureEvent;
    bool m_captured = false;
    std::atomic<bool> m_active{true};
    std::atomic<bool> m_updateEnabled{true};
    System::CCriticalSection m_lock;

private:
    void OnTargetBeginCapture() { m_targetCaptured.store(true); }
    void OnTargetEndCapture() { m_targetCaptured.store(false); }
    void OnTargetValueChanged() { m_changePending.store(true); }

    Core::IConstCapture& m_targetCapture;
    Core::IValueChangedEventProvider& m_targetValue;
    System::ITimerProvider& m_timers;
    Core::ICommand* m_tick;
    std::atomic<bool> m_targetCaptured{false};
    std::atomic<bool> m_changePending{false};
    Core::TCommand<CTimerProxyLink> m_beginListener{this, &CTimerProxyLink::OnTargetBeginCapture};
    Core::TCommand<CTimerProxyLink> m_endListener{this, &CTimerProxyLink::OnTargetEndCapture};
    Core::TCommand<CTimerProxyLink> m_valueListener{this, &CTimerProxyLink::OnTargetValueChanged};
    int m_refreshTime = kDefaultRefreshTime;
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

// A parameter of other threads shown on the timer provider's thread (a skin's GUI thread). The
// target's events only set flags; at each tick (every 50 ms unless set otherwise) the proxy
// copies what changed and fires its own events there. GetValue never calls the target. Target
// and timer provider are borrowed and must outlive the proxy; used on the timer's thread.
class CConstCaptureParamTimerProxy : public virtual TIConstCaptureObjectTimerProxy<IConstCaptureParam>
{
public:
    CConstCaptureParamTimerProxy(IConstCaptureParam* target, System::ITimerProvider* timers);
    CConstCaptureParamTimerProxy(const CConstCaptureParamTimerProxy&) = delete;
    CConstCaptureParamTimerProxy& operator=(const CConstCaptureParamTimerProxy&) = delete;
    ~CConstCaptureParamTimerProxy() override;

    // The tick: the update step unless paused.
    virtual void OnTimer();

    bool IsPaused() const { return !m_link.m_active.load(); }
    void SetPaused(bool paused) { m_link.m_active.store(!paused); }
    // Polling reads the target at every tick and reports only a value that differs; without it
    // the target is read only after it reported a change, which is always reported.
    void SetPolling(bool on) { m_polling.store(on); }

    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override { return &m_link.m_valueChangedEvent; }
    // TIConstValue
    double GetValue() const override { return m_value; }
    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_link.m_beginCaptureEvent; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_link.m_endCaptureEvent; }
    bool IsCaptured() const override { return m_link.m_captured; }
    // TIConstCaptureObject: the target's description and the text of its present value.
    const IConstParamInfo& GetInfo() const override { return m_target->GetInfo(); }
    char* GetValueText() const override { return m_target->GetValueText(); }
    // IProxyValueUpdate
    void UpdateValue() override;
    void SetUpdateEnabled(bool enabled) override;
    // IRefreshTime
    void SetRefreshTime(int ms) override { m_link.SetRefreshTime(ms); }
    int GetRefreshTime() override { return m_link.GetRefreshTime(); }

protected:
    double m_value;
    IConstCaptureParam* m_target;
    Core::TCommand<CConstCaptureParamTimerProxy> m_tick{this, &CConstCaptureParamTimerProxy::OnTimer};
    CTimerProxyLink m_link;
    std::atomic<bool> m_polling{false};
};

// The writable parameter timer proxy: gestures and values go to the target at once, in the
// caller's order, and the proxy announces them at once.
class CCaptureParamTimerProxy : public CConstCaptureParamTimerProxy,
                                public virtual TICaptureObjectTimerProxy<IConstCaptureParam, ICaptureParam>
{
public:
    CCaptureParamTimerProxy(ICaptureParam* target, System::ITimerProvider* timers);

    // TIValue
    void SetValue(double value) override;
    // ICapture
    void BeginCapture() override;
    void EndCapture() override;
    // TICaptureObject: the target parses; a change it reports is taken at once.
    void SetValueText(const char* text) override;

private:
    ICaptureParam* m_writableTarget;
};

} // namespace Orlo::DataModel::Objects

namespace Orlo::DataModel {

namespace Detail {

// The cached copy of a timer proxy: empty, or a copy of the target's value of its own (a text
// copy or a clone).
template <class T> class TTimerProxyCache;

template <> class TTimerProxyCache<const char*>
{
public:
    bool IsEmpty() const { return !m_text; }
    void Empty() { m_text.reset(); }
    void Fill(const char* text)
    {
        m_text.reset();
        if (text) {
            const std::size_t size = std::strlen(text) + 1;
            m_text.reset(new char[size]);
            std::memcpy(m_text.get(), text, size);
        }
    }
    const char* Get() const { return m_text.get(); }

private:
    std::unique_ptr<char[]> m_text;
};

template <class V> class TTimerProxyCache<const V&>
{
public:
    bool IsEmpty() const { return !m_value; }
    void Empty() { m_value.reset(); }
    void Fill(const V& value) { m_value.reset(value.Clone()); }
    const V* Get() const { return m_value.get(); }

private:
    std::unique_ptr<const V> m_value;
};

} // namespace Detail

// Curves, surfaces, strings and custom properties of other threads on the timer provider's
// thread. A tick after a reported change drops the cached copy and announces the change; the
// next read copies the target's value once. Target and timer provider are borrowed and must
// outlive the proxy; used on the timer's thread.
template <class T, class IInfo>
class TConstCaptureObjectTimerProxy
    : public virtual TIConstCaptureObjectTimerProxy<TIConstCaptureObject<T, IInfo>>
{
public:
    using IConstObject = TIConstCaptureObject<T, IInfo>;

    TConstCaptureObjectTimerProxy(IConstObject* target, System::ITimerProvider* timers)
        : m_target(target), m_link(*target, *target, *timers, &m_tick)
    {
        m_link.ReadCaptured();
    }
    TConstCaptureObjectTimerProxy(const TConstCaptureObjectTimerProxy&) = delete;
    TConstCaptureObjectTimerProxy& operator=(const TConstCaptureObjectTimerProxy&) = delete;

    // The tick: capture transitions around the update step, unless paused.
    virtual void OnTimer()
    {
        if (!m_link.m_active.load())
            return;
        const int transition = m_link.MirrorCapture();
        if (transition > 0)
            m_link.m_beginCaptureEvent.Notify();
        UpdateValue();
        if (transition < 0 && !m_link.m_captured)
            m_link.m_endCaptureEvent.Notify();
    }

    bool IsPaused() const { return !m_link.m_active.load(); }
    void SetPaused(bool paused) { m_link.m_active.store(!paused); }

    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override { return &m_link.m_valueChangedEvent; }
    // TIConstValue: the cached copy, taken from the target when the cache is empty; valid until
    // the next tick or write.
    T GetValue() const override
    {
        if (m_cache.IsEmpty())
            m_cache.Fill(m_target->GetValue());
        if constexpr (std::is_reference_v<T>) {
            if (m_cache.IsEmpty()) // a value that could not be cloned
                return m_target->GetValue();
            return *m_cache.Get();
        } else {
            return m_cache.Get();
        }
    }
    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_link.m_beginCaptureEvent; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_link.m_endCaptureEvent; }
    bool IsCaptured() const override { return m_link.m_captured; }
    // TIConstCaptureObject
    const IInfo& GetInfo() const override { return m_target->GetInfo(); }
    char* GetValueText() const override { return m_target->GetValueText(); }
    // IProxyValueUpdate: one notification for any number of change reports.
    void UpdateValue() override
    {
        Core::CScopedLock guard(m_link.m_lock);
        if (!m_link.m_updateEnabled.load() || !m_link.TakeChangePending())
            return;
        m_cache.Empty();
        m_link.m_valueChangedEvent.Notify();
    }
    void SetUpdateEnabled(bool enabled) override
    {
        Core::CScopedLock guard(m_link.m_lock);
        m_link.m_updateEnabled.store(enabled);
    }
    // IRefreshTime
    void SetRefreshTime(int ms) override { m_link.SetRefreshTime(ms); }
    int GetRefreshTime() override { return m_link.GetRefreshTime(); }

protected:
    // After a write: the cache holds what the target kept; the write is announced.
    void TakeWrittenValue()
    {
        m_cache.Fill(m_target->GetValue());
        m_link.TakeChangePending();
        m_link.m_valueChangedEvent.Notify();
    }

    IConstObject* m_target;
    mutable Detail::TTimerProxyCache<T> m_cache;
    Core::TCommand<TConstCaptureObjectTimerProxy> m_tick{this, &TConstCaptureObjectTimerProxy::OnTimer};
    CTimerProxyLink m_link;
};

template <class T, class IInfo>
class TCaptureObjectTimerProxy
    : public TConstCaptureObjectTimerProxy<T, IInfo>,
      public virtual TICaptureObjectTimerProxy<TIConstCaptureObject<T, IInfo>, TICaptureObject<T, IInfo>>
{
public:
    using IObject = TICaptureObject<T, IInfo>;

    TCaptureObjectTimerProxy(IObject* target, System::ITimerProvider* timers)
        : TConstCaptureObjectTimerProxy<T, IInfo>(target, timers), m_writableTarget(target)
    {
    }

    // TIValue: always announced, also an unchanged value.
    void SetValue(T value) override
    {
        m_writableTarget->SetValue(value);
        this->TakeWrittenValue();
    }
    // ICapture
    void BeginCapture() override
    {
        const bool changed = this->m_link.SetCaptured(true);
        m_writableTarget->BeginCapture();
        if (changed)
            this->m_link.m_beginCaptureEvent.Notify();
    }
    void EndCapture() override
    {
        const bool changed = this->m_link.SetCaptured(false);
        m_writableTarget->EndCapture();
        if (changed)
            this->m_link.m_endCaptureEvent.Notify();
    }
    // TICaptureObject
    void SetValueText(const char* text) override
    {
        m_writableTarget->SetValueText(text);
        this->TakeWrittenValue();
    }

private:
    IObject* m_writableTarget;
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

using CConstCaptureStringTimerProxy = TConstCaptureObjectTimerProxy<const char*, IConstStringInfo>;
using CCaptureStringTimerProxy = TCaptureObjectTimerProxy<const char*, IConstStringInfo>;
using CConstCaptureCurveTimerProxy = TConstCaptureObjectTimerProxy<const Math::IFunction&, IConstCurveInfo>;
using CCaptureCurveTimerProxy = TCaptureObjectTimerProxy<const Math::IFunction&, IConstCurveInfo>;
using CConstCaptureSurfaceTimerProxy =
    TConstCaptureObjectTimerProxy<const Math::IBinaryFunction&, IConstSurfaceInfo>;
using CCaptureSurfaceTimerProxy = TCaptureObjectTimerProxy<const Math::IBinaryFunction&, IConstSurfaceInfo>;
using CConstCaptureCustomPropertyTimerProxy =
    TConstCaptureObjectTimerProxy<const IDynamicPropertyValue&, IConstCustomPropertyInfo>;
using CCaptureCustomPropertyTimerProxy =
    TCaptureObjectTimerProxy<const IDynamicPropertyValue&, IConstCustomPropertyInfo>;

} // namespace Orlo::DataModel::Objects

namespace Orlo::DataModel {

// Made once, in timer_proxies.cpp.
extern template class TCaptureObjectTimerProxy<const char*, Objects::IConstStringInfo>;
extern template class TCaptureObjectTimerProxy<const Math::IFunction&, Objects::IConstCurveInfo>;
extern template class TCaptureObjectTimerProxy<const Math::IBinaryFunction&, Objects::IConstSurfaceInfo>;
extern template class TCaptureObjectTimerProxy<const Objects::IDynamicPropertyValue&,
                                               Objects::IConstCustomPropertyInfo>;

} // namespace Orlo::DataModel
