#include "appengine/ui/builder_support.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "appengine/skin/skin_parser.h"
#include "core/message_log.h"
#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/guiwidgets/pushable_widgets.h"
#include "datamodel/param_controls.h"
#include "datamodel/param_viewer_config.h"
#include "datamodel/position_mappers.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "graphics/resources_proxy.h"
#include "gui/text_drawer.h"

namespace Orlo::AppEngine::Builders {

void RegisterControlElementBuilders(CSkinUIElementsHandler& handler)
{
    RegisterTextImageBuilders(handler);
    RegisterParamControlBuilders(handler);
    RegisterPadAndTextBuilders(handler);
    RegisterWidgetBuilders(handler);
    RegisterWindowBuilders(handler);
}

int RoundScaled(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
    if (rounded >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(rounded);
}

bool ReadScaled(CSkinUIElementsHandler& handler, const IConstNamedAttributes& attributes, const char* name,
                int& pixels)
{
    const int value = GetInt(attributes, name, -1);
    if (value == -1)
        return false;
    pixels = RoundScaled(value * handler.GetScaling());
    return true;
}

bool AttachTextWidget(CSkinUIElementsHandler& handler, GUI::ILightWidget* widget,
                      Graphics::CTextDrawer& drawer, const IConstNamedAttributes& attributes,
                      bool mouseSensitive)
{
    const bool result = handler.SetupTextLightWidget(*widget, drawer, attributes);
    bool widthGiven = false;
    bool heightGiven = false;
    handler.ReadTextWidgetSize(*widget, drawer, attributes, widthGiven, heightGiven);
    return handler.AttachWidget(widget, attributes, mouseSensitive, 0, widthGiven, heightGiven, 1) && result;
}

bool ReadViewerMapping(CSkinUIElementsHandler& handler, DataModel::Controls::IParamViewerConfig& config,
                       const IConstNamedAttributes& attributes, const std::string& prefix, bool expose)
{
    const auto name = [&prefix](const char* word) { return prefix + word; };
    const int positions = GetInt(attributes, name("positions_count").c_str(), -1);
    if (positions != -1)
        config.SetPositionsCount(positions < 0 ? 0 : positions);
    config.SetResponseCurve(
        DataModel::Objects::GetResponseCurveAttribute(attributes, name("response_curve").c_str()));
    bool reverse = true;
    if (expose)
        reverse = ExposeReverse(handler.GetModelFactory(), config, attributes,
                                prefix.empty() ? nullptr : prefix.c_str());
    else
        config.SetReverse(IsTrue(attributes, name("reverse").c_str()));
    const double zoom = GetDouble(attributes, name("zoom").c_str(), 1.0);
    if (std::isfinite(zoom))
        config.SetZoom(zoom);
    const double offset = GetDouble(attributes, name("offset").c_str(), 0.0);
    if (std::isfinite(offset))
        config.SetOffset(offset);
    config.SetPositionsZoomEnabled(IsTrue(attributes, name("enable_positions_zoom").c_str()));
    config.SetPositionsZoomBaseFactor(GetInt(attributes, name("positions_zoom_base_factor").c_str(), 1));
    config.SetMaxPositionsZoom(GetInt(attributes, name("max_positions_zoom").c_str(), -1));
    config.SetLogScale(HasValue(attributes, name("scale").c_str(), "log"));
    config.SetUseParameterCurve(!IsFalse(attributes, name("use_parameter_curve").c_str()));
    return reverse;
}

bool SetupParamControlAttributes(CSkinUIElementsHandler& handler, DataModel::Controls::CParamControl& control,
                                 const IConstNamedAttributes& attributes, const char* prefix)
{
    // The handler's set-up also publishes "<id>.value", "capturing", "positions_count", "zoom" and
    // "offset" when the skin uses them.
    return handler.SetupParamControlAttributes(control, attributes, prefix, 0);
}

bool SetupParamViewerAttributes(CSkinUIElementsHandler& handler, DataModel::Controls::IParamViewer& viewer,
                                const IConstNamedAttributes& attributes)
{
    return handler.SetupParamViewerAttributes(viewer, attributes);
}

void LogWarning(CSkinUIElementsHandler& handler, const std::string& text)
{
    if (Core::IMessageLog* log = handler.GetMessageLog())
        log->Log(1, text.c_str(), 0);
}

void LogError(CSkinUIElementsHandler& handler, const std::string& text)
{
    if (Core::IMessageLog* log = handler.GetMessageLog())
        log->Log(0, text.c_str(), 0);
}

System::ITimerProvider* ModelTimers(CSkinUIElementsHandler& handler)
{
    return handler.GetHost().GetModel().GetTimerProvider();
}

int ReadResetModifier(const IConstNamedAttributes& attributes)
{
    return HasValue(attributes, "reset_modifier_key", "ctrl") ? DataModel::GUIWidgets::kModifierControl
                                                              : DataModel::GUIWidgets::kModifierAlt;
}

bool ReadReverseWheel(const IConstNamedAttributes& attributes)
{
    return HasValue(attributes, "reverse_mouse_wheel", "true");
}

int ReadWheelDelay(const IConstNamedAttributes& attributes)
{
    return GetInt(attributes, "mouse_wheel_end_capture_delay_ms", 200);
}

} // namespace Orlo::AppEngine::Builders
