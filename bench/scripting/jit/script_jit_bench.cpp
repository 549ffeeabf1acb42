// The same scripts interpreted and compiled in one run: each benchmark reports the time of one
// mode; the Speedup benchmarks report interpreted time / compiled time (option word 0, with suspend
// checks) and the cost of the suspend checks (option 0 time / option 1 time), from the medians of
// interleaved rounds of thread CPU time (the best rounds too). Compiled code calls registered
// functions directly, as the engines' own compiler does.

#include "scripting/jit/compiler.h"

#include <angelscript.h>
#include <scriptarray.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace AngelScript;
using Orlo::ScriptJit::asCJITCompiler;

const char* const kScripts = R"(
int sumLoop() { int s = 0; for (int i = 0; i < 200000; i++) { s += i ^ (s >> 3); } return s; }
double polynomial() { double s = 0; for (int i = 0; i < 100000; i++) { double x = i * 0.001; s += ((0.5 * x - 1.25) * x + 2.0) * x - 3.5; } return s; }
int nested() { array<int> a(200); for (uint i = 0; i < a.length(); i++) a[i] = i; int s = 0; for (int k = 0; k < 50; k++) for (uint i = 0; i < a.length(); i++) s += a[i] * k; return s; }
int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
int recursive() { return fib(20); }
)";

const char* const kFunctions[] = {"sumLoop", "polynomial", "nested", "recursive"};

enum Mode
{
    Interpreted,
    Compiled,
    CompiledWithoutSuspendChecks
};

class Engine
{
public:
    explicit Engine(Mode mode)
    {
        engine = asCreateScriptEngine();
        if (mode != Interpreted) {
            jit = std::make_unique<asCJITCompiler>(mode == Compiled ? 0u : Orlo::ScriptJit::NoSuspendChecks);
            jit->SetDirectCallFilter([](asIScriptFunction*) { return true; });
            engine->SetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS, 1);
            engine->SetJITCompiler(jit.get());
        }
        RegisterScriptArray(engine, true);
        asIScriptModule* module = engine->GetModule("bench", asGM_ALWAYS_CREATE);
        module->AddScriptSection("bench", kScripts);
        if (module->Build() < 0)
            throw std::runtime_error("bench scripts do not build");
        context = engine->CreateContext();
    }
    ~Engine()
    {
        context->Release();
        engine->ShutDownAndRelease();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void Run(const char* name)
    {
        context->Prepare(engine->GetModule("bench")->GetFunctionByName(name));
        if (context->Execute() != asEXECUTION_FINISHED)
            throw std::runtime_error("bench script failed");
        benchmark::DoNotOptimize(context->GetReturnQWord());
    }

    // CPU time of this thread: on a shared machine the wall clock also counts other programs.
    double Seconds(const char* name, int repeats)
    {
        const double start = ThreadSeconds();
        for (int i = 0; i < repeats; ++i)
            Run(name);
        return ThreadSeconds() - start;
    }

    static double ThreadSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }

    asIScriptEngine* engine = nullptr;
    asIScriptContext* context = nullptr;
    std::unique_ptr<asCJITCompiler> jit;
};

void BM_Script(benchmark::State& state)
{
    Engine engine(static_cast<Mode>(state.range(1)));
    const char* name = kFunctions[state.range(0)];
    state.SetLabel(std::string(name) + (state.range(1) == Interpreted ? " interpreted"
                                        : state.range(1) == Compiled  ? " compiled"
                                                                      : " compiled, no suspend checks"));
    for (auto _ : state)
        engine.Run(name);
}
BENCHMARK(BM_Script)
    ->ArgsProduct({{0, 1, 2, 3}, {Interpreted, Compiled, CompiledWithoutSuspendChecks}})
    ->Unit(benchmark::kMillisecond);

void BM_Speedup(benchmark::State& state)
{
    Engine interpreted(Interpreted);
    Engine compiled(Compiled);
    Engine unchecked(CompiledWithoutSuspendChecks);
    const char* name = kFunctions[state.range(0)];
    state.SetLabel(name);
    // Interleaved rounds, so that a busy spell of the machine weighs on every mode alike.
    std::vector<double> ti, tc, tu;
    for (auto _ : state) {
        ti.push_back(interpreted.Seconds(name, 3));
        tc.push_back(compiled.Seconds(name, 3));
        tu.push_back(unchecked.Seconds(name, 3));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    state.counters["compiled_vs_interpreted"] = median(ti) / median(tc);
    state.counters["suspend_check_cost"] = median(tc) / median(tu);
    state.counters["best_compiled_vs_interpreted"] = best(ti) / best(tc);
}
BENCHMARK(BM_Speedup)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(21);

// A module of n functions, each calling the 64 defined after it (every call waits for its
// callee's code), compiled and released: linear in the call sites (a release scanned every
// pending one: 4,096 functions took 23 s to unload).
void BM_CompileAndRelease(benchmark::State& state)
{
    const int functions = static_cast<int>(state.range(0));
    std::string code;
    for (int i = 0; i < functions; ++i) {
        code += "int f" + std::to_string(i) + "(int x) { if (x <= 0) return 0; int s = 0;";
        for (int j = i + 1; j <= i + 64 && j < functions; ++j)
            code += " s += f" + std::to_string(j) + "(x - 1);";
        code += " return s; }\n";
    }
    for (auto _ : state) {
        asIScriptEngine* engine = asCreateScriptEngine();
        auto jit = std::make_unique<asCJITCompiler>(0u);
        engine->SetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS, 1);
        engine->SetJITCompiler(jit.get());
        asIScriptModule* module = engine->GetModule("calls", asGM_ALWAYS_CREATE);
        module->AddScriptSection("calls", code.c_str());
        if (module->Build() < 0)
            throw std::runtime_error("bench calls do not build");
        module->Discard();
        engine->ShutDownAndRelease();
    }
    state.SetComplexityN(functions);
}
BENCHMARK(BM_CompileAndRelease)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
