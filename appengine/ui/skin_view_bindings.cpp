/*
 * Shared helpers for view builders that read bounded attributes, choose which properties to expose
 * and describe them as parameters.
 */
#include "appengine/ui/skin_view_bindings.h"

#include "appengine/model/model_lookup.h"
#include "appengine/ui/skin_curve_views.h"

namespace Orlo::AppEngine::ViewBindings {

namespace Controls = DataModel::Controls;
using DataModel::Objects::CParamInfo;

void Warn(CSkinUIElementsHandler& handler, const std::string& text)
{
    LogModelMessage(handler.GetModelFactory(), 1, text.c_str());
}

int ReadBoundedInt(CSkinUIElementsHandler& handler, const Attributes& attributes, const char* name,
                   int fallback, int low, int high)
{
    const int value = GetInt(attributes, name, fallback);
    // An in-range value returns without a warning. With limits 1 and 10, 50 becomes 10 and is
    // reported; low must not exceed high, as std::clamp requires.
    if (value >= low && value <= high)
        return value;
    const int bounded = std::clamp(value, low, high);
    Warn(handler, std::string(name) + ": " + std::to_string(value) + " is out of range, " +
                      std::to_string(bounded) + " is used instead.");
    return bounded;
}

std::string WantedName(CSkinUIElementsHandler& handler, const Attributes& attributes, const char* word)
{
    const std::string name = MakeExposedName(attributes, nullptr, word);
    // Empty covers both a missing name and an unused one; the Expose templates then add nothing
    // and return true.
    return !name.empty() && IsWanted(handler.GetModelFactory(), name.c_str()) ? name : std::string();
}

CParamInfo Describe(const std::string& name, int type, double min, double max, double current,
                    const char* texts)
{
    CParamInfo description;
    description.SetName(name.c_str());
    description.SetType(type);
    description.SetMin(min);
    description.SetMax(max);
    // The Expose templates pass the owner's value at exposure time, so that becomes the default.
    description.SetDefault(current);
    if (texts)
        description.SetValueToText(new DataModel::Objects::CEnumToText(texts, 0, false), true);
    return description;
}

} // namespace Orlo::AppEngine::ViewBindings
