/*
 * Checks the functions that read typed values out of a named attribute list, and the expansion of
 * delimited variable references in text. The reader tests go through tables of texts, each wrapped
 * by With as the attribute "v"; a null text means no attribute at all, which keeps absent and
 * empty apart. The expansion tests rewrite a string or an attribute list in place and check both
 * the result and the returned flag, which tells whether anything was replaced. The cost of
 * expansion is checked with a counter of measured bytes, not with a clock.
 */
#include "appengine/skin/attribute_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "core/named_attributes.h"
#include "core/text_utilities.h"
#include "tests/appengine/skin/parser_test_support.h"

using namespace Orlo::AppEngine;
using Orlo::Containers::CNamedAttributes;
using Orlo::Core::CCharString;

namespace {

// The attribute "v" with the given text, or no attribute at all for null.
CNamedAttributes With(const char* text)
{
    CNamedAttributes attributes;
    if (text != nullptr)
        attributes.SetValue("v", text);
    return attributes;
}

// One text with the result expected from each integer and double reader. GetFloat has no column:
// it must agree with the lenient double narrowed to float.
struct NumberCase
{
    const char* text;
    int lenientInt;
    int strictInt;
    double lenientDouble;
    double strictDouble;
};

// Neither default equals a value that a text of the table parses to, so a fallback cannot pass for
// a parsed number. -3.5 is exact in float as well, so the cast for GetFloat loses nothing.
constexpr int kIntDefault = 7;
constexpr double kDoubleDefault = -3.5;

// The lenient readers take the leading number and ignore the rest: "2.5dB" gives 2 and 2.5. The
// strict ones want the whole text to be a number of their type, so "1.9" is the default for the
// strict int but 1.9 for the strict double. The words true and false count as 1 and 0 in lower
// case only.
constexpr NumberCase kNumberCases[] = {
    {"12", 12, 12, 12.0, 12.0},
    {"12px", 12, kIntDefault, 12.0, kDoubleDefault},
    {"1.9", 1, kIntDefault, 1.9, 1.9},
    {"2.5dB", 2, kIntDefault, 2.5, kDoubleDefault},
    {" -4", -4, -4, -4.0, -4.0},
    {"true", 1, 1, 1.0, 1.0},
    {"false", 0, 0, 0.0, 0.0},
    {"TRUE", kIntDefault, kIntDefault, kDoubleDefault, kDoubleDefault},
    {"abc", kIntDefault, kIntDefault, kDoubleDefault, kDoubleDefault},
    {"", kIntDefault, kIntDefault, kDoubleDefault, 0.0}, // a present empty text is 0 to the strict double
    {nullptr, kIntDefault, kIntDefault, kDoubleDefault, kDoubleDefault},
    {"99999999999", 2147483647, 2147483647, 99999999999.0, 99999999999.0}, // integers saturate
};

} // namespace

TEST(AttributeReaders, NumbersFollowTheLenientAndStrictRules)
{
    for (const auto& c : kNumberCases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        const CNamedAttributes attributes = With(c.text);
        EXPECT_EQ(GetInt(attributes, "v", kIntDefault), c.lenientInt);
        EXPECT_EQ(GetStrictInt(attributes, "v", kIntDefault), c.strictInt);
        EXPECT_DOUBLE_EQ(GetDouble(attributes, "v", kDoubleDefault), c.lenientDouble);
        EXPECT_DOUBLE_EQ(GetStrictDouble(attributes, "v", kDoubleDefault), c.strictDouble);
        EXPECT_FLOAT_EQ(GetFloat(attributes, "v", float(kDoubleDefault)), float(c.lenientDouble));
    }
}

TEST(AttributeReaders, DoublesIgnoreACommaDecimalLocaleOfTheThread)
{
    // Both the start value and the default are 0.0, and reading "0.5" only up to the point would
    // give 0 too. So 0.5 can only come from a body that ran and took the point as the decimal
    // separator.
    double value = 0.0;
    SkinTest::RunInCommaDecimalLocale([&] { value = GetDouble(With("0.5"), "v", 0.0); });
    EXPECT_EQ(value, 0.5);
}

TEST(AttributeReaders, BooleansAndTextComparisonAreExact)
{
    struct Case
    {
        const char* text;
        bool isTrue;
        bool isFalse;
    };
    // A text outside the four accepted spellings is neither true nor false, so a false IsTrue does
    // not imply IsFalse. The leading blank of " 1" is enough to refuse it, although the number
    // readers accept " -4".
    constexpr Case kCases[] = {{"true", true, false}, {"1", true, false},     {"false", false, true},
                               {"0", false, true},    {"TRUE", false, false}, {"yes", false, false},
                               {" 1", false, false},  {nullptr, false, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        EXPECT_EQ(IsTrue(With(c.text), "v"), c.isTrue);
        EXPECT_EQ(IsFalse(With(c.text), "v"), c.isFalse);
    }
    // A null expected value matches only an absent attribute, and an empty one only a present
    // empty text. The comparison is on the text, not its meaning: "1" does not match "true".
    EXPECT_TRUE(HasValue(With(nullptr), "v", nullptr));
    EXPECT_FALSE(HasValue(With(nullptr), "v", ""));
    EXPECT_TRUE(HasValue(With(""), "v", ""));
    EXPECT_FALSE(HasValue(With("1"), "v", "true"));
}

TEST(AttributeReaders, ColoursReadHexadecimalAfterTheFirstCharacter)
{
    const SRGBColor fallback{1, 2, 3};
    struct Case
    {
        const char* text;
        SRGBColor expected;
    };
    // The digits form one number whose low three bytes are red, green and blue. "#FFF" is
    // therefore 0x000FFF: red 0, green 15, blue 255. The fallback is for an absent attribute or a
    // text without '#'; a '#' further in, as in "x#12", is enough to avoid it and give black.
    const Case kCases[] = {
        {"#FF8000", {255, 128, 0}},
        {"#00ff00", {0, 255, 0}},
        {"#FFF", {0, 15, 255}},             // no short form
        {"red", fallback},                  // no '#'
        {"x#12", {0, 0, 0}},                // read from "#12": no digit at all
        {"#123456789ABC", {255, 255, 255}}, // beyond 32 bits: saturated, not the low bytes
        {"#FFFFFFFFFFFFFFFFFFFF", {255, 255, 255}},
        {nullptr, fallback},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        EXPECT_EQ(GetColorAttribute(With(c.text), "v", fallback), c.expected);
    }
}

TEST(AttributeReaders, PathsAreNormalisedAndJoinedToTheBaseFolder)
{
    struct Case
    {
        const char* text;
        const char* base;
        const char* expected;
    };
    // Each ".." drops one folder of the base: "/skins/dark" with "../img/knob.png" gives
    // "/skins/img/knob.png", with or without a slash at the end of the base. An empty text gives
    // the base folder itself.
    constexpr Case kCases[] = {
        {"../img/knob.png", "/skins/dark", "/skins/img/knob.png"},
        {"..\\img\\knob.png", "/skins/dark/", "/skins/img/knob.png"}, // written on Windows
        {"/abs/x.png", "/skins", "/abs/x.png"},
        {"D:/x.png", "/skins", "D:/x.png"}, // a drive path is never joined to the base folder
        {"D:\\x.png", "/skins", "D:/x.png"},
        {"", "/skins/dark", "/skins/dark"},
        {"./a/./b.png", "/s", "/s/a/b.png"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        // The caller owns the returned array and must release it with delete[], which this pointer
        // type does.
        std::unique_ptr<char[]> path(GetAbsolutePath(With(c.text), "v", c.base));
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(path.get(), c.expected);
    }
    // An absent attribute gives null, not the base folder that an empty text gives.
    EXPECT_EQ(GetAbsolutePath(With(nullptr), "v", "/skins"), nullptr);
}

TEST(AttributeReaders, CopyWithPrefixRemovedKeepsOnlyThePrefixedNames)
{
    CNamedAttributes source;
    source.SetValue("knob_x", "1");
    source.SetValue("knob_", "2");
    source.SetValue("other", "3");
    CNamedAttributes target;
    // Already there so that the copy of "knob_x" has to overwrite it: a copied attribute wins over
    // one of the same name in the target.
    target.SetValue("x", "old");
    CopyWithPrefixRemoved(source, target, "knob_");
    EXPECT_STREQ(target.GetValue("x"), "1");
    EXPECT_EQ(target.GetValue(""), nullptr); // an empty name is never stored
    EXPECT_EQ(target.GetValue("other"), nullptr);

    CNamedAttributes all;
    // With a null prefix nothing is filtered or cut, so all three names arrive, "knob_" included.
    CopyWithPrefixRemoved(source, all, nullptr);
    EXPECT_EQ(all.GetCount(), 3);
}

TEST(ExpandVariables, ReplacesDefinedNamesInOnePass)
{
    CNamedAttributes variables;
    variables.SetValue("a", "1");
    variables.SetValue("b", "2");
    variables.SetValue("y", "Y");
    variables.SetValue("loop", "$a$"); // inserted as it is, not expanded again
    variables.SetValue("none", nullptr);
    struct Case
    {
        const char* text;
        const char* expected;
        bool replaced;
    };
    // One '$' can close a reference and open the next. In "x$a$y$b$z" the names a, y and b are
    // tried in turn, giving x, 1, Y, 2, z. With q, which is undefined, the letter stays but its
    // two '$' are gone, as they belong to $a$ and $b$. In "$a$ and $b" the last '$' closes no
    // defined name and b is never closed, so "$b" is kept.
    constexpr Case kCases[] = {
        {"$a$$b$", "12", true},
        {"x$a$q$b$z", "x1q2z", true},
        {"x$a$y$b$z", "x1Y2z", true}, // the text between two references is a candidate too
        {"$loop$", "$a$", true},
        {"$undefined$", "$undefined$", false},
        {"$none$", "$none$", false}, // a variable without value reads as absent
        {"a$b", "a$b", false},
        {"$", "$", false},
        {"$$", "$$", false},
        {"$a", "$a", false},
        {"", "", false},
        {"$a$ and $b", "1 and $b", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        CCharString text(c.text);
        EXPECT_EQ(ExpandVariables(variables, text, '$'), c.replaced);
        EXPECT_STREQ(text.GetString(), c.expected);
    }
}

// 400 KB of '$' held a skin's load for seconds when every step measured the whole text.
TEST(ExpandVariables, StepsOnceThroughTheText)
{
    CNamedAttributes variables;
    variables.SetValue("a", "1");
    for (const size_t bytes : {size_t(25) << 10, size_t(200) << 10}) {
        // Only the last '$' of the run opens the reference to a; the bytes - 1 before it stay as
        // they are. That is why the "1" is expected at offset bytes - 1.
        CCharString text(std::string(bytes, '$').append("a$").c_str());
        // The counter is a running total, so it is read after the text is built and only the
        // difference is charged to the expansion. For 204800 bytes the limit is 409600, while a
        // measure per step would come to about 21 billion.
        const uint64_t measured = Orlo::CoreUtilities::GetMeasuredBytes();
        EXPECT_TRUE(ExpandVariables(variables, text, '$'));
        EXPECT_STREQ(text.GetString() + bytes - 1, "1");
        // The text once and the rest after the last reference; a measure per step takes bytes^2 / 2.
        EXPECT_LE(Orlo::CoreUtilities::GetMeasuredBytes() - measured, 2 * bytes) << bytes << " bytes";
    }
}

TEST(ExpandVariables, AttributesChangeOnlyWhereAReferenceResolves)
{
    CNamedAttributes variables;
    variables.SetValue("w", "60");
    CNamedAttributes attributes;
    attributes.SetValue("width", "$w$px");
    attributes.SetValue("$w$", "name stays");
    attributes.SetValue("height", "$h$");
    // True because one value changed, even though "$h$" did not resolve. Only values are expanded;
    // a reference in an attribute's name is left alone.
    EXPECT_TRUE(ExpandVariablesInAttributes(variables, attributes, '$'));
    EXPECT_STREQ(attributes.GetValue("width"), "60px");
    EXPECT_STREQ(attributes.GetValue("$w$"), "name stays");
    EXPECT_STREQ(attributes.GetValue("height"), "$h$");
    // The list still holds "$h$", but without variables nothing can resolve, so the result is
    // false.
    EXPECT_FALSE(ExpandVariablesInAttributes(CNamedAttributes(), attributes, '$'));
}
