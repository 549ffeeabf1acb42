#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "core/char_string.h"
#include "core/event_provider.h"

namespace Orlo::Core {

// Gives the event that fires after a value changed; listeners re-read the value.
class IValueChangedEventProvider
{
public:
    virtual IEventProvider* GetValueChangedEvent() = 0;
    virtual ~IValueChangedEventProvider() = default;
};

template <class T> class TIConstValue : public virtual IValueChangedEventProvider
{
public:
    virtual T GetValue() const = 0;
};

// Setters store and notify only when the value changes.
template <class T> class TIValue : public virtual TIConstValue<T>, public virtual IValueChangedEventProvider
{
public:
    virtual void SetValue(T value) = 0;
};

// Enabled state of a widget, learner or control. Listeners re-read IsEnabled().
class IConstEnable
{
public:
    virtual bool IsEnabled() const = 0;
    virtual IEventProvider* GetEnableChangedEvent() = 0;
    virtual ~IConstEnable() = default;
};

class IEnable : public virtual IConstEnable
{
public:
    virtual void SetEnabled(bool enabled) = 0; // notifies only when the value changes
};

// An edit gesture around value changes. Captures do not nest: begin listeners already see
// IsCaptured() true, end listeners see it false.
class IConstCapture
{
public:
    virtual IEventProvider* GetBeginCaptureEvent() = 0;
    virtual IEventProvider* GetEndCaptureEvent() = 0;
    virtual bool IsCaptured() const = 0;
    virtual ~IConstCapture() = default;
};

class ICapture : public virtual IConstCapture
{
public:
    virtual void BeginCapture() = 0; // ignored while captured
    virtual void EndCapture() = 0;   // ignored while free
};

// Equal unless one value orders before the other, so for floating point a NaN equals every
// value and setting one never replaces a number.
template <class T> struct DefaultEqualFunctor
{
    bool operator()(const T& a, const T& b) const
    {
        if constexpr (std::is_floating_point_v<T>)
            return !(a < b) && !(a > b);
        else
            return a == b;
    }
};

} // namespace Orlo::Core

namespace Orlo::DataModel::Objects {

// Two null texts are equal, a null and a non-null text are not, otherwise byte equality.
struct StringEquals
{
    bool operator()(const char* a, const char* b) const
    {
        if (!a || !b)
            return a == b;
        return std::strcmp(a, b) == 0;
    }
};

} // namespace Orlo::DataModel::Objects

namespace Orlo::Core {

namespace Detail {

template <class T> struct TDefaultEqual
{
    using Type = DefaultEqualFunctor<T>;
};

template <> struct TDefaultEqual<const char*>
{
    using Type = DataModel::Objects::StringEquals;
};

} // namespace Detail

// Generic value holder with a value-changed event. The provider class is CEventProvider, or
// System::CMTEventProvider for values shared between threads (the value itself is not guarded).
template <class T, class TProvider = CEventProvider, class TEqual = typename Detail::TDefaultEqual<T>::Type>
class TValue : public virtual TIValue<T>
{
    static_assert(!std::is_reference_v<T>, "holders of references belong to the data model");

public:
    TValue() = default;
    // Holds a value from the start: setting the same value again notifies nothing.
    explicit TValue(T value) : m_value(value), m_hasValue(true) {}

    virtual bool IsEqual(T value) const { return TEqual()(m_value, value); }

    bool HasValue() const { return m_hasValue; }
    TProvider& GetProvider() { return m_event; }

    // TIConstValue
    T GetValue() const override { return m_value; }

    // TIValue
    void SetValue(T value) override
    {
        if (m_hasValue && IsEqual(value)) {
            // A held NaN equals everything too; let a number replace it rather than stick.
            if constexpr (std::is_floating_point_v<T>) {
                if (!std::isnan(m_value) || std::isnan(value))
                    return;
            } else {
                return;
            }
        }
        m_value = value;
        m_hasValue = true;
        m_event.Notify();
    }

    // IValueChangedEventProvider
    IEventProvider* GetValueChangedEvent() override { return &m_event; }

private:
    T m_value{};
    bool m_hasValue = false;
    TProvider m_event;
};

// The text form: holds its own copy of the text, or null.
template <class TProvider, class TEqual>
class TValue<const char*, TProvider, TEqual> : public virtual TIValue<const char*>
{
public:
    TValue() = default;
    explicit TValue(const char* text) { StoreValue(text); }
    TValue(const TValue&) = delete;
    TValue& operator=(const TValue&) = delete;

    virtual bool IsEqual(const char* text) const { return TEqual()(m_text.get(), text); }

    // Stores like SetValue without notifying.
    virtual void StoreValue(const char* text)
    {
        if (IsEqual(text))
            return;
        std::unique_ptr<char[]> copy;
        if (text) {
            const std::size_t size = std::strlen(text) + 1;
            copy.reset(new char[size]);
            std::memcpy(copy.get(), text, size);
        }
        m_text = std::move(copy);
    }

    TProvider& GetProvider() { return m_event; }

    // TIConstValue
    const char* GetValue() const override { return m_text.get(); }

    // TIValue
    void SetValue(const char* text) override
    {
        if (IsEqual(text))
            return;
        StoreValue(text);
        m_event.Notify();
    }

    // IValueChangedEventProvider
    IEventProvider* GetValueChangedEvent() override { return &m_event; }

private:
    std::unique_ptr<char[]> m_text;
    TProvider m_event;
};

// Enabled state; true after construction. Not thread-safe.
class CEnable : public virtual IEnable, public virtual IConstEnable
{
public:
    explicit CEnable(bool enabled = true);

    // IConstEnable
    bool IsEnabled() const override;
    IEventProvider* GetEnableChangedEvent() override;

    // IEnable
    void SetEnabled(bool enabled) override;

private:
    bool m_enabled;
    CEventProvider m_event;
};

// Capture state with its begin and end events; free after construction.
class CCapture : public virtual ICapture, public virtual IConstCapture
{
public:
    CCapture() = default;

    // IConstCapture
    IEventProvider* GetBeginCaptureEvent() override;
    IEventProvider* GetEndCaptureEvent() override;
    bool IsCaptured() const override;

    // ICapture
    void BeginCapture() override;
    void EndCapture() override;

private:
    CEventProvider m_beginEvent;
    CEventProvider m_endEvent;
    bool m_captured = false;
};

} // namespace Orlo::Core

namespace Orlo::DataModel {

// A value with its capture state.
template <class T>
class TIConstCaptureValue : public virtual Core::TIConstValue<T>,
                            public virtual Core::IValueChangedEventProvider,
                            public virtual Core::IConstCapture
{
};

template <class T>
class TICaptureValue : public virtual TIConstCaptureValue<T>,
                       public virtual Core::TIValue<T>,
                       public virtual Core::ICapture
{
};

// The simplest captured value: a text. Unlike the holders above it notifies on every SetValue,
// also when the text did not change.
class CCaptureText : public virtual TICaptureValue<const char*>
{
public:
    explicit CCaptureText(const char* text = nullptr);

    // TIConstValue
    const char* GetValue() const override; // never null

    // TIValue
    void SetValue(const char* text) override;

    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override;

    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override;
    Core::IEventProvider* GetEndCaptureEvent() override;
    bool IsCaptured() const override;

    // ICapture
    void BeginCapture() override;
    void EndCapture() override;

private:
    Core::CCharString m_text;
    Core::CEventProvider m_valueEvent;
    Core::CCapture m_capture;
};

} // namespace Orlo::DataModel
