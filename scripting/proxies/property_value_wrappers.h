#pragma once

#include <cstring>
#include <memory>

#include "core/ref_count.h"
#include "core/typed_value.h"
#include "datamodel/custom_property_info.h"
#include "math/function.h"

namespace Orlo::DataModel::Objects {

template <class F> struct TPropertyValueWrapperTraits;
template <> struct TPropertyValueWrapperTraits<Math::IFunction>
{
    static constexpr const char* kClassId = "{60E838D9-DCCA-411A-ACB4-8467D45379C0}";
};
template <> struct TPropertyValueWrapperTraits<Math::IBinaryFunction>
{
    static constexpr const char* kClassId = "{07CCE9DC-E06A-43B9-B552-9D297CC5ED98}";
};

// A math function as a custom property's value. Copies share one function object (counted with
// atomic operations: the audio and GUI sides may hold copies) and compare equal only to each
// other; the function is replaced, never changed. One wrapper is used by one thread at a time.
template <class F> class GenericPropertyValueWrapper final : public virtual IDynamicPropertyValue
{
public:
    static constexpr const char* kClassId = TPropertyValueWrapperTraits<F>::kClassId;

    GenericPropertyValueWrapper() = default;
    GenericPropertyValueWrapper(const GenericPropertyValueWrapper& other) : m_item(other.m_item)
    {
        if (m_item)
            m_item->AddRef();
    }
    // Holds a clone of function.
    explicit GenericPropertyValueWrapper(const F& function) { SetFunction(function.Clone()); }
    GenericPropertyValueWrapper& operator=(const GenericPropertyValueWrapper&) = delete;
    ~GenericPropertyValueWrapper() override
    {
        if (m_item)
            m_item->Release();
    }

    // Takes function over (null empties the wrapper).
    void SetFunction(F* function)
    {
        Item* previous = m_item;
        m_item = function ? new Item(function) : nullptr;
        if (previous)
            previous->Release();
    }
    const F* GetFunction() const { return m_item ? m_item->Get() : nullptr; }

    // IDynamicObject: the class id gives the wrapper, the function's interface id the function.
    void* GetInterface(const char* interfaceId) override
    {
        return const_cast<void*>(
            static_cast<const GenericPropertyValueWrapper*>(this)->GetInterface(interfaceId));
    }
    const void* GetInterface(const char* interfaceId) const override
    {
        if (interfaceId == nullptr)
            return nullptr;
        if (std::strcmp(interfaceId, kClassId) == 0)
            return static_cast<const IDynamicPropertyValue*>(this);
        if (std::strcmp(interfaceId, Runtime::TInterfaceTraits<F>::kInterfaceId) == 0)
            return GetFunction();
        return nullptr;
    }
    const char* GetTypeId() const override { return kClassId; }
    IDynamicPropertyValue* Clone() const override { return new GenericPropertyValueWrapper(*this); }
    bool IsEqual(const IDynamicPropertyValue& other) const override
    {
        const auto* wrapper = dynamic_cast<const GenericPropertyValueWrapper*>(
            static_cast<const IDynamicPropertyValue*>(other.GetInterface(kClassId)));
        return wrapper != nullptr && wrapper->m_item == m_item;
    }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        const Serialization::CTypeSerializer serializer(GetFunction());
        return stream.WriteObject("object", serializer);
    }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        Serialization::CTypeDeSerializerTester tester;
        stream.ReadObject("object", tester);
        // A stored value of the current function's type reads into a clone of it.
        std::unique_ptr<F> clone;
        const F* current = GetFunction();
        if (tester.IsCalled() && current != nullptr)
            clone.reset(current->Clone());
        F* slot = clone.get();
        Serialization::TRuntimeDeSerializer<F> reader(&slot);
        const bool result = stream.ReadObject("object", reader);
        F* read = result || stream.IsIncremental() ? slot : nullptr;
        if (read == clone.get())
            clone.release();
        SetFunction(read); // a failed complete read empties the wrapper
        return result;
    }

private:
    using Item = Core::MTRefCountItem<F*>;
    Item* m_item = nullptr;
};

using CFunctionPropertyValue = GenericPropertyValueWrapper<Math::IFunction>;
using CBinaryFunctionPropertyValue = GenericPropertyValueWrapper<Math::IBinaryFunction>;

} // namespace Orlo::DataModel::Objects
