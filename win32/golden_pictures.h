#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/window.h"

// Golden pictures of top-level windows for tests: the backing image against a PNG file.
namespace Orlo::Win32::Testing {

// -1 when the window's backing image equals the PNG file pixel for pixel; otherwise the first
// row that differs, or -2 when either picture cannot be read or their sizes differ.
// tolerance: the largest difference allowed in any channel of a pixel (text rendering varies by
// a step or two between font library builds).
int FindRowDifferingFromGolden(HWND window, const std::string& goldenPath, int tolerance = 0);
// The same for pixels read back from the display: rows of 0xXXRRGGBB, width * height of them, of
// an opaque picture (only the colour channels are compared).
int FindRowDifferingFromGolden(const std::vector<uint32_t>& pixels, int width, int height,
                               const std::string& goldenPath, int tolerance = 0);

} // namespace Orlo::Win32::Testing
