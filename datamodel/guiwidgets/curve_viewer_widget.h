#pragma once

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/curve_viewers.h"
#include "datamodel/guiwidgets/curve_plotting.h"
#include "graphics/drawing_values.h"
#include "graphics/graphics_base.h"
#include "gui/light_widget.h"

// The curve viewer: a curve model object drawn as a line, bars or a filled area inside the
// widget, the x and y configurations of its binding choosing the visible part of the domain and
// range. GUI thread.
namespace Orlo::DataModel::GUIWidgets {

// Samples the binding along the widget and draws; the whole area invalidates on every change of
// the binding or of a setting.
class CCurveGraphics : public Graphics::C2DGraphicsBase, private ICurveSource
{
public:
    enum EGraphStyle : int32_t
    {
        kLine = 0,
        kBarGraph = 1,
        kFilled = 2,
    };
    // Samples per pixel are kept between 0 (draws nothing) and this.
    static constexpr float kMaxSampleRate = 16.0f;

    // The viewer is borrowed and must outlive the graphics.
    explicit CCurveGraphics(Controls::ICurveViewer& viewer);
    ~CCurveGraphics() override;

    void SetColor(const Core::CColor& color);
    const Core::CColor& GetColor() const { return m_color; }
    // Kept for the skin; the curve is drawn solid.
    void SetPenStyle(int style);
    int GetPenStyle() const { return m_penStyle; }
    void SetGraphStyle(int style); // other values draw nothing
    int GetGraphStyle() const { return m_graphStyle; }
    void SetAntiAlias(bool antiAlias);
    bool IsAntiAlias() const { return m_antiAlias; }
    // The anti-aliasing used when it is on (6 best, 4 fast); 0 stores without redrawing.
    void SetAntiAliasMode(int mode);
    int GetAntiAliasMode() const { return m_antiAliasMode; }
    // Samples per pixel for a continuous x axis: NaN and negatives store 0, more than 16 stores 16.
    void SetSampleRate(float rate);
    float GetSampleRate() const { return m_sampleRate; }
    void SetLineWidth(double width);
    double GetLineWidth() const { return m_lineWidth; }
    // Lines denser than twice the width draw as per-column envelopes (horizontal only). Off.
    void SetEnvelope(bool envelope);
    bool IsEnvelope() const { return m_envelope; }

    // How far the zoomed ranges extend beyond the widget, for scroll bars.
    double GetXExtraPixels() const;
    double GetYExtraPixels() const;
    Core::IEventProvider* GetExtraPixelsChangedEvent() { return &m_extraPixelsChanged; }
    // Notified when the anti-aliasing flag changes (it is published to skins).
    Core::IEventProvider* GetAntiAliasChangedEvent() { return &m_antiAliasChanged; }

    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override;
    // On the line (a band 4 pixels across) or between the curve and the baseline, along the
    // position axis of either orientation.
    bool HitTest(const Core::C2DPoint& point) override;
    // The graphics applies the opacity to its colour itself.
    bool SetOpacity(double opacity) override;

    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return true;
    }

    // The sampling a draw uses: count 0 draws nothing.
    CurvePlotSampling ComputeSampling() const;

private:
    // ICurveSource
    double Evaluate(double position) const override { return m_viewer.GetCurvePosition(position, false); }
    double GetBaseline() const override { return m_viewer.GetYConfig().GetDefaultPosition(true); }

    void NotifyExtraPixels() { m_extraPixelsChanged.Notify(); }
    void OnViewerChanged() { InvalidateAll(); }

    Controls::ICurveViewer& m_viewer;
    Core::CColor m_color;
    int m_penStyle = 0;
    int m_graphStyle = kLine;
    Core::CEventProvider m_extraPixelsChanged;
    Core::CEventProvider m_antiAliasChanged;
    float m_sampleRate = 1.0f;
    double m_opacity = 1.0;
    bool m_antiAlias = false;
    bool m_envelope = false;
    int m_antiAliasMode = 6;
    double m_lineWidth = 1.0;
    Core::TCommand<CCurveGraphics> m_extraPixelsListener{this, &CCurveGraphics::NotifyExtraPixels};
    Core::TCommand<CCurveGraphics> m_redrawListener{this, &CCurveGraphics::OnViewerChanged};
};

// The widget: binding, graphics, not mouse-sensitive.
class CGUICurveViewer : public GUI::CLightWidget
{
public:
    explicit CGUICurveViewer(Objects::IConstCaptureCurve* curve = nullptr);
    ~CGUICurveViewer() override;

    Controls::CCurveViewer& GetViewer() { return m_viewer; }
    CCurveGraphics& GetCurveGraphics() { return m_graphics; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    Controls::CCurveViewer m_viewer;
    CCurveGraphics m_graphics;
};

} // namespace Orlo::DataModel::GUIWidgets
