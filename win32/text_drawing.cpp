/*
 * Measures and draws text with cairo, using the font, colour, origin and clip of a device context.
 * A call resolves the font, builds a temporary cairo context and releases it before returning.
 * DrawTextW first splits the text into lines, then either writes the measured size back to the
 * rectangle or draws line by line. Both public functions take widths from the same advance
 * measurement and heights from the font's metrics, so that layout and drawing agree.
 */
#include "win32/window.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/utf_conversion.h"
#include "win32/cairo_bridge.h"
#include "win32/platform/font_backend.h"
#include "win32/window_internal.h"

namespace Orlo::Win32 {

using namespace Detail;

namespace {

// Larger glyphs are filled as outlines: cairo renders each glyph whole into its glyph cache before
// clipping it, and one glyph of 8,000 pixels held the GUI thread for seconds.
constexpr double kMaxCachedGlyphPixels = 256;

// Falls back to the system's message box font when the DC's font handle is not found, so text can
// still be measured and drawn.
LOGFONTW FontOf(const CDeviceContext& dc)
{
    if (auto font = FindFont(dc.state.font))
        return font->logFont;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return metrics.lfMessageFont;
}

// A cairo context set up with the DC's font, on the given surface.
cairo_t* FontContext(cairo_surface_t* surface, const LOGFONTW& font)
{
    cairo_t* cr = cairo_create(surface);
    if (cairo_font_face_t* face = Platform::CreateFontFace(font)) {
        cairo_set_font_face(cr, face);
        // The context keeps its own reference to the face. If no face could be made, cairo's
        // default one is used at the same size.
        cairo_font_face_destroy(face);
    }
    cairo_set_font_size(cr, Platform::GetCharacterHeight(font));
    return cr;
}

// The advance is the distance the pen moves, not the extent of the ink, so trailing spaces count.
// Word wrapping relies on this to measure a single space.
double Advance(cairo_t* cr, const std::u16string& text)
{
    const std::string utf8 = System::ToUTF8String(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, utf8.c_str(), &extents);
    return extents.x_advance;
}

// Prefix marks: "&x" shows "x", "&&" shows "&".
std::u16string WithoutPrefixes(const std::u16string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skipping the mark and copying what follows handles both forms: "a&&b" becomes "a&b". A
        // lone mark at the end is dropped, so "ab&" becomes "ab".
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        out += text[i];
    }
    return out;
}

std::u16string ExpandTabs(const std::u16string& line)
{
    std::u16string out;
    for (char16_t c : line) {
        if (c != u'\t') {
            out += c;
            continue;
        }
        // A tab adds at least one space and stops at the next multiple of 8: after "ab" it adds 6,
        // after 8 characters it adds 8. Columns are counted in UTF-16 units, not in pixels.
        do
            out += u' ';
        while (out.size() % 8 != 0);
    }
    return out;
}

// Removes prefix marks, splits at line breaks, then expands tabs and wraps. The result has at
// least one line, even for empty text, so a height computed from it is never zero. The context
// must already carry the font, because wrapping measures with it.
std::vector<std::u16string> Lines(std::u16string text, UINT format, double width, cairo_t* cr)
{
    if (!(format & DT_NOPREFIX))
        text = WithoutPrefixes(text);
    std::vector<std::u16string> paragraphs;
    if (format & DT_SINGLELINE) {
        // On a single line a line feed becomes a space and a carriage return vanishes, so "a\r\nb"
        // is shown as "a b".
        std::replace(text.begin(), text.end(), u'\n', u' ');
        std::erase(text, u'\r');
        paragraphs.push_back(text);
    } else {
        size_t start = 0;
        for (;;) {
            size_t end = text.find(u'\n', start);
            // A line feed at the very end gives one more, empty line: "a\n" becomes "a" and "".
            std::u16string line = text.substr(start, end == std::u16string::npos ? end : end - start);
            if (!line.empty() && line.back() == u'\r')
                line.pop_back();
            paragraphs.push_back(line);
            if (end == std::u16string::npos)
                break;
            start = end + 1;
        }
    }
    std::vector<std::u16string> lines;
    for (auto& paragraph : paragraphs) {
        std::u16string line = (format & DT_EXPANDTABS) ? ExpandTabs(paragraph) : paragraph;
        if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
            lines.push_back(line);
            continue;
        }
        // Greedy breaking at spaces; a word wider than the rectangle stays on a line of its own.
        // The line's width grows by each word's, measured once: measuring the whole line at each
        // word made a long text (a tooltip 4096 pixels wide) take seconds.
        const double spaceWidth = Advance(cr, u" ");
        std::u16string current;
        double currentWidth = 0;
        size_t position = 0;
        while (position <= line.size()) {
            size_t space = line.find(u' ', position);
            const std::u16string word = line.substr(position, space == std::u16string::npos ? space : space - position);
            const double wordWidth = Advance(cr, word);
            // With a width of 100, a space of 5 and words of 40, 50 and 30, the first two fit at
            // 95 and the third would reach 130, so it starts a new line. The check for an empty
            // line keeps a word that is too wide from leaving a blank line before it.
            if (!current.empty() && currentWidth + spaceWidth + wordWidth > width) {
                lines.push_back(current);
                current = word;
                currentWidth = wordWidth;
            } else {
                // Two spaces in a row yield an empty word, which still adds its space here. At the
                // start of a line nothing is added, so leading spaces disappear.
                if (!current.empty()) {
                    current += u' ';
                    currentWidth += spaceWidth;
                }
                current += word;
                currentWidth += wordWidth;
            }
            if (space == std::u16string::npos)
                break;
            position = space + 1;
        }
        lines.push_back(current);
    }
    return lines;
}

} // namespace

BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size)
{
    auto context = FindDC(dc);
    // Null text is accepted only with a count of 0, which measures an empty string.
    if (!context || !size || (!text && count > 0) || count < 0)
        return FALSE;
    const LOGFONTW font = FontOf(*context);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // Measuring needs a context but no pixels, so a surface of one pixel is enough.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = FontContext(scratch, font);
    const double advance = std::round(Advance(cr, std::u16string(text ? text : u"", size_t(count))));
    // The limit is applied while the value is still a double, because converting one outside the
    // integer's range is undefined.
    size->cx = LONG(std::clamp(advance, 0.0, double(INT_MAX)));
    size->cy = metrics.tmHeight;
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return TRUE;
}

// Returns the height of all lines, or 0 on failure. With DT_CALCRECT nothing is drawn and the
// rectangle's right and bottom edges are changed; otherwise the rectangle is left as it is.
int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, UINT format)
{
    auto context = FindDC(dc);
    if (!context || !rect || !text)
        return 0;
    // A negative count means that the text ends at its terminating null.
    std::u16string content = count < 0 ? std::u16string(text) : std::u16string(text, size_t(count));
    const LOGFONTW font = FontOf(*context);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int lineHeight = std::max<LONG>(1, metrics.tmHeight);
    const bool measureOnly = (format & DT_CALCRECT) != 0;
    cairo_surface_t* surface = measureOnly ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)
                                           : CreateCairoSurfaceForDC(dc);
    if (!surface)
        return 0;
    cairo_t* cr = FontContext(surface, font);
    // Wrapping uses the rectangle's width as passed in, also when measuring, so a caller must set
    // it before asking for the height of wrapped text.
    const auto lines = Lines(content, format, double(rect->right - rect->left), cr);
    // A huge font over many lines passes int's range: the sizes are taken wide and held at its
    // ends.
    const int height = int(std::min<int64_t>(int64_t(lineHeight) * int64_t(lines.size()), INT_MAX));
    if (measureOnly) {
        double widest = 0;
        for (auto& line : lines)
            widest = std::max(widest, Advance(cr, line));
        // Rounding up keeps the last fraction of a pixel inside: from a left edge of 10, a widest
        // line of 52.3 puts the right edge at 63.
        rect->right = LONG(std::clamp(rect->left + std::ceil(widest), double(INT_MIN), double(INT_MAX)));
        rect->bottom = LONG(std::min<int64_t>(int64_t(rect->top) + height, INT_MAX));
    } else {
        // The context is not translated, so the viewport origin has to be added by hand to the
        // clip rectangle and to the position of each line.
        const POINT o = context->state.origin;
        ClipCairoToDC(dc, cr);
        if (!(format & DT_NOCLIP)) {
            cairo_rectangle(cr, rect->left + o.x, rect->top + o.y, rect->right - rect->left, rect->bottom - rect->top);
            cairo_clip(cr);
        }
        const COLORREF colour = TextColourOf(dc);
        cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
        int64_t top = rect->top;
        if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
            top = rect->top + (int64_t(rect->bottom) - rect->top - height) / 2;
        else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
            top = int64_t(rect->bottom) - height;
        const bool asOutline = Platform::GetCharacterHeight(font) > kMaxCachedGlyphPixels;
        for (size_t i = 0; i < lines.size(); ++i) {
            const double width = Advance(cr, lines[i]);
            double x = rect->left;
            if (format & DT_CENTER)
                x = rect->left + (rect->right - rect->left - width) / 2;
            else if (format & DT_RIGHT)
                x = rect->right - width;
            // Cairo places text by its baseline, so the ascent is added to the top of the line.
            cairo_move_to(cr, x + o.x, double(top + int64_t(i) * lineHeight + metrics.tmAscent + o.y));
            const std::string utf8 = System::ToUTF8String(lines[i]);
            if (asOutline) {
                cairo_text_path(cr, utf8.c_str());
                cairo_fill(cr);
            } else {
                cairo_show_text(cr, utf8.c_str());
            }
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return height;
}

} // namespace Orlo::Win32
