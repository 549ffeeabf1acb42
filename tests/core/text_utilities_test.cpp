/*
 * Checks the text helpers: comparisons and searches that accept null, wildcard matching, and
 * conversion between numbers and text. Most tests run a table of cases, with a trace that names
 * the failing row. The tests on the comma locale switch the whole process to it and then require
 * conversions to use the point, while plain C calls on the same thread, on another thread, or on a
 * thread with its own table keep seeing the comma.
 */
#include "core/text_utilities.h"

#include "core/char_string.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace Orlo::CoreUtilities;

// A locale that writes the decimal separator as a comma, so "1,25" is one number to strtod and
// "1.25" is not.
constexpr const char* kCommaLocale = "de_DE.UTF-8";

// Makes the whole process use the comma locale for one test and puts the old one back.
class CommaLocale : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* current = std::setlocale(LC_ALL, nullptr);
        // The name is copied because a later setlocale call may overwrite the text behind the
        // returned pointer.
        m_saved = current ? current : "C";
        // A failed setlocale changes nothing. Skipping here keeps the test body from running,
        // while TearDown still runs and sets the saved locale again.
        if (!std::setlocale(LC_ALL, kCommaLocale))
            GTEST_SKIP() << "locale " << kCommaLocale << " is not installed";
    }

    void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    std::string m_saved;
};

TEST(TextUtilities, NullTolerantTests)
{
    EXPECT_TRUE(StringsEqual(nullptr, nullptr));
    EXPECT_FALSE(StringsEqual(nullptr, ""));
    EXPECT_TRUE(StringsEqual("a", "a"));
    EXPECT_EQ(StringLength(nullptr), 0);
    EXPECT_TRUE(IsEmptyString(nullptr));
    EXPECT_TRUE(IsEmptyString(""));
    EXPECT_EQ(CommonPrefixLength("abcd", "abxy"), 2);
    EXPECT_EQ(CommonPrefixLength("", "abc"), 0);
    EXPECT_EQ(CommonPrefixLength(nullptr, "abc"), 0);
    EXPECT_TRUE(HasWildcards("a?"));
    EXPECT_FALSE(HasWildcards(nullptr));
}

TEST(TextUtilities, Searches)
{
    // The terminator itself can be found, at the index equal to the length.
    EXPECT_EQ(FindChar("abc", '\0', 0), 3);
    EXPECT_EQ(FindChar(nullptr, 'a', 0), -1);
    // Starting with 0 covers the whole text and finds the last "a" at 3; with 2 that one is left
    // out and the first is found.
    EXPECT_EQ(FindLastChar("abca", 'a', 2), 0);
    EXPECT_EQ(FindLastChar("abca", 'a', 0), 3);
    // No hit gives the text's length, not -1. The -1 below comes from a start that is already at
    // the end, so callers have to tell the two apart.
    EXPECT_EQ(FindFirstOf("abc", "xy", 1), 3);
    EXPECT_EQ(FindFirstOf("abc", "c", 3), -1);
    // The result counts from the start of the text, not from the offset where the search began.
    EXPECT_EQ(FindString("abcb", "b", 2), 3);
    EXPECT_EQ(FindString(nullptr, "b", 0), -1);
    // Hits do not overlap: "aaaa" holds "aa" at 0 and 2, and the one at 1 is not counted.
    EXPECT_EQ(CountOccurrences("aaaa", "aa"), 2);
    EXPECT_EQ(CountOccurrences("aaaa", ""), 0);
}

struct WordCase
{
    const char* word;
    const char* list;
    bool expected;
};

constexpr WordCase kWordCases[] = {
    {"aa", "aaa,aa", true}, // the first hit is inside "aaa"; the search goes on
    {"aa", "aaa", false},   // a prefix is not a word
    {"x", "x", true},       // bounded by both ends of the list
    {"b", "a,b,c", true},   {"", "a,b", false}, {nullptr, "a", false}, {"abc", "ab", false},
};

TEST(ContainsWord, MatchesOnlyWholeWordsOfTheList)
{
    for (const auto& c : kWordCases) {
        SCOPED_TRACE(testing::Message() << (c.word ? c.word : "(null)") << " in " << c.list);
        EXPECT_EQ(ContainsWord(c.word, c.list, ','), c.expected);
    }
}

struct MatchCase
{
    const char* text;
    const char* pattern;
    bool caseSensitive;
    char terminator;
    bool expected;
};

// A pattern has to cover the whole text, so "a*b" fails on "axxbyy". For "*aab" on "aaab" the star
// first takes nothing, fails at the third character, then takes one "a" and matches the rest.
constexpr MatchCase kMatchCases[] = {
    {"skin.xml", "*.xml", true, '\0', true},
    {"SKIN.XML", "*.xml", false, '\0', true},
    {"SKIN.XML", "*.xml", true, '\0', false},
    {"", "*", true, '\0', true},
    {"", "", true, '\0', true},
    {"a", "", true, '\0', false},
    {"abc", "a?c", true, '\0', true},
    {"a", "a?", true, '\0', false},
    {"axxbyy", "a*b", true, '\0', false},
    {"aaab", "*aab", true, '\0', true},
    {"ba", "*?", true, '\0', true},   // a star followed by '?' still backtracks
    {"ab;cd", "ab", true, ';', true}, // the text ends at the terminator
    {"ab", "ab;zz", true, ';', true}, // so does the pattern
    {"eq.band1.gain", "eq.*.gain", true, '\0', true},
    {"eq.band1.level", "eq.*.gain", true, '\0', false},
    {"abcabd", "*abd", true, '\0', true},
    {"mississippi", "m*iss*ppi", true, '\0', true},
    {"x", "**", true, '\0', true},
};

TEST(WildcardMatch, MatchesStarsAndQuestionMarks)
{
    for (const auto& c : kMatchCases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" ~ \"" << c.pattern << '"');
        EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.caseSensitive, c.terminator), c.expected);
    }
}

TEST(TextUtilities, OwnedStringsAndCase)
{
    char* slot = DuplicateString("one");
    ReplaceOwnedString(&slot, "two");
    EXPECT_STREQ(slot, "two");
    // Releasing the old text before copying the new one would read freed memory here.
    ReplaceOwnedString(&slot, slot); // same pointer: nothing happens
    EXPECT_STREQ(slot, "two");
    ReplaceOwnedString(&slot, nullptr);
    EXPECT_EQ(slot, nullptr);

    // Only the ASCII letters change. The two bytes of the accented letter stay as they are, so the
    // text remains valid UTF-8.
    char text[] = "ab\xC3\xA9z";
    ToUpper(text);
    EXPECT_STREQ(text, "AB\xC3\xA9Z");
    char word[] = "wah";
    Capitalize(word);
    EXPECT_STREQ(word, "Wah");
    EXPECT_EQ(DuplicateString(nullptr), nullptr);
}

TEST(TextUtilities, ParseIntegers)
{
    int v = -1;
    // The result is the number of characters consumed, and the value goes to the second argument:
    // "0x1A" is 4 characters and 1 * 16 + 10 = 26.
    EXPECT_EQ(ParseInt("0x1A", &v, 16), 4);
    EXPECT_EQ(v, 26);
    // Nothing consumed still writes 0, replacing the 26 from before, so only the count tells a
    // failure from a real zero.
    EXPECT_EQ(ParseInt("abc", &v, 10), 0);
    EXPECT_EQ(v, 0);
    // A number too large is held at INT_MAX, yet all 11 digits count as consumed.
    EXPECT_EQ(ParseInt("99999999999", &v, 10), 11);
    EXPECT_EQ(v, INT_MAX);
    EXPECT_EQ(ParseInt(nullptr, &v, 10), 0);
}

TEST(TextUtilities, HexDigitValuesOfEitherCase)
{
    // The refused characters sit right beside the accepted ranges: '/' and ':' enclose the digits
    // in ASCII, and 'g' and 'G' follow the last hex letters.
    const struct
    {
        char c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'\0', -1}};
    for (const auto& c : cases)
        EXPECT_EQ(HexDigitValue(c.c), c.value) << int(c.c);
}

TEST_F(CommaLocale, ParseDoubleUsesThePointWhateverTheProcessLocale)
{
    double v = 0;
    EXPECT_EQ(ParseDouble("1.25", &v), 4);
    EXPECT_EQ(v, 1.25);
    // The comma ends the number after one character, even though it is the separator of the
    // process locale.
    EXPECT_EQ(ParseDouble("1,25", &v), 1);
    EXPECT_EQ(v, 1.0);

    // The calling thread is back in the comma locale afterwards.
    EXPECT_EQ(std::strtod("1,25", nullptr), 1.25);
}

TEST_F(CommaLocale, ParamValueToTextUsesThePoint)
{
    char* text = nullptr;
    ParamValueToText(0.5, &text, 2);
    std::unique_ptr<char[]> owned(text);
    EXPECT_STREQ(text, "0.50");
}

// Another thread works in the process-wide comma locale while this one converts many numbers:
// a switch of the process locale instead of the thread's would show up on the other side.
TEST_F(CommaLocale, ConversionsLeaveOtherThreadsAlone)
{
    constexpr int kRounds = 20000;
    // Both threads wait for each other here, so that their loops overlap instead of one finishing
    // before the other begins.
    std::latch start(2);
    std::atomic<int> otherFailures{0};
    std::thread other([&] {
        start.arrive_and_wait();
        char buffer[32];
        for (int i = 0; i < kRounds; ++i) {
            if (std::strtod("1,5", nullptr) != 1.5)
                ++otherFailures;
            // Formatting is tried as well as parsing, since both depend on the locale.
            std::snprintf(buffer, sizeof(buffer), "%.1f", 2.5);
            if (std::strcmp(buffer, "2,5") != 0)
                ++otherFailures;
        }
    });
    start.arrive_and_wait();
    int failures = 0;
    for (int i = 0; i < kRounds; ++i) {
        double v = 0;
        if (ParseDouble("1.5", &v) != 3 || v != 1.5)
            ++failures;
    }
    // The other thread uses locals of this function by reference, and its count is final only once
    // it has ended.
    other.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(otherFailures.load(), 0);
}

TEST_F(CommaLocale, ConversionRestoresAThreadsOwnLocale)
{
    // A thread of its own starts on the process locale and takes any change to its locale with it
    // when it ends.
    std::thread worker([] {
        LocaleTable table = CreateLocaleTable(4, kCommaLocale, nullptr);
        ASSERT_NE(table, nullptr);
        std::setlocale(LC_NUMERIC, "C"); // the process is now on '.', the thread on ','
        const LocaleTable previous = SetThreadLocale(table);
        EXPECT_EQ(previous, kProcessLocale);

        double v = 0;
        // The conversion has to put back the table that was set on the thread. Falling back to the
        // process locale would make the strtod below stop at the comma.
        EXPECT_EQ(ParseDouble("2.5", &v), 3);
        EXPECT_EQ(v, 2.5);
        EXPECT_EQ(std::strtod("2,5", nullptr), 2.5); // still the thread's own table

        // The table must be off the thread before it is freed.
        EXPECT_EQ(SetThreadLocale(kProcessLocale), table);
        EXPECT_EQ(std::strtod("2.5", nullptr), 2.5);
        FreeLocaleTable(table);
    });
    worker.join();
}

TEST(TextUtilities, CreateLocaleTableRefusesUnknownLocales)
{
    EXPECT_EQ(CreateLocaleTable(0, "xx_NOWHERE.UTF-8", nullptr), nullptr);
    EXPECT_EQ(SetThreadLocale(nullptr), kProcessLocale); // null changes nothing
}

struct RoundCase
{
    double value, minimum, maximum;
    int type;
    double expected;
};

constexpr RoundCase kRoundCases[] = {
    {0.6, 0, 1, 0, 1},    {0.5, 0, 1, 0, 0},    {0.6, 0, 1, 3, 1},    {2.5, 0, 10, 1, 3},
    {-0.5, -5, 5, 1, -1}, {-1.5, -5, 5, 1, -2}, {2.5, 0, 10, 2, 2.5}, {2.5, 0, 10, 9, 2.5},
};

TEST(RoundParamValue, RoundsByParameterType)
{
    for (const auto& c : kRoundCases) {
        SCOPED_TRACE(testing::Message() << c.value << " type " << c.type);
        EXPECT_EQ(RoundParamValue(c.value, c.minimum, c.maximum, c.type), c.expected);
    }
    // NaN passes through unrounded; it equals nothing, itself included, so it cannot be a row of
    // the table.
    EXPECT_TRUE(std::isnan(RoundParamValue(NAN, 0, 1, 1)));
    // A discrete value just below 0 is 0 itself: -0 would show as "-0".
    EXPECT_FALSE(std::signbit(RoundParamValue(-0.3, -12, 12, 1)));
}

struct ToTextCase
{
    double value;
    int type;
    const char* expected;
};

// Types 2 and 7 print two decimals, types 0, 1 and 3 a whole number, so 3.7 becomes "4".
constexpr ToTextCase kToTextCases[] = {
    {0.5, 2, "0.50"}, {3.7, 1, "4"}, {3.14159, 7, "3.14"}, {1.0, 0, "1"}, {-2.0, 3, "-2"},
};

TEST(ParamValueToText, FormatsByParameterType)
{
    for (const auto& c : kToTextCases) {
        SCOPED_TRACE(testing::Message() << c.value << " type " << c.type);
        char* text = nullptr;
        ParamValueToText(c.value, &text, c.type);
        // The caller owns the array, and this frees it at the end of each row even when the
        // comparison fails.
        std::unique_ptr<char[]> owned(text);
        EXPECT_STREQ(text, c.expected);
    }
    char* text = nullptr;
    ParamValueToText(1e300, &text, 2);
    std::unique_ptr<char[]> owned(text);
    // 1e300 has 301 digits before the point, and ".00" adds three. The length and the ending are
    // enough to show that nothing was cut off.
    EXPECT_EQ(std::strlen(text), 301u + 3u);
    EXPECT_STREQ(text + 301, ".00");
}

struct FromTextCase
{
    const char* text;
    int type;
    bool ok;
    double expected;
};

// Types 0 and 3 accept words as well as numbers, and type 0 does not limit a number to 0 or 1: "2"
// stays 2. Type 1 refuses words and drops the fraction of "1.5".
constexpr FromTextCase kFromTextCases[] = {
    {"yes", 0, true, 1.0}, {"true", 3, true, 1.0},    {"no", 3, true, 0.0},  {"false", 0, true, 0.0},
    {"2", 0, true, 2.0},   {"maybe", 0, false, -7.0}, {"1.5", 1, true, 1.0}, {"yes", 1, false, -7.0},
    {"1.5", 2, true, 1.5}, {"1.5", 9, true, 1.5},     {"x", 2, false, -7.0},
};

TEST(TextToParamValue, ParsesByParameterType)
{
    for (const auto& c : kFromTextCases) {
        SCOPED_TRACE(testing::Message() << c.text << " type " << c.type);
        // Rows that fail expect this marker back, so a refused text must not touch the value.
        double v = -7.0;
        EXPECT_EQ(TextToParamValue(c.text, &v, c.type), c.ok);
        EXPECT_EQ(v, c.expected);
    }
}

TEST(ToString, WritesDecimalTextInTheClassicLocale)
{
    // The old content shows that the text is replaced and not appended to.
    Orlo::Core::CCharString text("old");
    Orlo::Core::ToString(-1234567, text, false);
    EXPECT_EQ(text, "-1234567");
    Orlo::Core::ToString(0.1, text, false);
    EXPECT_EQ(text, "0.1");
    // The extra argument keeps trailing zeros: one digit before the point and 14 after it, 15 in
    // all.
    Orlo::Core::ToString(1.5, text, false, 1);
    EXPECT_EQ(text, "1.50000000000000");
}

} // namespace
