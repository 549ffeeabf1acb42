/*
 * Compares a picture with a golden PNG and gives the first row that differs. The window form goes
 * through a temporary PNG, so both sides come out of the same cairo reader, and compares all four
 * bytes of a pixel; the pixel form compares in memory and leaves the top byte out. Both stop at
 * the first channel beyond the tolerance.
 */
#include "win32/golden_pictures.h"

#include <cairo.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "win32/window_driver.h"

namespace Orlo::Win32::Testing {

int FindRowDifferingFromGolden(HWND window, const std::string& goldenPath, int tolerance)
{
    // The process id keeps test processes running side by side apart; calls within one process
    // share the name and must not overlap.
    const std::string shot = "/tmp/orlo_golden_" + std::to_string(getpid()) + ".png";
    if (!WriteScreenshot(window, shot))
        return -2;
    using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
    Surface expected(cairo_image_surface_create_from_png(goldenPath.c_str()), &cairo_surface_destroy);
    Surface actual(cairo_image_surface_create_from_png(shot.c_str()), &cairo_surface_destroy);
    // Removed before the checks, so the early returns below leave no file behind.
    std::remove(shot.c_str());
    if (cairo_surface_status(expected.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_status(actual.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_width(expected.get()) != cairo_image_surface_get_width(actual.get()) ||
        cairo_image_surface_get_height(expected.get()) != cairo_image_surface_get_height(actual.get()))
        return -2;
    const int height = cairo_image_surface_get_height(actual.get());
    const size_t rowBytes = size_t(cairo_image_surface_get_width(actual.get())) * 4;
    for (int y = 0; y < height; ++y) {
        const unsigned char* a =
            cairo_image_surface_get_data(expected.get()) + y * cairo_image_surface_get_stride(expected.get());
        const unsigned char* b =
            cairo_image_surface_get_data(actual.get()) + y * cairo_image_surface_get_stride(actual.get());
        // Equal rows are passed over quickly; rowBytes leaves out the padding a stride may add.
        if (std::memcmp(a, b, rowBytes) == 0)
            continue;
        // With tolerance 2, bytes 100 and 102 pass, 100 and 103 return y.
        for (size_t i = 0; i < rowBytes; ++i)
            if (std::abs(int(a[i]) - int(b[i])) > tolerance)
                return y;
    }
    return -1;
}

int FindRowDifferingFromGolden(const std::vector<uint32_t>& pixels, int width, int height,
                               const std::string& goldenPath, int tolerance)
{
    using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
    Surface expected(cairo_image_surface_create_from_png(goldenPath.c_str()), &cairo_surface_destroy);
    // An A8 surface has one byte per pixel: read as 32-bit words, its rows would be overrun.
    if (cairo_surface_status(expected.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_format(expected.get()) == CAIRO_FORMAT_A8 ||
        cairo_image_surface_get_width(expected.get()) != width ||
        cairo_image_surface_get_height(expected.get()) != height ||
        pixels.size() != size_t(width) * size_t(height))
        return -2;
    const unsigned char* data = cairo_image_surface_get_data(expected.get());
    const int stride = cairo_image_surface_get_stride(expected.get());
    for (int y = 0; y < height; ++y) {
        // The stride counts bytes, so it is added before the cast.
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t a = row[x], b = pixels[size_t(y) * size_t(width) + size_t(x)];
            for (int shift : {0, 8, 16})
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
                    return y;
        }
    }
    return -1;
}

} // namespace Orlo::Win32::Testing
