/*
 * Paints a surface, or the recent past of a curve, as gradient colours in a bitmap stretched over
 * the widget. The shared core keeps the settings and turns a pixel extent into a sample count. The
 * surface drawer recomputes its samples in Draw, within a budget. The curve drawer works in two
 * halves: timer ticks write new columns into a ring bitmap, and Draw copies the ring out in two
 * pieces, oldest first. Its write position, history and drawn time belong together and are reset
 * together.
 */
#include "datamodel/guiwidgets/colour_maps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/work_clock.h"
#include "datamodel/guiwidgets/colour_scale_widget.h"
#include "gui/drawing_routines.h"
#include "gui/sample_budget.h"

namespace Orlo::DataModel::GUIWidgets {

CColorMapDrawerCore::CColorMapDrawerCore(Controls::IParamViewerConfig& x, Controls::IParamViewerConfig& y,
                                         Core::IEventProvider* zoomChanged)
    : m_xConfig(x), m_yConfig(y), m_zoomChanged(zoomChanged)
{
    // Resizing and zooming share one listener. The zoom event is used again in the destructor, so
    // it must outlive the drawer.
    GetSizeChangedEvent()->AddListener(&m_extraPixelsListener);
    m_zoomChanged->AddListener(&m_extraPixelsListener);
}

CColorMapDrawerCore::~CColorMapDrawerCore()
{
    m_zoomChanged->Disconnect(&m_extraPixelsListener);
    GetSizeChangedEvent()->Disconnect(&m_extraPixelsListener);
}

void CColorMapDrawerCore::SetLowColor(const Core::CColor& color)
{
    if (color == m_low)
        return;
    m_low = color;
    m_gradient.SetStartColor(color.red, color.green, color.blue);
    m_settingsChanged.Notify();
}

void CColorMapDrawerCore::SetHighColor(const Core::CColor& color)
{
    if (color == m_high)
        return;
    m_high = color;
    m_gradient.SetEndColor(color.red, color.green, color.blue);
    m_settingsChanged.Notify();
}

void CColorMapDrawerCore::SetSampleRate(float rate)
{
    // Zero, negative and NaN rates all become 0. Limiting comes before the comparison, so
    // repeating a rate above kMaxSampleRate notifies no one.
    rate = rate > 0 ? std::min(rate, kMaxSampleRate) : 0.0f;
    if (rate == m_sampleRate)
        return;
    m_sampleRate = rate;
    m_settingsChanged.Notify();
}

void CColorMapDrawerCore::SetAntiAlias(bool antiAlias)
{
    if (antiAlias == m_antiAlias)
        return;
    m_antiAlias = antiAlias;
    m_settingsChanged.Notify();
}

bool CColorMapDrawerCore::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

int CColorMapDrawerCore::SampleCount(int extent) const
{
    return LimitBitmapSide(std::trunc(float(extent) * m_sampleRate), extent);
}

namespace {

// A count of positions, rounded, or fallback when the configuration has none.
double PositionsOr(const Controls::IParamViewerConfig& config, double fallback)
{
    // -1 marks a configuration without a count; 12.6 visible positions become trunc(13.1) = 13.
    const double visible = config.GetVisiblePositionsCount();
    return visible != -1 ? std::trunc(visible + 0.5) : fallback;
}

} // namespace

CGUISurfaceColorMapDrawer::CGUISurfaceColorMapDrawer(Controls::ISurfaceViewer& viewer)
    : CColorMapDrawerCore(viewer.GetXConfig(), viewer.GetYConfig(), viewer.GetZoomChangedEvent()),
      m_viewer(viewer)
{
    m_viewer.GetChangedEvent()->AddListener(&m_redrawListener);
}

CGUISurfaceColorMapDrawer::~CGUISurfaceColorMapDrawer()
{
    m_viewer.GetChangedEvent()->Disconnect(&m_redrawListener);
}

void CGUISurfaceColorMapDrawer::SetOrientation(int orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    InvalidateAll();
}

void CGUISurfaceColorMapDrawer::Draw(Graphics::IDrawSurface& surface)
{
    const Core::C2DSize size = GetSize();
    const bool turned = m_orientation == 1;
    // Counts from the widget's width and height (or the axes' positions), exchanged when turned:
    // a continuous x axis is then sampled as often as the width has pixels, along the height.
    int nx = LimitBitmapSide(PositionsOr(m_viewer.GetXConfig(), SampleCount(size.width)), size.width);
    int ny = LimitBitmapSide(PositionsOr(m_viewer.GetYConfig(), SampleCount(size.height)), size.height);
    // Past the paint's budget of samples, fewer of them each way, stretched over the widget.
    const uint64_t wanted = uint64_t(std::max(nx, 0)) * uint64_t(std::max(ny, 0));
    const uint64_t granted = GUI::CSampleBudget::TakeUpTo(wanted, Controls::CountSampleSteps(m_viewer));
    if (granted < wanted) {
        // The root shares the cut between both sides: 400 x 300 wanted and 30000 granted gives
        // sqrt(0.25) = 0.5, so 200 x 150. With nothing wanted this branch is not reached, so there
        // is no division by zero.
        const double scale = std::sqrt(double(granted) / double(wanted));
        nx = int(nx * scale);
        ny = int(ny * scale);
    }
    if (turned)
        std::swap(nx, ny);
    const int needWidth = std::min(std::max(nx, size.width), kMaxBitmapSide);
    const int needHeight = std::min(std::max(ny, size.height), kMaxBitmapSide);
    // A bitmap that is already large enough is kept, so rows lie m_bitmapSize.width apart, not nx.
    // The pixel pointer is fetched after this point because Resize may replace the memory.
    if (m_bitmapSize.width < needWidth || m_bitmapSize.height < needHeight) {
        m_bitmapSize = {needWidth, needHeight};
        m_bitmap.Resize(m_bitmapSize);
    }
    auto* pixels = static_cast<uint32_t*>(m_bitmap.GetBits());
    // Both counts must exceed 1, since the positions divide by nx - 1 and ny - 1.
    if (nx > 1 && ny > 1 && pixels) {
        // Opacity goes into the pixels here, which is why the image is drawn with 1.0 below.
        const uint8_t alpha = OpacityToAlpha(m_opacity);
        uint8_t red = 0, green = 0, blue = 0;
        for (int i = 0; i < nx; ++i) {
            // A row of the bitmap evaluates the surface at each pixel: past the turn's limit the
            // rows not made keep what they showed.
            if (!Core::WorkCheck("a pixel row of a colour map", uint64_t(ny) * Core::kEvaluationWeight))
                break;
            const double u = double(i) / (nx - 1);
            for (int r = ny - 1; r >= 0; --r) {
                // The last row in use is v = 0 and row 0 is v = 1. When turned, v is the surface's
                // x and u its y.
                const double v = double(ny - 1 - r) / (ny - 1);
                const double z = turned ? m_viewer.GetSurfacePosition(v, u, true)
                                        : m_viewer.GetSurfacePosition(u, v, true);
                m_gradient.GetColor(z, red, green, blue);
                pixels[size_t(r) * m_bitmapSize.width + i] = PremultipliedPixel(alpha, red, green, blue);
            }
        }
    }
    if (nx < 1 || ny < 1 || !pixels)
        return;
    surface.GetSettings().SetAntialias(4);
    Graphics::DrawImageRect(surface, m_bitmap, {0, 0, nx, ny}, {0, 0, size.width, size.height}, 4, 1.0,
                            false);
}

CGUISurfaceColorMap::CGUISurfaceColorMap(Objects::IConstCaptureSurface* surface)
    : m_viewer(surface), m_drawer(m_viewer)
{
    SetMouseSensitive(false);
    ConnectGraphics();
}

CGUISurfaceColorMap::~CGUISurfaceColorMap()
{
    // Runs while the viewer and drawer still exist; as members they are destroyed after this body.
    DisconnectGraphics();
}

CGUICurveOverTimeColorMapDrawer::CGUICurveOverTimeColorMapDrawer(Controls::ICurveViewer& viewer,
                                                                 const System::IPerformanceCounter* counter)
    : CColorMapDrawerCore(viewer.GetXConfig(), viewer.GetYConfig(), viewer.GetZoomChangedEvent()),
      m_viewer(viewer), m_watch(counter)
{
    m_viewer.GetChangedEvent()->AddListener(&m_changeListener);
    ResetDisplay();
}

CGUICurveOverTimeColorMapDrawer::~CGUICurveOverTimeColorMapDrawer()
{
    m_viewer.GetChangedEvent()->Disconnect(&m_changeListener);
}

void CGUICurveOverTimeColorMapDrawer::SetOrientation(int orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    // Orientation decides which side of the bitmap is time, so the old pixels are cleared rather
    // than reread.
    ResetDisplay();
    InvalidateAll();
}

void CGUICurveOverTimeColorMapDrawer::SetDuration(int milliseconds)
{
    if (milliseconds == m_duration)
        return;
    m_duration = milliseconds;
    ResetDisplay();
    InvalidateAll();
}

void CGUICurveOverTimeColorMapDrawer::SetTickPeriod(int milliseconds)
{
    // At least 1, because UpdateDisplaySize divides by it.
    m_tickPeriod = std::max(milliseconds, 1);
}

void CGUICurveOverTimeColorMapDrawer::SetPaused(bool paused)
{
    if (paused == !m_running)
        return;
    m_running = !paused;
    // The watch keeps running during a pause, so without the reset the first tick would owe
    // columns for the whole of it. Pausing itself leaves the picture standing.
    if (m_running)
        ResetDisplay();
    m_pausedChanged.Notify();
}

void CGUICurveOverTimeColorMapDrawer::ClearBitmap()
{
    if (m_bitmap && m_bitmap->GetBits())
        std::memset(m_bitmap->GetBits(), 0, size_t(m_bitmapSize.width) * m_bitmapSize.height * 4);
}

void CGUICurveOverTimeColorMapDrawer::ResetDisplay()
{
    m_watch.Reset();
    m_watch.Start();
    ClearBitmap();
    for (auto& entry : m_history)
        entry = {0.0, 0.0};
    m_historySlot = 0;
    // The drawn time is measured on the watch, so both go back to 0 together; the -1 below says
    // nothing is written yet and makes Draw return.
    m_drawnTime = 0;
    m_writePosition = -1;
}

uint32_t* CGUICurveOverTimeColorMapDrawer::Pixel(int time, int curve)
{
    // Orientation 1 stores one time step per row. Otherwise a step is a column, with curve
    // position 0 in the last displayed row: at height 100 and a bitmap width of 200, time 3 and
    // curve 0 is pixel 99 * 200 + 3 = 19803.
    auto* pixels = static_cast<uint32_t*>(m_bitmap->GetBits());
    if (m_orientation == 1)
        return pixels + size_t(time) * m_bitmapSize.width + curve;
    return pixels + size_t(m_displaySize.height - 1 - curve) * m_bitmapSize.width + time;
}

void CGUICurveOverTimeColorMapDrawer::UpdateDisplaySize()
{
    const Core::C2DSize size = GetSize();
    const bool vertical = m_orientation == 1;
    // In (time, curve) order.
    const int timeExtent = vertical ? size.height : size.width;
    const int curveExtent = vertical ? size.width : size.height;
    int time = SampleCount(timeExtent);
    int curve = SampleCount(curveExtent);
    int bitmapCurve = curve;
    const Controls::IParamViewerConfig& x = m_viewer.GetXConfig();
    if (x.GetVisiblePositionsCount() != -1) {
        curve = LimitBitmapSide(std::trunc(x.GetVisiblePositionsCount() + 0.5), curveExtent);
        bitmapCurve = LimitBitmapSide(std::trunc(x.GetZoomedPositionsCount() + 0.5), curveExtent);
        // The bitmap holds the zoomed count and the display the visible one; the minimum keeps
        // Pixel inside the bitmap.
        curve = std::min(curve, bitmapCurve);
    }
    // A tick writes time * period / duration columns of curve pixels each.
    const double tickColumns = double(kTickPixels) / std::max(curve, 1) * m_duration / m_tickPeriod;
    // 100 curve pixels, a duration of 10000 and a period of 50 allow kTickPixels / 100 * 200
    // columns. The limit is cast only when smaller than time, so a large one cannot overflow int;
    // AdvanceDisplay needs at least 2.
    if (time > tickColumns)
        time = std::max(2, int(tickColumns));
    const Core::C2DSize bitmapSize =
        vertical ? Core::C2DSize{bitmapCurve, time} : Core::C2DSize{time, bitmapCurve};
    if (bitmapSize != m_bitmapSize) {
        const Core::C2DSize oldSize = m_bitmapSize;
        const int oldTime = vertical ? oldSize.height : oldSize.width;
        auto bitmap = std::make_unique<Graphics::CDIBBitmap>(bitmapSize, 32);
        if (bitmap->GetBits()) {
            std::memset(bitmap->GetBits(), 0, size_t(bitmapSize.width) * bitmapSize.height * 4);
            if (m_bitmap && oldSize.width > 0 && oldSize.height > 0) {
                std::unique_ptr<Graphics::IDrawSurface> target(bitmap->CreateDrawSurface());
                if (target) {
                    Graphics::DrawImageRect(*target, *m_bitmap, {0, 0, oldSize.width, oldSize.height},
                                            {0, 0, bitmapSize.width, bitmapSize.height}, 4, 1.0, true);
                    target->Flush();
                }
            }
        }
        m_bitmap = std::move(bitmap);
        m_bitmapSize = bitmapSize;
        // Position 150 of 200 columns becomes 75 of 100. The product is formed in 64 bits, so it
        // cannot overflow int.
        if (oldTime > 0)
            m_writePosition = int(int64_t(m_writePosition) * time / oldTime);
        // Resample both history values of every curve position.
        const bool wasEmpty = m_history.empty();
        std::vector<std::pair<double, double>> history(size_t(std::max(bitmapCurve, 0)));
        const size_t oldCount = m_history.size();
        if (oldCount > 0) {
            for (size_t i = 0; i < history.size(); ++i) {
                // Linear interpolation: from 4 entries to 8, i = 3 gives at = 1.5, halfway between
                // entries 1 and 2; i = 7 gives 3.5, where next stops at entry 3 and its value is
                // held.
                const double at = double(i) * oldCount / history.size();
                const size_t k = std::min(size_t(at), oldCount - 1);
                const size_t next = std::min(k + 1, oldCount - 1);
                const double f = at - double(k);
                history[i].first = m_history[k].first + (m_history[next].first - m_history[k].first) * f;
                history[i].second = m_history[k].second + (m_history[next].second - m_history[k].second) * f;
            }
        }
        m_history = std::move(history);
        // The first history restarts the watch, so time before the display had a size is not owed
        // as columns.
        if (wasEmpty)
            ResetDisplay();
    }
    m_displaySize = vertical ? Core::C2DSize{curve, time} : Core::C2DSize{time, curve};
}

void CGUICurveOverTimeColorMapDrawer::OnRefreshTimer()
{
    if (!m_running)
        return;
    UpdateDisplaySize();
    // AdvanceDisplay divides by the duration and by the curve count less one, hence these bounds.
    if (m_displaySize.width > 1 && m_displaySize.height > 1 && m_duration > 0) {
        AdvanceDisplay();
        InvalidateAll();
    }
}

void CGUICurveOverTimeColorMapDrawer::AdvanceDisplay()
{
    const bool vertical = m_orientation == 1;
    const int T = vertical ? m_displaySize.height : m_displaySize.width;
    const int N = std::min(vertical ? m_displaySize.width : m_displaySize.height, int(m_history.size()));
    if (!m_bitmap || !m_bitmap->GetBits() || T < 2 || N < 2)
        return;
    const int P = std::max(m_writePosition, 0);
    const double elapsed = m_watch.GetElapsedMilliseconds();
    // The columns due, counted in double: a long stall never overflows.
    const double k = std::trunc((elapsed - m_drawnTime) / m_duration * T + 0.5);
    if (!(k > 0))
        return;
    // Only whole columns count as drawn and the rest carries over: with T = 200 and a duration of
    // 10000 a column lasts 50 ms, so 160 ms gives trunc(3.7) = 3 columns, 150 ms drawn and 10 ms
    // left for the next tick.
    m_drawnTime += m_duration * k / T;
    // The ring wraps: P = 190, k = 15 and T = 200 give g = 5. fmod works in double because k may
    // exceed an int.
    const int g = int(std::fmod(P + k, double(T)));
    // A whole number of spans due still writes: one fade over the whole display.
    const bool wholeDisplay = k >= T;
    if (g == P && !wholeDisplay)
        return;

    m_historySlot ^= 1;
    const int newest = m_historySlot;
    auto slot = [](std::pair<double, double>& entry, int which) -> double& {
        return which == 0 ? entry.first : entry.second;
    };
    uint8_t red = 0, green = 0, blue = 0;
    for (int i = 0; i < N; ++i) {
        if (!Core::WorkCheck("a pixel row of a colour map", Core::kEvaluationWeight))
            break;
        // The curve is evaluated once per position in a tick; the columns between are blended from
        // the history, so their work check below carries no evaluation weight.
        const double v = m_viewer.GetCurvePosition(double(i) / (N - 1), true);
        slot(m_history[i], newest) = v;
        m_gradient.GetColor(v, red, green, blue);
        *Pixel(g, i) = PremultipliedPixel(255, red, green, blue);
    }
    // The columns between the last sample and the new one, oldest first; at most T - 1 of them.
    const int between = wholeDisplay ? T - 1 : int(k) - 1;
    const int start = wholeDisplay ? g + 1 : P + 1;
    for (int m = 0; m < between; ++m) {
        if (!Core::WorkCheck("a pixel row of a colour map", uint64_t(N)))
            break;
        const int column = (start + m) % T;
        // With two columns between, t is 1/3 and 2/3, so they lead from the previous values to the
        // newest in column g.
        const double t = double(m + 1) / (between + 1);
        red = green = blue = 0;
        for (int i = 0; i < N; ++i) {
            const double previous = slot(m_history[i], newest ^ 1);
            const double v = previous + (slot(m_history[i], newest) - previous) * t;
            m_gradient.GetColor(v, red, green, blue);
            *Pixel(column, i) = PremultipliedPixel(255, red, green, blue);
        }
    }
    // Moves on even if a work check cut the loops short, since m_drawnTime has already counted
    // these columns.
    m_writePosition = g;
}

void CGUICurveOverTimeColorMapDrawer::Draw(Graphics::IDrawSurface& surface)
{
    UpdateDisplaySize();
    if (m_writePosition < 0 || !m_bitmap)
        return;
    const Core::C2DSize size = GetSize();
    const bool vertical = m_orientation == 1;
    const int T = vertical ? m_displaySize.height : m_displaySize.width;
    const int N = vertical ? m_displaySize.width : m_displaySize.height;
    if (T < 1 || N < 1)
        return;
    const int P = std::min(m_writePosition, T - 1);
    const int along = vertical ? size.height : size.width;
    const double s = double(along) / T;
    // Steps 0 to P end with the newest and go to the far end; P + 1 to T - 1 are older and go
    // before them. With T = 200, width 400 and P = 49, a = 100: the first piece covers x 300 to
    // 400, the second 0 to 300.
    const int a = int(std::trunc((P + 1) * s + 0.5));
    if (vertical) {
        // Ticks write their pixels with alpha 255, so opacity is applied here and can change
        // without rewriting the past.
        Graphics::DrawImageRect(surface, *m_bitmap, {0, 0, N, P + 1}, {0, size.height - a, size.width, a}, 4,
                                m_opacity, true);
        Graphics::DrawImageRect(surface, *m_bitmap, {0, P + 1, N, T - P - 1},
                                {0, 0, size.width, size.height - a}, 4, m_opacity, true);
    } else {
        Graphics::DrawImageRect(surface, *m_bitmap, {0, 0, P + 1, N}, {size.width - a, 0, a, size.height}, 4,
                                m_opacity, true);
        Graphics::DrawImageRect(surface, *m_bitmap, {P + 1, 0, T - P - 1, N},
                                {0, 0, size.width - a, size.height}, 4, m_opacity, true);
    }
}

CGUICurveOverTimeColorMap::CGUICurveOverTimeColorMap(System::ITimerProvider* timers,
                                                     Objects::IConstCaptureCurve* curve,
                                                     const System::IPerformanceCounter* counter)
    : m_viewer(curve), m_drawer(m_viewer, counter), m_timers(timers)
{
    SetMouseSensitive(false);
    ConnectGraphics();
    SetRefreshPeriod(50);
}

CGUICurveOverTimeColorMap::~CGUICurveOverTimeColorMap()
{
    // The timer command points at m_drawer, so it must go before the drawer does.
    StopTimer();
    DisconnectGraphics();
}

void CGUICurveOverTimeColorMap::SetRefreshPeriod(int milliseconds)
{
    if (milliseconds == m_period)
        return;
    m_period = milliseconds;
    m_drawer.SetTickPeriod(milliseconds);
    // The period is handed over in AddTimer, so a running timer must be added again to change it;
    // outside a running scope none is started.
    StopTimer();
    if (m_scopeHooks.IsScopeRunning())
        StartTimer();
}

void CGUICurveOverTimeColorMap::StartTimer()
{
    // The check on m_timerCommand keeps it to one timer at a time.
    if (!m_timers || m_timerCommand)
        return;
    m_timerCommand = new Core::TCommand<CGUICurveOverTimeColorMapDrawer>(
        &m_drawer, &CGUICurveOverTimeColorMapDrawer::OnRefreshTimer);
    m_timers->AddTimer(m_period, m_timerCommand);
}

void CGUICurveOverTimeColorMap::StopTimer()
{
    if (m_timers && m_timerCommand)
        m_timers->RemoveTimer(m_timerCommand, true);
    m_timerCommand = nullptr;
}

} // namespace Orlo::DataModel::GUIWidgets
