/*
 * Keeps a custom property's description together with a default value that it alone owns. Values
 * come in by reference and pass through one cloning helper, which puts an empty value where a
 * clone yields nothing, so the default can be dereferenced at any time. Constructors fill a new
 * description without notifying, while the setter, assignment and both copy calls end in a change
 * notification.
 */
#include "datamodel/custom_property_info.h"

#include <cstring>

#include "core/object_registry.h"

namespace Orlo::DataModel::Objects {

ORLO_REGISTER_FACTORY(CEmptyDynamicPropertyValue, IDynamicPropertyValue);

namespace {

// Guards the rule that m_default is never null: GetDefaultValue dereferences it without a check.
std::unique_ptr<IDynamicPropertyValue> CloneOrEmpty(const IDynamicPropertyValue& value)
{
    std::unique_ptr<IDynamicPropertyValue> clone(value.Clone());
    if (!clone)
        clone = std::make_unique<CEmptyDynamicPropertyValue>();
    return clone;
}

} // namespace

// CEmptyDynamicPropertyValue

void* CEmptyDynamicPropertyValue::GetInterface(const char* interfaceId)
{
    // The cast to const picks the other overload; without it this method would call itself
    // forever.
    return const_cast<void*>(static_cast<const CEmptyDynamicPropertyValue*>(this)->GetInterface(interfaceId));
}

const void* CEmptyDynamicPropertyValue::GetInterface(const char* interfaceId) const
{
    if (!interfaceId || std::strcmp(interfaceId, kClassId) != 0)
        return nullptr;
    // Converted to the interface before it becomes void, so a caller has to cast the result back
    // to IDynamicPropertyValue and to no other base.
    return static_cast<const IDynamicPropertyValue*>(this);
}

bool CEmptyDynamicPropertyValue::SerializeTo(Serialization::IWriteDataStream&) const
{
    return true;
}

bool CEmptyDynamicPropertyValue::DeSerializeFrom(Serialization::IReadDataStream&)
{
    return true;
}

IDynamicPropertyValue* CEmptyDynamicPropertyValue::Clone() const
{
    return new CEmptyDynamicPropertyValue();
}

bool CEmptyDynamicPropertyValue::IsEqual(const IDynamicPropertyValue& other) const
{
    return other.GetInterface(kClassId) != nullptr;
}

// CCustomPropertyInfo

CCustomPropertyInfo::CCustomPropertyInfo(const char* name, const char* description,
                                         const Runtime::IClonableNamedObjectsFactory* metadata)
    : CObjectInfo(name, description, metadata), m_default(std::make_unique<CEmptyDynamicPropertyValue>())
{
}

CCustomPropertyInfo::CCustomPropertyInfo(const IConstCustomPropertyInfo& source)
    : m_default(CloneOrEmpty(source.GetDefaultValue()))
{
    // The default is already cloned in the initializer list, so only the inherited description
    // part is left to copy.
    CopyFromSilently(&source);
}

// The cast selects the interface constructor; a plain other would make this constructor delegate
// to itself.
CCustomPropertyInfo::CCustomPropertyInfo(const CCustomPropertyInfo& other)
    : CCustomPropertyInfo(static_cast<const IConstCustomPropertyInfo&>(other))
{
}

CCustomPropertyInfo& CCustomPropertyInfo::operator=(const CCustomPropertyInfo& other)
{
    CopyFrom(static_cast<const IConstCustomPropertyInfo&>(other));
    return *this;
}

CCustomPropertyInfo::~CCustomPropertyInfo() = default;

void CCustomPropertyInfo::SetDefaultValue(const IDynamicPropertyValue& value)
{
    // Cloned before the old default goes: value may be this description's own default.
    m_default = CloneOrEmpty(value);
    NotifyChanged();
}

void CCustomPropertyInfo::CopyFrom(const IConstCustomPropertyInfo& source)
{
    // Copying onto itself leaves name, metadata and default alone, yet listeners are still
    // notified, as they are for a null source.
    if (&source != this) {
        CopyFromSilently(&source);
        m_default = CloneOrEmpty(source.GetDefaultValue());
    }
    NotifyChanged();
}

void CCustomPropertyInfo::CopyFrom(const IConstCustomPropertyInfo* source)
{
    if (source) {
        CopyFrom(*source);
        return;
    }
    NotifyChanged();
}

} // namespace Orlo::DataModel::Objects
