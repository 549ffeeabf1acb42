#include <benchmark/benchmark.h>

#include "bench/core/xml_round_trip.h"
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

BENCHMARK(BM_SweptValuesXmlText)->Apply(Orlo::Bench::XmlRoundTripSizes);
BENCHMARK(BM_SweptValuesXmlFile)->Apply(Orlo::Bench::XmlRoundTripSizes);

} // namespace
