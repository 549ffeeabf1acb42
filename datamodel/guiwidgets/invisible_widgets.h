/*
 * Declares input widgets that share an empty graphics object and differ in how they turn events
 * into edits. A mouse or keyboard event enters through the overridden handler getters, reaches a
 * user control held as a member, and from there acts on the parameter or action control. Those
 * user controls hold on to their neighbours from construction, so the order of the members is part
 * of the design. Pixel ranges and direction are settings of the input controls, not of the
 * drawing.
 */
#pragma once

#include "core/command.h"
#include "datamodel/action_control.h"
#include "datamodel/guiwidgets/image_drop_down_list.h"
#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/guiwidgets/image_param_buttons.h"
#include "datamodel/guiwidgets/linear_meters.h"
#include "datamodel/guiwidgets/pushable_widgets.h"
#include "datamodel/param_controls.h"
#include "graphics/graphics_base.h"
#include "gui/light_widget.h"

// Input areas a skin lays over its pictures: windowless widgets that draw nothing and edit a
// parameter or run an action with the controls of the visible widgets of the same kind. GUI
// thread only.
namespace Orlo::DataModel::GUIWidgets {

// What every invisible widget draws: nothing, over its whole rectangle.
class CInvisibleWidgetBase : public GUI::CLightWidget
{
public:
    CInvisibleWidgetBase();
    ~CInvisibleWidgetBase() override;

    using GUI::CLightWidget::GetGraphics;
    // Overriding one overload hides the others of that name, which is why the using declaration
    // above is needed.
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

protected:
    Graphics::C2DEmptyGraphics m_graphics{true, true};
};

// One user control serves as both mouse and keyboard handler, so the two kinds of input work on
// the same parameter control and pushed state.
class CGUIInvisibleParamButton : public CInvisibleWidgetBase
{
public:
    explicit CGUIInvisibleParamButton(Objects::ICaptureParam* param);

    Controls::CParamControl& GetParamControl() { return m_control; }
    CPushableWidgetState& GetState() { return m_state; }
    CButtonUserControl& GetUserControl() { return m_userControl; }
    // The loop flag is kept in the user control; the widget has no copy that could drift from it.
    void SetLoop(bool loop) { m_userControl.SetLoop(loop); }
    bool GetLoop() const { return m_userControl.IsLoop(); }

    GUI::IMouseTarget* GetMouseHandler() override { return &m_userControl; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_userControl; }

private:
    // Keep this order: m_userControl is constructed from m_control and m_state, and members are
    // built in order of declaration.
    Controls::CParamControl m_control;
    CPushableWidgetState m_state;
    CButtonUserControl m_userControl;
};

// Built like the parameter button, also with two positions, but with a toggle switch control
// handling the input.
class CGUIInvisibleParamToggleSwitch : public CInvisibleWidgetBase
{
public:
    explicit CGUIInvisibleParamToggleSwitch(Objects::ICaptureParam* param);

    Controls::CParamControl& GetParamControl() { return m_control; }
    CPushableWidgetState& GetState() { return m_state; }
    CToggleSwitchUserControl& GetUserControl() { return m_userControl; }

    GUI::IMouseTarget* GetMouseHandler() override { return &m_userControl; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_userControl; }

private:
    Controls::CParamControl m_control;
    CPushableWidgetState m_state;
    CToggleSwitchUserControl m_userControl;
};

// Mouse and keyboard have separate controls here, so a setting that concerns both has to be passed
// to both.
class CGUIInvisibleParamKnob : public CInvisibleWidgetBase
{
public:
    CGUIInvisibleParamKnob(Objects::ICaptureParam* param, System::ITimerProvider* timers);

    Controls::CParamControl& GetParamControl() { return m_control; }
    CPushableWidgetState& GetState() { return m_state; }
    CParamKnobMouseControl& GetMouseControl() { return m_mouse; }
    CParamKnobKeyboardControl& GetKeyboardControl() { return m_keyboard; }
    // Direction goes to the mouse control alone, whereas the pixel range goes to the keyboard
    // control as well.
    void SetHorizontal(bool horizontal) { m_mouse.SetHorizontal(horizontal); }
    void SetPixelRange(int pixels);

    GUI::IMouseTarget* GetMouseHandler() override { return &m_mouse; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_keyboard; }

private:
    Controls::CParamControl m_control;
    CPushableWidgetState m_state;
    CParamKnobMouseControl m_mouse;
    CParamKnobKeyboardControl m_keyboard;
};

// The whole widget is the track: a press jumps to the pointer, and the pixel range follows the
// widget's length along its direction.
class CGUIInvisibleParamLinearSlider : public CInvisibleWidgetBase
{
public:
    CGUIInvisibleParamLinearSlider(Objects::ICaptureParam* param, System::ITimerProvider* timers);
    ~CGUIInvisibleParamLinearSlider() override;

    Controls::CParamControl& GetParamControl() { return m_control; }
    CPushableWidgetState& GetState() { return m_state; }
    CParamKnobMouseControl& GetKnobMouseControl() { return m_knobMouse; }
    CParamKnobKeyboardControl& GetKeyboardControl() { return m_keyboard; }
    // OnSizeChanged reads this direction back from m_mouse to decide whether width or height gives
    // the pixel range.
    void SetHorizontal(bool horizontal) { m_mouse.SetHorizontal(horizontal); }
    // Both the jump to the pointer and the drag skip on this key: a reset press moves nothing.
    void SetResetModifierKey(int kind) { m_mouse.SetResetModifierKey(kind); }
    void SetPixelRange(int pixels);
    // Read from the drag control; SetPixelRange gives the keyboard control the same number.
    double GetPixelRange() const { return m_knobMouse.GetPixelRange(); }

    // Events enter at m_mouse, which handles the jump and then passes the press on to m_knobMouse.
    GUI::IMouseTarget* GetMouseHandler() override { return &m_mouse; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_keyboard; }

private:
    void OnSizeChanged();

    Controls::CParamControl m_control;
    CPushableWidgetState m_state;
    // Must stay ahead of m_mouse, which is constructed around it.
    CParamKnobMouseControl m_knobMouse;
    CParamSliderMouseTarget m_mouse;
    CParamKnobKeyboardControl m_keyboard;
    // Being a member with an initializer, the listener is ready before the constructor body
    // attaches it. The destructor must detach it, because the event belongs to the base class and
    // outlives it.
    Core::TCommand<CGUIInvisibleParamLinearSlider> m_sizeListener{
        this, &CGUIInvisibleParamLinearSlider::OnSizeChanged};
};

// Enabled while its main action is.
class CGUIInvisibleActionButton : public CInvisibleWidgetBase
{
public:
    CGUIInvisibleActionButton(Objects::IConstAction* action, Objects::IConstAction* rightAction);
    ~CGUIInvisibleActionButton() override;

    Controls::CActionControl& GetMainActionControl() { return m_action; }
    Controls::CActionControl& GetRightActionControl() { return m_rightAction; }
    CPushableWidgetState& GetState() { return m_state; }
    CActionButtonUserControl& GetUserControl() { return m_userControl; }

    GUI::IMouseTarget* GetMouseHandler() override { return &m_userControl; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_userControl; }

private:
    // Serves as the first synchronisation in the constructor and as the callback for later
    // changes, so both take the same path.
    void FollowAction() { SetEnabled(m_action.IsEnabled()); }

    Controls::CActionControl m_action;
    // May be built from a null action: the drop-down list below passes nullptr for it. It has no
    // say in whether the widget is enabled.
    Controls::CActionControl m_rightAction;
    CPushableWidgetState m_state;
    CActionButtonUserControl m_userControl;
    Core::TCommand<CGUIInvisibleActionButton> m_enableListener{this,
                                                               &CGUIInvisibleActionButton::FollowAction};
};

// "INVISIBLE_PARAM_MENU_BUTTON": the drop-down list's menu, wheel and keys over an area that draws
// nothing.
class CGUIInvisibleParamDropDownList : private Detail::CDropDownActionHolder, public CGUIInvisibleActionButton
{
public:
    CGUIInvisibleParamDropDownList(Objects::ICaptureParam* param, System::ITimerProvider* timers);
    ~CGUIInvisibleParamDropDownList() override;

    // The holder is a private base, so this getter is how outside code reaches the action.
    CDropDownListButtonAction& GetAction() { return MenuAction(); }
    // The parameter control belongs to the menu action; the widget keeps no second one.
    Controls::CParamControl& GetParamControl() { return MenuAction().GetParamControl(); }
    CSkinParamDropDownUserControl& GetDropDownControl() { return m_dropDown; }

    // Replaces the button's own handler, so events come to m_dropDown first. It was constructed
    // with the button's user control as its mouse and keyboard target.
    GUI::IMouseTarget* GetMouseHandler() override { return &m_dropDown; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_dropDown; }

private:
    CSkinParamDropDownUserControl m_dropDown;
};

} // namespace Orlo::DataModel::GUIWidgets
