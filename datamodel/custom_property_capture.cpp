#include "datamodel/custom_property_capture.h"

#include <utility>

#include "core/text_utilities.h"

namespace Orlo::DataModel::Objects {

CCaptureCustomProperty::CCaptureCustomProperty(IValueLoaderProvider* provider) : m_loader(provider) {}

CCaptureCustomProperty::~CCaptureCustomProperty() = default;

void CCaptureCustomProperty::WriteValue(const IDynamicPropertyValue& value)
{
    m_loader.Write(GetHolder(), GetInfo(), value);
}

CChargedCaptureCustomProperty::CChargedCaptureCustomProperty(std::shared_ptr<Core::CMemoryShare> share,
                                                             const char* what)
{
    m_charge.Open(std::move(share), what);
}

void CChargedCaptureCustomProperty::WriteValue(const IDynamicPropertyValue& value)
{
    const uint64_t wanted = Core::CountStoredBytes(value);
    if (wanted > m_charge.GetHeld() && !m_charge.Take(wanted - m_charge.GetHeld()))
        return;
    CCaptureCustomProperty::WriteValue(value);
    // What is stored now: a listener may have written another value meanwhile.
    const uint64_t stored = Core::CountStoredBytes(GetValue());
    if (stored < m_charge.GetHeld())
        m_charge.Give(m_charge.GetHeld() - stored);
}

char* CCaptureCustomProperty::GetValueText() const
{
    return CoreUtilities::DuplicateString(GetInfo().GetName());
}

void CCaptureCustomProperty::SetValueText(const char*) {}

} // namespace Orlo::DataModel::Objects
