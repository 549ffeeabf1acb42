/*
 * Wires up the input side of widgets that draw nothing. A constructor wraps the parameter or
 * action in a control, then builds a state object and the mouse and keyboard handlers that use
 * both. The linear slider and the action button also listen to an event, and their destructors
 * detach those listeners.
 */
#include "datamodel/guiwidgets/invisible_widgets.h"

namespace Orlo::DataModel::GUIWidgets {

CInvisibleWidgetBase::CInvisibleWidgetBase()
{
    ConnectGraphics();
    SetAutoFocus(true);
}

CInvisibleWidgetBase::~CInvisibleWidgetBase()
{
    // Runs while m_graphics still exists, since members are destroyed after this body.
    DisconnectGraphics();
}

// The qualified CLightWidget calls bypass this class's overrides, which would return m_userControl
// itself before it is built.
CGUIInvisibleParamButton::CGUIInvisibleParamButton(Objects::ICaptureParam* param)
    : m_control(param), m_state(*this),
      m_userControl(CLightWidget::GetMouseHandler(), CLightWidget::GetKeyboardHandler(), *this, m_control,
                    m_state)
{
    m_control.SetPositionsCount(2);
}

CGUIInvisibleParamToggleSwitch::CGUIInvisibleParamToggleSwitch(Objects::ICaptureParam* param)
    : m_control(param), m_state(*this),
      m_userControl(CLightWidget::GetMouseHandler(), CLightWidget::GetKeyboardHandler(), *this, m_control,
                    m_state)
{
    m_control.SetPositionsCount(2);
}

CGUIInvisibleParamKnob::CGUIInvisibleParamKnob(Objects::ICaptureParam* param, System::ITimerProvider* timers)
    : m_control(param), m_state(*this),
      m_mouse(CLightWidget::GetMouseHandler(), *this, m_state, m_control, timers),
      m_keyboard(CLightWidget::GetKeyboardHandler(), *this, m_control)
{
}

void CGUIInvisibleParamKnob::SetPixelRange(int pixels)
{
    // Dragging and keys need the same range, so set both together.
    m_mouse.SetPixelRange(pixels);
    m_keyboard.SetPixelRange(pixels);
}

CGUIInvisibleParamLinearSlider::CGUIInvisibleParamLinearSlider(Objects::ICaptureParam* param,
                                                               System::ITimerProvider* timers)
    : m_control(param), m_state(*this),
      m_knobMouse(CLightWidget::GetMouseHandler(), *this, m_state, m_control, timers),
      m_mouse(m_knobMouse, *this, m_control, nullptr),
      m_keyboard(CLightWidget::GetKeyboardHandler(), *this, m_control)
{
    GetSizeChangedEvent()->AddListener(&m_sizeListener);
}

CGUIInvisibleParamLinearSlider::~CGUIInvisibleParamLinearSlider()
{
    GetSizeChangedEvent()->Disconnect(&m_sizeListener);
}

void CGUIInvisibleParamLinearSlider::SetPixelRange(int pixels)
{
    m_knobMouse.SetPixelRange(pixels);
    m_keyboard.SetPixelRange(pixels);
}

void CGUIInvisibleParamLinearSlider::OnSizeChanged()
{
    // The full length counts, without margins: a horizontal 200 x 20 widget gets a range of 200.
    // The direction is read here, so choose it before the size is set.
    const Core::C2DSize size = m_graphics.GetSize();
    SetPixelRange(m_mouse.IsHorizontal() ? size.width : size.height);
}

CGUIInvisibleActionButton::CGUIInvisibleActionButton(Objects::IConstAction* action,
                                                     Objects::IConstAction* rightAction)
    : m_action(action), m_rightAction(rightAction), m_state(*this),
      m_userControl(CLightWidget::GetMouseHandler(), CLightWidget::GetKeyboardHandler(), *this, m_action,
                    m_rightAction, m_state)
{
    m_action.GetEnableChangedEvent()->AddListener(&m_enableListener);
    // The listener reports later changes; this call takes over the present state.
    FollowAction();
}

CGUIInvisibleActionButton::~CGUIInvisibleActionButton()
{
    m_action.GetEnableChangedEvent()->Disconnect(&m_enableListener);
}

CGUIInvisibleParamDropDownList::CGUIInvisibleParamDropDownList(Objects::ICaptureParam* param,
                                                               System::ITimerProvider* timers)
    : Detail::CDropDownActionHolder(param), CGUIInvisibleActionButton(&MenuAction(), nullptr),
      m_dropDown(&GetUserControl(), &GetUserControl(), MenuAction().GetParamControl(), timers)
{
    // The action lives in the first base class, so it is built before the button part and outlives
    // it; the destructor therefore clears this pointer.
    MenuAction().SetWidget(this);
}

CGUIInvisibleParamDropDownList::~CGUIInvisibleParamDropDownList()
{
    MenuAction().SetWidget(nullptr);
}

} // namespace Orlo::DataModel::GUIWidgets
