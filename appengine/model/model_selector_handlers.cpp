/*
 * Turns the six selector elements of a model document into selector objects in the owner model. A
 * start handler checks the id, passes over one that is not wanted, gives the new selector to the
 * model, queues its items and publishes the index as a parameter of its own. Templates carry that
 * path for the selector classes; a small table per value kind supplies the list attribute and the
 * messages, and a lambda picks the model's add method. The steps share one result flag, in which
 * an unwanted element counts as success.
 */
#include "appengine/model/model_selector_handlers.h"

#include <string>

#include "appengine/model/model_object_factories.h"
#include "appengine/model/model_element_readers.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "datamodel/object_selectors.h"
#include "datamodel/proxies/capture_value_wrappers.h"

namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;
using namespace DataModel::Objects;

namespace {

// What tells the six elements apart besides their classes.
struct SSelectorElement
{
    // The attribute that lists the item ids; when it is missing or empty, listMessage is logged
    // and the element fails.
    const char* listAttribute;
    const char* idMessage;
    const char* listMessage;
};

constexpr SSelectorElement kParamSelector{"param_ids", "Cannot create param selector, id field is empty.",
                                          "Cannot create param selector, param_ids field is empty."};
constexpr SSelectorElement kStringSelector{"string_ids", "Cannot create string selector, id field is empty.",
                                           "Cannot create string selector, string_ids field is empty."};
// Both property selectors read their items from object_ids; the name does not follow the pattern
// of param_ids and string_ids.
constexpr SSelectorElement kPropertySelector{"object_ids", "Cannot create property selector, id field is empty.",
                                             "Cannot create property selector, object_ids field is empty."};

// Registers the selector with add (which owns it whatever the result); the selector when the
// model took it, else null. *result is false after an error.
template <class Selector, class Add>
Selector* CreateSelector(CSkinModelFactory& factory, const IConstNamedAttributes& attributes,
                         const SSelectorElement& element, bool& result, Add add)
{
    // A null return with result still true means that the id is not wanted; callers must look at
    // result, not at the pointer, to tell that from an error.
    result = true;
    const char* id = attributes.GetValue("id");
    if (!id || !*id) {
        LogModelMessage(factory, 0, element.idMessage);
        result = false;
        return nullptr;
    }
    // Asked before anything is allocated, so this way out has nothing to release.
    if (!IsWanted(factory, id))
        return nullptr;
    auto* selector = new Selector;
    ISkinModel& model = *factory.GetOwnerModel();
    // The selector is the model's from this call on, so the failure path must neither delete nor
    // use it.
    if (!add(model, id, selector)) {
        result = false;
        return nullptr;
    }
    model.AddDisconnectable(selector, 0);
    return selector;
}

// Queues the items and publishes the selected index; the index parameter, or null.
template <class Selector, class IItem>
ICaptureParam* LinkItemsAndExposeIndex(CSkinModelFactory& factory, const IConstNamedAttributes& attributes,
                                       const SSelectorElement& element, Selector& selector, bool report,
                                       bool& result)
{
    // The selector is already in the model here: a missing list fails the element but does not
    // take the selector out again.
    const char* list = attributes.GetValue(element.listAttribute);
    if (!list || !*list) {
        LogModelMessage(factory, 0, element.listMessage);
        result = false;
        return nullptr;
    }
    // Counted ahead of the index, whose range depends on it: three listed ids give a range of -1
    // to 2.
    int count = 0;
    Detail::ForEachListItem(list, [&](const char*) { ++count; });
    // Done even when the index turns out not to be wanted, since the selector needs its items
    // either way.
    factory.QueueSelectorObjects<Selector, IItem>(selector, list, report);

    // CreateSelector has refused a null or empty id, so the string can be built from it unchecked.
    // An id "osc" gives "osc.selected_index".
    const std::string name = std::string(attributes.GetValue("id")) + ".selected_index";
    if (!IsWanted(factory, name.c_str()))
        return nullptr;
    CParamInfo description(kParamTypeDiscrete, -1, count - 1, 0, name.c_str());
    // The read stands left of && so that it runs whatever result holds. A failed read is
    // remembered, but the index is published all the same.
    result = ReadSubObjectInfo(factory, description, attributes, "selected_index") && result;
    ICaptureParam* index = DataModel::CreateValueWrapper(&selector, &description, &Selector::GetSelectedIndex,
                                                         &Selector::SetSelectedIndex);
    // The model takes index over whatever it answers, so after a refusal null is handed back
    // instead of the pointer.
    if (!factory.GetOwnerModel()->AddParam(name.c_str(), index, &factory.GetWantedIds(), 1)) {
        result = false;
        return nullptr;
    }
    return index;
}

// Serves the five selectors that need nothing beyond their items and an index.
template <class Selector, class IItem, class Add>
bool StartSelector(CSkinModelFactory& factory, const IConstNamedAttributes& attributes,
                   const SSelectorElement& element, Add add)
{
    bool result = true;
    if (Selector* selector = CreateSelector<Selector>(factory, attributes, element, result, add))
        LinkItemsAndExposeIndex<Selector, IItem>(factory, attributes, element, *selector, true, result);
    return result;
}

bool StartParamSelector(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    return StartSelector<CParamSelector, ICaptureParam>(
        factory, attributes, kParamSelector,
        [](ISkinModel& model, const char* id, CParamSelector* s) { return model.AddParam(id, s, nullptr, 1); });
}

// Goes through StartSelector's two steps itself, because it needs the selector and the index
// afterwards for "<id>.is_target_valid" and lets weak_link switch off the report of missing items.
bool StartConstParamSelector(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    bool result = true;
    auto* selector = CreateSelector<CConstParamSelector>(
        factory, attributes, kParamSelector, result,
        [](ISkinModel& model, const char* id, CConstParamSelector* s) { return model.AddConstParam(id, s, nullptr, 1); });
    if (!selector)
        return result;
    // A weak list skips a missing parameter; the index range still counts every listed id.
    ICaptureParam* index = LinkItemsAndExposeIndex<CConstParamSelector, IConstCaptureParam>(
        factory, attributes, kParamSelector, *selector, !IsTrue(attributes, "weak_link"), result);

    // Wanted by its own name, so it can be published without the selected index, and the other way
    // round.
    const std::string name = std::string(attributes.GetValue("id")) + ".is_target_valid";
    if (!IsWanted(factory, name.c_str()))
        return result;
    CParamInfo description(kParamTypeBoolean, 0, 1, 0, name.c_str());
    result = ReadSubObjectInfo(factory, description, attributes, "is_target_valid") && result;
    // index is null when the list was missing, the index was not wanted or the model refused it;
    // the wrapper is then made without a change event.
    IConstCaptureParam* valid =
        CreateTargetValidWrapper(selector, &description, index ? index->GetValueChangedEvent() : nullptr, nullptr);
    // The add call stands left of && result: with the two swapped, an earlier error would leave
    // the wrapper without an owner.
    return factory.GetOwnerModel()->AddConstParam(name.c_str(), valid, &factory.GetWantedIds(), 1) && result;
}

bool StartStringSelector(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    return StartSelector<CStringSelector, ICaptureString>(
        factory, attributes, kStringSelector,
        [](ISkinModel& model, const char* id, CStringSelector* s) { return model.AddString(id, s, nullptr, 1); });
}

bool StartConstStringSelector(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    return StartSelector<CConstStringSelector, IConstCaptureString>(
        factory, attributes, kStringSelector, [](ISkinModel& model, const char* id, CConstStringSelector* s) {
            return model.AddConstString(id, s, nullptr, 1);
        });
}

bool StartPropertySelector(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    return StartSelector<CCustomPropertySelector, ICaptureCustomProperty>(
        factory, attributes, kPropertySelector, [](ISkinModel& model, const char* id, CCustomPropertySelector* s) {
            return model.AddCustomProperty(id, s, nullptr, 1);
        });
}

bool StartConstPropertySelector(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    return StartSelector<CConstCustomPropertySelector, IConstCaptureCustomProperty>(
        factory, attributes, kPropertySelector,
        [](ISkinModel& model, const char* id, CConstCustomPropertySelector* s) {
            return model.AddConstCustomProperty(id, s, nullptr, 1);
        });
}

} // namespace

// The handlers keep no state of their own; what they need comes from the factory bound to each
// name here.
void RegisterModelSelectorHandlers(CSkinModelFactory& factory, CSkinParser& parser)
{
    AddModelStartHandler(parser, "PARAM_SELECTOR", factory, &StartParamSelector);
    AddModelStartHandler(parser, "CONST_PARAM_SELECTOR", factory, &StartConstParamSelector);
    AddModelStartHandler(parser, "STRING_SELECTOR", factory, &StartStringSelector);
    AddModelStartHandler(parser, "CONST_STRING_SELECTOR", factory, &StartConstStringSelector);
    AddModelStartHandler(parser, "PROPERTY_SELECTOR", factory, &StartPropertySelector);
    AddModelStartHandler(parser, "CONST_PROPERTY_SELECTOR", factory, &StartConstPropertySelector);
}

} // namespace Orlo::AppEngine
