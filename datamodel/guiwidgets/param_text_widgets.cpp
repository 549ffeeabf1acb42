/*
 * Shows a parameter's value as text and, in the control, lets knob gestures edit it. A text viewer
 * supplies the string to a drawer; the control's graphics wrap that drawer and listen to two
 * events, the drawer's size and the widget state, to keep their own size and the text colour
 * current. The control and the viewer are bound to the same parameter, so an edit made through one
 * is shown by the other.
 */
#include "datamodel/guiwidgets/param_text_widgets.h"

#include "gui/window_layer.h"

namespace Orlo::DataModel::GUIWidgets {

Core::CColor SystemColor(int kind)
{
    const GUI::CSystemColor c = GUI::GetSystemColor(kind);
    return {c.red, c.green, c.blue};
}

// --- Text widget ---

CGUIParamTextWidget::CGUIParamTextWidget(Objects::IConstCaptureParam* param, bool autoSize)
    : m_viewer(param), m_drawer(m_viewer, autoSize)
{
    m_drawer.SetBackgroundColor(SystemColor(3));
    m_drawer.SetTextColor(SystemColor(0));
    ConnectGraphics();
    SetMouseSensitive(false);
}

CGUIParamTextWidget::~CGUIParamTextWidget()
{
    DisconnectGraphics();
}

// --- Text control graphics ---

CTextControlGraphics::CTextControlGraphics(Core::TIConstValue<const char*>& text,
                                           Core::TIConstValue<PushableWidget::EStateValue>& state,
                                           bool autoSize)
    : m_drawer(text, autoSize), m_state(state)
{
    m_drawer.GetSizeChangedEvent()->AddListener(&m_sizeListener);
    m_state.GetValueChangedEvent()->AddListener(&m_stateListener);
    // The listeners report only later changes, so the initial size and colour are taken by hand.
    FollowDrawerSize();
    ApplyStateColor();
}

CTextControlGraphics::~CTextControlGraphics()
{
    m_state.GetValueChangedEvent()->Disconnect(&m_stateListener);
    m_drawer.GetSizeChangedEvent()->Disconnect(&m_sizeListener);
}

void CTextControlGraphics::ApplyStateColor()
{
    const int state = m_state.GetValue();
    // A state outside the table leaves the drawer's colour as it was.
    if (state >= 0 && state < PushableWidget::kStateCount)
        m_drawer.SetTextColor(m_colors[state]);
}

void CTextControlGraphics::SetStateTextColor(int state, const Core::CColor& color)
{
    if (state < 0 || state >= PushableWidget::kStateCount || m_colors[state] == color)
        return;
    m_colors[state] = color;
    // The changed entry may belong to another state; the current state's colour is then simply set
    // again.
    ApplyStateColor();
}

void CTextControlGraphics::SetSize(const Core::C2DSize& size)
{
    // The drawer goes first: if it raises its size event, FollowDrawerSize runs, and the base call
    // then settles on the requested size.
    m_drawer.SetSize(size);
    C2DGraphicsBase::SetSize(size);
}

// --- Text control ---

CGUIParamTextControl::CGUIParamTextControl(Objects::ICaptureParam* param, System::ITimerProvider* timers,
                                           bool transparent, bool autoSize)
    : m_control(param), m_viewer(param), m_state(*this), m_graphics(m_viewer, m_state, autoSize),
      m_mouse(CLightWidget::GetMouseHandler(), *this, m_state, m_control, timers),
      m_keyboard(CLightWidget::GetKeyboardHandler(), *this, m_control)
{
    SetAutoFocus(true);
    SetMouseSensitive(true);
    ConnectGraphics();
    Graphics::CTextDrawer& drawer = m_graphics.GetTextDrawer();
    drawer.SetTransparent(transparent);
    drawer.SetBackgroundColor(SystemColor(3));
    const Core::CColor text = SystemColor(0);
    drawer.SetTextColor(text);
    // Without this the table would hold default colours and the next state change would apply one
    // of them. The states look alike until SetStateTextColor tells them apart.
    for (int state = 0; state < PushableWidget::kStateCount; ++state)
        m_graphics.SetStateTextColor(state, text);
}

CGUIParamTextControl::~CGUIParamTextControl()
{
    DisconnectGraphics();
}

// The control connects by reference, so null has to become a Disconnect, while the viewer takes
// the pointer as it is. Both must change together, or the text would show one parameter while
// gestures edit another.
void CGUIParamTextControl::ConnectParam(Objects::ICaptureParam* param)
{
    if (param)
        m_control.Connect(*param);
    else
        m_control.Disconnect();
    m_viewer.ConnectParam(param);
}

// The mouse and keyboard controls each hold their own range; setting one alone would let them
// differ.
void CGUIParamTextControl::SetPixelRange(int pixels)
{
    m_mouse.SetPixelRange(pixels);
    m_keyboard.SetPixelRange(pixels);
}

void CGUIParamTextControl::SetFineEditDialogEnabled(bool enabled)
{
    m_mouse.SetFineEditDialogEnabled(enabled);
    m_keyboard.SetFineEditDialogEnabled(enabled);
}

} // namespace Orlo::DataModel::GUIWidgets
