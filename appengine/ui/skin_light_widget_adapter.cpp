/*
 * Hosts a skin's light widgets in a native window and counts their work against the skin. Paints,
 * layouts and messages run inside local scope objects for the memory share, work clock, GUI share
 * or text budget, entered before the base class acts and left in reverse order after it. A repaint
 * asked for outside a user gesture while the GUI share is spent is held: such areas join into one
 * rectangle, which a timer passes on once the share allows it.
 */
#include "appengine/ui/skin_light_widget_adapter.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "appengine/model/skin_model.h"
#include "appengine/ui/paint_budget.h"
#include "appengine/ui/skin_ui.h"
#include "core/work_clock.h"
#include "system/shell.h"

namespace Orlo::AppEngine {

namespace {

// How often a repaint held past the skin's share asks again.
constexpr int kAdapterRepaintRetryMs = 250;

// Returns the smallest rectangle covering both: {0, 0, 10, 10} and {5, 20, 10, 5} give right 15
// and bottom 25, so {0, 0, 15, 25}. The sums are 64-bit because x + width may pass the int range,
// and the size is capped at INT32_MAX. An empty rectangle still counts by its position.
Core::C2DRectangle JoinedRect(const Core::C2DRectangle& a, const Core::C2DRectangle& b)
{
    const int64_t left = std::min(a.x, b.x);
    const int64_t top = std::min(a.y, b.y);
    const int64_t right = std::max(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::max(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    return {int(left), int(top), int(std::min<int64_t>(right - left, INT32_MAX)),
            int(std::min<int64_t>(bottom - top, INT32_MAX))};
}

} // namespace

CSkinLightWidgetAdapter::CSkinLightWidgetAdapter(GUI::ILightWidget* root, int ownership, ISkinUI& skin)
    : GUI::CLightWidgetAdapter(root, ownership), m_skin(skin)
{
}

CSkinLightWidgetAdapter::~CSkinLightWidgetAdapter()
{
    // The timer refers to the m_repaintRetry member, so it must go before the members do.
    DropHeldRepaint();
}

std::shared_ptr<IScriptSandbox> CSkinLightWidgetAdapter::GetRunningSandbox()
{
    // Null once the skin is not alive, which makes CSkinGUIWork do nothing and lets repaints
    // through.
    return m_skin.IsAlive() ? m_skin.GetModel().GetScriptSandbox() : nullptr;
}

std::shared_ptr<Core::CMemoryShare> CSkinLightWidgetAdapter::GetRunningShare()
{
    // Not running yet, it is being opened: in the share the opening runs in.
    return m_skin.IsAlive() ? m_skin.GetModel().GetMemoryShare() : Core::GetThreadMemoryShare();
}

Core::IMessageLog* CSkinLightWidgetAdapter::GetRunningLog()
{
    return m_skin.IsAlive() ? m_skin.GetModel().GetObjects().GetMessageLog() : nullptr;
}

void CSkinLightWidgetAdapter::DrawToDC(Win32::HDC dc)
{
    const Core::CMemoryShareScope share(GetRunningShare());
    const Core::CWorkTurn turn(m_skin.GetModel().GetWorkClock());
    const CSkinGUIWork work(GetRunningSandbox());
    // DrawToDC, DrawToSurface and WindowProc pass the same m_textBudgetTold, so they share what
    // was already told.
    const PaintBudget::CTextScope text(GetRunningLog(), m_textBudgetTold);
    GUI::CLightWidgetAdapter::DrawToDC(dc);
}

bool CSkinLightWidgetAdapter::DrawToSurface(Graphics::IDrawSurface& surface)
{
    const Core::CMemoryShareScope share(GetRunningShare());
    const Core::CWorkTurn turn(m_skin.GetModel().GetWorkClock());
    const CSkinGUIWork work(GetRunningSandbox());
    const PaintBudget::CTextScope text(GetRunningLog(), m_textBudgetTold);
    return GUI::CLightWidgetAdapter::DrawToSurface(surface);
}

void CSkinLightWidgetAdapter::ProcessNativeEvent(GUI::INativeEvent& event)
{
    // As the editor's: each message, its timers' and posted calls' too, is a turn of the skin's clock.
    const Core::CWorkTurn turn(m_skin.GetModel().GetWorkClock(), Core::CWorkClock::EKind::kMessage);
    GUI::CLightWidgetAdapter::ProcessNativeEvent(event);
}

void CSkinLightWidgetAdapter::WindowProc(GUI::INativeEvent& event)
{
    const bool paint = event.GetMessage() == Win32::WM_PAINT || event.GetMessage() == Win32::WM_ERASEBKGND;
    // As the editor's: what its messages make the skin build counts in the skin's memory share.
    const Core::CMemoryShareScope share(GetRunningShare());
    // Messages other than the two paint ones get a null sandbox and so take nothing from the GUI
    // share, though they still run in the memory share.
    const CSkinGUIWork work(paint ? GetRunningSandbox() : nullptr);
    std::optional<PaintBudget::CTextScope> text;
    if (paint)
        text.emplace(GetRunningLog(), m_textBudgetTold);
    GUI::CLightWidgetAdapter::WindowProc(event);
}

void CSkinLightWidgetAdapter::OnSize(const GUI::ISizeEvent& event)
{
    const Core::CMemoryShareScope share(GetRunningShare());
    const Core::CWorkTurn turn(m_skin.GetModel().GetWorkClock());
    const CSkinGUIWork work(GetRunningSandbox());
    GUI::CLightWidgetAdapter::OnSize(event);
}

void CSkinLightWidgetAdapter::Invalidate(const Core::C2DRectangle& area)
{
    // In a user gesture the sandbox is left null, so the repaint goes out at once even with the
    // share spent.
    const std::shared_ptr<IScriptSandbox> sandbox =
        System::IsInUserGesture() ? nullptr : GetRunningSandbox();
    if (!sandbox || !sandbox->IsGUIShareSpent()) {
        GUI::CLightWidgetAdapter::Invalidate(area);
        return;
    }
    // The first area replaces the old value instead of joining it, since a rectangle left from
    // before would widen the repaint.
    m_heldRepaint = m_repaintHeld ? JoinedRect(m_heldRepaint, area) : area;
    // m_repaintHeld is true just while the timer is installed, so further requests widen the area
    // without adding a second timer.
    if (!m_repaintHeld && GetNativeHandle()) {
        m_repaintHeld = true;
        GetTimerProvider()->AddTimer(kAdapterRepaintRetryMs, &m_repaintRetry);
    }
}

void CSkinLightWidgetAdapter::RetryHeldRepaint()
{
    const std::shared_ptr<IScriptSandbox> sandbox = GetRunningSandbox();
    // Still spent: the timer stays installed and asks again later.
    if (sandbox && sandbox->IsGUIShareSpent())
        return;
    // The area is copied and the hold dropped before the repaint, so a request raised by it can
    // start a new hold. The base is called directly because this class's Invalidate could hold the
    // area again.
    const Core::C2DRectangle area = m_heldRepaint;
    DropHeldRepaint();
    GUI::CLightWidgetAdapter::Invalidate(area);
}

void CSkinLightWidgetAdapter::DropHeldRepaint()
{
    if (std::exchange(m_repaintHeld, false))
        GetTimerProvider()->RemoveTimer(&m_repaintRetry, false);
}

} // namespace Orlo::AppEngine
