/*
 * Turns the curve and surface elements of a skin into objects of the factory's owner model. A
 * start handler takes the element's id, builds the object, fills its axis descriptions from
 * attributes prefixed "x_", "y_" and "z_", and adds it to the model under that id. An id that is
 * not among the factory's wanted ids is skipped, and the skip counts as success. Formula elements
 * and recorders each share a template that receives the element-specific steps as callables.
 * Recorders get their source later, through a queued relink. The factory must already have its
 * owner model when a handler runs.
 */
#include "appengine/model/model_curve_handlers.h"

#include <memory>
#include <string>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_param_handlers.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "datamodel/function_captures.h"
#include "datamodel/parametrized_captures.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "datamodel/recorders.h"
#include "math/formula/formula_builders.h"
#include "math/function.h"

namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;
using DataModel::Objects::CParamInfo;

namespace {

const char* TextOr(const char* text, const char* fallback)
{
    return text ? text : fallback;
}

bool StartCurve(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    bool result = true;
    // A null id has two meanings: the id was empty, with result set to false, or nobody wants it,
    // with result set to true. Returning result as it stands tells failure from skipping.
    const char* id = ReadWantedId(factory, attributes, "Cannot create curve, id field is empty.", &result);
    if (!id)
        return result;
    auto* curve = new DataModel::Objects::CCaptureCurve();
    auto& info = curve->GetEditableInfo();
    result = ReadObjectInfo(factory, info, attributes, nullptr);
    // The reader stands left of the && so that it runs even after an earlier failure. All
    // attributes are read and all their messages logged, and the object is still added; the
    // failure shows in the return value.
    result = ReadParamInfo(factory, info.GetEditableXInfo(), attributes, "x_") && result;
    result = ReadParamInfo(factory, info.GetEditableYInfo(), attributes, "y_") && result;
    // Flat at the y default until something sets it.
    curve->SetValue(Math::CConstantFunction(info.GetEditableYInfo().GetDefault()));
    result = factory.GetOwnerModel()->AddCurve(id, curve, &factory.GetWantedIds(), 1) && result;
    factory.RegisterPersistentAndExposed(id, attributes);
    return result;
}

bool StartSurface(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    bool result = true;
    const char* id = ReadWantedId(factory, attributes, "Cannot create surface, id field is empty.", &result);
    if (!id)
        return result;
    auto* surface = new DataModel::Objects::CCaptureSurface();
    auto& info = surface->GetEditableInfo();
    result = ReadObjectInfo(factory, info, attributes, nullptr);
    result = ReadParamInfo(factory, info.GetEditableXInfo(), attributes, "x_") && result;
    result = ReadParamInfo(factory, info.GetEditableYInfo(), attributes, "y_") && result;
    result = ReadParamInfo(factory, info.GetEditableZInfo(), attributes, "z_") && result;
    // Reading the z description has to come first, because its default becomes the constant height
    // of the surface over all x and y.
    surface->SetValue(Math::CConstantBinaryFunction(info.GetEditableZInfo().GetDefault()));
    result = factory.GetOwnerModel()->AddSurface(id, surface, &factory.GetWantedIds(), 1) && result;
    factory.RegisterPersistentAndExposed(id, attributes);
    return result;
}

// The formula elements: the formula is parsed before the wanted test so that a bad one is always
// reported; read names the axes; add registers the object.
template <class Object, class F, class Build, class ReadAxes, class Add>
bool StartFormulaObject(CSkinModelFactory& factory, const IConstNamedAttributes& attributes, const char* kind,
                        Build build, ReadAxes readAxes, Add add)
{
    // ReadWantedId is not used here: it joins the empty test and the wanted test in one step,
    // which leaves no place between them for parsing the formula.
    const char* id = attributes.GetValue("id");
    if (!id || !*id) {
        LogModelMessage(factory, 0, (std::string("Cannot create ") + kind + ", id field is empty.").c_str());
        return false;
    }
    // The smart pointer keeps the parsed formula until release() below, so the return for an
    // unwanted id deletes it.
    std::unique_ptr<Math::TIParametrizedFunction<F>> formula(build(attributes.GetValue("formula")));
    if (!formula) {
        LogModelMessage(factory, 0, (std::string("Cannot create ") + kind + ", invalid formula.").c_str());
        return false;
    }
    if (!IsWanted(factory, id))
        return true;
    auto* object = new Object(formula.release());
    // The axes are read before add, so the object enters the model with its description filled in.
    // A bad description does not stop the adding; it makes the final result false.
    const bool described = readAxes(object->GetEditableInfo());
    ISkinModel& model = *factory.GetOwnerModel();
    const bool added = add(model, id, object);
    // An object that add refused is not registered, and its formula references are not queued for
    // linking.
    if (added) {
        model.AddDisconnectable(object, 0);
        factory.RegisterPersistentAndExposed(id, attributes);
        QueueFormulaReferences(factory, *object, *object->GetSource());
    }
    return described && added;
}

bool StartFormulaCurve(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    using Curve = DataModel::Objects::CParametrizedCurve;
    // The lambda below keeps this bare pointer. That works because StartFormulaObject calls build
    // before it returns, while the attributes still exist. Without a "variable" attribute, a
    // formula such as "2*x" is parsed with x as its argument.
    const char* variable = TextOr(attributes.GetValue("variable"), "x");
    return StartFormulaObject<Curve, Math::IFunction>(
        factory, attributes, "curve",
        [variable](const char* text) { return Math::BuildParametrizedFunctionFormula(text, variable); },
        [&](DataModel::Objects::CCurveInfo& info) {
            // The x result is kept in a variable so that a failure there does not keep the y
            // attributes from being read.
            const bool x = ReadParamInfo(factory, info.GetEditableXInfo(), attributes, "x_");
            return ReadParamInfo(factory, info.GetEditableYInfo(), attributes, "y_") && x;
        },
        [&](ISkinModel& model, const char* id, Curve* curve) {
            return model.AddConstCurve(id, curve, &factory.GetWantedIds(), 1);
        });
}

bool StartFormulaSurface(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    using Surface = DataModel::Objects::CParametrizedSurface;
    const char* x = TextOr(attributes.GetValue("x_variable"), "x");
    const char* y = TextOr(attributes.GetValue("y_variable"), "y");
    return StartFormulaObject<Surface, Math::IBinaryFunction>(
        factory, attributes, "surface",
        [x, y](const char* text) { return Math::BuildParametrizedBinaryFunctionFormula(text, x, y); },
        [&](DataModel::Objects::CSurfaceInfo& info) {
            const bool xAxis = ReadParamInfo(factory, info.GetEditableXInfo(), attributes, "x_");
            const bool yAxis = ReadParamInfo(factory, info.GetEditableYInfo(), attributes, "y_");
            return ReadParamInfo(factory, info.GetEditableZInfo(), attributes, "z_") && xAxis && yAxis;
        },
        [&](ISkinModel& model, const char* id, Surface* surface) {
            return model.AddConstSurface(id, surface, &factory.GetWantedIds(), 1);
        });
}

// "duration_ms"; a span of 0 or less would record nothing, so it is warned about and replaced by
// the default.
int ReadRecorderDuration(CSkinModelFactory& factory, const IConstNamedAttributes& attributes, const char* id)
{
    constexpr int kDefaultMs = 5000;
    const int duration = GetInt(attributes, "duration_ms", kDefaultMs);
    // A missing attribute gives 5000 here and passes without a message. A value of -200 goes on to
    // the warning and is replaced by 5000.
    if (duration > 0)
        return duration;
    LogModelMessage(factory, 1,
                    (std::string(id) + ": duration_ms " + std::to_string(duration) + " is not above 0; " +
                     std::to_string(kDefaultMs) + " ms are used.")
                        .c_str());
    return kDefaultMs;
}

// The recorders: a source bound at the link step, a time span, a refresh time, name and comment,
// and a published pause switch ("<id>.paused").
template <class Recorder, class Source, class Add>
bool StartRecorder(CSkinModelFactory& factory, const IConstNamedAttributes& attributes,
                   const char* emptyIdMessage, const char* sourceAttribute,
                   void (Recorder::*setSource)(Source*), Add add)
{
    bool result = true;
    // emptyIdMessage may be null; an empty id then still fails, but nothing is logged.
    const char* id = ReadWantedId(factory, attributes, emptyIdMessage, &result);
    if (!id)
        return result;
    ISkinModel& model = *factory.GetOwnerModel();
    // No source is passed yet; the relink queued below hands it over through setSource.
    auto* recorder = new Recorder(nullptr, model.GetTimerProvider());
    recorder->SetMemoryShare(model.GetMemoryShare(), id);
    recorder->SetDuration(ReadRecorderDuration(factory, attributes, id));
    // A failure here is held back until the recorder is in the model and its source is queued.
    const bool refresh = ExposeRefreshTime(factory, *recorder, attributes, "refresh_time_ms");
    recorder->GetEditableInfo().SetDescription(attributes.GetValue("comment"));
    recorder->GetEditableInfo().SetName(attributes.GetValue("name"));
    // This must precede the description of the pause switch, which takes its default from
    // IsPaused().
    if (IsTrue(attributes, "paused"))
        recorder->SetPaused(true);
    if (!add(model, id, recorder))
        return false;
    model.AddDisconnectable(recorder, 0);
    factory.RegisterPersistentAndExposed(id, attributes);
    // The attribute holds the id of the source, for example "param_id" for a curve recorder. The
    // relink object refers to this recorder and calls setSource on it once the id is resolved.
    factory.QueueRelink(attributes.GetValue(sourceAttribute),
                        std::make_unique<TPointerRelink<Recorder, Source>>(*recorder, setSource), true);
    if (!refresh)
        return false;

    // The id "trace" gives "trace.paused". The name has its own entry in the wanted ids, so a
    // recorder can be wanted without its switch.
    const std::string name = MakeExposedName(attributes, nullptr, "paused");
    if (!IsWanted(factory, name.c_str()))
        return true;
    CParamInfo description;
    // The order of the texts matters: the first belongs to 0, which is false and running, the
    // second to 1, which is true and paused.
    const bool described = ReadSwitchInfo(factory, description, name, attributes, "paused", "running;paused",
                                          recorder->IsPaused());
    // The wrapper reads and writes through the recorder's own methods, so the pause state lives in
    // the recorder alone.
    auto* paused =
        DataModel::CreateValueWrapper(recorder, &description, &Recorder::IsPaused, &Recorder::SetPaused);
    return model.AddParam(name.c_str(), paused, &factory.GetWantedIds(), 1) && described;
}

bool StartCurveFromParamOverTime(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    using Recorder = DataModel::Objects::CCurveFromParamOverTime;
    return StartRecorder<Recorder, DataModel::Objects::IConstCaptureParam>(
        factory, attributes, "Cannot create curve, id field is empty.", "param_id", &Recorder::SetParam,
        [&](ISkinModel& model, const char* id, Recorder* recorder) {
            return model.AddConstCurve(id, recorder, &factory.GetWantedIds(), 1);
        });
}

bool StartSurfaceFromCurveOverTime(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    using Recorder = DataModel::Objects::CCaptureSurfaceFromCurveOverTime;
    return StartRecorder<Recorder, DataModel::Objects::IConstCaptureCurve>(
        factory, attributes, nullptr, "curve_id", &Recorder::SetCurve,
        [&](ISkinModel& model, const char* id, Recorder* recorder) {
            return model.AddConstSurface(id, recorder, &factory.GetWantedIds(), 1);
        });
}

} // namespace

void RegisterCurveHandlers(CSkinModelFactory& factory, CSkinParser& parser)
{
    // The factory is kept by reference in the installed handlers, so it must outlive the parser's
    // use of them.
    AddModelStartHandler(parser, "CURVE", factory, StartCurve);
    AddModelStartHandler(parser, "FORMULA_CURVE", factory, StartFormulaCurve);
    AddModelStartHandler(parser, "CURVE_FROM_PARAM_OVER_TIME", factory, StartCurveFromParamOverTime);
    AddModelStartHandler(parser, "SURFACE", factory, StartSurface);
    AddModelStartHandler(parser, "FORMULA_SURFACE", factory, StartFormulaSurface);
    AddModelStartHandler(parser, "SURFACE_FROM_CURVE_OVER_TIME", factory, StartSurfaceFromCurveOverTime);
}

} // namespace Orlo::AppEngine
