/*
 * Times four ways to obtain a picture: decoding a PNG, asking a manager that already holds it,
 * parsing an SVG, and rasterizing an SVG. The first two share one file and the last two another,
 * so within a pair the difference comes from the cache or from the rendering.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "graphics/cairo_bitmap.h"
#include "graphics/resources_manager.h"
#include "graphics/svg_image.h"
#include "graphics/svg_reader.h"

using namespace Orlo::Graphics;

namespace {

const std::string kIcon = std::string(ORLO_GRAPHICS_TEST_DATA) + "/icon.svg";
const std::string kPng = std::string(ORLO_GRAPHICS_TEST_DATA) + "/opaque4.png";

} // namespace

// Baseline: decoding the PNG file every time.
static void BM_LoadPNGFile(benchmark::State& state)
{
    for (auto _ : state) {
        CBitmapAdapter bitmap(LoadPNGFile(kPng.c_str(), nullptr));
        benchmark::DoNotOptimize(bitmap.GetHandle());
    }
}
BENCHMARK(BM_LoadPNGFile);

// What a widget pays when the picture is cached.
static void BM_CacheHit(benchmark::State& state)
{
    CGraphicResourcesManager manager;
    // This first request pays for loading before timing starts. The result is held until after the
    // loop, so the picture stays in use while each iteration takes and releases its own.
    std::unique_ptr<ISharedBitmap> warm(manager.GetImage(kPng.c_str(), 1.0, nullptr));
    for (auto _ : state) {
        std::unique_ptr<ISharedBitmap> bitmap(manager.GetImage(kPng.c_str(), 1.0, nullptr));
        benchmark::DoNotOptimize(bitmap.get());
    }
}
BENCHMARK(BM_CacheHit);

// Parsing alone against parsing and rendering at the device scale of a zoomed editor.
static void BM_ParseIconSVG(benchmark::State& state)
{
    for (auto _ : state) {
        SVGImage* image = ParseSVGFile(kIcon.c_str(), "px", 96);
        benchmark::DoNotOptimize(image);
        // Freed inside the loop, so the timing covers releasing the parsed image too.
        DeleteSVG(image);
    }
}
BENCHMARK(BM_ParseIconSVG);

static void BM_RasterizeIconSVG(benchmark::State& state)
{
    for (auto _ : state) {
        CBitmapAdapter bitmap(RasterizeSVGFile(kIcon.c_str(), double(state.range(0)), nullptr));
        benchmark::DoNotOptimize(bitmap.GetHandle());
    }
}
BENCHMARK(BM_RasterizeIconSVG)->Arg(1)->Arg(2)->Arg(4);
