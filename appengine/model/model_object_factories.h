#pragma once

#include "appengine/model/skin_model.h"
#include "core/collections.h"
#include "core/command.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/object_selectors.h"
#include "datamodel/param_capture.h"

// Helpers the element handlers share: handing helper objects to a model that keeps them until
// it is destroyed, commands bound to members, and the parameters made from an object's state
// (capturing, validity, count, enabled, reverse). Every made object is new and owned by the
// caller; the objects they read must outlive them. One thread: the model's.
namespace Orlo::AppEngine {

class CActionTrigger;
class CSkinCollection;

// The model destroys object (which may be null) when it is destroyed itself.
template <class T> void AdoptObject(ISkinModel& model, T* object)
{
    model.Adopt(new CoreUtilities::TDestroyAdapter<T>(object));
}

Core::ICommand* MakeTriggerCommand(CActionTrigger* trigger, void (CActionTrigger::*member)());
Core::ICommand* MakeCollectionCommand(CSkinCollection* collection, void (CSkinCollection::*member)(int),
                                      int argument);

// Read-only booleans and counts; description (may be null) is copied.
DataModel::Objects::IConstCaptureParam* CreateCaptureWrapper(Core::IConstCapture* capture,
                                                             const DataModel::Objects::IConstParamInfo* description,
                                                             Core::IEventProvider* changedEvent);
DataModel::Objects::IConstCaptureParam*
CreateTargetValidWrapper(DataModel::Objects::CConstParamSelector* selector,
                         const DataModel::Objects::IConstParamInfo* description, Core::IEventProvider* changedEvent,
                         Core::IConstCapture* capture);
DataModel::Objects::IConstCaptureParam* CreateCountWrapper(Containers::IConstCount* count,
                                                           const DataModel::Objects::IConstParamInfo* description,
                                                           Core::IEventProvider* changedEvent);
// Writable booleans that the object's own change event reports.
DataModel::Objects::ICaptureParam* CreateEnableWrapper(Core::IEnable* object,
                                                       const DataModel::Objects::IConstParamInfo* description);
DataModel::Objects::ICaptureParam* CreateReverseWrapper(DataModel::IReverse* object,
                                                        const DataModel::Objects::IConstParamInfo* description);

} // namespace Orlo::AppEngine
