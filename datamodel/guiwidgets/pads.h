#pragma once

#include "core/command.h"
#include "datamodel/param_controls.h"
#include "graphics/graphics_base.h"
#include "graphics/simple_drawers.h"
#include "gui/light_widget.h"
#include "gui/target_chains.h"

// Pads: invisible rectangles that turn the pointer into parameter values. The mouse coordinates
// pad writes the pointer's position; the XY zoom selector also turns a dragged rectangle into the
// zoom and offset of a two-dimensional view. GUI thread.
namespace Orlo::DataModel::GUIWidgets {

// Writes the pointer's position over an area as the x and y positions (0 at the left and at the
// bottom, 1 at the right and at the top). Only moves write, and without a gesture.
class CMouseCoordinatesMouseControl : public GUI::CMouseTarget
{
public:
    // Everything is borrowed: the size of the area, and the two controls.
    CMouseCoordinatesMouseControl(GUI::IMouseTarget* next, Graphics::IConst2DSize& size,
                                  Controls::IParamControl& x, Controls::IParamControl& y);

    void OnMouseMove(const GUI::IMouseEvent& e) override;

protected:
    // The positions of a point inside the area; nothing outside it.
    void WritePosition(const Core::C2DPoint& point);

    Graphics::IConst2DSize& m_size;
    Controls::IParamControl& m_x;
    Controls::IParamControl& m_y;
};

class CGUIParamMouseCoordinates : public GUI::CLightWidget
{
public:
    CGUIParamMouseCoordinates(Objects::ICaptureParam* x = nullptr, Objects::ICaptureParam* y = nullptr);
    ~CGUIParamMouseCoordinates() override;

    Controls::CParamControl& GetXControl() { return m_x; }
    Controls::CParamControl& GetYControl() { return m_y; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    GUI::IMouseTarget* GetMouseHandler() override { return &m_mouse; }

private:
    Controls::CParamControl m_x;
    Controls::CParamControl m_y;
    Graphics::C2DEmptyGraphics m_graphics{true, true};
    CMouseCoordinatesMouseControl m_mouse;
};

// The selection frame over the pad.
class CGUIXYZoomSelectorGraphics : public Graphics::C2DGraphicsBase
{
public:
    CGUIXYZoomSelectorGraphics();
    ~CGUIXYZoomSelectorGraphics() override;

    // Shows the frame at the rectangle (0 by 0 hides it); redraws the old and the new area.
    void SetSelection(const Core::C2DRectangle& selection);
    Core::C2DRectangle GetSelection() const { return {m_position, m_frame.GetSize()}; }
    void SetFrameColor(const Core::CColor& color) { m_frame.SetColor(color); }

    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override { return m_frame.SetOpacity(opacity); }

    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return true;
    }

private:
    void OnFrameRedraw(const Core::C2DRectangle& area);
    void NotifyRedraw(const Core::C2DRectangle& area);

    Graphics::C2DRectangleGraphics m_frame;
    Core::TArgCommand<CGUIXYZoomSelectorGraphics, const Core::C2DRectangle&> m_frameListener{
        this, &CGUIXYZoomSelectorGraphics::OnFrameRedraw};
    Core::C2DPoint m_position;
};

class CGUIXYZoomSelector;

// A left drag selects a rectangle and its release zooms the view to it; a right click or a left
// click with the reset modifier resets the zooms and offsets. Each gesture is one capture on the
// four zoom and offset controls.
class CGUIXYZoomSelectorMouseControl : public CMouseCoordinatesMouseControl
{
public:
    CGUIXYZoomSelectorMouseControl(GUI::IMouseTarget* next, CGUIXYZoomSelector& owner);

    // Modifier kinds: 0 Alt (the default), 3 Control.
    void SetResetModifier(int kind) { m_resetModifier = kind; }
    int GetResetModifier() const { return m_resetModifier; }

    void OnLeftButtonDown(const GUI::IMouseEvent& e) override;
    bool OnMouseDrag(const GUI::IMouseEvent& e) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& e) override;
    void OnRightButtonDown(const GUI::IMouseEvent& e) override;
    void OnRightButtonUp(const GUI::IMouseEvent& e) override;

    // The selection from the drag start a to b: both corners included, never negative.
    static Core::C2DRectangle SelectionBetween(const Core::C2DPoint& a, const Core::C2DPoint& b);

private:
    template <class F> void ForEachZoomControl(F&& f);
    void ApplyZoom(const Core::C2DPoint& pointer);

    CGUIXYZoomSelector& m_owner;
    Core::C2DPoint m_dragStart;
    bool m_dragging = false;
    int m_resetModifier = 0;
};

class CGUIXYZoomSelector : public GUI::CLightWidget
{
public:
    CGUIXYZoomSelector(Objects::ICaptureParam* x = nullptr, Objects::ICaptureParam* y = nullptr,
                       Objects::ICaptureParam* xZoom = nullptr, Objects::ICaptureParam* xOffset = nullptr,
                       Objects::ICaptureParam* yZoom = nullptr, Objects::ICaptureParam* yOffset = nullptr);
    ~CGUIXYZoomSelector() override;

    Controls::CParamControl& GetXControl() { return m_x; }
    Controls::CParamControl& GetYControl() { return m_y; }
    Controls::CParamControl& GetXZoomControl() { return m_xZoom; }
    Controls::CParamControl& GetYZoomControl() { return m_yZoom; }
    Controls::CParamControl& GetXOffsetControl() { return m_xOffset; }
    Controls::CParamControl& GetYOffsetControl() { return m_yOffset; }
    CGUIXYZoomSelectorGraphics& GetSelectorGraphics() { return m_graphics; }
    CGUIXYZoomSelectorMouseControl& GetMouseControl() { return m_mouse; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    GUI::IMouseTarget* GetMouseHandler() override { return &m_mouse; }

private:
    Controls::CParamControl m_x;
    Controls::CParamControl m_y;
    Controls::CParamControl m_xZoom;
    Controls::CParamControl m_yZoom;
    Controls::CParamControl m_xOffset;
    Controls::CParamControl m_yOffset;
    CGUIXYZoomSelectorGraphics m_graphics;
    CGUIXYZoomSelectorMouseControl m_mouse;
};

} // namespace Orlo::DataModel::GUIWidgets
