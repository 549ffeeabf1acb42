#pragma once

#include <random>
#include <vector>

namespace Orlo::Bench {

// The input every case of the wah's benchmarks reads: uniform noise within ±0.5, one seed per
// channel (1 left, 2 right).
inline std::vector<float> Noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(std::size_t(n), 0.0f);
    for (float& x : v)
        x = dist(rng);
    return v;
}

} // namespace Orlo::Bench
