#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "appengine/skin/skin_parser.h"
#include "appengine/ui/skin_widget.h"
#include "core/message_log.h"

// The two measures of a generated skin: the parser alone, and the whole load in one host.
namespace Orlo::AppEngine::BenchSupport {

// The document read by the parser alone, with no handler; items are the skin's elements.
inline void RunParseOnly(benchmark::State& state, const std::string& skin)
{
    CoreUtilities::CMemMessageLog log;
    CSkinParser parser(&log);
    parser.reportUnknownTags = false;
    for (auto _ : state) {
        parser.Reset();
        parser.SetRootElementName("SKIN");
        benchmark::DoNotOptimize(parser.ParseString(skin.c_str()));
        log.Clear();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Loads skin over and over in one host, without a window.
inline void RunLoads(benchmark::State& state, const std::string& skin)
{
    CGUISkinWidget host;
    host.SetShowMessages(false);
    for (auto _ : state) {
        host.UnloadSkin();
        if (!host.LoadSkin(skin.c_str(), 1.0, false))
            state.SkipWithError("the skin did not load");
    }
}

} // namespace Orlo::AppEngine::BenchSupport
