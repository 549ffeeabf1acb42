#include "appengine/ui/input_wrappers.h"

#include <cmath>

#include "gui/gui_objects.h"
#include "gui/keys.h"
#include "gui/light_widget.h"

namespace Orlo::AppEngine {

const char* const kSkinKeyNames =
    "character;Enter;Space;Tab;Esc;Shift;Alt;Cmd;Ctrl;ArrowUp;ArrowDown;ArrowLeft;ArrowRight;PgUp;PgDn;"
    "Insert;Delete;Backspace;F1;F2;F3;F4;F5;F6;F7;F8;F9;F10;F11;F12;F13;F14;F15;F16;F17;F18;F19;F20;"
    "unknown";

std::string GetSkinKeyName(const GUI::IKeyEvent& event)
{
    const GUI::Keys::EVirtualKey code = event.GetKeyCode();
    if (code == GUI::Keys::kCharacter) {
        // The whole typed character: one byte would cut a non-ASCII character in half.
        if (const char* text = event.GetText(); text && *text)
            return text;
        const char character = event.GetCharacter();
        return character ? std::string(1, character) : std::string();
    }
    if (code > GUI::Keys::kCharacter && code < GUI::Keys::kOther)
        return GUI::Keys::GetKeyName(code);
    return std::string();
}

// Mouse buttons ----------------------------------------------------------------------------------

CWidgetMouseButtonsState::CWidgetMouseButtonsState(GUI::IWidgetBase& widget)
    : m_buttonListener(this, &CWidgetMouseButtonsState::OnButton),
      m_overListener(this, &CWidgetMouseButtonsState::OnMouseOverChanged), m_widget(&widget)
{
    widget.GetMouseButtonEvent().AddListener(&m_buttonListener);
    widget.GetMouseOverChangedEvent().AddListener(&m_overListener);
}

CWidgetMouseButtonsState::~CWidgetMouseButtonsState()
{
    Disconnect();
}

void CWidgetMouseButtonsState::Disconnect()
{
    if (!m_widget)
        return;
    m_widget->GetMouseButtonEvent().Disconnect(&m_buttonListener);
    m_widget->GetMouseOverChangedEvent().Disconnect(&m_overListener);
    m_widget = nullptr;
}

void CWidgetMouseButtonsState::Store(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    m_changed.Notify();
}

void CWidgetMouseButtonsState::OnButton(const GUI::IMouseEvent& event)
{
    int state = 0;
    for (int button = 0; button < 3; ++button)
        if (event.IsButtonDown(button))
            state |= 1 << button;
    Store(state);
}

void CWidgetMouseButtonsState::OnMouseOverChanged()
{
    if (m_widget && !m_widget->IsMouseOver() && !m_widget->HasMouseCapture())
        Store(0);
}

// Mouse position ---------------------------------------------------------------------------------

// A scale of 0 (or not a number) counts as 1 too, like a negative one: positions are divided by it.
CWidgetMousePositionWrapper::CWidgetMousePositionWrapper(GUI::IWidgetBase& widget, double scaling)
    : m_scaling(std::isfinite(scaling) && scaling > 0 ? scaling : 1.0),
      m_moveListener(this, &CWidgetMousePositionWrapper::OnMove), m_widget(&widget)
{
    widget.GetMouseMoveEvent().AddListener(&m_moveListener);
}

CWidgetMousePositionWrapper::~CWidgetMousePositionWrapper()
{
    Disconnect();
}

void CWidgetMousePositionWrapper::Disconnect()
{
    if (!m_widget)
        return;
    m_widget->GetMouseMoveEvent().Disconnect(&m_moveListener);
    m_widget = nullptr;
}

void CWidgetMousePositionWrapper::OnMove(const Core::C2DPoint& position)
{
    const Core::C2DPoint previous = m_position;
    m_position = position;
    if (position.x != previous.x)
        m_xChanged.Notify();
    if (position.y != previous.y)
        m_yChanged.Notify();
}

Core::C2DPoint CWidgetMousePositionWrapper::GetWidgetScreenOrigin() const
{
    if (!m_widget)
        return Core::C2DPoint();
    if (auto* light = dynamic_cast<GUI::ILightWidget*>(m_widget))
        return light->GetPositionInHost();
    if (auto* native = dynamic_cast<GUI::IWidget*>(m_widget))
        return native->GetScreenPosition();
    return Core::C2DPoint();
}

double CWidgetMousePositionWrapper::GetMouseScreenX() const
{
    return double(GetWidgetScreenOrigin().x) + m_position.x;
}

double CWidgetMousePositionWrapper::GetMouseScreenY() const
{
    return double(GetWidgetScreenOrigin().y) + m_position.y;
}

// Wheel and double click ------------------------------------------------------------------------

CWidgetMouseWheelEventsWrapper::CWidgetMouseWheelEventsWrapper(GUI::IWidgetBase& widget)
    : m_wheelListener(this, &CWidgetMouseWheelEventsWrapper::OnWheel), m_widget(&widget)
{
    widget.GetMouseWheelEvent().AddListener(&m_wheelListener);
}

CWidgetMouseWheelEventsWrapper::~CWidgetMouseWheelEventsWrapper()
{
    Disconnect();
}

void CWidgetMouseWheelEventsWrapper::Disconnect()
{
    if (!m_widget)
        return;
    m_widget->GetMouseWheelEvent().Disconnect(&m_wheelListener);
    m_widget = nullptr;
}

void CWidgetMouseWheelEventsWrapper::OnWheel(const GUI::IMouseWheelEvent& event)
{
    const int steps = event.GetWheelSteps();
    for (int i = 0; i < steps; ++i)
        m_up.Notify();
    for (int i = 0; i < -steps; ++i)
        m_down.Notify();
}

CWidgetMouseDoubleClickEventWrapper::CWidgetMouseDoubleClickEventWrapper(GUI::IWidgetBase& widget)
    : m_listener(this, &CWidgetMouseDoubleClickEventWrapper::OnDoubleClick), m_widget(&widget)
{
    widget.GetMouseDoubleClickEvent().AddListener(&m_listener);
}

CWidgetMouseDoubleClickEventWrapper::~CWidgetMouseDoubleClickEventWrapper()
{
    Disconnect();
}

void CWidgetMouseDoubleClickEventWrapper::Disconnect()
{
    if (!m_widget)
        return;
    m_widget->GetMouseDoubleClickEvent().Disconnect(&m_listener);
    m_widget = nullptr;
}

void CWidgetMouseDoubleClickEventWrapper::OnDoubleClick(const GUI::IMouseEvent&)
{
    m_doubleClicked.Notify();
}

// Keys -------------------------------------------------------------------------------------------

bool CKeysFilter::AcceptsKeyEvent(const GUI::IKeyEvent& event) const
{
    if (m_keys == "all")
        return true;
    const std::string name = GetSkinKeyName(event);
    if (name.empty() || m_keys.empty())
        return false;
    size_t start = 0;
    while (start <= m_keys.size()) {
        size_t end = m_keys.find(';', start);
        if (end == std::string::npos)
            end = m_keys.size();
        if (m_keys.compare(start, end - start, name) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

CWidgetKeyEventsWrapper::CWidgetKeyEventsWrapper(GUI::IWidgetBase& widget, const char* handledKeys,
                                                 bool keyUp)
    : m_keyCommand(this, &CWidgetKeyEventsWrapper::OnKey), m_widget(&widget), m_keyUp(keyUp)
{
    // "all" needs no filter: every key reaches the wrapper.
    if (!(handledKeys && std::string(handledKeys) == "all"))
        m_filter = std::make_unique<CKeysFilter>(handledKeys);
    if (auto* source = GetSource())
        source->AddListener(&m_keyCommand);
}

CWidgetKeyEventsWrapper::~CWidgetKeyEventsWrapper()
{
    Disconnect();
}

Core::TIArgEventProvider<const GUI::IKeyEvent&>* CWidgetKeyEventsWrapper::GetSource() const
{
    if (!m_widget)
        return nullptr;
    return m_keyUp ? m_widget->GetKeyUpEvent(m_filter.get()) : m_widget->GetKeyDownEvent(m_filter.get());
}

void CWidgetKeyEventsWrapper::Disconnect()
{
    if (auto* source = GetSource())
        source->Disconnect(&m_keyCommand);
    m_widget = nullptr;
}

void CWidgetKeyEventsWrapper::OnKey(const GUI::IKeyEvent& event)
{
    const int code = event.GetKeyCode();
    std::string text;
    if (code == GUI::Keys::kCharacter && event.GetText())
        text = event.GetText();
    const bool textChanged = text != m_characters;
    const int oldCode = m_key;
    m_key = code;
    m_characters = std::move(text);
    if (code != oldCode)
        m_keyChanged.Notify();
    if (textChanged)
        m_charactersChanged.Notify();
    const unsigned repeats = event.GetRepeatCount();
    for (unsigned i = 0; i < repeats; ++i)
        m_pressed.Notify();
}

} // namespace Orlo::AppEngine
