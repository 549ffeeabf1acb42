// Builders of the plain WIDGET container and of the native controls bound to the model: the
// check box, the drop-down list and the action button.
#include <cstdio>
#include <string>

#include "appengine/model/model_action.h"
#include "appengine/model/model_element_readers.h"
#include "appengine/model/script_engine.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/builder_support.h"
#include "appengine/ui/script_canvas.h"
#include "datamodel/param_controls.h"
#include "datamodel/text_controls.h"
#include "graphics/graphics_base.h"
#include "graphics/simple_drawers.h"
#include "gui/controls/bound_controls.h"
#include "gui/default_button.h"
#include "gui/light_widgets.h"

namespace Orlo::AppEngine::Builders {

namespace {

using Attributes = IConstNamedAttributes;
using Handler = CSkinUIElementsHandler;
namespace Widgets = DataModel::GUIWidgets;

// Once the list is linked to its parameter: a parameter with more steps than a list offers is told.
class CDropDownStepsCheck final : public virtual Core::TIReturnCommand<bool>
{
public:
    // The id may be null when the element has no param_id. A std::string must not be built from
    // null, so null becomes an empty name. The text is copied because the command runs long after
    // the builder has returned.
    CDropDownStepsCheck(CSkinModelFactory& factory, Widgets::CGUISysParamDropDownList& list, const char* id)
        : m_factory(factory), m_list(list), m_id(id ? id : "")
    {
    }
    bool Execute() override
    {
        const double steps = m_list.GetControl().GetVisiblePositionsCount();
        // A list with exactly kMaxItems steps still shows each of them, so only a larger count is
        // reported. The count is a double, which is why the message prints it with %.0f.
        if (steps > Widgets::CGUISysParamDropDownList::kMaxItems) {
            char text[256];
            // snprintf cuts the message at 255 characters, so a very long parameter id shortens
            // the text instead of overrunning the buffer.
            std::snprintf(text, sizeof text,
                          "SYSTEM_PARAM_DROPDOWN_LIST: parameter \"%s\" has %.0f steps; the list shows %d of them, "
                          "evenly spaced.",
                          m_id.c_str(), steps, Widgets::CGUISysParamDropDownList::kMaxItems);
            LogModelMessage(m_factory, 1, text);
        }
        // The command answers true in both cases: too many steps is worth a message, not a
        // failure.
        return true;
    }

private:
    CSkinModelFactory& m_factory;
    // A reference, not ownership: the list must still exist when the queued command runs.
    Widgets::CGUISysParamDropDownList& m_list;
    std::string m_id;
};

} // namespace

// Shared with the window builders: a WINDOW passes its content's attributes through here, and a
// nested skin starts with this widget before adding its own. A change here reaches those elements
// too.
bool StartWidgetElement(CSkinUIElementsHandler& handler, const IConstNamedAttributes& a)
{
    handler.PushTextStyle(a, false);
    Graphics::I2DGraphics* graphics = nullptr;
    bool result = true;
    const char* background = a.GetValue("background_color");
    // Without a colour there is no drawer to read or set, so this branch publishes no
    // background_color object.
    if (!background || !*background) {
        graphics = new Graphics::C2DEmptyGraphics(true, true);
    } else {
        // A colour that does not parse fills black.
        const SRGBColor color = GetColorAttribute(a, "background_color", SRGBColor{0, 0, 0});
        auto* drawer = new Graphics::CColorDrawer(Core::CColor(color.red, color.green, color.blue), true);
        // Both callables keep the bare drawer pointer, so the drawer has to live as long as the
        // published colour can be read or written. A refusal is only remembered in the result; the
        // widget is still built.
        result = handler.ExposeColor(
            "background_color", a, [drawer]() { return drawer->GetColor(); },
            [drawer](const Core::CColor& value) { drawer->SetColor(value); });
        graphics = drawer;
    }
    auto* widget = new GUI::LightWidgets::CGraphicsLightWidget(graphics, 1);
    ReadLightWidgetSize(handler, *widget, a);
    // AttachWidget stands left of the && so that it runs even when the colour was refused.
    // Swapping the operands would skip the attachment after such a failure.
    return handler.AttachWidget(widget, a, false, 1, 1, 1, 1) && result;
}

namespace {

// Redraws a canvas widget: the ".Invalidate" action.
class CInvalidateWidget final : public virtual Core::ICommand
{
public:
    explicit CInvalidateWidget(GUI::ILightWidget& widget) : m_widget(widget) {}
    void Execute() override { m_widget.InvalidateAll(); }

private:
    GUI::ILightWidget& m_widget;
};

// Builds a drawing surface whose picture comes from the element's render_script. The compiled
// script goes into the canvas graphics, which gets its log, scale, font and colours before a light
// widget is put around it and attached. The font, text colour and redraw action are published
// last.
bool StartCanvas(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    CSkinModelFactory& factory = handler.GetModelFactory();
    IAppScriptEngine* engine = factory.GetTargetModel().GetScriptEngine();
    if (!engine) {
        // The element is skipped, not the skin: a warning, so the load goes on.
        LogWarning(handler, "No script engine available, cannot use script canvas.");
        return true;
    }
    const char* script = a.GetValue("render_script");
    // Checked after the engine: with no engine the element is skipped with a warning and an empty
    // script goes unnoticed. With an engine an empty script is an error and gives false.
    if (!script || !*script) {
        LogError(handler, "render_script attribute is empty");
        return false;
    }
    handler.AnnounceScriptRequires(a);
    Core::ICommand* render = CompileRenderScript(handler, *engine, a, "Ol::Graphics");
    auto* canvas = new CScriptCanvasGraphics(render, IsTrue(a, "mouse_sensitive"));
    const char* id = a.GetValue("id");
    // The log name carries the id to tell canvases apart: id "scope" gives "CANVAS scope", while a
    // missing or empty id gives plain "CANVAS".
    canvas->SetRefusalLog(factory.GetMessageLog(), id && *id ? std::string("CANVAS ") + id : "CANVAS");
    canvas->SetScriptHandlesOpacity(IsTrue(a, "script_handles_opacity"));
    canvas->SetScale(handler.GetScaling());
    if (const auto& font = handler.GetCurrentFont().font)
        canvas->SetFont(*font);
    const SRGBColor color = handler.GetCurrentTextColor();
    canvas->SetTextColor(Core::CColor(color.red, color.green, color.blue));
    // Transparent unless the attribute switches it off, whereas mouse_sensitive and
    // script_handles_opacity above must be asked for.
    canvas->SetTransparent(!IsFalse(a, "transparent"));
    // The model lets go of the script before its engine goes. The canvas's own model: in a
    // collection item the canvas goes with the item.
    factory.GetOwnerModel()->AddDisconnectable(canvas, 0);
    auto* widget = new GUI::LightWidgets::CGraphicsLightWidget(canvas, 1);
    ReadLightWidgetSize(handler, *widget, a);
    bool result = handler.AttachWidget(widget, a, false, 1, 1, 1, 1);
    result = handler.ExposeFont(
                 handler.GetScaling(), a,
                 [canvas]() -> const Graphics::IFont& {
                     // The canvas has no font when the current text style had none, but the getter
                     // must return a reference, so the system font stands in.
                     const Graphics::IFont* font = canvas->GetFont();
                     return font ? *font : *Graphics::GetDefaultSystemFont();
                 },
                 [canvas](const Graphics::IFont& font) { canvas->SetFont(font); }) &&
             result;
    result = handler.ExposeColor(
                 "text_color", a, [canvas]() { return canvas->GetTextColor(); },
                 [canvas](const Core::CColor& color) { canvas->SetTextColor(color); }) &&
             result;
    // The redraw action is added even if an earlier step failed, and the earlier result is merged
    // afterwards.
    return AddInvalidateAction(handler, a, new CInvalidateWidget(*widget)) && result;
}

// With no font in the current text style the control keeps the one it was created with.
template <class Control> void ApplyFont(Handler& handler, Control& control)
{
    if (const auto& font = handler.GetCurrentFont().font)
        control.SetFont(*font);
}

// The font objects of a native control ("<id>.font_size", ...).
template <class Control> bool ExposeControlFont(Handler& handler, Control& control, const Attributes& a)
{
    return handler.ExposeFont(
        handler.GetScaling(), a, [&control]() -> const Graphics::IFont& { return control.GetFont(); },
        [&control](const Graphics::IFont& font) { control.SetFont(font); });
}

bool StartSystemParamCheckBox(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* box = new Widgets::CGUISysParamCheckBox(nullptr);
    // This only queues the connection. The box starts with no parameter and gets it at the model's
    // link step, so nothing below may count on one being present.
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", box->GetControl(), a, nullptr);
    const bool result = SetupParamControlAttributes(handler, box->GetControl(), a, nullptr);
    if (IsTrue(a, "button_style"))
        box->SetPushLike(true);
    ReadNativeWidgetSize(handler, *box, a);
    return handler.AttachHostWidget(box, a, 0, 1, 1, true, true) && result;
}

bool StartSystemParamDropDownList(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* list = new Widgets::CGUISysParamDropDownList(nullptr);
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", list->GetControl(), a, nullptr);
    // The same param_id is linked twice: the control above takes it as a writable parameter, the
    // text viewer takes it read-only to show the value.
    handler.ConnectByRef<DataModel::Objects::IConstCaptureParam>("param_id", list->GetTextViewer(), a,
                                                                 nullptr);
    bool result = SetupParamControlAttributes(handler, list->GetControl(), a, nullptr);
    result =
        ReadParamTextFormat(handler.GetModelFactory(), list->GetTextViewer().GetTextBuilder(), a, nullptr) &&
        result;
    ApplyFont(handler, *list);
    ReadNativeWidgetSize(handler, *list, a);
    // The step check is queued only for an attached list, and it must wait for the post-build
    // stage because the parameter is not linked yet.
    if (handler.AttachHostWidget(list, a, 0, 1, 1, true, true))
        handler.GetModelFactory().QueuePostBuild(
            new CDropDownStepsCheck(handler.GetModelFactory(), *list, a.GetValue("param_id")));
    else
        result = false;
    return ExposeControlFont(handler, *list, a) && result;
}

bool StartSystemActionButton(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* button = new Widgets::CGUISysActionButton(nullptr);
    handler.ConnectByRef<DataModel::Objects::IConstAction>("action_id", button->GetControl(), a, nullptr);
    GUI::IWindow* window = handler.GetParentWindow();
    // The parent window comes first, then the window of the base state. Both may be null, so the
    // uses below test for it.
    if (!window)
        window = handler.GetBaseState().parent.window;
    if (window) {
        window->GetDefaultButtonManager().WatchButton(*button);
        // The window may outlive the button (a UI collection item, a nested skin).
        handler.GetHost().AddConnection(Core::MakeCommand([window, button] {
                                            // Undoes WatchButton when the host cuts its
                                            // connections. The command holds bare pointers, so
                                            // both window and button must still exist at that
                                            // moment.
                                            window->GetDefaultButtonManager().UnwatchButton(*button);
                                        }).release());
    }
    if (IsTrue(a, "default_button")) {
        // With a window its manager is told which button is the default. Without one the button
        // can only be marked directly.
        if (window)
            window->GetDefaultButtonManager().SetDefaultButton(button);
        else
            button->SetDefault(true);
    }
    ApplyFont(handler, *button);
    ReadNativeWidgetSize(handler, *button, a);
    const bool result = handler.AttachHostWidget(button, a, 0, 1, 1, true, true);
    // The action is still only queued for linking, so this copies the state the control has
    // without it.
    button->SetEnabled(button->GetControl().IsEnabled());
    handler.GetHost().WatchCapture(&button->GetControl());
    return ExposeControlFont(handler, *button, a) && result;
}

} // namespace

void RegisterWidgetBuilders(CSkinUIElementsHandler& handler)
{
    // This builder sits outside the unnamed namespaces because the window builders call it as
    // well.
    handler.SetElementBuilder("WIDGET", StartWidgetElement);
    handler.SetElementBuilder("CANVAS", StartCanvas);
    handler.SetElementBuilder("SYSTEM_PARAM_CHECKBOX", StartSystemParamCheckBox);
    handler.SetElementBuilder("SYSTEM_PARAM_DROPDOWN_LIST", StartSystemParamDropDownList);
    handler.SetElementBuilder("SYSTEM_ACTION_BUTTON", StartSystemActionButton);
}

} // namespace Orlo::AppEngine::Builders
