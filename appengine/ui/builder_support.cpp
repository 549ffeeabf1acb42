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

namespace {

// A new[] path from the parser, freed on scope exit.
struct SPath
{
    char* text = nullptr;
    SPath() = default;
    explicit SPath(char* path) : text(path) {}
    SPath(const SPath&) = delete;
    SPath& operator=(const SPath&) = delete;
    ~SPath() { delete[] text; }
    bool Empty() const { return !text || !*text; }
};

bool EndsWith(const char* text, const char* suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

} // namespace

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

void ReadTextWidgetSize(CSkinUIElementsHandler& handler, GUI::ILightWidget& widget,
                        const IConstNamedAttributes& attributes, bool& widthGiven, bool& heightGiven)
{
    const double scaling = handler.GetScaling();
    Core::C2DSize size = widget.GetSize();
    const double width = GetStrictDouble(attributes, "width", -1);
    const double height = GetStrictDouble(attributes, "height", -1);
    widthGiven = std::isfinite(width) && int(width) != -1;
    heightGiven = std::isfinite(height) && int(height) != -1;
    if (widthGiven)
        size.width = RoundScaled(int(width) * scaling);
    if (heightGiven)
        size.height = RoundScaled(int(height) * scaling);
    widget.SetSize(size);
}

void ReadNativeWidgetSize(CSkinUIElementsHandler& handler, GUI::IWidget& widget,
                          const IConstNamedAttributes& attributes)
{
    const double scaling = handler.GetScaling();
    Core::C2DSize size = widget.GetSize();
    const double width = GetStrictDouble(attributes, "width", -1);
    const double height = GetStrictDouble(attributes, "height", -1);
    if (std::isfinite(width) && int(width) != -1)
        size.width = int(width);
    if (std::isfinite(height) && int(height) != -1)
        size.height = int(height);
    widget.SetSize(Core::C2DSize(RoundScaled(size.width * scaling), RoundScaled(size.height * scaling)));
}

void ReadLightWidgetSize(CSkinUIElementsHandler& handler, GUI::ILightWidget& widget,
                         const IConstNamedAttributes& attributes)
{
    bool width = false;
    bool height = false;
    ReadTextWidgetSize(handler, widget, attributes, width, height);
}

void ApplyCurrentTextStyle(CSkinUIElementsHandler& handler, Graphics::CTextDrawer& drawer)
{
    if (const auto& font = handler.GetCurrentFont().font)
        drawer.SetFont(*font);
    const SRGBColor color = handler.GetCurrentTextColor();
    drawer.SetTextColor(Core::CColor(color.red, color.green, color.blue));
}

bool AttachTextWidget(CSkinUIElementsHandler& handler, GUI::ILightWidget* widget,
                      Graphics::CTextDrawer& drawer, const IConstNamedAttributes& attributes,
                      bool mouseSensitive)
{
    ApplyCurrentTextStyle(handler, drawer);
    bool widthGiven = false;
    bool heightGiven = false;
    ReadTextWidgetSize(handler, *widget, attributes, widthGiven, heightGiven);
    drawer.SetAutoSize(!widthGiven, !heightGiven);
    if (widthGiven || heightGiven)
        ReadTextWidgetSize(handler, *widget, attributes, widthGiven, heightGiven);
    return handler.AttachWidget(widget, attributes, mouseSensitive, 0, widthGiven, heightGiven, 1);
}

void LoadImageAttributes(CSkinUIElementsHandler& handler, const IConstNamedAttributes& attributes,
                         std::initializer_list<const char*> pieces, Graphics::ISharedImageResource*& image,
                         Graphics::ISharedImageResource*& mouseMask)
{
    image = nullptr;
    mouseMask = nullptr;
    CSkinParser* parser = handler.GetParser();
    if (!parser)
        return;
    std::vector<const char*> parts;
    for (const char* piece : pieces)
        if (piece && *piece)
            parts.push_back(piece);

    const bool ignoreAll = IsTrue(attributes, "ignore_mask_files");
    bool lookUpMask = !ignoreAll && !IsTrue(attributes, "ignore_mask_file");
    const bool skipMouseMaskFile = ignoreAll || IsTrue(attributes, "ignore_mouse_mask_file");
    const bool opaqueMouseMask = IsTrue(attributes, "opaque_mouse_mask");
    double imageScaling = GetDouble(attributes, "image_scaling", 1.0);
    if (!std::isfinite(imageScaling) || imageScaling <= 0)
        imageScaling = 1.0;

    SPath path(parser->FindFileAttribute(attributes, parts));
    if (path.Empty())
        return;
    // Pictures that carry their own transparency need no mask unless the element asks for one.
    if (lookUpMask && !IsFalse(attributes, "ignore_mask_file") &&
        (EndsWith(path.text, ".png") || EndsWith(path.text, ".svg")))
        lookUpMask = false;
    SPath mask(lookUpMask ? parser->FindFileAttributeWithSuffixes(attributes, parts, {"_mask"}) : nullptr);

    Graphics::IGraphicResourcesManager* resources = GUI::GetResourcesManager()->GetGraphicResources();
    const double scale = handler.GetScaling() * imageScaling;
    image = mask.Empty() ? resources->CreateImageResource(path.text, scale)
                         : resources->CreateMaskedImageResource(path.text, mask.text, scale);
    if (!image || opaqueMouseMask)
        return;
    SPath mouseFile(skipMouseMaskFile
                        ? nullptr
                        : parser->FindFileAttributeWithSuffixes(attributes, parts, {"_mouse", "_mask"}));
    if (!mouseFile.Empty())
        mouseMask = resources->CreateMonochromeBitmapResource(mouseFile.text, scale);
    else if (image->HasTransparency())
        mouseMask = resources->CreateAlphaMaskResource(path.text, scale);
}

bool LinkParamControl(CSkinUIElementsHandler& handler, DataModel::Controls::CParamControl& control,
                      const IConstNamedAttributes& attributes, const char* prefix)
{
    const std::string name = std::string(prefix ? prefix : "") + "param_id";
    return LinkByRef<DataModel::Objects::ICaptureParam>(
        handler, control, &DataModel::Controls::CParamControl::Connect, attributes.GetValue(name.c_str()));
}

bool LinkParamViewer(CSkinUIElementsHandler& handler, DataModel::Controls::CParamViewer& viewer,
                     const IConstNamedAttributes& attributes, const char* prefix)
{
    const std::string name = std::string(prefix ? prefix : "") + "param_id";
    return LinkByRef<DataModel::Objects::IConstCaptureParam>(
        handler, viewer, &DataModel::Controls::CParamViewer::Connect, attributes.GetValue(name.c_str()));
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
    const std::string p = prefix ? prefix : "";
    const bool result = ReadViewerMapping(handler, control, attributes, p, true);
    control.SetFineRatio(GetInt(attributes, (p + "fine_ratio").c_str(), 10));
    handler.GetHost().WatchCaptureBegin(&control);
    handler.GetHost().WatchCaptureEnd(&control);
    return result;
}

bool SetupParamViewerAttributes(CSkinUIElementsHandler& handler, DataModel::Controls::IParamViewer& viewer,
                                const IConstNamedAttributes& attributes)
{
    return ReadViewerMapping(handler, viewer, attributes, "", true);
}

bool ExposePushed(CSkinUIElementsHandler& handler, DataModel::GUIWidgets::CPushableWidgetState& state,
                  const IConstNamedAttributes& attributes)
{
    using State = DataModel::GUIWidgets::CPushableWidgetState;
    return ExposeSwitch(handler, state, &State::IsPushed, &State::SetPushed, attributes, "pushed", "up;down",
                        "Pushed", &state.GetPushedChangedEvent());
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
