#include "datamodel/custom_property_capture.h"

#include "core/text_utilities.h"

namespace Orlo::DataModel::Objects {

CCaptureCustomProperty::CCaptureCustomProperty(IValueLoaderProvider* provider) : m_loader(provider) {}

CCaptureCustomProperty::~CCaptureCustomProperty() = default;

void CCaptureCustomProperty::WriteValue(const IDynamicPropertyValue& value)
{
    m_loader.Write(GetHolder(), GetInfo(), value);
}

char* CCaptureCustomProperty::GetValueText() const
{
    return CoreUtilities::DuplicateString(GetInfo().GetName());
}

void CCaptureCustomProperty::SetValueText(const char*) {}

} // namespace Orlo::DataModel::Objects
