/*
 * Helpers for graphics tests: they build paths to test data, read one pixel of a bitmap, fill in a
 * font description and name the font file behind a cairo face.
 */
#pragma once

#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/utf_conversion.h"
#include "win32/gdi.h"

#include "graphics/bitmap.h"

inline std::string TestDataPath(const char* name)
{
    // The variable replaces only the root; without it the path is relative, so it depends on the
    // working directory.
    const char* root = std::getenv("ORLO_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/graphics/" + name;
}

// The 32-bit pixel at (x, y) of a top-down bitmap.
inline uint32_t Pixel(const Orlo::Graphics::IBitmap& bitmap, int x, int y)
{
    // Rows are taken as exactly width pixels apart and nothing is range-checked: at width 10, (3,
    // 2) reads element 23.
    return static_cast<const uint32_t*>(bitmap.GetBits())[size_t(y) * size_t(bitmap.GetSize().width) + size_t(x)];
}

// The family and style names of the file a face resolves to at 12 pixels ("DejaVu Sans", "Bold").
inline std::pair<std::string, std::string> ResolvedNames(cairo_font_face_t* face)
{
    cairo_matrix_t size, identity;
    cairo_matrix_init_scale(&size, 12, 12);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &size, &identity, options);
    cairo_font_options_destroy(options);
    std::pair<std::string, std::string> names;
    // The FT_Face is borrowed and usable only until the unlock, so the names are copied here. If
    // the lock fails, both stay empty.
    if (FT_Face ft = cairo_ft_scaled_font_lock_face(scaled)) {
        names = {ft->family_name ? ft->family_name : "", ft->style_name ? ft->style_name : ""};
        cairo_ft_scaled_font_unlock_face(scaled);
    }
    cairo_scaled_font_destroy(scaled);
    return names;
}

inline Orlo::Win32::LOGFONTW LogFont(const char* family, long height = -12, long weight = 400,
                                     bool italic = false)
{
    Orlo::Win32::LOGFONTW font{};
    const std::u16string name = Orlo::System::ToUTF16String(family);
    // The name must leave room for a terminator in the fixed array; the zeroed struct supplies it.
    std::copy(name.begin(), name.end(), font.lfFaceName);
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfItalic = italic ? 1 : 0;
    return font;
}
