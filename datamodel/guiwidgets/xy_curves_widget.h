#pragma once

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/curve_viewers.h"
#include "graphics/drawing_values.h"
#include "graphics/graphics_base.h"
#include "gui/light_widget.h"

// The XY curves viewer: two curves sampled together at positions t from 0 to 1 give the points
// (X(t), Y(t)), drawn as dots or joined by segments. GUI thread.
namespace Orlo::DataModel::GUIWidgets {

class CXYCurvesGraphics : public Graphics::C2DGraphicsBase
{
public:
    enum EGraphStyle : int32_t
    {
        kDots = 0,
        kCurve = 1,
    };
    // Points drawn at most, whatever count a skin or link asks for.
    static constexpr int kMaxPoints = 65536;

    // The viewers are borrowed and must outlive the graphics.
    CXYCurvesGraphics(Controls::ICurveViewer& x, Controls::ICurveViewer& y);
    ~CXYCurvesGraphics() override;

    void SetColor(const Core::CColor& color);
    const Core::CColor& GetColor() const { return m_color; }
    // Kept for the skin; segments are drawn solid.
    void SetPenStyle(int style);
    void SetGraphStyle(int style);
    int GetGraphStyle() const { return m_graphStyle; }
    void SetAntiAlias(bool antiAlias);
    bool IsAntiAlias() const { return m_antiAlias; }
    void SetAntiAliasMode(int mode); // 0 stores without redrawing
    void SetLineWidth(double width); // also the side of a dot
    // Stored as given; a drawing uses at most kMaxPoints of them.
    void SetPositionsCount(int count);
    int GetPositionsCount() const { return m_positionsCount; }

    double GetXExtraPixels() const;
    double GetYExtraPixels() const;
    Core::IEventProvider* GetExtraPixelsChangedEvent() { return &m_extraPixelsChanged; }
    // Notified when the anti-aliasing, the graph style or the positions count changes (they are
    // published to skins).
    Core::IEventProvider* GetSettingsChangedEvent() { return &m_settingsChanged; }

    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override;

    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return true;
    }

private:
    template <class T> void SetValue(T& member, T value)
    {
        if (member == value)
            return;
        member = value;
        InvalidateAll();
    }
    template <class T> void SetPublished(T& member, T value)
    {
        if (member == value)
            return;
        member = value;
        m_settingsChanged.Notify();
        InvalidateAll();
    }
    void NotifyExtraPixels() { m_extraPixelsChanged.Notify(); }
    void OnViewerChanged() { InvalidateAll(); }

    Controls::ICurveViewer& m_x;
    Controls::ICurveViewer& m_y;
    Core::CColor m_color;
    int m_penStyle = 0;
    int m_graphStyle = kDots;
    Core::CEventProvider m_extraPixelsChanged;
    Core::CEventProvider m_settingsChanged;
    bool m_clamp = false;
    bool m_antiAlias = false;
    int m_antiAliasMode = 6;
    int m_positionsCount = 1024;
    double m_opacity = 1.0;
    double m_lineWidth = 1.0;
    Core::TCommand<CXYCurvesGraphics> m_extraPixelsListener{this, &CXYCurvesGraphics::NotifyExtraPixels};
    Core::TCommand<CXYCurvesGraphics> m_redrawListener{this, &CXYCurvesGraphics::OnViewerChanged};
};

class CXYCurvesViewer : public GUI::CLightWidget
{
public:
    CXYCurvesViewer(Objects::IConstCaptureCurve* x = nullptr, Objects::IConstCaptureCurve* y = nullptr);
    ~CXYCurvesViewer() override;

    Controls::CCurveViewer& GetXViewer() { return m_x; }
    Controls::CCurveViewer& GetYViewer() { return m_y; }
    CXYCurvesGraphics& GetXYGraphics() { return m_graphics; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    Controls::CCurveViewer m_x;
    Controls::CCurveViewer m_y;
    CXYCurvesGraphics m_graphics;
};

} // namespace Orlo::DataModel::GUIWidgets
