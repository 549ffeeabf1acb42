#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/products/wah/noise.h"

namespace Orlo::Bench {

// The wah benchmarks' baseline, BM_StaticBiquad's block as an object for the paired cases: one
// static peaking section per channel, direct form I with double state, float in and out, in its
// plainest fast form, over the stereo noise of Noise(n, 1) and Noise(n, 2).
class CStaticBiquad
{
public:
    explicit CStaticBiquad(int n) : m_inL(Noise(n, 1)), m_inR(Noise(n, 2)), m_outL(m_inL.size()), m_outR(m_inR.size())
    {
    }

    // One block.
    void Run()
    {
        const int n = int(m_inL.size());
        const double b0 = 1.02, b1 = -1.9, b2 = 0.9, a1 = 1.9, a2 = -0.92;
        double l[4], r[4]; // in registers for the block, as the benchmark's locals are
        std::copy(m_l, m_l + 4, l);
        std::copy(m_r, m_r + 4, r);
        for (int i = 0; i < n; ++i) {
            const double xl = m_inL[std::size_t(i)], xr = m_inR[std::size_t(i)];
            const double yl = b0 * xl + b1 * l[0] + b2 * l[1] + a1 * l[2] + a2 * l[3];
            const double yr = b0 * xr + b1 * r[0] + b2 * r[1] + a1 * r[2] + a2 * r[3];
            l[1] = l[0], l[0] = xl, l[3] = l[2], l[2] = yl;
            r[1] = r[0], r[0] = xr, r[3] = r[2], r[2] = yr;
            m_outL[std::size_t(i)] = static_cast<float>(yl);
            m_outR[std::size_t(i)] = static_cast<float>(yr);
        }
        std::copy(l, l + 4, m_l);
        std::copy(r, r + 4, m_r);
        benchmark::DoNotOptimize(m_outL.data());
        benchmark::DoNotOptimize(m_outR.data());
        benchmark::ClobberMemory();
    }

private:
    std::vector<float> m_inL, m_inR, m_outL, m_outR;
    double m_l[4] = {}, m_r[4] = {};
};

} // namespace Orlo::Bench
