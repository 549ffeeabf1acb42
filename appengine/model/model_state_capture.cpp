/*
 * Moves values between a live object dictionary and a CModelState. Capture walks the dictionary
 * twice, first for the collection counts and then for the other lists, and copies the values that
 * the persistency policy lets it save; metadata items and groups become nested states. Apply finds
 * objects by name in a fixed order: counts, metadata, groups, defaults for what a complete state
 * does not mention, then the stored values. Setting a value may run listeners that remove objects,
 * so objects are looked up when their turn comes.
 */
#include "appengine/model/model_state.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>

#include "appengine/model/collection_interfaces.h"
#include "appengine/model/dictionary_walk.h"
#include "appengine/model/metadata_item_proxy.h"
#include "core/message_log.h"
#include "core/object_dictionary.h"
#include "datamodel/capture_object.h"
#include "datamodel/curve_surface_info.h"
#include "datamodel/custom_property_info.h"
#include "datamodel/object_groups.h"
#include "datamodel/object_info.h"
#include "datamodel/persistency_policy.h"
#include "datamodel/string_info.h"
#include "math/function.h"

namespace Orlo::AppEngine {

namespace {

std::atomic<int> g_stateCollectionCountLimit{CModelState::kDefaultCollectionCountLimit};

using DataModel::IConstObjectInfo;
using Runtime::IDynamicObject;

using ICaptureParam = Runtime::ICaptureParamObject;
using ICaptureCurve = DataModel::TICaptureObject<const Math::IFunction&, DataModel::Objects::IConstCurveInfo>;
using ICaptureSurface =
    DataModel::TICaptureObject<const Math::IBinaryFunction&, DataModel::Objects::IConstSurfaceInfo>;
using ICaptureString = Runtime::ICaptureStringObject;
using ICaptureProperty = Runtime::ICaptureCustomPropertyObject;

// The count of a collection "bank" is stored as "bank.count" and the metadata of an object "gain"
// as "gain.meta"; Apply cuts the suffix off to find the object again.
constexpr const char* kCountSuffix = ".count";
constexpr const char* kMetaSuffix = ".meta";

DataModel::IDataModelPersistencyPolicy& Policy()
{
    return DataModel::CDataModelPersistencyPolicy::GetDefault();
}

// The id before a required suffix; false when the name does not end with it.
bool CutSuffix(const Core::CCharString& name, const char* suffix, std::string& id)
{
    const size_t length = size_t(name.GetLength());
    const size_t suffixLength = std::strlen(suffix);
    // The length is tested first, or the subtraction would wrap for a short name. "bank.count" has
    // 10 characters and the suffix 6, so the id is the first 4, "bank".
    if (length < suffixLength || std::strcmp(name.GetString() + length - suffixLength, suffix) != 0)
        return false;
    id.assign(name.GetString(), length - suffixLength);
    return true;
}

// The reference holds until the next Append to the same list, which may move the entries.
template <class Entry> Entry& Append(std::vector<Entry>& list, const char* name)
{
    list.emplace_back();
    list.back().name = name;
    return list.back();
}

// Groups are told apart by address. The chain is no longer than the nesting is deep, so a plain
// search will do.
bool InChain(const std::vector<const void*>& chain, const void* group)
{
    return std::find(chain.begin(), chain.end(), group) != chain.end();
}


// The object's own description, else the one of the first capture interface it offers.
const IConstObjectInfo* DescriptionOf(IDynamicObject& object)
{
    // An object that offers a description itself is judged by it, even when it is a parameter or a
    // curve as well. The result is null when none of the interfaces is there.
    if (auto* info = Runtime::GetInterface<IConstObjectInfo>(object))
        return info;
    if (auto* param = Runtime::GetInterface<ICaptureParam>(object))
        return &param->GetInfo();
    if (auto* curve = Runtime::GetInterface<ICaptureCurve>(object))
        return &curve->GetInfo();
    if (auto* surface = Runtime::GetInterface<ICaptureSurface>(object))
        return &surface->GetInfo();
    if (auto* text = Runtime::GetInterface<ICaptureString>(object))
        return &text->GetInfo();
    if (auto* property = Runtime::GetInterface<ICaptureProperty>(object))
        return &property->GetInfo();
    return nullptr;
}

// Calls use with the object of name seen as an I, when there is one.
template <class I, class F>
void WithStateObject(const Runtime::IConstDynamicObjectsDictionary& dictionary, const Core::CCharString& name,
                     F use)
{
    Runtime::WithTypedObject<I>(dictionary, name.GetString(), nullptr, nullptr, use);
}

} // namespace

bool CModelState::Capture(const Runtime::IConstDynamicObjectsDictionary& dictionary,
                          const Containers::IConstNamedAttributes* context, bool partial)
{
    // One set serves the whole capture and is handed down to the nested states, so a group met in
    // one branch is known in the others.
    GroupsMet met;
    return CaptureInto(dictionary, context, partial, met);
}

bool CModelState::CaptureInto(const Runtime::IConstDynamicObjectsDictionary& dictionary,
                              const Containers::IConstNamedAttributes* context, bool partial, GroupsMet& met)
{
    // Clear also empties m_context, so context must not point to this state's own GetContext().
    Clear();
    if (context)
        m_context = *context;
    m_partial = partial;
    auto& policy = Policy();

    // A model's objects are listed as its document declares them: values load as their record is
    // read (hosted plug-ins, up to a bound per restore), so this order decides which load first.
    const bool declared = ForEachDictionaryEntryInAddOrder(dictionary, [&](const char* name, IDynamicObject& object) {
        // The policy is asked on the way back instead, in ApplyCollectionCounts.
        if (auto* collection = Runtime::GetInterface<DataModel::ICollection>(object))
            Append(collectionCounts, (std::string(name) + kCountSuffix).c_str()).value = collection->GetCount();
    });

    // An object may offer several interfaces and then gets an entry in each matching list, so
    // these tests are not alternatives.
    ForEachDictionaryEntryInAddOrder(dictionary, [&](const char* name, IDynamicObject& object) {
        if (auto* info = Runtime::GetInterface<IConstObjectInfo>(object)) {
            if (const auto* metadata = info->GetMetadata()) {
                // Lives just for this step; the nested state takes copies of the values.
                Runtime::CDynamicObjectsDictionary items;
                if (CollectPersistentMetadataItems(*metadata, items, context, policy)) {
                    auto& entry = Append(meta, (std::string(name) + kMetaSuffix).c_str());
                    // Set before the capture, because the nested state makes its init commands
                    // with its own callback.
                    entry.value.SetItemCallback(m_itemCallback);
                    entry.value.CaptureInto(items, context, partial, met);
                }
            }
        }
        if (auto* param = Runtime::GetInterface<ICaptureParam>(object); param && policy.ShouldSave(context, &param->GetInfo()))
            Append(params, name).value = param->GetValue();
        // GetValue refers to the live curve's function, so the entry gets a clone to own; a later
        // change of the curve does not reach the state.
        if (auto* curve = Runtime::GetInterface<ICaptureCurve>(object); curve && policy.ShouldSave(context, &curve->GetInfo()))
            Append(curves, name).SetValue(curve->GetValue().Clone());
        if (auto* surface = Runtime::GetInterface<ICaptureSurface>(object);
            surface && policy.ShouldSave(context, &surface->GetInfo()))
            Append(surfaces, name).SetValue(surface->GetValue().Clone());
        if (auto* text = Runtime::GetInterface<ICaptureString>(object); text && policy.ShouldSave(context, &text->GetInfo()))
            Append(strings, name).value = text->GetValue();
        if (auto* property = Runtime::GetInterface<ICaptureProperty>(object);
            property && policy.ShouldSave(context, &property->GetInfo())) {
            auto& entry = Append(properties, name);
            entry.SetValue(property->GetValue().Clone());
            if (m_itemCallback) {
                // The command is bound to the live property's description but not run, as the
                // value has just come from that property. Without a command from the callback the
                // entry keeps none.
                if (auto* init = m_itemCallback->CreatePropertyInit()) {
                    init->Connect(property->GetInfo());
                    entry.SetInitCommand(init);
                }
            }
        }
        // Each group once, however many hold it: the walk is as long as the skin is large, and it
        // runs whole (a state cut short would lose the groups not walked; a turn that runs over
        // stops the skin after it).
        if (auto* group = Runtime::GetInterface<DataModel::IObjectsGroup>(object);
            group && policy.ShouldSave(context, &group->GetInfo()) && met.insert(group).second) {
            // The reference survives the recursion, since the nested capture appends to its own
            // lists. When groups A and B both hold C and A is walked first, C is written inside A
            // and the state of B has no entry for it. A group the policy refuses is not marked as
            // met, because the policy is asked before the insertion.
            auto& entry = Append(groups, name);
            entry.value.SetItemCallback(m_itemCallback);
            entry.value.CaptureInto(group->GetObjects(), context, partial, met);
        }
    });

    // A dictionary without a declared order is put in name order instead, so that the record does
    // not depend on how the walk happened to run.
    if (!declared)
        SortLists();
    // The captured properties count as prepared, so the next Apply does not run init commands on
    // them. The result tells that a callback is held, not that something was captured.
    m_itemCallbackApplied = m_itemCallback != nullptr;
    return m_itemCallbackApplied;
}

void SetStateCollectionCountLimit(int limit)
{
    g_stateCollectionCountLimit.store(std::max(limit, 0));
}

int GetStateCollectionCountLimit()
{
    return g_stateCollectionCountLimit.load();
}

bool CModelState::Apply(const Runtime::IConstDynamicObjectsDictionary& dictionary, Core::IMessageLog* log)
{
    // Holds the groups open at the moment, unlike the set in Capture: a group that two entries
    // lead to is applied for both.
    GroupChain chain;
    return ApplyTo(dictionary, chain, log);
}

void CModelState::ApplyCollectionCounts(const Runtime::IConstDynamicObjectsDictionary& dictionary,
                                        Core::IMessageLog* log)
{
    // Setting a count can make collections that earlier entries name, so the walk starts again
    // after every count that really changed. A collection that refuses a count (beyond its
    // maximum) does not restart it, and the restarts are bounded all the same.
    const size_t maxRestarts = collectionCounts.size() * 4 + 16;
    // Taken once, so a limit changed by another thread meanwhile does not give the entries of one
    // walk different bounds.
    const int limit = GetStateCollectionCountLimit();
    // A restart visits the same entries again; one flag for each keeps the warning from being
    // repeated.
    std::vector<bool> warned(collectionCounts.size(), false);
    // Three stored counts allow 3 * 4 + 16 = 28 restarts. When they are used up, the walk runs on
    // to its end without going back.
    size_t restarts = 0;
    std::string id;
    for (size_t i = 0; i < collectionCounts.size(); ++i) {
        const auto& entry = collectionCounts[i];
        if (!CutSuffix(entry.name, kCountSuffix, id))
            continue;
        bool changed = false;
        Runtime::WithObject(dictionary, id.c_str(), [&](IDynamicObject& object) {
            auto* collection = Runtime::GetInterface<DataModel::ICollection>(object);
            // A stored count is outside data: a forged or foreign one must not make millions of items.
            const int count = std::clamp(entry.value, 0, limit);
            // A count that is already right ends the entry here, without a warning or a restart;
            // this lets a restarted walk pass over what it has done.
            if (!collection || collection->GetCount() == count)
                return;
            auto* info = Runtime::GetInterface<IConstObjectInfo>(object);
            // The policy is asked when the object has a description; one without it gets the count
            // unasked.
            if (info && !Policy().ShouldLoad(&m_context, info))
                return;
            // With a limit of 10000 a stored 25000 becomes 10000 and is told. A stored -5 becomes
            // 0 in silence, as that is not a lowering.
            if (count < entry.value && !warned[i]) {
                warned[i] = true;
                if (log) {
                    const std::string text = std::string(entry.name.GetString()) + ": the stored count " +
                                             std::to_string(entry.value) + " is above the limit of " +
                                             std::to_string(limit) + " items; " + std::to_string(limit) +
                                             " items are made.";
                    log->Log(1, text.c_str(), 0); // a warning
                }
            }
            // The count is read back because the collection may take less than it is asked for.
            // Going from 8 to 500 with a maximum of 100 ends at 100 and restarts the walk; the
            // next visit finds 100 before and after, so it does not.
            const int before = collection->GetCount();
            collection->SetCount(count);
            changed = collection->GetCount() != before;
        });
        if (changed && restarts < maxRestarts) {
            ++restarts;
            // The largest size_t, which the increment wraps round to 0; unsigned arithmetic
            // defines this.
            i = size_t(-1); // the loop's ++i starts again from the first entry
        }
    }
}

void CModelState::ResetUnmentioned(const Runtime::IConstDynamicObjectsDictionary& dictionary)
{
    // The keys are copies of the names, so they outlast objects that a reset removes. The map has
    // no set order, and neither have the resets.
    std::unordered_map<std::string, IDynamicObject*> remaining;
    ForEachDictionaryEntry(dictionary, [&](const char* name, IDynamicObject& object) { remaining.emplace(name, &object); });
    // Names are erased as they are stored: a count entry spares an object called "bank.count", not
    // the collection "bank" itself.
    auto forget = [&](const auto& list) {
        for (const auto& entry : list)
            remaining.erase(entry.name.GetString());
    };
    forget(params);
    forget(curves);
    forget(surfaces);
    forget(strings);
    forget(properties);
    forget(collectionCounts);
    auto& policy = Policy();
    // Each object looked up again by name: a reset runs listeners, which may take objects out
    // (a lower collection count) and delete them.
    for (const auto& entry : remaining) {
        Runtime::WithObject(dictionary, entry.first.c_str(), [&](IDynamicObject& object) {
            // An object that the policy does not let this context load keeps its present value
            // instead of the default.
            if (!policy.ShouldLoad(&m_context, DescriptionOf(object)))
                return;
            // Asked before the first reset, which may delete the object.
            auto* param = Runtime::GetInterface<ICaptureParam>(object);
            auto* curve = Runtime::GetInterface<ICaptureCurve>(object);
            auto* surface = Runtime::GetInterface<ICaptureSurface>(object);
            auto* text = Runtime::GetInterface<ICaptureString>(object);
            auto* property = Runtime::GetInterface<ICaptureProperty>(object);
            if (param)
                param->SetValue(param->GetInfo().GetDefault());
            if (curve)
                curve->SetValue(curve->GetInfo().GetDefaultValue());
            if (surface)
                surface->SetValue(surface->GetInfo().GetDefaultValue());
            if (text)
                text->SetValue(text->GetInfo().GetDefault());
            if (property)
                property->SetValue(property->GetInfo().GetDefaultValue());
        });
    }
}

bool CModelState::ApplyTo(const Runtime::IConstDynamicObjectsDictionary& dictionary, GroupChain& chain,
                          Core::IMessageLog* log)
{
    auto& policy = Policy();
    // Counts go first, because they make the collection items that later entries name.
    ApplyCollectionCounts(dictionary, log);

    std::string id;
    for (auto& entry : meta) {
        if (!CutSuffix(entry.name, kMetaSuffix, id))
            continue;
        // An entry whose object is not found, or has no metadata now, is passed over without an
        // error.
        Runtime::WithTypedObject<IConstObjectInfo>(
            dictionary, id.c_str(), nullptr, nullptr, [&](IConstObjectInfo& info) {
                const auto* metadata = info.GetMetadata();
                if (!metadata)
                    return;
                Runtime::CDynamicObjectsDictionary items;
                // This state's context chooses the items; the nested state then asks the policy
                // with its own context when it sets their values.
                if (CollectRestorableMetadataItems(*metadata, items, &m_context, policy))
                    entry.value.ApplyTo(items, chain, log);
            });
    }

    for (auto& entry : groups) {
        Runtime::WithTypedObject<DataModel::IObjectsGroup>(
            dictionary, entry.name.GetString(), nullptr, nullptr, [&](DataModel::IObjectsGroup& group) {
                // With A and B in the chain, a B that holds A again stops here, so groups that
                // hold each other cannot recurse without end.
                if (InChain(chain, &group) || !policy.ShouldLoad(&m_context, &group.GetInfo()))
                    return;
                // Entered for the time of the nested call and taken out after it, so the same
                // group can still be applied in a neighbouring branch.
                chain.push_back(&group);
                entry.value.ApplyTo(group.GetObjects(), chain, log);
                chain.pop_back();
            });
    }

    // Comes before the stored values below, so a listener run by a reset cannot overwrite what
    // they put back. A partial state leaves the objects it does not mention alone.
    if (!m_partial)
        ResetUnmentioned(dictionary);

    // Each object looked up when its turn comes: setting a value runs listeners, which may remove
    // other objects.
    for (const auto& entry : params)
        WithStateObject<ICaptureParam>(dictionary, entry.name, [&](ICaptureParam& param) {
            // Saving was decided at the capture; loading is decided here, by the state's own
            // context.
            if (policy.ShouldLoad(&m_context, &param.GetInfo()))
                param.SetValue(entry.value);
        });
    for (const auto& entry : curves)
        WithStateObject<ICaptureCurve>(dictionary, entry.name, [&](ICaptureCurve& curve) {
            // A record can hold a null value. Such an entry sets nothing, and since
            // ResetUnmentioned takes it as mentioned, the curve keeps the value it has.
            if (entry.GetValue() && policy.ShouldLoad(&m_context, &curve.GetInfo()))
                curve.SetValue(*entry.GetValue());
        });
    for (const auto& entry : surfaces)
        WithStateObject<ICaptureSurface>(dictionary, entry.name, [&](ICaptureSurface& surface) {
            if (entry.GetValue() && policy.ShouldLoad(&m_context, &surface.GetInfo()))
                surface.SetValue(*entry.GetValue());
        });
    for (const auto& entry : strings)
        WithStateObject<ICaptureString>(dictionary, entry.name, [&](ICaptureString& text) {
            if (policy.ShouldLoad(&m_context, &text.GetInfo()))
                text.SetValue(entry.value.GetString());
        });
    for (auto& entry : properties) {
        WithStateObject<ICaptureProperty>(dictionary, entry.name, [&](ICaptureProperty& property) {
            // The flag is down in a new state and after Clear or ResetItemCallback; the stored
            // values then still have to be prepared for the properties they go to.
            if (!m_itemCallbackApplied && m_itemCallback) {
                if (auto* init = m_itemCallback->CreatePropertyInit()) {
                    // A new command is unbound, so it is connected before it runs. The entry owns
                    // it from SetInitCommand on, and it works on the stored value before the
                    // property receives that value below.
                    init->Connect(property.GetInfo());
                    entry.SetInitCommand(init);
                    init->Execute(entry.GetValue());
                }
            }
            // Just the setting depends on the policy; the preparation above runs for a refused
            // property too.
            if (entry.GetValue() && policy.ShouldLoad(&m_context, &property.GetInfo()))
                property.SetValue(*entry.GetValue());
        });
    }

    // Further calls reuse the prepared values until the flag is dropped. As in Capture, the result
    // tells whether a callback is held, not whether the values were restored.
    m_itemCallbackApplied = m_itemCallback != nullptr;
    return m_itemCallbackApplied;
}

} // namespace Orlo::AppEngine
