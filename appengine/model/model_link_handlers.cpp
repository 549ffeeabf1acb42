/*
 * Turns the start tags of the link elements into link objects between model values. A handler
 * creates its link without ends, hands it to the owner model, leaves the ends to be found by
 * identifier later, and sets the link up from the attributes. Switches the document uses are also
 * published as parameters, after the attribute they mirror has been applied. Since the model owns
 * the link from the start, a handler that returns false after that point leaves the link in the
 * model, partly set up.
 */
#include "appengine/model/model_link_handlers.h"

#include <memory>
#include <string>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/multi_link_functions.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "core/connect_commands.h"
#include "core/message_log.h"
#include "datamodel/capture_links.h"
#include "datamodel/multiple_links.h"
#include "datamodel/object_info.h"
#include "datamodel/param_connection.h"
#include "datamodel/param_text.h"
#include "datamodel/position_mappers.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "datamodel/time_links.h"
#include "datamodel/value_to_text.h"
#include "math/formula/formula_builders.h"

namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;
using namespace DataModel::Objects;

namespace {

// A boolean switch of a link shown as the parameter "<id>.<subName>" when the document uses it,
// with its two value texts; "<subName>.name" and the other sub-object attributes describe it.
template <class Owner, class Getter, class Setter>
bool ExposeSwitch(CSkinModelFactory& factory, const IConstNamedAttributes& attributes, const char* subName,
                  const char* texts, Owner* owner, Getter getter, Setter setter,
                  Core::IEventProvider* changed)
{
    // An element with id "gain" and the sub-name "mode" publishes "gain.mode". No id, or a name
    // the document does not use, is no error: there is nothing to publish, hence true.
    const std::string name = MakeExposedName(attributes, nullptr, subName);
    if (name.empty() || !IsWanted(factory, name.c_str()))
        return true;
    // The getter's present answer becomes the default, so the attribute must be applied to the
    // owner before this runs: with mode="diff" already set, the default is 1, otherwise 0.
    CParamInfo description(kParamTypeBoolean, 0, 1, (owner->*getter)() ? 1 : 0, name.c_str());
    // A failure here is kept for the return value only; the parameter is still added, so formulas
    // and links that name it find it.
    const bool read = ReadSubObjectInfo(factory, description, attributes, subName);
    description.SetValueToText(new CEnumToText(texts, 0, false), true);
    // The wrapper reads and writes the owner through getter and setter, so the owner has to live
    // as long as the parameter. The links passed here belong to the same model.
    const bool added = factory.GetOwnerModel()->AddParam(
        name.c_str(), DataModel::CreateValueWrapper(owner, &description, getter, setter, changed),
        &factory.GetWantedIds(), 1);
    return read && added;
}

// The diff mode of a parameter link or connection as the parameter "<id>.mode".
template <class Link>
bool ExposeMode(CSkinModelFactory& factory, Link& link, const IConstNamedAttributes& attributes)
{
    // No event provider is given, so the parameter has nothing to tell it of a SetMode call made
    // directly on the link.
    return ExposeSwitch(factory, attributes, "mode", "normal;diff", &link, &Link::IsDiffMode, &Link::SetMode,
                        nullptr);
}

// The response function of "formula" in "variable", else the response curve kind; false (the
// link keeps its own curve) when the formula does not build.
template <class Link>
bool ReadResponse(CSkinModelFactory& factory, Link& link, const IConstNamedAttributes& attributes)
{
    // A formula wins over "response_curve", which is not read at all once "formula" is present,
    // even if the formula then fails to build.
    const char* formula = attributes.GetValue("formula");
    if (!formula) {
        link.SetResponseCurve(GetResponseCurveAttribute(attributes, "response_curve"));
        return true;
    }
    // With no "variable" the formula is written in x, so formula="x*x" is enough by itself.
    const char* variable = attributes.GetValue("variable");
    Math::IFunction* function = Math::BuildFunctionFormula(formula, variable ? variable : "x");
    if (!function) {
        LogModelMessage(factory, 0, "Cannot create curve for link, invalid formula.");
        return false;
    }
    link.SetFunction(function, true);
    return true;
}

// The common steps of the one-to-one links: both ends or nothing, the link to the model, the
// source's lookup queued before the destination's, then the trigger and capture switches.
template <class Link, class ISource, class ITarget, class Make>
Link* StartSingleLink(CSkinModelFactory& factory, const IConstNamedAttributes& attributes, Make make)
{
    Core::CCharString from;
    Core::CCharString to;
    if (!factory.ReadLinkIds(attributes, from, to))
        return nullptr;
    // Made only once both identifiers are read, so a null return means that nothing was created or
    // added.
    Link* link = make();
    factory.GetOwnerModel()->AddPausable(link, 1);
    // The relinks hold the link by reference and call its setters when the identifiers are
    // resolved; until then both ends stay null.
    factory.QueueRelink(from.GetString(), std::make_unique<TPointerRelink<Link, ISource>>(*link, &Link::SetSource),
                        true);
    factory.QueueRelink(to.GetString(), std::make_unique<TPointerRelink<Link, ITarget>>(*link, &Link::SetTarget),
                        true);
    // The two switches have opposite defaults: without attributes the modify trigger is off and
    // capture forwarding is on.
    link->SetTriggerOnModify(HasValue(attributes, "trigger_condition", "modify"));
    link->SetCaptureForwarding(!IsFalse(attributes, "capture_enabled"));
    return link;
}

// For link classes that are built from their two ends alone; both start null because the relinks
// fill them in.
template <class Link, class ISource, class ITarget>
Link* StartSingleLink(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    return StartSingleLink<Link, ISource, ITarget>(factory, attributes,
                                                   [] { return new Link(nullptr, nullptr); });
}

// CURVE_LINK, SURFACE_LINK, STRING_LINK, PROPERTY_LINK.
template <class Link, class ISource, class ITarget>
bool StartCopyLink(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    Link* link = StartSingleLink<Link, ISource, ITarget>(factory, attributes);
    return link && factory.ExposeEnabled(*link, attributes, nullptr);
}

// A formula that does not build does not stop the setup: reverse, enabled and normalized are still
// applied and published. The handler then returns false before "<id>.mode" is published.
bool StartParamLink(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    auto* link = StartSingleLink<CCaptureParamLink, IConstCaptureParam, ICaptureParam>(factory, attributes);
    if (!link)
        return false;
    link->SetMode(HasValue(attributes, "mode", "diff"));
    const bool response = ReadResponse(factory, *link, attributes);
    bool exposed = ExposeReverse(factory, *link, attributes, nullptr);
    // The call stands before "&& exposed" so that it runs even when publishing the reverse switch
    // failed; swapped, the short circuit would skip it.
    exposed = factory.ExposeEnabled(*link, attributes, nullptr) && exposed;
    link->SetNormalized(IsTrue(attributes, "normalized"));
    if (!response || !exposed)
        return false;
    return ExposeMode(factory, *link, attributes);
}

// This link needs the model's timer provider as a constructor argument, so it passes its own maker
// instead of using the overload that builds from two null ends.
bool StartParamAnimatedLink(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    System::ITimerProvider* timers = factory.GetOwnerModel()->GetTimerProvider();
    auto* link = StartSingleLink<CCaptureParamTimeLink, IConstCaptureParam, ICaptureParam>(
        factory, attributes, [timers] { return new CCaptureParamTimeLink(timers, nullptr, nullptr); });
    if (!link)
        return false;
    const bool refresh = ExposeRefreshTime(factory, *link, attributes, nullptr);
    // -1 means no duration was asked for and the link keeps its own. A value above
    // kMaximumDurationMs comes back as that maximum.
    const int duration = ReadGlideDuration(factory, attributes, CCaptureParamTimeLink::kMaximumDurationMs);
    if (duration != -1)
        link->SetDuration(duration);
    const bool enabled = factory.ExposeEnabled(*link, attributes, nullptr);
    return refresh && enabled;
}

// The text format goes straight into the builder held by the link. Both steps run before their
// results are joined, so a failed enable switch does not keep the format from being read.
bool StartParamToStringLink(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    auto* link =
        StartSingleLink<CCaptureParamToStringLink, IConstCaptureParam, ICaptureString>(factory, attributes);
    if (!link)
        return false;
    const bool enabled = factory.ExposeEnabled(*link, attributes, nullptr);
    const bool format = ReadParamTextFormat(factory, link->GetTextBuilder(), attributes, nullptr);
    return enabled && format;
}

// Both ends are looked up as ICaptureParam, whereas the source of a link needs only
// IConstCaptureParam. The response comes from "response_curve" alone; "formula" is not read here.
bool StartParamConnection(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    Core::CCharString id1;
    Core::CCharString id2;
    if (!factory.ReadConnectionIds(attributes, id1, id2))
        return false;
    auto* connection = new CCaptureParamConnection;
    factory.GetOwnerModel()->AddPausable(connection, 1);
    using Relink = TPointerRelink<CCaptureParamConnection, ICaptureParam>;
    factory.QueueRelink(id1.GetString(), std::make_unique<Relink>(*connection, &CCaptureParamConnection::SetParam1),
                        true);
    factory.QueueRelink(id2.GetString(), std::make_unique<Relink>(*connection, &CCaptureParamConnection::SetParam2),
                        true);
    connection->SetResponseCurve(GetResponseCurveAttribute(attributes, "response_curve"));
    connection->SetMode(HasValue(attributes, "mode", "diff"));
    // On unless the attribute is false, unlike diff mode and normalized, which have to be asked
    // for.
    connection->SetConstraint(!IsFalse(attributes, "constraint"));
    bool exposed = ExposeReverse(factory, *connection, attributes, nullptr);
    exposed = factory.ExposeEnabled(*connection, attributes, nullptr) && exposed;
    connection->SetNormalized(IsTrue(attributes, "normalized"));
    if (!exposed)
        return false;
    return ExposeMode(factory, *connection, attributes);
}

// The multiple links join the model before any attribute is read, so a link with a missing end
// stays there, unattached.
template <class Link> Link* AddMultiLink(CSkinModelFactory& factory)
{
    auto* link = new Link;
    factory.GetOwnerModel()->AddPausable(link, 1);
    return link;
}

// A failed BuildMultiLink does not end the handler: the other attributes are still applied, and
// the three results are joined at the end.
bool StartParamMultiLink(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    auto* link = AddMultiLink<CMultipleCaptureParamLink>(factory);
    // Set before BuildMultiLink, so the share and the name it is charged under are in place while
    // the link is being built.
    link->SetMemoryShare(factory.GetOwnerModel()->GetMemoryShare(), ComposedTextName(factory, attributes).c_str());
    const bool built = factory.BuildMultiLink(attributes, *link);
    const bool response = ReadResponse(factory, *link, attributes);
    link->SetMuxFunction(GetParamMuxFunction(attributes));
    link->SetNormalized(IsTrue(attributes, "normalized"));
    const bool reverse = ExposeReverse(factory, *link, attributes, nullptr);
    // The presence of the attribute, not its value, turns the limit on, because 0 is a valid
    // limit: trigger_min="0" enables one at 0, while leaving it out enables none. The maximum
    // works the same way, independently.
    if (attributes.GetValue("trigger_min")) {
        link->SetTriggerMinEnabled(true);
        link->SetTriggerMin(GetFloat(attributes, "trigger_min", 0.0f));
    }
    if (attributes.GetValue("trigger_max")) {
        link->SetTriggerMaxEnabled(true);
        link->SetTriggerMax(GetFloat(attributes, "trigger_max", 0.0f));
    }
    return built && response && reverse;
}

bool StartCurveMultiLink(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    auto* link = AddMultiLink<CMultipleCaptureCurveLink>(factory);
    link->SetMemoryShare(factory.GetOwnerModel()->GetMemoryShare(), ComposedTextName(factory, attributes).c_str());
    const bool built = factory.BuildMultiLink(attributes, *link);
    // The operation stays owned by this scope and is freed on return; the link is given only a
    // reference to it.
    std::unique_ptr<Math::TNFunctionsAggregate<Math::IFunction>> operation(
        CreateCurveMuxOperation(attributes));
    // Without an operation the link keeps the one it was constructed with, and the handler's
    // result does not change.
    if (operation)
        link->SetOperation(*operation);
    return built;
}

bool StartStringMultiLink(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    auto* link = AddMultiLink<CMultipleCaptureStringLink>(factory);
    link->SetMemoryShare(factory.GetOwnerModel()->GetMemoryShare(), ComposedTextName(factory, attributes).c_str());
    const bool built = factory.BuildMultiLink(attributes, *link);
    // Handed over as read, so it is null when the element has no "separator".
    link->SetSeparator(attributes.GetValue("separator"));
    return built;
}

} // namespace

void RegisterModelLinkHandlers(CSkinModelFactory& factory, CSkinParser& parser)
{
    AddModelStartHandler(parser, "PARAM_LINK", factory, &StartParamLink);
    AddModelStartHandler(parser, "PARAM_MULTI_LINK", factory, &StartParamMultiLink);
    AddModelStartHandler(parser, "PARAM_CONNECTION", factory, &StartParamConnection);
    AddModelStartHandler(parser, "PARAM_TO_STRING_LINK", factory, &StartParamToStringLink);
    AddModelStartHandler(parser, "PARAM_ANIMATED_LINK", factory, &StartParamAnimatedLink);
    // The template arguments are the link class, the interface read from and the interface written
    // to. A class fits StartCopyLink if it can be built from two null ends and has the setters
    // StartSingleLink calls; links with more attributes have their own handler.
    AddModelStartHandler(parser, "CURVE_LINK", factory,
                         &StartCopyLink<CCaptureCurveLink, IConstCaptureCurve, ICaptureCurve>);
    AddModelStartHandler(parser, "CURVE_MULTI_LINK", factory, &StartCurveMultiLink);
    AddModelStartHandler(parser, "STRING_LINK", factory,
                         &StartCopyLink<CCaptureStringLink, IConstCaptureString, ICaptureString>);
    AddModelStartHandler(parser, "STRING_MULTI_LINK", factory, &StartStringMultiLink);
    AddModelStartHandler(parser, "SURFACE_LINK", factory,
                         &StartCopyLink<CCaptureSurfaceLink, IConstCaptureSurface, ICaptureSurface>);
    AddModelStartHandler(
        parser, "PROPERTY_LINK", factory,
        &StartCopyLink<CCaptureCustomPropertyLink, IConstCaptureCustomProperty, ICaptureCustomProperty>);
}

} // namespace Orlo::AppEngine
