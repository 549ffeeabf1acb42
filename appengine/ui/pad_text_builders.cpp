// Builders of the pads over two parameters and of the parameter text elements.
#include <algorithm>
#include <string>

#include "appengine/skin/skin_parser.h"
#include "appengine/ui/builder_support.h"
#include "appengine/ui/skin_view_bindings.h"
#include "datamodel/guiwidgets/image_joystick.h"
#include "datamodel/guiwidgets/pads.h"
#include "datamodel/guiwidgets/param_text_widgets.h"
#include "datamodel/guiwidgets/scratch_pads.h"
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

// The pad builders name the element in their warnings with this, since the shared steps serve
// several elements; without a parser the name is empty.
std::string ElementName(Handler& handler)
{
    return handler.GetParser() ? handler.GetParser()->GetCurrentElementName() : "";
}

// Links through IConstCaptureParam, while the controls that edit a value link through
// ICaptureParam. An element that does both makes both links from the same "param_id".
void LinkTextViewer(Handler& handler, CParamTextViewer& viewer, const Attributes& a)
{
    handler.ConnectByRef<DataModel::Objects::IConstCaptureParam>("param_id", viewer, a, nullptr);
}

// The result tells whether the axis was connected; callers use it to warn and to switch off
// unbound axes. The prefix keeps the axes of one element apart.
bool LinkAxis(Handler& handler, DataModel::Controls::CParamControl& control, const Attributes& a,
              const char* prefix)
{
    return ConnectIfGiven<DataModel::Objects::ICaptureParam>(handler, "param_id", control, a, prefix);
}

// Builds a pad over two parameters. One of them may stay unbound without a warning, and even with
// neither bound the pad is still attached.
bool StartXYParamPad(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* pad = new Widgets::CGUIParamMouseCoordinates();
    // Each link has its own statement, so a bound x cannot short-circuit the link of y.
    const bool x = LinkAxis(handler, pad->GetXControl(), a, "x_");
    const bool y = LinkAxis(handler, pad->GetYControl(), a, "y_");
    if (!x && !y)
        LogWarning(handler, ElementName(handler) + ", not connected to any parameter (x or y)");
    // The call stands left of && here and in the other builders, so a failure on one axis does not
    // skip the next but still shows in the result.
    bool result = SetupParamControlAttributes(handler, pad->GetXControl(), a, "x_");
    result = SetupParamControlAttributes(handler, pad->GetYControl(), a, "y_") && result;
    ReadLightWidgetSize(handler, *pad, a);
    // The pad is handed over as a raw pointer and not used again here; whatever needs it, its size
    // included, comes before this call.
    return handler.AttachWidget(pad, a, true, 1, 1, 1, 1) && result;
}

// The steps the three-axis pads share up to their control attributes: links, the z axis switched
// off when unbound, the mouse settings, keys and the warning; enabledAxes also publishes
// "x_enabled" and the like (the click pad and the joystick).
template <class Pad> bool SetupXYZPad(Handler& handler, Pad& pad, const Attributes& a, bool enabledAxes)
{
    // The two arrays run in step, controls[i] with prefixes[i], and z must stay at index 2, which
    // the loop tests for.
    DataModel::Controls::CParamControl* controls[] = {&pad.GetXControl(), &pad.GetYControl(),
                                                      &pad.GetZControl()};
    const char* prefixes[] = {"x_", "y_", "z_"};
    bool result = true;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        const bool bound = LinkAxis(handler, *controls[i], a, prefixes[i]);
        any = any || bound;
        // With enabledAxes and only x and y bound, x and y publish their enabled state, while z
        // has its control disabled and is then switched off on the pad as well. Without
        // enabledAxes an unbound x or y is left as it is, and only z is switched off.
        if (bound && enabledAxes)
            result = ExposeEnabled(handler.GetModelFactory(), *controls[i], a, prefixes[i]) && result;
        else if (!bound && enabledAxes)
            controls[i]->SetEnabled(false);
        if (!bound && i == 2)
            pad.SetZEnabled(false);
    }
    ReadWheelAndReset(pad.GetMouseControl(), a);
    // The keyboard control publishes its enabled state under its own prefix in every pad that
    // comes through here, whatever enabledAxes says.
    result = ExposeEnabled(handler.GetModelFactory(), pad.GetKeyboardControl(), a, "default_keys_") && result;
    if (!any)
        LogWarning(handler, ElementName(handler) + ", not connected to any parameter (x, y or z)");
    // A second loop, so that all three links exist before any control's attributes are read.
    // Unbound axes are set up too.
    for (int i = 0; i < 3; ++i)
        result = SetupParamControlAttributes(handler, *controls[i], a, prefixes[i]) && result;
    return result;
}

// Builds the pad whose axes have pixel ranges. It starts with null parameters, and SetupXYZPad
// links them afterwards; it passes false, so the axes publish no enabled state.
bool StartXYZParamScratchPad(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* pad = new Widgets::CParamScratchPad(nullptr, nullptr, nullptr, ModelTimers(handler));
    bool result = SetupXYZPad(handler, *pad, a, false);
    using Pad = Widgets::CParamScratchPad;
    // Ties each attribute to its setter and getter through member pointers, so one loop serves the
    // three axes and a name cannot drift from its methods.
    const struct
    {
        const char* name;
        void (Pad::*set)(int);
        int (Pad::*get)() const;
    } kRanges[] = {{"x_pixel_range", &Pad::SetXPixelRange, &Pad::GetXPixelRange},
                   {"y_pixel_range", &Pad::SetYPixelRange, &Pad::GetYPixelRange},
                   {"z_pixel_range", &Pad::SetZPixelRange, &Pad::GetZPixelRange}};
    for (const auto& range : kRanges) {
        int pixels = 0;
        // The range is set only when the attribute yields a value, so the pad's own default stays
        // otherwise. The same name is then exposed for the model to read and write.
        if (ReadScaled(handler, a, range.name, pixels))
            (pad->*range.set)(pixels);
        // A value from the model never makes a negative range (an inverted drag): 0 at least.
        auto set = [set = range.set](Pad& p, int pixels) { (p.*set)(std::max(pixels, 0)); };
        result =
            ViewBindings::ExposeWritable(handler, a, range.name, *pad, range.get, set, nullptr,
                                         DataModel::Objects::kParamTypeDiscrete, 2147483647.0, nullptr) &&
            result;
    }
    result = ExposePushed(handler, pad->GetState(), a) && result;
    ReadLightWidgetSize(handler, *pad, a);
    return handler.AttachWidget(pad, a, true, 1, 1, 1, 1) && result;
}

// Follows the scratch pad without the pixel ranges, but passes true for enabledAxes, so bound axes
// publish their enabled state and unbound ones are disabled.
bool StartXYZParamClickPad(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* pad = new Widgets::CGUIInvisibleParamPad(nullptr, nullptr, nullptr, ModelTimers(handler));
    bool result = SetupXYZPad(handler, *pad, a, true);
    ReadLightWidgetSize(handler, *pad, a);
    result = ExposePushed(handler, pad->GetState(), a) && result;
    return handler.AttachWidget(pad, a, true, 1, 1, 1, 1) && result;
}

// Shares the click pad's axis handling and adds the look of the thumb: images per state, margins
// and size, all written to the joystick's graphics before it is attached.
bool StartXYZImageParamJoystick(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* joystick = new Widgets::CGUIImageParamJoystick(nullptr, nullptr, nullptr, ModelTimers(handler));
    bool result = SetupXYZPad(handler, *joystick, a, true);
    auto& graphics = joystick->GetJoystickGraphics();
    ReadStateImages(
        handler, a, "thumb_image", nullptr, 5,
        [&graphics](int state, Graphics::ISharedImageResource* image, Graphics::ISharedImageResource* mask) {
            graphics.SetThumbImage(state, image, mask);
        });
    const int margin = GetInt(a, "margin", 0);
    const double scaling = handler.GetScaling();
    // The fallback is chosen first and scaled afterwards: at scaling 2, margin 4 with v_margin 3
    // gives 8 across and 6 down.
    graphics.SetHMargin(RoundScaled(GetInt(a, "h_margin", margin) * scaling));
    graphics.SetVMargin(RoundScaled(GetInt(a, "v_margin", margin) * scaling));
    // Scaled like every length: the thumb image is loaded at the skin's scaling too.
    const auto thumbLength = [&](const char* name) {
        const int value = GetInt(a, name, -1);
        // A missing or negative length stays exactly -1 and is not scaled, which at scaling 2
        // would make it -2; a length of 20 becomes 40 there.
        return value < 0 ? -1 : RoundScaled(value * scaling);
    };
    graphics.SetThumbSize(Core::C2DSize(thumbLength("thumb_width"), thumbLength("thumb_height")));
    ReadLightWidgetSize(handler, *joystick, a);
    result = ExposePushed(handler, joystick->GetState(), a) && result;
    return handler.AttachWidget(joystick, a, true, 1, 1, 1, 1) && result;
}

// Links up to six parameters: a position, a zoom and an offset for each direction. The link
// results are dropped, so unbound controls cause neither a warning nor a false result.
bool StartXYZoomSelectPad(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* pad = new Widgets::CGUIXYZoomSelector();
    // The entries hold references into the pad, so one list drives both loops below. The prefixes
    // must stay distinct, as they alone separate the attributes of the six controls.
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
        LinkAxis(handler, axis.control, a, axis.prefix);
    // Without a "color" attribute the frame is white.
    const SRGBColor color = GetColorAttribute(a, "color", SRGBColor{255, 255, 255});
    pad->GetSelectorGraphics().SetFrameColor(Core::CColor(color.red, color.green, color.blue));
    pad->GetMouseControl().SetResetModifier(ReadResetModifier(a));
    bool result = true;
    for (const auto& axis : axes)
        result = SetupParamControlAttributes(handler, axis.control, a, axis.prefix) && result;
    ReadLightWidgetSize(handler, *pad, a);
    return handler.AttachWidget(pad, a, true, 1, 1, 1, 1) && result;
}

// Display only: just the viewer is linked, and there is no control that could change the
// parameter.
bool StartParamText(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* widget = new Widgets::CGUIParamTextWidget(nullptr, true);
    LinkTextViewer(handler, widget->GetViewer(), a);
    // The outcome is kept until after the attach, so a bad format makes the result false but does
    // not keep the widget out of the skin.
    const bool format =
        ReadParamTextFormat(handler.GetModelFactory(), widget->GetViewer().GetTextBuilder(), a, nullptr);
    return AttachTextWidget(handler, widget, widget->GetTextDrawer(), a, false) && format;
}

// Text that also edits its parameter: the control takes the drags and the viewer shows the value,
// so both are linked to the same "param_id".
bool StartParamTextControl(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* widget = new Widgets::CGUIParamTextControl(nullptr, ModelTimers(handler), true, true);
    // The dialog is switched off only by an explicit false; otherwise the widget's own default
    // holds.
    if (IsFalse(a, "fine_edit_dialog_enabled"))
        widget->SetFineEditDialogEnabled(false);
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", widget->GetParamControl(), a,
                                                            nullptr);
    LinkTextViewer(handler, widget->GetViewer(), a);
    bool result =
        ReadParamTextFormat(handler.GetModelFactory(), widget->GetViewer().GetTextBuilder(), a, nullptr);
    Widgets::CParamKnobMouseControl& mouse = widget->GetMouseControl();
    ReadWheelAndReset(mouse, a);
    // Each state's colour defaults to the one before it in this order.
    const SRGBColor normal = handler.GetCurrentTextColor();
    const SRGBColor disabled = GetColorAttribute(a, "text_color_disabled", normal);
    // Hover falls back to the normal colour, not to the disabled one. The normal colour is the
    // handler's current text colour, so the text style must have been pushed by now.
    const SRGBColor hover = GetColorAttribute(a, "text_color_hover", normal);
    const SRGBColor focus = GetColorAttribute(a, "text_color_focus", hover);
    // The fallbacks chain from hover on: with only "text_color_hover" set to red, focus and pushed
    // turn red too, while normal and disabled keep the current text colour.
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
    // Set in either case: only "horizontal" selects the horizontal drag.
    widget->SetHorizontalDrag(HasValue(a, "orientation", "horizontal"));
    result = SetupParamControlAttributes(handler, widget->GetParamControl(), a, nullptr) && result;
    return AttachTextWidget(handler, widget, widget->GetTextDrawer(), a, true) && result;
}

// Builds the edit box over one parameter. SetupTextEditBox does the remaining work on the box, so
// there is no attach call here as in the other widgets.
bool StartParamTextEditBox(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* box = new Widgets::CGUISysParamTextEditBox(nullptr);
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", box->GetControl(), a, nullptr);
    bool result =
        ReadParamTextFormat(handler.GetModelFactory(), box->GetControl().GetTextBuilder(), a, nullptr);
    result = SetupTextEditBox(handler, *box, a) && result;
    // Runs whatever the setup returned and takes the address of a control inside the box, so the
    // box must still exist after SetupTextEditBox.
    handler.GetHost().WatchCapture(&box->GetControl());
    return result;
}

// Makes a bare viewer instead of a widget: nothing is attached and no text style is pushed. The
// viewer goes to AddTooltip even when its format failed, and the result reports only the format.
bool StartParamTooltip(Handler& handler, const Attributes& a)
{
    auto* viewer = new CParamTextViewer();
    LinkTextViewer(handler, *viewer, a);
    const bool result = ReadParamTextFormat(handler.GetModelFactory(), viewer->GetTextBuilder(), a, nullptr);
    AddTooltip(handler, a, viewer);
    return result;
}

} // namespace

// Binds the element names to the builders above; a builder that is not listed here is never
// called, as they are local to this namespace.
void RegisterPadAndTextBuilders(CSkinUIElementsHandler& handler)
{
    handler.SetElementBuilder("XYZ_PARAM_SCRATCH_PAD", StartXYZParamScratchPad);
    handler.SetElementBuilder("XYZ_IMAGE_PARAM_JOYSTICK", StartXYZImageParamJoystick);
    handler.SetElementBuilder("XYZ_PARAM_CLICK_PAD", StartXYZParamClickPad);
    handler.SetElementBuilder("XY_PARAM_PAD", StartXYParamPad);
    handler.SetElementBuilder("XY_ZOOM_SELECT_PAD", StartXYZoomSelectPad);
    handler.SetElementBuilder("PARAM_TEXT", StartParamText);
    handler.SetElementBuilder("PARAM_TEXT_CONTROL", StartParamTextControl);
    handler.SetElementBuilder("PARAM_TEXT_EDIT_BOX", StartParamTextEditBox);
    handler.SetElementBuilder("PARAM_TOOLTIP", StartParamTooltip);
}

} // namespace Orlo::AppEngine::Builders
