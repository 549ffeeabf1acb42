#pragma once

#include <cstdint>
#include <utility>

// Value types of drawing: colours, rectangles in doubles, and the rounding rule of graphics code.
namespace Orlo::Core {

// Red, green and blue bytes; opacity travels beside it.
struct CColor
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    CColor() = default;
    CColor(uint8_t r, uint8_t g, uint8_t b) : red(r), green(g), blue(b) {}
    bool operator==(const CColor&) const = default;
};

} // namespace Orlo::Core

namespace Orlo::Geometry {

template <class T> struct Rectangle
{
    T x{};
    T y{};
    T width{};
    T height{};

    bool operator==(const Rectangle&) const = default;
};

} // namespace Orlo::Geometry

namespace Orlo::Graphics {

// A colour byte becomes a channel by this single-precision factor (1/255).
constexpr float kColorByteScale = 0.003921569f;

using DoublePair = std::pair<double, double>;

// Doubles become integers by rounding halves away from zero. Sizes come from skins and SVG files,
// so a value past int's range saturates and NaN gives 0 instead of an undefined conversion.
inline int RoundToInt(double value)
{
    if (!(value == value))
        return 0;
    const double rounded = value < 0 ? value - 0.5 : value + 0.5;
    if (rounded >= 2147483647.0)
        return 2147483647;
    if (rounded <= -2147483648.0)
        return -2147483647 - 1;
    return int(rounded);
}

} // namespace Orlo::Graphics
