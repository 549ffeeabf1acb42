#pragma once

#include <memory>

#include "core/command.h"
#include "core/data_stream.h"
#include "datamodel/capture_object.h"
#include "datamodel/delay_load_handler.h"

namespace Orlo::Math {
class IFunction;
class IBinaryFunction;
} // namespace Orlo::Math

namespace Orlo::DataModel::Objects {
class IConstParamInfo;
class IConstStringInfo;
class IConstCurveInfo;
class IConstSurfaceInfo;
class IConstCustomPropertyInfo;
class IDynamicPropertyValue;
} // namespace Orlo::DataModel::Objects

// Value serializers: how generic code (skin state, plug-in state, undo, object files, the
// clipboard) saves and restores the value of one model object without knowing its kind. They
// are the IValueSerialize / IValueDeSerialize children of the object's dynamic object; the
// saving code hands them a data holder (a data buffer, one name of a stream). None owns its
// model object, and each runs on the thread that owns the object.
namespace Orlo::DataModel {

class IConstObjectsGroup;
class IObjectsGroup;
class IDataModelPersistencyPolicy;

// A callback that takes part in reading a run-time-typed value: Connect receives the object's
// description before the read, Execute every object the read creates, before it reads its
// content.
template <class V, class IInfo>
class TIPostCreateCallBack : public virtual Core::TIArgCommand<V*>,
                             public virtual Core::TIConnect<const IInfo>
{
};

using ICustomPropertyPostCreateCallBack =
    TIPostCreateCallBack<Objects::IDynamicPropertyValue, Objects::IConstCustomPropertyInfo>;
// Makes a new callback (owned by the caller) for each custom property reader and file loader.
using ICustomPropertyCallBackFactory = Core::TIReturnCommand<ICustomPropertyPostCreateCallBack*>;

// Parameters (Float64) and strings (String). T is double or const char*.
template <class T, class IInfo> class ModelValueSerializer : public virtual Serialization::IValueSerialize
{
public:
    explicit ModelValueSerializer(const TIConstCaptureObject<T, IInfo>* object);

    // IValueSerialize: writes the current value.
    bool SerializeTo(Serialization::IWriteDataHolder& holder) const override;

protected:
    const TIConstCaptureObject<T, IInfo>* m_constObject;
};

template <class T, class IInfo>
class ModelValueDeSerializer : public ModelValueSerializer<T, IInfo>,
                               public virtual Serialization::IValueSerializable
{
public:
    explicit ModelValueDeSerializer(TICaptureObject<T, IInfo>* object);

    // IValueDeSerialize: sets the value read; a missing value resets the object to its
    // description's default on a complete holder (false) and keeps it on an incremental one.
    bool DeSerializeFrom(Serialization::IReadDataHolder& holder) override;

private:
    TICaptureObject<T, IInfo>* m_object;
};

// Curves, surfaces and custom properties: the value as a run-time-typed value (class id and
// content). V is the value interface (IFunction, IBinaryFunction, IDynamicPropertyValue).
template <class V, class IInfo>
class ModelTypedValueSerializer : public virtual Serialization::IValueSerialize
{
public:
    explicit ModelTypedValueSerializer(const TIConstCaptureObject<const V&, IInfo>* object);

    bool SerializeTo(Serialization::IWriteDataHolder& holder) const override;

protected:
    const TIConstCaptureObject<const V&, IInfo>* m_constObject;
};

template <class V, class IInfo>
class ModelTypedValueDeSerializer : public ModelTypedValueSerializer<V, IInfo>,
                                    public virtual Serialization::IValueSerializable
{
public:
    using CallBack = TIPostCreateCallBack<V, IInfo>;

    // callback (may be null) is taken over.
    explicit ModelTypedValueDeSerializer(TICaptureObject<const V&, IInfo>* object,
                                         CallBack* callback = nullptr);
    ~ModelTypedValueDeSerializer() override;

    // IValueDeSerialize. A complete value (or any value of a complete holder) replaces the
    // object's value: read into a new object of the stored class, or, for an object whose
    // metadata marks it "is_reference", into a copy of the current value when the class is the
    // same. A partial value of an incremental holder updates a copy of the current value. A value
    // that cannot be read (or is stored as none) resets the object to its description's default
    // on a complete holder.
    bool DeSerializeFrom(Serialization::IReadDataHolder& holder) override;

protected:
    // Runs with each value read, just before it is set into the object (which stores a copy).
    virtual void OnValueRead(V& value);

private:
    TICaptureObject<const V&, IInfo>* m_object;
    std::unique_ptr<CallBack> m_callback;
};

// The custom property reader: re-attaches its delay-load handler to every value it reads, so a
// value that finishes loading later still reaches the property.
class CCustomPropertyDeSerializer final
    : public ModelTypedValueDeSerializer<Objects::IDynamicPropertyValue, Objects::IConstCustomPropertyInfo>
{
public:
    CCustomPropertyDeSerializer(Objects::ICaptureCustomProperty* object, int option,
                                ICustomPropertyPostCreateCallBack* callback = nullptr);

    Objects::CCustomPropertyDelayLoadHandler& GetDelayLoadHandler() { return m_handler; }

protected:
    void OnValueRead(Objects::IDynamicPropertyValue& value) override;

private:
    Objects::CCustomPropertyDelayLoadHandler m_handler;
};

// Objects groups: the members' values as one nested object, under a persistency policy
// (borrowed, may be null: every member).
class CObjectsGroupContentValueSerializer : public virtual Serialization::IValueSerialize
{
public:
    CObjectsGroupContentValueSerializer(const IConstObjectsGroup* group,
                                        const IDataModelPersistencyPolicy* policy);

    bool SerializeTo(Serialization::IWriteDataHolder& holder) const override;

protected:
    const IConstObjectsGroup* m_constGroup;
    const IDataModelPersistencyPolicy* m_policy;
};

class CObjectsGroupContentValueDeSerializer final : public CObjectsGroupContentValueSerializer,
                                                    public virtual Serialization::IValueSerializable
{
public:
    CObjectsGroupContentValueDeSerializer(IObjectsGroup* group, const IDataModelPersistencyPolicy* policy);

    // A holder without the nested object gives every member the missing-value treatment of
    // the holder (reset on a complete one).
    bool DeSerializeFrom(Serialization::IReadDataHolder& holder) override;

private:
    IObjectsGroup* m_group;
};

} // namespace Orlo::DataModel
