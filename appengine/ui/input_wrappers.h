#pragma once

#include <memory>
#include <string>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/geometry.h"
#include "gui/gui_events.h"

namespace Orlo::GUI {
class IWidgetBase;
} // namespace Orlo::GUI

// The widget input a skin publishes under an element's id (".mouse_position.x", ".mouse_down",
// ".mouse_wheel_up", ".key_pressed" ...): small listeners over a widget's input events that keep
// the last state and relay it as events. Each is handed to the skin model, which disconnects it
// when the skin stops and deletes it with the skin; the widget must stay alive until then. GUI
// thread only.
namespace Orlo::AppEngine {

// The key names of skins, in code order: the enumeration of the ".key" objects.
extern const char* const kSkinKeyNames;
// A key's name as "handled_keys" lists it: a character key (code 0) is its whole typed character
// (UTF-8, any length); codes 1 to 37 their names ("Enter", "F1"); anything else "".
std::string GetSkinKeyName(const GUI::IKeyEvent& event);

// The mask of the mouse buttons held over a widget: bit n for button n (0 to 2). Back to 0 when
// the pointer leaves a widget that does not hold the mouse.
class CWidgetMouseButtonsState final : public virtual Core::IDisconnect
{
public:
    explicit CWidgetMouseButtonsState(GUI::IWidgetBase& widget);
    ~CWidgetMouseButtonsState() override;
    CWidgetMouseButtonsState(const CWidgetMouseButtonsState&) = delete;
    CWidgetMouseButtonsState& operator=(const CWidgetMouseButtonsState&) = delete;

    double GetState() const { return m_state; }
    Core::IEventProvider& GetChangedEvent() { return m_changed; }
    void Disconnect() override;

private:
    void OnButton(const GUI::IMouseEvent& event);
    void OnMouseOverChanged();
    void Store(int state);

    Core::CEventProvider m_changed;
    Core::TArgCommand<CWidgetMouseButtonsState, const GUI::IMouseEvent&> m_buttonListener;
    Core::TCommand<CWidgetMouseButtonsState> m_overListener;
    GUI::IWidgetBase* m_widget;
    int m_state = 0;
};

// The last pointer position over a widget, in widget pixels; the skin reads it divided by the
// scaling the wrapper was made with (not finite, 0 or below: 1), or on the screen.
class CWidgetMousePositionWrapper final : public virtual Core::IDisconnect
{
public:
    CWidgetMousePositionWrapper(GUI::IWidgetBase& widget, double scaling);
    ~CWidgetMousePositionWrapper() override;
    CWidgetMousePositionWrapper(const CWidgetMousePositionWrapper&) = delete;
    CWidgetMousePositionWrapper& operator=(const CWidgetMousePositionWrapper&) = delete;

    double GetMouseX() const { return m_position.x / m_scaling; }
    double GetMouseY() const { return m_position.y / m_scaling; }
    double GetMouseScreenX() const;
    double GetMouseScreenY() const;
    double GetScaling() const { return m_scaling; }
    Core::IEventProvider& GetXChangedEvent() { return m_xChanged; }
    Core::IEventProvider& GetYChangedEvent() { return m_yChanged; }
    void Disconnect() override;

private:
    void OnMove(const Core::C2DPoint& position);
    Core::C2DPoint GetWidgetScreenOrigin() const;

    Core::CEventProvider m_xChanged;
    Core::CEventProvider m_yChanged;
    double m_scaling;
    Core::TArgCommand<CWidgetMousePositionWrapper, const Core::C2DPoint&> m_moveListener;
    Core::C2DPoint m_position;
    GUI::IWidgetBase* m_widget;
};

// One notification per wheel step, up or down.
class CWidgetMouseWheelEventsWrapper final : public virtual Core::IDisconnect
{
public:
    explicit CWidgetMouseWheelEventsWrapper(GUI::IWidgetBase& widget);
    ~CWidgetMouseWheelEventsWrapper() override;
    CWidgetMouseWheelEventsWrapper(const CWidgetMouseWheelEventsWrapper&) = delete;
    CWidgetMouseWheelEventsWrapper& operator=(const CWidgetMouseWheelEventsWrapper&) = delete;

    Core::CEventProvider& GetWheelUpEvent() { return m_up; }
    Core::CEventProvider& GetWheelDownEvent() { return m_down; }
    void Disconnect() override;

private:
    void OnWheel(const GUI::IMouseWheelEvent& event);

    Core::CEventProvider m_up;
    Core::CEventProvider m_down;
    Core::TArgCommand<CWidgetMouseWheelEventsWrapper, const GUI::IMouseWheelEvent&> m_wheelListener;
    GUI::IWidgetBase* m_widget;
};

// One notification per double click.
class CWidgetMouseDoubleClickEventWrapper final : public virtual Core::IDisconnect
{
public:
    explicit CWidgetMouseDoubleClickEventWrapper(GUI::IWidgetBase& widget);
    ~CWidgetMouseDoubleClickEventWrapper() override;
    CWidgetMouseDoubleClickEventWrapper(const CWidgetMouseDoubleClickEventWrapper&) = delete;
    CWidgetMouseDoubleClickEventWrapper& operator=(const CWidgetMouseDoubleClickEventWrapper&) = delete;

    Core::CEventProvider& GetDoubleClickedEvent() { return m_doubleClicked; }
    void Disconnect() override;

private:
    void OnDoubleClick(const GUI::IMouseEvent& event);

    Core::CEventProvider m_doubleClicked;
    Core::TArgCommand<CWidgetMouseDoubleClickEventWrapper, const GUI::IMouseEvent&> m_listener;
    GUI::IWidgetBase* m_widget;
};

// The keys a widget handles for a skin, named as "handled_keys" lists them (';'-separated,
// case-sensitive; "all" is every key; an empty list none).
class CKeysFilter final : public GUI::IKeyEventFilter
{
public:
    explicit CKeysFilter(const char* keys) : m_keys(keys ? keys : "") {}
    bool AcceptsKeyEvent(const GUI::IKeyEvent& event) const override;

private:
    std::string m_keys;
};

// The last key a widget handled (code, and the typed text of a character key) and one
// notification per key stroke, repeats included. Key-down or key-up events by the constructor.
class CWidgetKeyEventsWrapper : public virtual Core::IDisconnect
{
public:
    ~CWidgetKeyEventsWrapper() override;
    CWidgetKeyEventsWrapper(const CWidgetKeyEventsWrapper&) = delete;
    CWidgetKeyEventsWrapper& operator=(const CWidgetKeyEventsWrapper&) = delete;

    int GetKey() const { return m_key; }
    const char* GetCharacters() const { return m_characters.c_str(); }
    Core::CEventProvider& GetPressedEvent() { return m_pressed; }
    Core::CEventProvider& GetKeyChangedEvent() { return m_keyChanged; }
    Core::CEventProvider& GetCharactersChangedEvent() { return m_charactersChanged; }
    const CKeysFilter* GetFilter() const { return m_filter.get(); }
    void Disconnect() override;

    // The key handler (public for the widget's key chain and tests).
    void OnKey(const GUI::IKeyEvent& event);

protected:
    CWidgetKeyEventsWrapper(GUI::IWidgetBase& widget, const char* handledKeys, bool keyUp);

private:
    Core::TIArgEventProvider<const GUI::IKeyEvent&>* GetSource() const;

    Core::CEventProvider m_pressed;
    Core::CEventProvider m_keyChanged;
    Core::CEventProvider m_charactersChanged;
    Core::TArgCommand<CWidgetKeyEventsWrapper, const GUI::IKeyEvent&> m_keyCommand;
    std::string m_characters;
    int m_key = GUI::Keys::kOther;
    GUI::IWidgetBase* m_widget;
    std::unique_ptr<CKeysFilter> m_filter;
    bool m_keyUp;
};

class CWidgetKeyDownEventsWrapper final : public CWidgetKeyEventsWrapper
{
public:
    CWidgetKeyDownEventsWrapper(GUI::IWidgetBase& widget, const char* handledKeys)
        : CWidgetKeyEventsWrapper(widget, handledKeys, false)
    {
    }
};

class CWidgetKeyUpEventsWrapper final : public CWidgetKeyEventsWrapper
{
public:
    CWidgetKeyUpEventsWrapper(GUI::IWidgetBase& widget, const char* handledKeys)
        : CWidgetKeyEventsWrapper(widget, handledKeys, true)
    {
    }
};

} // namespace Orlo::AppEngine
