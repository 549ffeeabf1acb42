/*
 * Routes each write through the loader slot, which may load a clone before the holder takes it.
 * The charged variant wraps that write: it secures memory for the incoming value first, then trims
 * the charge to what is held.
 */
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
    // Asked before the base write, so a refusal leaves the held value untouched and no loader sees
    // the new one.
    if (!m_charge.HoldAtLeast(Core::CountStoredBytes(value)))
        return;
    CCaptureCustomProperty::WriteValue(value);
    // What is stored now: a listener may have written another value meanwhile.
    m_charge.HoldAtMost(Core::CountStoredBytes(GetValue()));
}

char* CCaptureCustomProperty::GetValueText() const
{
    return CoreUtilities::DuplicateString(GetInfo().GetName());
}

void CCaptureCustomProperty::SetValueText(const char*) {}

} // namespace Orlo::DataModel::Objects
