#include "datamodel/guiwidgets/scale_steps.h"

#include <algorithm>
#include <cmath>

namespace Orlo::DataModel::GUIWidgets {

namespace {

// More steps than any clip holds pixels: the count of a walk is an int well within its range.
constexpr double kMaxSteps = 1 << 24;

} // namespace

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
    // Strides at least a pixel apart over lo - 1 .. hi + 1, with room for the steps added on each
    // side and the ends rounded out to whole strides.
    steps.maxCount = int(std::min(std::ceil(hi - lo) + 16, kMaxSteps));
    return steps;
}

ScaleWalk WalkScaleSteps(const ScaleSteps& steps, bool above, double kMin, double kMax)
{
    ScaleWalk walk;
    const double s = steps.stride;
    if (steps.IsEmpty() || !(s > 0))
        return walk;
    kMin = std::max(kMin, steps.first);
    kMax = std::min(kMax, steps.last);
    walk.start = above ? std::max(s, std::ceil(kMin / s) * s) : std::min(-s, std::floor(kMax / s) * s);
    walk.step = above ? s : -s;
    const double strides = std::floor((above ? kMax - walk.start : walk.start - kMin) / s);
    if (!(strides >= 0))
        return walk;
    walk.count = strides < steps.maxCount ? int(strides) + 1 : steps.maxCount;
    return walk;
}

} // namespace Orlo::DataModel::GUIWidgets
