#include <benchmark/benchmark.h>

#include "bench/core/xml_round_trip.h"
#include "math/function.h"
#include "math/swept_values.h"

namespace {

using Orlo::Math::CSweptValues;

// A full ring of n recorded doubles, as hosts save with every state. Per-value cost should not
// grow with n.
void RoundTrip(benchmark::State& state, bool throughFile)
{
    CSweptValues source;
    source.Reset(unsigned(state.range(1)));
    for (int64_t i = 0; i < state.range(1); ++i)
        source.AddValue(double(i) * 0.001, double(i) * 0.25);
    Orlo::Bench::XmlRoundTrip<CSweptValues>(state, source, throughFile, [&](const CSweptValues& read) {
        return read.GetPointsCount() == source.GetPointsCount();
    });
}

void BM_SweptValuesXmlText(benchmark::State& state)
{
    RoundTrip(state, false);
}

void BM_SweptValuesXmlFile(benchmark::State& state)
{
    RoundTrip(state, true);
}

// A recorder set to a long span at a short refresh asks for the largest ring and is reset more
// than once as a skin loads; its first points follow. Should not grow with the capacity.
void BM_SweptValuesLargestRingFirstPoints(benchmark::State& state)
{
    CSweptValues values;
    for (auto _ : state) {
        values.Reset(unsigned(Orlo::Math::kMaxSweptCapacity));
        for (int i = 1; i <= 8; ++i)
            values.AddValue(i * 0.001, i);
        benchmark::DoNotOptimize(values.Evaluate(-0.002));
    }
}

void BM_SweptCurvesLargestRingFirstPoints(benchmark::State& state)
{
    Orlo::Math::CSweptCurvesFunction curves;
    const Orlo::Math::CConstantFunction constant(1.0);
    for (auto _ : state) {
        curves.Reset(unsigned(Orlo::Math::kMaxSweptCapacity));
        for (int i = 1; i <= 8; ++i)
            curves.AddFunction(i * 0.001, constant);
        benchmark::DoNotOptimize(curves.Evaluate(-0.002, 0.0));
    }
}

BENCHMARK(BM_SweptValuesLargestRingFirstPoints);
BENCHMARK(BM_SweptCurvesLargestRingFirstPoints);
BENCHMARK(BM_SweptValuesXmlText)->Apply(Orlo::Bench::XmlRoundTripSizes);
BENCHMARK(BM_SweptValuesXmlFile)->Apply(Orlo::Bench::XmlRoundTripSizes);

} // namespace
