#include "appengine/model/model_exposure.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/dictionary_walk.h"
#include "appengine/model/metadata_listeners.h"
#include "appengine/model/skin_model.h"
#include "core/collections.h"
#include "core/command.h"
#include "core/dynamic_object.h"
#include "datamodel/actions.h"
#include "datamodel/multiple_links.h"
#include "datamodel/proxies/capture_mt_proxies.h"
#include "datamodel/proxies/mt_proxy_factory.h"
#include "datamodel/thread_proxies.h"

namespace Orlo::AppEngine {

namespace {

using namespace DataModel::Objects;

std::string Prefixed(const char* name, const char* id)
{
    if (!name || !*name)
        return id;
    return std::string(name) + "." + id;
}


// Makes the proxy of one kind when the object offers it and adds it to model (owned).
template <class I, class Proxy, class Add>
bool TryExposeProxy(ISkinModel& model, Runtime::IDynamicObject& object, const std::string& id,
                    System::IThreadInvoker* otherInvoker, const ISkinModelExposure* filter, Add add, bool& result)
{
    auto* source = Runtime::GetInterface<I>(object);
    if (!source)
        return false;
    result = (model.*add)(id.c_str(), new Proxy(source, model.GetThreadInvoker(), otherInvoker), filter, 1) &&
             result;
    return true;
}

bool ExposeThroughProxies(ISkinModel& model, const char* name, System::IThreadInvoker* otherInvoker,
                          const Runtime::IConstDynamicObjectsDictionary& dictionary, const ISkinModelExposure* filter)
{
    // The names are read on the other model's thread (a running worker's collections add and
    // remove names there meanwhile); the proxies are made here, from what was read. The objects
    // stay alive: nothing a loaded skin built is freed before it unloads.
    std::vector<std::pair<std::string, Runtime::IDynamicObject*>> entries;
    auto read = [&] {
        entries.clear();
        ForEachDictionaryEntry(dictionary, [&](const char* objectId, Runtime::IDynamicObject& object) {
            entries.emplace_back(objectId, &object);
        });
    };
    const std::unique_ptr<Core::ICommand> reading = Core::MakeCommand(read);
    if (!otherInvoker || otherInvoker->IsInvokerThread() || !otherInvoker->InvokeSync(reading.get(), false))
        read();
    bool result = true;
    for (auto& [objectId, objectPointer] : entries) {
        Runtime::IDynamicObject& object = *objectPointer;
        const std::string id = Prefixed(name, objectId.c_str());
        if (filter && !filter->IsIdExposed(id.c_str()))
            continue;
        TryExposeProxy<ICaptureSurface, CCaptureSurfaceMTProxy>(model, object, id, otherInvoker, filter,
                                                                &ISkinModel::AddSurfaceProxy, result) ||
            TryExposeProxy<IConstCaptureSurface, CConstCaptureSurfaceMTProxy>(
                model, object, id, otherInvoker, filter, &ISkinModel::AddConstSurfaceProxy, result) ||
            TryExposeProxy<ICaptureCurve, CCaptureCurveMTProxy>(model, object, id, otherInvoker, filter,
                                                                &ISkinModel::AddCurveProxy, result) ||
            TryExposeProxy<IConstCaptureCurve, CConstCaptureCurveMTProxy>(
                model, object, id, otherInvoker, filter, &ISkinModel::AddConstCurveProxy, result) ||
            TryExposeProxy<ICaptureCustomProperty, CCaptureCustomPropertyMTProxy>(
                model, object, id, otherInvoker, filter, &ISkinModel::AddCustomPropertyProxy, result) ||
            TryExposeProxy<IConstCaptureCustomProperty, CConstCaptureCustomPropertyMTProxy>(
                model, object, id, otherInvoker, filter, &ISkinModel::AddConstCustomPropertyProxy, result) ||
            TryExposeProxy<IConstAction, CConstActionMTProxy>(model, object, id, otherInvoker, filter,
                                                              &ISkinModel::AddActionProxy, result) ||
            TryExposeProxy<ICaptureParam, CCaptureParamMTProxy>(model, object, id, otherInvoker, filter,
                                                                &ISkinModel::AddParamProxy, result) ||
            TryExposeProxy<IConstCaptureParam, CConstCaptureParamMTProxy>(
                model, object, id, otherInvoker, filter, &ISkinModel::AddConstParamProxy, result) ||
            TryExposeProxy<ICaptureString, CCaptureStringMTProxy>(model, object, id, otherInvoker, filter,
                                                                  &ISkinModel::AddStringProxy, result) ||
            TryExposeProxy<IConstCaptureString, CConstCaptureStringMTProxy>(
                model, object, id, otherInvoker, filter, &ISkinModel::AddConstStringProxy, result);
    }
    return result;
}

bool ShareObjects(ISkinModel& model, const char* name, const Runtime::IConstDynamicObjectsDictionary& dictionary,
                  const ISkinModelExposure* include, const ISkinModelExposure* exclude)
{
    bool result = true;
    ForEachDictionaryEntry(dictionary, [&](const char* objectId, Runtime::IDynamicObject& object) {
        const std::string id = Prefixed(name, objectId);
        if ((include && !include->IsIdExposed(id.c_str())) || (exclude && exclude->IsIdExposed(id.c_str())))
            return;
        result = model.GetObjects().Add(id.c_str(), &object, 0) && result;
    });
    return result;
}

} // namespace

bool ExposeModel(ISkinModel& model, ISkinModel& other, const ISkinModelExposure* filter)
{
    // The names come and go one by one: each multi-link naming them refreshes once, at the end.
    const DataModel::CLinkRefreshHold hold;
    System::IThreadInvoker* otherInvoker = other.GetThreadInvoker();
    const char* name = other.GetName();
    bool result = true;
    if (*name && (!filter || filter->IsIdExposed(name))) {
        auto object = std::make_unique<Runtime::CDynamicObject>(2);
        // Typed lookups find a model's proxy factory as an owned named-objects factory.
        using Factory = Core::TOwnership<Runtime::INamedObjectsFactory>;
        object->AddInterface<Factory>(
            new Factory(new DataModel::Objects::CNamedObjectsMTProxyFactory(&other.GetObjects(), otherInvoker), 1),
            1);
        object->AddInterface<ISkinModel>(&other, 0);
        result = model.GetObjects().Add(name, object.release(), 1);
    }
    return ExposeThroughProxies(model, name, otherInvoker, other.GetExposedObjects(), filter) && result;
}

bool ExposeModelObjects(ISkinModel& model, ISkinModel& other, const ISkinModelExposure* filter)
{
    // The names come and go one by one: each multi-link naming them refreshes once, at the end.
    const DataModel::CLinkRefreshHold hold;
    return ShareObjects(model, other.GetName(), other.GetExposedObjects(), filter, nullptr);
}

bool ExposeAllModelObjects(ISkinModel& model, ISkinModel& other, const ISkinModelExposure* include,
                           const ISkinModelExposure* exclude)
{
    // The names come and go one by one: each multi-link naming them refreshes once, at the end.
    const DataModel::CLinkRefreshHold hold;
    return ShareObjects(model, other.GetName(), other.GetObjects(), include, exclude);
}

void RemoveModelObjects(ISkinModel& model, ISkinModel& other)
{
    // The names come and go one by one: each multi-link naming them refreshes once, at the end.
    const DataModel::CLinkRefreshHold hold;
    std::vector<std::string> ids;
    ForEachDictionaryEntry(other.GetObjects(), [&](const char* id, Runtime::IDynamicObject&) { ids.emplace_back(id); });
    // Only where the entry is other's own object: an identifier model already held refused
    // other's object, and model's own object under it stays.
    for (const auto& id : ids)
        Runtime::WithObject(other.GetObjects(), id.c_str(), [&](Runtime::IDynamicObject& own) {
            if (Runtime::HoldsObject(model.GetObjects(), id.c_str(), &own))
                model.Remove(id.c_str());
        });
}

void ConnectMetadataChanges(ISkinModel& model, const DataModel::IConstObjectInfo* description,
                            Core::ICommand* command, Core::ICommand* secondCommand)
{
    if (!description)
        return;
    auto listeners = std::make_unique<CMetadataListeners>(*description, model.GetThreadInvoker(),
                                                          std::vector<Core::ICommand*>{command, secondCommand});
    if (!listeners->IsEmpty())
        model.Adopt(new CoreUtilities::TDestroyAdapter<CMetadataListeners>(listeners.release()));
}

} // namespace Orlo::AppEngine
