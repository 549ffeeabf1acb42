#include "win32/platform/font_backend.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/output_budget.h"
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

// The process's private fonts, searched before the current configuration (which the host shares).
// Each file is read once, into a set of its own; a lookup matches among the sets of the files there
// are then. (A configuration of their own, built again from every file whenever one was added or
// removed, read each file again at each change: the time grew with the square of the fonts.)
// A file's faces and those of all files together are bounded: a collection file of a few hundred
// kilobytes may claim thousands of faces, each of which takes its own tables in memory. A refused
// file is remembered with the faces it claims: asked again (a skin loading it thousands of times),
// it is refused at once, and said once.
class CPrivateFonts
{
public:
    static constexpr int kMaxFileFaces = 128;
    static constexpr int kMaxFaces = 512;
    static constexpr std::size_t kMaxRefusedFiles = 4096;

    // The sets of the files at one time, for matching outside the lock.
    struct SFaces
    {
        std::vector<std::shared_ptr<FcFontSet>> files;
        std::vector<FcFontSet*> sets;
    };
    using Faces = std::shared_ptr<const SFaces>;

    CPrivateFonts() : m_config(FcConfigCreate()) {}
    ~CPrivateFonts() { FcConfigDestroy(m_config); }

    int Add(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        const auto found =
            std::find_if(m_files.begin(), m_files.end(), [&](auto& f) { return f.path == path; });
        if (found != m_files.end())
            return found->set->nfont;
        const auto refused = m_refused.find(path);
        const bool told = refused != m_refused.end();
        const int claimed = told ? refused->second : CountFaces(path);
        if (claimed <= 0)
            return 0;
        // Too many for any file: refused for good. Past the fonts' total: refused while the
        // others stay loaded.
        const bool tooMany = claimed > kMaxFileFaces;
        if (tooMany || m_faces + claimed > kMaxFaces) {
            if (!told && m_refused.size() < kMaxRefusedFiles)
                m_refused.emplace(path, claimed);
            if (!told) {
                const std::string name = "font '" + CoreUtilities::ShortenQuoted(path) + "': ";
                CoreUtilities::GetThreadOutput().Warn(
                    tooMany ? name + std::to_string(claimed) + " faces, more than the " +
                                  std::to_string(kMaxFileFaces) + " a font file may hold; not loaded"
                            : name + "its " + std::to_string(claimed) + " faces would take the fonts loaded past " +
                                  std::to_string(kMaxFaces) + " faces; not loaded");
            }
            return 0;
        }
        if (told)
            m_refused.erase(refused);
        std::shared_ptr<FcFontSet> set(FcFontSetCreate(), FcFontSetDestroy);
        if (!set)
            return 0;
        FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(path.c_str()), unsigned(-1), nullptr, nullptr,
                           set.get());
        // Named instances of a variable font come as faces too: the bound holds for what was read.
        if (set->nfont <= 0 || set->nfont > kMaxFileFaces || m_faces + set->nfont > kMaxFaces)
            return 0;
        m_faces += set->nfont;
        m_files.push_back({path, set});
        Publish();
        return set->nfont;
    }

    bool Remove(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        const auto found =
            std::find_if(m_files.begin(), m_files.end(), [&](auto& f) { return f.path == path; });
        if (found == m_files.end())
            return false;
        m_faces -= found->set->nfont;
        m_files.erase(found);
        Publish();
        return true;
    }

    // The private fonts' sets when one of them has the pattern's family; else null.
    Faces FindFacesFor(FcPattern* pattern)
    {
        Faces faces;
        {
            std::lock_guard lock(m_mutex);
            faces = m_published;
        }
        if (!faces)
            return nullptr;
        FcChar8* family = nullptr;
        if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch)
            return nullptr;
        FcPattern* query = FcPatternCreate();
        FcPatternAddString(query, FC_FAMILY, family);
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
        FcFontSet* fonts = FcFontSetList(m_config, const_cast<FcFontSet**>(faces->sets.data()),
                                         int(faces->sets.size()), query, objects);
        const bool has = fonts && fonts->nfont > 0;
        if (fonts)
            FcFontSetDestroy(fonts);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(query);
        return has ? faces : nullptr;
    }

    // The best match among faces; takes the pattern. Null when nothing matches.
    FcPattern* Match(const Faces& faces, FcPattern* pattern)
    {
        // The private configuration has no rules: this adds what every pattern gets (its language).
        FcConfigSubstitute(m_config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontSetMatch(m_config, const_cast<FcFontSet**>(faces->sets.data()),
                                          int(faces->sets.size()), pattern, &result);
        FcPatternDestroy(pattern);
        return match;
    }

    // Changes whenever the set of private fonts changes.
    unsigned GetGeneration()
    {
        std::lock_guard lock(m_mutex);
        return m_generation;
    }

private:
    struct SFile
    {
        std::string path;
        std::shared_ptr<FcFontSet> set;
    };

    // The faces the file says it holds, read from its header alone.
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

    void Publish()
    {
        ++m_generation;
        if (m_files.empty()) {
            m_published = nullptr;
            return;
        }
        auto faces = std::make_shared<SFaces>();
        for (const SFile& file : m_files) {
            faces->files.push_back(file.set);
            faces->sets.push_back(file.set.get());
        }
        m_published = std::move(faces);
    }

    std::mutex m_mutex;
    FcConfig* m_config; // empty: no fonts, no rules
    std::vector<SFile> m_files;
    int m_faces = 0;
    std::map<std::string, int> m_refused; // refused files by path, with the faces they claim
    Faces m_published;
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
    if (const CPrivateFonts::Faces faces = PrivateFonts().FindFacesFor(pattern))
        return PrivateFonts().Match(faces, pattern);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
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
    if (PrivateFonts().FindFacesFor(pattern)) {
        // A private font: cairo would resolve the pattern in the current configuration, so it
        // gets the resolved file.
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
