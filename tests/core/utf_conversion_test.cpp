/*
 * Checks the conversions between UTF-8 and UTF-16 at three levels: the length-based primitives,
 * the string helpers built for whole texts, and a converter that keeps its buffers between calls.
 * They treat bad input differently, since the first two read invalid UTF-8 as Windows-1252 while
 * the converter inserts U+FFFD. Case mapping of single units and whole texts is covered last.
 */
#include "core/utf_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

namespace {

using namespace Orlo::System;

struct InboundCase
{
    const char* text;
    std::u16string expected;
};

TEST(UTF8ToUTF16, ReadsInvalidUtf8AsWindows1252)
{
    const InboundCase cases[] = {
        {"wah", u"wah"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x8E\xB8", u"\U0001F3B8"}, // outside the basic plane: a surrogate pair
        {"caf\xE9", u"caf\u00E9"},           // a lone 0xE9 is not UTF-8
        {"\x80\x9F\xFF", u"\u20AC\u0178\u00FF"},
        {"\xC0\xAF", u"\u00C0\u00AF"},           // overlong forms are not UTF-8 either
        {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC"}, // nor are encoded surrogates
        {"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToUTF16String(c.text), c.expected);
        // The primitive converts the NUL too with length -1.
        char16_t buffer[16];
        const int written = ConvertUTF8ToUTF16(c.text, -1, buffer, 16);
        // The count includes the terminator, so "caf\xE9" gives 5 and the empty text gives 1.
        ASSERT_EQ(written, int(c.expected.size()) + 1);
        EXPECT_EQ(std::u16string(buffer), c.expected);
    }
}

TEST(UTF8ToUTF16, PrimitiveMeasuresAndRefusesSmallBuffers)
{
    // A null buffer of size 0 asks for the required size: 4 units with the terminator for length
    // -1, or 3 for an explicit length.
    EXPECT_EQ(ConvertUTF8ToUTF16("abc", -1, nullptr, 0), 4);
    EXPECT_EQ(ConvertUTF8ToUTF16("abc", 3, nullptr, 0), 3);
    char16_t small[2];
    // Four units do not fit into two. The result is 0, the same as for an empty length or null
    // text, so 0 alone does not tell the cause.
    EXPECT_EQ(ConvertUTF8ToUTF16("abc", -1, small, 2), 0);
    EXPECT_EQ(ConvertUTF8ToUTF16("abc", 0, small, 2), 0);
    EXPECT_EQ(ConvertUTF8ToUTF16(nullptr, -1, small, 2), 0);
}

// Only the fallback zeroes the buffer first: a valid text of a given length writes its units and
// nothing else, as the system conversion does.
TEST(UTF8ToUTF16, FallbackWithAGivenLengthLeavesATerminatedText)
{
    char16_t buffer[6];
    // The filler makes untouched units visible.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    ASSERT_EQ(ConvertUTF8ToUTF16("caf\xE9xyz", 4, buffer, 6), 4);
    EXPECT_EQ(std::u16string(buffer), u"caf\u00E9");

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    ASSERT_EQ(ConvertUTF8ToUTF16("cafe", 4, buffer, 6), 4);
    // No terminator follows a valid text of explicit length, so the caller has to use the returned
    // count.
    EXPECT_EQ(buffer[4], u'#');
}

TEST(UTF16ToUTF8, EncodesAndReplacesUnpairedSurrogates)
{
    EXPECT_EQ(ToUTF8String(u"caf\u00E9"), "caf\xC3\xA9");
    EXPECT_EQ(ToUTF8String(u"\U0001F3B8"), "\xF0\x9F\x8E\xB8");
    // Spelled as an array because a universal character name in a literal may not denote a
    // surrogate.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    // The literal is split because b is a hex digit and would otherwise become part of the \xBD
    // escape.
    EXPECT_EQ(ToUTF8String(lone), "a\xEF\xBF\xBD"
                                  "b");
    EXPECT_EQ(ToUTF8String(static_cast<const char16_t*>(nullptr)), "");

    // Two bytes for the letter plus the terminator make 3, so the two-byte buffer further down is
    // refused.
    EXPECT_EQ(ConvertUTF16ToUTF8(u"\u00E9", -1, nullptr, 0), 3);
    char out[3];
    EXPECT_EQ(ConvertUTF16ToUTF8(u"\u00E9", -1, out, 3), 3);
    EXPECT_STREQ(out, "\xC3\xA9");
    EXPECT_EQ(ConvertUTF16ToUTF8(u"\u00E9", -1, out, 2), 0);
}

TEST(UTF8Converter, ReplacesInvalidSequencesAndReusesItsBuffers)
{
    CUTF8Converter converter;
    EXPECT_EQ(converter.ToUTF16(nullptr), nullptr);
    const char16_t* empty = converter.ToUTF16("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);

    EXPECT_EQ(std::u16string(converter.ToUTF16("caf\xE9!")), u"caf\uFFFD!");
    const char16_t* first = converter.ToUTF16("abcdef");
    // This call overwrites the text first points to, so a result is valid only until the next
    // conversion in the same direction.
    const char16_t* second = converter.ToUTF16("xyz");
    EXPECT_EQ(first, second); // a shorter text reuses the buffer
    EXPECT_EQ(std::u16string(second), u"xyz");

    EXPECT_STREQ(converter.ToUTF8(u"\u0436"), "\xD0\xB6");
}

TEST(UTF8Converter, DetachHandsTheBufferOver)
{
    CUTF8Converter converter;
    const char* kept = converter.ToUTF8(u"one");
    std::unique_ptr<char[]> detached(converter.DetachUTF8(u"two"));
    // The detached text is written into the buffer already in use, so kept now points into memory
    // owned by detached.
    EXPECT_EQ(detached.get(), kept);
    EXPECT_STREQ(detached.get(), "two");
    // The converter no longer has that buffer and must allocate another, leaving "two" intact.
    const char* fresh = converter.ToUTF8(u"three");
    EXPECT_STREQ(fresh, "three");

    std::unique_ptr<char16_t[]> wide(converter.DetachUTF16("w"));
    EXPECT_EQ(std::u16string(wide.get()), u"w");
}

TEST(CaseMapping, LowerAndUpperAreInverseForPairedLetters)
{
    // U+0130 lowers to a plain i, which does not map back, so the whole string is checked in the
    // lowering direction only.
    const std::u16string upper =
        u"AZ\u00C0\u00DE\u0100\u0130\u0139\u0178\u0179\u0391\u03A3\u0386\u0410\u042F\u0400";
    const std::u16string lower =
        u"az\u00E0\u00FE\u0101i\u013A\u00FF\u017A\u03B1\u03C3\u03AC\u0430\u044F\u0450";
    std::u16string text = upper;
    ToLowerUTF16(text.data());
    EXPECT_EQ(text, lower);
    // Looping over the literal includes its terminator, so 0 is checked to map to itself as well.
    for (char16_t c : u"\u00D7\u00DF\u0131\u0138\u00B5!1")
        EXPECT_EQ(ToLowerUTF16(c), c);
    EXPECT_EQ(ToUpperUTF16(u'\u00E9'), u'\u00C9');
    // Final sigma shares its capital with the ordinary sigma, so lowering the result gives U+03C3
    // and not the original letter.
    EXPECT_EQ(ToUpperUTF16(u'\u03C2'), u'\u03A3');
    EXPECT_EQ(ToUpperUTF16(u'\u0131'), u'\u0131');
}

} // namespace
