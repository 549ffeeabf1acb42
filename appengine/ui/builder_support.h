#pragma once

#include <initializer_list>
#include <string>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/skin_model.h"
#include "appengine/ui/skin_ui_handler.h"
#include "appengine/ui/widget_connections.h"
#include "datamodel/object_info.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "graphics/image_catalog.h"

// The handler's header declares the text drawer, edit box, viewer and widget-state classes.
namespace Orlo::DataModel::Controls {
class CParamControl;
} // namespace Orlo::DataModel::Controls

// What the control element builders share: bindings queued for the link step, images read from
// file attributes, scaled lengths, sizes and the exposures every control makes.
namespace Orlo::AppEngine::Builders {

// Every control element builder, joined to the handler (its constructor calls this).
void RegisterControlElementBuilders(CSkinUIElementsHandler& handler);
void RegisterTextImageBuilders(CSkinUIElementsHandler& handler);
void RegisterParamControlBuilders(CSkinUIElementsHandler& handler);
void RegisterPadAndTextBuilders(CSkinUIElementsHandler& handler);
void RegisterWidgetBuilders(CSkinUIElementsHandler& handler);
void RegisterWindowBuilders(CSkinUIElementsHandler& handler);
// WIDGET: a container light widget, empty or filled with "background_color" (also the frame of
// windows and nested skins).
bool StartWidgetElement(CSkinUIElementsHandler& handler, const IConstNamedAttributes& attributes);

// Nearest integer, halves away from zero; saturated to int (NaN gives 0).
int RoundScaled(double value);
// A length attribute at scale 1 (default -1: absent) times the handler's scaling; false when absent.
bool ReadScaled(CSkinUIElementsHandler& handler, const IConstNamedAttributes& attributes, const char* name,
                int& pixels);
inline void ReadLightWidgetSize(CSkinUIElementsHandler& handler, GUI::ILightWidget& widget,
                                const IConstNamedAttributes& attributes)
{
    handler.ReadLightWidgetSize(&widget, attributes);
}
inline void ReadNativeWidgetSize(CSkinUIElementsHandler& handler, GUI::IWidget& widget,
                                 const IConstNamedAttributes& attributes)
{
    handler.ReadNativeWidgetSize(&widget, attributes);
}
// A text widget with the element's text attributes and size, placed; without a given width or
// height it follows its text, so a text without "width" never wraps.
bool AttachTextWidget(CSkinUIElementsHandler& handler, GUI::ILightWidget* widget,
                      Graphics::CTextDrawer& drawer, const IConstNamedAttributes& attributes,
                      bool mouseSensitive);

inline void LoadImageAttributes(CSkinUIElementsHandler& handler, const IConstNamedAttributes& attributes,
                                std::initializer_list<const char*> pieces,
                                Graphics::ISharedImageResource*& image,
                                Graphics::ISharedImageResource*& mouseMask)
{
    handler.LoadImageAttributes(attributes, pieces, image, mouseMask);
}
template <class SetImage>
void ReadStateImages(CSkinUIElementsHandler& handler, const IConstNamedAttributes& attributes,
                     const char* base, const char* extra, int count, SetImage set)
{
    handler.ReadStateImages(attributes, base, extra, count, set);
}

// An optional connection (the axes of the pads, the actions of the image action buttons): queued
// by the handler's ConnectByRef only when the element has its attribute. True when queued.
template <class Object, class Control>
bool ConnectIfGiven(CSkinUIElementsHandler& handler, const char* name, Control& control,
                    const IConstNamedAttributes& attributes, const char* prefix)
{
    if (!attributes.GetValue(GetConnectionAttribute(attributes, name, prefix).c_str()))
        return false;
    handler.ConnectByRef<Object>(name, control, attributes, prefix);
    return true;
}

// The control's mapping ("positions_count", "response_curve", "reverse", "zoom", "offset",
// "scale", "use_parameter_curve", "fine_ratio", all after prefix), the host's tracking of its
// gestures and the objects "<id>.<prefix>value", "capturing", "positions_count", "zoom", "offset"
// and "reverse" (the handler's SetupParamControlAttributes).
bool SetupParamControlAttributes(CSkinUIElementsHandler& handler, DataModel::Controls::CParamControl& control,
                                 const IConstNamedAttributes& attributes, const char* prefix);
// The mapping alone; with expose, "<id>.<prefix>reverse" is published when wanted.
bool ReadViewerMapping(CSkinUIElementsHandler& handler, DataModel::Controls::IParamViewerConfig& config,
                       const IConstNamedAttributes& attributes, const std::string& prefix, bool expose);
// The same mapping for a read-only viewer, with "<id>.value".
bool SetupParamViewerAttributes(CSkinUIElementsHandler& handler, DataModel::Controls::IParamViewer& viewer,
                                const IConstNamedAttributes& attributes);
inline bool ExposePushed(CSkinUIElementsHandler& handler, DataModel::GUIWidgets::CPushableWidgetState& state,
                         const IConstNamedAttributes& attributes)
{
    return handler.ExposePushed(state, attributes);
}
// "<id>.<word>" as a boolean parameter named caption over owner's getter and setter, when
// wanted; "<word>.name" and the other description attributes refine it.
template <class Owner, class Getter, class Setter>
bool ExposeSwitch(CSkinUIElementsHandler& handler, Owner& owner, Getter getter, Setter setter,
                  const IConstNamedAttributes& attributes, const char* word, const char* texts,
                  const char* caption, Core::IEventProvider* changed)
{
    const std::string name = MakeExposedName(attributes, nullptr, word);
    CSkinModelFactory& factory = handler.GetModelFactory();
    if (name.empty() || !IsWanted(factory, name.c_str()))
        return true;
    DataModel::Objects::CParamInfo description;
    const bool result =
        ReadSwitchInfo(factory, description, caption, attributes, word, texts, bool((owner.*getter)()));
    auto* wrapper = DataModel::CreateValueWrapper(&owner, &description, getter, setter, changed);
    return factory.GetOwnerModel()->AddParam(name.c_str(), wrapper, &factory.GetWantedIds(), 1) && result;
}
inline bool SetupTextEditBox(CSkinUIElementsHandler& handler, GUI::Widgets::CTextEditBoxBase& box,
                             const IConstNamedAttributes& attributes)
{
    return handler.SetupTextEditBox(box, attributes);
}
// A tooltip over the parent light widget: a new area of the level's shared tooltip control, or
// ("shared" false, or none yet) a control of its own that becomes the level's shared one.
// Takes the text.
bool AddTooltip(CSkinUIElementsHandler& handler, const IConstNamedAttributes& attributes,
                Core::TIConstValue<const char*>* text);
// How many loaded skins use the private font file (a normalised path) that LOAD_FONT added.
int GetLoadedFontUseCount(const char* path);

// The warning the load report lists.
void LogWarning(CSkinUIElementsHandler& handler, const std::string& text);
void LogError(CSkinUIElementsHandler& handler, const std::string& text);

// The skin model's timer provider (ends wheel gestures).
System::ITimerProvider* ModelTimers(CSkinUIElementsHandler& handler);
// "reset_modifier_key" compared exactly: "ctrl" is Control, anything else Alt.
int ReadResetModifier(const IConstNamedAttributes& attributes);
bool ReadReverseWheel(const IConstNamedAttributes& attributes);
int ReadWheelDelay(const IConstNamedAttributes& attributes);
// The mouse settings of the knob-style controls: reset modifier, "reverse_mouse_wheel" and
// "mouse_wheel_end_capture_delay_ms" (default 200).
template <class Mouse> void ReadWheelAndReset(Mouse& mouse, const IConstNamedAttributes& attributes)
{
    mouse.SetResetModifierKey(ReadResetModifier(attributes));
    mouse.SetReverseMouseWheel(ReadReverseWheel(attributes));
    mouse.SetWheelEndCaptureDelay(ReadWheelDelay(attributes));
}

} // namespace Orlo::AppEngine::Builders
