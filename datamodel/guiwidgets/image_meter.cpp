/*
 * Watches the widget's own state event and turns enabled or disabled into the state value that,
 * beside the parameter viewer, feeds the meter's film-strip drawing.
 */
#include "datamodel/guiwidgets/image_meter.h"

namespace Orlo::DataModel::GUIWidgets {

CInactiveWidgetState::CInactiveWidgetState(GUI::ILightWidget& widget)
    : Core::TValue<PushableWidget::EStateValue>(PushableWidget::kNormal), m_widget(widget)
{
    if (Core::IEventProvider* event = WidgetStateEvent())
        event->AddListener(&m_listener);
    // The event reports changes only, so the starting state has to be read once here.
    Update();
}

CInactiveWidgetState::~CInactiveWidgetState()
{
    if (Core::IEventProvider* event = WidgetStateEvent())
        event->Disconnect(&m_listener);
}

Core::IEventProvider* CInactiveWidgetState::WidgetStateEvent()
{
    auto& value =
        const_cast<Core::TIConstValue<GUI::IWidgetBase::EWidgetState>&>(m_widget.GetWidgetStateValue());
    return value.GetValueChangedEvent();
}

void CInactiveWidgetState::Update()
{
    SetValue(m_widget.IsEnabled() ? PushableWidget::kNormal : PushableWidget::kDisabled);
}

CGUIImageParamMeter::CGUIImageParamMeter(Objects::IConstCaptureParam* param)
    : m_viewer(param), m_state(*this), m_graphics(m_viewer, m_state)
{
    ConnectGraphics();
    SetMouseSensitive(false);
    m_graphics.SetImagesCount(2);
}

CGUIImageParamMeter::~CGUIImageParamMeter()
{
    // The members are still alive in this body, so the graphics are detached before they are
    // destroyed.
    DisconnectGraphics();
}

} // namespace Orlo::DataModel::GUIWidgets
