#include "datamodel/string_capture.h"

#include "core/text_utilities.h"

namespace Orlo::DataModel::Objects {

CCaptureString::CCaptureString(const char* text)
{
    GetHolder().SetValue(text ? text : "");
}

void CCaptureString::StoreText(const char* text)
{
    GetHolder().StoreValue(text);
}

void CCaptureString::WriteValue(const char* text)
{
    if (CoreUtilities::StringsEqual(GetHolder().GetValue(), text))
        return;
    StoreText(text);
    GetHolder().GetProvider().Notify();
}

char* CCaptureString::GetValueText() const
{
    return CoreUtilities::DuplicateString(GetValue());
}

void CCaptureString::SetValueText(const char* text)
{
    SetValue(text);
}

} // namespace Orlo::DataModel::Objects
