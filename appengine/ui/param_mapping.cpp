/*
 * Turns the mapping attributes of a skin element into settings of a control, viewer or curve
 * viewer, and publishes the live values as objects that can be read or changed later.
 * ReadViewerConfig applies the attributes; SetupViewerConfig calls it first and then publishes
 * count, zoom and offset, whose defaults are read back from the configuration. The control, viewer
 * and curve functions build on that pair and add a value, a capture state or an orientation. A
 * failed exposure does not stop the later ones; it only makes the returned result false.
 */
#include <algorithm>
#include <string>

#include "appengine/ui/skin_ui_handler.h"
#include "appengine/ui/widget_attributes.h"
#include "appengine/ui/widget_exposure.h"
#include "core/event_provider.h"
#include "datamodel/curve_viewers.h"
#include "datamodel/param_controls.h"
#include "datamodel/position_mappers.h"

namespace Orlo::AppEngine {

using DataModel::Controls::IParamControl;
using DataModel::Controls::IParamViewer;
using DataModel::Controls::IParamViewerConfig;
using Exposure::ESubInfo;
using Exposure::SParamSpec;

namespace {

// A null prefix counts as empty: "x_" and "zoom" give "x_zoom", null and "zoom" give "zoom". The
// word itself must not be null.
std::string Prefixed(const char* prefix, const char* word)
{
    return std::string(prefix ? prefix : "") + word;
}

} // namespace

// Applies the attributes without publishing count, zoom or offset. The result reflects
// ExposeReverse alone; absent attributes fall back to the defaults given here.
bool CSkinUIElementsHandler::ReadViewerConfig(IParamViewerConfig& configuration,
                                              const IConstNamedAttributes& attributes, const char* prefix,
                                              int minimumPositions, int maximumPositions)
{
    // Returns a temporary string, so its c_str() may be used only inside the same full expression,
    // as the calls below do.
    const auto name = [prefix](const char* word) { return Prefixed(prefix, word); };
    // -1 stands for a count that was not given.
    int positions = GetInt(attributes, name("positions_count").c_str(), -1);
    if (positions > maximumPositions) {
        LogMessage(1, name("positions_count") + ": " + std::to_string(positions) + " is out of range, " +
                          std::to_string(maximumPositions) + " is used instead.");
        positions = maximumPositions;
    }
    // With a minimum of 0, an absent count leaves the configuration's own number alone. With a
    // minimum of 2, an absent count or a 1 becomes 2; an explicit -5 with a minimum of 0 becomes
    // 0.
    if (positions != -1 || minimumPositions != 0)
        configuration.SetPositionsCount(std::max(positions, minimumPositions));
    configuration.SetResponseCurve(
        DataModel::Objects::GetResponseCurveAttribute(attributes, name("response_curve").c_str()));
    const bool result = ExposeReverse(m_factory, configuration, attributes, prefix);
    // The neutral values are a zoom of 1 and an offset of 0, used when the attributes are absent.
    const float zoom = ReadSaturatedFloat(attributes, name("zoom").c_str(), 1.0f);
    configuration.SetZoom(zoom);
    configuration.SetOffset(ReadSaturatedFloat(attributes, name("offset").c_str(), 0.0f));
    configuration.SetPositionsZoomEnabled(IsTrue(attributes, name("enable_positions_zoom").c_str()));
    configuration.SetPositionsZoomBaseFactor(
        GetInt(attributes, name("positions_zoom_base_factor").c_str(), 1));
    configuration.SetMaxPositionsZoom(GetInt(attributes, name("max_positions_zoom").c_str(), -1));
    // The two flags have opposite defaults: the logarithmic scale needs the word "log", while the
    // parameter's own curve is used unless switched off.
    configuration.SetLogScale(HasValue(attributes, name("scale").c_str(), "log"));
    configuration.SetUseParameterCurve(!IsFalse(attributes, name("use_parameter_curve").c_str()));
    return result;
}

bool CSkinUIElementsHandler::SetupViewerConfig(IParamViewerConfig& configuration,
                                               const IConstNamedAttributes& attributes, const char* prefix,
                                               int minimumPositions, int maximumPositions)
{
    // Must come first: the defaults below are taken from the configuration after the attributes
    // have been applied.
    bool result = ReadViewerConfig(configuration, attributes, prefix, minimumPositions, maximumPositions);
    using Config = IParamViewerConfig;
    // The upper end is the same limit ReadViewerConfig holds the attribute to. No change event is
    // passed for the count, unlike zoom and offset.
    SParamSpec count;
    count.type = DataModel::Objects::kParamTypeDiscrete;
    count.maximum = double(maximumPositions);
    count.defaultValue = configuration.GetZoomedPositionsCount();
    count.subInfo = ESubInfo::After;
    const std::string countWord = Prefixed(prefix, "positions_count");
    result = Exposure::ExposeParam(m_factory, attributes, countWord.c_str(), count, &configuration,
                                   &Config::GetPositionsCount, &Config::SetPositionsCount) &&
             result;
    // The published zoom runs from 1 to "max_zoom", 10 when absent.
    SParamSpec zoom;
    zoom.minimum = 1;
    zoom.maximum = GetDouble(attributes, Prefixed(prefix, "max_zoom").c_str(), 10);
    zoom.defaultValue = configuration.GetZoom();
    zoom.subInfo = ESubInfo::After;
    const std::string zoomWord = Prefixed(prefix, "zoom");
    result = Exposure::ExposeParam(m_factory, attributes, zoomWord.c_str(), zoom, &configuration,
                                   &Config::GetZoom, &Config::SetZoom, configuration.GetZoomChangedEvent()) &&
             result;
    // Only the default is set, so the range is the one a new SParamSpec starts with.
    SParamSpec offset;
    offset.defaultValue = configuration.GetOffset();
    offset.subInfo = ESubInfo::First;
    const std::string offsetWord = Prefixed(prefix, "offset");
    return Exposure::ExposeParam(m_factory, attributes, offsetWord.c_str(), offset, &configuration,
                                 &Config::GetOffset, &Config::SetOffset,
                                 configuration.GetOffsetChangedEvent()) &&
           result;
}

// Publishes the control's position for reading and writing, and, if a name is wanted for it, a
// read-only object that tells whether the control is being edited.
bool CSkinUIElementsHandler::ExposeControlValue(IParamControl& control,
                                                const IConstNamedAttributes& attributes, const char* prefix)
{
    const std::string valueWord = Prefixed(prefix, "value");
    SParamSpec value;
    value.type = DataModel::Objects::kParamTypeDiscrete;
    value.defaultValue = control.GetPosition();
    value.subInfo = ESubInfo::First;
    value.subPrefix = "value";
    bool result = Exposure::ExposeParam(m_factory, attributes, valueWord.c_str(), value, &control,
                                        &IParamControl::GetPosition, &IParamControl::SetPosition,
                                        control.GetPositionChangedEvent());
    const std::string capturingWord = Prefixed(prefix, "capturing");
    // Checked before the event object below is created, so none is made and registered when nobody
    // asks for the capture state.
    if (Exposure::WantedName(m_factory, attributes, capturingWord.c_str()).empty())
        return result;
    // The object follows the control's edit gesture: it changes at its begin and at its end.
    auto* changes =
        new CoreUtilities::CEventProviderMux(control.GetBeginCaptureEvent(), control.GetEndCaptureEvent());
    // It listens to the widget's control: it leaves at the disconnection, before the widget goes.
    m_factory.GetOwnerModel()->AddDisconnectable(changes, 1);
    SParamSpec capturing = Exposure::SwitchSpec(nullptr, nullptr, false);
    capturing.subPrefix = "value";
    return Exposure::ExposeConstParam(m_factory, attributes, capturingWord.c_str(), capturing, &control,
                                      &IParamControl::IsCaptured, changes) &&
           result;
}

// Adds to the shared mapping what only an editable control has: a fine ratio, a writable value and
// the tracking of its edit gesture by the host.
bool CSkinUIElementsHandler::SetupParamControlAttributes(IParamControl& control,
                                                         const IConstNamedAttributes& attributes,
                                                         const char* prefix, int minimumPositions)
{
    bool result = SetupViewerConfig(control, attributes, prefix, minimumPositions);
    control.SetFineRatio(GetInt(attributes, Prefixed(prefix, "fine_ratio").c_str(), 10));
    // The begin is watched before ExposeControlValue connects to the control's events and the end
    // after it. The two calls enclose the exposure on purpose of order, so keep them apart.
    m_host->WatchCaptureBegin(&control);
    result = ExposeControlValue(control, attributes, prefix) && result;
    m_host->WatchCaptureEnd(&control);
    return result;
}

// The viewer form uses no prefix and no minimum count. Its value is read-only and keeps the spec's
// own type, where a control's is discrete and writable.
bool CSkinUIElementsHandler::SetupParamViewerAttributes(IParamViewer& viewer,
                                                        const IConstNamedAttributes& attributes)
{
    bool result = SetupViewerConfig(viewer, attributes, nullptr, 0);
    SParamSpec value;
    value.defaultValue = viewer.GetPosition();
    return Exposure::ExposeConstParam(m_factory, attributes, "value", value, &viewer,
                                      &IParamViewer::GetPosition, viewer.GetPositionChangedEvent()) &&
           result;
}

// Sets up both axes with the same steps under separate prefixes: with the prefix "a_", the words
// become "a_x_zoom", "a_y_zoom" and so on. Counts above kMaxViewPositions are reduced to it.
bool CSkinUIElementsHandler::SetupCurveViewerAxes(DataModel::Controls::ICurveViewer& viewer,
                                                  const IConstNamedAttributes& attributes, const char* prefix)
{
    using Viewer = DataModel::Controls::ICurveViewer;
    // A null prefix must become an empty text first, as a std::string cannot be built from a null
    // pointer.
    const std::string p = prefix ? prefix : "";
    bool result =
        SetupViewerConfig(viewer.GetXConfig(), attributes, (p + "x_").c_str(), 0, kMaxViewPositions);
    // The Y axis is set up even if the X axis reported a failure, because the call stands before
    // the result.
    result = SetupViewerConfig(viewer.GetYConfig(), attributes, (p + "y_").c_str(), 0, kMaxViewPositions) &&
             result;
    // Both viewers of an XY_CURVES element read the same orientation.
    viewer.SetVertical(HasValue(attributes, "orientation", "vertical"));
    // The published name carries the prefix although the attribute was read without it, so two
    // viewers of one element get separate objects.
    const std::string word = p + "orientation";
    SParamSpec orientation;
    orientation.type = DataModel::Objects::kParamTypeBoolean;
    orientation.enumTexts = "horizontal;vertical";
    // Read back from the viewer, so it matches the orientation just applied: 0 is "horizontal" and
    // 1 is "vertical", in the order of the texts.
    orientation.defaultValue = viewer.IsVertical() ? 1 : 0;
    orientation.subInfo = ESubInfo::First;
    return Exposure::ExposeParam(m_factory, attributes, word.c_str(), orientation, &viewer,
                                 &Viewer::IsVertical, &Viewer::SetVertical, viewer.GetChangedEvent()) &&
           result;
}

} // namespace Orlo::AppEngine
