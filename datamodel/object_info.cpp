/*
 * Stores the descriptions of model objects and parameters as private copies and fires one changed
 * event after a setter or copy has finished. Each public copy is built from silent steps followed
 * by a single notification, so listeners do not see a half-copied state. CParamInfo adds type,
 * unit, range, default, converter and position mapper to the base description. Its built-in mapper
 * is updated with every change of type or range, even while another mapper is installed, so it can
 * be put back at any time.
 */
#include "datamodel/object_info.h"

#include "core/text_utilities.h"

namespace Orlo::DataModel {

namespace {

// Lets the getters keep their promise of never returning null while the stored text may still be
// none.
const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

// A private copy made before the old text is freed, so that a text taken from the description
// itself (or from inside it) is still readable while it is copied.
void ReplaceText(std::unique_ptr<char[]>& slot, const char* text)
{
    slot.reset(CoreUtilities::DuplicateString(text));
}

// The clone belongs to the caller; the callers here store it with ownership flag 1, so it is
// deleted along with the description.
const Runtime::IClonableNamedObjectsFactory*
CloneMetadata(const Runtime::IClonableNamedObjectsFactory* metadata)
{
    return metadata ? metadata->Clone() : nullptr;
}

} // namespace

CObjectInfo::CObjectInfo(const char* name, const char* description,
                         const Runtime::IClonableNamedObjectsFactory* metadata)
    : m_name(CoreUtilities::DuplicateString(name)),
      m_description(CoreUtilities::DuplicateString(description)), m_metadata(CloneMetadata(metadata), 1)
{
}

// Reads the stored pointers rather than the getters, so a text that was never set stays none
// instead of turning into an empty copy. The changed event starts fresh, without the listeners of
// other.
CObjectInfo::CObjectInfo(const CObjectInfo& other)
    : IConstObjectInfo(), IObjectInfo(), m_name(CoreUtilities::DuplicateString(other.m_name.get())),
      m_description(CoreUtilities::DuplicateString(other.m_description.get())),
      m_metadata(CloneMetadata(other.GetMetadata()), 1)
{
}

CObjectInfo::CObjectInfo(const IConstObjectInfo& other)
    : m_name(CoreUtilities::DuplicateString(other.GetName())),
      m_description(CoreUtilities::DuplicateString(other.GetDescription())),
      m_metadata(CloneMetadata(other.GetMetadata()), 1)
{
}

CObjectInfo::~CObjectInfo() = default;

const char* CObjectInfo::GetName() const
{
    return OrEmpty(m_name.get());
}

const char* CObjectInfo::GetDescription() const
{
    return OrEmpty(m_description.get());
}

const Runtime::IClonableNamedObjectsFactory* CObjectInfo::GetMetadata() const
{
    return m_metadata.Get();
}

Core::IEventProvider& CObjectInfo::GetChangedEvent() const
{
    return m_changedEvent;
}

void CObjectInfo::SetName(const char* name)
{
    // The description's own pointer needs no copy, but listeners are still notified, as they are
    // when the new text equals the old one.
    if (name != m_name.get())
        ReplaceText(m_name, name);
    NotifyChanged();
}

void CObjectInfo::SetDescription(const char* description)
{
    if (description != m_description.get())
        ReplaceText(m_description, description);
    NotifyChanged();
}

void CObjectInfo::SetMetadata(const Runtime::IClonableNamedObjectsFactory* metadata)
{
    SetMetadataSilently(metadata);
    NotifyChanged();
}

void CObjectInfo::SetMetadataSilently(const Runtime::IClonableNamedObjectsFactory* metadata)
{
    // Cloned before the old factory goes: metadata may be this description's own.
    m_metadata.Set(CloneMetadata(metadata), 1);
}

void CObjectInfo::AttachMetadata(const Runtime::IClonableNamedObjectsFactory* metadata, bool owned)
{
    // With owned false the factory is only borrowed and must outlive its use here.
    m_metadata.Set(metadata, owned ? 1 : 0);
    NotifyChanged();
}

void CObjectInfo::CopyFrom(const IConstObjectInfo* other)
{
    CopyFromSilently(other);
    // Fires even when other is null or this description itself and nothing was copied.
    NotifyChanged();
}

void CObjectInfo::CopyFromSilently(const IConstObjectInfo* other)
{
    // A copy onto itself, or from nothing, leaves the description as it is.
    if (!other || other == this)
        return;
    CopyTextsSilently(*other);
    // A source without metadata removes the metadata held here.
    SetMetadataSilently(other->GetMetadata());
}

void CObjectInfo::CopyTextsFrom(const IConstObjectInfo& other)
{
    CopyTextsSilently(other);
    NotifyChanged();
}

void CObjectInfo::CopyTextsSilently(const IConstObjectInfo& other)
{
    // Needed here as well, since CopyTextsFrom arrives without a check of its own.
    if (&other == this)
        return;
    ReplaceText(m_name, other.GetName());
    ReplaceText(m_description, other.GetDescription());
}

CObjectInfo& CObjectInfo::Assign(const CObjectInfo& other)
{
    // The qualified name switches off virtual dispatch, so on a derived object this still copies
    // only texts and metadata.
    CObjectInfo::CopyFrom(&other);
    return *this;
}

bool CObjectInfo::IsEqual(const IConstObjectInfo& other) const
{
    return CoreUtilities::StringsEqual(m_name.get(), other.GetName()) &&
           CoreUtilities::StringsEqual(m_description.get(), other.GetDescription());
}

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

namespace {

bool IsTwoStateOrDiscrete(int type)
{
    return type == kParamTypeBoolean || type == kParamTypeDiscrete || type == kParamTypeTwoState;
}

// Exact comparison in which a NaN on either side counts as equal, so a NaN never replaces a
// stored value and a stored NaN is never replaced through the setters.
bool Differs(double a, double b)
{
    // With != a NaN would differ even from itself, and each such call would store it and notify.
    return a < b || a > b;
}

} // namespace

IParamValueToText* CreateDefaultValueToText(int type)
{
    // Under "%.0f" 2.6 prints as 3, which suits types that hold whole steps; under "%.2f" 0.256
    // prints as 0.26.
    return new CParamValueToText(IsTwoStateOrDiscrete(type) ? "%.0f" : "%.2f", false, "{value}");
}

// The built-in mapper is a member, so it is installed with flag 0 and must never be deleted
// through m_positionMapper. A converter or mapper passed in is owned from here on.
CParamInfo::CParamInfo(int type, double minimum, double maximum, double defaultValue, const char* name,
                       const char* unit, const char* description, IParamValueToText* converter,
                       IParamPositionMapper* mapper, const Runtime::IClonableNamedObjectsFactory* metadata)
    : CObjectInfo(name, description, metadata), m_type(type), m_unit(CoreUtilities::DuplicateString(unit)),
      m_min(minimum), m_max(maximum), m_default(defaultValue), m_builtInMapper(type, minimum, maximum),
      m_valueToText(converter ? converter : CreateDefaultValueToText(type), 1),
      m_positionMapper(mapper ? mapper : &m_builtInMapper, mapper ? 1 : 0)
{
}

// The converter and mapper holders are left empty by the initializers and filled in the body.
// Copying the pointers instead would leave this description using objects that other may delete.
CParamInfo::CParamInfo(const CParamInfo& other)
    : IConstObjectInfo(), IObjectInfo(), IConstParamInfo(), IParamInfo(), CObjectInfo(other),
      m_type(other.m_type), m_unit(CoreUtilities::DuplicateString(other.m_unit.get())), m_min(other.m_min),
      m_max(other.m_max), m_default(other.m_default), m_builtInMapper(other.m_builtInMapper)
{
    AdoptClonesOf(other);
}

// The cast selects the base constructor that works through the interface getters, so any
// implementation can be the source.
CParamInfo::CParamInfo(const IConstParamInfo& source)
    : CObjectInfo(static_cast<const IConstObjectInfo&>(source)), m_type(source.GetType()),
      m_unit(CoreUtilities::DuplicateString(source.GetUnit())), m_min(source.GetMin()),
      m_max(source.GetMax()), m_default(source.GetDefault()),
      m_builtInMapper(source.GetType(), source.GetMin(), source.GetMax())
{
    AdoptClonesOf(source);
}

CParamInfo::~CParamInfo() = default;

// m_type must already hold the new type, because the fallback converter is chosen from it.
void CParamInfo::AdoptClonesOf(const IConstParamInfo& source)
{
    // A source without converter or mapper (another implementation may have none) gives this
    // description the standard converter of its type and its built-in mapper.
    const IParamValueToText* converter = source.GetValueToText();
    m_valueToText.Set(converter ? converter->Clone() : CreateDefaultValueToText(m_type), 1);
    // If the source uses its own built-in mapper, that one is cloned too and owned here;
    // m_builtInMapper remains the one that SetPositionMapper(nullptr) returns to.
    const IParamPositionMapper* mapper = source.GetPositionMapper();
    if (mapper)
        m_positionMapper.Set(mapper->Clone(), 1);
    else
        m_positionMapper.Set(&m_builtInMapper, 0);
}

const char* CParamInfo::GetUnit() const
{
    return m_unit ? m_unit.get() : "";
}

// Affects the number type and the built-in mapper only; the installed converter stays as it is.
void CParamInfo::SetType(int type)
{
    if (type == m_type)
        return;
    m_type = type;
    m_builtInMapper.SetType(type);
    NotifyChanged();
}

void CParamInfo::SetUnit(const char* unit)
{
    // Copied before the old unit is freed: unit may be this description's own text.
    m_unit.reset(CoreUtilities::DuplicateString(unit));
    // Unlike the numeric setters, this notifies even when the unit is unchanged.
    NotifyChanged();
}

// The minimum is not compared with the maximum, so a range can be moved in two calls. Each call
// notifies separately, and listeners may see the state in between.
void CParamInfo::SetMin(double minimum)
{
    if (!Differs(minimum, m_min))
        return;
    m_min = minimum;
    // Updated before the notification, so a listener that maps a position through the built-in
    // mapper gets the new range.
    m_builtInMapper.SetMin(minimum);
    NotifyChanged();
}

void CParamInfo::SetMax(double maximum)
{
    if (!Differs(maximum, m_max))
        return;
    m_max = maximum;
    m_builtInMapper.SetMax(maximum);
    NotifyChanged();
}

// The value is stored as given, without clamping it to the range.
void CParamInfo::SetDefault(double value)
{
    if (!Differs(value, m_default))
        return;
    m_default = value;
    NotifyChanged();
}

// A converter passed with owned false must stay alive for as long as it is installed.
void CParamInfo::SetValueToText(IParamValueToText* converter, bool owned)
{
    // Everything that shows a value relies on a converter, so none means the standard one.
    if (converter)
        m_valueToText.Set(converter, owned ? 1 : 0);
    else
        m_valueToText.Set(CreateDefaultValueToText(m_type), 1);
    NotifyChanged();
}

void CParamInfo::SetPositionMapper(IParamPositionMapper* mapper, bool owned)
{
    if (mapper)
        m_positionMapper.Set(mapper, owned ? 1 : 0);
    else
        m_positionMapper.Set(&m_builtInMapper, 0);
    NotifyChanged();
}

void CParamInfo::CopyFrom(const IConstParamInfo* source)
{
    // A null source or a copy onto itself changes nothing, yet the notification below still goes
    // out once.
    if (source && source != this) {
        CopyFromSilently(source);
        CopyParamPartSilently(*source);
    }
    NotifyChanged();
}

void CParamInfo::CopyFrom(const IConstParamInfo& source)
{
    // The pointer overload is virtual, so a class that overrides it changes this form and Assign
    // too.
    static_cast<IParamInfo*>(this)->CopyFrom(&source);
}

CParamInfo& CParamInfo::Assign(const CParamInfo& other)
{
    // The cast names the overload for full parameter descriptions; the one for IConstObjectInfo
    // would copy texts and metadata alone.
    static_cast<IParamInfo*>(this)->CopyFrom(static_cast<const IConstParamInfo*>(&other));
    return *this;
}

void CParamInfo::CopyParamFrom(const IConstParamInfo& source)
{
    if (&source != this) {
        CopyTextsSilently(source);
        CopyParamPartSilently(source);
    }
    NotifyChanged();
}

// Callers rule out a copy onto itself and notify afterwards. The numbers are assigned without
// Differs, so a NaN in the source is taken over here, though the setters would ignore it.
void CParamInfo::CopyParamPartSilently(const IConstParamInfo& source)
{
    m_default = source.GetDefault();
    m_max = source.GetMax();
    m_builtInMapper.SetMax(m_max);
    m_min = source.GetMin();
    m_builtInMapper.SetMin(m_min);
    m_type = source.GetType();
    m_builtInMapper.SetType(m_type);
    m_unit.reset(CoreUtilities::DuplicateString(source.GetUnit()));
    // Comes last because its fallbacks depend on the type and range just copied.
    AdoptClonesOf(source);
}

} // namespace Orlo::DataModel::Objects
