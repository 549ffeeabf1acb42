#pragma once

#include <cstdint>

namespace Orlo::AngelScriptEngine {

// The 32-bit Mersenne Twister MT19937 behind the script function rand. One thread at a time.
class CMersenneTwister
{
public:
    // Seeds from the calendar time in seconds, modulo 2^32 - 1.
    CMersenneTwister();

    void Seed(uint32_t seed);
    // The seed construction uses for a calendar time in seconds since 1970.
    static uint32_t SeedFromTime(int64_t seconds);
    uint32_t Next();
    // min + (max - min) * n / (2^32 - 1): both bounds can occur; min > max gives [max, min].
    double NextInRange(double min, double max);

private:
    static constexpr int kSize = 624;
    uint32_t m_state[kSize];
    int32_t m_index = kSize;
};

} // namespace Orlo::AngelScriptEngine
