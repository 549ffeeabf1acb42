#pragma once

#include <memory>

#include "core/event_provider.h"
#include "core/memory_share.h"
#include "datamodel/capture_object.h"
#include "datamodel/custom_property_info.h"

namespace Orlo::DataModel::Objects {

// Custom property values compare by the held value's IsEqual; with none held, only none equals.
struct DynamicPropertyValueEquals
{
    bool operator()(const IDynamicPropertyValue* held, const IDynamicPropertyValue* value) const
    {
        if (!held)
            return !value;
        return value && held->IsEqual(*value);
    }
};

// Takes part in every change of a custom property's value (loading a hosted plug-in, reading a
// file the value names). Made by an IValueLoaderProvider and owned by the property.
class IValueLoader
{
public:
    // Once, right after the loader was made.
    virtual void SetInfo(const IConstCustomPropertyInfo& info) = 0;
    // Each new value before it is stored: a clone that the property owns; the loader may change
    // it but never deletes it.
    virtual void Load(IDynamicPropertyValue* value) = 0;
    virtual ~IValueLoader() = default;
};

// Supplies loaders to custom properties (the skin model's provider). Borrowed by the properties.
class IValueLoaderProvider
{
public:
    // A new loader for properties holding such values, owned by the caller, or null.
    virtual IValueLoader* CreateValueLoader(const IDynamicPropertyValue& value) = 0;
    virtual ~IValueLoaderProvider() = default;
};

// The write rule that every custom property shares: the first write asks the provider (borrowed,
// may be null) for a loader; while there is one, each value is cloned and loaded before the
// holder takes the clone, else the holder takes the value as it is.
class CValueLoaderSlot
{
public:
    explicit CValueLoaderSlot(IValueLoaderProvider* provider) : m_provider(provider) {}

    template <class Holder>
    void Write(Holder& holder, const IConstCustomPropertyInfo& info, const IDynamicPropertyValue& value)
    {
        // A provider that declined is asked again on the next write.
        if (m_provider && !m_loader) {
            m_loader.reset(m_provider->CreateValueLoader(value));
            if (m_loader)
                m_loader->SetInfo(info);
        }
        if (!m_loader) {
            holder.SetValue(value);
            return;
        }
        // The loader sees every value, also one equal to the held value, which the clone then
        // replaces without a change event.
        std::unique_ptr<IDynamicPropertyValue> clone(value.Clone());
        if (!clone)
            return;
        m_loader->Load(clone.get());
        holder.SetValue(clone.release(), 1);
    }

private:
    IValueLoaderProvider* m_provider;
    std::unique_ptr<IValueLoader> m_loader;
};

} // namespace Orlo::DataModel::Objects

namespace Orlo::DataModel {

template <> struct TCaptureObjectTraits<Objects::IConstCustomPropertyInfo>
{
    using ValueType = const Objects::IDynamicPropertyValue&;
    using Equals = Objects::DynamicPropertyValueEquals;
    static const Objects::IDynamicPropertyValue& GetDefault(const Objects::IConstCustomPropertyInfo& info)
    {
        return info.GetDefaultValue();
    }
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

using ICaptureCustomProperty = TICaptureObject<const IDynamicPropertyValue&, IConstCustomPropertyInfo>;
using IConstCaptureCustomProperty =
    TIConstCaptureObject<const IDynamicPropertyValue&, IConstCustomPropertyInfo>;

// The single-thread custom property: holds a clone of every value set (an empty value at
// first) and, with a loader provider, hands each new clone to a loader first. Belongs to the
// thread that created it.
class CCaptureCustomProperty
    : public virtual TCaptureObject<IConstCustomPropertyInfo, CCustomPropertyInfo, Core::CEventProvider>
{
public:
    // provider is borrowed and must outlive the property; null means no loader.
    explicit CCaptureCustomProperty(IValueLoaderProvider* provider = nullptr);
    ~CCaptureCustomProperty() override;

    // TCaptureObject
    void WriteValue(const IDynamicPropertyValue& value) override;

    // TIConstCaptureObject: the description's name; the value is not shown as text.
    char* GetValueText() const override;

    // TICaptureObject: ignored.
    void SetValueText(const char* text) override;

private:
    CValueLoaderSlot m_loader;
};

// A custom property whose value is charged to a memory share (a skin's) by its stored size: a
// value past the share is refused and the property keeps its own (the share tells the refusal).
// An analysis of a million rows is 128 MiB, and a skin may hold many. Belongs to the thread that
// created it.
class CChargedCaptureCustomProperty final : public CCaptureCustomProperty
{
public:
    // share: null for no limit; what names the property in the refusal.
    CChargedCaptureCustomProperty(std::shared_ptr<Core::CMemoryShare> share, const char* what);

    // TCaptureObject
    void WriteValue(const IDynamicPropertyValue& value) override;

private:
    Core::CMemoryCharge m_charge;
};

} // namespace Orlo::DataModel::Objects
