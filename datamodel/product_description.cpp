#include "datamodel/product_description.h"

#include "core/text_utilities.h"

namespace Orlo::DataModel::Objects {

CProductInfo::CProductInfo(const char* vendor, const char* name, const char* version, const char* copyright,
                           const char* description)
    : CObjectInfo(name, description), m_vendor(vendor), m_version(CoreUtilities::DuplicateString(version)),
      m_copyright(CoreUtilities::DuplicateString(copyright))
{
}

CProductInfo::CProductInfo(const IConstProductInfo& source)
    : CObjectInfo(static_cast<const IConstObjectInfo&>(source)), m_vendor(source.GetVendor()),
      m_version(CoreUtilities::DuplicateString(source.GetVersion())),
      m_copyright(CoreUtilities::DuplicateString(source.GetCopyright())), m_shortName(source.GetShortName()),
      m_updatesAddress(source.GetUpdatesAddress()), m_skinsAddress(source.GetSkinsAddress())
{
}

// The fallback short name becomes a stored one: copy a description named "Synth" without a short
// name, rename the copy "Synth 2", and its short name stays "Synth".
CProductInfo::CProductInfo(const CProductInfo& other)
    : CProductInfo(static_cast<const IConstProductInfo&>(other))
{
}

CProductInfo& CProductInfo::operator=(const CProductInfo& other)
{
    CopyFrom(static_cast<const IConstProductInfo&>(other));
    return *this;
}

CProductInfo::~CProductInfo() = default;

const char* CProductInfo::GetShortName() const
{
    // Chosen on each call, so an unset short name follows later renames.
    return m_shortName.IsEmpty() ? GetName() : m_shortName.GetString();
}

// No comparison: every call notifies, the same text too.
void CProductInfo::SetVersion(const char* version)
{
    // Copied before the old text is freed: version may point into this description's own text.
    m_version.reset(CoreUtilities::DuplicateString(version));
    NotifyChanged();
}

void CProductInfo::SetCopyright(const char* copyright)
{
    // Copied before the old text is freed, as the version.
    m_copyright.reset(CoreUtilities::DuplicateString(copyright));
    NotifyChanged();
}

void CProductInfo::SetVendor(const char* vendor)
{
    if (m_vendor == vendor)
        return;
    m_vendor = Core::CCharString(vendor);
    NotifyChanged();
}

void CProductInfo::SetShortName(const char* shortName)
{
    // Compares with the stored text, not with GetShortName(): passing the current name while none
    // is stored still stores it and notifies.
    if (m_shortName == shortName)
        return;
    m_shortName = Core::CCharString(shortName);
    NotifyChanged();
}

void CProductInfo::CopyFrom(const IConstProductInfo& source)
{
    CopyFromSilently(&source);
    SetDescription(source.GetDescription());
    SetCopyright(source.GetCopyright());
    SetName(source.GetName());
    SetShortName(source.GetShortName());
    SetVersion(source.GetVersion());
    SetVendor(source.GetVendor());
    // The two address setters do not notify; the closing NotifyChanged announces them.
    SetUpdatesAddress(source.GetUpdatesAddress());
    SetSkinsAddress(source.GetSkinsAddress());
    NotifyChanged();
}

} // namespace Orlo::DataModel::Objects
