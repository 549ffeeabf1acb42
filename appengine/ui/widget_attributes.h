#pragma once

#include "core/named_attributes.h"

// Readers of element attributes that every widget builder shares. Numbers of the markup reach
// int and float through these saturating conversions: NaN keeps the default, anything outside
// the target type is clamped to it (the plain casts would be undefined).
namespace Orlo::AppEngine {

// Truncated toward zero and clamped to int; NaN gives nanValue.
int SaturateToInt(double value, int nanValue = 0);
// The nearest int, halves away from zero, clamped; NaN gives 0.
int RoundToIntSaturated(double value);
// Clamped to float's range; NaN gives nanValue.
float SaturateToFloat(double value, float nanValue = 0.0f);
// A whole-text number ("12.7", not "12.5px") truncated to int, or defaultValue.
int ReadStrictExtent(const Containers::IConstNamedAttributes& attributes, const char* name, int defaultValue);
// A leading number as float, saturated, or defaultValue ("nan" too).
float ReadSaturatedFloat(const Containers::IConstNamedAttributes& attributes, const char* name,
                         float defaultValue);
// "50%" is 0.5, "0.3" is 0.3, a text without number is 100% or 1; clamped to 0 to 1. False (and
// opacity unchanged) for an absent or empty text and for NaN.
bool ParseOpacityText(const char* text, double& opacity);
// Cairo's operator of a "blend_mode" word; 2 (over) for anything else.
int ParseBlendMode(const char* text);
// The bits of a "drag_operations" list: "copy" 1, "move" 2, "link" 4, any letter case; other
// words (leading blanks included) add nothing.
int ParseDragOperations(const char* text);
// "<prefix>draw_style": "points" 0, "wireframe" 1, anything else 2.
int ReadDrawStyle(const Containers::IConstNamedAttributes& attributes, const char* prefix);
// A standard cursor's kind by its "system::" word (exact), or -1.
int GetSystemCursorKind(const char* word);

} // namespace Orlo::AppEngine
