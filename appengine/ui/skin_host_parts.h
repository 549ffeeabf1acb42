#pragma once

#include <functional>
#include <set>
#include <string>

#include "appengine/skin/load_report.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/message_log.h"
#include "core/ownership.h"
#include "graphics/draw_surface.h"
#include "gui/light_widget.h"
#include "gui/target_chains.h"
#include "system/folder_access.h"

namespace Orlo::AppEngine {

// The first mouse target of a skin's root: a right click, or a left click with Control held,
// runs the skin's right-click action; neither reaches the next target.
class CSkinWidgetMouseTarget final : public GUI::CMouseTarget
{
public:
    explicit CSkinWidgetMouseTarget(GUI::IMouseTarget* next) : GUI::CMouseTarget(next) {}

    void OnLeftClick(const GUI::IMouseEvent& event) override;
    void OnRightClick(const GUI::IMouseEvent& event) override;

    // A new action replaces the stored one; an owned one that differs is deleted.
    void SetRightClickAction(Core::ICommand* action, int ownership);
    Core::ICommand* GetRightClickAction() const { return m_action.Get(); }

private:
    Core::TOwnership<Core::ICommand> m_action;
};

// A stable graphics whose inner graphics (the skin background, or nothing) can be swapped at any
// time: the widget that draws it keeps its subscriptions. The inner graphics is borrowed.
class GraphicsWrapper final : public virtual Graphics::I2DGraphics
{
public:
    GraphicsWrapper() = default;
    GraphicsWrapper(const GraphicsWrapper&) = delete;
    GraphicsWrapper& operator=(const GraphicsWrapper&) = delete;
    ~GraphicsWrapper() override { SetGraphics(nullptr); }

    // Returns the previous inner graphics, which the caller deletes.
    Graphics::I2DGraphics* SetGraphics(Graphics::I2DGraphics* graphics);
    Graphics::I2DGraphics* GetInner() const { return m_inner; }

    Core::TIArgEventProvider<const Core::C2DRectangle&>& GetRedrawEvent() override { return m_redraw; }
    bool IsTransparent(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                       const Core::C2DRectangle& update) override;
    void ClipOutOpaqueArea(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                           const Core::C2DRectangle& update) override;
    void SetScale(double factor) override;
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    Core::C2DSize GetSize() const override;
    Core::IEventProvider* GetSizeChangedEvent() override { return &m_sizeChanged; }
    void SetSize(const Core::C2DSize& size) override;

private:
    void RelayArea(const Core::C2DRectangle& area) { m_redraw.Notify(area); }
    void RelaySize() { m_sizeChanged.Notify(); }

    Graphics::I2DGraphics* m_inner = nullptr;
    Core::TArgCommand<GraphicsWrapper, const Core::C2DRectangle&> m_areaRelay{this,
                                                                              &GraphicsWrapper::RelayArea};
    Core::TCommand<GraphicsWrapper> m_sizeRelay{this, &GraphicsWrapper::RelaySize};
    Core::CEventProvider m_sizeChanged;
    Core::TArgEventProvider<const Core::C2DRectangle&> m_redraw;
};

// The root light widget of a skin host: draws the skin background and passes every mouse event
// through the skin's mouse target first.
class CInternalSkinLightWidget final : public GUI::CLightWidget
{
public:
    CInternalSkinLightWidget();
    ~CInternalSkinLightWidget() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_wrapper; }
    GUI::IMouseTarget& GetMouseTarget() override { return m_mouseTarget; }
    GraphicsWrapper& GetGraphicsWrapper() { return m_wrapper; }
    CSkinWidgetMouseTarget& GetSkinMouseTarget() { return m_mouseTarget; }

    // Every repaint request of the skin's tree asks the gate first (null: none); false holds it
    // back, and the gate owes the repaint.
    void SetRepaintGate(std::function<bool(const Core::C2DRectangle&)> gate)
    {
        m_repaintGate = std::move(gate);
    }
    // Past the gate.
    void InvalidateNow(const Core::C2DRectangle& area) { GUI::CLightWidget::Invalidate(area); }
    void Invalidate(const Core::C2DRectangle& area) override;

private:
    GraphicsWrapper m_wrapper;
    CSkinWidgetMouseTarget m_mouseTarget;
    std::function<bool(const Core::C2DRectangle&)> m_repaintGate;
};

// The load report's boxes as the window layer's modal message boxes, over the given window.
// Whoever shows skins to a user installs one (`SetMessageBoxSink`); without it reports are dropped.
class CWindowMessageBoxSink final : public IMessageBoxSink
{
public:
    void ShowErrorMessage(void* parentWindow, const char* text, const char* caption) override;
    void ShowWarningMessage(void* parentWindow, const char* text, const char* caption) override;
    void ShowInfoMessage(void* parentWindow, const char* text, const char* caption) override;
};

// A skin's message log: a load's messages until its report; from the report on, the errors and
// warnings the running skin meets (refusals past its bounds, script errors) are also written
// where its author reads its load's: its report file, a file through its skin's gate (a nested
// skin's, within the gate's quota) or, for a nested skin naming none, the log of the skin it is
// nested in. Each text once and at most kMaxRunTimeLines of them. In memory too, a skin erring
// on a timer finds a bound: each text cut after kMaxTextBytes, and past kMaxRunTimeLines entries
// only the first of its kind is kept (a load's first error still fails it).
class CSkinRunTimeLog final : public CoreUtilities::CMemMessageLog
{
public:
    static constexpr std::size_t kMaxRunTimeLines = 1000;
    static constexpr std::size_t kMaxTextBytes = 4096;

    void Log(int kind, const char* text, unsigned level) override;
    // Where the running skin's errors go from now on; each replaces the others.
    void SetRunTimeFile(const std::string& path);
    // gate is borrowed; path is reached through it and appended to in place.
    void SetRunTimeGatedFile(const System::CFileGate* gate, const std::string& path);
    // The log of the skin this one is nested in (borrowed; a CSkinRunTimeLog passes the text on
    // to where its own running skin's errors go, anything else writes nothing).
    void SetRunTimeForward(Core::IMessageLog* enclosing);
    void StopRunTime();
    // Writes the text where the running skin's errors go, once; false when it goes nowhere.
    bool WriteRunTime(const char* text);

private:
    bool Append(const char* path, const std::string& line, bool reached);

    std::string m_file;
    const System::CFileGate* m_gate = nullptr;
    CSkinRunTimeLog* m_forward = nullptr;
    std::set<std::string> m_written;
};

} // namespace Orlo::AppEngine
