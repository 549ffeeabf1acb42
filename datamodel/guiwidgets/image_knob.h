#pragma once

#include <memory>

#include "core/scope_tree.h"
#include "core/thread_invoker.h"
#include "datamodel/guiwidgets/pushable_widgets.h"
#include "datamodel/param_controls.h"
#include "gui/controls/fine_edit_dialog.h"

// The film-strip knob and the mouse and keyboard controls that every knob-like widget edits its
// parameter with: each gesture (a drag, a wheel turn, a held key, a reset) is one capture of the
// parameter control, with the values set inside it. GUI thread only.
namespace Orlo::DataModel::GUIWidgets {

// Modifier kinds as the input events test them.
enum EModifierKind : int
{
    kModifierAlt = 0,
    kModifierShift = 1,
    kModifierControl = 3,
};

// The share of the travel one wheel notch or key step moves over a parameter with this many
// visible positions: one position each, none when there is at most one position to go to. False
// for a continuous view (count 0 or less): the caller falls back to its pixel range.
bool PositionStep(double visible, double& step);

// The share of a step left in fine mode: 1 / the fine ratio when the control is in it.
double FineFactor(const Controls::IParamControl& control);

// A wheel event's notches, negated when the wheel is reversed.
int WheelNotches(const GUI::IMouseWheelEvent& e, bool reverse);

// The keys that step or reset knob-like widgets: arrows, page keys, "+", "-", "d", "e".
bool IsKnobKey(const GUI::IKeyEvent& e);

// A gesture a held key opened: the release of any key but a modifier ends it (a release may
// carry no character), and so does the focus leaving, since the release then goes elsewhere.
class CKeyHold
{
public:
    void Begin() { m_held = true; }
    bool IsHeld() const { return m_held; }
    bool IsEndedBy(const GUI::IKeyEvent& e) const;
    // Ends the hold; true when one was open (the caller then ends what the key opened).
    bool End();

private:
    bool m_held = false;
};

// Opens a fine-edit dialog owned by the caller at a screen point: hidden, created over the owner
// window, placed, topmost, shown.
void OpenFineEditDialog(CFineEditDialogBase& dialog, Win32::HWND owner, const Core::C2DPoint& screenPoint);

// A wheel turn as one gesture of a parameter control: the capture begins at the first notch and
// ends at the first tick of the end-capture delay that finds no notch since the previous tick
// (between one and two delays after the last). Without a timer provider or with a delay of 0
// every notch is a gesture of its own. Destruction, and a stop of the scope it was made in (its
// widget's item retired), end an open gesture at once.
class CWheelGesture
{
public:
    CWheelGesture(Controls::IParamControl& control, System::ITimerProvider* timers);
    ~CWheelGesture();
    CWheelGesture(const CWheelGesture&) = delete;
    CWheelGesture& operator=(const CWheelGesture&) = delete;

    void SetDelay(int milliseconds) { m_delay = milliseconds < 0 ? 0 : milliseconds; }
    // One wheel event: moves the position by delta inside the gesture, then leaves fine mode.
    void Step(double delta);
    // The timer's tick.
    void OnTick();

private:
    // Ends an open gesture now, not at the next tick.
    void End();

    Controls::IParamControl& m_control;
    System::ITimerProvider* m_timers;
    int m_delay = 200;
    Core::TCommand<CWheelGesture> m_tick{this, &CWheelGesture::OnTick};
    bool m_pending = false;
    bool m_quiet = false;
    Core::CScopeHooks m_scopeHooks{[this] { End(); }, {}};
};

// One frame of a film strip per position of the parameter, the strip chosen by the widget state.
class CParamKnobGraphics final : public Graphics::C2DGraphicsBase
{
public:
    CParamKnobGraphics(Controls::IParamViewer& viewer,
                       Core::TIConstValue<PushableWidget::EStateValue>& state);
    ~CParamKnobGraphics() override;
    CParamKnobGraphics(const CParamKnobGraphics&) = delete;
    CParamKnobGraphics& operator=(const CParamKnobGraphics&) = delete;

    // Frames per strip, and the positions of the viewer; a count below 1 is taken as 1.
    void SetImagesCount(int count);
    int GetImagesCount() const { return m_imagesCount; }
    // Takes the strip (and its mouse mask, may be null) of a state; a state past 4 deletes both.
    void SetStateImage(int state, Graphics::ISharedImageResource* image,
                       Graphics::ISharedImageResource* mouseMask);
    void SetStripOrientation(int orientation); // 1 frames stacked top to bottom, 0 side by side
    // The size of one frame of the largest strip.
    void FitWidgetToImage();
    int GetFrameIndex() const { return m_frame; }

    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override { m_drawer.Draw(surface); }
    bool HitTest(const Core::C2DPoint& point) override { return m_drawer.HitTest(point); }
    bool SetOpacity(double opacity) override { return m_drawer.SetOpacity(opacity); }
    // I2DSize
    void SetSize(const Core::C2DSize& size) override;
    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                       const Core::C2DRectangle& update) override
    {
        return m_drawer.IsTransparent(surface, origin, update);
    }

private:
    void Refresh();

    Controls::IParamViewer& m_viewer;
    Core::TIConstValue<PushableWidget::EStateValue>& m_state;
    Graphics::CMultiFilmStripDrawer m_drawer;
    int m_imagesCount = 2;
    int m_frame = 0;
    Core::TCommand<CParamKnobGraphics> m_refresh{this, &CParamKnobGraphics::Refresh};
    CRedrawForwarder m_redraw{m_drawer, *this};
};

// Drag, wheel, reset clicks and the fine-edit dialog of knob-like widgets. Events go on to the
// next target first. A left drag moves the position by the pointer's travel over the pixel range
// (a tenth as far with Shift); the reset modifier with a left click, or a right click, sets the
// default; wheel notches step one position each, in one capture that ends once the wheel has
// been quiet for one tick of the end-capture delay. A press whose button-up never comes (the
// capture lost, the widget's scope stopped) ends as the release would, and a stopped scope closes
// the dialog without writing what it holds.
class CParamKnobMouseControl final : public GUI::CMouseTarget, private Core::CScopeMember
{
public:
    // timers may be null: every wheel notch is then a capture of its own.
    CParamKnobMouseControl(GUI::IMouseTarget* next, GUI::ILightWidget& widget, CPushableWidgetState& state,
                           Controls::IParamControl& control, System::ITimerProvider* timers);
    ~CParamKnobMouseControl() override;
    CParamKnobMouseControl(const CParamKnobMouseControl&) = delete;
    CParamKnobMouseControl& operator=(const CParamKnobMouseControl&) = delete;

    void SetResetModifierKey(int kind) { m_resetModifier = kind; }
    void SetReverseMouseWheel(bool reverse) { m_reverseWheel = reverse; }
    void SetFineEditDialogEnabled(bool enabled) { m_fineEditDialogEnabled = enabled; }
    void SetWheelEndCaptureDelay(int milliseconds) { m_wheel.SetDelay(milliseconds); }
    void SetPixelRange(double pixels) { m_pixelRange = pixels; }
    double GetPixelRange() const { return m_pixelRange; }
    void SetHorizontal(bool horizontal) { m_horizontal = horizontal; }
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

private:
    // Ends what a press opened, as its release does.
    void EndPress();
    // CScopeMember
    void OnScopeSuspend() override;
    void OnScopeResume() override {}

    bool m_fineEditDialogEnabled = true;
    GUI::ILightWidget& m_widget;
    Controls::IParamControl& m_control;
    CPushableWidgetState& m_state;
    bool m_dragging = false;
    bool m_rightHeld = false;
    bool m_fineAtLastMove = false;
    int m_resetModifier = kModifierAlt;
    bool m_reverseWheel = false;
    Core::C2DPoint m_dragOrigin;
    Core::C2DPoint m_lastPoint;
    double m_startPosition = 0;
    double m_pixelRange = 60.0;
    bool m_horizontal = false;
    std::unique_ptr<CGUISysParamFineEditDialog> m_dialog;
    CWheelGesture m_wheel;
};

// The keys of knob-like widgets: arrows and "+"/"-" step one position (a page with Page Up and
// Down), "d" resets, "e" opens the fine-edit dialog. A held key is one capture, ended by its
// release or by the focus leaving. While disabled every key goes on untouched. A stopped scope
// ends a held key's capture and closes the dialog without writing what it holds.
class CParamKnobKeyboardControl final : public GUI::CKeyboardTarget,
                                        public Core::CEnable,
                                        private Core::CScopeMember
{
public:
    CParamKnobKeyboardControl(GUI::IKeyboardTarget* next, GUI::ILightWidget& widget,
                              Controls::IParamControl& control);
    ~CParamKnobKeyboardControl() override;
    CParamKnobKeyboardControl(const CParamKnobKeyboardControl&) = delete;
    CParamKnobKeyboardControl& operator=(const CParamKnobKeyboardControl&) = delete;

    void SetFineEditDialogEnabled(bool enabled) { m_fineEditDialogEnabled = enabled; }
    void SetPixelRange(double pixels) { m_pixelRange = pixels; }
    // One key step as a share of the travel.
    double GetKeyStep() const;
    void StepUnits(int count);
    void StepPages(int count);
    CFineEditDialogBase* GetDialog() const { return m_dialog.get(); }

    // IKeyboardTarget
    void OnKeyDown(const GUI::IKeyEvent& e) override;
    void OnKeyUp(const GUI::IKeyEvent& e) override;
    bool WantsKey(const GUI::IKeyEvent& e) override;
    void OnFocusLost(const GUI::IEvent& e) override;

private:
    bool Accepts(const GUI::IKeyEvent& e) const;
    // CScopeMember
    void OnScopeSuspend() override;
    void OnScopeResume() override {}

    bool m_fineEditDialogEnabled = true;
    Controls::IParamControl& m_control;
    double m_pixelRange = 60.0;
    std::unique_ptr<CGUISysParamFineEditDialog> m_dialog;
    GUI::ILightWidget& m_widget;
    CKeyHold m_keyHold;
};

// Whether a key event is a modifier alone (Shift, Alt, Control, Command).
bool IsModifierKey(const GUI::IKeyEvent& e);

// The film-strip knob: a windowless widget that shows the frame of its parameter's position and
// edits the parameter with the knob controls.
class CGUIImageParamKnob : public GUI::CLightWidget
{
public:
    CGUIImageParamKnob(Objects::ICaptureParam* param, System::ITimerProvider* timers);
    ~CGUIImageParamKnob() override;

    Controls::CParamControl& GetParamControl() { return m_control; }
    CPushableWidgetState& GetState() { return m_state; }
    CParamKnobGraphics& GetKnobGraphics() { return m_graphics; }
    CParamKnobMouseControl& GetMouseControl() { return m_mouse; }
    CParamKnobKeyboardControl& GetKeyboardControl() { return m_keyboard; }
    void SetPixelRange(int pixels);
    void SetHorizontalDrag(bool horizontal) { m_mouse.SetHorizontal(horizontal); }
    void SetFineEditDialogEnabled(bool enabled);

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    GUI::IMouseTarget* GetMouseHandler() override { return &m_mouse; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_keyboard; }

private:
    Controls::CParamControl m_control;
    CPushableWidgetState m_state;
    CParamKnobGraphics m_graphics;
    CParamKnobMouseControl m_mouse;
    CParamKnobKeyboardControl m_keyboard;
};

} // namespace Orlo::DataModel::GUIWidgets
