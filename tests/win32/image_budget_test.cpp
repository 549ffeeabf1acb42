/*
 * Checks the limit TakeDecodedImage puts on a picture's decoded size: at four bytes a pixel, 4096
 * x 8192 is 134,217,728 bytes and is taken, while one more column is refused.
 */
#include "win32/image_budget.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Orlo::Win32;

TEST(ImageBudget, PicturesAreMeasuredWithoutOverflow)
{
    struct Case
    {
        uint64_t width, height;
        bool taken;
    } cases[] = {
        {4096, 8192, true}, // 128 MiB exactly
        {4097, 8192, false},
        {uint64_t(1) << 31, uint64_t(1) << 31, false}, // 2^64 bytes: wrapped to 0 when multiplied
        {uint64_t(1) << 32, 1, false},
        {0, UINT32_MAX, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(TakeDecodedImage(c.width, c.height), c.taken);
    }
}
