#pragma once

#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/text_controls.h"
#include "gui/text_drawer.h"

// Widgets that show a parameter's value as text: a plain display, and a text that edits its
// parameter with the knob gestures and takes its colour from the widget state. GUI thread only.
namespace Orlo::DataModel::GUIWidgets {

// A parameter's formatted value, drawn; insensitive to the mouse.
class CGUIParamTextWidget : public GUI::CLightWidget
{
public:
    CGUIParamTextWidget(Objects::IConstCaptureParam* param, bool autoSize);
    ~CGUIParamTextWidget() override;

    Controls::CParamTextViewer& GetViewer() { return m_viewer; }
    Graphics::CTextDrawer& GetTextDrawer() { return m_drawer; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_drawer; }

private:
    Controls::CParamTextViewer m_viewer;
    Graphics::CTextDrawer m_drawer;
};

// A text drawn in the colour of the widget state; the graphics take the text drawer's size.
class CTextControlGraphics final : public Graphics::C2DGraphicsBase
{
public:
    CTextControlGraphics(Core::TIConstValue<const char*>& text,
                         Core::TIConstValue<PushableWidget::EStateValue>& state, bool autoSize);
    ~CTextControlGraphics() override;
    CTextControlGraphics(const CTextControlGraphics&) = delete;
    CTextControlGraphics& operator=(const CTextControlGraphics&) = delete;

    Graphics::CTextDrawer& GetTextDrawer() { return m_drawer; }
    // The colour of a state (0 disabled to 4 pushed); the drawer takes the current state's.
    void SetStateTextColor(int state, const Core::CColor& color);
    const Core::CColor& GetStateTextColor(int state) const { return m_colors[state]; }

    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override { m_drawer.Draw(surface); }
    bool HitTest(const Core::C2DPoint& point) override { return m_drawer.HitTest(point); }
    bool SetOpacity(double opacity) override { return m_drawer.SetOpacity(opacity); }
    // I2DSize
    void SetSize(const Core::C2DSize& size) override;
    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                       const Core::C2DRectangle& update) override
    {
        return m_drawer.IsTransparent(surface, origin, update);
    }
    void SetScale(double factor) override { m_drawer.SetScale(factor); }

private:
    void ApplyStateColor();
    void FollowDrawerSize() { C2DGraphicsBase::SetSize(m_drawer.GetSize()); }

    Graphics::CTextDrawer m_drawer;
    Core::CColor m_colors[PushableWidget::kStateCount];
    CRedrawForwarder m_redraw{m_drawer, *this};
    Core::TCommand<CTextControlGraphics> m_stateListener{this, &CTextControlGraphics::ApplyStateColor};
    Core::TCommand<CTextControlGraphics> m_sizeListener{this, &CTextControlGraphics::FollowDrawerSize};
    Core::TIConstValue<PushableWidget::EStateValue>& m_state;
};

// A parameter's value as text that edits the parameter as a knob does: drag, wheel, keys, reset
// and the fine-edit dialog.
class CGUIParamTextControl : public GUI::CLightWidget
{
public:
    CGUIParamTextControl(Objects::ICaptureParam* param, System::ITimerProvider* timers, bool transparent,
                         bool autoSize);
    ~CGUIParamTextControl() override;

    // Binds the control and the text to the parameter (null unbinds both).
    void ConnectParam(Objects::ICaptureParam* param);
    Controls::CParamControl& GetParamControl() { return m_control; }
    Controls::CParamTextViewer& GetViewer() { return m_viewer; }
    CPushableWidgetState& GetState() { return m_state; }
    CTextControlGraphics& GetTextGraphics() { return m_graphics; }
    Graphics::CTextDrawer& GetTextDrawer() { return m_graphics.GetTextDrawer(); }
    CParamKnobMouseControl& GetMouseControl() { return m_mouse; }
    CParamKnobKeyboardControl& GetKeyboardControl() { return m_keyboard; }
    void SetPixelRange(int pixels);
    void SetHorizontalDrag(bool horizontal) { m_mouse.SetHorizontal(horizontal); }
    void SetFineEditDialogEnabled(bool enabled);

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    GUI::IMouseTarget* GetMouseHandler() override { return &m_mouse; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_keyboard; }

private:
    Controls::CParamControl m_control;
    Controls::CParamTextViewer m_viewer;
    CPushableWidgetState m_state;
    CTextControlGraphics m_graphics;
    CParamKnobMouseControl m_mouse;
    CParamKnobKeyboardControl m_keyboard;
};

// The system colours as drawing colours (0 window text, 3 window background).
Core::CColor SystemColor(int kind);

} // namespace Orlo::DataModel::GUIWidgets
