/*
 * Decides whether an element's property gets a model object at all, and fills in the description
 * it is published with. The header's parameter templates call WantedName first and treat an empty
 * answer as success with nothing to do, so they reach BuildDescription only for names the document
 * uses.
 */
#include "appengine/ui/widget_exposure.h"

#include "datamodel/value_to_text.h"

namespace Orlo::AppEngine::Exposure {

std::string WantedName(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes,
                       const char* word)
{
    std::string name = MakeExposedName(attributes, nullptr, word);
    if (name.empty() || !IsWanted(factory, name.c_str()))
        return {};
    return name;
}

bool BuildDescription(CSkinModelFactory& factory, DataModel::Objects::CParamInfo& description,
                      const std::string& name, const Containers::IConstNamedAttributes& attributes,
                      const char* word, const SParamSpec& spec)
{
    const char* prefix = spec.subPrefix ? spec.subPrefix : word;
    description.SetName(spec.caption ? spec.caption : name.c_str());
    bool result = true;
    if (spec.subInfo == ESubInfo::First)
        result = ReadSubObjectInfo(factory, description, attributes, prefix);
    description.SetType(spec.type);
    description.SetMin(spec.minimum);
    description.SetMax(spec.maximum);
    description.SetDefault(spec.defaultValue);
    // The texts win when a spec sets both texts and a format; with neither, no converter is set
    // here.
    if (spec.enumTexts)
        description.SetValueToText(new DataModel::Objects::CEnumToText(spec.enumTexts, 0, false), true);
    else if (spec.format)
        description.SetValueToText(new DataModel::Objects::CParamValueToText(spec.format, false, "{value}"),
                                   true);
    // First and After exclude each other, so this plain assignment cannot overwrite an earlier
    // failure.
    if (spec.subInfo == ESubInfo::After)
        result = ReadSubParamInfo(factory, description, attributes, prefix);
    return result;
}

} // namespace Orlo::AppEngine::Exposure
