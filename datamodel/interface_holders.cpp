#include "datamodel/interface_holders.h"

#include "core/named_objects_factory.h"
#include "core/thread_invoker.h"

namespace Orlo::DataModel {

bool AddInterface(Runtime::CDynamicObject& object, Core::IRefreshTime* refreshTime, bool owned)
{
    auto holder = std::make_unique<Core::TOwnership<Core::IRefreshTime>>(refreshTime, owned ? 1 : 0);
    return object.AddChild(holder.release(), kRefreshTimeInterfaceId);
}

bool AddInterface(Runtime::CDynamicObject& object, Runtime::INamedObjectsFactory* factory, bool owned)
{
    auto holder = std::make_unique<Core::TOwnership<Runtime::INamedObjectsFactory>>(factory, owned ? 1 : 0);
    return object.AddChild(holder.release(), kNamedObjectsFactoryHolderId);
}

} // namespace Orlo::DataModel
