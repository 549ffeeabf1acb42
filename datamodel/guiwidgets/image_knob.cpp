/*
 * Turns mouse, wheel and key input into capture gestures on one parameter control and shows its
 * position as a frame of an image strip. The mouse and keyboard controls write positions to the
 * shared control; its position event makes the graphics choose the frame again. Button presses,
 * held keys and wheel turns each keep a flag for the gesture they opened, so an interruption such
 * as lost focus can close what is still open. The functions at the top hold the step, key and
 * dialog rules the controls rely on.
 */
#include "datamodel/guiwidgets/image_knob.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/window_layer.h"

namespace Orlo::DataModel::GUIWidgets {

using GUI::Keys::EVirtualKey;

// Creates and places the dialog while it is hidden and shows it last, so it does not appear
// somewhere else first. If creation fails it stays hidden, and the object remains with the caller.
void OpenFineEditDialog(CFineEditDialogBase& dialog, Win32::HWND owner, const Core::C2DPoint& screenPoint)
{
    dialog.SetVisible(false);
    if (!dialog.Create(owner))
        return;
    dialog.SetPosition(screenPoint);
    dialog.MakeTopMost();
    dialog.SetVisible(true);
}

bool IsModifierKey(const GUI::IKeyEvent& e)
{
    switch (e.GetKeyCode()) {
    case GUI::Keys::kShift:
    case GUI::Keys::kAlt:
    case GUI::Keys::kControl:
    case GUI::Keys::kCommand:
        return true;
    default:
        return false;
    }
}

// The step between neighbouring positions: 11 visible positions have 10 gaps, so 0.1. A count of
// zero, below zero or NaN returns false and leaves step untouched, which tells callers to use
// their pixel range. A single position gives true with step 0, as there is nowhere to move.
bool PositionStep(double visible, double& step)
{
    if (!(visible > 0))
        return false;
    step = visible > 1 ? 1 / (visible - 1) : 0.0;
    return true;
}

// A fine ratio of 10 makes movements a tenth as large. A ratio of zero or less counts as no
// reduction, which also avoids dividing by zero.
double FineFactor(const Controls::IParamControl& control)
{
    const int ratio = control.GetFineRatio();
    return control.IsFineMode() && ratio > 0 ? 1.0 / ratio : 1.0;
}

int WheelNotches(const GUI::IMouseWheelEvent& e, bool reverse)
{
    const int notches = e.GetWheelSteps();
    return reverse ? -notches : notches;
}

// Has to agree with the switch in the keyboard control's OnKeyDown: WantsKey claims keys by this
// list, and OnKeyUp uses it to decide which releases end a capture.
bool IsKnobKey(const GUI::IKeyEvent& e)
{
    switch (e.GetKeyCode()) {
    case GUI::Keys::kArrowUp:
    case GUI::Keys::kArrowDown:
    case GUI::Keys::kArrowLeft:
    case GUI::Keys::kArrowRight:
    case GUI::Keys::kPageUp:
    case GUI::Keys::kPageDown:
        return true;
    case GUI::Keys::kCharacter:
        switch (e.GetCharacter()) {
        case '+':
        case '-':
        case 'd':
        case 'D':
        case 'e':
        case 'E':
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

bool CKeyHold::IsEndedBy(const GUI::IKeyEvent& e) const
{
    return m_held && !IsModifierKey(e);
}

// Clears the hold and tells whether there was one, so a caller that ends the capture on true does
// so once, however many paths lead here.
bool CKeyHold::End()
{
    const bool held = m_held;
    m_held = false;
    return held;
}

// --- Wheel gesture ---

CWheelGesture::CWheelGesture(Controls::IParamControl& control, System::ITimerProvider* timers)
    : m_control(control), m_timers(timers)
{
}

// Closes a gesture still waiting for its timer and takes m_tick off the timer, which would
// otherwise keep a pointer to a destroyed member.
CWheelGesture::~CWheelGesture()
{
    End();
}

void CWheelGesture::End()
{
    if (m_pending) {
        // Marking the gesture quiet makes OnTick close it at once instead of waiting one more
        // tick.
        m_quiet = true;
        OnTick();
    }
}

// Joins notches that follow each other closely into one gesture. The first starts the timer with
// m_quiet true, so the next tick closes the gesture if nothing follows. A second notch sets
// m_quiet to false: the next tick only sets it back, and the one after that closes. Without a
// delay or a timer provider, a notch begins and ends its own capture within this call.
void CWheelGesture::Step(double delta)
{
    m_control.BeginCapture();
    if (m_delay != 0 && m_timers && !m_pending) {
        m_timers->AddTimer(m_delay, &m_tick);
        m_pending = true;
        m_quiet = true;
    } else {
        m_quiet = false;
    }
    m_control.SetPosition(m_control.GetPosition() + delta);
    // OnMouseWheel set fine mode from Shift for this notch, so it is dropped once the step is
    // made.
    m_control.SetFineMode(false);
    if (!m_pending)
        m_control.EndCapture();
}

void CWheelGesture::OnTick()
{
    if (!m_quiet) {
        m_quiet = true;
        return;
    }
    if (m_pending) {
        m_pending = false;
        if (m_timers)
            m_timers->RemoveTimer(&m_tick, false);
        m_control.EndCapture();
    }
}

// --- Graphics ---

CParamKnobGraphics::CParamKnobGraphics(Controls::IParamViewer& viewer,
                                       Core::TIConstValue<PushableWidget::EStateValue>& state)
    : m_viewer(viewer), m_state(state)
{
    m_drawer.GetImages().SetCount(PushableWidget::kStateCount);
    m_viewer.GetPositionChangedEvent()->AddListener(&m_refresh);
    m_state.GetValueChangedEvent()->AddListener(&m_refresh);
    // The events report changes only, so the starting frame and state are fetched here.
    Refresh();
}

CParamKnobGraphics::~CParamKnobGraphics()
{
    m_viewer.GetPositionChangedEvent()->Disconnect(&m_refresh);
    m_state.GetValueChangedEvent()->Disconnect(&m_refresh);
}

void CParamKnobGraphics::SetImagesCount(int count)
{
    // Frames divide the strip: at least one.
    count = std::max(count, 1);
    m_drawer.GetImages().SetCount(PushableWidget::kStateCount);
    m_viewer.SetPositionsCount(count);
    m_imagesCount = count;
    m_drawer.SetFrameCount(count);
    // The same position means another frame after the count changes: 0.5 is frame 5 of 11 but
    // frame 10 of 21.
    Refresh();
}

void CParamKnobGraphics::SetStateImage(int state, Graphics::ISharedImageResource* image,
                                       Graphics::ISharedImageResource* mouseMask)
{
    if (state < 0 || state >= PushableWidget::kStateCount) {
        delete image;
        delete mouseMask;
        return;
    }
    m_drawer.GetImages().SetImage(state, image, mouseMask);
    // Images of the other states are not on display, so replacing one needs no redraw.
    if (state == m_state.GetValue())
        InvalidateAll();
}

void CParamKnobGraphics::SetStripOrientation(int orientation)
{
    m_drawer.SetVertical(orientation != 0);
}

void CParamKnobGraphics::FitWidgetToImage()
{
    m_drawer.UpdateSize();
    // The qualified call passes over this class's own SetSize, which would hand the size straight
    // back to the drawer it came from.
    C2DGraphicsBase::SetSize(m_drawer.GetSize());
}

void CParamKnobGraphics::SetSize(const Core::C2DSize& size)
{
    m_drawer.SetSize(size);
    C2DGraphicsBase::SetSize(size);
}

void CParamKnobGraphics::Refresh()
{
    // Rounds to the nearest frame: with 11 images, 0.74 gives 7.4 + 0.5 = 7.9, so frame 7, and 1.0
    // gives frame 10. The limit is applied before the conversion to int because converting a
    // double outside the int range is undefined; NaN fails the comparison and gives frame 0.
    const double frame = std::trunc(m_viewer.GetPosition() * (m_imagesCount - 1) + 0.5);
    // A position outside 0..1 (or none) never picks a frame that is not there.
    m_frame = frame >= 0 ? int(std::min(frame, double(m_imagesCount - 1))) : 0;
    m_drawer.SetFrameIndex(m_frame);
    m_drawer.SetImageIndex(m_state.GetValue());
}

// --- Mouse control ---

CParamKnobMouseControl::CParamKnobMouseControl(GUI::IMouseTarget* next, GUI::ILightWidget& widget,
                                               CPushableWidgetState& state, Controls::IParamControl& control,
                                               System::ITimerProvider* timers)
    : GUI::CMouseTarget(next), m_widget(widget), m_control(control), m_state(state), m_wheel(control, timers)
{
}

CParamKnobMouseControl::~CParamKnobMouseControl() = default;

void CParamKnobMouseControl::OnLeftButtonDown(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnLeftButtonDown(e);
    m_control.SetFineMode(e.IsModifierDown(kModifierShift));
    // The reset is a complete gesture of its own. m_dragging stays false, so moving the pointer
    // afterwards does not change the value.
    if (e.IsModifierDown(m_resetModifier)) {
        m_control.BeginCapture();
        m_control.ResetToDefault();
        m_control.EndCapture();
        return;
    }
    m_dragging = true;
    // Moves are measured from this anchor and not from the move before, so any rounding of the
    // value on the way does not add up.
    m_startPosition = m_control.GetPosition();
    m_dragOrigin = m_lastPoint = e.GetPosition();
    m_fineAtLastMove = m_control.IsFineMode();
    m_control.BeginCapture();
    if (!m_state.IsPushed())
        m_state.SetPushed(true);
}

bool CParamKnobMouseControl::OnMouseDrag(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnMouseDrag(e);
    if (!m_dragging)
        return true;
    m_control.SetFineMode(e.IsModifierDown(kModifierShift));
    const bool fine = m_control.IsFineMode();
    if (fine != m_fineAtLastMove) {
        // Switching fine mode goes on from where the pointer is, so the value never jumps.
        m_dragOrigin = m_lastPoint;
        m_startPosition = m_control.GetPosition();
    }
    const double factor = FineFactor(m_control);
    const Core::C2DPoint p = e.GetPosition();
    // The pixel range is the distance for the whole 0..1 travel. With a range of 200, dragging
    // from y = 100 up to y = 60 adds 40 / 200 = 0.2, or 0.02 with a fine ratio of 10. A range of 0
    // turns dragging off and avoids the division.
    if (m_pixelRange != 0) {
        if (m_horizontal && p.x != m_dragOrigin.x)
            m_control.SetPosition(m_startPosition + (p.x - m_dragOrigin.x) * factor / m_pixelRange);
        else if (!m_horizontal && p.y != m_dragOrigin.y)
            m_control.SetPosition(m_startPosition + (m_dragOrigin.y - p.y) * factor / m_pixelRange);
    }
    // Stored after the position is set: if Shift has changed by the next move, the drag restarts
    // from this point and the value reached here.
    m_fineAtLastMove = fine;
    m_lastPoint = p;
    return true;
}

void CParamKnobMouseControl::OnLeftButtonUp(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnLeftButtonUp(e);
    m_control.SetFineMode(e.IsModifierDown(kModifierShift));
    m_dragging = false;
    if (m_state.IsPushed())
        m_state.SetPushed(false);
    m_control.EndCapture();
}

void CParamKnobMouseControl::OnRightButtonDown(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnRightButtonDown(e);
    // Tracked apart from m_dragging because both buttons can be down together, and each capture
    // has to be ended for its own button.
    m_rightHeld = true;
    m_control.BeginCapture();
    m_control.ResetToDefault();
}

void CParamKnobMouseControl::OnRightButtonUp(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnRightButtonUp(e);
    m_rightHeld = false;
    m_control.EndCapture();
}

void CParamKnobMouseControl::OnMouseCaptureLost()
{
    CMouseTarget::OnMouseCaptureLost();
    EndPress();
}

// Closes whatever the buttons still hold. The flags are cleared as they are read, so a second call
// does nothing, and neither does a loss of capture that follows a normal release.
void CParamKnobMouseControl::EndPress()
{
    if (std::exchange(m_dragging, false)) {
        if (m_state.IsPushed())
            m_state.SetPushed(false);
        m_control.EndCapture();
    }
    if (std::exchange(m_rightHeld, false))
        m_control.EndCapture();
}

void CParamKnobMouseControl::OnScopeSuspend()
{
    EndPress();
    if (m_dialog)
        m_dialog->Abandon();
}

void CParamKnobMouseControl::OnLeftDoubleClick(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnLeftDoubleClick(e);
    if (!m_fineEditDialogEnabled)
        return;
    // The old dialog is destroyed first; assigning directly would build the new one on the same
    // control while the old one still existed.
    m_dialog.reset();
    m_dialog = std::make_unique<CGUISysParamFineEditDialog>(m_control);
    Core::C2DPoint point = e.GetPosition();
    // Converts the point in place, so the dialog opens where the click was.
    GUI::WidgetPointToScreen(m_widget, point);
    OpenFineEditDialog(*m_dialog, m_widget.GetParentWindow(), point);
}

void CParamKnobMouseControl::OnMouseWheel(const GUI::IMouseWheelEvent& e)
{
    CMouseTarget::OnMouseWheel(e);
    m_control.SetFineMode(e.IsModifierDown(kModifierShift));
    const double factor = FineFactor(m_control);
    const int notches = WheelNotches(e, m_reverseWheel);
    // With countable positions a notch moves one position and fine mode has no effect: 21
    // positions and 2 notches give 0.1. Otherwise a notch is worth one pixel of drag: with a range
    // of 200, 2 notches give 0.01, or 0.001 with a fine ratio of 10.
    double step = 0;
    if (!PositionStep(m_control.GetVisiblePositionsCount(), step))
        step = m_pixelRange != 0 ? factor / m_pixelRange : 0.0;
    m_wheel.Step(notches * step);
}

// --- Keyboard control ---

CParamKnobKeyboardControl::CParamKnobKeyboardControl(GUI::IKeyboardTarget* next, GUI::ILightWidget& widget,
                                                     Controls::IParamControl& control)
    : GUI::CKeyboardTarget(next), m_control(control), m_widget(widget)
{
}

CParamKnobKeyboardControl::~CParamKnobKeyboardControl() = default;

// Follows the same rule as the wheel: one visible position if they can be counted, else one pixel
// of the range, reduced in fine mode.
double CParamKnobKeyboardControl::GetKeyStep() const
{
    const double factor = FineFactor(m_control);
    double step = 0;
    if (PositionStep(m_control.GetVisiblePositionsCount(), step))
        return step;
    return m_pixelRange != 0 ? factor / m_pixelRange : 0.0;
}

// Leaves the capture open, so the repeats of a held key belong to one gesture. OnKeyUp,
// OnFocusLost or OnScopeSuspend ends it.
void CParamKnobKeyboardControl::StepUnits(int count)
{
    m_keyHold.Begin();
    m_control.BeginCapture();
    m_control.SetPosition(m_control.GetPosition() + GetKeyStep() * count);
}

void CParamKnobKeyboardControl::StepPages(int count)
{
    m_keyHold.Begin();
    m_control.BeginCapture();
    // A page is the unit step times the page factor: step 0.01, factor 10 and count -2 move the
    // value by -0.2.
    m_control.SetPosition(m_control.GetPosition() + GetKeyStep() * count * m_control.GetPageFactor());
}

bool CParamKnobKeyboardControl::Accepts(const GUI::IKeyEvent& e) const
{
    // Shift moves nothing itself but is taken so that its press and release update fine mode.
    return e.GetKeyCode() == GUI::Keys::kShift || IsKnobKey(e);
}

bool CParamKnobKeyboardControl::WantsKey(const GUI::IKeyEvent& e)
{
    // While a key holds a gesture open, its release must reach us even without its character.
    if (IsEnabled() && (Accepts(e) || m_keyHold.IsEndedBy(e)))
        return true;
    return CKeyboardTarget::WantsKey(e);
}

void CParamKnobKeyboardControl::OnKeyDown(const GUI::IKeyEvent& e)
{
    if (IsEnabled()) {
        m_control.SetFineMode(e.IsModifierDown(kModifierShift));
        // A repeat count of 0 still counts as one press. The conversion to int comes before any
        // negation, which would wrap around in unsigned arithmetic.
        const int count = int(std::max(e.GetRepeatCount(), 1u));
        // Only "+" and "-" follow a reversed parameter: there, "+" with a repeat count of 3
        // becomes StepUnits(-3), while arrows and page keys keep their direction.
        const int up = m_control.IsReverse() ? -count : count;
        switch (e.GetKeyCode()) {
        case GUI::Keys::kArrowUp:
        case GUI::Keys::kArrowRight:
            StepUnits(count);
            break;
        case GUI::Keys::kArrowDown:
        case GUI::Keys::kArrowLeft:
            StepUnits(-count);
            break;
        case GUI::Keys::kPageUp:
            StepPages(count);
            break;
        case GUI::Keys::kPageDown:
            StepPages(-count);
            break;
        case GUI::Keys::kCharacter:
            switch (e.GetCharacter()) {
            case '+':
                StepUnits(up);
                break;
            case '-':
                StepUnits(-up);
                break;
            case 'd':
            case 'D':
                // Opens and closes its own capture and starts no key hold, so a later loss of
                // focus has nothing to end for it.
                m_control.BeginCapture();
                m_control.ResetToDefault();
                m_control.EndCapture();
                break;
            case 'e':
            case 'E':
                if (m_fineEditDialogEnabled) {
                    m_dialog.reset();
                    m_dialog = std::make_unique<CGUISysParamFineEditDialog>(m_control);
                    // A key press has no pointer position, so the dialog opens at the widget's
                    // screen origin.
                    OpenFineEditDialog(*m_dialog, m_widget.GetParentWindow(),
                                       GUI::GetWidgetScreenOrigin(m_widget));
                }
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
    CKeyboardTarget::OnKeyDown(e);
}

void CParamKnobKeyboardControl::OnKeyUp(const GUI::IKeyEvent& e)
{
    if (IsEnabled()) {
        m_control.SetFineMode(e.IsModifierDown(kModifierShift));
        // The release of "+" or "-" may carry no character: any key but a modifier ends what
        // a key opened.
        if (Accepts(e) || m_keyHold.IsEndedBy(e)) {
            // Clearing the hold here keeps a later loss of focus or suspend from ending the same
            // capture again.
            m_keyHold.End();
            m_control.EndCapture();
        }
    }
    CKeyboardTarget::OnKeyUp(e);
}

void CParamKnobKeyboardControl::OnScopeSuspend()
{
    // Ends the capture only if a key opened it; the mouse control works on the same parameter and
    // closes its presses in its own OnScopeSuspend.
    if (m_keyHold.End())
        m_control.EndCapture();
    if (m_dialog)
        m_dialog->Abandon();
}

void CParamKnobKeyboardControl::OnFocusLost(const GUI::IEvent& e)
{
    // A held key's release goes elsewhere now: its gesture ends here. A drag or an open menu
    // holds its own gesture and ends it itself.
    if (m_keyHold.End())
        m_control.EndCapture();
    CKeyboardTarget::OnFocusLost(e);
}

// --- Knob ---

CGUIImageParamKnob::CGUIImageParamKnob(Objects::ICaptureParam* param, System::ITimerProvider* timers)
    : m_control(param), m_state(*this), m_graphics(m_control, m_state),
      m_mouse(CLightWidget::GetMouseHandler(), *this, m_state, m_control, timers),
      m_keyboard(CLightWidget::GetKeyboardHandler(), *this, m_control)
{
    ConnectGraphics();
    SetAutoFocus(true);
    // Starts with two frames, switching at the middle: below 0.5 shows frame 0, from 0.5 on frame
    // 1.
    m_graphics.SetImagesCount(2);
}

CGUIImageParamKnob::~CGUIImageParamKnob()
{
    // The graphics refers to m_control and m_state and is destroyed with them after this body, so
    // it is disconnected while all of them still exist.
    DisconnectGraphics();
}

// Both controls need the same range, so that without countable positions an arrow key and a wheel
// notch move the value equally far.
void CGUIImageParamKnob::SetPixelRange(int pixels)
{
    m_mouse.SetPixelRange(pixels);
    m_keyboard.SetPixelRange(pixels);
}

void CGUIImageParamKnob::SetFineEditDialogEnabled(bool enabled)
{
    // Double click and the "e" key open the same kind of dialog, so they are switched together.
    m_mouse.SetFineEditDialogEnabled(enabled);
    m_keyboard.SetFineEditDialogEnabled(enabled);
}

} // namespace Orlo::DataModel::GUIWidgets
