#pragma once

namespace Orlo::Containers {
class IConstNamedAttributes;
} // namespace Orlo::Containers

namespace Orlo::DataModel::Objects {

// The parameter type named by an attribute of a skin element: "boolean" gives 0, "integer" and
// "enumeration" give 1 (case-sensitive). An absent attribute or any other text gives
// defaultType.
int ReadParamType(const Containers::IConstNamedAttributes& attributes, const char* name, int defaultType);

} // namespace Orlo::DataModel::Objects
