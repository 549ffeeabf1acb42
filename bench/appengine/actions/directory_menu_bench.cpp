/*
 * Times the refresh of a directory menu over real trees of tiny .wav files. Making the tree,
 * reading the attributes and removing the tree sit outside the timed loop, so only Refresh is
 * measured. The builder is given the address of menu, so menu is declared first and outlives it.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "appengine/actions/directory_menu_builder.h"
#include "core/named_attributes.h"

namespace {

// A folder of count files spread over ten sub-folders.
std::string MakeTree(int count)
{
    const auto root = std::filesystem::temp_directory_path() / ("orlo_menu_bench_" + std::to_string(count));
    // The name is fixed for each count, so a run cut short leaves its tree here; clearing it makes
    // the new tree hold just count files.
    std::filesystem::remove_all(root);
    for (int i = 0; i < count; ++i) {
        // With 500 files, i % 10 puts 50 in each of f0 to f9.
        const auto folder = root / ("f" + std::to_string(i % 10));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / ("sample" + std::to_string(i) + ".wav")) << "x";
    }
    return root.string();
}

// Refresh cost over 500 and 5,000 files: the larger should stay within about 12 times.
void BM_DirectoryMenuRefresh(benchmark::State& state)
{
    const std::string root = MakeTree(int(state.range(0)));
    Orlo::GUI::CPopupMenu menu;
    Orlo::AppEngine::CDirectoryMenuBuilder builder(&menu, Orlo::AppEngine::SDirectoryMenuLimits::Host());
    Orlo::Containers::CNamedAttributes attributes;
    attributes.SetValue("directories", root.c_str());
    attributes.SetValue("file_types", "*.wav");
    attributes.SetValue("root_path", root.c_str());
    builder.ReadAttributes(attributes);
    for (auto _ : state)
        builder.Refresh();
    state.SetComplexityN(state.range(0));
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_DirectoryMenuRefresh)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
