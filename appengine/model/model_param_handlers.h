#pragma once

#include <memory>

#include "appengine/model/skin_model_factory.h"
#include "datamodel/function_captures.h"
#include "datamodel/param_capture.h"
#include "math/parametrized_function.h"

// The model elements that make parameters, strings and custom properties: PARAM,
// FORMULA_PARAM, PARAM_ANIMATOR, CURVE_VALUE_PARAM, SURFACE_VALUE_PARAM, STRING and PROPERTY.
namespace Orlo::AppEngine {

class CSkinParser;

// Installs the parse-pass start handlers of those elements.
void RegisterParamHandlers(CSkinModelFactory& factory, CSkinParser& parser);

namespace Detail {

template <class C, class Source>
void QueueReferences(CSkinModelFactory& factory, C& object,
                     Containers::IConstValueIterator<const char*>* names,
                     void (C::*member)(const char*, Source&))
{
    std::unique_ptr<Containers::IConstValueIterator<const char*>> owned(names);
    if (!owned)
        return;
    for (owned->First(); !owned->IsDone(); owned->Next())
        factory.QueueRelink(owned->GetValue(),
                            std::make_unique<TInputRelink<C, Source>>(object, member, owned->GetValue()), true);
}

} // namespace Detail

// Queues, for every name a formula refers to, the binding of that read-only object to the
// formula object under the name: parameters first, then curves, then surfaces.
template <class Object, class F>
void QueueFormulaReferences(CSkinModelFactory& factory, Object& object,
                            const Math::TIParametrizedFunction<F>& formula)
{
    Detail::QueueReferences(factory, object, formula.CreateParametersIterator(), &Object::ConnectParam);
    Detail::QueueReferences(factory, object, formula.CreateFunctionParametersIterator(),
                            &Object::ConnectCurve);
    Detail::QueueReferences(factory, object, formula.CreateBinaryFunctionParametersIterator(),
                            &Object::ConnectSurface);
}

} // namespace Orlo::AppEngine
