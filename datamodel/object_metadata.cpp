/*
 * Saves and loads the objects of a dictionary, putting an object's qualifying metadata attributes
 * into a nested stream object ahead of its value, and resets objects to the defaults in their
 * descriptions. SerializeObjects and DeSerializeObjects call WriteMetadata and ReadMetadata, whose
 * result says whether the value should follow. Those two hand an adapter to the stream, the
 * adapter runs TransferAttributes, and that calls them again for an attribute's own metadata, one
 * level deeper. Nothing is kept here between calls. On loading, metadata must come before the
 * value, because the policy judges the value by the attributes just restored.
 */
#include "datamodel/object_metadata.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/char_string.h"
#include "core/dynamic_object.h"
#include "core/object_dictionary.h"
#include "core/stream_attributes.h"
#include "datamodel/capture_object.h"
#include "datamodel/curve_surface_info.h"
#include "datamodel/custom_property_info.h"
#include "datamodel/object_groups.h"
#include "datamodel/object_info.h"
#include "datamodel/persistency_policy.h"
#include "datamodel/string_info.h"

namespace Orlo::DataModel {

namespace {

using IConstCaptureParam = TIConstCaptureObject<double, Objects::IConstParamInfo>;
using ICaptureParam = TICaptureObject<double, Objects::IConstParamInfo>;
using IConstCaptureString = TIConstCaptureObject<const char*, Objects::IConstStringInfo>;
using ICaptureString = TICaptureObject<const char*, Objects::IConstStringInfo>;
using ICaptureCurve = TICaptureObject<const Math::IFunction&, Objects::IConstCurveInfo>;
using ICaptureSurface = TICaptureObject<const Math::IBinaryFunction&, Objects::IConstSurfaceInfo>;
using ICaptureCustomProperty =
    TICaptureObject<const Objects::IDynamicPropertyValue&, Objects::IConstCustomPropertyInfo>;
using NamesIterator = Containers::IConstValueIterator<const char*>;

using Serialization::CReadDataStreamAttribute;
using Serialization::CWriteDataStreamAttribute;
using Serialization::IReadDataStream;
using Serialization::IValueDeSerialize;
using Serialization::IValueSerializable;
using Serialization::IWriteDataStream;

// Metadata attributes may carry metadata of their own. Descriptions that share metadata could
// form a cycle; nesting stops here rather than running out of stack.
constexpr int kMaxMetadataDepth = 8;

// A null result is an ordinary case: WriteMetadata and ReadMetadata take it as "no metadata" and
// still pass it to the policy, and IsAttributeSet takes it as "not set".
const IConstObjectInfo* DescriptionOf(const Runtime::IDynamicObject* object)
{
    if (!object)
        return nullptr;
    return static_cast<const IConstObjectInfo*>(
        object->GetInterface(Runtime::TInterfaceTraits<IConstObjectInfo>::kInterfaceId));
}

// A missing description, a missing attribute and NaN all count as not set, since
// ReadNumberAttribute fails for them. A value of 0.5 or 1 is set; 0 and -1 are not.
bool IsAttributeSet(const IConstObjectInfo* description, const char* name)
{
    double value = 0;
    return description && ReadNumberAttribute(description->GetMetadata(), name, &value) && value > 0;
}

// "gain" becomes "gain.meta". The string is returned by value, so a caller that passes GetString()
// straight into a call relies on the temporary living until that call returns.
Core::CCharString MetadataKey(const char* name)
{
    Core::CCharString key(name);
    key.Append(kMetadataKeySuffix);
    return key;
}

// Positions a new names iterator on the attribute at index (counted from First).
std::unique_ptr<NamesIterator> NamesFrom(const Runtime::INamedObjectsFactory& metadata, int index)
{
    std::unique_ptr<NamesIterator> names(metadata.CreateNamesIterator());
    if (!names)
        return nullptr;
    names->First();
    // If the list has fewer than index names, the iterator comes back already done and the
    // caller's loop does nothing.
    for (int i = 0; i < index && !names->IsDone(); ++i)
        names->Next();
    return names;
}

// Declared ahead because the calls are circular: WriteMetadata reaches TransferAttributes through
// the serializer, and TransferAttributes comes back here through SaveDirection::Metadata. Reading
// has the same circle.
bool WriteMetadata(IWriteDataStream& stream, const char* name, const IConstObjectInfo* description,
                   const IDataModelPersistencyPolicy* policy, int depth);
bool ReadMetadata(IReadDataStream& stream, const char* name, const IConstObjectInfo* description,
                  const IDataModelPersistencyPolicy* policy, int depth);

// The two directions in which the attributes of a ".meta" object travel: which policy test an
// attribute passes, through which interface its value goes, and how its own metadata goes first.
struct SaveDirection
{
    using Stream = IWriteDataStream;
    using Item = IValueSerializable;
    using Holder = CWriteDataStreamAttribute;

    static bool Allows(const IDataModelPersistencyPolicy& policy, const Stream& stream,
                       const Runtime::INamedObjectsFactory& metadata, const char* name)
    {
        return policy.MaySaveAttribute(stream.GetContext(), &metadata, name);
    }
    static bool Metadata(Stream& stream, const char* name, const IConstObjectInfo* description,
                         const IDataModelPersistencyPolicy* policy, int depth)
    {
        return WriteMetadata(stream, name, description, policy, depth);
    }
    static bool Value(Item& item, Holder& holder) { return item.SerializeTo(holder); }
};

// Must offer the same member names as SaveDirection, because TransferAttributes is written once
// against both.
struct LoadDirection
{
    using Stream = IReadDataStream;
    using Item = IValueDeSerialize;
    using Holder = CReadDataStreamAttribute;

    static bool Allows(const IDataModelPersistencyPolicy& policy, const Stream& stream,
                       const Runtime::INamedObjectsFactory& metadata, const char* name)
    {
        return policy.MayLoadAttribute(stream.GetContext(), &metadata, name);
    }
    static bool Metadata(Stream& stream, const char* name, const IConstObjectInfo* description,
                         const IDataModelPersistencyPolicy* policy, int depth)
    {
        return ReadMetadata(stream, name, description, policy, depth);
    }
    static bool Value(Item& item, Holder& holder) { return item.DeSerializeFrom(holder); }
};

// Moves the attributes from the one at index first on, each after the attribute test and with
// its own metadata first; its value only where the policy lets it.
template <class Direction>
bool TransferAttributes(typename Direction::Stream& stream, const Runtime::INamedObjectsFactory& metadata,
                        int first, const IDataModelPersistencyPolicy* policy, int depth)
{
    // Starts at the attribute that made the caller open the object; the ones before it did not
    // qualify and are not visited again.
    std::unique_ptr<NamesIterator> names = NamesFrom(metadata, first);
    if (!names)
        return false;
    bool ok = true;
    for (; !names->IsDone(); names->Next()) {
        const char* name = names->GetValue();
        // The attributes after the first were not examined by FindFirstAttribute, so the test is
        // needed here too. A refused attribute is passed over without turning the result to false.
        if (policy && !Direction::Allows(*policy, stream, metadata, name))
            continue;
        TMetadataItem<typename Direction::Item> item(&metadata, name);
        if (!item)
            continue;
        // The same attribute, asked for a second time as a description. It may be null, in which
        // case there is no nested metadata to move and the policy decides on the value alone. Both
        // holders give their items back at the end of the round.
        TMetadataItem<IConstObjectInfo> description(&metadata, name);
        // Must run before the value is moved: on loading, the answer may depend on the nested
        // attributes this very call restores.
        if (Direction::Metadata(stream, name, description.Get(), policy, depth)) {
            typename Direction::Holder holder(stream, name);
            // The transfer stands to the left of && so that it still runs after an earlier
            // failure; swapped round, one failed attribute would stop the rest from being moved.
            ok = Direction::Value(*item.Get(), holder) && ok;
        }
    }
    return ok;
}

// The nested ".meta" object on the way out. Lives for one WriteObject call.
class CMetaDataValueSerializer final : public virtual Serialization::ISerialize
{
public:
    // Keeps a reference to the metadata and a bare pointer to the policy, so both must outlive the
    // adapter. The depth passed in is already that of the attributes inside, one more than that of
    // the object being written.
    CMetaDataValueSerializer(const Runtime::INamedObjectsFactory& metadata, int first,
                             const IDataModelPersistencyPolicy* policy, int depth)
        : m_metadata(metadata), m_first(first), m_policy(policy), m_depth(depth)
    {
    }

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        return TransferAttributes<SaveDirection>(stream, m_metadata, m_first, m_policy, m_depth);
    }

private:
    const Runtime::INamedObjectsFactory& m_metadata;
    int m_first;
    const IDataModelPersistencyPolicy* m_policy;
    int m_depth;
};

// The nested ".meta" object on the way in. Records that the stream called it, so that a
// missing object can be read from an empty stream instead.
class CMetaDataValueDeserializer final : public virtual Serialization::IDeSerialize
{
public:
    CMetaDataValueDeserializer(const Runtime::INamedObjectsFactory& metadata, int first,
                               const IDataModelPersistencyPolicy* policy, int depth)
        : m_metadata(metadata), m_first(first), m_policy(policy), m_depth(depth)
    {
    }

    bool WasCalled() const { return m_called; }

    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        // Set before the transfer, so that a nested object which was found but failed to read
        // still counts as called, and ReadMetadata does not then run the attributes a second time
        // from an empty stream.
        m_called = true;
        return TransferAttributes<LoadDirection>(stream, m_metadata, m_first, m_policy, m_depth);
    }

private:
    const Runtime::INamedObjectsFactory& m_metadata;
    int m_first;
    const IDataModelPersistencyPolicy* m_policy;
    int m_depth;
    bool m_called = false;
};

// Whether the attribute opens a ".meta" object on the way out: the policy lets its name through,
// it can be written, and its own description is to be saved.
bool OpensMetadataForSave(const Runtime::INamedObjectsFactory& metadata, const char* name,
                          const Containers::IConstNamedAttributes* context,
                          const IDataModelPersistencyPolicy* policy)
{
    if (policy && !policy->MaySaveAttribute(context, &metadata, name))
        return false;
    // The item is obtained just to see whether it exists in this form; the temporary gives it back
    // at the end of the condition.
    if (!TMetadataItem<IValueSerializable>(&metadata, name))
        return false;
    if (!policy)
        return true;
    // Without this question an object could be opened for an attribute whose value the policy then
    // holds back.
    TMetadataItem<IConstObjectInfo> description(&metadata, name);
    return policy->ShouldSave(context, description.Get());
}

// The loading counterpart does not ask ShouldLoad. ReadMetadata asks that for an attribute later,
// once the attribute's own nested metadata has been read.
bool OpensMetadataForLoad(const Runtime::INamedObjectsFactory& metadata, const char* name,
                          const Containers::IConstNamedAttributes* context,
                          const IDataModelPersistencyPolicy* policy)
{
    if (policy && !policy->MayLoadAttribute(context, &metadata, name))
        return false;
    return static_cast<bool>(TMetadataItem<IValueDeSerialize>(&metadata, name));
}

// The index of the first attribute that qualifies, or -1.
template <class Qualifies>
int FindFirstAttribute(const Runtime::INamedObjectsFactory& metadata, Qualifies qualifies)
{
    // Having no iterator gives the same -1 as having no qualifying attribute, so the callers open
    // no nested object in either case.
    std::unique_ptr<NamesIterator> names(metadata.CreateNamesIterator());
    if (!names)
        return -1;
    int index = 0;
    // With names a, b, c of which c alone qualifies, the result is 2, and NamesFrom then calls
    // Next twice to stand on c again. This relies on the metadata listing its names in the same
    // order for both iterators.
    for (names->First(); !names->IsDone(); names->Next(), ++index) {
        if (qualifies(names->GetValue()))
            return index;
    }
    return -1;
}

// Writes name + ".meta" when an attribute qualifies; returns whether the value is to be written.
bool WriteMetadata(IWriteDataStream& stream, const char* name, const IConstObjectInfo* description,
                   const IDataModelPersistencyPolicy* policy, int depth)
{
    const Runtime::INamedObjectsFactory* metadata = description ? description->GetMetadata() : nullptr;
    // Depths 0 to 7 may open a nested object, so at most eight lie inside one another. At depth 8
    // the metadata is left out, but the decision about the value below is still made.
    if (metadata && depth < kMaxMetadataDepth) {
        // The search comes first so that no empty nested object is written when nothing qualifies.
        const int first = FindFirstAttribute(*metadata, [&](const char* attribute) {
            return OpensMetadataForSave(*metadata, attribute, stream.GetContext(), policy);
        });
        if (first >= 0) {
            CMetaDataValueSerializer adapter(*metadata, first, policy, depth + 1);
            stream.WriteObject(MetadataKey(name).GetString(), adapter);
        }
    }
    // Without a policy the value is written. The result speaks of the value alone: it may be false
    // although metadata was written just above, and true although there was none.
    return !policy || policy->ShouldSave(stream.GetContext(), description);
}

// Reads name + ".meta" (defaults from a complete stream that lacks it); returns whether the
// value is to be read, decided with the attributes just restored.
bool ReadMetadata(IReadDataStream& stream, const char* name, const IConstObjectInfo* description,
                  const IDataModelPersistencyPolicy* policy, int depth)
{
    const Runtime::INamedObjectsFactory* metadata = description ? description->GetMetadata() : nullptr;
    if (metadata && depth < kMaxMetadataDepth) {
        const int first = FindFirstAttribute(*metadata, [&](const char* attribute) {
            return OpensMetadataForLoad(*metadata, attribute, stream.GetContext(), policy);
        });
        // When no attribute can be loaded, the stream is not asked for the nested object at all.
        if (first >= 0) {
            CMetaDataValueDeserializer adapter(*metadata, first, policy, depth + 1);
            stream.ReadObject(MetadataKey(name).GetString(), adapter);
            // An incremental stream that lacks the object leaves the attributes as they are. With
            // a complete stream, the same adapter runs again over an empty one with the same
            // context, so the same attributes and policy tests apply as if the object had been
            // there.
            if (!adapter.WasCalled() && !stream.IsIncremental()) {
                Serialization::CEmptyDataObject empty(stream.GetContext(), false);
                adapter.DeSerializeFrom(empty);
            }
        }
    }
    return !policy || policy->ShouldLoad(stream.GetContext(), description);
}

// Groups may hold groups; one that ends up inside itself stops here.
constexpr int kMaxGroupDepth = 32;

// Tries the kinds one after another rather than stopping at the first, so an object that answers
// several has each of them reset. An object that answers none is left untouched and gives false.
bool ResetObject(Runtime::IDynamicObject& object, int depth)
{
    bool reset = false;
    // The interface asked for is the writable one, so an object that can merely be read is not
    // changed. The default comes from the object's own description.
    if (auto* param = Runtime::GetInterface<ICaptureParam>(object)) {
        param->SetValue(param->GetInfo().GetDefault());
        reset = true;
    }
    if (auto* text = Runtime::GetInterface<ICaptureString>(object)) {
        text->SetValue(text->GetInfo().GetDefault());
        reset = true;
    }
    if (auto* curve = Runtime::GetInterface<ICaptureCurve>(object)) {
        curve->SetValue(curve->GetInfo().GetDefaultValue());
        reset = true;
    }
    if (auto* surface = Runtime::GetInterface<ICaptureSurface>(object)) {
        surface->SetValue(surface->GetInfo().GetDefaultValue());
        reset = true;
    }
    if (auto* property = Runtime::GetInterface<ICaptureCustomProperty>(object)) {
        property->SetValue(property->GetInfo().GetDefaultValue());
        reset = true;
    }
    if (auto* group = Runtime::GetInterface<IObjectsGroup>(object)) {
        // Groups at depths 0 to 31 pass the reset on to their members. One at depth 32 does not,
        // yet still reports true.
        if (depth < kMaxGroupDepth) {
            // By id, not with a live iterator: a reset runs the member's listeners, which may
            // change the group.
            for (const std::string& id : GetObjectIds(group->GetObjects())) {
                // The id is looked up afresh for each member, so one removed by an earlier
                // member's listeners is simply not found. The member's own result is dropped: a
                // group counts as reset even if it is empty or a member answers no writable kind.
                Runtime::WithObject(group->GetObjects(), id.c_str(),
                                    [&](Runtime::IDynamicObject& member) { ResetObject(member, depth + 1); });
            }
        }
        reset = true;
    }
    return reset;
}

// Returns false when there is no object, no deserializer or no name, or when reading the value
// fails. A value the policy holds back is not a failure and gives true.
bool DeSerializeObject(IReadDataStream& stream, Runtime::IDynamicObject* object, const char* name,
                       const IDataModelPersistencyPolicy* policy)
{
    auto* deserializer = object ? Runtime::GetInterface<IValueDeSerialize>(*object) : nullptr;
    if (!deserializer || !name)
        return false;
    // Metadata may already have been restored when this returns true, even though the value stays
    // as it was.
    if (!ReadMetadata(stream, name, DescriptionOf(object), policy, 0))
        return true;
    CReadDataStreamAttribute holder(stream, name);
    return deserializer->DeSerializeFrom(holder);
}

} // namespace

bool ReadNumberAttribute(const Runtime::INamedObjectsFactory* metadata, const char* name, double* value)
{
    // The item is held for the length of this function and given back on each way out, so the
    // number is copied before that.
    TMetadataItem<IConstCaptureParam> item(metadata, name);
    if (!item)
        return false;
    const double number = item->GetValue();
    // Comparisons with NaN are false, so if it were let through, a "persistent" attribute holding
    // NaN would exclude its object. Refused here, it reads as absent and the object stays
    // persistent.
    if (std::isnan(number))
        return false;
    // The pointer may be null when a caller wants to know only whether a usable number is there.
    if (value)
        *value = number;
    return true;
}

bool ReadTextAttribute(const Runtime::INamedObjectsFactory* metadata, const char* name,
                       Core::CCharString* text)
{
    TMetadataItem<IConstCaptureString> item(metadata, name);
    if (!item)
        return false;
    if (text) {
        // The text is taken while the item is still held, since the pointer comes from the item.
        const char* value = item->GetValue();
        *text = value ? value : "";
    }
    return true;
}

// The default is the reverse of IsAttributeSet: with no usable attribute the answer is true. So
// absent or 1 gives true, while 0 or -1 gives false.
bool IsObjectPersistent(const IConstObjectInfo* description)
{
    double value = 0;
    if (!description || !ReadNumberAttribute(description->GetMetadata(), kPersistentAttribute, &value))
        return true;
    return value > 0;
}

// Here absence means false, so an object without the attribute is writable as far as this check
// goes.
bool IsObjectReadOnly(const IConstObjectInfo* description)
{
    return IsAttributeSet(description, kReadOnlyAttribute);
}

bool IsObjectReference(const IConstObjectInfo* description)
{
    return IsAttributeSet(description, kIsReferenceAttribute);
}

// A null object or one without a description has no priority, and DeSerializeObjects reads it in
// the second pass.
bool HasPersistencePriority(const Runtime::IDynamicObject* object)
{
    return IsAttributeSet(DescriptionOf(object), kPersistencePriorityAttribute);
}

TICaptureObject<double, Objects::IConstParamInfo>*
GetLockedAttribute(const Runtime::INamedObjectsFactory* metadata)
{
    TMetadataItem<ICaptureParam> item(metadata, kLockedAttribute);
    // Release empties the holder, so its destructor does not give the item back to the metadata
    // while the caller is using it.
    return item.Release();
}

bool SerializeObjects(IWriteDataStream& stream, const Runtime::IConstDynamicObjectsDictionary& objects,
                      const IDataModelPersistencyPolicy* policy)
{
    std::unique_ptr<Containers::IConstIterator<Runtime::IDynamicObject>> items(
        objects.CreateConstObjectsIterator());
    std::unique_ptr<NamesIterator> names(objects.CreateNamesIterator());
    if (!items || !names)
        return false;

    bool ok = true;
    // Objects and names come from two separate iterators moved in step, so the pairing holds only
    // while the dictionary lists both in the same order. The loop ends with the shorter of the
    // two.
    for (items->First(), names->First(); !items->IsDone() && !names->IsDone(); items->Next(), names->Next()) {
        const Runtime::IDynamicObject* object = items->GetValue();
        const char* name = names->GetValue();
        const auto* serializer =
            object ? static_cast<const Serialization::IValueSerialize*>(object->GetInterface(
                         Runtime::TInterfaceTraits<Serialization::IValueSerialize>::kInterfaceId))
                   : nullptr;
        if (!serializer || !name) {
            ok = false; // the others are still written
            continue;
        }
        // A false answer skips the value but not the metadata, which has been written by then, and
        // it leaves the result as it was.
        if (WriteMetadata(stream, name, DescriptionOf(object), policy, 0)) {
            CWriteDataStreamAttribute holder(stream, name);
            // The value is written first and combined afterwards, so a failure is remembered
            // without stopping the later objects.
            ok = serializer->SerializeTo(holder) && ok;
        }
    }
    return ok;
}

bool DeSerializeObjects(IReadDataStream& stream, const Runtime::IConstDynamicObjectsDictionary& objects,
                        const IDataModelPersistencyPolicy* policy)
{
    // The priorities are taken once, before anything is read, so that an attribute restored in
    // the first pass cannot make an object be read twice or not at all. Objects are looked up
    // again when their turn comes: reading a value runs its listeners, which may remove (and
    // delete) other objects of the dictionary; one that is gone is skipped.
    struct Entry
    {
        std::string name;
        bool priority;
        bool present; // an entry without an object fails, as one without a deserializer does
    };
    std::vector<Entry> entries;
    // The ids are the dictionary's at this moment; an object added under a new id while values are
    // being read is not picked up.
    for (std::string& name : GetObjectIds(objects)) {
        bool priority = false;
        // The callback has finished by the time WithObject returns, so priority is settled before
        // the entry is stored. If no object is found it stays false, which puts the entry in the
        // second pass.
        const bool present = Runtime::WithObject(objects, name.c_str(), [&](Runtime::IDynamicObject& object) {
            priority = HasPersistencePriority(&object);
        });
        entries.push_back({std::move(name), priority, present});
    }

    bool ok = true;
    // The list is walked twice and an entry is handled in just one of the walks. With a, b, c of
    // which b has priority, the order of reading is b, a, c.
    for (const bool priorityPass : {true, false}) {
        for (const Entry& entry : entries) {
            if (entry.priority != priorityPass)
                continue;
            const bool found =
                Runtime::WithObject(objects, entry.name.c_str(), [&](Runtime::IDynamicObject& object) {
                    ok = DeSerializeObject(stream, &object, entry.name.c_str(), policy) && ok;
                });
            // Two kinds of absence are told apart. An object that was there at the start and has
            // since gone is skipped and leaves the result alone; a name that had no object from
            // the start goes through with null, which makes the result false.
            if (!found && !entry.present)
                ok = DeSerializeObject(stream, nullptr, entry.name.c_str(), policy) && ok;
        }
    }
    return ok;
}

// For an owner that stores the value itself: it calls this first and writes the value under the
// same name only on true. Depth starts at 0, as for an object of a dictionary.
bool SaveObjectMetadata(IWriteDataStream& stream, const char* name, const IConstObjectInfo* description,
                        const IDataModelPersistencyPolicy* policy)
{
    return WriteMetadata(stream, name, description, policy, 0);
}

// The owner must call this before reading its value, and leave the value as it is on false.
bool LoadObjectMetadata(IReadDataStream& stream, const char* name, const IConstObjectInfo* description,
                        const IDataModelPersistencyPolicy* policy)
{
    return ReadMetadata(stream, name, description, policy, 0);
}

// Starts the depth count at 0; the object passed in need not be a group.
bool ResetToDefaults(Runtime::IDynamicObject& object)
{
    return ResetObject(object, 0);
}

const char* GetConstTypeId(const Runtime::IDynamicObject& object)
{
    using Runtime::TInterfaceTraits;
    // The order decides the answer for an object of several kinds: one that is both a parameter
    // and a group is reported as a parameter. These are the read-only interfaces, so an object
    // that ResetToDefaults leaves alone can still have an id here.
    static constexpr const char* kIds[] = {
        TInterfaceTraits<IConstCaptureParam>::kInterfaceId,
        TInterfaceTraits<IConstCaptureString>::kInterfaceId,
        TInterfaceTraits<
            TIConstCaptureObject<const Math::IFunction&, Objects::IConstCurveInfo>>::kInterfaceId,
        TInterfaceTraits<
            TIConstCaptureObject<const Math::IBinaryFunction&, Objects::IConstSurfaceInfo>>::kInterfaceId,
        TInterfaceTraits<TIConstCaptureObject<const Objects::IDynamicPropertyValue&,
                                              Objects::IConstCustomPropertyInfo>>::kInterfaceId,
        TInterfaceTraits<IConstObjectsGroup>::kInterfaceId,
    };
    for (const char* id : kIds) {
        // The pointer returned is the interface's own constant, so the caller must not free it.
        if (object.GetInterface(id))
            return id;
    }
    return nullptr;
}

} // namespace Orlo::DataModel
