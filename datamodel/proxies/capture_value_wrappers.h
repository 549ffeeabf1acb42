#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/event_provider.h"
#include "core/text_utilities.h"
#include "core/value_holders.h"
#include "datamodel/capture_object.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"

namespace Orlo::DataModel {

// Between an owner's getter and setter types and the model's value type: booleans read as 0
// and 1 and are true unless 0 or NaN; integers truncate toward zero; floats round to the nearest.
// Model values outside an integer type's range are clamped to it (NaN gives 0): the cast
// itself would be undefined.
template <class TGet, class T, class TSet> struct DefaultGetValueConverter
{
    static T ToModel(TGet value)
    {
        if constexpr (std::is_same_v<TGet, bool>)
            return value ? 1.0 : 0.0;
        else
            return static_cast<T>(value);
    }

    static TSet FromModel(T value)
    {
        if constexpr (std::is_same_v<TSet, bool>) {
            // NaN names no number: it turns nothing on (a visible flag, a focus).
            return value != 0.0 && !std::isnan(value);
        } else if constexpr (std::is_integral_v<TSet> && std::is_floating_point_v<T>) {
            if (std::isnan(value))
                return 0;
            const double truncated = std::trunc(value);
            // The upper limit as a double may round up past the largest value: compare with >=.
            if (truncated >= static_cast<double>(std::numeric_limits<TSet>::max()))
                return std::numeric_limits<TSet>::max();
            if (truncated <= static_cast<double>(std::numeric_limits<TSet>::min()))
                return std::numeric_limits<TSet>::min();
            return static_cast<TSet>(truncated);
        } else if constexpr (std::is_same_v<TSet, float> && std::is_same_v<T, double>) {
            // Out of float's range the narrowing is undefined: saturate (NaN stays NaN).
            if (std::isnan(value))
                return std::numeric_limits<float>::quiet_NaN();
            return static_cast<float>(std::clamp(value, double(std::numeric_limits<float>::lowest()),
                                                 double(std::numeric_limits<float>::max())));
        } else {
            return static_cast<TSet>(value);
        }
    }
};

// One getter (and setter) of an owner object exposed as a parameter or string model object.
// The wrapper keeps no value: reads call the getter, writes the setter. Without an event or
// capture of the owner's it makes its own. The owner, a given event and a given capture are
// borrowed and must outlive the wrapper. Without an owner the wrapper is a plain stored value:
// the description's default until the first write, then what was written.
// No threads of its own: each call reaches the owner on the calling thread.
template <class Owner, class IInfo, class CInfo, class TGet, class Converter>
class TConstCaptureValueWrapper
    : public virtual TIConstCaptureObject<typename TCaptureObjectTraits<IInfo>::ValueType, IInfo>
{
public:
    using ValueType = typename TCaptureObjectTraits<IInfo>::ValueType;
    using Getter = std::function<TGet(Owner&)>;

    // getter: a member function of Owner (virtual ones reach the override).
    template <class G>
    TConstCaptureValueWrapper(Owner* owner, G getter, Core::IEventProvider* event,
                              Core::IConstCapture* capture)
        : m_owner(owner), m_getter([getter](Owner& object) { return std::invoke(getter, object); }),
          m_ownEvent(event ? nullptr : std::make_unique<Core::CEventProvider>()),
          m_ownCapture(capture ? nullptr : std::make_unique<Core::CCapture>()),
          m_event(event ? event : m_ownEvent.get()), m_capture(capture ? capture : m_ownCapture.get())
    {
    }
    TConstCaptureValueWrapper(const TConstCaptureValueWrapper&) = delete;
    TConstCaptureValueWrapper& operator=(const TConstCaptureValueWrapper&) = delete;

    // The description the creator fills.
    CInfo& GetEditableInfo() { return m_info; }

    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override { return m_event; }
    // TIConstValue
    ValueType GetValue() const override
    {
        if (!m_owner) {
            if (!m_stored)
                return m_info.GetDefault();
            if constexpr (std::is_same_v<ValueType, const char*>)
                return m_stored->c_str();
            else
                return *m_stored;
        }
        return Converter::ToModel(m_getter(*m_owner));
    }
    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return m_capture->GetBeginCaptureEvent(); }
    Core::IEventProvider* GetEndCaptureEvent() override { return m_capture->GetEndCaptureEvent(); }
    bool IsCaptured() const override { return m_capture->IsCaptured(); }
    // TIConstCaptureObject
    const IInfo& GetInfo() const override { return m_info; }
    char* GetValueText() const override
    {
        if constexpr (std::is_same_v<ValueType, double>)
            return Objects::CreateParamValueText(m_info, GetValue());
        else
            return CoreUtilities::DuplicateString(GetValue());
    }

protected:
    using Stored = std::conditional_t<std::is_same_v<ValueType, const char*>, std::string, ValueType>;

    CInfo m_info;
    Owner* m_owner;
    // What an owner-less wrapper was last given.
    std::optional<Stored> m_stored;
    Getter m_getter;
    std::unique_ptr<Core::CEventProvider> m_ownEvent;
    std::unique_ptr<Core::CCapture> m_ownCapture;
    Core::IEventProvider* m_event;
    Core::IConstCapture* m_capture;
};

template <class Owner, class IInfo, class CInfo, class TGet, class TSet, class Converter>
class TCaptureValueWrapper
    : public TConstCaptureValueWrapper<Owner, IInfo, CInfo, TGet, Converter>,
      public virtual TICaptureObject<typename TCaptureObjectTraits<IInfo>::ValueType, IInfo>
{
    using Base = TConstCaptureValueWrapper<Owner, IInfo, CInfo, TGet, Converter>;

public:
    using ValueType = typename Base::ValueType;

    template <class G, class S>
    TCaptureValueWrapper(Owner* owner, G getter, S setter, Core::IEventProvider* event,
                         Core::ICapture* capture)
        : Base(owner, getter, event, capture),
          m_setter([setter](Owner& object, TSet value) { std::invoke(setter, object, value); }),
          m_writeCapture(capture ? capture : this->m_ownCapture.get())
    {
    }

    // TIValue: the own event fires on every write, changed or not; an event of the owner's is
    // the owner's to fire.
    void SetValue(ValueType value) override
    {
        // NaN names no number: an integer or float property ignores it instead of jumping to 0
        // or spreading NaN into the owner.
        if constexpr (std::is_arithmetic_v<TSet> && !std::is_same_v<TSet, bool> &&
                      std::is_floating_point_v<ValueType>) {
            if (std::isnan(value))
                return;
        }
        if (!this->m_owner) {
            if constexpr (std::is_same_v<ValueType, const char*>)
                this->m_stored = value ? value : "";
            else
                this->m_stored = value;
        } else {
            m_setter(*this->m_owner, Converter::FromModel(value));
        }
        if (this->m_ownEvent)
            this->m_ownEvent->Notify();
    }
    // ICapture
    void BeginCapture() override { m_writeCapture->BeginCapture(); }
    void EndCapture() override { m_writeCapture->EndCapture(); }
    // TICaptureObject: parameters parse, clip and ignore what does not parse.
    void SetValueText(const char* text) override
    {
        if constexpr (std::is_same_v<ValueType, double>) {
            double value = 0;
            if (Objects::ParseParamValueText(this->m_info, text, &value))
                SetValue(value);
        } else {
            SetValue(text);
        }
    }

private:
    std::function<void(Owner&, TSet)> m_setter;
    Core::ICapture* m_writeCapture;
};

namespace Detail {

template <class Owner, class Getter> using TGetterResult = std::decay_t<std::invoke_result_t<Getter, Owner&>>;

} // namespace Detail

// A read-only parameter over owner's getter, with a copy of description; owned by the caller.
template <class Owner, class Getter, class TGet = Detail::TGetterResult<Owner, Getter>,
          class Converter = DefaultGetValueConverter<TGet, double, TGet>>
TIConstCaptureObject<double, Objects::IConstParamInfo>*
CreateConstValueWrapper(Owner* owner, const Objects::IConstParamInfo* description, Getter getter,
                        Core::IEventProvider* event = nullptr, Core::IConstCapture* capture = nullptr)
{
    auto wrapper = std::make_unique<
        TConstCaptureValueWrapper<Owner, Objects::IConstParamInfo, Objects::CParamInfo, TGet, Converter>>(
        owner, getter, event, capture);
    if (description)
        wrapper->GetEditableInfo().CopyFrom(*description);
    return wrapper.release();
}

// A writable parameter over owner's getter and setter, with a copy of description; owned by the
// caller.
template <class Owner, class Getter, class Setter, class TGet = Detail::TGetterResult<Owner, Getter>,
          class Converter = DefaultGetValueConverter<TGet, double, TGet>>
TICaptureObject<double, Objects::IConstParamInfo>*
CreateValueWrapper(Owner* owner, const Objects::IConstParamInfo* description, Getter getter, Setter setter,
                   Core::IEventProvider* event = nullptr, Core::ICapture* capture = nullptr)
{
    auto wrapper = std::make_unique<
        TCaptureValueWrapper<Owner, Objects::IConstParamInfo, Objects::CParamInfo, TGet, TGet, Converter>>(
        owner, getter, setter, event, capture);
    if (description)
        wrapper->GetEditableInfo().CopyFrom(*description);
    return wrapper.release();
}

} // namespace Orlo::DataModel
