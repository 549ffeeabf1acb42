#pragma once

#include <cstdint>
#include <vector>

#include "core/memory_share.h"

// Reads the practical subset of SVG 1.1 that skins use into shapes of cubic Bézier outlines in
// pixels. Colours are packed red | green << 8 | blue << 16 | alpha << 24.
namespace Orlo::Graphics {

struct SVGGradientStop
{
    uint32_t color;
    float offset;
};

struct SVGGradient
{
    float xform[6];  // image pixels to gradient space: x' = a x + c y + e, y' = b x + d y + f
    uint8_t spread;  // 0 pad, 1 reflect, 2 repeat
    float fx, fy;    // focal point, gradient space
    std::vector<SVGGradientStop> stops; // sorted by offset
};

struct SVGPaint
{
    uint8_t type = 0; // 0 none, 1 colour, 2 linear gradient, 3 radial gradient
    uint32_t color = 0;
    SVGGradient* gradient = nullptr; // owned, for the gradient types
};

struct SVGPath
{
    std::vector<float> points; // x, y pairs: a start point, then three per cubic segment
    int pointCount = 0;
    uint8_t closed = 0;
    float bounds[4] = {0, 0, 0, 0};
    SVGPath* next = nullptr;
};

struct SVGShape
{
    char id[64] = {};
    SVGPaint fill;
    SVGPaint stroke;
    float opacity = 1;
    float strokeWidth = 1;
    float strokeDashOffset = 0;
    float strokeDashArray[8] = {};
    int strokeDashCount = 0;
    uint8_t strokeLineJoin = 0; // 0 miter, 1 round, 2 bevel
    uint8_t strokeLineCap = 0;  // 0 butt, 1 round, 2 square
    float miterLimit = 4;
    uint8_t fillRule = 0; // 0 non-zero, 1 even-odd
    uint8_t flags = 0;    // bit 0: visible
    float bounds[4] = {0, 0, 0, 0};
    SVGPath* paths = nullptr; // in reverse order of definition
    SVGShape* next = nullptr;
};

struct SVGImage
{
    float width = 0;
    float height = 0;
    SVGShape* shapes = nullptr; // in document order
    // What its shapes, paths and gradients hold, in the memory share of the skin whose work parsed
    // it (the thread's share then), while it lives.
    Core::CMemoryCharge charge;
};

// Parses text in place (tags and values are cut out with NULs). units is the unit of the output
// ("px"); currentColor answers "currentcolor" until the document sets a "color". Null when memory
// runs out, the thread's memory share refuses what the document makes, or the turn's work clock
// runs over (checked at each element, weighted by its size); malformed content is skipped.
SVGImage* ParseSVG(char* text, const char* units, float dpi, uint32_t currentColor);
// Null when the file cannot be read whole or holds more than kMaxSVGFileBytes: the text is held
// whole while it is parsed (in the thread's memory share, until the parse ends), and the shapes it may make
// stop at 64 MiB, about twenty times the text that draws them, so a larger file is mostly text that draws
// nothing.
inline constexpr long kMaxSVGFileBytes = long(16) << 20;
SVGImage* ParseSVGFile(const char* path, const char* units, float dpi);
void DeleteSVG(SVGImage* image);

} // namespace Orlo::Graphics
