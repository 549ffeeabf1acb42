#include "datamodel/guiwidgets/scale_steps.h"

#include <cmath>

namespace Orlo::DataModel::GUIWidgets {

double ScalePixel(double position, double span)
{
    return std::trunc(position * span + 0.5);
}

ScaleSteps FindScaleSteps(double p0, double d, double span, double lo, double hi)
{
    ScaleSteps steps;
    if (!(span > 0) || !(d > 0) || !std::isfinite(p0) || !std::isfinite(d) || !(hi >= lo))
        return steps;
    const double pixels = d * span;
    steps.stride = pixels >= 1 ? 1 : std::ceil(1 / pixels);
    const double kLo = std::floor(((lo - 1) / span - p0) / d) - 1;
    const double kHi = std::ceil(((hi + 1) / span - p0) / d) + 1;
    if (!std::isfinite(kLo) || !std::isfinite(kHi))
        return steps;
    steps.first = std::floor(kLo / steps.stride) * steps.stride;
    steps.last = std::ceil(kHi / steps.stride) * steps.stride;
    return steps;
}

} // namespace Orlo::DataModel::GUIWidgets
