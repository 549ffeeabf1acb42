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
    // Every reader takes the entry under this id for an ownership holder of the factory (the id is
    // the holder's): the table holds, and answers with, such a holder.
    using Holder = Core::TOwnership<Runtime::INamedObjectsFactory>;
    auto holder = std::make_unique<Holder>(factory, owned ? 1 : 0);
    auto child = std::make_unique<Core::TOwnership<Holder>>(holder.release(), 1);
    return object.AddChild(child.release(), kNamedObjectsFactoryHolderId);
}

} // namespace Orlo::DataModel
