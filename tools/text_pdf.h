#pragma once

#include <string>
#include <vector>

namespace Orlo::Tools {

// Lays out a plain-text document on A4 pages of a PDF file, in DejaVu Sans:
//   "= Title"        the document's title, large, centred
//   "== Heading"     a section heading, bold
//   "- item"         a bullet item; lines that follow it indented by two spaces continue it
//   blank line       ends a paragraph or an item
// Other lines are running text; the lines of one paragraph are joined and wrapped to the page.
// Each page carries its number at the foot. False with a reason in error when the text cannot
// be read or the PDF cannot be written.
bool RenderTextToPdf(const std::string& text, const std::string& pdfPath, std::string& error);
bool RenderTextFileToPdf(const std::string& textPath, const std::string& pdfPath, std::string& error);
// The units a paragraph's lines may break between: its words, with a word that starts with
// '%' kept on the line of the number before it.
std::vector<std::string> SplitIntoWords(const std::string& text);
// Frees cairo's and fontconfig's process-wide caches; the last call of a program that rendered.
void ReleaseFontCaches();

} // namespace Orlo::Tools
