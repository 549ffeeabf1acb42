#pragma once

#include "core/data_stream.h"
#include "core/named_objects_factory.h"
#include "core/type_info.h"

namespace Orlo::Core {
class CCharString;
} // namespace Orlo::Core

namespace Orlo::Runtime {
class IDynamicObject;
class IConstDynamicObjectsDictionary;
} // namespace Orlo::Runtime

// Saving and loading model objects together with their metadata, and the readers of the
// metadata attributes with a fixed meaning. Metadata is a named-objects factory: every item
// obtained from it is the caller's and is given back after use.
namespace Orlo::DataModel {

class IConstObjectInfo;
class IDataModelPersistencyPolicy;

// Attribute names with a fixed meaning.
constexpr const char* kPersistentAttribute = "persistent";
constexpr const char* kPersistenceContextAttribute = "persistence_context";
constexpr const char* kPersistencePriorityAttribute = "persistence_priority";
constexpr const char* kLockedAttribute = "locked";
constexpr const char* kLockContextAttribute = "lock_context";
constexpr const char* kReadOnlyAttribute = "read_only";
constexpr const char* kIsReferenceAttribute = "is_reference";

// An object's metadata travels under its key followed by this suffix, before the value.
constexpr const char* kMetadataKeySuffix = ".meta";

// One metadata item obtained by name and seen as I, or none. Gives the item back to the
// metadata (DestroyObject) when it dies. The metadata must outlive the holder.
template <class I> class TMetadataItem
{
public:
    TMetadataItem(const Runtime::INamedObjectsFactory* metadata, const char* name)
        : m_metadata(metadata),
          m_item(metadata && name ? static_cast<I*>(metadata->CreateObject(
                                        name, Runtime::TInterfaceTraits<I>::kInterfaceId, nullptr))
                                  : nullptr)
    {
    }
    TMetadataItem(const TMetadataItem&) = delete;
    TMetadataItem& operator=(const TMetadataItem&) = delete;
    ~TMetadataItem()
    {
        // Items are deleted by the factory that made them; one that does not know its own
        // interface id leaves it to us.
        if (m_item && !m_metadata->DestroyObject(m_item, Runtime::TInterfaceTraits<I>::kInterfaceId))
            delete m_item;
    }

    I* Get() const { return m_item; }
    I* operator->() const { return m_item; }
    explicit operator bool() const { return m_item != nullptr; }

    // Hands the item over; the caller deletes it.
    I* Release()
    {
        I* item = m_item;
        m_item = nullptr;
        return item;
    }

private:
    const Runtime::INamedObjectsFactory* m_metadata;
    I* m_item;
};

// A number item read through the read-only parameter interface. False (value untouched) when
// the item is absent, is no parameter, or holds NaN.
bool ReadNumberAttribute(const Runtime::INamedObjectsFactory* metadata, const char* name, double* value);
// A text item read through the read-only string interface; a null text reads as "". False
// (text untouched) when the item is absent or is no string.
bool ReadTextAttribute(const Runtime::INamedObjectsFactory* metadata, const char* name,
                       Core::CCharString* text);

// The description's number attribute counts as set when it is greater than 0.
// "persistent": absent (or no description) means persistent; 0 or less excludes the object.
bool IsObjectPersistent(const IConstObjectInfo* description);
bool IsObjectReadOnly(const IConstObjectInfo* description);
bool IsObjectReference(const IConstObjectInfo* description);
// Reads "persistence_priority" from the object's description.
bool HasPersistencePriority(const Runtime::IDynamicObject* object);

// The "locked" item as a writable parameter, so that it can be toggled: a new object owned by
// the caller, or null (also for a null metadata or a fixed, read-only lock).
TICaptureObject<double, Objects::IConstParamInfo>*
GetLockedAttribute(const Runtime::INamedObjectsFactory* metadata);

// Writes every object of the dictionary under its name, in the dictionary's order: first its
// qualifying metadata under name + ".meta" (omitted when no attribute qualifies), then its
// value when the policy allows (always without a policy). True when every object had a value
// serializer and every value written was written.
bool SerializeObjects(Serialization::IWriteDataStream& stream,
                      const Runtime::IConstDynamicObjectsDictionary& objects,
                      const IDataModelPersistencyPolicy* policy);
// Reads the objects back in two passes: those with "persistence_priority" first. Each object's
// metadata is read before its value, so restored attributes already decide whether the value
// is read. Metadata missing from a complete stream returns to its defaults.
bool DeSerializeObjects(Serialization::IReadDataStream& stream,
                        const Runtime::IConstDynamicObjectsDictionary& objects,
                        const IDataModelPersistencyPolicy* policy);

// The rule for one object kept under name by its owner's own serializer: writes its qualifying
// metadata under name + ".meta" and says whether its value is to be written.
bool SaveObjectMetadata(Serialization::IWriteDataStream& stream, const char* name,
                        const IConstObjectInfo* description, const IDataModelPersistencyPolicy* policy);
// Reads name + ".meta" (defaults from a complete stream that lacks it) and says whether the value
// is to be read, decided with the attributes just restored.
bool LoadObjectMetadata(Serialization::IReadDataStream& stream, const char* name,
                        const IConstObjectInfo* description, const IDataModelPersistencyPolicy* policy);

// Sets each writable kind that the object answers back to its description's default; a group
// resets every member, recursively. True when any kind was reset (always for a group).
bool ResetToDefaults(Runtime::IDynamicObject& object);
// The interface id of the first read-only kind the object answers (parameter, string, curve,
// surface, custom property, objects group), or null.
const char* GetConstTypeId(const Runtime::IDynamicObject& object);

} // namespace Orlo::DataModel
