#include "core/text_shortening.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Orlo::Core::CCharString;
using Orlo::CoreUtilities::ShortenText;
using Orlo::CoreUtilities::ToLowerText;

struct ShortenCase
{
    const char* text;
    int maxLength;
    bool removePunctuation;
    const char* expected;
};

constexpr ShortenCase kShortenCases[] = {
    {"Gain", 8, false, "Gain"}, // shorter: unchanged
    {"", 8, false, ""},
    {"Low Cut", 7, false, "Low Cut"},           // exactly the maximum: unchanged
    {"Low Cut Freq", 11, false, "Low CutFreq"}, // only the space nearest the end goes
    {"Low Cut Freq", 10, false, "LowCutFreq"},
    {"Frequency", 5, false, "Frqnc"},  // vowels from the end, the trailing y included
    {"Bass Drum", 5, false, "BsDrm"},  // last word's vowels, first word's, then the doubled s
    {"Filter", 3, false, "Flr"},       // the inner t after the vowels
    {"Mzzz", 2, false, "Mz"},          // doubled letters
    {"ABCDEFGHIJ", 5, false, "ABCDE"}, // capitals only go with the final cut
    {"Wah-Wah", 6, true, "WahWah"},
    {"Wah-Wah", 6, false, "Wah-Wh"},
    {"(Lo)", 3, true, "(L)"}, // parentheses stay
    {"A-B", 2, false, "A-"},  // without the flag punctuation only goes in the cut
    {"Attack Time", 8, false, "AttackTm"},
    {"\xC3\x89t\xC3\xA9", 3, false, "\xC3\x89"}, // the cut never splits a UTF-8 character
};

TEST(ShortenText, FollowsTheRemovalOrder)
{
    for (const auto& c : kShortenCases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" to " << c.maxLength);
        const CCharString result = ShortenText(CCharString(c.text), c.maxLength, c.removePunctuation);
        EXPECT_EQ(result, c.expected);
        EXPECT_LE(result.GetLength(), c.maxLength);
    }
}

TEST(ShortenText, ShorteningStepByStepAlwaysFits)
{
    CCharString text("Envelope Follower (Attack) Time");
    for (int maxLength = text.GetLength() - 1; maxLength > 0; --maxLength) {
        SCOPED_TRACE(maxLength);
        text = ShortenText(text, maxLength, true);
        EXPECT_EQ(text.GetLength(), maxLength);
    }
}

struct LowerCase
{
    const char* text;
    const char* expected;
};

constexpr LowerCase kLowerCases[] = {
    {"Pellow WAH", "pellow wah"},
    {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"}, // ÉTÉ
    {"\xC5\x81\xC3\x93"
     "D\xC5\xB9",
     "\xC5\x82\xC3\xB3"
     "d\xC5\xBA"},                                            // ŁÓDŹ
    {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80"}, // МИР
    {"\xCE\xA9", "\xCF\x89"},                                 // Ω
    {"\xC9T\xC9", "\xC3\xA9t\xC3\xA9"},                       // Windows-1252 bytes, not UTF-8
    {"", ""},
};

TEST(ToLowerText, LowerCasesUtf8Letters)
{
    for (const auto& c : kLowerCases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<char[]> lower(ToLowerText(c.text));
        EXPECT_STREQ(lower.get(), c.expected);
    }
    EXPECT_EQ(ToLowerText(nullptr), nullptr);
}

} // namespace
