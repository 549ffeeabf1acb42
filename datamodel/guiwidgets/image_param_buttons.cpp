/*
 * Turns mouse and key presses into edits of a parameter, with one user control for each kind of
 * button. A press opens a capture of the parameter control and the release closes it: the stepping
 * button moves one position at release, while the switch goes to 1 at press and back to 0 at
 * release. Mouse, key, focus and capture-loss handlers share SetPushed, which ignores a call that
 * changes nothing, so overlapping events leave the captures paired.
 */
#include "datamodel/guiwidgets/image_param_buttons.h"

namespace Orlo::DataModel::GUIWidgets {

namespace {

// The keys that press both buttons.
bool IsPressKey(const GUI::IKeyEvent& e)
{
    switch (e.GetKeyCode()) {
    case GUI::Keys::kEnter:
    case GUI::Keys::kArrowUp:
    case GUI::Keys::kArrowDown:
    case GUI::Keys::kArrowLeft:
    case GUI::Keys::kArrowRight:
    case GUI::Keys::kPageUp:
    case GUI::Keys::kPageDown:
        return true;
    default:
        return false;
    }
}

// Either case counts, so Shift or Caps Lock does not matter; only the stepping button asks for
// this key.
bool IsDefaultKey(const GUI::IKeyEvent& e)
{
    return e.GetKeyCode() == GUI::Keys::kCharacter && (e.GetCharacter() == 'd' || e.GetCharacter() == 'D');
}

} // namespace

// --- Stepping button ---

CButtonUserControl::CButtonUserControl(GUI::IMouseTarget* nextMouse, GUI::IKeyboardTarget* nextKeyboard,
                                       GUI::IWidgetBase& widget, Controls::IParamControl& control,
                                       CPushableWidgetState& state)
    : GUI::CMouseTarget(nextMouse), GUI::CKeyboardTarget(nextKeyboard), m_widget(widget), m_control(control),
      m_state(state)
{
}

CButtonUserControl::~CButtonUserControl() = default;

// The pushed state doubles as the record of an open press: a repeated press, or a release without
// one, returns early. The apply flag matters only on release.
void CButtonUserControl::SetPushed(bool push, bool apply)
{
    if (push == IsPushed())
        return;
    if (push) {
        m_control.BeginCapture();
        m_state.SetPushed(true);
        return;
    }
    if (apply) {
        const auto n = static_cast<float>(static_cast<int>(m_control.GetVisiblePositionsCount()));
        // A count of 1 or less leaves nowhere to step to and would make s zero or negative.
        if (n > 1) {
            const float s = n - 1;
            // Rounds to the nearest position before stepping. With 4 positions s is 3: a position
            // of 0.4 gives 1.7, so i is 1 and the new position is 2/3. At 1.0 i is 3, the last
            // one, and the loop setting picks 0 or 1.
            const auto i = static_cast<int>(m_control.GetPosition() * s + 0.5);
            if (static_cast<float>(i) < s)
                m_control.SetPosition(static_cast<float>(i + 1) / s);
            else
                m_control.SetPosition(m_loop ? 0.0 : 1.0);
        }
    }
    m_state.SetPushed(false);
    m_control.EndCapture();
}

void CButtonUserControl::Reset()
{
    m_control.BeginCapture();
    m_control.ResetToDefault();
    m_control.EndCapture();
}

// A reset opens and closes its own capture and leaves the button up, so the button-up that follows
// finds nothing pushed and does not step.
void CButtonUserControl::Press(const GUI::IMouseEvent& e)
{
    m_control.SetFineMode(e.IsModifierDown(kModifierShift));
    if (e.IsModifierDown(m_resetModifier))
        Reset();
    else
        SetPushed(true, false);
}

void CButtonUserControl::OnLeftButtonDown(const GUI::IMouseEvent& e)
{
    Press(e);
    CMouseTarget::OnLeftButtonDown(e);
}

void CButtonUserControl::OnLeftButtonUp(const GUI::IMouseEvent& e)
{
    m_control.SetFineMode(e.IsModifierDown(kModifierShift));
    // Let go outside the button, the press ends without a step.
    SetPushed(false, m_widget.IsMouseOver());
    m_repress = false;
    CMouseTarget::OnLeftButtonUp(e);
}

void CButtonUserControl::OnLeftDoubleClick(const GUI::IMouseEvent& e)
{
    // The second click of a pair steps as the first did.
    Press(e);
    m_control.SetFineMode(e.IsModifierDown(kModifierShift));
    // Released at once, so a button-up after the double click finds the button up and does not
    // step again.
    SetPushed(false, m_widget.IsMouseOver());
    m_repress = false;
    CMouseTarget::OnLeftDoubleClick(e);
}

void CButtonUserControl::OnRightButtonDown(const GUI::IMouseEvent& e)
{
    // The flag lets repeated button-downs open just one capture, held until the button-up or a
    // capture loss.
    if (!m_rightHeld) {
        m_rightHeld = true;
        m_control.BeginCapture();
        m_control.ResetToDefault();
    }
    CMouseTarget::OnRightButtonDown(e);
}

void CButtonUserControl::OnRightButtonUp(const GUI::IMouseEvent& e)
{
    if (m_rightHeld) {
        m_rightHeld = false;
        m_control.EndCapture();
    }
    CMouseTarget::OnRightButtonUp(e);
}

void CButtonUserControl::OnMouseLeave(const GUI::IMouseEvent& e)
{
    // Must be read before the next line pops the button up; without the mouse capture, coming back
    // does not push again.
    m_repress = IsPushed() && m_widget.HasMouseCapture();
    SetPushed(false, false);
    CMouseTarget::OnMouseLeave(e);
}

void CButtonUserControl::OnMouseCaptureLost()
{
    m_repress = false;
    if (m_rightHeld) {
        m_rightHeld = false;
        m_control.EndCapture();
    }
    // A key that holds the button releases it itself.
    if (!m_keyHold.IsHeld())
        SetPushed(false, false);
    CMouseTarget::OnMouseCaptureLost();
}

void CButtonUserControl::OnMouseEnter(const GUI::IMouseEvent& e)
{
    // The leave closed the earlier capture, so this press opens a new one.
    if (m_repress)
        SetPushed(true, false);
    CMouseTarget::OnMouseEnter(e);
}

bool CButtonUserControl::WantsKey(const GUI::IKeyEvent& e)
{
    if (m_defaultKeys.IsEnabled() && (IsPressKey(e) || IsDefaultKey(e)))
        return true;
    return CKeyboardTarget::WantsKey(e);
}

void CButtonUserControl::OnKeyDown(const GUI::IKeyEvent& e)
{
    if (m_defaultKeys.IsEnabled()) {
        if (IsPressKey(e)) {
            m_keyHold.Begin();
            // A repeated key-down finds the button already pushed and changes nothing; the step
            // waits for the key-up.
            SetPushed(true, true);
        } else if (IsDefaultKey(e)) {
            Reset();
        }
    }
    CKeyboardTarget::OnKeyDown(e);
}

void CButtonUserControl::OnKeyUp(const GUI::IKeyEvent& e)
{
    // End is false when no key hold is open, so a key-up whose key-down went elsewhere does not
    // step.
    if (m_defaultKeys.IsEnabled() && IsPressKey(e) && m_keyHold.End()) {
        SetPushed(false, true);
    }
    CKeyboardTarget::OnKeyUp(e);
}

void CButtonUserControl::OnFocusLost(const GUI::IEvent& e)
{
    // A key release that will never come: the button pops up without a step.
    if (m_keyHold.End())
        SetPushed(false, false);
    CKeyboardTarget::OnFocusLost(e);
}

// The base class's handlers are named explicitly: this class's own overrides return m_userControl,
// which would become its own next target.
CGUIImageParamButton::CGUIImageParamButton(Objects::ICaptureParam* param)
    : m_control(param), m_state(*this), m_graphics(m_control, m_state),
      m_userControl(CLightWidget::GetMouseHandler(), CLightWidget::GetKeyboardHandler(), *this, m_control,
                    m_state)
{
    ConnectGraphics();
    SetAutoFocus(true);
    m_graphics.SetImagesCount(2);
}

CGUIImageParamButton::~CGUIImageParamButton()
{
    DisconnectGraphics();
}

// --- Momentary switch ---

CToggleSwitchUserControl::CToggleSwitchUserControl(GUI::IMouseTarget* nextMouse,
                                                   GUI::IKeyboardTarget* nextKeyboard,
                                                   GUI::IWidgetBase& widget, Controls::IParamControl& control,
                                                   CPushableWidgetState& state)
    : GUI::CMouseTarget(nextMouse), GUI::CKeyboardTarget(nextKeyboard), m_widget(widget), m_control(control),
      m_state(state)
{
}

CToggleSwitchUserControl::~CToggleSwitchUserControl() = default;

// m_held keeps the captures paired, and both position changes fall between BeginCapture and
// EndCapture.
void CToggleSwitchUserControl::SetPushed(bool push)
{
    if (push == m_held)
        return;
    m_held = push;
    if (push) {
        m_control.BeginCapture();
        m_state.SetPushed(true);
        m_control.SetPosition(1);
    } else {
        m_control.SetPosition(0);
        m_state.SetPushed(false);
        m_control.EndCapture();
    }
}

void CToggleSwitchUserControl::OnLeftButtonDown(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnLeftButtonDown(e);
    SetPushed(true);
}

void CToggleSwitchUserControl::OnLeftButtonUp(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnLeftButtonUp(e);
    SetPushed(false);
    m_repress = false;
}

void CToggleSwitchUserControl::OnLeftDoubleClick(const GUI::IMouseEvent& e)
{
    // A full pulse, to 1 and back to 0, within the double click itself; a later button-up then
    // changes nothing.
    SetPushed(true);
    SetPushed(false);
    m_repress = false;
    CMouseTarget::OnLeftDoubleClick(e);
}

void CToggleSwitchUserControl::OnMouseLeave(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnMouseLeave(e);
    // Taken while m_held still tells of the press, since the release below clears it.
    m_repress = m_held && m_widget.HasMouseCapture();
    SetPushed(false);
}

void CToggleSwitchUserControl::OnMouseCaptureLost()
{
    CMouseTarget::OnMouseCaptureLost();
    m_repress = false;
    // A key that holds the switch releases it itself.
    if (!m_keyHold.IsHeld())
        SetPushed(false);
}

void CToggleSwitchUserControl::OnMouseEnter(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnMouseEnter(e);
    if (m_repress)
        SetPushed(true);
}

bool CToggleSwitchUserControl::IsSwitchKey(const GUI::IKeyEvent& e) const
{
    return m_defaultKeys.IsEnabled() && IsPressKey(e);
}

bool CToggleSwitchUserControl::WantsKey(const GUI::IKeyEvent& e)
{
    return IsSwitchKey(e) || CKeyboardTarget::WantsKey(e);
}

void CToggleSwitchUserControl::OnKeyDown(const GUI::IKeyEvent& e)
{
    if (IsSwitchKey(e)) {
        m_keyHold.Begin();
        SetPushed(true);
    }
    CKeyboardTarget::OnKeyDown(e);
}

void CToggleSwitchUserControl::OnKeyUp(const GUI::IKeyEvent& e)
{
    // The release of any switch key ends the hold, not just the one that began it; other keys
    // leave it open.
    if (IsSwitchKey(e) && m_keyHold.End()) {
        SetPushed(false);
    }
    CKeyboardTarget::OnKeyUp(e);
}

void CToggleSwitchUserControl::OnFocusLost(const GUI::IEvent& e)
{
    // The key's release will not reach this widget any more.
    if (m_keyHold.End())
        SetPushed(false);
    CKeyboardTarget::OnFocusLost(e);
}

CGUIImageParamToggleSwitch::CGUIImageParamToggleSwitch(Objects::ICaptureParam* param)
    : m_control(param), m_state(*this), m_graphics(m_state),
      m_userControl(CLightWidget::GetMouseHandler(), CLightWidget::GetKeyboardHandler(), *this, m_control,
                    m_state)
{
    ConnectGraphics();
    SetAutoFocus(true);
    // The graphics take only the state, so the two positions are set on the control directly.
    m_control.SetPositionsCount(2);
}

CGUIImageParamToggleSwitch::~CGUIImageParamToggleSwitch()
{
    // Gone mid-press (a skin reload): the release will never come, so let go of the parameter as
    // it would. The widget's own state is left alone: its parent may be going too.
    if (m_userControl.IsHeld()) {
        // Same order as a normal release: the 0 is set while the capture is still open.
        m_control.SetPosition(0);
        m_control.EndCapture();
    }
    DisconnectGraphics();
}

} // namespace Orlo::DataModel::GUIWidgets
