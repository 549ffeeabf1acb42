#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/scope_tree.h"
#include "core/thread_invoker.h"
#include "datamodel/curve_viewers.h"
#include "graphics/bitmap.h"
#include "graphics/drawing_values.h"
#include "graphics/graphics_base.h"
#include "gui/light_widget.h"
#include "system/performance_counter.h"

// Colour maps: a surface drawn as colours over x and y, and a curve drawn as colours scrolling
// over time (a spectrogram for a spectrum). Values are coloured by a two-colour HSV gradient.
// GUI thread; the curve-over-time map ticks on the skin's GUI timer provider.
namespace Orlo::DataModel::GUIWidgets {

// What both colour maps share: the colours and their gradient, the sample rate, the stored
// anti-aliasing flag, the orientation, the opacity and the extra pixels of the zoomed axes.
class CColorMapDrawerCore : public Graphics::C2DGraphicsBase
{
public:
    // Sample rates are kept between 0 and this.
    static constexpr float kMaxSampleRate = 16.0f;

    // The configurations and the zoom event are borrowed from the binding.
    CColorMapDrawerCore(Controls::IParamViewerConfig& x, Controls::IParamViewerConfig& y,
                        Core::IEventProvider* zoomChanged);
    ~CColorMapDrawerCore() override;

    void SetLowColor(const Core::CColor& color);
    void SetHighColor(const Core::CColor& color);
    const Core::CColor& GetLowColor() const { return m_low; }
    const Core::CColor& GetHighColor() const { return m_high; }
    // NaN and negatives store 0, above 16 stores 16.
    void SetSampleRate(float rate);
    float GetSampleRate() const { return m_sampleRate; }
    // Stored for the skin; the drawing does not read it.
    void SetAntiAlias(bool antiAlias);
    bool IsAntiAlias() const { return m_antiAlias; }
    Core::IEventProvider* GetSettingsChangedEvent() { return &m_settingsChanged; }

    double GetXExtraPixels() const { return (m_xConfig.GetZoom() - 1) * GetSize().width; }
    double GetYExtraPixels() const { return (m_yConfig.GetZoom() - 1) * GetSize().height; }
    Core::IEventProvider* GetExtraPixelsChangedEvent() { return &m_extraPixelsChanged; }

    int GetOrientation() const { return m_orientation; }

    // I2DDrawer
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override;

    // I2DGraphics: pixels outside the map's values are transparent.
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return true;
    }

protected:
    // trunc(extent * sample rate) in single precision, capped like every bitmap side.
    int SampleCount(int extent) const;

    Controls::CHSVColorScale m_gradient;
    int m_orientation = 0;
    double m_opacity = 1.0;

private:
    void NotifyExtraPixels() { m_extraPixelsChanged.Notify(); }

    Controls::IParamViewerConfig& m_xConfig;
    Controls::IParamViewerConfig& m_yConfig;
    Core::IEventProvider* m_zoomChanged;
    Core::CColor m_low;
    Core::CColor m_high{255, 255, 255};
    Core::CEventProvider m_settingsChanged;
    Core::CEventProvider m_extraPixelsChanged;
    float m_sampleRate = 1.0f;
    bool m_antiAlias = false;
    Core::TCommand<CColorMapDrawerCore> m_extraPixelsListener{this, &CColorMapDrawerCore::NotifyExtraPixels};
};

class CGUISurfaceColorMapDrawer : public CColorMapDrawerCore
{
public:
    // The viewer is borrowed and must outlive the drawer.
    explicit CGUISurfaceColorMapDrawer(Controls::ISurfaceViewer& viewer);
    ~CGUISurfaceColorMapDrawer() override;

    // 1 runs the surface's x up the widget and its y from left to right.
    void SetOrientation(int orientation);
    const Graphics::CDIBBitmap& GetBitmap() const { return m_bitmap; }
    const Core::C2DSize& GetBitmapSize() const { return m_bitmapSize; }

    // I2DDrawer: samples the whole surface into the bitmap and stretches it over the widget.
    void Draw(Graphics::IDrawSurface& surface) override;

private:
    void OnViewerChanged() { InvalidateAll(); }

    Controls::ISurfaceViewer& m_viewer;
    Graphics::CDIBBitmap m_bitmap{{0, 0}, 32};
    Core::C2DSize m_bitmapSize;
    Core::TCommand<CGUISurfaceColorMapDrawer> m_redrawListener{this,
                                                               &CGUISurfaceColorMapDrawer::OnViewerChanged};
};

class CGUISurfaceColorMap : public GUI::CLightWidget
{
public:
    explicit CGUISurfaceColorMap(Objects::IConstCaptureSurface* surface = nullptr);
    ~CGUISurfaceColorMap() override;

    Controls::CSurfaceViewer& GetViewer() { return m_viewer; }
    CGUISurfaceColorMapDrawer& GetDrawer() { return m_drawer; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_drawer; }

private:
    Controls::CSurfaceViewer m_viewer;
    CGUISurfaceColorMapDrawer m_drawer;
};

// The curve sampled at every tick into a ring of columns (rows when vertical), the columns
// between two ticks faded from the previous sample to the new one. How far the picture moves
// comes from a stopwatch, not from the ticks.
class CGUICurveOverTimeColorMapDrawer : public CColorMapDrawerCore
{
public:
    // The viewer is borrowed; counter null uses the system's.
    explicit CGUICurveOverTimeColorMapDrawer(Controls::ICurveViewer& viewer,
                                             const System::IPerformanceCounter* counter = nullptr);
    ~CGUICurveOverTimeColorMapDrawer() override;

    // 0: time along x, the newest column at the right; 1: time along y, the newest row at the bottom.
    void SetOrientation(int orientation);
    // The time the picture takes to cross the widget.
    void SetDuration(int milliseconds);
    int GetDuration() const { return m_duration; }
    // The time between the owner's ticks (at least 1 ms): with the duration it sets how many
    // columns one tick writes.
    void SetTickPeriod(int milliseconds);
    // The pixels one tick writes at most, stalls aside: a map crossed in one tick or less would
    // rewrite its whole ring (up to 16 times its area) at every tick, so such a map keeps fewer
    // columns, stretched over the widget (the columns between two ticks are a linear fade).
    static constexpr int64_t kTickPixels = int64_t(1) << 16;
    // Notifies the paused-changed event when the state changes.
    void SetPaused(bool paused);
    Core::IEventProvider* GetPausedChangedEvent() { return &m_pausedChanged; }
    bool IsPaused() const { return !m_running; }
    void ResetDisplay();
    void OnRefreshTimer();

    // The ring's state, for the owner's views.
    int GetWritePosition() const { return m_writePosition; }
    const Core::C2DSize& GetDisplaySize() const { return m_displaySize; }
    const Graphics::CDIBBitmap* GetBitmap() const { return m_bitmap.get(); }
    Core::C2DSize GetBitmapSize() const { return m_bitmapSize; }
    double GetDrawnTime() const { return m_drawnTime; }

    // I2DDrawer: the oldest columns left, the newest at the right edge.
    void Draw(Graphics::IDrawSurface& surface) override;

private:
    void OnCurveChanged() {} // the picture follows the curve only at the ticks
    void UpdateDisplaySize();
    void AdvanceDisplay();
    // The pixel of a time index and a curve index in the ring.
    uint32_t* Pixel(int time, int curve);
    void ClearBitmap();

    Controls::ICurveViewer& m_viewer;
    Core::TCommand<CGUICurveOverTimeColorMapDrawer> m_changeListener{
        this, &CGUICurveOverTimeColorMapDrawer::OnCurveChanged};
    int m_duration = 5000;
    int m_tickPeriod = 50;
    bool m_running = true;
    Core::CEventProvider m_pausedChanged;
    System::CPreciseCPUWatch m_watch;
    double m_drawnTime = 0;
    int m_writePosition = -1;
    std::unique_ptr<Graphics::CDIBBitmap> m_bitmap;
    Core::C2DSize m_bitmapSize;
    Core::C2DSize m_displaySize;
    int m_historySlot = 0;
    std::vector<std::pair<double, double>> m_history;
};

// Its refresh timer runs while the scope it was built in runs (a retired collection item's map
// costs nothing).
class CGUICurveOverTimeColorMap : public GUI::CLightWidget
{
public:
    // The timer provider is borrowed (null: no ticks); counter null uses the system's.
    explicit CGUICurveOverTimeColorMap(System::ITimerProvider* timers,
                                       Objects::IConstCaptureCurve* curve = nullptr,
                                       const System::IPerformanceCounter* counter = nullptr);
    ~CGUICurveOverTimeColorMap() override;

    void SetRefreshPeriod(int milliseconds);
    Controls::CCurveViewer& GetViewer() { return m_viewer; }
    CGUICurveOverTimeColorMapDrawer& GetDrawer() { return m_drawer; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_drawer; }

    bool IsTimerRunning() const { return m_timerCommand != nullptr; }

private:
    void StartTimer();
    void StopTimer();

    Controls::CCurveViewer m_viewer;
    CGUICurveOverTimeColorMapDrawer m_drawer;
    System::ITimerProvider* m_timers;
    Core::ICommand* m_timerCommand = nullptr;
    int m_period = 0;
    Core::CScopeHooks m_scopeHooks{[this] { StopTimer(); }, [this] { StartTimer(); }};
};

} // namespace Orlo::DataModel::GUIWidgets
