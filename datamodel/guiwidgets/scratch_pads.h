#pragma once

#include <memory>

#include "core/command.h"
#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/guiwidgets/invisible_widgets.h"
#include "datamodel/guiwidgets/pushable_widgets.h"
#include "datamodel/param_controls.h"

// Pads that edit up to three parameters at once: a left drag moves x with the horizontal and y
// with the vertical travel, the wheel and "+"/"-" move z, arrows and page keys step x and y. The
// scratch pad, the click pad and the image joystick share these controls. GUI thread only.
namespace Orlo::DataModel::GUIWidgets {

// The pads' mouse handling. Events go on to the next target first. A left drag is one capture of
// x and y measured from the press (a tenth as far with Shift, re-anchored when Shift changes so
// nothing jumps); a wheel turn is one capture of z; the reset modifier with a left click, or a
// right click, sets all three to their defaults; a double click opens the z fine-edit dialog. A
// press whose button-up never comes ends as the release would, and a stopped scope (the pad's
// item retired) also closes the dialog without writing what it holds.
class CScratchPadMouseControl : public GUI::CMouseTarget, private Core::CScopeMember
{
public:
    // state and timers may be null (no pushed look; each wheel notch a gesture of its own).
    CScratchPadMouseControl(GUI::IMouseTarget* next, GUI::ILightWidget& widget, Controls::IParamControl& x,
                            Controls::IParamControl& y, Controls::IParamControl& z,
                            CPushableWidgetState* state, System::ITimerProvider* timers);
    ~CScratchPadMouseControl() override;
    CScratchPadMouseControl(const CScratchPadMouseControl&) = delete;
    CScratchPadMouseControl& operator=(const CScratchPadMouseControl&) = delete;

    // Pixels of travel for the whole range of each parameter (40 each); 0 stops that axis.
    void SetXPixelRange(int pixels) { m_xRange = pixels; }
    void SetYPixelRange(int pixels) { m_yRange = pixels; }
    void SetZPixelRange(int pixels) { m_zRange = pixels; }
    double GetXPixelRange() const { return m_xRange; }
    double GetYPixelRange() const { return m_yRange; }
    double GetZPixelRange() const { return m_zRange; }
    void SetZEnabled(bool enabled) { m_zEnabled = enabled; }
    bool IsZEnabled() const { return m_zEnabled; }
    void SetReverseMouseWheel(bool reverse) { m_reverseWheel = reverse; }
    void SetResetModifierKey(int kind) { m_resetModifier = kind; }
    int GetResetModifierKey() const { return m_resetModifier; }
    void SetWheelEndCaptureDelay(int milliseconds) { m_wheel.SetDelay(milliseconds); }
    bool IsDragging() const { return m_dragging; }
    CFineEditDialogBase* GetDialog() const { return m_dialog.get(); }

    // IMouseTarget
    void OnLeftButtonDown(const GUI::IMouseEvent& e) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& e) override;
    void OnLeftDoubleClick(const GUI::IMouseEvent& e) override;
    void OnRightButtonDown(const GUI::IMouseEvent& e) override;
    void OnRightButtonUp(const GUI::IMouseEvent& e) override;
    bool OnMouseDrag(const GUI::IMouseEvent& e) override;
    void OnMouseWheel(const GUI::IMouseWheelEvent& e) override;
    void OnMouseCaptureLost() override;

protected:
    GUI::ILightWidget& m_widget;
    Controls::IParamControl& m_x;
    Controls::IParamControl& m_y;
    Controls::IParamControl& m_z;

private:
    // Ends what a press opened, as its release does.
    void EndPress();
    // CScopeMember
    void OnScopeSuspend() override;
    void OnScopeResume() override {}

    void StartDrag(const GUI::IMouseEvent& e);
    void SetFineModes(bool fine);
    // The event's position on the screen.
    Core::C2DPoint PointerPosition(const GUI::IMouseEvent& e) const;

    CPushableWidgetState* m_state;
    bool m_dragging = false;
    bool m_rightHeld = false;
    bool m_lastFine = false;
    int m_resetModifier = kModifierAlt;
    bool m_reverseWheel = false;
    Core::C2DPoint m_dragOrigin;
    Core::C2DPoint m_lastPoint;
    double m_xStart = 0;
    double m_yStart = 0;
    double m_xRange = 40.0;
    double m_yRange = 40.0;
    double m_zRange = 40.0;
    bool m_zEnabled = true;
    std::unique_ptr<CGUISysParamFineEditDialog> m_dialog;
    CWheelGesture m_wheel;
};

// The pads' keys: arrows step x and y by one key step, Page Up and Down step y by a page, "+"
// and "-" step z, "d" resets all three, "e" opens the z fine-edit dialog at the pad's centre.
// What a key opened ends at its release (a "+" or "-" release carries no character) or when
// the focus leaves, or the scope stops (which also closes the dialog without writing). While
// disabled every key goes on untouched.
class CScratchPadKeyboardControl final : public GUI::CKeyboardTarget,
                                         public Core::CEnable,
                                         private Core::CScopeMember
{
public:
    CScratchPadKeyboardControl(GUI::IKeyboardTarget* next, GUI::ILightWidget& widget,
                               Controls::IParamControl& x, Controls::IParamControl& y,
                               Controls::IParamControl& z);
    ~CScratchPadKeyboardControl() override;
    CScratchPadKeyboardControl(const CScratchPadKeyboardControl&) = delete;
    CScratchPadKeyboardControl& operator=(const CScratchPadKeyboardControl&) = delete;

    void SetXPixelRange(int pixels) { m_xRange = pixels; }
    void SetYPixelRange(int pixels) { m_yRange = pixels; }
    void SetZPixelRange(int pixels) { m_zRange = pixels; }
    void SetZEnabled(bool enabled) { m_zEnabled = enabled; }
    CFineEditDialogBase* GetDialog() const { return m_dialog.get(); }

    // IKeyboardTarget
    bool WantsKey(const GUI::IKeyEvent& e) override;
    void OnKeyDown(const GUI::IKeyEvent& e) override;
    void OnKeyUp(const GUI::IKeyEvent& e) override;
    void OnFocusLost(const GUI::IEvent& e) override;

private:
    bool Accepts(const GUI::IKeyEvent& e) const;
    void Open(Controls::IParamControl& control);
    void StepUnits(Controls::IParamControl& control, double range, int count);
    void StepPages(Controls::IParamControl& control, double range, int count);
    void EndKeyGestures();
    // CScopeMember
    void OnScopeSuspend() override;
    void OnScopeResume() override {}

    GUI::ILightWidget& m_widget;
    Controls::IParamControl& m_x;
    Controls::IParamControl& m_y;
    Controls::IParamControl& m_z;
    double m_xRange = 40.0;
    double m_yRange = 40.0;
    double m_zRange = 40.0;
    bool m_zEnabled = true;
    std::unique_ptr<CGUISysParamFineEditDialog> m_dialog;
    CKeyHold m_keyHold;
    bool m_opened[3] = {false, false, false};
};

// Resets all three parameters, each in a gesture of its own.
void ResetPadToDefaults(Controls::IParamControl& x, Controls::IParamControl& y, Controls::IParamControl& z);

// The invisible XYZ scratch pad: the pad controls over a rectangle that draws nothing. The
// builder constructs it with null parameters and connects the controls by id.
class CParamScratchPad : public CInvisibleWidgetBase
{
public:
    CParamScratchPad(Objects::ICaptureParam* x, Objects::ICaptureParam* y, Objects::ICaptureParam* z,
                     System::ITimerProvider* timers);
    ~CParamScratchPad() override;

    Controls::CParamControl& GetXControl() { return m_x; }
    Controls::CParamControl& GetYControl() { return m_y; }
    Controls::CParamControl& GetZControl() { return m_z; }
    CPushableWidgetState& GetState() { return m_state; }
    CScratchPadMouseControl& GetMouseControl() { return m_mouse; }
    CScratchPadKeyboardControl& GetKeyboardControl() { return m_keyboard; }

    // Both controls; the getters read the mouse control's range, rounded.
    void SetXPixelRange(int pixels);
    void SetYPixelRange(int pixels);
    void SetZPixelRange(int pixels);
    int GetXPixelRange() const;
    int GetYPixelRange() const;
    int GetZPixelRange() const;
    void SetZEnabled(bool enabled);

    GUI::IMouseTarget* GetMouseHandler() override { return &m_mouse; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_keyboard; }

private:
    Controls::CParamControl m_x;
    Controls::CParamControl m_y;
    Controls::CParamControl m_z;
    CPushableWidgetState m_state;
    CScratchPadMouseControl m_mouse;
    CScratchPadKeyboardControl m_keyboard;
};

// The click pad's mouse control: a left press first sets x and y to the pressed point (left edge
// 0, top edge 1), then drags as the scratch pad does; with the reset modifier nothing jumps.
class CParamPadMouseTarget final : public CScratchPadMouseControl
{
public:
    using CScratchPadMouseControl::CScratchPadMouseControl;

    void OnLeftButtonDown(const GUI::IMouseEvent& e) override;
};

// The invisible click pad "XYZ_PARAM_CLICK_PAD": x and y pixel ranges follow its size.
class CGUIInvisibleParamPad : public CInvisibleWidgetBase
{
public:
    CGUIInvisibleParamPad(Objects::ICaptureParam* x, Objects::ICaptureParam* y, Objects::ICaptureParam* z,
                          System::ITimerProvider* timers);
    ~CGUIInvisibleParamPad() override;

    Controls::CParamControl& GetXControl() { return m_x; }
    Controls::CParamControl& GetYControl() { return m_y; }
    Controls::CParamControl& GetZControl() { return m_z; }
    CPushableWidgetState& GetState() { return m_state; }
    CParamPadMouseTarget& GetMouseControl() { return m_mouse; }
    CScratchPadKeyboardControl& GetKeyboardControl() { return m_keyboard; }
    void SetZEnabled(bool enabled);

    GUI::IMouseTarget* GetMouseHandler() override { return &m_mouse; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_keyboard; }

private:
    void OnSizeChanged();

    Controls::CParamControl m_x;
    Controls::CParamControl m_y;
    Controls::CParamControl m_z;
    CPushableWidgetState m_state;
    CParamPadMouseTarget m_mouse;
    CScratchPadKeyboardControl m_keyboard;
    Core::TCommand<CGUIInvisibleParamPad> m_sizeListener{this, &CGUIInvisibleParamPad::OnSizeChanged};
};

} // namespace Orlo::DataModel::GUIWidgets
