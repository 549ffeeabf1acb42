#pragma once

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/param_viewer_config.h"
#include "graphics/drawing_values.h"
#include "graphics/graphics_base.h"
#include "gui/light_widget.h"

// The grid: vertical lines at the positions of an x configuration, horizontal ones at those of
// a y configuration, an origin line at each default value and subdivisions between the lines.
// GUI thread.
namespace Orlo::DataModel::GUIWidgets {

// A kind of line: grid, origin or subdivision. The pen style is kept for the skin; lines are
// drawn solid.
struct GridLineStyle
{
    Core::CColor color;
    int penStyle = 0;
    double lineWidth = 1.0;
};

class CGridGraphics : public Graphics::C2DGraphicsBase
{
public:
    // The configurations are borrowed and must outlive the graphics.
    CGridGraphics(Controls::IParamViewerConfig& x, Controls::IParamViewerConfig& y);
    ~CGridGraphics() override;

    void SetColor(const Core::CColor& color) { SetStyleColor(m_grid, color); }
    void SetOriginColor(const Core::CColor& color) { SetStyleColor(m_origin, color); }
    void SetSubdivColor(const Core::CColor& color) { SetStyleColor(m_subdiv, color); }
    void SetGraphicsPenStyle(int style) { SetValue(m_grid.penStyle, style); }
    void SetOriginPenStyle(int style) { SetValue(m_origin.penStyle, style); }
    void SetSubdivPenStyle(int style) { SetValue(m_subdiv.penStyle, style); }
    void SetLineWidth(double width) { SetValue(m_grid.lineWidth, width); }
    void SetOriginLineWidth(double width) { SetValue(m_origin.lineWidth, width); }
    void SetSubdivLineWidth(double width) { SetValue(m_subdiv.lineWidth, width); }
    const GridLineStyle& GetStyle() const { return m_grid; }
    const GridLineStyle& GetOriginStyle() const { return m_origin; }
    const GridLineStyle& GetSubdivStyle() const { return m_subdiv; }
    void SetXSubdivCount(int count) { SetPublished(m_xSubdivs, count); }
    void SetYSubdivCount(int count) { SetPublished(m_ySubdivs, count); }
    // Notified when a subdivision count changes (they are published to skins).
    Core::IEventProvider* GetSubdivCountChangedEvent() { return &m_subdivCountChanged; }
    int GetXSubdivCount() const { return m_xSubdivs; }
    int GetYSubdivCount() const { return m_ySubdivs; }
    void SetXLinesVisible(bool visible) { SetValue(m_xLines, visible); }
    void SetYLinesVisible(bool visible) { SetValue(m_yLines, visible); }
    bool AreXLinesVisible() const { return m_xLines; }
    bool AreYLinesVisible() const { return m_yLines; }

    double GetXExtraPixels() const { return (m_x.GetZoom() - 1) * GetSize().width; }
    double GetYExtraPixels() const { return (m_y.GetZoom() - 1) * GetSize().height; }
    Core::IEventProvider* GetExtraPixelsChangedEvent() { return &m_extraPixelsChanged; }

    // I2DDrawer: only the lines that reach the clip are drawn.
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override;

    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return true;
    }

private:
    class CPainter;

    template <class T> void SetValue(T& member, T value)
    {
        if (member == value)
            return;
        member = value;
        InvalidateAll();
    }
    void SetPublished(int& member, int value)
    {
        if (member == value)
            return;
        member = value;
        m_subdivCountChanged.Notify();
        InvalidateAll();
    }
    void SetStyleColor(GridLineStyle& style, const Core::CColor& color) { SetValue(style.color, color); }
    void NotifyExtraPixels() { m_extraPixelsChanged.Notify(); }
    void OnConfigChanged() { InvalidateAll(); }

    Controls::IParamViewerConfig& m_x;
    Controls::IParamViewerConfig& m_y;
    bool m_xLines = true;
    bool m_yLines = true;
    GridLineStyle m_grid;
    GridLineStyle m_origin;
    GridLineStyle m_subdiv;
    Core::CEventProvider m_extraPixelsChanged;
    Core::CEventProvider m_subdivCountChanged;
    int m_xSubdivs = 0;
    int m_ySubdivs = 0;
    Core::TCommand<CGridGraphics> m_extraPixelsListener{this, &CGridGraphics::NotifyExtraPixels};
    Core::TCommand<CGridGraphics> m_redrawListener{this, &CGridGraphics::OnConfigChanged};
    double m_opacity = 1.0;
};

// The widget: two configurations and the graphics, not mouse-sensitive.
class CGUIGrid : public GUI::CLightWidget
{
public:
    // The descriptions may be null; they are borrowed like every configuration's.
    CGUIGrid(const Objects::IConstParamInfo* xInfo = nullptr,
             const Objects::IConstParamInfo* yInfo = nullptr);
    ~CGUIGrid() override;

    Controls::CParamViewerConfig& GetXConfig() { return m_x; }
    Controls::CParamViewerConfig& GetYConfig() { return m_y; }
    CGridGraphics& GetGridGraphics() { return m_graphics; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    Controls::CParamViewerConfig m_x;
    Controls::CParamViewerConfig m_y;
    CGridGraphics m_graphics;
};

} // namespace Orlo::DataModel::GUIWidgets
