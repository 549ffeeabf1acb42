/*
 * Turns mouse, wheel and key events on a pad into position changes of three parameter controls.
 * Each pad owns the controls together with one mouse and one keyboard handler that refer to them,
 * so drags, keys and the wheel act on the same values. Positions are fractions of a parameter's
 * range, and pixel travel is divided by a pixel range that each handler stores for itself. The
 * handlers note what a press or key has opened, which lets a lost capture, a lost focus or a
 * stopped scope end it.
 */
#include "datamodel/guiwidgets/scratch_pads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "gui/window_layer.h"

namespace Orlo::DataModel::GUIWidgets {

namespace {

// One key step of a control over its pixel range: a position of a discrete view, else the range's
// pixel (finer in fine mode), none over a range of 0.
double KeyStep(const Controls::IParamControl& control, double range)
{
    double step = 0;
    if (PositionStep(control.GetVisiblePositionsCount(), step))
        return step;
    // At a factor of 1 a range of 40 gives 1 / 40 = 0.025 per step. FineFactor is taken from the
    // control, so the caller sets the fine mode first.
    return range != 0 ? FineFactor(control) / range : 0.0;
}

std::unique_ptr<CGUISysParamFineEditDialog> OpenZDialog(Controls::IParamControl& z, GUI::ILightWidget& widget,
                                                        const Core::C2DPoint& screenPoint)
{
    auto dialog = std::make_unique<CGUISysParamFineEditDialog>(z);
    OpenFineEditDialog(*dialog, widget.GetParentWindow(), screenPoint);
    return dialog;
}

} // namespace

// All three captures are open before the first value changes, and none closes until the last value
// is set, so the three gestures overlap instead of following one another. No capture is left for
// the caller to end.
void ResetPadToDefaults(Controls::IParamControl& x, Controls::IParamControl& y, Controls::IParamControl& z)
{
    x.BeginCapture();
    y.BeginCapture();
    z.BeginCapture();
    x.ResetToDefault();
    y.ResetToDefault();
    z.ResetToDefault();
    x.EndCapture();
    y.EndCapture();
    z.EndCapture();
}

// --- Mouse control ---

CScratchPadMouseControl::CScratchPadMouseControl(GUI::IMouseTarget* next, GUI::ILightWidget& widget,
                                                 Controls::IParamControl& x, Controls::IParamControl& y,
                                                 Controls::IParamControl& z, CPushableWidgetState* state,
                                                 System::ITimerProvider* timers)
    : GUI::CMouseTarget(next), m_widget(widget), m_x(x), m_y(y), m_z(z), m_state(state), m_wheel(z, timers)
{
}

CScratchPadMouseControl::~CScratchPadMouseControl() = default;

void CScratchPadMouseControl::SetFineModes(bool fine)
{
    m_x.SetFineMode(fine);
    m_y.SetFineMode(fine);
}

Core::C2DPoint CScratchPadMouseControl::PointerPosition(const GUI::IMouseEvent& e) const
{
    // On the screen, not in the pad: a pad that moves with its value (a handle dragged by its own
    // offset) would see the pointer move by what the pad moved less.
    const Core::C2DPoint at = e.GetPosition();
    // With the event at 5 and the origin at 100 this gives 105. If the pad then follows the
    // pointer by 3 pixels, the event still says 5 but the origin is 103, and 108 shows the full
    // travel.
    const Core::C2DPoint origin = GUI::GetWidgetScreenOrigin(m_widget);
    // The sum is made in 64 bits and clamped, since overflow of a signed int is undefined:
    // 2147483647 + 10 stays 2147483647.
    auto add = [](int a, int b) {
        return int(std::clamp<int64_t>(int64_t(a) + b, std::numeric_limits<int>::min(),
                                       std::numeric_limits<int>::max()));
    };
    return {add(at.x, origin.x), add(at.y, origin.y)};
}

void CScratchPadMouseControl::OnLeftButtonDown(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnLeftButtonDown(e);
    if (e.IsModifierDown(m_resetModifier)) {
        // No drag starts here, so m_dragging stays false and the moves and the release that follow
        // leave the values and captures alone.
        ResetPadToDefaults(m_x, m_y, m_z);
        return;
    }
    StartDrag(e);
}

void CScratchPadMouseControl::StartDrag(const GUI::IMouseEvent& e)
{
    m_dragging = true;
    // Later moves are computed from these starts and m_dragOrigin, not from the move before, so
    // rounding does not pile up.
    m_xStart = m_x.GetPosition();
    m_yStart = m_y.GetPosition();
    // m_lastPoint needs a value already at the press: if Shift changes before the first move,
    // OnMouseDrag re-anchors there.
    m_dragOrigin = m_lastPoint = PointerPosition(e);
    SetFineModes(e.IsModifierDown(kModifierShift));
    m_lastFine = m_x.IsFineMode() || m_y.IsFineMode();
    m_x.BeginCapture();
    m_y.BeginCapture();
    if (m_state && !m_state->IsPushed())
        m_state->SetPushed(true);
}

bool CScratchPadMouseControl::OnMouseDrag(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnMouseMove(e);
    if (!m_dragging)
        return true;
    SetFineModes(e.IsModifierDown(kModifierShift));
    const bool fine = m_x.IsFineMode() || m_y.IsFineMode();
    if (fine != m_lastFine) {
        // Switching fine mode goes on from where the pointer is, so the values never jump.
        m_dragOrigin = m_lastPoint;
        m_xStart = m_x.GetPosition();
        m_yStart = m_y.GetPosition();
    }
    const double fx = fine ? FineFactor(m_x) : 1.0;
    const double fy = fine ? FineFactor(m_y) : 1.0;
    const Core::C2DPoint p = PointerPosition(e);
    // With a range of 40, 10 pixels to the right add 10 / 40 = 0.25, or 0.025 at a fine factor of
    // 0.1. The subtraction is done in double because clamped points may lie at both ends of int.
    if (m_xRange != 0)
        m_x.SetPosition((double(p.x) - m_dragOrigin.x) * fx / m_xRange + m_xStart);
    // Screen y grows downwards, so the operands are swapped and moving up raises the value. A
    // range of 0 skips the axis, which also avoids dividing by zero.
    if (m_yRange != 0)
        m_y.SetPosition((double(m_dragOrigin.y) - p.y) * fy / m_yRange + m_yStart);
    m_lastFine = fine;
    m_lastPoint = p;
    return true;
}

void CScratchPadMouseControl::OnLeftButtonUp(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnLeftButtonUp(e);
    if (m_dragging) {
        m_dragging = false;
        if (m_state && m_state->IsPushed())
            m_state->SetPushed(false);
        m_x.EndCapture();
        m_y.EndCapture();
    }
    SetFineModes(e.IsModifierDown(kModifierShift));
}

void CScratchPadMouseControl::OnMouseCaptureLost()
{
    CMouseTarget::OnMouseCaptureLost();
    EndPress();
}

void CScratchPadMouseControl::EndPress()
{
    // The flag is cleared before anything is called, so a second EndPress, even one reached from
    // inside these calls, finds nothing left to end. Left and right are tracked apart because both
    // buttons can be down at once.
    if (std::exchange(m_dragging, false)) {
        if (m_state && m_state->IsPushed())
            m_state->SetPushed(false);
        m_x.EndCapture();
        m_y.EndCapture();
    }
    if (std::exchange(m_rightHeld, false)) {
        m_x.EndCapture();
        m_y.EndCapture();
        m_z.EndCapture();
    }
}

void CScratchPadMouseControl::OnScopeSuspend()
{
    EndPress();
    if (m_dialog)
        m_dialog->Abandon();
}

void CScratchPadMouseControl::OnLeftDoubleClick(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnLeftDoubleClick(e);
    if (!m_zEnabled)
        return;
    m_dialog.reset();
    Core::C2DPoint point = e.GetPosition();
    GUI::WidgetPointToScreen(m_widget, point);
    m_dialog = OpenZDialog(m_z, m_widget, point);
}

void CScratchPadMouseControl::OnRightButtonDown(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnRightButtonDown(e);
    m_rightHeld = true;
    // Unlike ResetPadToDefaults, this keeps the captures open until the button comes up;
    // m_rightHeld tells EndPress that they are.
    for (Controls::IParamControl* control : {&m_x, &m_y, &m_z}) {
        control->BeginCapture();
        control->ResetToDefault();
    }
}

void CScratchPadMouseControl::OnRightButtonUp(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnRightButtonUp(e);
    m_rightHeld = false;
    m_x.EndCapture();
    m_y.EndCapture();
    m_z.EndCapture();
}

void CScratchPadMouseControl::OnMouseWheel(const GUI::IMouseWheelEvent& e)
{
    CMouseTarget::OnMouseWheel(e);
    m_z.SetFineMode(e.IsModifierDown(kModifierShift));
    const int notches = WheelNotches(e, m_reverseWheel);
    double step = 0;
    // A discrete view steps by position and ignores the pixel range. Otherwise two notches at a
    // factor of 1 over 40 pixels move z by 2 / 40 = 0.05.
    if (!PositionStep(m_z.GetVisiblePositionsCount(), step))
        step = m_zRange != 0 ? FineFactor(m_z) / m_zRange : 0.0;
    m_wheel.Step(notches * step);
}

// --- Keyboard control ---

CScratchPadKeyboardControl::CScratchPadKeyboardControl(GUI::IKeyboardTarget* next, GUI::ILightWidget& widget,
                                                       Controls::IParamControl& x, Controls::IParamControl& y,
                                                       Controls::IParamControl& z)
    : GUI::CKeyboardTarget(next), m_widget(widget), m_x(x), m_y(y), m_z(z)
{
}

CScratchPadKeyboardControl::~CScratchPadKeyboardControl() = default;

bool CScratchPadKeyboardControl::Accepts(const GUI::IKeyEvent& e) const
{
    return IsKnobKey(e);
}

bool CScratchPadKeyboardControl::WantsKey(const GUI::IKeyEvent& e)
{
    // While a key holds a gesture open, its release must reach us even without its character.
    if (IsEnabled() && (Accepts(e) || m_keyHold.IsEndedBy(e)))
        return true;
    return CKeyboardTarget::WantsKey(e);
}

void CScratchPadKeyboardControl::Open(Controls::IParamControl& control)
{
    m_keyHold.Begin();
    // Slots 0, 1 and 2 stand for x, y and z, and must match the order of the array in
    // EndKeyGestures.
    m_opened[&control == &m_x ? 0 : &control == &m_y ? 1 : 2] = true;
    control.BeginCapture();
}

// The sign of count is the direction: from 0.5, three steps of 0.025 lead to 0.575. Nothing is
// clamped here, so near an end SetPosition may be given a value past it.
void CScratchPadKeyboardControl::StepUnits(Controls::IParamControl& control, double range, int count)
{
    Open(control);
    control.SetPosition(control.GetPosition() + KeyStep(control, range) * count);
}

void CScratchPadKeyboardControl::StepPages(Controls::IParamControl& control, double range, int count)
{
    Open(control);
    control.SetPosition(control.GetPosition() + control.GetPageFactor() * KeyStep(control, range) * count);
}

void CScratchPadKeyboardControl::EndKeyGestures()
{
    // Only what the keys opened: a drag may hold x and y at the same time.
    if (!m_keyHold.End())
        return;
    Controls::IParamControl* controls[3] = {&m_x, &m_y, &m_z};
    for (int i = 0; i < 3; ++i) {
        if (m_opened[i]) {
            m_opened[i] = false;
            controls[i]->EndCapture();
        }
    }
}

void CScratchPadKeyboardControl::OnKeyDown(const GUI::IKeyEvent& e)
{
    if (IsEnabled()) {
        const bool fine = e.IsModifierDown(kModifierShift);
        m_x.SetFineMode(fine);
        m_y.SetFineMode(fine);
        m_z.SetFineMode(fine);
        // One event can stand for several repeats, and a count of 3 moves three steps at once; a
        // count of 0 still moves one.
        const int n = int(std::max(e.GetRepeatCount(), 1u));
        // On a reversed z, "+" lowers the position: with n = 2 it steps by -2 and "-" by +2.
        const int zUp = m_z.IsReverse() ? -n : n;
        switch (e.GetKeyCode()) {
        case GUI::Keys::kArrowUp:
            StepUnits(m_y, m_yRange, n);
            break;
        case GUI::Keys::kArrowDown:
            StepUnits(m_y, m_yRange, -n);
            break;
        case GUI::Keys::kArrowLeft:
            StepUnits(m_x, m_xRange, -n);
            break;
        case GUI::Keys::kArrowRight:
            StepUnits(m_x, m_xRange, n);
            break;
        case GUI::Keys::kPageUp:
            StepPages(m_y, m_yRange, n);
            break;
        case GUI::Keys::kPageDown:
            StepPages(m_y, m_yRange, -n);
            break;
        case GUI::Keys::kCharacter:
            switch (e.GetCharacter()) {
            case '+':
                StepUnits(m_z, m_zRange, zUp);
                break;
            case '-':
                StepUnits(m_z, m_zRange, -zUp);
                break;
            case 'd':
            case 'D':
                ResetPadToDefaults(m_x, m_y, m_z);
                break;
            case 'e':
            case 'E':
                if (m_zEnabled) {
                    m_dialog.reset();
                    const Core::C2DSize size = m_widget.GetSize();
                    // The origin is already in screen coordinates, so only half the size is added:
                    // origin 100 and width 81 give 140, the half pixel being dropped.
                    Core::C2DPoint centre = GUI::GetWidgetScreenOrigin(m_widget);
                    centre.x += size.width / 2;
                    centre.y += size.height / 2;
                    m_dialog = OpenZDialog(m_z, m_widget, centre);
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

void CScratchPadKeyboardControl::OnKeyUp(const GUI::IKeyEvent& e)
{
    if (IsEnabled()) {
        if (Accepts(e) || m_keyHold.IsEndedBy(e))
            EndKeyGestures();
        const bool fine = e.IsModifierDown(kModifierShift);
        m_x.SetFineMode(fine);
        m_y.SetFineMode(fine);
        m_z.SetFineMode(fine);
    }
    CKeyboardTarget::OnKeyUp(e);
}

// This and OnFocusLost do not ask IsEnabled, so a gesture opened before the handler was disabled
// still ends here.
void CScratchPadKeyboardControl::OnScopeSuspend()
{
    EndKeyGestures();
    if (m_dialog)
        m_dialog->Abandon();
}

void CScratchPadKeyboardControl::OnFocusLost(const GUI::IEvent& e)
{
    // A held key's release goes elsewhere now: what it opened ends here, on all three axes.
    EndKeyGestures();
    CKeyboardTarget::OnFocusLost(e);
}

// --- Scratch pad ---

CParamScratchPad::CParamScratchPad(Objects::ICaptureParam* x, Objects::ICaptureParam* y,
                                   Objects::ICaptureParam* z, System::ITimerProvider* timers)
    : m_x(x), m_y(y), m_z(z), m_state(*this),
      m_mouse(CLightWidget::GetMouseHandler(), *this, m_x, m_y, m_z, &m_state, timers),
      m_keyboard(CLightWidget::GetKeyboardHandler(), *this, m_x, m_y, m_z)
{
}

// Members are destroyed in reverse order of declaration, so both handlers go before m_state and
// the controls they refer to. Keep the handlers declared after those.
CParamScratchPad::~CParamScratchPad() = default;

void CParamScratchPad::SetXPixelRange(int pixels)
{
    m_mouse.SetXPixelRange(pixels);
    m_keyboard.SetXPixelRange(pixels);
}

void CParamScratchPad::SetYPixelRange(int pixels)
{
    m_mouse.SetYPixelRange(pixels);
    m_keyboard.SetYPixelRange(pixels);
}

void CParamScratchPad::SetZPixelRange(int pixels)
{
    m_mouse.SetZPixelRange(pixels);
    m_keyboard.SetZPixelRange(pixels);
}

int CParamScratchPad::GetXPixelRange() const
{
    return int(std::lround(m_mouse.GetXPixelRange()));
}

int CParamScratchPad::GetYPixelRange() const
{
    return int(std::lround(m_mouse.GetYPixelRange()));
}

int CParamScratchPad::GetZPixelRange() const
{
    return int(std::lround(m_mouse.GetZPixelRange()));
}

// The flag gates only the z dialog, opened by a double click or "e"; the wheel and "+" and "-"
// step z either way.
void CParamScratchPad::SetZEnabled(bool enabled)
{
    m_mouse.SetZEnabled(enabled);
    m_keyboard.SetZEnabled(enabled);
}

// --- Click pad ---

void CParamPadMouseTarget::OnLeftButtonDown(const GUI::IMouseEvent& e)
{
    if (!e.IsModifierDown(GetResetModifierKey())) {
        const Core::C2DPoint p = e.GetPosition();
        const Core::C2DSize size = m_widget.GetSize();
        m_x.BeginCapture();
        m_y.BeginCapture();
        // On a pad of 200 by 100 a press at (50, 25) gives x = 0.25 and y = 1 - 0.25 = 0.75. A
        // side of 0 gives position 0 instead of a division by zero.
        m_x.SetPosition(size.width >= 1 ? double(p.x) / size.width : 0.0);
        m_y.SetPosition(size.height >= 1 ? 1.0 - double(p.y) / size.height : 0.0);
    }
    // Comes last because StartDrag reads the positions just set as the start of the drag.
    CScratchPadMouseControl::OnLeftButtonDown(e);
}

CGUIInvisibleParamPad::CGUIInvisibleParamPad(Objects::ICaptureParam* x, Objects::ICaptureParam* y,
                                             Objects::ICaptureParam* z, System::ITimerProvider* timers)
    : m_x(x), m_y(y), m_z(z), m_state(*this),
      m_mouse(CLightWidget::GetMouseHandler(), *this, m_x, m_y, m_z, &m_state, timers),
      m_keyboard(CLightWidget::GetKeyboardHandler(), *this, m_x, m_y, m_z)
{
    GetSizeChangedEvent()->AddListener(&m_sizeListener);
}

CGUIInvisibleParamPad::~CGUIInvisibleParamPad()
{
    GetSizeChangedEvent()->Disconnect(&m_sizeListener);
}

void CGUIInvisibleParamPad::SetZEnabled(bool enabled)
{
    m_mouse.SetZEnabled(enabled);
    m_keyboard.SetZEnabled(enabled);
}

void CGUIInvisibleParamPad::OnSizeChanged()
{
    // With the range equal to the size, 50 pixels on a pad 200 wide move x by 0.25, the same scale
    // a press uses, so outside fine mode the value keeps up with the pointer. A side of 0 stops
    // dragging on that axis, and z keeps its own range.
    const Core::C2DSize size = m_graphics.GetSize();
    m_mouse.SetXPixelRange(size.width);
    m_mouse.SetYPixelRange(size.height);
    m_keyboard.SetXPixelRange(size.width);
    m_keyboard.SetYPixelRange(size.height);
}

} // namespace Orlo::DataModel::GUIWidgets
