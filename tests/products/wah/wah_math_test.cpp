#include "products/wah/wah_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace Orlo::Audio::DSP::Filters;

// Each case at every position of a block longer than one vector group, so that both the vector
// loop and the scalar tail write it.
TEST(WahMath, TheOutputGuardWritesZeroForNoSoundAndKeepsEverythingElseToTheBit)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double in;
        float out;
    } cases[] = {
        {nan, 0.0f},
        {-nan, 0.0f},
        {inf, 0.0f},
        {-inf, 0.0f},
        {3.4e38, 0.0f},
        {1e300, 0.0f},
        {-1.00000008e8, 0.0f}, // rounds to the float above the limit
        {1e8, 1e8f},
        {-1e8, -1e8f},
        {0.25, 0.25f},
        {-0.7, -0.7f},
        {0x1p-126, 0x1p-126f},    // the smallest normal float
        {-0x1p-126, -0x1p-126f},
        {0x1p-127, 0.0f},         // a subnormal float
        {-1e-40, 0.0f},
        {1e-300, 0.0f},
        {-0.0, 0.0f},             // written as +0
    };
    constexpr int kCount = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(std::bit_cast<uint32_t>(ToOutputSample(c.in)), std::bit_cast<uint32_t>(c.out));
        for (int at = 0; at < kCount; ++at) {
            std::vector<double> in(kCount, 0.5);
            in[at] = c.in;
            std::vector<float> out(kCount, 9.0f);
            WriteSamples(in.data(), out.data(), kCount);
            for (int i = 0; i < kCount; ++i)
                EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(i == at ? c.out : 0.5f))
                    << at << ":" << i;
        }
    }
}

} // namespace
