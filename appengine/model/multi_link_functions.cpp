/*
 * Reads one attribute, "mux_function", for two kinds of link: parameters pass its text on to the
 * data model's parser, curves map a single character to a new operation.
 */
#include "appengine/model/multi_link_functions.h"

#include <cstring>
#include <memory>

namespace Orlo::AppEngine {

DataModel::Objects::MuxFunction GetParamMuxFunction(const Containers::IConstNamedAttributes& attributes)
{
    return DataModel::Objects::GetMuxFunction(attributes.GetValue("mux_function"));
}

Math::TNFunctionsAggregate<Math::IFunction>* CreateCurveMuxOperation(const Containers::IConstNamedAttributes& attributes)
{
    const char* name = attributes.GetValue("mux_function");
    // The switch sees only the first character, so without the length test "-max", a parameter
    // combination, would build a difference.
    if (!name || std::strlen(name) != 1)
        return nullptr;
    switch (name[0]) {
    case '+':
        return new Math::CFunctionsSum;
    case '-':
        return new Math::CFunctionsDifference;
    case '/':
        return new Math::CFunctionsDivision;
    case '*':
        return new Math::CFunctionsProduct;
    default:
        return nullptr;
    }
}

} // namespace Orlo::AppEngine
