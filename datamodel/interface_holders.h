#pragma once

#include <concepts>
#include <memory>

#include "core/dynamic_object.h"
#include "core/ownership.h"
#include "core/type_info.h"

namespace Orlo::Core {
class IRefreshTime;
} // namespace Orlo::Core

// Publishing side interfaces in a dynamic object: a refresh-time object next to an exposed model
// object, or a whole skin model (its named-objects factory and the model itself) as one dynamic
// object. Asking the dynamic object for the id gives the held pointer back.
namespace Orlo::DataModel {

constexpr const char* kRefreshTimeInterfaceId = "{27D125AE-F5BF-49a3-BFC1-50C5E94910B9}";
constexpr const char* kNamedObjectsFactoryHolderId =
    Runtime::TInterfaceTraits<Core::TOwnership<Runtime::INamedObjectsFactory>>::kInterfaceId;
constexpr const char* kSkinModelInterfaceId = Runtime::TInterfaceTraits<AppEngine::ISkinModel>::kInterfaceId;

// Each adds an ownership holder of the pointer (owned: deleted with the dynamic object). When
// the id is already present the holder is destroyed at once, deleting an owned object, and the
// result is false. The id answers with the pointer, except the factory's: it answers with the
// factory's ownership holder, as every reader of that id takes it.
bool AddInterface(Runtime::CDynamicObject& object, Core::IRefreshTime* refreshTime, bool owned);
bool AddInterface(Runtime::CDynamicObject& object, Runtime::INamedObjectsFactory* factory, bool owned);

// A template so that the skin model need be complete only where a model is added (and may be
// deleted), in the skin subsystems.
template <std::same_as<AppEngine::ISkinModel> M>
bool AddInterface(Runtime::CDynamicObject& object, M* model, bool owned)
{
    auto holder = std::make_unique<Core::TOwnership<M>>(model, owned ? 1 : 0);
    return object.AddChild(holder.release(), kSkinModelInterfaceId);
}

} // namespace Orlo::DataModel
