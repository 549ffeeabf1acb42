#include <string>

#include <benchmark/benchmark.h>

#include "bench/core/xml_round_trip.h"
#include "core/memory_data_object.h"

namespace {

using Orlo::Serialization::CMemDataObject;

// A memory data object of n doubles under distinct keys. Per-value cost should not grow with n.
void RoundTrip(benchmark::State& state, bool throughFile)
{
    CMemDataObject source;
    for (int64_t i = 0; i < state.range(1); ++i)
        source.WriteDouble(("v" + std::to_string(i)).c_str(), double(i) * 0.25);
    Orlo::Bench::XmlRoundTrip<CMemDataObject>(state, source, throughFile, [&](const CMemDataObject& read) {
        return read.GetCount() == source.GetCount();
    });
}

void BM_MemDataObjectXmlText(benchmark::State& state)
{
    RoundTrip(state, false);
}

void BM_MemDataObjectXmlFile(benchmark::State& state)
{
    RoundTrip(state, true);
}

BENCHMARK(BM_MemDataObjectXmlText)->Apply(Orlo::Bench::XmlRoundTripSizes);
BENCHMARK(BM_MemDataObjectXmlFile)->Apply(Orlo::Bench::XmlRoundTripSizes);

} // namespace
