#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/fonts.h"

using namespace Orlo::Graphics;

namespace {

// A skin's own fonts, each a copy of one small system font under a name of its own.
std::vector<std::string> FontCopies(int count)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orlo_fonts_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path path = folder / ("f" + std::to_string(i) + ".ttf");
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf", path,
                                   std::filesystem::copy_options::overwrite_existing);
        paths.push_back(path.string());
    }
    return paths;
}

} // namespace

// Loading and unloading a skin of n fonts: each file should be read once, not once for every
// font added after it.
static void BM_AddAndRemovePrivateFonts(benchmark::State& state)
{
    const std::vector<std::string> paths = FontCopies(int(state.range(0)));
    for (auto _ : state) {
        for (const std::string& path : paths)
            benchmark::DoNotOptimize(AddPrivateFont(path.c_str()));
        for (const std::string& path : paths)
            RemovePrivateFont(path.c_str());
    }
    std::filesystem::remove_all(std::filesystem::path(paths.front()).parent_path());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddAndRemovePrivateFonts)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond)->Complexity();
