/*
 * Turns mouse buttons, the Enter key and an action's enabling into one pushable state, and lets
 * that state choose the image a button shows. Button and Enter handlers go through Press and
 * Release, which set the pushed flag; the state object then recomputes its value, and its change
 * event makes the graphics switch image. Pushing opens a capture on both action controls, and
 * popping up closes it. Running an action may destroy the button, so a false result travels back
 * up to the handlers, which then return without touching a member or passing the event on.
 */
#include "datamodel/guiwidgets/pushable_widgets.h"

namespace Orlo::DataModel::GUIWidgets {

using PushableWidget::EStateValue;

// --- Redraw forwarding ---

CRedrawForwarder::CRedrawForwarder(Graphics::I2DGraphics& from, Graphics::I2DGraphics& to)
    : m_from(from), m_to(dynamic_cast<Core::TIArgNotify<const Core::C2DRectangle&>*>(&to.GetRedrawEvent()))
{
    m_from.GetRedrawEvent().AddListener(this);
}

CRedrawForwarder::~CRedrawForwarder()
{
    m_from.GetRedrawEvent().Disconnect(this);
}

void CRedrawForwarder::Execute(const Core::C2DRectangle& area)
{
    // Null when the target's redraw event does not take a rectangle: the cast in the constructor
    // failed, and areas are dropped.
    if (m_to)
        m_to->Notify(area);
}

// --- Widget state ---

CPushableWidgetState::CPushableWidgetState(GUI::ILightWidget& widget)
    : Core::TValue<EStateValue>(PushableWidget::kNormal), m_widget(widget)
{
    if (Core::IEventProvider* event = WidgetStateEvent())
        event->AddListener(&m_update);
    // The event reports later changes only, so the widget's present condition is read once here.
    UpdatePushableState();
}

CPushableWidgetState::~CPushableWidgetState()
{
    if (Core::IEventProvider* event = WidgetStateEvent())
        event->Disconnect(&m_update);
}

Core::IEventProvider* CPushableWidgetState::WidgetStateEvent()
{
    // The light widget hands its state out read-only; its event is what listeners attach to.
    auto& value =
        const_cast<Core::TIConstValue<GUI::IWidgetBase::EWidgetState>&>(m_widget.GetWidgetStateValue());
    return value.GetValueChangedEvent();
}

void CPushableWidgetState::UpdatePushableState()
{
    // The first match wins. A pushed button under the pointer is kPushed (4); once the flag
    // clears, the same call gives kMouseOver (3). A disabled widget stays kDisabled even with the
    // flag set.
    EStateValue state = PushableWidget::kNormal;
    if (!m_widget.IsEnabled())
        state = PushableWidget::kDisabled;
    else if (m_pushed)
        state = PushableWidget::kPushed;
    else if (m_widget.IsMouseOver())
        state = PushableWidget::kMouseOver;
    else if (m_widget.HasFocus())
        state = PushableWidget::kFocused;
    SetValue(state);
}

void CPushableWidgetState::SetPushed(bool pushed)
{
    if (pushed == m_pushed)
        return;
    m_pushed = pushed;
    // The value is brought up to date first, so listeners to the pushed event already read the new
    // state.
    UpdatePushableState();
    m_pushedChanged.Notify();
}

// --- Image graphics ---

CPushableImageWidgetGraphics::CPushableImageWidgetGraphics(Core::TIConstValue<EStateValue>& state)
    : m_state(state)
{
    // The slots must exist before an index is chosen among them.
    m_drawer.GetImages().SetCount(PushableWidget::kStateCount);
    m_state.GetValueChangedEvent()->AddListener(&m_stateListener);
    m_drawer.SetImageIndex(m_state.GetValue());
}

CPushableImageWidgetGraphics::~CPushableImageWidgetGraphics()
{
    m_state.GetValueChangedEvent()->Disconnect(&m_stateListener);
}

void CPushableImageWidgetGraphics::SetImage(int state, Graphics::ISharedImageResource* image,
                                            Graphics::ISharedImageResource* mouseMask)
{
    // Valid slots are 0 to 4. Ownership passes to this call even when the slot is refused, so the
    // caller must not use the pointers afterwards.
    if (state < 0 || state >= PushableWidget::kStateCount) {
        delete image;
        delete mouseMask;
        return;
    }
    m_drawer.GetImages().SetImage(state, image, mouseMask);
    // Only the slot on show needs a repaint: filling slot 3 while slot 1 is shown waits for the
    // state to change.
    if (state == m_drawer.GetImageIndex())
        InvalidateAll();
}

// SetImage does not call this, so the size has to be updated once the images are in place.
void CPushableImageWidgetGraphics::UpdateSize()
{
    m_drawer.UpdateSize();
    SetSize(m_drawer.GetSize());
}

void CPushableImageWidgetGraphics::OnStateChanged()
{
    m_drawer.SetImageIndex(m_state.GetValue());
}

// --- Button user control ---

CActionButtonUserControl::CActionButtonUserControl(
    GUI::IMouseTarget* nextMouse, GUI::IKeyboardTarget* nextKeyboard, GUI::IWidgetBase& widget,
    Controls::CActionControl& mainAction, Controls::CActionControl& rightAction, CPushableWidgetState& state)
    : GUI::CMouseTarget(nextMouse), GUI::CKeyboardTarget(nextKeyboard), m_widget(widget),
      m_mainAction(mainAction), m_rightAction(rightAction), m_state(state)
{
}

CActionButtonUserControl::~CActionButtonUserControl()
{
    *m_alive = false;
}

void CActionButtonUserControl::BeginCaptures()
{
    m_mainAction.BeginCapture();
    m_rightAction.BeginCapture();
}

void CActionButtonUserControl::EndCaptures()
{
    m_mainAction.EndCapture();
    m_rightAction.EndCapture();
}

bool CActionButtonUserControl::Execute(int index)
{
    Controls::CActionControl& control = index == 0 ? m_mainAction : m_rightAction;
    Objects::IConstAction* action = control.GetAction();
    // Nothing ran, so the control still exists: true lets the caller go on.
    if (!action)
        return true;
    // An action may tear the skin down, and this button with it.
    const std::shared_ptr<bool> alive = m_alive;
    // From here on only the local copy of the flag may be read until it proves true; the members
    // may be gone.
    action->Execute();
    return *alive;
}

bool CActionButtonUserControl::Press(int index)
{
    // Repeated key-downs from a held Enter end here, so the action does not run again while the
    // button stays pushed.
    if (IsPushed())
        return true;
    BeginCaptures();
    m_state.SetPushed(true);
    if (m_executeOnMouseDown)
        return Execute(index);
    return true;
}

bool CActionButtonUserControl::Release(int index, bool overWidget)
{
    if (IsPushed()) {
        // The action runs with the button still pushed and the captures open; both are undone
        // below, provided the control survived.
        if (overWidget && !m_executeOnMouseDown && !Execute(index))
            return false;
        m_state.SetPushed(false);
        EndCaptures();
    }
    // Cleared even when the button is already up: dragging out, releasing there and coming back
    // must not push it again.
    m_leftWhilePushed = false;
    return true;
}

bool CActionButtonUserControl::PressOrRelease(bool pushed, bool execute, int index)
{
    // A request for the state the button is already in does nothing, which keeps BeginCaptures and
    // EndCaptures from being repeated.
    if (index < 0 || index >= 2 || pushed == IsPushed())
        return true;
    if (pushed) {
        BeginCaptures();
        m_state.SetPushed(true);
        if (execute && m_executeOnMouseDown)
            return Execute(index);
        return true;
    }
    if (execute && !m_executeOnMouseDown && !Execute(index))
        return false;
    m_state.SetPushed(false);
    EndCaptures();
    return true;
}

void CActionButtonUserControl::OnLeftButtonDown(const GUI::IMouseEvent& e)
{
    if (Press(0))
        CMouseTarget::OnLeftButtonDown(e);
}

void CActionButtonUserControl::OnLeftButtonUp(const GUI::IMouseEvent& e)
{
    if (Release(0, m_widget.IsMouseOver()))
        CMouseTarget::OnLeftButtonUp(e);
}

void CActionButtonUserControl::OnLeftDoubleClick(const GUI::IMouseEvent& e)
{
    // A whole click in one event. Release is skipped if the press destroyed the control, and a
    // later button-up finds nothing pushed, so it runs nothing.
    if (Press(0) && Release(0, m_widget.IsMouseOver()))
        CMouseTarget::OnLeftDoubleClick(e);
}

void CActionButtonUserControl::OnRightButtonDown(const GUI::IMouseEvent& e)
{
    if (Press(1))
        CMouseTarget::OnRightButtonDown(e);
}

void CActionButtonUserControl::OnRightButtonUp(const GUI::IMouseEvent& e)
{
    if (Release(1, m_widget.IsMouseOver()))
        CMouseTarget::OnRightButtonUp(e);
}

void CActionButtonUserControl::OnRightDoubleClick(const GUI::IMouseEvent& e)
{
    if (Press(1) && Release(1, m_widget.IsMouseOver()))
        CMouseTarget::OnRightDoubleClick(e);
}

void CActionButtonUserControl::OnMouseLeave(const GUI::IMouseEvent& e)
{
    // Must be read before the pop-up below clears the pushed state. Without mouse capture, as when
    // only Enter holds the button, coming back does not push it.
    m_leftWhilePushed = IsPushed() && m_widget.HasMouseCapture();
    if (IsPushed()) {
        m_state.SetPushed(false);
        EndCaptures();
    }
    CMouseTarget::OnMouseLeave(e);
}

void CActionButtonUserControl::OnMouseCaptureLost()
{
    m_leftWhilePushed = false;
    // A button held by Enter waits for the key's release.
    if (IsPushed() && !m_enterHeld) {
        m_state.SetPushed(false);
        EndCaptures();
    }
    CMouseTarget::OnMouseCaptureLost();
}

void CActionButtonUserControl::OnMouseEnter(const GUI::IMouseEvent& e)
{
    // No action runs with execute false, so the result needs no check and the index does not
    // matter.
    PressOrRelease(m_leftWhilePushed, false, 0);
    CMouseTarget::OnMouseEnter(e);
}

bool CActionButtonUserControl::WantsKey(const GUI::IKeyEvent& e)
{
    if (m_defaultKeys.IsEnabled() && e.GetKeyCode() == GUI::Keys::kEnter)
        return true;
    return CKeyboardTarget::WantsKey(e);
}

void CActionButtonUserControl::OnKeyDown(const GUI::IKeyEvent& e)
{
    if (m_defaultKeys.IsEnabled() && e.GetKeyCode() == GUI::Keys::kEnter) {
        // Set before Press, which may run the action and destroy this control.
        m_enterHeld = true;
        if (!Press(0))
            return;
    }
    CKeyboardTarget::OnKeyDown(e);
}

void CActionButtonUserControl::OnKeyUp(const GUI::IKeyEvent& e)
{
    if (m_defaultKeys.IsEnabled() && e.GetKeyCode() == GUI::Keys::kEnter) {
        m_enterHeld = false;
        // Enter has no pointer to test: it always runs the action.
        if (!Release(0, true))
            return;
    }
    CKeyboardTarget::OnKeyUp(e);
}

void CActionButtonUserControl::OnFocusLost(const GUI::IEvent& e)
{
    // A button held down by Enter whose release will never come pops up without running.
    if (m_enterHeld) {
        m_enterHeld = false;
        if (IsPushed()) {
            m_state.SetPushed(false);
            EndCaptures();
        }
    }
    CKeyboardTarget::OnFocusLost(e);
}

// --- Image action button ---

CGUIImageActionButton::CGUIImageActionButton(Objects::IConstAction* mainAction,
                                             Objects::IConstAction* rightAction)
    : m_mainAction(mainAction), m_rightAction(rightAction), m_state(*this), m_graphics(m_state),
      m_userControl(CLightWidget::GetMouseHandler(), CLightWidget::GetKeyboardHandler(), *this, m_mainAction,
                    m_rightAction, m_state)
{
    // The user control was given the handlers of CLightWidget as its next targets; the overrides
    // here would have returned the user control itself.
    ConnectGraphics();
    SetAutoFocus(true);
    m_mainAction.GetEnableChangedEvent()->AddListener(&m_enableListener);
    // Takes the action's present enabling, since the listener hears only of later changes.
    FollowAction();
}

CGUIImageActionButton::~CGUIImageActionButton()
{
    // Done while the members are alive. They then go in reverse order of declaration, so the
    // graphics can still disconnect from the state.
    DisconnectGraphics();
    m_mainAction.GetEnableChangedEvent()->Disconnect(&m_enableListener);
}

} // namespace Orlo::DataModel::GUIWidgets
