// Builders of the pads over two parameters and of the parameter text elements.
#include <string>

#include "appengine/skin/skin_parser.h"
#include "appengine/ui/builder_support.h"
#include "datamodel/guiwidgets/pads.h"
#include "datamodel/guiwidgets/param_text_widgets.h"
#include "datamodel/param_controls.h"
#include "datamodel/text_controls.h"
#include "gui/controls/text_edit_box.h"
#include "gui/text_drawer.h"

namespace Orlo::AppEngine::Builders {

namespace {

using Attributes = IConstNamedAttributes;
using Handler = CSkinUIElementsHandler;
namespace Widgets = DataModel::GUIWidgets;
using DataModel::Controls::CParamTextViewer;

int ResetModifier(const Attributes& a)
{
    return HasValue(a, "reset_modifier_key", "ctrl") ? Widgets::kModifierControl : Widgets::kModifierAlt;
}

std::string ElementName(Handler& handler)
{
    return handler.GetParser() ? handler.GetParser()->GetCurrentElementName() : "";
}

bool LinkTextViewer(Handler& handler, CParamTextViewer& viewer, const Attributes& a)
{
    return LinkByRef<DataModel::Objects::IConstCaptureParam>(handler, viewer, &CParamTextViewer::Connect,
                                                             a.GetValue("param_id"));
}

bool StartXYParamPad(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* pad = new Widgets::CGUIParamMouseCoordinates();
    const bool x = LinkParamControl(handler, pad->GetXControl(), a, "x_");
    const bool y = LinkParamControl(handler, pad->GetYControl(), a, "y_");
    if (!x && !y)
        LogWarning(handler, ElementName(handler) + ", not connected to any parameter (x or y)");
    bool result = SetupParamControlAttributes(handler, pad->GetXControl(), a, "x_");
    result = SetupParamControlAttributes(handler, pad->GetYControl(), a, "y_") && result;
    ReadLightWidgetSize(handler, *pad, a);
    return handler.AttachWidget(pad, a, true, 1, 1, 1, 1) && result;
}

bool StartXYZoomSelectPad(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* pad = new Widgets::CGUIXYZoomSelector();
    const struct
    {
        const char* prefix;
        DataModel::Controls::CParamControl& control;
    } axes[] = {
        {"x_", pad->GetXControl()},
        {"y_", pad->GetYControl()},
        {"x_zoom_", pad->GetXZoomControl()},
        {"y_zoom_", pad->GetYZoomControl()},
        {"x_offset_", pad->GetXOffsetControl()},
        {"y_offset_", pad->GetYOffsetControl()},
    };
    for (const auto& axis : axes)
        LinkParamControl(handler, axis.control, a, axis.prefix);
    const SRGBColor color = GetColorAttribute(a, "color", SRGBColor{255, 255, 255});
    pad->GetSelectorGraphics().SetFrameColor(Core::CColor(color.red, color.green, color.blue));
    pad->GetMouseControl().SetResetModifier(ResetModifier(a));
    bool result = true;
    for (const auto& axis : axes)
        result = SetupParamControlAttributes(handler, axis.control, a, axis.prefix) && result;
    ReadLightWidgetSize(handler, *pad, a);
    return handler.AttachWidget(pad, a, true, 1, 1, 1, 1) && result;
}

bool StartParamText(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* widget = new Widgets::CGUIParamTextWidget(nullptr, true);
    LinkTextViewer(handler, widget->GetViewer(), a);
    const bool format =
        ReadParamTextFormat(handler.GetModelFactory(), widget->GetViewer().GetTextBuilder(), a, nullptr);
    return AttachTextWidget(handler, widget, widget->GetTextDrawer(), a, false) && format;
}

bool StartParamTextControl(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* widget = new Widgets::CGUIParamTextControl(nullptr, handler.GetHost().GetModel().GetTimerProvider(),
                                                     true, true);
    if (IsFalse(a, "fine_edit_dialog_enabled"))
        widget->SetFineEditDialogEnabled(false);
    LinkParamControl(handler, widget->GetParamControl(), a, nullptr);
    LinkTextViewer(handler, widget->GetViewer(), a);
    bool result =
        ReadParamTextFormat(handler.GetModelFactory(), widget->GetViewer().GetTextBuilder(), a, nullptr);
    Widgets::CParamKnobMouseControl& mouse = widget->GetMouseControl();
    mouse.SetResetModifierKey(ResetModifier(a));
    mouse.SetReverseMouseWheel(HasValue(a, "reverse_mouse_wheel", "true"));
    mouse.SetWheelEndCaptureDelay(GetInt(a, "mouse_wheel_end_capture_delay_ms", 200));
    // Each state's colour defaults to the one before it in this order.
    const SRGBColor normal = handler.GetCurrentTextColor();
    const SRGBColor disabled = GetColorAttribute(a, "text_color_disabled", normal);
    const SRGBColor hover = GetColorAttribute(a, "text_color_hover", normal);
    const SRGBColor focus = GetColorAttribute(a, "text_color_focus", hover);
    const SRGBColor pushed = GetColorAttribute(a, "text_color_pushed", focus);
    const auto colour = [](const SRGBColor& c) { return Core::CColor(c.red, c.green, c.blue); };
    auto& graphics = widget->GetTextGraphics();
    graphics.SetStateTextColor(Widgets::PushableWidget::kNormal, colour(normal));
    graphics.SetStateTextColor(Widgets::PushableWidget::kDisabled, colour(disabled));
    graphics.SetStateTextColor(Widgets::PushableWidget::kMouseOver, colour(hover));
    graphics.SetStateTextColor(Widgets::PushableWidget::kFocused, colour(focus));
    graphics.SetStateTextColor(Widgets::PushableWidget::kPushed, colour(pushed));
    int pixels = 0;
    if (ReadScaled(handler, a, "pixel_range", pixels))
        widget->SetPixelRange(pixels);
    widget->SetHorizontalDrag(HasValue(a, "orientation", "horizontal"));
    result = SetupParamControlAttributes(handler, widget->GetParamControl(), a, nullptr) && result;
    return AttachTextWidget(handler, widget, widget->GetTextDrawer(), a, true) && result;
}

bool StartParamTextEditBox(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* box = new Widgets::CGUISysParamTextEditBox(nullptr);
    LinkByPointer<DataModel::Objects::ICaptureParam>(
        handler, box->GetControl(), &DataModel::Controls::CParamTextControl::Connect, a.GetValue("param_id"));
    const bool result = SetupTextEditBox(handler, *box, a);
    handler.GetHost().WatchCapture(&box->GetControl());
    return result;
}

bool StartParamTooltip(Handler& handler, const Attributes& a)
{
    auto* viewer = new CParamTextViewer();
    LinkTextViewer(handler, *viewer, a);
    const bool result = ReadParamTextFormat(handler.GetModelFactory(), viewer->GetTextBuilder(), a, nullptr);
    AddTooltip(handler, a, viewer);
    return result;
}

} // namespace

void RegisterPadAndTextBuilders(CSkinUIElementsHandler& handler)
{
    handler.SetElementBuilder("XY_PARAM_PAD", StartXYParamPad);
    handler.SetElementBuilder("XY_ZOOM_SELECT_PAD", StartXYZoomSelectPad);
    handler.SetElementBuilder("PARAM_TEXT", StartParamText);
    handler.SetElementBuilder("PARAM_TEXT_CONTROL", StartParamTextControl);
    handler.SetElementBuilder("PARAM_TEXT_EDIT_BOX", StartParamTextEditBox);
    handler.SetElementBuilder("PARAM_TOOLTIP", StartParamTooltip);
}

} // namespace Orlo::AppEngine::Builders
