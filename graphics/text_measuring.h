#pragma once

#include "core/geometry.h"
#include "graphics/drawing_values.h"

namespace Orlo::Graphics {

class IDrawSurface;
class IFont;

// Measures text on the given surface, or, with a null surface, on a shared scratch surface that
// one thread at a time uses. x and width come from the glyphs; y = -ascent and height =
// ascent + descent from the font.
Geometry::Rectangle<double> MeasureText(const char* text, IFont* font, IDrawSurface* surface, double scale);
// The integer box of a text box of the given size (plus 3 pixels each way) turned by the angle.
Core::C2DSize RotatedTextBounds(const double size[2], double angleDegrees);
// A new[] UTF-8 text the caller frees with delete[].
char* ToUpperCase(const char* text);

} // namespace Orlo::Graphics
