#pragma once

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/xml_data_object.h"

// The round trip the XML benchmarks time: an object written into a fresh document in a storage
// mode, printed as text or saved as a file, loaded again and read into a fresh object.
namespace Orlo::Bench {

// Every size is timed warm, as a host that saves its state again and again runs: freed memory
// stays with the process (glibc would otherwise return the top of its heap to the system after
// each round trip, or not, depending on what happens to lie there), and one untimed round trip
// faults the memory in first. A fresh process also pays the kernel's page faults for every byte
// its first round trip touches: at 2^20 values that is most of the time on a virtual machine.
inline void KeepFreedMemory()
{
    static const bool kept = [] {
        ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20); // the largest glibc takes
        return true;
    }();
    (void)kept;
}

// Target is default-constructed for each read; same(target) tells whether it came back whole.
template <class Target, class Same>
void XmlRoundTrip(benchmark::State& state, const Serialization::ISerialize& source, bool throughFile, Same same)
{
    using Serialization::CXmlDataObject;
    KeepFreedMemory();
    const int32_t mode = int32_t(state.range(0));
    const std::string path = "/tmp/orlo_xml_bench_" + std::to_string(::getpid()) + ".xml";
    auto roundTrip = [&] {
        CXmlDataObject written("Preset", mode);
        written.WriteObject("object", source);
        CXmlDataObject loaded("Preset", mode);
        if (throughFile) {
            written.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere());
            loaded.LoadFile(path.c_str());
        } else {
            char* text = nullptr;
            written.ToString(&text);
            std::unique_ptr<char[]> owned(text);
            loaded.Parse(owned.get());
        }
        Target target;
        loaded.ReadObject("object", target);
        return same(target);
    };
    roundTrip();
    for (auto _ : state) {
        if (!roundTrip())
            state.SkipWithError("values lost");
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

// Every storage mode with 2^10, 2^15 and 2^20 values.
inline void XmlRoundTripSizes(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"mode", "values"})->Unit(benchmark::kMillisecond);
    for (int mode = 0; mode <= 2; ++mode) {
        for (int64_t count : {int64_t(1) << 10, int64_t(1) << 15, int64_t(1) << 20})
            bench->Args({mode, count});
    }
}

} // namespace Orlo::Bench
