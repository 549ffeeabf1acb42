#pragma once

#include <memory>

#include "appengine/model/skin_model_factory.h"
#include "core/connect_commands.h"
#include "datamodel/parametrized_captures.h"

namespace Orlo::AppEngine {

// Queues one link per variable of a formula object: at the link step the parameter, curve or
// surface of that identifier is bound to the variable of the same name; a missing one fails it.
template <class Object> void QueueFormulaBindings(CSkinModelFactory& factory, Object& object)
{
    using namespace DataModel::Objects;
    const auto* formula = object.GetSource();
    if (!formula)
        return;
    auto each = [](Containers::IConstValueIterator<const char*>* names, auto queue) {
        std::unique_ptr<Containers::IConstValueIterator<const char*>> owned(names);
        if (!owned)
            return;
        for (owned->First(); !owned->IsDone(); owned->Next())
            queue(owned->GetValue());
    };
    IObjectResolver* resolver = &factory.GetResolver();
    each(formula->CreateParametersIterator(), [&](const char* name) {
        factory.QueueLink(
            new TConnectByRefWithIdCommand<Object, IConstCaptureParam>(resolver, &object, &Object::ConnectParam, name));
    });
    each(formula->CreateFunctionParametersIterator(), [&](const char* name) {
        factory.QueueLink(
            new TConnectByRefWithIdCommand<Object, IConstCaptureCurve>(resolver, &object, &Object::ConnectCurve, name));
    });
    each(formula->CreateBinaryFunctionParametersIterator(), [&](const char* name) {
        factory.QueueLink(new TConnectByRefWithIdCommand<Object, IConstCaptureSurface>(resolver, &object,
                                                                                       &Object::ConnectSurface, name));
    });
}

} // namespace Orlo::AppEngine
