#include "datamodel/param_capture.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "core/char_string.h"
#include "core/text_utilities.h"

namespace Orlo::DataModel::Objects {

double ClipParamValue(const IConstParamInfo& info, double value)
{
    const double minimum = info.GetMin();
    const double raised = minimum > value ? minimum : value;
    const double maximum = info.GetMax();
    return raised < maximum ? raised : maximum;
}

char* CreateParamValueText(const IConstParamInfo& info, double value)
{
    // Descriptions always carry a converter; the fallback keeps a broken one from crashing.
    std::unique_ptr<IParamValueToText> fallback;
    const IParamValueToText* converter = info.GetValueToText();
    if (!converter) {
        fallback.reset(CreateDefaultValueToText(info.GetType()));
        converter = fallback.get();
    }
    char* raw = nullptr;
    if (converter)
        converter->ValueToText(value, &raw);
    std::unique_ptr<char[]> number(raw);

    Core::CCharString text(number.get());
    const char* unit = info.GetUnit();
    if (unit && *unit) {
        text.Append(" ");
        text.Append(unit);
    }
    return CoreUtilities::DuplicateString(text.GetString());
}

bool ParseParamValueText(const IConstParamInfo& info, const char* text, double* value, bool nanToMaximum)
{
    const IParamValueToText* converter = info.GetValueToText();
    if (!text || !value || !converter)
        return false;
    double parsed = 0;
    // "nan" reads as a number that no host or editor field means, unless the caller clips it.
    if (!converter->TextToValue(text, &parsed) || (std::isnan(parsed) && !nanToMaximum))
        return false;
    *value = ClipParamValue(info, parsed);
    return true;
}

CCaptureParam::CCaptureParam() : m_infoListener(this, &CCaptureParam::OnInfoChanged)
{
    GetInfo().GetChangedEvent().Connect(&m_infoListener);
}

CCaptureParam::~CCaptureParam()
{
    GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
}

void CCaptureParam::WriteValue(double value)
{
    GetHolder().SetValue(m_clipValue ? ClipParamValue(GetInfo(), value) : value);
}

char* CCaptureParam::GetValueText() const
{
    return CreateParamValueText(GetInfo(), GetValue());
}

void CCaptureParam::SetValueText(const char* text)
{
    double value = 0;
    if (ParseParamValueText(GetInfo(), text, &value, true))
        SetValue(value);
}

void CCaptureParam::OnInfoChanged()
{
    // The stored value stays as it is: a new range neither moves nor notifies it, and the
    // next set clips to the new range.
    ApplyValue(ReadValue());
}

} // namespace Orlo::DataModel::Objects
