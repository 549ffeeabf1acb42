/*
 * Turns the state and member functions of existing objects into commands and parameters. Each
 * parameter pairs a getter, and for the writable ones a setter, with the event that announces a
 * change of the value. The read-only makers take that event from the caller, while the enabled and
 * reverse makers ask the object itself for it. Nothing made here is kept here.
 */
#include "appengine/model/model_object_factories.h"

#include "appengine/model/model_triggers.h"
#include "appengine/model/skin_collections.h"
#include "datamodel/proxies/capture_value_wrappers.h"

namespace Orlo::AppEngine {

using DataModel::CreateConstValueWrapper;
using DataModel::CreateValueWrapper;

Core::ICommand* MakeTriggerCommand(CActionTrigger* trigger, void (CActionTrigger::*member)())
{
    return new Core::TCommand<CActionTrigger>(trigger, member);
}

Core::ICommand* MakeCollectionCommand(CSkinCollection* collection, void (CSkinCollection::*member)(int),
                                      int argument)
{
    // The argument is fixed now, by copy: a command made with 3 passes 3 on every run. Release
    // gives the caller the bare pointer to own.
    return Core::MakeCommand([collection, member, argument] { (collection->*member)(argument); }).release();
}

DataModel::Objects::IConstCaptureParam* CreateCaptureWrapper(Core::IConstCapture* capture,
                                                             const DataModel::Objects::IConstParamInfo* description,
                                                             Core::IEventProvider* changedEvent)
{
    return CreateConstValueWrapper(capture, description, &Core::IConstCapture::IsCaptured, changedEvent);
}

DataModel::Objects::IConstCaptureParam*
CreateTargetValidWrapper(DataModel::Objects::CConstParamSelector* selector,
                         const DataModel::Objects::IConstParamInfo* description, Core::IEventProvider* changedEvent,
                         Core::IConstCapture* capture)
{
    // Validity is read from the selector, while the separate capture object is handed to the
    // wrapper along with the event.
    return CreateConstValueWrapper(selector, description, &DataModel::Objects::CConstParamSelector::IsTargetValid,
                                   changedEvent, capture);
}

DataModel::Objects::IConstCaptureParam* CreateCountWrapper(Containers::IConstCount* count,
                                                           const DataModel::Objects::IConstParamInfo* description,
                                                           Core::IEventProvider* changedEvent)
{
    return CreateConstValueWrapper(count, description, &Containers::IConstCount::GetCount, changedEvent);
}

DataModel::Objects::ICaptureParam* CreateEnableWrapper(Core::IEnable* object,
                                                       const DataModel::Objects::IConstParamInfo* description)
{
    // The event is fetched before the wrapper is made, so a null object has to be tested here; it
    // yields a null event instead of a call through a null pointer.
    return CreateValueWrapper(object, description, &Core::IEnable::IsEnabled, &Core::IEnable::SetEnabled,
                              object ? object->GetEnableChangedEvent() : nullptr);
}

DataModel::Objects::ICaptureParam* CreateReverseWrapper(DataModel::IReverse* object,
                                                        const DataModel::Objects::IConstParamInfo* description)
{
    return CreateValueWrapper(object, description, &DataModel::IReverse::IsReverse, &DataModel::IReverse::SetReverse,
                              object ? object->GetReverseChangedEvent() : nullptr);
}

} // namespace Orlo::AppEngine
