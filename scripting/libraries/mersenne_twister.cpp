/*
 * Generates a repeatable pseudo-random sequence from a 624-word state: Seed fills it, and Next
 * renews the whole block whenever its words run out.
 */
#include "scripting/libraries/mersenne_twister.h"

#include <ctime>

namespace Orlo::AngelScriptEngine {

CMersenneTwister::CMersenneTwister()
{
    Seed(SeedFromTime(static_cast<int64_t>(std::time(nullptr))));
}

uint32_t CMersenneTwister::SeedFromTime(int64_t seconds)
{
    // The cast wraps a negative remainder, so -1 second gives seed 4294967295, while 4294967295
    // seconds gives 0.
    return static_cast<uint32_t>(seconds % int64_t{4294967295});
}

void CMersenneTwister::Seed(uint32_t seed)
{
    m_state[0] = seed;
    for (int i = 1; i < kSize; ++i)
        m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + static_cast<uint32_t>(i);
    // Marks the block as used up, so the first Next renews it before returning a word.
    m_index = kSize;
}

uint32_t CMersenneTwister::Next()
{
    constexpr int kMiddle = 397;
    constexpr uint32_t kMatrix = 0x9908B0DFu, kUpper = 0x80000000u, kLower = 0x7FFFFFFFu;
    if (m_index >= kSize) {
        // Ascending order matters: from i = 227 the middle index wraps to words this pass has
        // already renewed.
        for (int i = 0; i < kSize; ++i) {
            const uint32_t y = (m_state[i] & kUpper) | (m_state[(i + 1) % kSize] & kLower);
            m_state[i] = m_state[(i + kMiddle) % kSize] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
        }
        m_index = 0;
    }
    uint32_t y = m_state[m_index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

double CMersenneTwister::NextInRange(double min, double max)
{
    return min + (max - min) * static_cast<double>(Next()) * (1.0 / 4294967295.0);
}

} // namespace Orlo::AngelScriptEngine
