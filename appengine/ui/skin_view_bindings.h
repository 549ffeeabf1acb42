#pragma once

#include <algorithm>
#include <functional>
#include <string>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/ui/skin_ui_handler.h"
#include "appengine/ui/widget_connections.h"
#include "datamodel/curve_viewers.h"
#include "datamodel/param_viewer_config.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "datamodel/value_to_text.h"

// What the view builders (flat and 3D) share: warnings, the axis attributes and the exposures of
// a view's properties under its id.
namespace Orlo::AppEngine::ViewBindings {

using Attributes = Containers::IConstNamedAttributes;

void Warn(CSkinUIElementsHandler& handler, const std::string& text);

// An integer attribute kept within [low, high]; a value outside is brought in with a warning.
int ReadBoundedInt(CSkinUIElementsHandler& handler, const Attributes& attributes, const char* name,
                   int fallback, int low, int high);

inline ISkinModel& OwnerModel(CSkinUIElementsHandler& handler)
{
    return *handler.GetModelFactory().GetOwnerModel();
}

// The exposed name (the id, a dot and the word) when the document uses it, else empty.
std::string WantedName(CSkinUIElementsHandler& handler, const Attributes& attributes, const char* word);

DataModel::Objects::CParamInfo Describe(const std::string& name, int type, double min, double max,
                                        double current, const char* texts);

template <class Owner, class Getter>
bool ExposeReadOnly(CSkinUIElementsHandler& handler, const Attributes& attributes, const char* word,
                    Owner& owner, Getter getter, Core::IEventProvider* event)
{
    const std::string name = WantedName(handler, attributes, word);
    if (name.empty())
        return true;
    const DataModel::Objects::CParamInfo description =
        Describe(name, 1, 0, 2147483647.0, double(std::invoke(getter, owner)), nullptr);
    return OwnerModel(handler).AddConstParam(
        name.c_str(), DataModel::CreateConstValueWrapper(&owner, &description, getter, event), nullptr, 1);
}

// A writable exposure over [min, max]; the element may change the range with the word's ".min",
// ".max" and ".default" but never past [lowLimit, highLimit], what the owner accepts.
template <class Owner, class Getter, class Setter>
bool ExposeRange(CSkinUIElementsHandler& handler, const Attributes& attributes, const char* word,
                 Owner& owner, Getter getter, Setter setter, Core::IEventProvider* event, int type,
                 double min, double max, double lowLimit, double highLimit, const char* texts)
{
    const std::string name = WantedName(handler, attributes, word);
    if (name.empty())
        return true;
    DataModel::Objects::CParamInfo description =
        Describe(name, type, min, max, double(std::invoke(getter, owner)), texts);
    const bool described = ReadSubParamInfo(handler.GetModelFactory(), description, attributes, word);
    description.SetMin(std::max(description.GetMin(), lowLimit));
    description.SetMax(std::min(description.GetMax(), highLimit));
    auto* wrapper = DataModel::CreateValueWrapper(&owner, &description, getter, setter, event);
    return OwnerModel(handler).AddParam(name.c_str(), wrapper, nullptr, 1) && described;
}

// ExposeRange over [0, max], narrowed only.
template <class Owner, class Getter, class Setter>
bool ExposeWritable(CSkinUIElementsHandler& handler, const Attributes& attributes, const char* word,
                    Owner& owner, Getter getter, Setter setter, Core::IEventProvider* event, int type,
                    double max, const char* texts)
{
    return ExposeRange(handler, attributes, word, owner, getter, setter, event, type, 0.0, max, 0.0, max,
                       texts);
}

} // namespace Orlo::AppEngine::ViewBindings
