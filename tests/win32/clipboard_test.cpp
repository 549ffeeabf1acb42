/*
 * Drives the clipboard through whole sessions of open, change and close, and checks what each
 * leaves behind for the next. Blocks of global memory carry the data in, and handles owned by the
 * clipboard carry it out. The clipboard outlives a single test, so the tests empty it before
 * counting formats, and each must close what it opened or the next one starts inside a foreign
 * session.
 */
#include "win32/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

using namespace Orlo::Win32;

namespace {

// Movable memory gives a handle instead of a pointer, so the block has to be locked for the copy.
// Once SetClipboardData succeeds, the block belongs to the clipboard and the caller must not free
// it.
HGLOBAL Block(const void* data, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    return block;
}

// The terminator is part of the block, since readers of CF_UNICODETEXT stop there: five letters
// take 6 * 2 = 12 bytes.
HGLOBAL TextBlock(const std::u16string& text)
{
    return Block(text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

// A handle that cannot be locked gives an empty string, so the comparison fails instead of the
// test crashing.
std::u16string TextOf(HANDLE block)
{
    const auto* units = static_cast<const char16_t*>(GlobalLock(block));
    std::u16string text = units ? units : u"";
    GlobalUnlock(block);
    return text;
}

// Off-screen (or whatever the display gives): these hold for the layer's own clipboard too.
TEST(Clipboard, FormatsAccumulateUntilEmptiedAndEveryChangeMovesTheSequenceNumber)
{
    const UINT privateFormat = RegisterClipboardFormatA("_Tarvo_-[Preset]-{1234}type");
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    const DWORD afterEmpty = GetClipboardSequenceNumber();
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, TextBlock(u"Gr\u00FC\u00DFe")), nullptr);
    const DWORD afterText = GetClipboardSequenceNumber();
    EXPECT_NE(afterText, afterEmpty);
    ASSERT_TRUE(CloseClipboard());

    // A second session adds a format without emptying.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // sizeof counts the terminator too, 10 bytes for 9 characters; the read below relies on it to
    // find the end.
    const char preset[] = "<preset/>";
    ASSERT_NE(SetClipboardData(privateFormat, Block(preset, sizeof preset)), nullptr);
    EXPECT_NE(GetClipboardSequenceNumber(), afterText);
    ASSERT_TRUE(CloseClipboard());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(privateFormat));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The handle stays the clipboard's property: it is locked and unlocked here, but not freed.
    HANDLE text = GetClipboardData(CF_UNICODETEXT);
    EXPECT_EQ(TextOf(text), u"Gr\u00FC\u00DFe");
    HANDLE data = GetClipboardData(privateFormat);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(data))), "<preset/>");
    GlobalUnlock(data);
    EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr);
    ASSERT_TRUE(CloseClipboard());
    // Still readable after the close while nothing changed.
    EXPECT_EQ(TextOf(text), u"Gr\u00FC\u00DFe");

    ASSERT_TRUE(OpenClipboard(nullptr));
    // Taken after opening, so that only the emptying can account for a different number.
    const DWORD before = GetClipboardSequenceNumber();
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_NE(GetClipboardSequenceNumber(), before);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_EQ(CountClipboardFormats(), 0);
    ASSERT_TRUE(CloseClipboard());
}

TEST(Clipboard, EnumerationFollowsPlacementOrder)
{
    const UINT first = RegisterClipboardFormatA("_Tarvo_-[A]-{1}type");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const char a[] = "a";
    SetClipboardData(first, Block(a, sizeof a));
    SetClipboardData(CF_UNICODETEXT, TextBlock(u"t"));
    SetClipboardData(first, Block(a, sizeof a)); // replacing keeps the place
    CloseClipboard();
    EXPECT_EQ(CountClipboardFormats(), 2);
    // Zero starts the walk, each answer is the key to the next format, and zero ends it. The
    // private format was placed first and stays first after its replacement, which also leaves the
    // count at 2.
    EXPECT_EQ(EnumClipboardFormats(0), first);
    EXPECT_EQ(EnumClipboardFormats(first), CF_UNICODETEXT);
    EXPECT_EQ(EnumClipboardFormats(CF_UNICODETEXT), 0u);
}

TEST(Clipboard, OneThreadAtATimeAndNothingWithoutOpening)
{
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, TextBlock(u"x")), nullptr);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_FALSE(CloseClipboard());

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(OpenClipboard(nullptr)); // again from the same thread
    // Starts as TRUE so that FALSE can only come from the refused call. The join makes the result
    // ready to read while this thread still holds the clipboard.
    BOOL other = TRUE;
    std::thread([&] { other = OpenClipboard(nullptr); }).join();
    EXPECT_FALSE(other);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, reinterpret_cast<HANDLE>(0x7777)), nullptr); // no such block
    // One close ends the session although it was opened twice; the second thread can open the
    // clipboard only because of that.
    ASSERT_TRUE(CloseClipboard());
    std::thread([&] {
        other = OpenClipboard(nullptr);
        CloseClipboard();
    }).join();
    EXPECT_TRUE(other);
}

TEST(Clipboard, RegisteredNamesKeepTheirNumberWhateverTheCase)
{
    const UINT id = RegisterClipboardFormatW(u"_Tarvo_-[Names]-{5}type");
    // Registered formats are numbered from 0xC000 up, clear of the predefined ones.
    EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("_tarvo_-[names]-{5}TYPE"), id);
    EXPECT_NE(RegisterClipboardFormatA("_Tarvo_-[Other]-{5}type"), id);
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    EXPECT_EQ(RegisterClipboardFormatA(nullptr), 0u);
    char name[64];
    // The length returned leaves out the terminator.
    EXPECT_EQ(GetClipboardFormatNameA(id, name, sizeof name), 23);
    EXPECT_STREQ(name, "_Tarvo_-[Names]-{5}type");
    // Eight units hold seven characters and the terminator, so "_Tarvo_" is all that fits.
    char16_t wide[8];
    EXPECT_EQ(GetClipboardFormatNameW(id, wide, 8), 7); // cut to the buffer
    EXPECT_EQ(std::u16string(wide), u"_Tarvo_");
    EXPECT_EQ(GetClipboardFormatNameA(CF_UNICODETEXT, name, sizeof name), 0); // predefined formats have none
    EXPECT_EQ(GetClipboardFormatNameA(id, nullptr, 10), 0);
}

} // namespace
