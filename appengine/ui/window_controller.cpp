/*
 * Shows, hides and places one GUI window and keeps the stored position in step with the window's
 * own. Once OnWindowOpened has set the created flag, SetVisible(true) brings up the native window,
 * runs the open list for its content and applies the position. Listeners carry destroy, visibility
 * and move events back into the same state, so destruction closes the open list until the window
 * is opened again.
 */
#include "appengine/ui/window_controller.h"

#include <cmath>

#include "gui/gui_objects.h"
#include "gui/gui_utilities.h"
#include "gui/window_layer.h"

namespace Orlo::AppEngine {

namespace {

bool IsSet(double position)
{
    // Infinities and NaN count as not set, so ApplyPosition does not pass them to Round.
    return std::isfinite(position) && position != CWindowController::kNotSet;
}

int Round(double position)
{
    // Clamping first keeps the result within int: 5e9 becomes 1000000000 instead of overflowing.
    return int(std::lround(std::fmax(-1e9, std::fmin(1e9, position))));
}

} // namespace

CWindowController::CWindowController(GUI::IWindow* window) : m_window(window)
{
    m_openList.SetEnabled(false);
    if (m_window) {
        m_window->GetDestroyedEvent().Connect(&m_closedListener);
        m_window->GetVisibleChangedEvent().Connect(&m_visibilityListener);
        m_window->GetMoveEvent().Connect(&m_movedListener);
    }
}

CWindowController::~CWindowController()
{
    Disconnect();
}

void CWindowController::Disconnect()
{
    if (!m_window)
        return;
    m_window->GetDestroyedEvent().Disconnect(&m_closedListener);
    m_window->GetVisibleChangedEvent().Disconnect(&m_visibilityListener);
    m_window->GetMoveEvent().Disconnect(&m_movedListener);
    m_window = nullptr;
}

bool CWindowController::Exists() const
{
    return m_window && m_window->GetNativeHandle();
}

bool CWindowController::IsVisible() const
{
    return m_window && m_window->IsVisible();
}

bool CWindowController::OnWindowOpened()
{
    // Set before SetVisible, which builds the content only for a created window.
    m_created = true;
    SetVisible(m_window && m_window->IsVisible());
    return Exists();
}

void CWindowController::CloseItem()
{
    if (m_window)
        m_window->DestroyNativeWindow();
}

void CWindowController::SetVisible(bool show)
{
    if (!m_window)
        return;
    if (show && m_created) {
        if (!Exists()) {
            // This preparatory call is not a change to report, so the visibility event is muted
            // around it.
            m_reportVisibility = false;
            m_window->SetVisible(false);
            m_reportVisibility = true;
        }
        m_openList.SetEnabled(true);
        m_openList.RunFirstPending();
        if (Exists()) {
            m_openList.Execute();
            // Set before ApplyPosition so that OnMoved no longer ignores move events.
            m_positioned = true;
            ApplyPosition();
            // The window with the window manager's frame inside the virtual screen.
            const Core::C2DPoint position = m_window->GetPosition();
            const Core::C2DPoint inside = GUI::ConstrainToScreen(
                {position, GUI::GetWindowFramedSize(m_window->GetNativeHandle())});
            if (inside != position)
                m_window->SetPosition(inside);
        }
    }
    if (Exists())
        m_window->SetModal(show && m_modal);
    m_window->SetVisible(show);
    if (!show && m_resetOnClose)
        ResetPositions();
}

void CWindowController::SetModal(bool modal)
{
    if (modal == m_modal)
        return;
    m_modal = modal;
    if (Exists() && m_window->IsVisible())
        m_window->SetModal(modal);
}

bool CWindowController::ApplyPosition()
{
    if (!Exists())
        return false;
    // Centring fills in a missing coordinate: with x 100 and y not set, the window is centred,
    // then only x is replaced by 100.
    if (!IsSet(m_x) || !IsSet(m_y))
        GUI::CenterWindow(*m_window);
    Core::C2DPoint position = m_window->GetPosition();
    if (IsSet(m_x))
        position.x = Round(m_x);
    if (IsSet(m_y))
        position.y = Round(m_y);
    m_window->SetPosition(position);
    return true;
}

void CWindowController::SetHorizontalPosition(double x)
{
    m_x = x;
    // On a visible window OnMoved reports the position if it differs from the stored one, as when
    // 100.4 is rounded to 100; otherwise the new value is reported here.
    if (m_created && Exists() && m_window->IsVisible())
        ApplyPosition();
    else
        m_xChanged.Notify();
}

void CWindowController::SetVerticalPosition(double y)
{
    m_y = y;
    if (m_created && Exists() && m_window->IsVisible())
        ApplyPosition();
    else
        m_yChanged.Notify();
}

void CWindowController::ResetPositions()
{
    if (m_x != kNotSet) {
        m_x = kNotSet;
        m_xChanged.Notify();
    }
    if (m_y != kNotSet) {
        m_y = kNotSet;
        m_yChanged.Notify();
    }
}

void CWindowController::OnClosed()
{
    m_openList.CloseAll();
    m_openList.SetEnabled(false);
    m_created = false;
    m_positioned = false;
}

void CWindowController::OnVisibilityChanged()
{
    if (m_window && !m_window->IsVisible() && m_resetOnClose)
        ResetPositions();
    if (m_reportVisibility)
        m_visibilityChanged.Notify();
}

void CWindowController::OnMoved()
{
    // Moves before the first ApplyPosition must not overwrite the position asked for.
    if (!m_positioned || !m_window)
        return;
    const Core::C2DPoint position = m_window->GetPosition();
    if (double(position.x) != m_x) {
        m_x = position.x;
        m_xChanged.Notify();
    }
    if (double(position.y) != m_y) {
        m_y = position.y;
        m_yChanged.Notify();
    }
}

} // namespace Orlo::AppEngine
