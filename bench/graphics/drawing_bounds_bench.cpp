#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "graphics/bitmap.h"
#include "graphics/draw_surface.h"
#include "graphics/graphics_base.h"

using namespace Orlo::Graphics;

// The worst a skin's script can make one drawing call cost at each bound, on a canvas of 800 by
// 600 pixels: stars of crossing lines (every line crosses nearly every other), a grid of lines
// square to the device, excluded rectangles under a star, a gradient and shrunk pictures over the
// whole canvas. Each iteration is one call (with its path built anew, which costs little).

namespace {

constexpr int kWidth = 800, kHeight = 600;

void AddStar(IDrawPath& path, int count)
{
    const int step = (count - 1) / 2;
    for (int i = 0; i <= count; ++i) {
        const double angle = 6.283185307179586 * double((int64_t(i) * step) % count) / count;
        const double x = 400 + 290 * std::cos(angle), y = 300 + 290 * std::sin(angle);
        if (i == 0)
            path.MoveTo(x, y);
        else
            path.LineTo(x, y);
    }
    path.ClosePath();
}

// Thin bars across and down, as many as the lines given: their crossings make the square of
// their count in boxes.
void AddGrid(IDrawPath& path, int lines)
{
    const int bars = lines / 8;
    for (int i = 0; i < bars; ++i) {
        path.Rectangle(0, i * double(kHeight) / bars, kWidth, kHeight / 2.0 / bars);
        path.Rectangle(i * double(kWidth) / bars, 0, kWidth / 2.0 / bars, kHeight);
    }
}

// A jagged waveform over the canvas width, its points never going back in x: n points of random
// height (a fixed seed). A fill closes it along the bottom, from the bottom left corner on.
void AddWaveform(IDrawPath& path, int count, bool closed)
{
    uint32_t seed = 12345;
    if (closed)
        path.MoveTo(0, kHeight);
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double x = double(i) * kWidth / count, y = double(seed >> 8) / double(1 << 24) * kHeight;
        if (i == 0 && !closed)
            path.MoveTo(x, y);
        else
            path.LineTo(x, y);
    }
    if (closed) {
        path.LineTo(kWidth, kHeight);
        path.ClosePath();
    }
}

// Counts the calls refused: at the bound none is.
class CRefusalCount final : public IDrawRefusalSink
{
public:
    void OnDrawRefused(const char* cause) override
    {
        ++count;
        last = cause;
    }
    int count = 0;
    std::string last;
};

struct SCanvas
{
    explicit SCanvas(benchmark::State& state) : m_state(state) { surface->GetSource().SetRGBA(0, 0, 1, 0.5); }
    ~SCanvas()
    {
        m_state.counters["refused"] = refusals.count;
        if (refusals.count > 0)
            m_state.SetLabel(refusals.last);
    }
    SCanvas(const SCanvas&) = delete;
    SCanvas& operator=(const SCanvas&) = delete;

    CDIBBitmap bitmap{{kWidth, kHeight}, 32};
    std::unique_ptr<IDrawSurface> surface{bitmap.CreateDrawSurface()};
    CRefusalCount refusals;
    CDrawRefusalScope scope{&refusals};

private:
    benchmark::State& m_state;
};

} // namespace

// A fill of a star of n lines (4,000 at the bound).
static void BM_FillStar(benchmark::State& state)
{
    SCanvas c(state);
    for (auto _ : state) {
        c.surface->GetPath().NewPath();
        AddStar(c.surface->GetPath(), int(state.range(0)));
        c.surface->Fill();
    }
}
BENCHMARK(BM_FillStar)->Arg(1001)->Arg(3999)->Unit(benchmark::kMillisecond);

// A paint through a clip of a star of n lines (4,000 at the bound).
static void BM_PaintInStar(benchmark::State& state)
{
    SCanvas c(state);
    for (auto _ : state) {
        c.surface->Save();
        c.surface->GetPath().NewPath();
        AddStar(c.surface->GetPath(), int(state.range(0)));
        c.surface->Clip();
        c.surface->Paint();
        c.surface->Restore();
    }
}
BENCHMARK(BM_PaintInStar)->Arg(3999)->Unit(benchmark::kMillisecond);

// A stroke of a star of n lines (2,000 at the bound: a stroke counts twice).
static void BM_StrokeStar(benchmark::State& state)
{
    SCanvas c(state);
    for (auto _ : state) {
        c.surface->GetPath().NewPath();
        AddStar(c.surface->GetPath(), int(state.range(0)));
        c.surface->Stroke();
    }
}
BENCHMARK(BM_StrokeStar)->Arg(1999)->Unit(benchmark::kMillisecond);

// A paint through two clips of stars of n lines each (500 at the bound of pairs).
static void BM_PaintInTwoStars(benchmark::State& state)
{
    SCanvas c(state);
    for (auto _ : state) {
        c.surface->Save();
        for (int k = 0; k < 2; ++k) {
            c.surface->GetPath().NewPath();
            AddStar(c.surface->GetPath(), int(state.range(0)));
            c.surface->Clip();
        }
        c.surface->Paint();
        c.surface->Restore();
    }
}
BENCHMARK(BM_PaintInTwoStars)->Arg(499)->Unit(benchmark::kMillisecond);

// A fill of a star of n lines under 20 excluded rectangles (950 at the bound).
static void BM_FillStarUnderExclusions(benchmark::State& state)
{
    SCanvas c(state);
    for (auto _ : state) {
        c.surface->Save();
        for (int k = 0; k < 20; ++k)
            ExcludeRectFromClip(*c.surface, {(k * 37) % 790, (k * 53) % 590, k % 50 + 2, k % 40 + 2});
        c.surface->GetPath().NewPath();
        AddStar(c.surface->GetPath(), int(state.range(0)));
        c.surface->Fill();
        c.surface->Restore();
    }
}
BENCHMARK(BM_FillStarUnderExclusions)->Arg(949)->Unit(benchmark::kMillisecond);

// A paint through a clip of a grid of n lines square to the device (2,000 at the bound).
static void BM_PaintInGrid(benchmark::State& state)
{
    SCanvas c(state);
    c.surface->GetSettings().SetFillRule(1);
    for (auto _ : state) {
        c.surface->Save();
        c.surface->GetPath().NewPath();
        AddGrid(c.surface->GetPath(), int(state.range(0)));
        c.surface->Clip();
        c.surface->Paint();
        c.surface->Restore();
    }
}
BENCHMARK(BM_PaintInGrid)->Arg(2000)->Unit(benchmark::kMillisecond);

// A paint of a gradient of n stops, reflected over stripes a pixel wide (1,024 at the bound).
static void BM_PaintGradient(benchmark::State& state)
{
    SCanvas c(state);
    std::unique_ptr<IGradientDrawPattern> gradient(c.surface->GetPatternFactory().CreateRadialGradient(400, 300, 0, 401, 300, 1));
    for (int i = 0; i < state.range(0); ++i)
        gradient->AddColorStopRGBA(double(i) / double(state.range(0)), i % 3 / 2.0, i % 5 / 4.0, 1, i % 2 ? 1 : 0.5);
    gradient->SetExtend(2);
    for (auto _ : state) {
        gradient->SetAsSource();
        c.surface->Paint();
    }
}
BENCHMARK(BM_PaintGradient)->Arg(1024)->Unit(benchmark::kMillisecond);

// A paint of a picture shrunk so that the canvas takes about the bound's samples: the good filter
// under a shrink of 2.8 (8 samples a pixel), the best under 1.4.
static void BM_PaintShrunkPicture(benchmark::State& state)
{
    SCanvas c(state);
    CDIBBitmap picture({64, 64}, 32);
    {
        std::unique_ptr<IDrawSurface> inner(picture.CreateDrawSurface());
        inner->GetSource().SetRGBA(0.5, 0.2, 0.9, 0.7);
        inner->Paint();
    }
    const int filter = int(state.range(0));
    const double shrink = filter == 2 ? 1.4 : 2.8;
    for (auto _ : state) {
        c.surface->Save();
        c.surface->GetTransform().Scale(1 / shrink, 1 / shrink);
        c.surface->GetTransform().Rotate(17);
        c.surface->GetSource().SetBitmap(picture, 0, 0, 1, filter);
        c.surface->Paint();
        c.surface->Restore();
    }
}
BENCHMARK(BM_PaintShrunkPicture)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A text of a million bytes, the bound, drawn and measured.
static void BM_TextOfAMillionBytes(benchmark::State& state)
{
    SCanvas c(state);
    const std::string text(1000000, 'W');
    c.surface->GetFont().SetFontSize(double(state.range(0)));
    for (auto _ : state) {
        c.surface->GetPath().MoveTo(0, 300);
        c.surface->ShowText(text.c_str());
        benchmark::DoNotOptimize(c.surface->GetFont().GetTextSize(text.c_str(), 0));
    }
}
BENCHMARK(BM_TextOfAMillionBytes)->Arg(12)->Arg(250)->Unit(benchmark::kMillisecond);

// Waveforms: range(0) points, range(1) the line width (0 fills), under range(2) = 0 no clip, 1 a
// rectangle, 2 a circle, 3 a star of 499 lines, n > 3 n excluded bars across the canvas. At the
// bounds: a fill of 9,995 points and a stroke of 5,000 alone or under a rectangle; under any other
// clip as any path (all its segments in the pairs).
static void BM_Waveform(benchmark::State& state)
{
    SCanvas c(state);
    const int points = int(state.range(0)), width = int(state.range(1)), clip = int(state.range(2));
    c.surface->GetSettings().SetLineWidth(width);
    for (auto _ : state) {
        c.surface->Save();
        c.surface->GetPath().NewPath();
        if (clip == 1)
            c.surface->GetPath().Rectangle(10, 10, kWidth - 20, kHeight - 20);
        else if (clip == 2)
            c.surface->GetPath().Arc(400, 300, 290, 0, 360);
        else if (clip == 3)
            AddStar(c.surface->GetPath(), 499);
        if (clip >= 1 && clip <= 3)
            c.surface->Clip();
        for (int k = 0; clip > 3 && k < clip; ++k)
            ExcludeRectFromClip(*c.surface, {0, k * kHeight / clip, kWidth, 2});
        c.surface->GetPath().NewPath();
        AddWaveform(c.surface->GetPath(), points, width == 0);
        if (width == 0)
            c.surface->Fill();
        else
            c.surface->Stroke();
        c.surface->Restore();
    }
}
BENCHMARK(BM_Waveform)
    ->Args({4096, 1, 0})
    ->Args({4096, 10, 0})
    ->Args({4096, 0, 0})
    ->Args({5000, 1, 0})
    ->Args({5000, 10, 0})
    ->Args({9995, 0, 0})
    ->Args({5000, 10, 1})
    ->Args({9995, 0, 1})
    ->Args({499, 10, 4})
    ->Args({998, 0, 4})
    ->Args({400, 10, 2})
    ->Args({800, 0, 2})
    ->Args({250, 10, 3})
    ->Args({250, 0, 3})
    ->Unit(benchmark::kMillisecond);

// The same jagged points, all on one vertical line (x never goes back, so they count as a
// waveform): range(0) points, range(1) the line width (0 fills).
static void BM_WaveformOnOneLine(benchmark::State& state)
{
    SCanvas c(state);
    const int points = int(state.range(0)), width = int(state.range(1));
    c.surface->GetSettings().SetLineWidth(width);
    for (auto _ : state) {
        c.surface->GetPath().NewPath();
        uint32_t seed = 12345;
        for (int i = 0; i < points; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double y = double(seed >> 8) / double(1 << 24) * kHeight;
            if (i == 0)
                c.surface->GetPath().MoveTo(400, y);
            else
                c.surface->GetPath().LineTo(400, y);
        }
        if (width == 0)
            c.surface->Fill();
        else
            c.surface->Stroke();
    }
}
BENCHMARK(BM_WaveformOnOneLine)->Args({5000, 1})->Args({5000, 10})->Args({9995, 0})->Unit(benchmark::kMillisecond);
