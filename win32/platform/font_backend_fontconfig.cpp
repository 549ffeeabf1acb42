#include "win32/platform/font_backend.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "core/utf_conversion.h"

namespace Orlo::Win32::Platform {

namespace {

// Design metrics of one resolved face, in font units.
struct CFaceMetrics
{
    double unitsPerEm = 2048;
    double ascent = 1901; // cell ascent (usWinAscent when the face has an OS/2 table)
    double descent = 483;
    double averageWidth = 1038;
    double maxWidth = 2000;
};

using FaceKey = std::tuple<std::string, int, bool>;

FcPattern* CreatePattern(const LOGFONTW& font)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return nullptr;
    const std::string family = System::ToUTF8String(font.lfFaceName);
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(family.empty() ? "sans-serif" : family.c_str()));
    const int weight = font.lfWeight > 0 ? int(font.lfWeight) : 400;
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, font.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    return pattern;
}

bool LoadFaceMetrics(const LOGFONTW& font, CFaceMetrics& metrics)
{
    FcPattern* pattern = CreatePattern(font);
    if (!pattern)
        return false;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* file = nullptr;
    int index = 0;
    bool ok = false;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) == 0) {
            FT_Face face = nullptr;
            if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) == 0) {
                if (face->units_per_EM > 0) {
                    metrics.unitsPerEm = face->units_per_EM;
                    metrics.ascent = face->ascender;
                    metrics.descent = -face->descender;
                    metrics.maxWidth = face->max_advance_width;
                    metrics.averageWidth = face->max_advance_width / 2.0;
                    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
                    if (os2 && os2->version != 0xFFFF) {
                        if (os2->usWinAscent + os2->usWinDescent > 0) {
                            metrics.ascent = os2->usWinAscent;
                            metrics.descent = os2->usWinDescent;
                        }
                        if (os2->xAvgCharWidth > 0)
                            metrics.averageWidth = os2->xAvgCharWidth;
                    }
                    ok = metrics.ascent + metrics.descent > 0;
                }
                FT_Done_Face(face);
            }
            FT_Done_FreeType(library);
        }
    }
    FcPatternDestroy(match);
    return ok;
}

// Resolving a face opens its file; remember the answer per family, weight and style.
bool GetFaceMetrics(const LOGFONTW& font, CFaceMetrics& metrics)
{
    static std::mutex mutex;
    static std::map<FaceKey, CFaceMetrics> cache;
    const FaceKey key{System::ToUTF8String(font.lfFaceName), int(font.lfWeight), font.lfItalic != 0};
    {
        std::lock_guard lock(mutex);
        if (auto found = cache.find(key); found != cache.end()) {
            metrics = found->second;
            return true;
        }
    }
    if (!LoadFaceMetrics(font, metrics))
        return false;
    std::lock_guard lock(mutex);
    cache.emplace(key, metrics);
    return true;
}

constexpr double kDefaultCharacterHeight = 12.0; // lfHeight 0 asks for the default size

} // namespace

double GetCharacterHeight(const LOGFONTW& font)
{
    if (font.lfHeight < 0)
        return -double(font.lfHeight);
    if (font.lfHeight == 0)
        return kDefaultCharacterHeight;
    CFaceMetrics face;
    if (!GetFaceMetrics(font, face))
        return font.lfHeight;
    return font.lfHeight * face.unitsPerEm / (face.ascent + face.descent);
}

bool GetFontMetrics(const LOGFONTW& font, CFontMetrics& metrics)
{
    CFaceMetrics face;
    if (!GetFaceMetrics(font, face))
        return false;
    const double em = GetCharacterHeight(font);
    const double scale = em / face.unitsPerEm;
    metrics.ascent = face.ascent * scale;
    metrics.descent = face.descent * scale;
    metrics.internalLeading = metrics.ascent + metrics.descent - em;
    metrics.averageWidth = face.averageWidth * scale;
    metrics.maxWidth = face.maxWidth * scale;
    return true;
}

cairo_font_face_t* CreateFontFace(const LOGFONTW& font)
{
    FcPattern* pattern = CreatePattern(font);
    if (!pattern)
        return nullptr;
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern); // cairo keeps its own reference
    FcPatternDestroy(pattern);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    return face;
}

} // namespace Orlo::Win32::Platform
