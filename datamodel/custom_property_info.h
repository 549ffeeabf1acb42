#pragma once

#include <memory>

#include "core/data_stream.h"
#include "core/dynamic_object.h"
#include "datamodel/object_info.h"

namespace Orlo::DataModel::Objects {

// The value of a custom property: any serialisable dynamic object (a DSP state, a hosted
// plug-in, a MIDI routing table). Stored with its class id, so that reading data back creates
// the same class through the object registry. Deleted through IDynamicObject.
class IDynamicPropertyValue : public virtual Runtime::IDynamicObject,
                              public virtual Serialization::ITypeSerializable
{
public:
    // A new copy owned by the caller.
    virtual IDynamicPropertyValue* Clone() const = 0;
    // Content equality.
    virtual bool IsEqual(const IDynamicPropertyValue& other) const = 0;
};

// The value every custom property starts with: it holds nothing, stores nothing, and equals
// only another empty value. Registered so that a stored empty value can be created again.
class CEmptyDynamicPropertyValue final : public virtual IDynamicPropertyValue
{
public:
    static constexpr const char* kClassId = "{161949FE-1A10-44e5-80F6-0B946CA65F5B}";

    // IDynamicObject: answers its class id with itself, nothing else.
    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;

    // ISerialize, IDeSerialize: nothing to write or read.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }

    // IDynamicPropertyValue
    IDynamicPropertyValue* Clone() const override;
    bool IsEqual(const IDynamicPropertyValue& other) const override;
};

// Description of a custom property: the object description plus a default value.
class IConstCustomPropertyInfo : public virtual IConstObjectInfo
{
public:
    // Lent; valid until the default is replaced or the description dies.
    virtual const IDynamicPropertyValue& GetDefaultValue() const = 0;
};

// The standard custom property description; its default starts empty. Not thread-safe.
class CCustomPropertyInfo : public CObjectInfo, public virtual IConstCustomPropertyInfo
{
public:
    explicit CCustomPropertyInfo(const char* name = nullptr, const char* description = nullptr,
                                 const Runtime::IClonableNamedObjectsFactory* metadata = nullptr);
    // Name, description, a clone of the metadata and a clone of the default value.
    explicit CCustomPropertyInfo(const IConstCustomPropertyInfo& source);
    CCustomPropertyInfo(const CCustomPropertyInfo& other);
    CCustomPropertyInfo& operator=(const CCustomPropertyInfo& other);
    ~CCustomPropertyInfo() override;

    // Replaces the default by a clone of value; notifies.
    void SetDefaultValue(const IDynamicPropertyValue& value);

    using CObjectInfo::CopyFrom;
    // Name, description, metadata and default value (cloned); notifies once.
    void CopyFrom(const IConstCustomPropertyInfo& source);
    void CopyFrom(const IConstCustomPropertyInfo* source);

    // IConstCustomPropertyInfo
    const IDynamicPropertyValue& GetDefaultValue() const override { return *m_default; }

private:
    // Never null: a value whose Clone gives nothing is replaced by an empty value.
    std::unique_ptr<IDynamicPropertyValue> m_default;
};

} // namespace Orlo::DataModel::Objects
