/*
 * Answers whether an object or one of its attributes takes part in a save or load. The object
 * checks let anything without metadata through, then combine the object's own persistence with its
 * context list; loading also weighs the lock. The attribute checks look only at the lock flag.
 * Both routes end in the same list matching, and nothing is kept between calls.
 */
#include "datamodel/persistency_policy.h"

#include <cstring>

#include "core/char_string.h"
#include "core/named_attributes.h"
#include "core/text_utilities.h"
#include "datamodel/object_info.h"
#include "datamodel/object_metadata.h"

namespace Orlo::DataModel {

namespace {

// The purpose of the operation, or null when there is none. An empty value is a purpose that no
// list names.
const char* CurrentContext(const Containers::IConstNamedAttributes* context)
{
    return context ? context->GetValue(kApplicativeContext) : nullptr;
}

// Only exactly 1 locks: an absent attribute, 0 or 2 leaves the object unlocked.
bool IsLockedBy(const Runtime::INamedObjectsFactory* metadata)
{
    double locked = 0;
    return ReadNumberAttribute(metadata, kLockedAttribute, &locked) && locked == 1;
}

} // namespace

IDataModelPersistencyPolicy& CDataModelPersistencyPolicy::GetDefault()
{
    static CDataModelPersistencyPolicy instance;
    return instance;
}

bool CDataModelPersistencyPolicy::ContextMatches(const Containers::IConstNamedAttributes* context,
                                                 const char* list)
{
    const char* current = CurrentContext(context);
    if (!list)
        return false;
    // The sign inverts the whole list, not just its first word: "-Preset;Undo" rejects "Preset"
    // and "Undo" but accepts "Init", and accepts a missing context too.
    if (*list == '-')
        return !current || !CoreUtilities::ContainsWord(current, list + 1, ';');
    if (*list == '+')
        ++list;
    return current && CoreUtilities::ContainsWord(current, list, ';');
}

bool CDataModelPersistencyPolicy::PersistenceApplies(const Containers::IConstNamedAttributes* context,
                                                     const Runtime::INamedObjectsFactory* metadata)
{
    // Must come before the list is read: a plain list such as "Preset" matches no missing context,
    // so the object would be left out.
    if (!CurrentContext(context))
        return true;
    Core::CCharString list;
    if (!ReadTextAttribute(metadata, kPersistenceContextAttribute, &list))
        return true;
    return ContextMatches(context, list.GetString());
}

bool CDataModelPersistencyPolicy::LockApplies(const Containers::IConstNamedAttributes* context,
                                              const Runtime::INamedObjectsFactory* metadata)
{
    // Without this exit an inverted list such as "-Undo" would match the missing context and the
    // lock would apply.
    if (!CurrentContext(context))
        return false;
    Core::CCharString list;
    if (!ReadTextAttribute(metadata, kLockContextAttribute, &list))
        list = kPresetContext;
    return ContextMatches(context, list.GetString());
}

bool CDataModelPersistencyPolicy::MaySaveAttribute(const Containers::IConstNamedAttributes* context,
                                                   const Runtime::INamedObjectsFactory* metadata,
                                                   const char* name) const
{
    // The lock's value is not consulted, so "locked" is withheld even when it is 0. A null name is
    // allowed through.
    return !(name && std::strcmp(name, kLockedAttribute) == 0 && LockApplies(context, metadata));
}

bool CDataModelPersistencyPolicy::MayLoadAttribute(const Containers::IConstNamedAttributes* context,
                                                   const Runtime::INamedObjectsFactory* metadata,
                                                   const char* name) const
{
    return MaySaveAttribute(context, metadata, name);
}

bool CDataModelPersistencyPolicy::ShouldSave(const Containers::IConstNamedAttributes* context,
                                             const IConstObjectInfo* description) const
{
    const Runtime::INamedObjectsFactory* metadata = description ? description->GetMetadata() : nullptr;
    if (!metadata)
        return true;
    // The lock plays no part here: a locked object is still written to a preset and is skipped
    // only on loading.
    return IsObjectPersistent(description) && PersistenceApplies(context, metadata);
}

bool CDataModelPersistencyPolicy::ShouldLoad(const Containers::IConstNamedAttributes* context,
                                             const IConstObjectInfo* description) const
{
    const Runtime::INamedObjectsFactory* metadata = description ? description->GetMetadata() : nullptr;
    if (!metadata)
        return true;
    if (!IsObjectPersistent(description) || !PersistenceApplies(context, metadata))
        return false;
    // With "locked" at 1 and no "lock_context", a "Preset" load is refused while an "Undo" load
    // still restores the object.
    return !IsLockedBy(metadata) || !LockApplies(context, metadata);
}

} // namespace Orlo::DataModel
