/*
 * Checks how text and file paths are stored on a clipboard object and read back. The first test
 * writes through the setters and compares the raw bytes before reading the value again. The second
 * stores handmade blocks, some of them cut short, and checks what the getters still accept.
 */
#include "gui/clipboard_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Orlo;
using namespace Orlo::GUI;

namespace {

// Takes ownership of a string returned by a getter, so that it is released with delete[] at the
// end of the expectation.
std::unique_ptr<char[]> Owned(char* text)
{
    return std::unique_ptr<char[]>(text);
}

// Copies the bytes out because the buffer object is freed on return. A format that is not present
// gives an empty vector.
std::vector<unsigned char> Bytes(System::IClipboard& clipboard, const char* format)
{
    std::unique_ptr<Core::IConstBuffer> data(clipboard.GetData(format));
    if (!data)
        return {};
    const auto* b = static_cast<const unsigned char*>(data->GetBuffer());
    return {b, b + data->GetSize()};
}

} // namespace

TEST(ClipboardFormatsTest, TextAndFilePathsRoundTripInTheStandardLayouts)
{
    System::CClipboard clipboard;
    // Starting from a non-null pointer proves that the failed read itself sets it to null.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_FALSE(GetTextFromDataObject(clipboard, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(DataObjectHasText(clipboard));

    EXPECT_TRUE(SetTextInDataObject(clipboard, "W\xC3\xA4h"));
    EXPECT_TRUE(DataObjectHasText(clipboard));
    // UTF-16 with the low byte first and a zero unit at the end: the UTF-8 pair C3 A4 becomes the
    // single unit 00E4.
    EXPECT_EQ(Bytes(clipboard, "Orlo::Win32::CF_UNICODETEXT"),
              (std::vector<unsigned char>{'W', 0, 0xE4, 0, 'h', 0, 0, 0}));
    ASSERT_TRUE(GetTextFromDataObject(clipboard, out));
    EXPECT_STREQ(Owned(out).get(), "W\xC3\xA4h");
    EXPECT_FALSE(SetTextInDataObject(clipboard, nullptr));

    EXPECT_TRUE(SetFilePathInDataObject(clipboard, "/tmp/a.wav"));
    EXPECT_TRUE(DataObjectHasFilePath(clipboard));
    std::vector<unsigned char> block = Bytes(clipboard, "Orlo::Win32::CF_HDROP");
    // A 20-byte header, then 10 characters and two zero units (end of name, end of list) at two
    // bytes each: 20 + 24 = 44.
    ASSERT_EQ(block.size(), 20u + 2 * (10 + 2));
    EXPECT_EQ(block[0], 20);
    EXPECT_EQ(block[16], 1); // wide
    EXPECT_EQ(block[20], '/');
    ASSERT_TRUE(GetFilePathFromDataObject(clipboard, out));
    EXPECT_STREQ(Owned(out).get(), "/tmp/a.wav");
}

TEST(ClipboardFormatsTest, FileBlocksFromOtherProgramsAreReadWithinTheirBounds)
{
    System::CClipboard clipboard;
    char* out = nullptr;

    // Narrow names, first file only.
    std::vector<unsigned char> narrow(20, 0);
    narrow[0] = 20;
    // The explicit length of 16 keeps the embedded zeros and counts the literal's own terminator;
    // without it the string would end after the first name.
    for (char c : std::string("C:\\x.txt\0D:\\y\0\0", 16))
        narrow.push_back(static_cast<unsigned char>(c));
    clipboard.SetData(narrow.data(), int(narrow.size()), GetHDropFormatName());
    ASSERT_TRUE(GetFilePathFromDataObject(clipboard, out));
    EXPECT_STREQ(Owned(out).get(), "C:\\x.txt");

    // An offset beyond the block, a truncated header, and a name without its terminator.
    std::vector<unsigned char> beyond(24, 0);
    beyond[0] = 200;
    clipboard.SetData(beyond.data(), int(beyond.size()), GetHDropFormatName());
    EXPECT_FALSE(GetFilePathFromDataObject(clipboard, out));
    // Only 8 bytes are stored, fewer than the 20 of the header.
    clipboard.SetData(beyond.data(), 8, GetHDropFormatName());
    EXPECT_FALSE(GetFilePathFromDataObject(clipboard, out));
    std::vector<unsigned char> unterminated(20, 0);
    unterminated[0] = 20;
    unterminated[16] = 1;
    // Three bytes make one whole wide character and half of another; the half is dropped, leaving
    // "a".
    unterminated.insert(unterminated.end(), {'a', 0, 'b'});
    clipboard.SetData(unterminated.data(), int(unterminated.size()), GetHDropFormatName());
    ASSERT_TRUE(GetFilePathFromDataObject(clipboard, out));
    EXPECT_STREQ(Owned(out).get(), "a");

    // Text without a terminating zero stops at the end of the data.
    const unsigned char text[] = {'o', 0, 'k'};
    clipboard.SetData(text, 3, GetUnicodeTextFormatName());
    ASSERT_TRUE(GetTextFromDataObject(clipboard, out));
    EXPECT_STREQ(Owned(out).get(), "o");
}
