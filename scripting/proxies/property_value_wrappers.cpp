#include "scripting/proxies/property_value_wrappers.h"

#include "core/object_registry.h"

namespace Orlo::DataModel::Objects {

// Stored function values are recreated by class id.
ORLO_REGISTER_FACTORY(CFunctionPropertyValue, IDynamicPropertyValue);
ORLO_REGISTER_FACTORY(CBinaryFunctionPropertyValue, IDynamicPropertyValue);

} // namespace Orlo::DataModel::Objects
