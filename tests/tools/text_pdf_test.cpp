/*
 * Renders small texts to PDF in a temporary folder and searches the raw bytes of the result, with
 * no PDF reader involved. The page count and the font check therefore see only what stands
 * uncompressed in the file. Failures are recognised by a telling part of the error message. The
 * word splitter is tested on its own, without a file.
 */
#include "tools/text_pdf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/system/temp_folder.h"

namespace Orlo::Tools {
namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int CountPages(const std::string& pdf)
{
    // The character after "Page" must not be an "s", so the page tree's "/Type /Pages" is not
    // counted as a page.
    static const std::regex page("/Type\\s*/Page[^s]");
    return int(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

class TextPdf : public ::testing::Test
{
protected:
    // The body runs before the members are destroyed, so the font caches go first and the folder
    // after them.
    ~TextPdf() override { ReleaseFontCaches(); }
    CTempFolder folder;
};

TEST_F(TextPdf, LaysOutTheDocumentInDejaVuOnAsManyPagesAsItNeeds)
{
    const std::string path = folder / "short.pdf";
    std::string error;
    ASSERT_TRUE(RenderTextToPdf("= Title\n\n== Heading\nSome text\nthat goes on.\n\n- an item\n  continued\n",
                                path, error))
        << error;
    const std::string pdf = ReadFile(path);
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(CountPages(pdf), 1);
    EXPECT_NE(pdf.find("DejaVuSans-Bold"), std::string::npos);

    // Four hundred paragraphs do not fit on one page; nothing is lost off its foot.
    std::string longText = "= Long\n";
    for (int i = 0; i < 400; ++i)
        longText += "\nParagraph " + std::to_string(i) + " with a few words to wrap across the line.\n";
    ASSERT_TRUE(RenderTextToPdf(longText, folder / "long.pdf", error)) << error;
    EXPECT_GT(CountPages(ReadFile(folder / "long.pdf")), 5);
}

TEST(TextPdfWords, APercentSignStaysOnTheLineOfItsNumber)
{
    // Spaces before a percent sign shrink to one: "+100   %." becomes "+100 %.". With no number
    // before it, the sign is a word of its own.
    const std::vector<std::string> expected = {"from", "-100 %", "(down)", "to", "+100 %.", "100%", "too."};
    EXPECT_EQ(SplitIntoWords("  from -100 % (down)\nto +100   %. 100% too."), expected);
    EXPECT_EQ(SplitIntoWords("% first"), (std::vector<std::string>{"%", "first"}));
}

TEST_F(TextPdf, ReportsWhatItCannotReadOrWrite)
{
    std::string error;
    EXPECT_FALSE(RenderTextFileToPdf(folder / "missing.txt", folder / "out.pdf", error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos);
    error.clear();
    EXPECT_FALSE(RenderTextToPdf("text", folder / "no/such/folder/out.pdf", error));
    EXPECT_NE(error.find("out.pdf"), std::string::npos);

    // The text named as the PDF stays the text; a write that fails (a full device) is reported.
    const std::string text = folder / "manual.txt";
    std::ofstream(text) << "= Manual\n";
    // Writing the PDF would replace the text, so equal paths must be refused beforehand; reading
    // the file back shows it unchanged.
    EXPECT_FALSE(RenderTextFileToPdf(text, text, error));
    EXPECT_NE(error.find("is the text file"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(text), "= Manual\n");
    // This device can be opened but fails each write for lack of space, so the error comes later
    // than with the absent folder above.
    EXPECT_FALSE(RenderTextToPdf("text", "/dev/full", error));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
}

} // namespace
} // namespace Orlo::Tools
