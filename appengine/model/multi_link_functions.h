#pragma once

#include "core/named_attributes.h"
#include "datamodel/multiple_links.h"
#include "math/compositions.h"

// How the "mux_function" of a multi-link combines its sources.
namespace Orlo::AppEngine {

// The parameter combination named by "mux_function" ("max", "min", "mean", "-max", "-min",
// "-mean", "<", "<=", ">", ">=", "="; exact text); absent or any other text gives the mean.
DataModel::Objects::MuxFunction GetParamMuxFunction(const Containers::IConstNamedAttributes& attributes);

// A new curve operation with no operands for "+", "-", "/" or "*" (exact text), owned by the
// caller; null for anything else.
Math::TNFunctionsAggregate<Math::IFunction>* CreateCurveMuxOperation(const Containers::IConstNamedAttributes& attributes);

} // namespace Orlo::AppEngine
