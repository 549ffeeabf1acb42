#pragma once

#include "appengine/ui/skin_ui.h"
#include "core/command.h"
#include "core/event_provider.h"

namespace Orlo::GUI {
class IWindow;
} // namespace Orlo::GUI

namespace Orlo::AppEngine {

// Binds one skin window to the model: shows and hides it, makes it modal, keeps its position
// (not set until the skin or the user places it) with change events, and owns the open list of
// the widgets created inside it once it exists. GUI thread only.
class CWindowController final : public virtual Core::IDisconnect, public virtual ISkinOpenItem
{
public:
    static constexpr double kNotSet = 9007199254740992.0; // 2^53

    explicit CWindowController(GUI::IWindow* window);
    CWindowController(const CWindowController&) = delete;
    CWindowController& operator=(const CWindowController&) = delete;
    ~CWindowController() override;

    CWidgetOpenList& GetOpenList() { return m_openList; }
    GUI::IWindow* GetWindow() const { return m_window; }

    void SetVisible(bool show);
    bool IsVisible() const;
    void SetModal(bool modal);
    bool GetModal() const { return m_modal; }
    void SetHorizontalPosition(double x);
    double GetHorizontalPosition() const { return m_x; }
    void SetVerticalPosition(double y);
    double GetVerticalPosition() const { return m_y; }
    void SetResetPositionOnClose(bool reset) { m_resetOnClose = reset; }
    Core::IEventProvider& GetHorizontalPositionChangedEvent() { return m_xChanged; }
    Core::IEventProvider& GetVerticalPositionChangedEvent() { return m_yChanged; }
    Core::IEventProvider& GetVisibilityChangedEvent() { return m_visibilityChanged; }
    // The open command the window element queues: marks the window as created and shows it as
    // its visibility says.
    bool OnWindowOpened();
    bool IsCreated() const { return m_created; }

    // ISkinOpenItem: the skin's open list closes the window with the skin.
    bool OpenItem() override { return OnWindowOpened(); }
    void CloseItem() override;
    void SetItemEnabled(bool) override {}

    // IDisconnect
    void Disconnect() override;

private:
    bool Exists() const;
    bool ApplyPosition();
    void ResetPositions();
    void OnClosed();
    void OnVisibilityChanged();
    void OnMoved();

    CWidgetOpenList m_openList;
    bool m_resetOnClose = false;
    Core::CEventProvider m_xChanged;
    Core::CEventProvider m_yChanged;
    Core::CEventProvider m_visibilityChanged;
    bool m_modal = false;
    GUI::IWindow* m_window;
    Core::TCommand<CWindowController> m_closedListener{this, &CWindowController::OnClosed};
    Core::TCommand<CWindowController> m_visibilityListener{this, &CWindowController::OnVisibilityChanged};
    Core::TCommand<CWindowController> m_movedListener{this, &CWindowController::OnMoved};
    bool m_created = false;
    double m_x = kNotSet;
    double m_y = kNotSet;
    bool m_positioned = false;
    bool m_reportVisibility = true;
};

} // namespace Orlo::AppEngine
