// Start-up registrations of the plain value types, which are their own interface. Nothing
// references this file: its initialisers survive because Orlo libraries link whole-archive.
#include "core/object_registry.h"

namespace Orlo::Runtime {

ORLO_REGISTER_FACTORY(char, char);
ORLO_REGISTER_FACTORY(float, float);
ORLO_REGISTER_FACTORY(double, double);

} // namespace Orlo::Runtime
