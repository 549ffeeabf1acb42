/*
 * Builds the parameters, strings and properties of a model from the attributes of their elements.
 * Handlers check the id, create the object, add it to the owner model under that id and then queue
 * lookups of the other objects it needs by name. Those lookups wait for the linking step, so an
 * element may refer to one that follows it in the document. A false result reports a fault in the
 * element and does not mean that no object was made: several handlers register the object first
 * and complain afterwards.
 */
#include "appengine/model/model_param_handlers.h"

#include <memory>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_object_factories.h"
#include "appengine/model/model_triggers.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/function_value_params.h"
#include "datamodel/param_animation.h"
#include "datamodel/param_capture.h"
#include "datamodel/param_type_attribute.h"
#include "datamodel/parametrized_captures.h"
#include "datamodel/string_capture.h"
#include "math/formula/formula_builders.h"

namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;

namespace {

// A parameter with a faulty description is still added under its id, so links can find it, but the
// element then returns false and its script is not connected.
bool StartParam(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    bool result = true;
    const char* id =
        ReadWantedId(factory, attributes, "Cannot create parameter, id field is empty.", &result);
    if (!id)
        return result;
    auto* param = new DataModel::Objects::CCaptureParam();
    param->SetClipValue(!HasValue(attributes, "clip_value", "false"));
    const bool described = ReadParamInfo(factory, param->GetEditableInfo(), attributes, nullptr);
    // The default comes from the description, so this has to follow ReadParamInfo; set earlier,
    // the value would miss the default given by the element.
    param->SetValue(param->GetInfo().GetDefault());
    ISkinModel& model = *factory.GetOwnerModel();
    if (!model.AddParam(id, param, &factory.GetWantedIds(), 1))
        return false;
    factory.RegisterPersistentAndExposed(id, attributes);
    if (!described)
        return false;

    const char* script = attributes.GetValue("on_value_changed_script");
    // A prototype build keeps the parameter but connects no script. That, a missing engine and a
    // command that could not be created all count as success.
    if (!script || factory.IsPrototypeBuild())
        return true;
    IAppScriptEngine* engine = factory.GetTargetModel().GetScriptEngine();
    if (!engine)
        return true;
    const CSkinParser* parser = factory.GetParser();
    Core::ICommand* command = engine->CreateScriptCommand(script, id, parser ? parser->GetCurrentFile() : "",
                                                          parser ? parser->GetCurrentLine() - 1 : 0);
    if (!command)
        return true;
    // The model takes the command before the connector that refers to it is made.
    model.AdoptCommand(command);
    model.AddDisconnectable(new CEventConnector(param->GetValueChangedEvent(), command), 1);
    return true;
}

// The result is that of ReadStringInfo alone, and a faulty description does not keep the string
// out of the model.
bool StartString(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    bool result = true;
    const char* id = ReadWantedId(factory, attributes, "Cannot create string, id field is empty.", &result);
    if (!id)
        return result;
    // Its texts are the skin's content: they count in the skin's memory share.
    auto* text = new DataModel::Objects::CChargedCaptureString(factory.GetOwnerModel()->GetMemoryShare(), id);
    result = ReadStringInfo(factory, text->GetEditableInfo(), attributes, nullptr);
    // Set once the description is read, since the default text is part of it.
    text->SetValue(text->GetInfo().GetDefault());
    // A refused id is the model's to report; the element's own attributes were fine.
    factory.GetOwnerModel()->AddString(id, text, &factory.GetWantedIds(), 1);
    factory.RegisterPersistentAndExposed(id, attributes);
    return result;
}

// Works as StartString does, except that no start value is set from the description.
bool StartProperty(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    bool result = true;
    const char* id = ReadWantedId(factory, attributes, "Cannot create property, id field is empty.", &result);
    if (!id)
        return result;
    // Its values are the skin's content (an analysis, a loaded object): they count in the skin's
    // memory share.
    auto* property =
        new DataModel::Objects::CChargedCaptureCustomProperty(factory.GetOwnerModel()->GetMemoryShare(), id);
    result = ReadObjectInfo(factory, property->GetEditableInfo(), attributes, nullptr);
    factory.GetOwnerModel()->AddCustomProperty(id, property, &factory.GetWantedIds(), 1);
    factory.RegisterPersistentAndExposed(id, attributes);
    return result;
}

// Tests the id itself instead of calling ReadWantedId, because the formula has to be parsed
// between the empty-id test and the wanted test.
bool StartFormulaParam(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetValue("id");
    if (!id || !*id) {
        LogModelMessage(factory, 0, "Cannot create param, id field is empty.");
        return false;
    }
    // Parsed before the wanted test, so that a bad formula is always reported.
    std::unique_ptr<Math::TIParametrizedFunction<Math::IConstant>> formula(
        Math::BuildParametrizedConstantFormula(attributes.GetValue("formula")));
    if (!formula) {
        LogModelMessage(factory, 0, "Cannot create param, invalid formula.");
        return false;
    }
    // An unwanted id is a success; the parsed formula is freed with its unique_ptr.
    if (!IsWanted(factory, id))
        return true;
    // The formula is handed over here, so the local pointer is null from now on and the formula is
    // reached through GetSource below.
    auto* param = new DataModel::Objects::CParametrizedParam(formula.release());
    const bool described = ReadParamInfo(factory, param->GetEditableInfo(), attributes, nullptr);
    ISkinModel& model = *factory.GetOwnerModel();
    const bool added = model.AddConstParam(id, param, &factory.GetWantedIds(), 1);
    // The queued references are bound to this parameter object, so they are made only when the
    // model accepted it.
    if (added) {
        model.AddDisconnectable(param, 0);
        factory.RegisterPersistentAndExposed(id, attributes);
        QueueFormulaReferences(factory, *param, *param->GetSource());
    }
    // With a faulty description and an accepted id the parameter exists and its references are
    // queued, yet the result is false.
    return described && added;
}

// The animator is a parameter in its own right, registered under id, while param_id names the
// parameter it is connected to at linking. If either is missing, the element fails before anything
// is created.
bool StartParamAnimator(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetValue("id");
    const char* target = attributes.GetValue("param_id");
    if (!id || !*id || !target || !*target) {
        LogModelMessage(factory, 0, "Cannot create parameter animator, id or param_id field is empty.");
        return false;
    }
    if (!IsWanted(factory, id))
        return true;
    ISkinModel& model = *factory.GetOwnerModel();
    auto* animator = new DataModel::Objects::CCaptureParamAnimation(model.GetTimerProvider());
    ReadObjectInfo(factory, animator->GetEditableInfo(), attributes, nullptr);
    const char* type = attributes.GetValue("type");
    // Without a type, or with an empty one, no override is set.
    if (type && *type)
        animator->SetTypeOverride(DataModel::Objects::ReadParamType(attributes, "type", 2));
    if (!model.AddParam(id, animator, &factory.GetWantedIds(), 1))
        return false;
    model.AddDisconnectable(animator, 0);
    factory.RegisterPersistentAndExposed(id, attributes);
    model.AddPausable(animator, 0);
    // Queued only after the model accepted the animator, because the relink holds on to the
    // animator object itself.
    factory.QueueRelink(target,
                        std::make_unique<TConnectRelink<DataModel::Objects::ICaptureParam>>(*animator, *animator),
                        true);
    // Both results are stored before they are combined: with the calls joined directly by &&, a
    // failed refresh time would skip reading the enabled state.
    const bool refresh = ExposeRefreshTime(factory, *animator, attributes, "refresh_time_ms");
    const bool enabled = ExposeEnabled(factory, *animator, attributes, nullptr);
    const int duration =
        ReadGlideDuration(factory, attributes, DataModel::Objects::CCaptureParamTimeLink::kMaximumDurationMs);
    // A result of -1 leaves the animator's duration as it was; any other value, zero included, is
    // set.
    if (duration != -1)
        animator->SetDuration(duration);
    return refresh && enabled;
}

// Registers a computed parameter that follows its sources; false when the model refused it.
bool AddComputedParam(CSkinModelFactory& factory, const char* id, DataModel::Objects::CComputedParam* param)
{
    ISkinModel& model = *factory.GetOwnerModel();
    if (!model.AddConstParam(id, param, &factory.GetWantedIds(), 1))
        return false;
    // Only an accepted parameter is listed for disconnecting, and the callers likewise queue
    // lookups only after success here.
    model.AddDisconnectable(param, 0);
    return true;
}

// The parameter is registered before its references are checked. With curve_id but no x_param_id,
// the curve lookup is queued, the message is logged and the result is false, while the parameter
// stays in the model.
bool StartCurveValueParam(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    using Param = DataModel::Objects::CCaptureCurveValueParam;
    bool result = true;
    const char* id = ReadWantedId(factory, attributes, "Cannot create curve, id field is empty.", &result);
    if (!id)
        return result;
    auto* param = new Param();
    if (!AddComputedParam(factory, id, param))
        return false;
    const char* curve = attributes.GetValue("curve_id");
    const char* x = attributes.GetValue("x_param_id");
    if (curve)
        factory.QueueRelink(
            curve, std::make_unique<TPointerRelink<Param, DataModel::Objects::IConstCaptureCurve>>(*param, &Param::SetCurve),
            true);
    if (curve && x) {
        factory.QueueRelink(
            x, std::make_unique<TPointerRelink<Param, DataModel::Objects::IConstCaptureParam>>(*param, &Param::SetParam),
            true);
        return true;
    }
    LogModelMessage(factory, 0, "Cannot create curve, an id field is missing.");
    return false;
}

// Follows the same order as StartCurveValueParam: register first, then queue the references in the
// order surface, x, y, stopping at the first one that is missing.
bool StartSurfaceValueParam(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    using Param = DataModel::Objects::CCaptureSurfaceValueParam;
    using DataModel::Objects::IConstCaptureParam;
    bool result = true;
    const char* id = ReadWantedId(factory, attributes, "Cannot create surface, id field is empty.", &result);
    if (!id)
        return result;
    auto* param = new Param();
    if (!AddComputedParam(factory, id, param))
        return false;
    const char* surface = attributes.GetValue("surface_id");
    const char* x = attributes.GetValue("x_param_id");
    const char* y = attributes.GetValue("y_param_id");
    if (surface)
        factory.QueueRelink(surface,
                            std::make_unique<TPointerRelink<Param, DataModel::Objects::IConstCaptureSurface>>(
                                *param, &Param::SetSurface),
                            true);
    if (surface && x)
        factory.QueueRelink(x, std::make_unique<TPointerRelink<Param, IConstCaptureParam>>(*param, &Param::SetXParam),
                            true);
    // Success needs all three ids. With surface_id and y_param_id but no x_param_id, only the
    // surface lookup is queued; y is skipped too, the message is logged and the element fails.
    if (surface && x && y) {
        factory.QueueRelink(y, std::make_unique<TPointerRelink<Param, IConstCaptureParam>>(*param, &Param::SetYParam),
                            true);
        return true;
    }
    LogModelMessage(factory, 0, "Cannot create surface, an id field is missing.");
    return false;
}

} // namespace

// Only start handlers are needed, since each of these elements is built from its attributes alone
// and nothing waits for its end.
void RegisterParamHandlers(CSkinModelFactory& factory, CSkinParser& parser)
{
    AddModelStartHandler(parser, "PARAM", factory, StartParam);
    AddModelStartHandler(parser, "FORMULA_PARAM", factory, StartFormulaParam);
    AddModelStartHandler(parser, "PARAM_ANIMATOR", factory, StartParamAnimator);
    AddModelStartHandler(parser, "CURVE_VALUE_PARAM", factory, StartCurveValueParam);
    AddModelStartHandler(parser, "SURFACE_VALUE_PARAM", factory, StartSurfaceValueParam);
    AddModelStartHandler(parser, "STRING", factory, StartString);
    AddModelStartHandler(parser, "PROPERTY", factory, StartProperty);
}

} // namespace Orlo::AppEngine
