#include "win32/platform/font_backend.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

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

using FaceKey = std::tuple<std::string, int, bool, unsigned>;

// The process's private fonts: a fontconfig configuration of their own, searched before the
// current one (which the host shares). Fontconfig cannot take one file out of a configuration, so
// removing a file builds the configuration again from the files that stay.
class CPrivateFonts
{
public:
    ~CPrivateFonts()
    {
        if (m_config)
            FcConfigDestroy(m_config);
    }

    int Add(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        const auto found =
            std::find_if(m_files.begin(), m_files.end(), [&](auto& f) { return f.first == path; });
        if (found != m_files.end())
            return found->second;
        const int faces = CountFaces(path);
        if (faces <= 0)
            return 0;
        m_files.emplace_back(path, faces);
        Rebuild();
        return faces;
    }

    bool Remove(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        const auto found =
            std::find_if(m_files.begin(), m_files.end(), [&](auto& f) { return f.first == path; });
        if (found == m_files.end())
            return false;
        m_files.erase(found);
        Rebuild();
        return true;
    }

    // The private configuration when one of its fonts has the pattern's family, referenced for
    // the caller (FcConfigDestroy releases it); else null.
    FcConfig* FindConfigFor(FcPattern* pattern)
    {
        std::lock_guard lock(m_mutex);
        if (!m_config)
            return nullptr;
        FcChar8* family = nullptr;
        if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch)
            return nullptr;
        FcPattern* query = FcPatternCreate();
        FcPatternAddString(query, FC_FAMILY, family);
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
        FcFontSet* fonts = FcFontList(m_config, query, objects);
        const bool has = fonts && fonts->nfont > 0;
        if (fonts)
            FcFontSetDestroy(fonts);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(query);
        if (!has)
            return nullptr;
        FcConfigReference(m_config);
        return m_config;
    }

    // Changes whenever the set of private fonts changes.
    unsigned GetGeneration()
    {
        std::lock_guard lock(m_mutex);
        return m_generation;
    }

private:
    static int CountFaces(const std::string& path)
    {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0)
            return 0;
        int faces = 0;
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), -1, &face) == 0) {
            faces = int(face->num_faces);
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return faces;
    }

    void Rebuild()
    {
        ++m_generation;
        if (m_config)
            FcConfigDestroy(m_config);
        m_config = nullptr;
        if (m_files.empty())
            return;
        m_config = FcConfigCreate();
        for (const auto& file : m_files)
            FcConfigAppFontAddFile(m_config, reinterpret_cast<const FcChar8*>(file.first.c_str()));
    }

    std::mutex m_mutex;
    FcConfig* m_config = nullptr;
    std::vector<std::pair<std::string, int>> m_files;
    unsigned m_generation = 0;
};

// Never destroyed: a skin that outlives the statics made after this one removes its fonts.
CPrivateFonts& PrivateFonts()
{
    static auto* fonts = new CPrivateFonts;
    return *fonts;
}

// The best match for the pattern: among the private fonts when one has its family, else in the
// current configuration. Takes the pattern; null when nothing matches.
FcPattern* MatchFont(FcPattern* pattern)
{
    FcConfig* config = PrivateFonts().FindConfigFor(pattern);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (config)
        FcConfigDestroy(config);
    return match;
}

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
    FcPattern* match = MatchFont(pattern);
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
    // Never destroyed: text may be measured from destructors that run at exit.
    static std::mutex mutex;
    static auto& cache = *new std::map<FaceKey, CFaceMetrics>;
    const FaceKey key{System::ToUTF8String(font.lfFaceName), int(font.lfWeight), font.lfItalic != 0,
                      PrivateFonts().GetGeneration()};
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
    if (FcConfig* config = PrivateFonts().FindConfigFor(pattern)) {
        // A private font: cairo would resolve the pattern in the current configuration, so it
        // gets the resolved file.
        FcConfigDestroy(config);
        pattern = MatchFont(pattern);
        if (!pattern)
            return nullptr;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern); // cairo keeps its own reference
    FcPatternDestroy(pattern);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    return face;
}

std::string GetFontFile(const LOGFONTW& font)
{
    FcPattern* pattern = CreatePattern(font);
    if (!pattern)
        return {};
    FcPattern* match = MatchFont(pattern);
    if (!match)
        return {};
    std::string path;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
    return path;
}

bool AddPrivateFontFile(const std::string& path, int& faces)
{
    faces = PrivateFonts().Add(path);
    return faces > 0;
}

bool RemovePrivateFontFile(const std::string& path)
{
    return PrivateFonts().Remove(path);
}

} // namespace Orlo::Win32::Platform
