/*
 * Supplies fake input events and a light widget for tests that follow mouse calls through light
 * widgets. A test builds an event with fixed answers and sends it on; the widget's handler then
 * appends a line to a log the test owns. Several widgets can share one log, which then shows the
 * order of calls across them.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/light_widgets.h"
#include "gui/ole_drag_drop.h"
#include "gui/target_chains.h"
#include "gui_test_helpers.h"

// Light widgets and input events for the light widget tests.
namespace Orlo::GUI::TestHelpers {

using Core::C2DPoint;
using Core::C2DRectangle;

// A mouse event at a point; "down" reports the left button held.
class CFakeMouse final : public IMouseEvent
{
public:
    // Both button queries derive from the one flag, so they agree: with down set, button 0 and
    // "any button" report true, while button 1 reports false.
    CFakeMouse(int x, int y, bool down = false) : m_position(x, y), m_down(down) {}
    INativeEvent* GetNativeEvent() const override { return m_native.GetNativeEvent(); }
    C2DPoint GetPosition() const override { return m_position; }
    bool IsModifierDown(int) const override { return false; }
    bool IsButtonDown(int button) const override { return m_down && button == 0; }
    bool IsAnyButtonDown() const override { return m_down; }

private:
    C2DPoint m_position;
    bool m_down;
    Private::CDummyEvent m_native;
};

// A wheel event that reports one step and no modifiers.
class CFakeWheel final : public IMouseWheelEvent
{
public:
    INativeEvent* GetNativeEvent() const override { return m_native.GetNativeEvent(); }
    int GetWheelSteps() const override { return 1; }
    bool IsModifierDown(int) const override { return false; }

private:
    Private::CDummyEvent m_native;
};

// A key event of one key code.
class CFakeKey final : public IKeyEvent
{
public:
    explicit CFakeKey(Keys::EVirtualKey key) : m_key(key) {}
    INativeEvent* GetNativeEvent() const override { return m_native.GetNativeEvent(); }
    Keys::EVirtualKey GetKeyCode() const override { return m_key; }
    // No character is supplied, so code under test has to recognise this event by its key code.
    char GetCharacter() const override { return 0; }
    const char* GetText() const override { return ""; }
    bool IsModifierDown(int) const override { return false; }
    unsigned GetRepeatCount() const override { return 1; }

private:
    Keys::EVirtualKey m_key;
    Private::CDummyEvent m_native;
};

// Logs "name:call x,y" for the mouse calls that reach a light widget's handler.
class CRecordingHandler final : public CMouseTarget
{
public:
    // The log is kept by reference and must outlive the handler; the name is the handler's own
    // copy.
    CRecordingHandler(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void OnLeftButtonDown(const IMouseEvent& e) override { Log("down", e); }
    void OnLeftButtonUp(const IMouseEvent& e) override { Log("up", e); }
    void OnLeftClick(const IMouseEvent& e) override { Log("click", e); }
    void OnMouseEnter(const IMouseEvent& e) override { Log("enter", e); }
    void OnMouseMove(const IMouseEvent& e) override { Log("move", e); }
    void OnMouseLeave(const IMouseEvent& e) override { Log("leave", e); }
    void OnMouseWheel(const IMouseWheelEvent&) override { m_log.push_back(m_name + ":wheel"); }

private:
    void Log(const char* what, const IMouseEvent& e)
    {
        // The position is logged as the event reports it, so the text shows which coordinates the
        // handler was given. A handler named "a" pressed at 3, 4 logs "a:down 3,4".
        const C2DPoint p = e.GetPosition();
        m_log.push_back(m_name + ":" + what + " " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    std::string m_name;
    std::vector<std::string>& m_log;
};

// A flat-coloured light widget whose handler logs the mouse calls it receives.
class CTestLight final : public LightWidgets::CGraphicsLightWidget
{
public:
    // The graphics keep their default of accepting every hit test, so the fill does not limit
    // where the mouse hits. By default the colour is black and the graphics report themselves as
    // not transparent. Pass a null log for a widget that should record nothing.
    CTestLight(const std::string& name, std::vector<std::string>* log, const C2DRectangle& rect, double r = 0,
               double g = 0, double b = 0, bool transparent = false)
        : CGraphicsLightWidget(new CFlatGraphics(r, g, b, transparent), 1)
    {
        if (log)
            m_handler = std::make_unique<CRecordingHandler>(name, *log);
        SetPosition({rect.x, rect.y});
        SetSize({rect.width, rect.height});
    }
    // Gives tests access to the draw count, opacity and onDraw hook. The cast throws std::bad_cast
    // if the widget's graphics were replaced by another type.
    CFlatGraphics& Flat() { return dynamic_cast<CFlatGraphics&>(*GetGraphics()); }
    IMouseTarget* GetMouseHandler() override
    {
        // Without a log there is no recording handler, and the base class's choice applies, so
        // such a widget keeps its ordinary mouse behaviour.
        return m_handler ? m_handler.get() : CLightWidget::GetMouseHandler();
    }

private:
    // Owned here, so a pointer obtained from GetMouseHandler is valid no longer than the widget.
    std::unique_ptr<CRecordingHandler> m_handler;
};

} // namespace Orlo::GUI::TestHelpers
