/*
 * Turns marked-up plain text into an A4 PDF. Text is first cut into typed blocks, then a page
 * writer lays them out from top to bottom with one vertical position that its methods share,
 * starting a new page when the next line would cross the bottom margin. A font has to be chosen
 * before text is measured or placed, because widths and baselines follow from the current size.
 * cairo's output gathers in memory and reaches the disk only after the surface has finished
 * without error.
 */
#include "tools/text_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include "core/replacing_file.h"

namespace Orlo::Tools {

namespace {

// A4 in PostScript points, with margins of 2 cm.
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 56.7;
constexpr const char* kFontFamily = "DejaVu Sans";

enum class BlockKind
{
    Title,
    Heading,
    Paragraph,
    Bullet
};

struct Block
{
    BlockKind kind;
    std::string text;
};

// Drops '\r' too: std::getline leaves it at the end of each line of a CRLF text, where it would
// keep a blank line from looking empty.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Markers are looked for after trimming, so an indented "- " still starts an item, while a marker
// with nothing behind it loses its space and is read as running text. For example "- one", "
// two", "", "three" gives the bullet "one two" and the paragraph "three".
std::vector<Block> ParseBlocks(const std::string& text)
{
    std::vector<Block> blocks;
    bool open = false; // the last block takes continuation lines
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty()) {
            open = false;
        } else if (trimmed.rfind("== ", 0) == 0) {
            blocks.push_back({BlockKind::Heading, Trim(trimmed.substr(3))});
            // A title or heading is one line: the line below starts a paragraph even without a
            // blank line between.
            open = false;
        } else if (trimmed.rfind("= ", 0) == 0) {
            blocks.push_back({BlockKind::Title, Trim(trimmed.substr(2))});
            open = false;
        } else if (trimmed.rfind("- ", 0) == 0) {
            blocks.push_back({BlockKind::Bullet, Trim(trimmed.substr(2))});
            open = true;
        } else if (open) {
            // A continuation needs no indentation. open is set only after a push, so back() has a
            // block to return.
            blocks.back().text += " " + trimmed;
        } else {
            blocks.push_back({BlockKind::Paragraph, trimmed});
            open = true;
        }
    }
    return blocks;
}

// Draws on a context it does not own. Blocks have to come in document order, with Finish once
// after the last; the last page is shown by the caller.
class CPageWriter
{
public:
    explicit CPageWriter(cairo_t* cr) : m_cr(cr) {}

    void Write(const Block& block)
    {
        switch (block.kind) {
        case BlockKind::Title:
            Font(22, true);
            Space(0);
            Centred(block.text, 22 * 1.6);
            m_y += 10;
            break;
        case BlockKind::Heading:
            Font(14, true);
            m_y += 8;
            // A heading never ends a page alone.
            if (m_y + 14 * 1.5 + 3 * 10.5 * 1.45 > kPageHeight - kMargin)
                NewPage();
            Wrapped(block.text, kMargin, 14 * 1.5);
            m_y += 2;
            break;
        case BlockKind::Paragraph:
            Font(10.5, false);
            Wrapped(block.text, kMargin, 10.5 * 1.45);
            m_y += 6;
            break;
        case BlockKind::Bullet:
            Font(10.5, false);
            // Makes room before the dot is drawn, so that dot and first line share a page. At m_y
            // = 775 the line would end at 790.2, past the limit of 785.19, and the page changes
            // here; the check inside Line then finds enough room.
            Space(10.5 * 1.45);
            // The same baseline that Line computes from m_size, which Font has just set to 10.5.
            cairo_move_to(m_cr, kMargin + 6, m_y + 10.5);
            cairo_show_text(m_cr, "\u2022");
            Wrapped(block.text, kMargin + 18, 10.5 * 1.45);
            m_y += 3;
            break;
        }
    }

    // NewPage numbers a page only when leaving it, so the last page gets its number here.
    void Finish() { Footer(); }

private:
    // Keeps the size in m_size as well, because Line places the baseline by it.
    void Font(double size, bool bold)
    {
        cairo_select_font_face(m_cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(m_cr, size);
        m_size = size;
    }
    void Space(double height)
    {
        if (m_y + height > kPageHeight - kMargin)
            NewPage();
    }
    void NewPage()
    {
        // The number belongs to the page being left, so it is drawn before cairo_show_page and
        // before m_page goes up.
        Footer();
        cairo_show_page(m_cr);
        ++m_page;
        m_y = kMargin;
    }
    void Footer()
    {
        const double size = m_size;
        // A page can change in the middle of a paragraph: without save and restore the rest of
        // that paragraph would go on in the footer's 9-point font.
        cairo_save(m_cr);
        cairo_select_font_face(m_cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(m_cr, 9);
        const std::string number = std::to_string(m_page);
        cairo_text_extents_t extents;
        // Measured after the size is set to 9; the advance then centres the number at half the
        // margin's height.
        cairo_text_extents(m_cr, number.c_str(), &extents);
        cairo_move_to(m_cr, (kPageWidth - extents.x_advance) / 2, kPageHeight - kMargin / 2);
        cairo_show_text(m_cr, number.c_str());
        cairo_restore(m_cr);
        m_size = size;
    }
    double Width(const std::string& text)
    {
        cairo_text_extents_t extents;
        cairo_text_extents(m_cr, text.c_str(), &extents);
        return extents.x_advance;
    }
    // m_y is the top of the line and cairo wants the baseline, hence the added m_size. Space runs
    // first because it may reset m_y.
    void Line(const std::string& text, double x, double height)
    {
        Space(height);
        cairo_move_to(m_cr, x, m_y + m_size);
        cairo_show_text(m_cr, text.c_str());
        m_y += height;
    }
    void Centred(const std::string& text, double height)
    {
        Line(text, (kPageWidth - Width(text)) / 2, height);
    }
    // Greedy word wrap; a word longer than the line stands alone on it.
    void Wrapped(const std::string& text, double x, double height)
    {
        // The right margin stays fixed while x moves the left edge: 481.88 points for a paragraph,
        // 463.88 for a bullet's text.
        const double width = kPageWidth - kMargin - x;
        std::string line;
        for (const std::string& word : SplitIntoWords(text)) {
            const std::string candidate = line.empty() ? word : line + " " + word;
            if (!line.empty() && Width(candidate) > width) {
                Line(line, x, height);
                line = word;
            } else {
                line = candidate;
            }
        }
        if (!line.empty())
            Line(line, x, height);
    }

    cairo_t* m_cr;
    // Top of the next line, in points from the page's top edge. Gaps after blocks are added
    // without a check, so it may stand below the margin until the next line is placed.
    double m_y = kMargin;
    double m_size = 10.5;
    int m_page = 1;
};

} // namespace

// Splits at any white space, so runs of spaces and line breaks vanish when Wrapped joins the words
// with single spaces. "about 100 % of" gives "about", "100 %" and "of"; blank text gives no words.
std::vector<std::string> SplitIntoWords(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) {
        // "100 %." reads as one: a line never starts with the sign of the number before it.
        if (word[0] == '%' && !words.empty())
            words.back() += " " + word;
        else
            words.push_back(word);
    }
    return words;
}

namespace {

// cairo writes the PDF into memory; the file is then replaced whole (a manual is small).
cairo_status_t AppendPdfBytes(void* closure, const unsigned char* data, unsigned int length)
{
    // cairo calls this once for each chunk in order, so the chunks are appended.
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

// Text without any blocks still gives one page, with the number 1. error is set only where false
// is returned.
bool RenderTextToPdf(const std::string& text, const std::string& pdfPath, std::string& error)
{
    std::string bytes;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(&AppendPdfBytes, &bytes, kPageWidth, kPageHeight);
    // cairo reports failure through an error surface and not a null one, so the status is tested,
    // and the surface is destroyed here too.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot write ") + pdfPath + ": " +
                cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
    CPageWriter writer(cr);
    for (const Block& block : ParseBlocks(text))
        writer.Write(block);
    writer.Finish();
    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing writes what is left of the PDF to bytes. The status has to be read after this, to
    // cover those last writes, and before the surface is destroyed.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot write ") + pdfPath + ": " + cairo_status_to_string(status);
        return false;
    }
    // A failed write leaves no partial PDF, and an existing one as it was.
    std::string failure;
    // The path the person running the tool named.
    if (!CoreUtilities::ReplaceFileContents(pdfPath.c_str(), bytes.data(), bytes.size(),
                                            CoreUtilities::CWritePlaces::Anywhere(), &failure)) {
        error = "cannot write " + pdfPath + ": " + failure;
        return false;
    }
    return true;
}

bool RenderTextFileToPdf(const std::string& textPath, const std::string& pdfPath, std::string& error)
{
    struct stat text;
    struct stat pdf;
    // Device and inode are compared instead of names, so a link to the text file or another
    // spelling of its path is caught before the source is overwritten. A PDF that does not exist
    // yet fails stat and passes.
    if (::stat(textPath.c_str(), &text) == 0 && ::stat(pdfPath.c_str(), &pdf) == 0 && text.st_dev == pdf.st_dev &&
        text.st_ino == pdf.st_ino) {
        error = pdfPath + " is the text file: name another PDF";
        return false;
    }
    std::ifstream file(textPath, std::ios::binary);
    if (!file) {
        error = "cannot read " + textPath;
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    return RenderTextToPdf(content.str(), pdfPath, error);
}

void ReleaseFontCaches()
{
    // cairo goes first: its font caches hold fontconfig objects, which must be released before
    // FcFini. Surfaces and contexts have to be destroyed by then.
    cairo_debug_reset_static_data();
    FcFini();
}

} // namespace Orlo::Tools
