#pragma once

#include <string>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "datamodel/object_info.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "datamodel/string_info.h"

// The one way element builders publish a property of a widget, cell, window or companion object
// as a model object named "<id>.<word>": only when the element has an id and the document uses
// the name; its description from the table's caption, type, range and converter, refined by the
// element's "<word>.name", ".comment", ... (read before the range, "First") or also ".min",
// ".max" and ".default" (read after it, "After"). The model owns what is registered.
namespace Orlo::AppEngine::Exposure {

enum class ESubInfo
{
    None,
    First,
    After
};

struct SParamSpec
{
    const char* caption = nullptr; // null: the full name
    int type = DataModel::Objects::kParamTypeContinuous;
    double minimum = 0;
    double maximum = 1;
    double defaultValue = 0;
    const char* enumTexts = nullptr; // ';'-separated texts, value 0 first
    const char* format = nullptr;    // a number format with "{value}"
    ESubInfo subInfo = ESubInfo::None;
    const char* subPrefix = nullptr; // null: the word
};

// A boolean object with two texts ("false;true") and state as default.
inline SParamSpec SwitchSpec(const char* caption, const char* texts, bool state,
                             ESubInfo subInfo = ESubInfo::First)
{
    SParamSpec spec;
    spec.caption = caption;
    spec.type = DataModel::Objects::kParamTypeBoolean;
    spec.enumTexts = texts;
    spec.defaultValue = state ? 1 : 0;
    spec.subInfo = subInfo;
    return spec;
}

// "<id>.<word>" when the element has an id and the document uses the name, else "".
std::string WantedName(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes,
                       const char* word);
// Fills the description from spec and the attributes; false when a sub-description attribute
// was refused.
bool BuildDescription(CSkinModelFactory& factory, DataModel::Objects::CParamInfo& description,
                      const std::string& name, const Containers::IConstNamedAttributes& attributes,
                      const char* word, const SParamSpec& spec);

// A writable parameter over owner's getter and setter (member functions or callables taking the
// owner); event is the owner's change event, or null for the wrapper's own.
template <class Owner, class Getter, class Setter>
bool ExposeParam(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes,
                 const char* word, const SParamSpec& spec, Owner* owner, Getter getter, Setter setter,
                 Core::IEventProvider* event = nullptr)
{
    const std::string name = WantedName(factory, attributes, word);
    if (name.empty())
        return true;
    DataModel::Objects::CParamInfo description;
    const bool result = BuildDescription(factory, description, name, attributes, word, spec);
    auto* wrapper = DataModel::CreateValueWrapper(owner, &description, getter, setter, event);
    return factory.GetOwnerModel()->AddParam(name.c_str(), wrapper, &factory.GetWantedIds(), 1) && result;
}

// A read-only parameter over owner's getter, following event (null: it never changes by itself).
template <class Owner, class Getter>
bool ExposeConstParam(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes,
                      const char* word, const SParamSpec& spec, Owner* owner, Getter getter,
                      Core::IEventProvider* event)
{
    const std::string name = WantedName(factory, attributes, word);
    if (name.empty())
        return true;
    DataModel::Objects::CParamInfo description;
    const bool result = BuildDescription(factory, description, name, attributes, word, spec);
    auto* wrapper = DataModel::CreateConstValueWrapper(owner, &description, getter, event);
    return factory.GetOwnerModel()->AddConstParam(name.c_str(), wrapper, &factory.GetWantedIds(), 1) &&
           result;
}

template <class Owner>
using TStringWrapper = DataModel::TCaptureValueWrapper<
    Owner, DataModel::Objects::IConstStringInfo, DataModel::Objects::CStringInfo, const char*, const char*,
    DataModel::DefaultGetValueConverter<const char*, const char*, const char*>>;
template <class Owner>
using TConstStringWrapper = DataModel::TConstCaptureValueWrapper<
    Owner, DataModel::Objects::IConstStringInfo, DataModel::Objects::CStringInfo, const char*,
    DataModel::DefaultGetValueConverter<const char*, const char*, const char*>>;

// Strings: the description's name is caption (null: the full name), its default the current text.
template <class Owner, class Getter, class Setter>
bool ExposeString(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes,
                  const char* word, Owner* owner, Getter getter, Setter setter,
                  Core::IEventProvider* event = nullptr, const char* caption = nullptr)
{
    const std::string name = WantedName(factory, attributes, word);
    if (name.empty())
        return true;
    auto* wrapper = new TStringWrapper<Owner>(owner, getter, setter, event, nullptr);
    wrapper->GetEditableInfo().SetName(caption ? caption : name.c_str());
    const bool result = ReadSubObjectInfo(factory, wrapper->GetEditableInfo(), attributes, word);
    if (owner)
        wrapper->GetEditableInfo().SetDefault(std::invoke(getter, *owner));
    return factory.GetOwnerModel()->AddString(name.c_str(), wrapper, &factory.GetWantedIds(), 1) && result;
}

template <class Owner, class Getter>
bool ExposeConstString(CSkinModelFactory& factory, const std::string& name, Owner* owner, Getter getter,
                       Core::IEventProvider* event)
{
    if (name.empty())
        return true;
    auto* wrapper = new TConstStringWrapper<Owner>(owner, getter, event, nullptr);
    wrapper->GetEditableInfo().SetName(name.c_str());
    return factory.GetOwnerModel()->AddConstString(name.c_str(), wrapper, &factory.GetWantedIds(), 1);
}

} // namespace Orlo::AppEngine::Exposure
