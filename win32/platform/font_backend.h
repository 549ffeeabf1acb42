#pragma once

#include <string>

#include "win32/gdi.h"

typedef struct _cairo_font_face cairo_font_face_t;

// Fonts described by a LOGFONT, resolved through fontconfig and drawn through cairo's FreeType
// back end.
namespace Orlo::Win32::Platform {

struct CFontMetrics
{
    double ascent = 0;          // pixels above the baseline, cell metrics
    double descent = 0;         // pixels below it
    double internalLeading = 0; // cell height minus character height
    double averageWidth = 0;
    double maxWidth = 0;
};

// The size in pixels at which cairo draws the font: its character (em) height.
double GetCharacterHeight(const LOGFONTW& font);
bool GetFontMetrics(const LOGFONTW& font, CFontMetrics& metrics);
cairo_font_face_t* CreateFontFace(const LOGFONTW& font);
// The file the font resolves to ("" when nothing matches).
std::string GetFontFile(const LOGFONTW& font);
// The process's private font files (see AddFontResourceExW).
bool AddPrivateFontFile(const std::string& path, int& faces);
bool RemovePrivateFontFile(const std::string& path);

} // namespace Orlo::Win32::Platform
