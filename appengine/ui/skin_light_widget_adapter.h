#pragma once

#include <memory>
#include <string>

#include "appengine/skin/build_time_script.h"
#include "appengine/ui/paint_budget.h"
#include "core/command.h"
#include "core/memory_share.h"
#include "gui/light_widget_adapter.h"

namespace Orlo::AppEngine {

class ISkinUI;

// The GUI thread's work for a skin (a paint, a layout) while it lasts: it counts in the skin's
// share of the thread. Null: no skin runs.
class CSkinGUIWork
{
public:
    explicit CSkinGUIWork(std::shared_ptr<IScriptSandbox> sandbox) : m_sandbox(std::move(sandbox))
    {
        if (m_sandbox)
            m_sandbox->EnterGUIWork();
    }
    ~CSkinGUIWork()
    {
        if (m_sandbox)
            m_sandbox->LeaveGUIWork();
    }
    CSkinGUIWork(const CSkinGUIWork&) = delete;
    CSkinGUIWork& operator=(const CSkinGUIWork&) = delete;

private:
    // Held: the paint may unload the skin that gave it.
    const std::shared_ptr<IScriptSandbox> m_sandbox;
};

// The native host of skin light widgets in a window of their own (WINDOW, OUIML_WINDOW, a
// system widget): as the editor's, its paints and layouts count in the skin's share of the GUI
// thread, a repaint it asks for without the user's input past the share waits (joined, asked
// again every 250 ms).
class CSkinLightWidgetAdapter final : public GUI::CLightWidgetAdapter
{
public:
    // The skin's data must outlive the adapter (it owns it).
    CSkinLightWidgetAdapter(GUI::ILightWidget* root, int ownership, ISkinUI& skin);
    ~CSkinLightWidgetAdapter() override;
    CSkinLightWidgetAdapter(const CSkinLightWidgetAdapter&) = delete;
    CSkinLightWidgetAdapter& operator=(const CSkinLightWidgetAdapter&) = delete;

    void DrawToDC(Win32::HDC dc) override;
    bool DrawToSurface(Graphics::IDrawSurface& surface) override;
    // A window paint counts whole: with the copy to the window and its present.
    void WindowProc(GUI::INativeEvent& event) override;
    void ProcessNativeEvent(GUI::INativeEvent& event) override;
    void OnSize(const GUI::ISizeEvent& event) override;
    void Invalidate(const Core::C2DRectangle& area) override;

private:
    std::shared_ptr<IScriptSandbox> GetRunningSandbox();
    std::shared_ptr<Core::CMemoryShare> GetRunningShare();
    Core::IMessageLog* GetRunningLog();
    void RetryHeldRepaint();
    void DropHeldRepaint();

    ISkinUI& m_skin;
    Core::TCommand<CSkinLightWidgetAdapter> m_repaintRetry{this, &CSkinLightWidgetAdapter::RetryHeldRepaint};
    Core::C2DRectangle m_heldRepaint;
    bool m_repaintHeld = false;
    // The paint's text budget was told past once.
    PaintBudget::CTold m_textBudgetTold;
};

} // namespace Orlo::AppEngine
