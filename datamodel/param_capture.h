#pragma once

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/capture_object.h"
#include "datamodel/object_info.h"

namespace Orlo::DataModel::Objects {

// Exact comparison of parameter values; a NaN on either side counts as equal.
struct ParamFloatEquals
{
    bool operator()(double a, double b) const { return !(a < b) && !(a > b); }
};

// The value limited to the description's range: the minimum is applied first, then the
// maximum, so an inverted range gives the maximum for every value, and so does a NaN.
double ClipParamValue(const IConstParamInfo& info, double value);
// The converter's text of value followed, when the unit is not empty, by a blank and the unit.
// A new[] text that the caller frees with delete[]; never null.
char* CreateParamValueText(const IConstParamInfo& info, double value);
// Parses text with the description's converter and clips it; false (and *value untouched)
// when the converter rejects it, or reads NaN unless nanToMaximum (a NaN then clips to the maximum).
bool ParseParamValueText(const IConstParamInfo& info, const char* text, double* value,
                         bool nanToMaximum = false);

} // namespace Orlo::DataModel::Objects

namespace Orlo::DataModel {

template <> struct TCaptureObjectTraits<Objects::IConstParamInfo>
{
    using ValueType = double;
    using Equals = Objects::ParamFloatEquals;
    static double GetDefault(const Objects::IConstParamInfo& info) { return info.GetDefault(); }
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

using ICaptureParam = TICaptureObject<double, IConstParamInfo>;
using IConstCaptureParam = TIConstCaptureObject<double, IConstParamInfo>;

// The single-thread parameter: a double with a parameter description, clipped to its range
// while the clip flag is set. Belongs to the thread that created it (in practice a skin's UI
// thread); the owner configures the description through GetEditableInfo after construction.
// Values are never rounded to the type here: only mappers and converters do that.
class CCaptureParam : public TCaptureObject<IConstParamInfo, CParamInfo, Core::CEventProvider>
{
public:
    CCaptureParam();
    ~CCaptureParam() override;

    // On by default; skins turn it off for "clip_value" false. SetValueText clips regardless.
    void SetClipValue(bool clip) { m_clipValue = clip; }
    bool GetClipValue() const { return m_clipValue; }

    // TCaptureObject
    void WriteValue(double value) override;

    // TIConstCaptureObject
    char* GetValueText() const override;

    // TICaptureObject: text the converter rejects changes nothing; "nan" gives the maximum.
    void SetValueText(const char* text) override;

private:
    void OnInfoChanged();

    bool m_clipValue = true;
    Core::TCommand<CCaptureParam> m_infoListener;
};

} // namespace Orlo::DataModel::Objects
