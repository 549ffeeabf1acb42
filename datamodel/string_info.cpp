/*
 * Keeps a private copy of a default text beside the general object description and notifies
 * listeners on changes. Copying from another description goes through the pointer overload of
 * CopyFrom, which the reference overload and assignment both call.
 */
#include "datamodel/string_info.h"

#include "core/text_utilities.h"

namespace Orlo::DataModel::Objects {

CStringInfo::CStringInfo(const char* name, const char* description, const char* defaultText,
                         const Runtime::IClonableNamedObjectsFactory* metadata)
    : CObjectInfo(name, description, metadata), m_default(CoreUtilities::DuplicateString(defaultText))
{
}

CStringInfo::CStringInfo(const CStringInfo& other)
    : IConstObjectInfo(), IObjectInfo(), IConstStringInfo(), IStringInfo(), CObjectInfo(other),
      m_default(CoreUtilities::DuplicateString(other.m_default.get()))
{
}

CStringInfo& CStringInfo::operator=(const CStringInfo& other)
{
    // Self-assignment copies nothing but still notifies.
    static_cast<IStringInfo*>(this)->CopyFrom(static_cast<const IConstStringInfo*>(&other));
    return *this;
}

CStringInfo::~CStringInfo() = default;

const char* CStringInfo::GetDefault() const
{
    return m_default ? m_default.get() : "";
}

void CStringInfo::SetDefault(const char* text)
{
    // Copied before the old text is freed: text may point into this description's own default.
    if (text != m_default.get())
        m_default.reset(CoreUtilities::DuplicateString(text));
    // Notifies even when the text is unchanged.
    NotifyChanged();
}

void CStringInfo::CopyFrom(const IConstStringInfo* source)
{
    if (source && source != this) {
        // The silent copy leaves the notification to the end, so listeners run once and already
        // see the new default.
        CopyFromSilently(source);
        // A source without a default gives an empty text, not none.
        const char* text = source->GetDefault();
        // The duplicate is made before reset frees the old text.
        m_default.reset(CoreUtilities::DuplicateString(text ? text : ""));
    }
    NotifyChanged();
}

void CStringInfo::CopyFrom(const IConstStringInfo& source)
{
    static_cast<IStringInfo*>(this)->CopyFrom(&source);
}

} // namespace Orlo::DataModel::Objects
