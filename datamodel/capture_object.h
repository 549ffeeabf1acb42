#pragma once

#include <atomic>
#include <memory>

#include "core/event_provider.h"
#include "core/locks.h"
#include "core/ownership.h"
#include "core/type_info.h"
#include "core/value_holders.h"
#include "core/work_clock.h"

namespace Orlo::DataModel {

// A model object: a captured value together with its description, in five kinds (parameter,
// string, curve, surface, custom property). Every subsystem that shows, stores or links values
// talks to model objects through these two interfaces; the interface ids are in
// core/type_info.h. Objects may be deleted through either interface.
template <class T, class IInfo> class TIConstCaptureObject : public virtual TIConstCaptureValue<T>
{
public:
    virtual const IInfo& GetInfo() const = 0;
    // The value as text, in a new[] array that the caller frees with delete[].
    virtual char* GetValueText() const = 0;
};

template <class T, class IInfo>
class TICaptureObject : public virtual TIConstCaptureObject<T, IInfo>, public virtual TICaptureValue<T>
{
public:
    // Parses the text and sets the value (each kind says how).
    virtual void SetValueText(const char* text) = 0;
};

} // namespace Orlo::DataModel

namespace Orlo::Core {

// Holder of a value that travels by reference (function objects, custom property values): it
// keeps an object of its own, which it deletes on replacement when it owns it. SetValue stores a
// Clone, so the caller's object is never shared; the equality policy compares pointers (null
// stands for no value). GetValue requires a value: capture objects set one at construction.
template <class V, class TProvider, class TEqual>
class TValue<const V&, TProvider, TEqual> : public virtual TIValue<const V&>
{
public:
    TValue() = default;
    TValue(const TValue&) = delete;
    TValue& operator=(const TValue&) = delete;

    virtual bool IsEqual(const V* value) const { return TEqual()(m_object.Get(), value); }

    // Stores the object itself (ownership 1: the holder deletes it). The value counts as changed
    // unless it is the held object or the policy finds them equal; the object is stored either
    // way and the event fires only on a change. Null is ignored: a holder never loses its value.
    void SetValue(const V* value, int ownership)
    {
        if (!value)
            return;
        const bool changed = value != m_object.Get() && !IsEqual(value);
        m_object.Set(value, ownership);
        if (changed)
            m_event.Notify();
    }

    bool HasValue() const { return m_object.Get() != nullptr; }
    TProvider& GetProvider() { return m_event; }

    // TIConstValue
    const V& GetValue() const override { return *m_object.Get(); }

    // TIValue
    void SetValue(const V& value) override
    {
        if (IsEqual(&value))
            return;
        // Cloned before the held object goes: value may be that object or part of it.
        std::unique_ptr<const V> clone(value.Clone());
        if (!clone)
            return;
        m_object.Set(clone.release(), 1);
        m_event.Notify();
    }

    // IValueChangedEventProvider
    IEventProvider* GetValueChangedEvent() override { return &m_event; }

private:
    TOwnership<const V> m_object;
    TProvider m_event;
};

} // namespace Orlo::Core

namespace Orlo::DataModel {

// What the capture template needs of a kind, keyed by the kind's description interface. Each
// kind specialises it next to its capture class:
//     using ValueType = ...;                          // double, const char*, const IFunction& ...
//     using Equals = ...;                             // the holder's equality policy
//     static ValueType GetDefault(const IInfo& info); // the value a new object starts with
template <class IInfo> struct TCaptureObjectTraits;

// The implementation of a model object: the description by value, the value holder, and the
// value-set, begin-capture and end-capture events. With a lock (borrowed, may be null) value
// changes and gestures are serialised and their listeners run under it; reads take no lock.
// Without one the object belongs to the thread that created it.
template <class IInfo, class CInfo, class TEventProvider>
class TCaptureObject : public virtual TICaptureObject<typename TCaptureObjectTraits<IInfo>::ValueType, IInfo>
{
public:
    using Traits = TCaptureObjectTraits<IInfo>;
    using ValueType = typename Traits::ValueType;
    using Holder = Core::TValue<ValueType, TEventProvider, typename Traits::Equals>;

    // Starts at the description's default; no listener can see that first value.
    explicit TCaptureObject(Core::ILock* lock = nullptr) : m_lock(lock)
    {
        m_value.SetValue(Traits::GetDefault(m_info));
    }
    TCaptureObject(const TCaptureObject&) = delete;
    TCaptureObject& operator=(const TCaptureObject&) = delete;
    ~TCaptureObject() override = default;

    // Stores the value under the lock, bypassing WriteValue's filter and the value-set event.
    virtual void ApplyValue(ValueType value)
    {
        Core::CScopedLock guard(m_lock);
        m_value.SetValue(value);
    }
    virtual ValueType ReadValue() const { return m_value.GetValue(); }
    // The filter of SetValue; kinds override it (parameters clip).
    virtual void WriteValue(ValueType value) { m_value.SetValue(value); }

    // Fires after every SetValue, changed or not, after the value-changed event.
    Core::IEventProvider* GetValueSetEvent() { return &m_valueSetEvent; }
    // The embedded description, for the owner to configure.
    CInfo& GetEditableInfo() { return m_info; }
    Core::ILock* GetLock() const { return m_lock; }

    // TIConstValue
    ValueType GetValue() const override { return ReadValue(); }

    // TIValue
    void SetValue(ValueType value) override
    {
        Core::CScopedLock guard(m_lock);
        WriteValue(value);
        m_valueSetEvent.Notify();
    }

    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override { return m_value.GetValueChangedEvent(); }

    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCaptureEvent; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCaptureEvent; }
    bool IsCaptured() const override { return m_captured.load(std::memory_order_acquire); }

    // ICapture: no nesting, a second begin or an end while free does nothing.
    void BeginCapture() override
    {
        Core::CScopedLock guard(m_lock);
        if (m_captured.load(std::memory_order_relaxed))
            return;
        m_captured.store(true, std::memory_order_release);
        Core::NotifyWhole(m_beginCaptureEvent);
    }
    void EndCapture() override
    {
        Core::CScopedLock guard(m_lock);
        if (!m_captured.load(std::memory_order_relaxed))
            return;
        m_captured.store(false, std::memory_order_release);
        Core::NotifyWhole(m_endCaptureEvent);
    }

    // TIConstCaptureObject
    const IInfo& GetInfo() const override { return m_info; }

protected:
    Holder& GetHolder() { return m_value; }
    const Holder& GetHolder() const { return m_value; }

private:
    CInfo m_info;
    Holder m_value;
    TEventProvider m_valueSetEvent;
    TEventProvider m_beginCaptureEvent;
    TEventProvider m_endCaptureEvent;
    // Atomic so that the multi-thread kinds may read it without their lock.
    std::atomic<bool> m_captured{false};
    Core::ILock* m_lock;
};

} // namespace Orlo::DataModel
