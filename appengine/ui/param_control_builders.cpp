// Builders of the parameter image controls (knob, slider, button, switch, meters, menu button,
// their invisible forms) and of the action buttons.
#include <algorithm>
#include <string>

#include "appengine/skin/skin_parser.h"
#include "appengine/ui/builder_support.h"
#include "appengine/ui/widget_connections.h"
#include "datamodel/guiwidgets/image_drop_down_list.h"
#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/guiwidgets/image_meter.h"
#include "datamodel/guiwidgets/image_param_buttons.h"
#include "datamodel/guiwidgets/invisible_widgets.h"
#include "datamodel/guiwidgets/linear_meters.h"
#include "datamodel/param_controls.h"
#include "datamodel/text_controls.h"

namespace Orlo::AppEngine::Builders {

namespace {

using Attributes = IConstNamedAttributes;
using Handler = CSkinUIElementsHandler;
namespace Widgets = DataModel::GUIWidgets;
using DataModel::Controls::CParamControl;

// Passes the "default_keys_" words of the element to ExposeEnabled for whichever object handles
// the keys. Callers write it as "Keys(...) && result", with the call on the left, so that it still
// runs when an earlier step has failed.
bool Keys(Handler& handler, Core::IEnable& keys, const Attributes& a)
{
    return ExposeEnabled(handler.GetModelFactory(), keys, a, "default_keys_");
}

// The mouse control and the keyboard control each hold a flag for the dialog, so both must be
// switched together or one of the two would still open it. Only a false value acts here; without
// the attribute both keep the widget's own setting.
void ReadFineEdit(Widgets::CParamKnobMouseControl& mouse, Widgets::CParamKnobKeyboardControl& keys,
                  const Attributes& a)
{
    if (IsFalse(a, "fine_edit_dialog_enabled")) {
        mouse.SetFineEditDialogEnabled(false);
        keys.SetFineEditDialogEnabled(false);
    }
}

// "pixel_range", scaled, into the drag and the key steps; absent keeps the widget's own.
void ReadPixelRange(Handler& handler, Widgets::CParamKnobMouseControl& mouse,
                    Widgets::CParamKnobKeyboardControl& keys, const Attributes& a)
{
    // The zero is a placeholder: the two setters run only when ReadScaled reports a value, so the
    // zero itself is not handed on as a range when the attribute is absent.
    int pixels = 0;
    if (ReadScaled(handler, a, "pixel_range", pixels)) {
        mouse.SetPixelRange(pixels);
        keys.SetPixelRange(pixels);
    }
}

// Anything other than "horizontal", a missing attribute included, counts as not horizontal, which
// the callers treat as vertical.
bool Horizontal(const Attributes& a, const char* name)
{
    return HasValue(a, name, "horizontal");
}

// Film strips: "images_count" frames of the strips the states name, held to at least 1 and at
// most one pixel per frame of the normal strip (a count past that gives empty frames).
class CStripReader
{
public:
    // Takes the attributes only. The count stays as written in the skin, 2 when absent, because
    // its upper limit depends on the image that Read loads later.
    CStripReader(Handler& handler, const Attributes& a) : m_handler(handler), m_attributes(a)
    {
        m_count = GetInt(a, "images_count", 2);
        m_horizontal = Horizontal(a, "image_orientation");
    }

    // Loads the strips of the first states states, then settles the number of frames against the
    // length of the normal strip, and last fits the widget. A knob or button asks for 5 states, a
    // meter for 2; both ranges include state 1, which the length is taken from.
    void Read(Widgets::CParamKnobGraphics& graphics, int states)
    {
        // The graphics take 0 for frames laid side by side and 1 for frames stacked from top to
        // bottom.
        graphics.SetStripOrientation(m_horizontal ? 0 : 1);
        // Stays 0 when no image arrives for state 1; the upper limit on the count is then skipped,
        // since there is nothing to measure against.
        int length = 0;
        ReadStateImages(
            m_handler, m_attributes, "image", nullptr, states,
            [&](int state, Graphics::ISharedImageResource* image, Graphics::ISharedImageResource* mask) {
                // Only the normal strip is measured, along the direction of the frames: a vertical
                // strip of 40 x 1280 pixels gives 1280, a horizontal one of the same size gives
                // 40.
                if (state == 1) {
                    const Core::C2DSize size = image->GetSize();
                    length = m_horizontal ? size.width : size.height;
                }
                graphics.SetStateImage(state, image, mask);
            });
        // Works on a copy, so the member keeps the number the skin asked for.
        int count = m_count;
        // A count of 0 or less has no frame to show, so it becomes 1. The parser is tested before
        // its element name is read because the handler may have none; the message then starts at
        // the colon.
        if (count < 1) {
            LogWarning(
                m_handler,
                std::string(m_handler.GetParser() ? m_handler.GetParser()->GetCurrentElementName() : "") +
                    ": \"images_count\" below 1, 1 used");
            count = 1;
        } else if (length > 0 && count > length) {
            LogWarning(
                m_handler,
                std::string(m_handler.GetParser() ? m_handler.GetParser()->GetCurrentElementName() : "") +
                    ": \"images_count\" larger than the image's " + std::to_string(length) +
                    " pixels; held to that");
            // With a length of 1280, a count of 2000 becomes 1280, one pixel a frame, while 64
            // passes unchanged.
            count = length;
        }
        // The count goes in after the images and before the fit, so that the widget is fitted with
        // the strips and their final number of frames both known.
        graphics.SetImagesCount(count);
        graphics.FitWidgetToImage();
    }

private:
    // Handler and attributes are borrowed. Readers are made as temporaries and used within one
    // statement, so neither reference outlives the builder call.
    Handler& m_handler;
    const Attributes& m_attributes;
    // As read from "images_count", not yet held to any limit.
    int m_count;
    bool m_horizontal;
};

// Builds a knob drawn from a film strip. As in the other builders, each step that can fail is
// joined to result without stopping the rest: the widget is completed and attached in any case,
// and the return value tells whether something went wrong on the way.
bool StartImageParamKnob(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* knob = new Widgets::CGUIImageParamKnob(nullptr, ModelTimers(handler));
    ReadFineEdit(knob->GetMouseControl(), knob->GetKeyboardControl(), a);
    // The parameter is connected before the strip is read and before the mapping attributes are
    // applied. Nothing from this call enters result.
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", knob->GetParamControl(), a, nullptr);
    // The strip sets the control's positions: "positions_count" comes after it.
    CStripReader(handler, a).Read(knob->GetKnobGraphics(), 5);
    // Runs after the strip reader, so a "positions_count" given in the skin has the last word over
    // the positions the strip has set.
    bool result = SetupParamControlAttributes(handler, knob->GetParamControl(), a, nullptr);
    result = Keys(handler, knob->GetKeyboardControl(), a) && result;
    ReadPixelRange(handler, knob->GetMouseControl(), knob->GetKeyboardControl(), a);
    ReadWheelAndReset(knob->GetMouseControl(), a);
    // "orientation" is the direction of the drag; the direction of the frames is a separate
    // attribute, "image_orientation", so a vertical strip can be dragged sideways.
    knob->SetHorizontalDrag(Horizontal(a, "orientation"));
    result = ExposePushed(handler, knob->GetState(), a) && result;
    // The call stands left of the &&, so the knob is attached even when result is already false.
    // The 0 is the automatic size argument: it is 0 for the widgets sized from their images and 1
    // for the invisible forms.
    return handler.AttachWidget(knob, a, true, 0, 1, 1, 1) && result;
}

// The track (base), the selected track (base "_selected") and the thumb images of a linear
// widget, for the first count states, then its natural size.
template <class Graphics>
void ReadLinearImages(Handler& handler, Graphics& graphics, const Attributes& a, int count)
{
    // One reference serves both the plain and the selected images, as the two sets belong to the
    // same track.
    auto& track = graphics.GetTrack();
    // The meter keeps two images per set (0 disabled, 1 otherwise); the slider one per state.
    ReadStateImages(handler, a, "image", nullptr, count,
                    [&](int state, Orlo::Graphics::ISharedImageResource* image,
                        Orlo::Graphics::ISharedImageResource* mask) {
                        track.GetUnselectedImages().SetImage(state, image, mask);
                    });
    // The same base name with "_selected" added. Both sets use the same state numbers, so state 1
    // of one matches state 1 of the other.
    ReadStateImages(handler, a, "image", "_selected", count,
                    [&](int state, Orlo::Graphics::ISharedImageResource* image,
                        Orlo::Graphics::ISharedImageResource* mask) {
                        track.GetSelectedImages().SetImage(state, image, mask);
                    });
    ReadStateImages(handler, a, "thumb_image", nullptr, count,
                    [&](int state, Orlo::Graphics::ISharedImageResource* image,
                        Orlo::Graphics::ISharedImageResource* mask) {
                        graphics.GetThumb().GetImages().SetImage(state, image, mask);
                    });
    // The track and the thumb take their sizes only after all three sets are loaded, and the
    // natural size is asked for after both; asked earlier, it would miss the new images.
    track.UpdateSize();
    graphics.GetThumb().UpdateSize();
    // This is a starting size. Callers run ReadLightWidgetSize afterwards, so that a size given in
    // the skin can replace it.
    graphics.SetSize(graphics.GetNaturalSize());
}

// Margins are written in unscaled skin pixels and default to 0. The product is formed as a double
// and rounded once: 10 at a scaling of 1.5 gives 15.
template <class Track> void ReadTrackMargins(Handler& handler, Track& track, const Attributes& a)
{
    const double scaling = handler.GetScaling();
    track.SetMarginBefore(RoundScaled(GetInt(a, "margin_before", 0) * scaling));
    track.SetMarginAfter(RoundScaled(GetInt(a, "margin_after", 0) * scaling));
}

// Reads a pair of coordinates under the names h and v. Each is independent of the other.
Core::C2DPoint ReadCenter(Handler& handler, const Attributes& a, const char* h, const char* v)
{
    // -1 marks a coordinate the skin did not give. With only the horizontal one set to 20 at a
    // scaling of 2, the result is (40, -1).
    Core::C2DPoint centre(-1, -1);
    ReadScaled(handler, a, h, centre.x);
    ReadScaled(handler, a, v, centre.y);
    return centre;
}

// Builds a slider from track and thumb images. The order matters in the second half: margins and
// centres first, then the images with the natural size, then the size from the attributes.
bool StartImageParamSlider(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* slider = new Widgets::CSkinLinearParamSlider(nullptr, ModelTimers(handler));
    // The wheel's delay and direction are set one by one here, and the reset key goes to the
    // slider's own mouse target, where the knob has ReadWheelAndReset for its mouse control.
    slider->GetKnobMouseControl().SetWheelEndCaptureDelay(ReadWheelDelay(a));
    ReadFineEdit(slider->GetKnobMouseControl(), slider->GetKeyboardControl(), a);
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", slider->GetParamControl(), a,
                                                            nullptr);
    // Called even when the attribute is absent, then with -1. SetupParamControlAttributes, further
    // down, handles the same attribute again, with its own limits.
    slider->GetParamControl().SetPositionsCount(GetInt(a, "positions_count", -1));
    // Set before ReadLinearImages, which asks the graphics for their natural size.
    slider->SetHorizontal(Horizontal(a, "orientation"));
    // Only "ctrl" selects Control; a missing attribute or any other word gives Alt.
    slider->GetSliderMouseTarget().SetResetModifierKey(
        HasValue(a, "reset_modifier_key", "ctrl") ? Widgets::kModifierControl : Widgets::kModifierAlt);
    slider->GetKnobMouseControl().SetReverseMouseWheel(ReadReverseWheel(a));
    bool result = Keys(handler, slider->GetKeyboardControl(), a);
    result = SetupParamControlAttributes(handler, slider->GetParamControl(), a, nullptr) && result;
    auto& graphics = slider->GetSliderGraphics();
    // Margins and centres are in place before the images, because ReadLinearImages ends by taking
    // the natural size from these same graphics.
    ReadTrackMargins(handler, graphics.GetTrack(), a);
    graphics.SetTrackCenter(ReadCenter(handler, a, "h_center", "v_center"));
    graphics.SetThumbCenter(ReadCenter(handler, a, "thumb_h_center", "thumb_v_center"));
    // Four states for each of the three sets, where the knob and the buttons have five.
    ReadLinearImages(handler, graphics, a, 4);
    // Must follow ReadLinearImages: that call sets the natural size and would otherwise overwrite
    // the one read here.
    ReadLightWidgetSize(handler, *slider, a);
    ReadPixelRange(handler, slider->GetKnobMouseControl(), slider->GetKeyboardControl(), a);
    result = ExposePushed(handler, slider->GetState(), a) && result;
    return handler.AttachWidget(slider, a, true, 0, 1, 1, 1) && result;
}

// "<id>.loop" over a button's loop switch.
template <class Button> bool ExposeLoop(Handler& handler, Button& button, const Attributes& a)
{
    // The switch is reached through the getter and setter of the button's user control, so a
    // change made through the exposed object acts on the live button. "false;true" are the texts
    // of its two values, in that order.
    return ExposeSwitch(handler, button.GetUserControl(), &Widgets::CButtonUserControl::IsLoop,
                        &Widgets::CButtonUserControl::SetLoop, a, "loop", "false;true", "Loop", nullptr);
}

// Builds a button drawn from a film strip. The strip is read before the control's attributes, as
// for the knob, so that a "positions_count" in the skin comes after what the strip sets.
bool StartImageParamButton(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* button = new Widgets::CGUIImageParamButton(nullptr);
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", button->GetParamControl(), a,
                                                            nullptr);
    CStripReader(handler, a).Read(button->GetKnobGraphics(), 5);
    // Looping is on unless the skin says false. It is set before ExposeLoop publishes the switch.
    button->SetLoop(!IsFalse(a, "loop"));
    button->GetUserControl().SetResetModifierKey(
        HasValue(a, "reset_modifier_key", "ctrl") ? Widgets::kModifierControl : Widgets::kModifierAlt);
    bool result = SetupParamControlAttributes(handler, button->GetParamControl(), a, nullptr);
    result = Keys(handler, button->GetUserControl().GetDefaultKeys(), a) && result;
    // Pushed and loop are published under names that begin with the element's id, so both are
    // skipped when the id is missing or empty.
    const char* id = a.GetValue("id");
    if (id && *id) {
        result = ExposePushed(handler, button->GetState(), a) && result;
        result = ExposeLoop(handler, *button, a) && result;
    }
    return handler.AttachWidget(button, a, true, 0, 1, 1, 1) && result;
}

// Builds a switch from one image per state instead of a strip, so there is no frame count to
// settle. Here the control's attributes are applied first and the parameter is connected
// afterwards, the reverse of the knob.
bool StartImageParamToggleSwitch(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* toggle = new Widgets::CGUIImageParamToggleSwitch(nullptr);
    bool result = SetupParamControlAttributes(handler, toggle->GetParamControl(), a, nullptr);
    result = Keys(handler, toggle->GetUserControl().GetDefaultKeys(), a) && result;
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", toggle->GetParamControl(), a,
                                                            nullptr);
    auto& graphics = toggle->GetImageGraphics();
    // The callback may hold graphics by reference because ReadStateImages is given it only for
    // this loading of the five states.
    ReadStateImages(
        handler, a, "image", nullptr, 5,
        [&graphics](int state, Graphics::ISharedImageResource* image, Graphics::ISharedImageResource* mask) {
            graphics.SetImage(state, image, mask);
        });
    // The size is taken once, after the last state image has been set.
    graphics.UpdateSize();
    result = ExposePushed(handler, toggle->GetState(), a) && result;
    return handler.AttachWidget(toggle, a, true, 0, 1, 1, 1) && result;
}

// Builds a display only: the parameter is connected through the constant interface, and no keys,
// wheel, pushed state or loop are set up, since nothing here edits the value.
bool StartImageParamMeter(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* meter = new Widgets::CGUIImageParamMeter(nullptr);
    handler.ConnectByRef<DataModel::Objects::IConstCaptureParam>("param_id", meter->GetViewer(), a, nullptr);
    // Two states are enough for a meter. State 1 is among them, so the frame count is still
    // checked against a strip length.
    CStripReader(handler, a).Read(meter->GetMeterGraphics(), 2);
    const bool result = SetupParamViewerAttributes(handler, meter->GetViewer(), a);
    // Passes false where the editable controls pass true; the automatic size stays 0, as the strip
    // has sized the meter.
    return handler.AttachWidget(meter, a, false, 0, 1, 1, 1) && result;
}

// The read-only counterpart of the slider: it shares the margin and image readers, but has no
// thumb or track centres to read and no input to configure.
bool StartImageParamLinearMeter(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* meter = new Widgets::CGUIImageParamLinearMeter(nullptr);
    handler.ConnectByRef<DataModel::Objects::IConstCaptureParam>("param_id", meter->GetViewer(), a, nullptr);
    auto& graphics = meter->GetMeterGraphics();
    // The direction is set on the track itself, before ReadLinearImages takes the natural size.
    graphics.GetTrack().SetHorizontal(Horizontal(a, "orientation"));
    const bool result = SetupParamViewerAttributes(handler, meter->GetViewer(), a);
    ReadTrackMargins(handler, graphics.GetTrack(), a);
    ReadLinearImages(handler, graphics, a, 2);
    // After the images, for the same reason as in the slider: the natural size would replace a
    // size read earlier.
    ReadLightWidgetSize(handler, *meter, a);
    return handler.AttachWidget(meter, a, false, 0, 1, 1, 1) && result;
}

// The steps the image and the invisible menu buttons share, up to their images or size; keys are
// the ones "default_keys_enabled" switches.
template <class Menu>
bool SetupMenuButton(Handler& handler, Menu& menu, Core::IEnable& keys, const Attributes& a)
{
    // Held as the common base type, so the calls below are the same for both kinds of menu.
    CParamControl& control = menu.GetParamControl();
    bool result = SetupParamControlAttributes(handler, control, a, nullptr);
    result = Keys(handler, keys, a) && result;
    // The format applies to the text builder of the menu's items, not to a text on the button
    // itself.
    result = ReadParamTextFormat(handler.GetModelFactory(),
                                 menu.GetAction().GetItemTextViewer().GetTextBuilder(), a, nullptr) &&
             result;
    menu.GetDropDownControl().SetReverseMouseWheel(ReadReverseWheel(a));
    menu.GetDropDownControl().SetWheelEndCaptureDelay(ReadWheelDelay(a));
    // The parameter is connected after the mapping and the item format are set, and before the
    // optional display mapping is read.
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", control, a, nullptr);
    // The test is for presence only: an empty value also enters this branch.
    if (a.GetValue("display_param_info_id")) {
        // The display takes the control's mapping; its "reverse" is the control's to publish.
        auto& config = menu.GetAction().GetDisplayConfig();
        ReadViewerMapping(handler, config, a, "", false);
        // The prefix makes this call read "display_param_info_id", the attribute tested above, and
        // keeps it apart from the control's own words.
        handler.ConnectParamInfo(config, a, "display_");
    }
    return result;
}

// Builds a menu button with one image per state. The shared setup runs first, then the images give
// the size, and the pushed state is published last before attaching.
bool StartImageParamMenuButton(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* menu = new Widgets::CGUIImageParamDropDownList(nullptr, ModelTimers(handler));
    // The image button's Enter, which opens the menu; the arrows, "+", "-" and "d" stay.
    bool result = SetupMenuButton(handler, *menu, menu->GetUserControl().GetDefaultKeys(), a);
    // The five state images are set first and the size is updated after them, as in the toggle
    // switch.
    auto& graphics = menu->GetImageGraphics();
    ReadStateImages(
        handler, a, "image", nullptr, 5,
        [&graphics](int state, Graphics::ISharedImageResource* image, Graphics::ISharedImageResource* mask) {
            graphics.SetImage(state, image, mask);
        });
    graphics.UpdateSize();
    result = ExposePushed(handler, menu->GetState(), a) && result;
    return handler.AttachWidget(menu, a, true, 0, 1, 1, 1) && result;
}

// Has the same behaviour set up as the image form, but takes its keys from the drop-down control,
// where the image form passes those of its user control.
bool StartInvisibleParamMenuButton(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* menu = new Widgets::CGUIInvisibleParamDropDownList(nullptr, ModelTimers(handler));
    bool result = SetupMenuButton(handler, *menu, menu->GetDropDownControl().GetDefaultKeys(), a);
    // With no image to measure, the size comes from the element's attributes.
    ReadLightWidgetSize(handler, *menu, a);
    result = ExposePushed(handler, menu->GetState(), a) && result;
    return handler.AttachWidget(menu, a, true, 1, 1, 1, 1) && result;
}

// The button without a strip: nothing here sets positions from a frame count, so they depend on
// the attributes alone.
bool StartInvisibleParamButton(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* button = new Widgets::CGUIInvisibleParamButton(nullptr);
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", button->GetParamControl(), a,
                                                            nullptr);
    button->SetLoop(!IsFalse(a, "loop"));
    bool result = SetupParamControlAttributes(handler, button->GetParamControl(), a, nullptr);
    result = Keys(handler, button->GetUserControl().GetDefaultKeys(), a) && result;
    ReadLightWidgetSize(handler, *button, a);
    const char* id = a.GetValue("id");
    // The same condition as in the image button: without an id there is no name to publish the two
    // objects under.
    if (id && *id) {
        result = ExposePushed(handler, button->GetState(), a) && result;
        result = ExposeLoop(handler, *button, a) && result;
    }
    return handler.AttachWidget(button, a, true, 1, 1, 1, 1) && result;
}

// The drag, key and wheel setup matches the image knob; only the strip is replaced by a size from
// the attributes.
bool StartInvisibleParamKnob(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* knob = new Widgets::CGUIInvisibleParamKnob(nullptr, ModelTimers(handler));
    ReadFineEdit(knob->GetMouseControl(), knob->GetKeyboardControl(), a);
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", knob->GetParamControl(), a, nullptr);
    bool result = SetupParamControlAttributes(handler, knob->GetParamControl(), a, nullptr);
    result = Keys(handler, knob->GetKeyboardControl(), a) && result;
    ReadPixelRange(handler, knob->GetMouseControl(), knob->GetKeyboardControl(), a);
    ReadWheelAndReset(knob->GetMouseControl(), a);
    // The orientation is set through SetHorizontal here and through SetHorizontalDrag on the image
    // knob; both read the same attribute.
    knob->SetHorizontal(Horizontal(a, "orientation"));
    ReadLightWidgetSize(handler, *knob, a);
    result = ExposePushed(handler, knob->GetState(), a) && result;
    return handler.AttachWidget(knob, a, true, 1, 1, 1, 1) && result;
}

// Has no track, thumb, margins or centres. The mouse area is the size read from the attributes,
// and the drag is set by "orientation" and "pixel_range".
bool StartInvisibleParamSlider(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* slider = new Widgets::CGUIInvisibleParamLinearSlider(nullptr, ModelTimers(handler));
    ReadFineEdit(slider->GetKnobMouseControl(), slider->GetKeyboardControl(), a);
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", slider->GetParamControl(), a,
                                                            nullptr);
    slider->SetHorizontal(Horizontal(a, "orientation"));
    ReadWheelAndReset(slider->GetKnobMouseControl(), a);
    // Besides the mouse control configured just above, the slider takes a reset key of its own, so
    // it is set separately.
    slider->SetResetModifierKey(ReadResetModifier(a));
    bool result = SetupParamControlAttributes(handler, slider->GetParamControl(), a, nullptr);
    result = Keys(handler, slider->GetKeyboardControl(), a) && result;
    ReadLightWidgetSize(handler, *slider, a);
    ReadPixelRange(handler, slider->GetKnobMouseControl(), slider->GetKeyboardControl(), a);
    result = ExposePushed(handler, slider->GetState(), a) && result;
    return handler.AttachWidget(slider, a, true, 1, 1, 1, 1) && result;
}

// Follows the image switch step by step, attributes before the parameter, with the size read from
// the element in place of the images.
bool StartInvisibleParamToggleSwitch(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* toggle = new Widgets::CGUIInvisibleParamToggleSwitch(nullptr);
    bool result = SetupParamControlAttributes(handler, toggle->GetParamControl(), a, nullptr);
    result = Keys(handler, toggle->GetUserControl().GetDefaultKeys(), a) && result;
    handler.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", toggle->GetParamControl(), a,
                                                            nullptr);
    ReadLightWidgetSize(handler, *toggle, a);
    result = ExposePushed(handler, toggle->GetState(), a) && result;
    return handler.AttachWidget(toggle, a, true, 1, 1, 1, 1) && result;
}

// Both action buttons: the actions ("action" before "action_id"; "right_click_action_id"), the
// look (sizeImages), pushed, execute-on-mouse-down, keys, the placement, the enabled state and
// the host's tracking of the gestures.
template <class Button, class Look>
bool BuildActionButton(Handler& handler, Button* button, const Attributes& a, int autoSize, Look look)
{
    // Connects an action only if the skin names one, so a button may have a main action, a
    // right-click action, both or neither.
    ConnectIfGiven<DataModel::Objects::IConstAction>(handler, "action_id", button->GetMainActionControl(), a,
                                                     nullptr);
    ConnectIfGiven<DataModel::Objects::IConstAction>(handler, "right_click_action_id",
                                                     button->GetRightActionControl(), a, nullptr);
    // The caller's function gives the button its images or its size. It runs before the
    // attachment, so the button already has its final look when it is placed.
    look(*button);
    bool result = ExposePushed(handler, button->GetState(), a);
    // Off unless the skin says true, so by default pressing alone does not execute the action.
    button->GetUserControl().SetExecuteOnMouseDown(IsTrue(a, "execute_on_mouse_down"));
    result = Keys(handler, button->GetUserControl().GetDefaultKeys(), a) && result;
    result = handler.AttachWidget(button, a, true, autoSize, 1, 1, 1) && result;
    // The initial enabled state follows the main action alone; the right-click action has no part
    // in it. This comes after both the connection and the attachment.
    button->SetEnabled(button->GetMainActionControl().IsEnabled());
    // Only the main action's control is given to the host for tracking.
    handler.GetHost().WatchCapture(&button->GetMainActionControl());
    return result;
}

bool StartImageActionButton(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    // The function captures by reference, which holds because BuildActionButton calls it before
    // returning and does not keep it.
    return BuildActionButton(handler, new Widgets::CGUIImageActionButton(nullptr, nullptr), a, 0,
                             [&](Widgets::CGUIImageActionButton& button) {
                                 auto& graphics = button.GetImageGraphics();
                                 ReadStateImages(handler, a, "image", nullptr, 5,
                                                 [&graphics](int state, Graphics::ISharedImageResource* image,
                                                             Graphics::ISharedImageResource* mask) {
                                                     graphics.SetImage(state, image, mask);
                                                 });
                                 graphics.UpdateSize();
                             });
}

bool StartInvisibleActionButton(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    // The automatic size is 1 here and 0 for the image button, and the look only reads a size, as
    // there are no images.
    return BuildActionButton(
        handler, new Widgets::CGUIInvisibleActionButton(nullptr, nullptr), a, 1,
        [&](Widgets::CGUIInvisibleActionButton& button) { ReadLightWidgetSize(handler, button, a); });
}

} // namespace

// The builders are local to this source file, so this table is the way the handler reaches them. A
// new control needs a line here, with the element name spelled exactly as skins write it.
void RegisterParamControlBuilders(CSkinUIElementsHandler& handler)
{
    handler.SetElementBuilder("IMAGE_PARAM_KNOB", StartImageParamKnob);
    handler.SetElementBuilder("IMAGE_PARAM_SLIDER", StartImageParamSlider);
    handler.SetElementBuilder("IMAGE_PARAM_BUTTON", StartImageParamButton);
    handler.SetElementBuilder("IMAGE_PARAM_TOGGLE_SWITCH", StartImageParamToggleSwitch);
    handler.SetElementBuilder("IMAGE_PARAM_METER", StartImageParamMeter);
    handler.SetElementBuilder("IMAGE_PARAM_LINEAR_METER", StartImageParamLinearMeter);
    handler.SetElementBuilder("IMAGE_PARAM_MENU_BUTTON", StartImageParamMenuButton);
    handler.SetElementBuilder("INVISIBLE_PARAM_BUTTON", StartInvisibleParamButton);
    handler.SetElementBuilder("INVISIBLE_PARAM_KNOB", StartInvisibleParamKnob);
    handler.SetElementBuilder("INVISIBLE_PARAM_MENU_BUTTON", StartInvisibleParamMenuButton);
    handler.SetElementBuilder("INVISIBLE_PARAM_SLIDER", StartInvisibleParamSlider);
    handler.SetElementBuilder("INVISIBLE_PARAM_TOGGLE_SWITCH", StartInvisibleParamToggleSwitch);
    handler.SetElementBuilder("IMAGE_ACTION_BUTTON", StartImageActionButton);
    handler.SetElementBuilder("INVISIBLE_ACTION_BUTTON", StartInvisibleActionButton);
}

} // namespace Orlo::AppEngine::Builders
