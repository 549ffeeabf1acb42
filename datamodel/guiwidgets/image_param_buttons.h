#pragma once

#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/guiwidgets/pushable_widgets.h"
#include "datamodel/param_controls.h"
#include "gui/light_widget.h"
#include "gui/target_chains.h"

// Buttons bound to a parameter: the stepping button (each click moves to the next position) and
// the momentary switch (the maximum while held, the minimum once released). Every press is one
// capture of the parameter control and every release closes it. GUI thread only.
namespace Orlo::DataModel::GUIWidgets {

// The mouse and keys of the stepping button: a press pushes it, the release over the button
// steps (wrapping to the first position with loop on), leaving with the button held pops it up
// without a step and coming back pushes it again. Enter, the arrows and the page keys press at
// key down and step at key up; "d" and a click with the reset modifier or the right button set
// the default. Events go on to the next targets afterwards.
class CButtonUserControl : public GUI::CMouseTarget, public GUI::CKeyboardTarget
{
public:
    CButtonUserControl(GUI::IMouseTarget* nextMouse, GUI::IKeyboardTarget* nextKeyboard,
                       GUI::IWidgetBase& widget, Controls::IParamControl& control,
                       CPushableWidgetState& state);
    ~CButtonUserControl() override;
    CButtonUserControl(const CButtonUserControl&) = delete;
    CButtonUserControl& operator=(const CButtonUserControl&) = delete;

    void SetLoop(bool loop) { m_loop = loop; }
    bool IsLoop() const { return m_loop; }
    void SetResetModifierKey(int kind) { m_resetModifier = kind; }
    // Whether the default keys work.
    Core::CEnable& GetDefaultKeys() { return m_defaultKeys; }
    // Presses, or releases stepping when apply is true.
    void SetPushed(bool push, bool apply);

    // IMouseTarget
    void OnLeftButtonDown(const GUI::IMouseEvent& e) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& e) override;
    void OnLeftDoubleClick(const GUI::IMouseEvent& e) override;
    void OnRightButtonDown(const GUI::IMouseEvent& e) override;
    void OnRightButtonUp(const GUI::IMouseEvent& e) override;
    void OnMouseEnter(const GUI::IMouseEvent& e) override;
    void OnMouseLeave(const GUI::IMouseEvent& e) override;
    // Ends a press without a step and a right-button reset, as their button-ups would.
    void OnMouseCaptureLost() override;

    // IKeyboardTarget
    void OnKeyDown(const GUI::IKeyEvent& e) override;
    void OnKeyUp(const GUI::IKeyEvent& e) override;
    bool WantsKey(const GUI::IKeyEvent& e) override;
    void OnFocusLost(const GUI::IEvent& e) override;

private:
    bool IsPushed() const { return m_state.GetValue() == PushableWidget::kPushed; }
    void Press(const GUI::IMouseEvent& e);
    void Reset();

    Core::CEnable m_defaultKeys{true};
    GUI::IWidgetBase& m_widget;
    bool m_repress = false;
    Controls::IParamControl& m_control;
    CPushableWidgetState& m_state;
    bool m_loop = true;
    int m_resetModifier = kModifierAlt;
    bool m_rightHeld = false;
    CKeyHold m_keyHold;
};

// The stepping button: a film strip with one frame per position in five state strips.
class CGUIImageParamButton : public GUI::CLightWidget
{
public:
    explicit CGUIImageParamButton(Objects::ICaptureParam* param);
    ~CGUIImageParamButton() override;

    Controls::CParamControl& GetParamControl() { return m_control; }
    CPushableWidgetState& GetState() { return m_state; }
    CParamKnobGraphics& GetKnobGraphics() { return m_graphics; }
    CButtonUserControl& GetUserControl() { return m_userControl; }
    void SetLoop(bool loop) { m_userControl.SetLoop(loop); }
    bool IsLoop() const { return m_userControl.IsLoop(); }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    GUI::IMouseTarget* GetMouseHandler() override { return &m_userControl; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_userControl; }

private:
    Controls::CParamControl m_control;
    CPushableWidgetState m_state;
    CParamKnobGraphics m_graphics;
    CButtonUserControl m_userControl;
};

// The mouse and keys of the momentary switch: held by the left button or by Enter, the arrows
// and the page keys. Leaving with the button held releases it and coming back holds it again;
// the right button, the wheel and other keys go on untouched.
class CToggleSwitchUserControl : public GUI::CMouseTarget, public GUI::CKeyboardTarget
{
public:
    CToggleSwitchUserControl(GUI::IMouseTarget* nextMouse, GUI::IKeyboardTarget* nextKeyboard,
                             GUI::IWidgetBase& widget, Controls::IParamControl& control,
                             CPushableWidgetState& state);
    ~CToggleSwitchUserControl() override;
    CToggleSwitchUserControl(const CToggleSwitchUserControl&) = delete;
    CToggleSwitchUserControl& operator=(const CToggleSwitchUserControl&) = delete;

    Core::CEnable& GetDefaultKeys() { return m_defaultKeys; }
    bool IsHeld() const { return m_held; }
    // Holds (maximum, capture opened) or releases (minimum, capture closed).
    void SetPushed(bool push);

    // IMouseTarget
    void OnLeftButtonDown(const GUI::IMouseEvent& e) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& e) override;
    void OnLeftDoubleClick(const GUI::IMouseEvent& e) override;
    void OnMouseEnter(const GUI::IMouseEvent& e) override;
    void OnMouseLeave(const GUI::IMouseEvent& e) override;
    // Let go as the button-up would: the parameter back to its minimum, the capture closed.
    void OnMouseCaptureLost() override;

    // IKeyboardTarget
    void OnKeyDown(const GUI::IKeyEvent& e) override;
    void OnKeyUp(const GUI::IKeyEvent& e) override;
    bool WantsKey(const GUI::IKeyEvent& e) override;
    void OnFocusLost(const GUI::IEvent& e) override;

private:
    bool IsSwitchKey(const GUI::IKeyEvent& e) const;

    Core::CEnable m_defaultKeys{true};
    GUI::IWidgetBase& m_widget;
    bool m_held = false;
    bool m_repress = false;
    Controls::IParamControl& m_control;
    CPushableWidgetState& m_state;
    CKeyHold m_keyHold;
};

// The momentary switch: one image per state, the pushed one exactly while the parameter is held
// at its maximum.
class CGUIImageParamToggleSwitch : public GUI::CLightWidget
{
public:
    explicit CGUIImageParamToggleSwitch(Objects::ICaptureParam* param);
    ~CGUIImageParamToggleSwitch() override;

    Controls::CParamControl& GetParamControl() { return m_control; }
    CPushableWidgetState& GetState() { return m_state; }
    CPushableImageWidgetGraphics& GetImageGraphics() { return m_graphics; }
    CToggleSwitchUserControl& GetUserControl() { return m_userControl; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    GUI::IMouseTarget* GetMouseHandler() override { return &m_userControl; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_userControl; }

private:
    Controls::CParamControl m_control;
    CPushableWidgetState m_state;
    CPushableImageWidgetGraphics m_graphics;
    CToggleSwitchUserControl m_userControl;
};

} // namespace Orlo::DataModel::GUIWidgets
