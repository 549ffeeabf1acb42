#pragma once

#include <cstdlib>
#include <string>

#include "graphics/bitmap.h"

inline std::string TestDataPath(const char* name)
{
    const char* root = std::getenv("ORLO_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/graphics/" + name;
}

// The 32-bit pixel at (x, y) of a top-down bitmap.
inline uint32_t Pixel(const Orlo::Graphics::IBitmap& bitmap, int x, int y)
{
    return static_cast<const uint32_t*>(bitmap.GetBits())[size_t(y) * size_t(bitmap.GetSize().width) + size_t(x)];
}
