#pragma once

namespace Orlo::Core {
class ICommand;
} // namespace Orlo::Core

namespace Orlo::DataModel {
class IConstObjectInfo;
} // namespace Orlo::DataModel

namespace Orlo::AppEngine {

class ISkinModel;
class ISkinModelExposure;

// Putting another model's objects into a model, under the other model's name + "." + id (the
// bare id when the other model has no name). Everything runs on model's thread.

// Across threads: the other model itself under its name (a proxy factory over its objects and
// the model), and each of its exposed value objects and actions through a multi-thread proxy
// owned by model. Objects of other kinds are skipped. Both models' invokers must outlive the
// proxies, which go when model is cleared.
bool ExposeModel(ISkinModel& model, ISkinModel& other, const ISkinModelExposure* filter);

// On one thread: other's exposed objects, shared (not owned) by model.
bool ExposeModelObjects(ISkinModel& model, ISkinModel& other, const ISkinModelExposure* filter);

// All of other's objects that include passes (null: all) and exclude does not (null: none).
bool ExposeAllModelObjects(ISkinModel& model, ISkinModel& other, const ISkinModelExposure* include,
                           const ISkinModelExposure* exclude);

// Removes from model every id that other's objects dictionary holds, unprefixed, where model's
// entry is other's own object.
void RemoveModelObjects(ISkinModel& model, ISkinModel& other);

// Keeps the commands (either may be null) registered on the value changes of the saved metadata
// entries of description, at any depth, until model is cleared. They run on model's thread.
void ConnectMetadataChanges(ISkinModel& model, const DataModel::IConstObjectInfo* description,
                            Core::ICommand* command, Core::ICommand* secondCommand);

} // namespace Orlo::AppEngine
