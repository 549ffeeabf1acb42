#include "appengine/ui/builder_support.h"

namespace Orlo::AppEngine::Builders {

void RegisterPadAndTextBuilders(CSkinUIElementsHandler&) {}

} // namespace Orlo::AppEngine::Builders
