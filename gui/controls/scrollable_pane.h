#pragma once

#include "core/command.h"
#include "core/ownership.h"
#include "graphics/simple_drawers.h"
#include "gui/target_chains.h"
#include "gui/widget.h"

namespace Orlo::GUI::Widgets {

// A child window that shows one content widget, possibly larger than itself, and scrolls it with
// its own scroll bars, the wheel and the arrow and page keys. Ranges, pages and positions are in
// framework units; only the amount the window scrolls is in device pixels. The owner sets the
// bar styles once the window exists. Window thread only.
class CScrollablePane : public CWidget
{
public:
    CScrollablePane();
    ~CScrollablePane() override;

    // Replaces the content (deleted when owned); it moves under the pane at (0, 0). Positions stay.
    void SetContent(IWidget* content, int ownership);
    IWidget* GetContent() const { return m_content.Get(); }
    void SetHorizontalScrollBar(bool show);
    void SetVerticalScrollBar(bool show);
    void SetHorizontalStep(int step) { m_horizontalStep = step; }
    void SetVerticalStep(int step) { m_verticalStep = step; }
    void ScrollHorizontally(int lines);
    void ScrollVertically(int lines);
    // Re-reads the content's size and updates both ranges when it changed.
    void UpdateScrollRanges();

    bool CreateInWidget(IWidget& parent) override;
    void WindowProc(INativeEvent& event) override;
    bool TranslateNativeEvent(INativeEvent& event, Core::IEventProvider** notifyAfter) override;
    Graphics::I2DGraphics* GetGraphics() override { return &m_background; }
    IMouseTarget* GetMouseTarget() override { return &m_mouseTarget; }
    IKeyboardTarget* GetKeyboardTarget() override { return &m_keyboardTarget; }

private:
    class CPaneMouseTarget final : public CMouseTarget
    {
    public:
        CPaneMouseTarget(CScrollablePane& pane, IMouseTarget* next) : CMouseTarget(next), m_pane(pane) {}
        void OnMouseWheel(const IMouseWheelEvent& event) override;

    private:
        CScrollablePane& m_pane;
    };
    class CPaneKeyboardTarget final : public CKeyboardTarget
    {
    public:
        CPaneKeyboardTarget(CScrollablePane& pane, IKeyboardTarget* next) : CKeyboardTarget(next), m_pane(pane) {}
        void OnKeyDown(const IKeyEvent& event) override;
        bool WantsKey(const IKeyEvent& event) override;

    private:
        CScrollablePane& m_pane;
    };

    void ApplyRanges();
    // Moves the bar's position to `position` (the layer clamps it) and scrolls the window by the
    // distance it really moved.
    void ScrollTo(int bar, int oldPosition, int position);
    void OnScrollRequest(int bar, Win32::WORD request);

    CPaneMouseTarget m_mouseTarget;
    CPaneKeyboardTarget m_keyboardTarget;
    Graphics::CColorDrawer m_background;
    Core::C2DSize m_contentSize;
    int m_horizontalStep = 1;
    int m_verticalStep = 1;
    Core::TOwnership<IWidget> m_content;
    Core::TCommand<CScrollablePane> m_sizeCommand;
    unsigned m_dpi = 0;
};

} // namespace Orlo::GUI::Widgets
