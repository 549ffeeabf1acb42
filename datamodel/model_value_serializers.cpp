/*
 * Saves and restores the value of one model object through a data holder: plain numbers and
 * strings, run-time-typed values, and whole groups as one nested object. Each reader extends the
 * matching writer, so one object can do both, with a const pointer for writing and a mutable one
 * for reading. A null model object makes either direction return false before the holder is
 * touched. When a read yields nothing, the holder's incremental flag decides: a complete holder
 * resets the object to its default, an incremental one leaves it alone and reports success.
 */
#include "datamodel/model_value_serializers.h"

#include <type_traits>

#include "core/typed_value.h"
#include "datamodel/curve_surface_info.h"
#include "datamodel/custom_property_info.h"
#include "datamodel/object_groups.h"
#include "datamodel/object_info.h"
#include "datamodel/object_metadata.h"
#include "datamodel/string_info.h"
#include "math/function.h"

namespace Orlo::DataModel {

// ModelValueSerializer, ModelValueDeSerializer

template <class T, class IInfo>
ModelValueSerializer<T, IInfo>::ModelValueSerializer(const TIConstCaptureObject<T, IInfo>* object)
    : m_constObject(object)
{
}

template <class T, class IInfo>
bool ModelValueSerializer<T, IInfo>::SerializeTo(Serialization::IWriteDataHolder& holder) const
{
    if (!m_constObject)
        return false;
    // The choice must be made at compile time: T is a double or a const char*, and the branch for
    // the other type would not compile.
    if constexpr (std::is_same_v<T, double>)
        return holder.WriteDouble(m_constObject->GetValue());
    else
        return holder.WriteString(m_constObject->GetValue());
}

template <class T, class IInfo>
ModelValueDeSerializer<T, IInfo>::ModelValueDeSerializer(TICaptureObject<T, IInfo>* object)
    : ModelValueSerializer<T, IInfo>(object), m_object(object)
{
}

template <class T, class IInfo>
bool ModelValueDeSerializer<T, IInfo>::DeSerializeFrom(Serialization::IReadDataHolder& holder)
{
    if (!m_object)
        return false;
    if constexpr (std::is_same_v<T, double>) {
        double value = 0;
        if (holder.ReadDouble(&value)) {
            m_object->SetValue(value);
            return true;
        }
    } else {
        char* raw = nullptr;
        if (holder.ReadString(&raw)) {
            // The buffer from ReadString belongs to this block and is freed with delete[] when it
            // ends, so the object must not keep the pointer it is given.
            const std::unique_ptr<char[]> text(raw);
            m_object->SetValue(text.get());
            return true;
        }
    }
    // Reached only when the read failed. A missing number in a complete holder sets the default
    // and returns false; in an incremental holder the value stays and the result is true.
    if (!holder.IsIncremental())
        m_object->SetValue(m_object->GetInfo().GetDefault());
    return holder.IsIncremental();
}

// The template bodies live in this file, so another value type links only once its pair is
// instantiated here.
template class ModelValueSerializer<double, Objects::IConstParamInfo>;
template class ModelValueDeSerializer<double, Objects::IConstParamInfo>;
template class ModelValueSerializer<const char*, Objects::IConstStringInfo>;
template class ModelValueDeSerializer<const char*, Objects::IConstStringInfo>;

// ModelTypedValueSerializer, ModelTypedValueDeSerializer

template <class V, class IInfo>
ModelTypedValueSerializer<V, IInfo>::ModelTypedValueSerializer(
    const TIConstCaptureObject<const V&, IInfo>* object)
    : m_constObject(object)
{
}

template <class V, class IInfo>
bool ModelTypedValueSerializer<V, IInfo>::SerializeTo(Serialization::IWriteDataHolder& holder) const
{
    if (!m_constObject)
        return false;
    const Serialization::CTypeSerializer writer(&m_constObject->GetValue());
    return holder.WriteObject(writer);
}

template <class V, class IInfo>
ModelTypedValueDeSerializer<V, IInfo>::ModelTypedValueDeSerializer(TICaptureObject<const V&, IInfo>* object,
                                                                   CallBack* callback)
    : ModelTypedValueSerializer<V, IInfo>(object), m_object(object), m_callback(callback)
{
}

template <class V, class IInfo>
ModelTypedValueDeSerializer<V, IInfo>::~ModelTypedValueDeSerializer() = default;

template <class V, class IInfo>
bool ModelTypedValueDeSerializer<V, IInfo>::DeSerializeFrom(Serialization::IReadDataHolder& holder)
{
    if (!m_object)
        return false;
    const bool incremental = holder.IsIncremental();

    // An incremental holder may carry only some of the content, without a class: that updates
    // the current value rather than replacing it.
    Serialization::CTypeDeSerializerTester tester;
    // A trial pass that finds out whether the object is present and names a class. The real read
    // follows below, so the holder must allow the same object to be read twice.
    holder.ReadObject(tester);
    // An incremental holder with content but no class gives !true || !true || false, so the value
    // counts as partial. An absent object counts as complete, which saves a needless clone.
    const bool complete = !tester.IsCalled() || !incremental || tester.IsTypeFound();

    const IInfo& info = m_object->GetInfo();
    std::unique_ptr<V> start;
    // The read works on a clone, so the model object itself changes only through SetValue.
    if (!complete || IsObjectReference(&info))
        start.reset(m_object->GetValue().Clone());
    // The callback must know the description before ReadObject, since it runs on objects created
    // during that read.
    if (m_callback)
        m_callback->Connect(info);

    // The reader may redirect this pointer to a new object. If it still equals start, the clone
    // was updated in place and start alone owns it.
    V* slot = start.get();
    Serialization::TRuntimeDeSerializer<V> reader(&slot, m_callback.get());
    const bool read = holder.ReadObject(reader);
    // The reader never deletes what the slot held: a replaced start is freed by its holder.
    const std::unique_ptr<V> created(slot != start.get() ? slot : nullptr);

    // The hook comes before SetValue because the object stores a copy, which later changes to the
    // slot would not reach.
    if (read && slot) {
        OnValueRead(*slot);
        m_object->SetValue(*slot);
    } else if (!incremental) {
        // Also taken when the read succeeds but leaves a null slot, a value stored as none; the
        // result is then still true.
        m_object->SetValue(info.GetDefaultValue());
    }
    return read || incremental;
}

template <class V, class IInfo> void ModelTypedValueDeSerializer<V, IInfo>::OnValueRead(V&) {}

template class ModelTypedValueSerializer<Math::IFunction, Objects::IConstCurveInfo>;
template class ModelTypedValueDeSerializer<Math::IFunction, Objects::IConstCurveInfo>;
template class ModelTypedValueSerializer<Math::IBinaryFunction, Objects::IConstSurfaceInfo>;
template class ModelTypedValueDeSerializer<Math::IBinaryFunction, Objects::IConstSurfaceInfo>;
template class ModelTypedValueSerializer<Objects::IDynamicPropertyValue, Objects::IConstCustomPropertyInfo>;
template class ModelTypedValueDeSerializer<Objects::IDynamicPropertyValue, Objects::IConstCustomPropertyInfo>;

// CCustomPropertyDeSerializer

CCustomPropertyDeSerializer::CCustomPropertyDeSerializer(Objects::ICaptureCustomProperty* object, int option,
                                                         ICustomPropertyPostCreateCallBack* callback)
    : ModelTypedValueDeSerializer(object, callback), m_handler(object, option)
{
}

// Repeated for each value because every read may produce a different object.
void CCustomPropertyDeSerializer::OnValueRead(Objects::IDynamicPropertyValue& value)
{
    m_handler.Attach(&value);
}

// CObjectsGroupContentValueSerializer, CObjectsGroupContentValueDeSerializer

CObjectsGroupContentValueSerializer::CObjectsGroupContentValueSerializer(
    const IConstObjectsGroup* group, const IDataModelPersistencyPolicy* policy)
    : m_constGroup(group), m_policy(policy)
{
}

bool CObjectsGroupContentValueSerializer::SerializeTo(Serialization::IWriteDataHolder& holder) const
{
    if (!m_constGroup)
        return false;
    const CObjectsGroupContentSerializer content(m_constGroup, m_policy);
    return holder.WriteObject(content);
}

CObjectsGroupContentValueDeSerializer::CObjectsGroupContentValueDeSerializer(
    IObjectsGroup* group, const IDataModelPersistencyPolicy* policy)
    : CObjectsGroupContentValueSerializer(group, policy), m_group(group)
{
}

bool CObjectsGroupContentValueDeSerializer::DeSerializeFrom(Serialization::IReadDataHolder& holder)
{
    if (!m_group)
        return false;
    CObjectsGroupContentDeSerializer content(m_group, m_policy);
    const bool read = holder.ReadObject(content);
    if (!content.WasRead()) {
        Serialization::CEmptyDataObject empty(holder.GetContext(), holder.IsIncremental());
        content.DeSerializeFrom(empty);
    }
    // A group missing from an incremental holder is left as it is, which is a success there.
    return read || holder.IsIncremental();
}

} // namespace Orlo::DataModel
