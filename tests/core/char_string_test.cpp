/*
 * Checks the string class's text operations together with its buffer handling. The count includes
 * the terminator, so an empty string with a buffer has count 1, while a string without a valid
 * text has count 0 and still reads as "". Many tests check count and capacity beside the text,
 * because the two empty states compare equal. Several operations are also given pointers into the
 * string's own buffer, which they must read before changing or freeing it.
 */
#include "core/char_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Orlo::Core::CCharString;

TEST(CharString, NullTextLeavesNoBufferButReadsAsEmpty)
{
    CCharString s(static_cast<const char*>(nullptr));
    EXPECT_STREQ(s.GetString(), "");
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.Detach(), nullptr);
}

TEST(CharString, CountIncludesTheTerminator)
{
    CCharString text("abcde");
    EXPECT_EQ(text.GetCount(), 6);
    EXPECT_EQ(text.GetLength(), 5);
    // The capacity may exceed the count: six bytes are needed here and eight are held.
    EXPECT_EQ(text.GetCapacity(), 8);

    CCharString empty;
    CCharString copy(empty);
    EXPECT_EQ(copy.GetCount(), 1);
    std::unique_ptr<char[]> duplicate(empty.Duplicate());
    EXPECT_EQ(duplicate[0], '\0');

    // Clear(false) drops the text but keeps the storage, so the count is 0 while the capacity
    // stays above 0.
    text.Clear(false);
    EXPECT_EQ(text.GetCount(), 0);
    EXPECT_GT(text.GetCapacity(), 0);
    EXPECT_STREQ(text.GetString(), "");
}

TEST(CharString, AssigningNullFreesTheBuffer)
{
    CCharString s("abc");
    s.Assign(static_cast<const char*>(nullptr), false);
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.GetCapacity(), 0);
}

// A string holding an adopted one-byte array (""): capacity 1, which SetSize (0, true) keeps.
CCharString AdoptedEmpty()
{
    return CCharString(new char[1]{'\0'}, true);
}

// One operation that must leave the string without a buffer, with a name for the failure message.
// The lambdas capture nothing, so they convert to plain function pointers.
struct NoBufferCase
{
    const char* operation;
    void (*run)(CCharString& s);
};

const NoBufferCase kNoBufferCases[] = {
    {"Assign(null, false)", [](CCharString& s) { s.Assign(static_cast<const char*>(nullptr), false); }},
    {"= null", [](CCharString& s) { s = static_cast<const char*>(nullptr); }},
    {"Clear(true)", [](CCharString& s) { s.Clear(true); }},
    {"AssignLeft(0)", [](CCharString& s) { s.AssignLeft(CCharString("abc"), 0); }},
    {"GetSubString past the end", [](CCharString& s) { CCharString("ab").GetSubString(2, 3, s); }},
};

TEST(CharString, OperationsThatLeaveNoBufferFreeEvenAOneByteBuffer)
{
    for (const auto& c : kNoBufferCases) {
        SCOPED_TRACE(c.operation);
        CCharString s = AdoptedEmpty();
        ASSERT_EQ(s.GetCapacity(), 1);
        c.run(s);
        EXPECT_EQ(s.GetCount(), 0);
        EXPECT_EQ(s.GetCapacity(), 0);
        // The value -1 is one that a conversion of empty text would not give, so an unwanted write
        // shows.
        double d = -1;
        EXPECT_FALSE(s.ToDouble(&d));
        EXPECT_EQ(d, -1); // without a buffer the value is left alone
        EXPECT_EQ(s.Detach(), nullptr);
    }
}

TEST(CharString, AdoptingItsOwnBufferKeepsIt)
{
    CCharString s("abc");
    // Freeing the old buffer before taking the new one would destroy the text here, as both are
    // the same block.
    s.Adopt(s.GetData());
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(s.GetCount(), 4);
}

TEST(CharString, AdoptAndDetachHandOverTheBuffer)
{
    CCharString s;
    char* buffer = new char[4];
    std::memcpy(buffer, "xyz", 4);
    s.Adopt(buffer);
    // Adopt gets no length, so the count comes from the terminator: three characters and the NUL
    // make 4.
    EXPECT_EQ(s.GetCount(), 4);
    EXPECT_EQ(s.GetCapacity(), 4);
    EXPECT_EQ(s, "xyz");
    // After Detach the caller owns the array and must free it with delete[].
    std::unique_ptr<char[]> detached(s.Detach());
    EXPECT_EQ(detached.get(), buffer);
    EXPECT_EQ(s.GetCount(), 0);
}

TEST(CharString, ComparesBytesWithNullAsEmpty)
{
    EXPECT_TRUE("abc" == CCharString("abc"));
    EXPECT_TRUE(CCharString() == static_cast<const char*>(nullptr));
    CCharString cleared("x");
    cleared.Clear(false);
    EXPECT_TRUE(cleared == CCharString(""));
    EXPECT_TRUE(CCharString("ab") < CCharString("abc"));
    EXPECT_TRUE(CCharString("abc") < CCharString("b"));
    // Bytes compare as unsigned: 0xC3 is above 'z' (0x7A), but as a signed char it would be
    // negative and sort first.
    EXPECT_TRUE(CCharString("z") < CCharString("\xC3\xA9"));
    EXPECT_TRUE(CCharString("a") != "b");
}

TEST(CharString, Searches)
{
    const CCharString abc("abc");
    // The terminator can be found like any other character, at the index equal to the length.
    EXPECT_EQ(abc.FindChar('\0', 0), 3);
    EXPECT_EQ(abc.FindChar('x', 0), -1);
    EXPECT_EQ(CCharString("abcb").Find("b", 2), 3);
    EXPECT_EQ(abc.Find("a", 3), -1);
    // A start of -1 searches back from the end. With start 0 only the first character is looked
    // at, so the 'b' at index 1 is not found.
    EXPECT_EQ(CCharString("aba").FindLastChar('a', -1), 2);
    EXPECT_EQ(CCharString("aba").FindLastChar('b', 0), -1);
    EXPECT_STREQ(abc.GetAt(3), "");
    EXPECT_STREQ(abc.GetAt(1), "bc");
    // Positions outside the text give an empty string rather than a pointer outside the buffer.
    EXPECT_STREQ(abc.GetAt(4), "");
    EXPECT_STREQ(abc.GetAt(-1), "");
}

struct ReplaceCase
{
    const char* text;
    const char* pattern;
    const char* replacement;
    int expectedCount;
    const char* expectedText;
};

// An empty pattern counts as no match, so the text stays as it is.
constexpr ReplaceCase kReplaceCases[] = {
    {"aaaa", "aa", "b", 2, "bb"},       {"aaa", "aa", "b", 1, "ba"}, // non-overlapping, left to right
    {"a.b.c", ".", "::", 2, "a::b::c"}, {"abc", "x", "y", 0, "abc"},
    {"abc", "", "y", 0, "abc"},         {"xax", "x", "", 2, "a"},
};

TEST(CharString, ReplaceAllReturnsTheNumberOfReplacements)
{
    for (const auto& c : kReplaceCases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.pattern << " -> " << c.replacement);
        CCharString s(c.text);
        // The occurrences are counted first because ReplaceAll changes the text. Both must use the
        // same non-overlapping matching.
        EXPECT_EQ(s.CountOccurrences(c.pattern), c.expectedCount);
        EXPECT_EQ(s.ReplaceAll(c.pattern, c.replacement), c.expectedCount);
        EXPECT_EQ(s, c.expectedText);
        EXPECT_EQ(s.GetCount(), int(std::strlen(c.expectedText)) + 1);
    }
}

TEST(CharString, ReplaceAllLeavesNoBufferForAnEmptyResultAndKeepsItWhenNothingMatches)
{
    CCharString s("abc");
    EXPECT_EQ(s.ReplaceAll("abc", ""), 1);
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.GetCapacity(), 0);

    CCharString t("abc");
    const char* before = t.GetString();
    EXPECT_EQ(t.ReplaceAll("x", "y"), 0);
    // Comparing the pointers, not the text, shows that the buffer was neither replaced nor
    // reallocated.
    EXPECT_EQ(t.GetString(), before);
}

TEST(CharString, ReplaceAllAcceptsPatternsFromItsOwnText)
{
    CCharString s("abab");
    // The pattern is the "ab" at index 2 of the text being replaced, so it must stay readable
    // until the last match is handled.
    EXPECT_EQ(s.ReplaceAll(s.GetAt(2), "x"), 2);
    EXPECT_EQ(s, "xx");
}

TEST(CharString, InsertAppendTruncate)
{
    CCharString s("abc");
    s.Insert("XY", 1);
    EXPECT_EQ(s, "aXYbc");
    s = "abc";
    s.Insert("XY", 3);
    EXPECT_EQ(s, "abcXY");
    s = "abc";
    // Index 3 is the end of "abc" and still valid for inserting. Index 4 lies past it, and the
    // call changes nothing.
    s.Insert("XY", 4);
    EXPECT_EQ(s, "abc");

    s = "a";
    s.AppendN("xyz", 2);
    EXPECT_EQ(s, "axy");
    CCharString none;
    none.AppendN("p", 0);
    EXPECT_EQ(none.GetCount(), 1);
    none.Append(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.GetCount(), 1);

    s = "abc";
    s.Truncate(1);
    EXPECT_EQ(s, "a");
    s = "abc";
    s.Truncate(5);
    EXPECT_EQ(s, "abc");
    // A negative length acts like 0, while a length beyond the text, as above, changes nothing.
    s.Truncate(-2);
    EXPECT_EQ(s, "");
}

struct PastBoundCase
{
    const char* operation;
    const char* start;
    void (*run)(CCharString& s);
};

// Only the lengths are past the bound: the bytes are never read, so a few of them stand in.
const PastBoundCase kPastBoundCases[] = {
    {"AppendN(INT_MAX - 2) on 'abc'", "abc", [](CCharString& s) { s.AppendN("xyz", INT_MAX - 2); }},
    {"AppendN(INT_MAX) on ''", "", [](CCharString& s) { s.AppendN("xyz", INT_MAX); }},
    {"AppendN(kMaxLength) on 'a'", "a", [](CCharString& s) { s.AppendN("xyz", CCharString::kMaxLength); }},
    {"Reserve(INT_MAX, shrink)", "abc", [](CCharString& s) { s.Reserve(INT_MAX, true); }},
    {"Reserve(INT_MAX)", "abc", [](CCharString& s) { s.Reserve(INT_MAX, false); }},
};

TEST(CharString, ChangesPastTheLengthBoundAreRefusedAndKeepTheText)
{
    for (const auto& c : kPastBoundCases) {
        SCOPED_TRACE(c.operation);
        CCharString s(c.start);
        // Comparing the capacity as well shows that a refused call leaves the storage alone, even
        // when shrinking was asked for.
        const int capacity = s.GetCapacity();
        c.run(s);
        EXPECT_EQ(s, c.start);
        EXPECT_EQ(s.GetLength(), int(std::strlen(c.start)));
        EXPECT_EQ(s.GetCapacity(), capacity);
    }
}

TEST(CharString, AppendingItsOwnTextDoublesIt)
{
    CCharString s("0123456789");
    // The source is the string's own buffer, which may be replaced when it grows. The length goes
    // from 10 to 20 to 40, and inserting the last ten characters at the front makes 50.
    s.Append(s);
    EXPECT_EQ(s, "01234567890123456789");
    s.Append(s.GetString());
    EXPECT_EQ(s.GetLength(), 40);
    s.Insert(s.GetAt(30), 0);
    EXPECT_EQ(s.GetLength(), 50);
}

TEST(CharString, SubStringsAndLeftParts)
{
    const CCharString source("wxyz");
    CCharString result("old");
    // The second index is the last character included, not a length: 1 to 2 of "wxyz" is "xy".
    source.GetSubString(1, 2, result);
    EXPECT_EQ(result, "xy");
    source.GetSubString(4, 5, result);
    EXPECT_EQ(result.GetCount(), 0);
    EXPECT_EQ(result.GetCapacity(), 0);
    source.GetSubString(2, 1, result);
    EXPECT_EQ(result.GetCount(), 0);
    source.GetSubString(1, -2, result); // an end before the start is empty, negative or not
    EXPECT_EQ(result.GetCount(), 0);
    // Ranges reaching past the text stop at its last byte.
    source.GetSubString(2, -1, result);
    EXPECT_EQ(result, "yz");
    EXPECT_EQ(result.GetCount(), 3);

    result.AssignLeft(source, 2);
    EXPECT_EQ(result, "wx");
    // Asking for 9 characters of a 4-character text takes all of it, so the count is 5 with the
    // terminator.
    result.AssignLeft(source, 9);
    EXPECT_EQ(result.GetCount(), 5);
    result.AssignLeft(source, 0);
    EXPECT_EQ(result.GetCount(), 0);
}

TEST(CharString, ToLowerChangesAsciiLettersOnly)
{
    CCharString s("AbC \xC3\x89Z");
    s.ToLower();
    // The two bytes C3 89 are the UTF-8 form of a capital E with acute accent. They must pass
    // unchanged, as altering one byte alone would make another character or break the sequence.
    EXPECT_EQ(s, "abc \xC3\x89z");

    // Every byte of the text counts, also those after a NUL that AppendN put inside it.
    CCharString bytes("A");
    bytes.AppendN("B\0C", 3);
    bytes.ToLower();
    ASSERT_EQ(bytes.GetLength(), 4);
    // The comparison uses explicit lengths because a C string comparison would stop at the inner
    // NUL and miss the last letter.
    EXPECT_EQ(std::string(bytes.GetString(), 4), std::string("ab\0c", 4));
}

TEST(CharString, ReserveKeepsTextAndCount)
{
    CCharString s("ab");
    s.Reserve(50);
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(s.GetCount(), 3);
    // Reserve takes a text length without the terminator, so 50 needs at least 51 bytes.
    EXPECT_GE(s.GetCapacity(), 51);

    CCharString empty;
    empty.Reserve(10);
    EXPECT_EQ(empty.GetCount(), 1);
    EXPECT_STREQ(empty.GetString(), "");
}

TEST(CharString, FormatNeverCutsAndAcceptsItsOwnText)
{
    CCharString s;
    s.Format("%d in", 2);
    EXPECT_EQ(s, "2 in");
    EXPECT_EQ(s.GetCount(), 5);

    const std::string longText(1000, 'q');
    // The result has 1002 characters, so a fixed buffer of a smaller size would cut it.
    s.Format("<%s>", longText.c_str());
    EXPECT_EQ(s.GetLength(), 1002);

    s = "self";
    // Both arguments point into the string being written, so the result must be complete before
    // the old text is overwritten or freed.
    s.Format("%s-%s", s.GetString(), s.GetString());
    EXPECT_EQ(s, "self-self");
}

TEST(CharString, NumberConversions)
{
    int i = -1;
    // Leading space is skipped and parsing stops at the first character that is no digit, so "
    // 42x" gives 42.
    EXPECT_TRUE(CCharString(" 42x").ToInt(&i));
    EXPECT_EQ(i, 42);
    EXPECT_FALSE(CCharString("x").ToInt(&i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(CCharString("ff").ToInt(&i, 16));
    EXPECT_EQ(i, 255);

    double d = -1;
    EXPECT_TRUE(CCharString("1.5e3").ToDouble(&d));
    EXPECT_EQ(d, 1500.0);

    d = -1;
    EXPECT_FALSE(CCharString().ToDouble(&d));
    EXPECT_EQ(d, -1);
    CCharString cleared("2.5");
    cleared.Clear(false);
    EXPECT_FALSE(cleared.ToDouble(&d));
}

TEST(CharString, ToDoubleIgnoresACommaLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    double d = 0;
    const bool ok = CCharString("1.5e3").ToDouble(&d);
    // The locale applies to the whole process, so it is put back before the checks and later tests
    // run. Under the German locale a locale-aware parser expects a comma and would stop after the
    // 1 of "1.5e3".
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_TRUE(ok);
    EXPECT_EQ(d, 1500.0);
}

} // namespace
