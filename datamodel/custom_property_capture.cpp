#include "datamodel/custom_property_capture.h"

#include "core/text_utilities.h"

namespace Orlo::DataModel::Objects {

CCaptureCustomProperty::CCaptureCustomProperty(IValueLoaderProvider* provider) : m_provider(provider) {}

CCaptureCustomProperty::~CCaptureCustomProperty() = default;

void CCaptureCustomProperty::WriteValue(const IDynamicPropertyValue& value)
{
    // A provider that declined is asked again on the next write.
    if (m_provider && !m_loader) {
        m_loader.reset(m_provider->CreateValueLoader(value));
        if (m_loader)
            m_loader->SetInfo(GetInfo());
    }
    if (!m_loader) {
        GetHolder().SetValue(value);
        return;
    }
    // The loader sees every value, also one equal to the held value, which the clone then
    // replaces without a change event.
    std::unique_ptr<IDynamicPropertyValue> clone(value.Clone());
    if (!clone)
        return;
    m_loader->Load(clone.get());
    GetHolder().SetValue(clone.release(), 1);
}

char* CCaptureCustomProperty::GetValueText() const
{
    return CoreUtilities::DuplicateString(GetInfo().GetName());
}

void CCaptureCustomProperty::SetValueText(const char*) {}

} // namespace Orlo::DataModel::Objects
