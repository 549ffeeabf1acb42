/*
 * Checks how parameter values become text and how text is parsed back into values. One converter
 * prints numbers through a printf format, a pattern with "{value}" and optional metric letters;
 * the other maps consecutive integers to the items of a semicolon-separated list. Most tests run a
 * table of cases, building a fresh converter for each row, and read the output through one helper
 * that takes ownership of the returned buffer. Others cover change notification, cloning, setters
 * fed with the converter's own text, allocation growth and a thread with a decimal-comma locale.
 */
#include "datamodel/value_to_text.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "core/command.h"
#include "tests/support/allocation_guard.h"
#include "tests/support/linear_growth.h"

using Orlo::DataModel::Objects::CEnumToText;
using Orlo::DataModel::Objects::CParamValueToText;
using Orlo::DataModel::Objects::IParamValueToText;
using Orlo::DataModel::Objects::RoundToSignificantDigits;

namespace {

// The converter's text, or "(null)" when it gave none.
std::string Text(const IParamValueToText& converter, double value)
{
    // Starts as null so that a converter which hands out nothing shows up as "(null)". A text that
    // is handed out belongs to the caller and is an array, hence the char[] owner; the returned
    // string is built before that owner frees it.
    char* text = nullptr;
    converter.ValueToText(value, &text);
    const std::unique_ptr<char[]> owned(text);
    return text ? std::string(text) : std::string("(null)");
}

// One row of converter settings, an input and the exact text expected for it.
struct NumberCase
{
    const char* format;
    // Only the exact, closed "{value}" is replaced; "{{" prints a single brace, and other braces
    // stay as they are.
    const char* pattern;
    bool metric;
    // Puts a space after the number even when no letter follows, so 0.5 gives "0.50 " with the
    // space at the end.
    bool space;
    bool dropZeros;
    // Significant digits to round to before printing; -1 switches rounding off, which is why 2.5
    // with -1 still prints as 2.5.
    int digits;
    double value;
    // "(null)" stands for no text at all, as the row with an empty pattern expects.
    const char* expected;
};

// Prefixed rows scale first and print second: 1500 / 1000 = 1.5, which "%.2f" turns into "1.50",
// then the letter. Values outside the prefix ranges print unscaled: -1500 and 1e15 get no letter,
// and neither does 0.002, although 0.0005 becomes "0.50m". Rounding also comes before printing:
// 1234.5 at three digits is 1230, printed as "1230.00", and zero removal then drops ".00" but not
// the zero of the whole part.
constexpr NumberCase kNumberCases[] = {
    {"%.1f", "{value} Hz", false, false, false, -1, 440, "440.0 Hz"},
    {"%.1f", "{{value}", false, false, false, -1, 440, "{value}"},
    {"%.1f", "a{{b", false, false, false, -1, 1, "a{b"},
    {"%.2f", "{unit} {value}", false, false, false, -1, 1, "{unit} 1.00"},
    {"%.2f", "50{", false, false, false, -1, 1, "50{"},
    {"%.2f", "{value", false, false, false, -1, 1, "{value"},
    {"%.2f", "<{value}|{value}>", false, false, false, -1, 2, "<2.00|2.00>"},
    {"%.2f", "{Value}", false, false, false, -1, 1, "{Value}"},
    {"%.2f", "", false, false, false, -1, 1, "(null)"},
    {"%+.1f", "{value}", false, false, false, -1, 3, "+3.0"},
    // Metric prefixes: letters by range of the value; "p" stands for 10^-9.
    {"%.2f", "{value}", true, true, false, -1, 1500, "1.50 k"},
    {"%.2f", "{value}", true, true, false, -1, 2500000, "2.50 M"},
    {"%.2f", "{value}", true, true, false, -1, 0.5, "0.50 "},
    {"%.2f", "{value}", true, true, false, -1, -1500, "-1500.00 "},
    {"%.2f", "{value}", true, false, false, -1, 0.0005, "0.50m"},
    {"%.2f", "{value}", true, false, false, -1, 0.002, "0.00"},
    {"%.2f", "{value}", true, false, false, -1, 1e-8, "0.01u"},
    {"%.2f", "{value}", true, false, false, -1, 5e-10, "0.50p"},
    {"%.2f", "{value}", true, false, false, -1, 3e9, "3.00G"},
    {"%.2f", "{value}", true, false, false, -1, 2e12, "2.00T"},
    {"%.0f", "{value}", true, false, false, -1, 1e15, "1000000000000000"},
    {"%.2f", "{value}", true, false, false, -1, 0, "0.00"},
    {"%.2f", "{value} Hz", true, true, true, -1, 1500, "1.5 k Hz"},
    // Trailing zeros.
    {"%.2f", "{value}", false, false, true, -1, 2.5, "2.5"},
    {"%.2f", "{value}", false, false, true, -1, 3, "3"},
    {"%.0f", "{value}", false, false, true, -1, 10, "10"},
    {"%.3f", "{value}", false, false, true, -1, 100, "100"},
    {"%.2e", "{value}", false, false, true, -1, 1500, "1.50e+03"}, // an exponent keeps its digits
    {"%g", "{value}", false, false, true, -1, 1.5e10, "1.5e+10"},
    {"%.1a", "{value}", false, false, true, -1, 1536, "0x1.8p+10"},
    // Letters of the text around the number are no exponent.
    {"Delay %.2f", "{value}", false, false, true, -1, 2.5, "Delay 2.5"},
    {"Level %.2f", "{value}", false, false, true, -1, 3, "Level 3"},
    {"%.2f", "{value}", false, false, true, -1, -0.001, "-0"},
    // Rounding digits.
    {"%.2f", "{value}", false, false, false, 3, 1234.5, "1230.00"},
    {"%.2f", "{value}", false, false, true, 3, 1234.5, "1230"},
    {"%.4f", "{value}", false, false, false, 3, 0.01234, "0.0120"},
    // A skin's "significant_digits" may be any int: more digits than a double holds keep it whole.
    {"%.3f", "{value}", false, false, false, INT_MAX, 0.001, "0.001"},
    {"%.2f", "{value}", false, false, true, INT_MAX, 2.5, "2.50"},
    // Formats that would make printf read or write what was never passed fall back to "%.2f".
    {"%s", "{value}", false, false, false, -1, 1.5, "1.50"},
    {"%n", "{value}", false, false, false, -1, 1.5, "1.50"},
    {"%d", "{value}", false, false, false, -1, 1.5, "1.50"},
    {"%.1f%s", "{value}", false, false, false, -1, 1.5, "1.50"},
    {"%*f", "{value}", false, false, false, -1, 1.5, "1.50"},
    {"%1$f", "{value}", false, false, false, -1, 1.5, "1.50"},
    {"%.9999f", "{value}", false, false, false, -1, 1.5, "1.50"},
    {"%.1f %%", "{value}", false, false, false, -1, 1.5, "1.5 %"},
    {"%%.2f", "{value}", false, false, false, -1, 1.5, "%.2f"},
};

} // namespace

TEST(ParamValueToText, FormatsThroughPatternPrefixesRoundingAndZeroRemoval)
{
    for (const auto& c : kNumberCases) {
        SCOPED_TRACE(testing::Message() << c.format << " / " << c.pattern << " / " << c.value);
        // The metric flag is the second constructor argument, before the pattern; the other
        // settings have setters only.
        CParamValueToText converter(c.format, c.metric, c.pattern);
        converter.SetSpaceBeforePrefix(c.space);
        converter.SetRemoveTrailingZeros(c.dropZeros);
        converter.SetRoundingDigits(c.digits);
        EXPECT_EQ(Text(converter, c.value), c.expected);
    }
}

TEST(ParamValueToText, LongOutputIsCutAt511Characters)
{
    CParamValueToText converter("%.2f", false, "{value}");
    const std::string text = Text(converter, 1e300);
    // 1e300 has 301 digits before the point; the point and two decimals make 304, so this text
    // fits whole.
    EXPECT_EQ(text.size(), 304u);
    // Uncut, this would be 301 + 1 + 400 = 702 characters, so exactly 511 proves the cut.
    CParamValueToText wide("%.400f", false, "{value}");
    EXPECT_EQ(Text(wide, 1e300).size(), 511u);
}

// One text to parse, with the result flag and the value the output variable must hold afterwards.
struct ParseCase
{
    bool metric;
    const char* text;
    bool ok;
    // 42 in the rows that fail is the value the variable had before the call.
    double expected;
};

// With metric on, the search for a letter passes over what the number left behind: "1,5k" reads 1,
// skips ",5", finds 'k' and yields 1000. In "7 Hz" the first letter is 'H', which is no prefix, so
// the value stays 7. With metric off the letters are ignored and "1.5k" is 1.5.
constexpr ParseCase kParseCases[] = {
    {true, "1.50 k", true, 1500},   {true, "1.5k", true, 1500},     {true, "1.5kHz", true, 1500},
    {true, "1,5k", true, 1000},     // the number stops at ','
    {true, "5.00 ms", true, 0.005}, // the first letter after the number counts as a prefix
    {true, "2 M", true, 2e6},       {true, "3u", true, 3e-6},       {true, "0.5p", true, 0.5e-9},
    {true, "-2 G", true, -2e9},     {true, "  7", true, 7},         {true, "7 Hz", true, 7},
    {false, "1.5k", true, 1.5},     {false, "440.0 Hz", true, 440}, {true, "k", false, 42},
    {true, "", false, 42},          {false, "abc", false, 42},
};

TEST(ParamValueToText, ParsesNumbersAndMetricLetters)
{
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(testing::Message() << c.text << (c.metric ? " (metric)" : ""));
        CParamValueToText converter("%.2f", c.metric, "{value}");
        // A value no successful row expects, so a failed parse that writes to its output is
        // noticed.
        double value = 42;
        EXPECT_EQ(converter.TextToValue(c.text, &value), c.ok);
        EXPECT_DOUBLE_EQ(value, c.expected);
    }
    CParamValueToText converter("%.2f", true, "{value}");
    double value = 42;
    EXPECT_FALSE(converter.TextToValue(nullptr, &value));
    EXPECT_EQ(value, 42);
}

TEST(ParamValueToText, MetricTextReadsBackWithinFormatPrecision)
{
    CParamValueToText converter("%.3f", true, "{value}");
    converter.SetSpaceBeforePrefix(true);
    // Covers values with and without a prefix: 22050 prints as "22.050 k" and must come back as
    // 22.050 * 1000.
    for (double v : {0.25, 1.0, 12.5, 999.0, 1500.0, 22050.0, 2.5e6, 0.125, 4.7e-5, 3.3e-7}) {
        SCOPED_TRACE(v);
        char* text = nullptr;
        converter.ValueToText(v, &text);
        const std::unique_ptr<char[]> owned(text);
        // The unit follows the prefix directly, as in "1.500 kHz". Without a prefix the text is
        // "0.250 Hz", where 'H' must not be taken for a scale.
        std::string withUnit = std::string(text) + "Hz";
        double back = 0;
        ASSERT_TRUE(converter.TextToValue(withUnit.c_str(), &back));
        // The values print exactly in three decimals once scaled; what is left is the single
        // precision of the prefix factor.
        EXPECT_NEAR(back, v, 1e-6 * std::fabs(v));
    }
}

TEST(ParamValueToText, SettersNotifyOnlyOnChange)
{
    CParamValueToText converter("%.2f", false, "{value}");
    int changes = 0;
    auto listener = Orlo::Core::MakeCommand([&changes] { ++changes; });
    // The event receives a raw pointer; the test keeps ownership of the listener and disconnects
    // it at the end.
    converter.GetChangedEvent().AddListener(listener.get());

    // These arguments equal the state of a freshly built converter, so this block also pins the
    // defaults: no rounding, no zero removal, no space.
    converter.SetRoundingDigits(-1);
    converter.SetMetricPrefixes(false);
    converter.SetRemoveTrailingZeros(false);
    converter.SetSpaceBeforePrefix(false);
    converter.SetFormat("%.2f");
    EXPECT_EQ(changes, 0);

    converter.SetRoundingDigits(3);
    converter.SetMetricPrefixes(true);
    converter.SetRemoveTrailingZeros(true);
    converter.SetSpaceBeforePrefix(true);
    // One notification for each of the four setters above.
    EXPECT_EQ(changes, 4);

    converter.SetFormat("%+.1f");
    EXPECT_EQ(changes, 5);
    EXPECT_STREQ(converter.GetFormat(), "%+.1f");
    // The value format is the format without its first and last character: "%+.1f" leaves "+.1".
    EXPECT_STREQ(converter.GetValueFormat(), "+.1");

    converter.SetFormat(converter.GetFormat());     // its own text: equal, nothing happens
    // The argument points into the text being replaced, so the setter must not release or
    // overwrite the old text before it has copied the new one.
    converter.SetFormat(converter.GetFormat() + 1); // a piece of its own text
    EXPECT_STREQ(converter.GetFormat(), "+.1f");
    // The same stripping applies without a percent sign: "+.1f" loses '+' and 'f'.
    EXPECT_STREQ(converter.GetValueFormat(), ".1");
    EXPECT_EQ(changes, 6);

    converter.SetFormat("%d"); // two characters inside at most: no value format
    EXPECT_STREQ(converter.GetValueFormat(), "");
    converter.SetFormat("xyz%.1fz"); // the inner text must start like a printf conversion
    EXPECT_STREQ(converter.GetValueFormat(), "");
    // The listener is declared after the converter and is therefore destroyed first; disconnecting
    // here keeps the event from holding a pointer to it in between.
    converter.GetChangedEvent().Disconnect(listener.get());
}

TEST(ParamValueToText, ValueFormatBuildsTheFormat)
{
    CParamValueToText converter("%.2f", false, "{value}");
    int changes = 0;
    auto listener = Orlo::Core::MakeCommand([&changes] { ++changes; });
    converter.GetChangedEvent().AddListener(listener.get());

    // On a fresh converter an empty or invalid conversion changes nothing.
    converter.SetValueFormat("abc");
    converter.SetValueFormat("");
    converter.SetValueFormat(nullptr);
    EXPECT_STREQ(converter.GetFormat(), "%.2f");
    EXPECT_EQ(changes, 0);

    // The conversion is wrapped in '%' and 'f', so ".3" becomes "%.3f".
    converter.SetValueFormat(".3");
    EXPECT_STREQ(converter.GetFormat(), "%.3f");
    EXPECT_STREQ(converter.GetValueFormat(), ".3");
    converter.SetValueFormat(".3");
    EXPECT_EQ(changes, 1);
    // Passes the converter its own stored text; being equal, it must neither change nor notify.
    converter.SetValueFormat(converter.GetValueFormat());
    EXPECT_EQ(changes, 1);

    // Once a value format is set, an invalid one is no longer ignored: the stored conversion is
    // cleared, the format becomes "%.1f", and this counts as one change.
    converter.SetValueFormat("x.3");
    EXPECT_STREQ(converter.GetFormat(), "%.1f");
    EXPECT_STREQ(converter.GetValueFormat(), "");
    EXPECT_EQ(changes, 2);
    converter.GetChangedEvent().Disconnect(listener.get());

    // Null and empty count as valid. For the others the start decides: '+' and '#' are accepted, a
    // leading 'x' is not, yet "#x" passes.
    EXPECT_TRUE(CParamValueToText::IsValidValueFormat(nullptr));
    EXPECT_TRUE(CParamValueToText::IsValidValueFormat(""));
    EXPECT_TRUE(CParamValueToText::IsValidValueFormat("+.1"));
    EXPECT_TRUE(CParamValueToText::IsValidValueFormat("#x"));
    EXPECT_FALSE(CParamValueToText::IsValidValueFormat("x"));
}

TEST(ParamValueToText, CloneKeepsSettingsButNotValueFormatOrListeners)
{
    CParamValueToText converter("%.2f", true, "{value} dB");
    // Makes the format "%.1f". The clone takes over that format but reports an empty value format,
    // so the two getters disagree on the copy.
    converter.SetValueFormat(".1");
    converter.SetRoundingDigits(2);
    converter.SetRemoveTrailingZeros(true);
    converter.SetSpaceBeforePrefix(true);
    int changes = 0;
    auto listener = Orlo::Core::MakeCommand([&changes] { ++changes; });
    converter.GetChangedEvent().AddListener(listener.get());

    const std::unique_ptr<IParamValueToText> clone(converter.Clone());
    auto* copy = dynamic_cast<CParamValueToText*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetFormat(), "%.1f");
    EXPECT_STREQ(copy->GetValueFormat(), "");
    EXPECT_STREQ(copy->GetPattern(), "{value} dB");
    EXPECT_EQ(copy->GetRoundingDigits(), 2);
    EXPECT_TRUE(copy->GetMetricPrefixes());
    EXPECT_TRUE(copy->GetRemoveTrailingZeros());
    EXPECT_TRUE(copy->GetSpaceBeforePrefix());
    EXPECT_EQ(Text(*copy, 1234), Text(converter, 1234));

    // A change to the copy must not reach the listener registered on the original.
    copy->SetRoundingDigits(5);
    EXPECT_EQ(changes, 0);
    converter.GetChangedEvent().Disconnect(listener.get());
}

TEST(RoundToSignificantDigits, RoundsOrKeepsDecimalPlacesBelowOneTenth)
{
    // Three digits of 1234.5 are 123 tens, hence 1230; the sign does not affect the rounding.
    EXPECT_DOUBLE_EQ(RoundToSignificantDigits(1234.5, 3), 1230);
    EXPECT_DOUBLE_EQ(RoundToSignificantDigits(-1234.5, 3), -1230);
    // Below one tenth the count means decimal places: 0.01234 keeps three of them, 0.012, where
    // three significant digits would give 0.0123.
    EXPECT_DOUBLE_EQ(RoundToSignificantDigits(0.01234, 3), 0.012);
    EXPECT_DOUBLE_EQ(RoundToSignificantDigits(0.5678, 2), 0.57);
    // With a count of 0 or -1 these inputs round to whole numbers, and the half in 2.5 goes up to
    // 3, not to the even 2.
    EXPECT_DOUBLE_EQ(RoundToSignificantDigits(2.5, 0), 3);
    EXPECT_DOUBLE_EQ(RoundToSignificantDigits(2.4, -1), 2);
    // Compares the sign bit because -0.0 == 0.0 would hold even if the sign were lost.
    EXPECT_EQ(std::signbit(RoundToSignificantDigits(-0.0, 3)), true);
    EXPECT_TRUE(std::isnan(RoundToSignificantDigits(NAN, 3)));
    EXPECT_EQ(RoundToSignificantDigits(INFINITY, 3), INFINITY);
    EXPECT_EQ(RoundToSignificantDigits(1e-320, 3), 1e-320); // no scale reaches it: kept
}

TEST(EnumToText, NamesValuesAndPrintsOutOfBounds)
{
    CEnumToText converter("Off;On", 0, false);
    EXPECT_EQ(Text(converter, 0), "Off");
    EXPECT_EQ(Text(converter, 1), "On");
    EXPECT_EQ(Text(converter, 0.49), "Off");
    // Values round to the nearest integer, halves away from zero: 1.5 becomes 2, one past "On",
    // and -0.5 becomes -1, one before "Off".
    EXPECT_EQ(Text(converter, 1.5), "Out Of Bounds");
    EXPECT_EQ(Text(converter, -0.5), "Out Of Bounds");
    // NaN and values beyond the range of int have no defined conversion to int in C++, so these
    // inputs must end as out of bounds without relying on one.
    EXPECT_EQ(Text(converter, NAN), "Out Of Bounds");
    EXPECT_EQ(Text(converter, 1e12), "Out Of Bounds");
    EXPECT_EQ(Text(converter, -1e12), "Out Of Bounds");

    // The item index is the rounded value minus the first value: -2 - (-3) = 1 is "LFO Wah", while
    // 0 gives index 3, past the end.
    CEnumToText shifted("Auto Wah;LFO Wah", -3, false);
    EXPECT_EQ(Text(shifted, -3), "Auto Wah");
    EXPECT_EQ(Text(shifted, -2), "LFO Wah");
    shifted.SetOutOfBoundsText("?");
    EXPECT_EQ(Text(shifted, 0), "?");
    // Assigns the text to itself; it must survive the setter replacing its own storage.
    shifted.SetOutOfBoundsText(shifted.GetOutOfBoundsText());
    EXPECT_EQ(Text(shifted, 0), "?");
}

TEST(EnumToText, SplitsItemsKeepingEmptyPieces)
{
    struct SplitCase
    {
        const char* items;
        int count;
    };
    // Each separator adds one item, so ";" gives two empty ones; only null or empty input gives
    // none.
    constexpr SplitCase kCases[] = {{"Off;On", 2}, {"a;;b", 3},  {"a;", 2}, {";", 2},
                                    {"", 0},       {nullptr, 0}, {"one", 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.items ? c.items : "(null)");
        CEnumToText converter(c.items, 0, false);
        EXPECT_EQ(converter.GetItemCount(), c.count);
    }
    CEnumToText converter("a;;b", 0, false);
    // An empty item is an empty string, while an index past the end gives null; callers can tell
    // the two apart.
    EXPECT_STREQ(converter.GetItem(1), "");
    EXPECT_STREQ(converter.GetItem(2), "b");
    EXPECT_EQ(converter.GetItem(3), nullptr);
    EXPECT_EQ(Text(converter, 1), "");

    // The source text lies in the list being replaced. It must be read before the old items go;
    // afterwards "b" is the only item and belongs to value 5.
    converter.SetItems(converter.GetItem(2), 5); // from its own item text
    EXPECT_EQ(converter.GetItemCount(), 1);
    EXPECT_EQ(Text(converter, 5), "b");
}

namespace {

// The bytes a split of count items allocates.
uint64_t SplitBytes(int count)
{
    // Built before the guard starts, so the allocations of this string are not counted.
    std::string items;
    for (int i = 0; i < count; ++i)
        items += "item" + std::to_string(i) + ";";
    const Orlo::Test::CAllocationGuard guard;
    CEnumToText converter(items.c_str(), 0, false);
    // Read before the checks below, because their temporary strings may allocate too.
    const auto bytes = uint64_t(guard.GetAllocatedBytes());
    // The input ends in ';', which adds one empty item after the numbered ones.
    EXPECT_EQ(converter.GetItemCount(), count + 1);
    EXPECT_STREQ(converter.GetItem(count - 1), ("item" + std::to_string(count - 1)).c_str());
    return bytes;
}

} // namespace

// The list grew by one item at a time and every growth copied the items before: 120 KB of
// items took 145 s.
TEST(EnumToText, SplitsALongListInLinearTime)
{
    double ratio = 0;
    // Judges allocated bytes instead of elapsed time, so the result does not depend on how busy
    // the machine is. Copying the earlier items at every step would make the bytes grow with the
    // square of the count.
    EXPECT_TRUE(Orlo::Tests::GrowsLinearly(SplitBytes, 2000, &ratio)) << ratio;
}

TEST(EnumToText, ParsesItemsThenNumbers)
{
    struct EnumParseCase
    {
        bool caseSensitive;
        // Whether a number that matches no item keeps its fraction: "1.5" gives 1.5 when set and 1
        // when not.
        bool fractional;
        const char* text;
        bool ok;
        double expected;
    };
    // Item names are tried first, then a number. The number need not belong to an item: "7" gives
    // 7 with only two items. Case-sensitive "on" matches no name and is no number, so it fails and
    // leaves 42.
    constexpr EnumParseCase kCases[] = {
        {false, false, "on", true, 1},   {false, false, "ON", true, 1},
        {false, false, "On", true, 1},   {false, false, "off", true, 0},
        {true, false, "On", true, 1},    {true, false, "on", false, 42},
        {false, false, "7", true, 7},    {false, false, "1.5", true, 1},
        {false, true, "1.5", true, 1.5}, {false, false, "maybe", false, 42},
        {false, false, "", false, 42},   {false, false, nullptr, false, 42},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << (c.caseSensitive ? " cs" : "")
                                        << (c.fractional ? " fractional" : ""));
        CEnumToText converter("Off;On", 0, c.fractional);
        converter.SetCaseSensitive(c.caseSensitive);
        double value = 42;
        EXPECT_EQ(converter.TextToValue(c.text, &value), c.ok);
        EXPECT_DOUBLE_EQ(value, c.expected);
    }
    CEnumToText shifted("Low;Mid;High", 10, false);
    double value = 0;
    EXPECT_TRUE(shifted.TextToValue("high", &value));
    // "High" has index 2, and the first value 10 is added to it.
    EXPECT_EQ(value, 12);
}

TEST(EnumToText, CloneCopiesItemsAndFlags)
{
    CEnumToText converter("A;B", 1, true);
    converter.SetCaseSensitive(true);
    converter.SetOutOfBoundsText("none");
    const std::unique_ptr<IParamValueToText> clone(converter.Clone());
    auto* copy = dynamic_cast<CEnumToText*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetItemCount(), 2);
    EXPECT_EQ(copy->GetFirstValue(), 1);
    EXPECT_TRUE(copy->IsCaseSensitive());
    EXPECT_TRUE(copy->HasFractionalFallback());
    // With the first value 1, value 2 is index 1, "B", and value 0 lies before the list.
    EXPECT_EQ(Text(*copy, 2), "B");
    EXPECT_EQ(Text(*copy, 0), "none");
}

// Formatting and parsing switch only the calling thread to "C": a thread that runs under a
// decimal-comma locale still gets '.', and the thread's own locale is back afterwards.
TEST(ValueToTextLocale, UsesDecimalPointUnderCommaLocaleOnAnotherThread)
{
    // Returns null where the system lacks this locale; the test is then skipped, as it could not
    // prove anything.
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (!german)
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";

    // The worker only fills these variables; they are checked after the join, which orders its
    // writes before the reads here.
    std::string number, prefixed, enumText, ownAfter;
    double parsed = 0, parsedPrefixed = 0, parsedEnum = 0;
    bool parsedOk = false, prefixedOk = false, enumOk = false;
    std::thread worker([&] {
        // uselocale affects the calling thread alone and returns the locale to restore later.
        const locale_t previous = uselocale(german);
        CParamValueToText converter("%.2f", false, "{value}");
        number = Text(converter, 1.5);
        parsedOk = converter.TextToValue("1.25", &parsed);
        CParamValueToText metric("%.4f", true, "{value}");
        metric.SetRemoveTrailingZeros(true);
        prefixed = Text(metric, 1234.5);
        prefixedOk = metric.TextToValue("2.5 kHz", &parsedPrefixed);
        CEnumToText enumeration("Aus;Ein", 0, true);
        enumText = Text(enumeration, 1);
        // "0.75" matches no item, so this goes through the number fallback, which must also read
        // '.' as the decimal point.
        enumOk = enumeration.TextToValue("0.75", &parsedEnum);
        char buffer[32];
        // "2,5" shows that the converters put the thread's locale back; a leftover "C" locale
        // would print "2.5".
        snprintf(buffer, sizeof(buffer), "%.1f", 2.5); // the thread's own locale again
        ownAfter = buffer;
        uselocale(previous);
    });
    // The join must come before freelocale: the worker uses the locale until it restores the
    // previous one.
    worker.join();
    freelocale(german);

    EXPECT_EQ(number, "1.50");
    EXPECT_TRUE(parsedOk);
    EXPECT_EQ(parsed, 1.25);
    EXPECT_EQ(prefixed, "1.2345k");
    EXPECT_TRUE(prefixedOk);
    EXPECT_EQ(parsedPrefixed, 2500);
    EXPECT_EQ(enumText, "Ein");
    EXPECT_TRUE(enumOk);
    EXPECT_EQ(parsedEnum, 0.75);
    EXPECT_EQ(ownAfter, "2,5");
}
