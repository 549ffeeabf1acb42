// A module's build from script text of growing size, as a skin's scripts are built: one function
// of n local variables (one declaration a line), n functions, n globals, a switch of n cases. Each
// stays within the compiler's bounds up to 2,000 and is refused past them (the function's block
// past 4,096 statements, the switch past 4,096 branches); the time must not grow with the square
// of n, and the refusal must come as soon as the bound is reached (20,000 locals took 13 s before
// the bounds, and 60,000 crashed). And an engine's shutdown with n properties the application
// registered (a skin's exposed objects), linear in n.

#include "core/message_log.h"
#include "scripting/as_engine.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Orlo::AngelScriptEngine::CASEngine;

std::string Lines(int64_t count, const std::function<std::string(const std::string&)>& line)
{
    std::string text;
    for (int64_t i = 0; i < count; i++)
        text += line(std::to_string(i));
    return text;
}

void Build(benchmark::State& state, const std::string& script)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    for (auto _ : state) {
        CASEngine engine;
        if (!engine.Init(&log, true, false) || !engine.AddScriptCode("bench", script.c_str())) {
            state.SkipWithError("the engine does not start");
            return;
        }
        benchmark::DoNotOptimize(engine.Build());
    }
    state.SetComplexityN(state.range(0));
}

void BM_CompileLocals(benchmark::State& state)
{
    Build(state, "void f() {\n" +
                     Lines(state.range(0), [](const std::string& i) { return "int v" + i + " = " + i + ";\n"; }) +
                     "}\n");
}

void BM_CompileFunctions(benchmark::State& state)
{
    Build(state, Lines(state.range(0), [](const std::string& i) { return "int f" + i + "(int a) { return a + " + i + "; }\n"; }));
}

void BM_CompileGlobals(benchmark::State& state)
{
    Build(state, Lines(state.range(0), [](const std::string& i) { return "int g" + i + " = " + i + ";\n"; }));
}

void BM_CompileSwitch(benchmark::State& state)
{
    Build(state, "int f(int x) { switch (x) {\n" +
                     Lines(state.range(0), [](const std::string& i) { return "case " + i + ": return " + i + ";\n"; }) +
                     "} return 0; }\n");
}

void BM_ShutdownWithRegisteredProperties(benchmark::State& state)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    std::vector<int> values(std::size_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming(); // the registration is not what is measured
        auto engine = std::make_unique<CASEngine>();
        if (!engine->Init(&log, true, false)) {
            state.SkipWithError("the engine does not start");
            return;
        }
        for (std::size_t i = 0; i < values.size(); ++i)
            engine->GetEngine()->RegisterGlobalProperty(("int p" + std::to_string(i)).c_str(), &values[i]);
        state.ResumeTiming();
        engine.reset();
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_CompileLocals)->Arg(200)->Arg(2000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileFunctions)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CompileGlobals)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CompileSwitch)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShutdownWithRegisteredProperties)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
