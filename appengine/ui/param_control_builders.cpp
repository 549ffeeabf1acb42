#include "appengine/ui/builder_support.h"

namespace Orlo::AppEngine::Builders {

void RegisterParamControlBuilders(CSkinUIElementsHandler&) {}

} // namespace Orlo::AppEngine::Builders
