/*
 * Pins down how text moves between UTF-8 strings and fixed-size fields, mainly the 128-unit UTF-16
 * ones of VST3. The two ways in differ on text that is too long: CopyTitle shortens it, while
 * CopyToString128 refuses it and empties the field. Some fields are filled with junk first, so
 * that a missing terminator or an uncleared tail shows.
 */
#include "formats/vst3/string128.h"

#include <string>

#include <gtest/gtest.h>

using namespace Orlo::VST3;

namespace {

// Stops at 128 units, so it never reads past the field, and a result of 128 means there is no
// terminator.
int Units(const String128 text)
{
    int n = 0;
    while (n < 128 && text[n])
        ++n;
    return n;
}

TEST(CopyTitle, TitlesUpTo127UnitsFitAndLongerOnesAreShortenedNeverEmptied)
{
    const std::string word127(127, 'a');
    const std::string word128(128, 'a');
    const std::string sentence = "Envelope Follower Sensitivity Of The Lower Pedal Position " + std::string(120, 'x');
    // 100 three-byte characters: 300 bytes but 100 units, which fit.
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "\xE2\x82\xAC";
    std::string wider;
    for (int i = 0; i < 200; ++i)
        wider += "\xE2\x82\xAC";
    struct Case { const char* name; std::string text; int expectedUnits; };
    // -1 marks texts that do not fit in 127 units plus the NUL. For those the test asks for 1 to
    // 127 units and does not say where the cut falls.
    const Case cases[] = {
        {"empty", "", 0},
        {"short", "Lo Freq", 7},
        {"127 units", word127, 127},
        {"128 units", word128, -1},
        {"long sentence", sentence, -1},
        {"multi-byte, fits in units", wide, 100},
        {"multi-byte, too long", wider, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String128 title;
        std::fill(std::begin(title), std::end(title), u'?');
        CopyTitle(c.text.c_str(), title);
        const int units = Units(title);
        ASSERT_LT(units, 128) << "no NUL inside the field";
        if (c.expectedUnits >= 0) {
            EXPECT_EQ(units, c.expectedUnits);
            EXPECT_EQ(ToUTF8(title), c.text);
        } else {
            EXPECT_GT(units, 0);
            EXPECT_LE(units, 127);
        }
    }
}

TEST(CopyToString128, RefusesTextsThatDoNotFitAndLeavesTheFieldEmpty)
{
    String128 field;
    EXPECT_TRUE(CopyToString128("Main", field));
    EXPECT_EQ(ToUTF8(field), "Main");
    EXPECT_FALSE(CopyToString128(std::string(128, 'b').c_str(), field));
    // The field still held "Main" before the refused copy, so this shows that a refusal clears it.
    EXPECT_EQ(field[0], 0);
    // Null counts as an empty text and succeeds.
    EXPECT_TRUE(CopyToString128(nullptr, field));
    EXPECT_EQ(field[0], 0);
}

TEST(ToUTF8, StopsAtTheFieldEndWhenAHostFilledItWithoutNul)
{
    String128 full;
    std::fill(std::begin(full), std::end(full), u'z');
    EXPECT_EQ(ToUTF8(full), std::string(128, 'z'));
    EXPECT_EQ(ToUTF8(full, 3), "zzz");
    EXPECT_EQ(ToUTF8(nullptr), "");
}

TEST(CopyAscii, CutsToTheFieldWithoutSplittingACharacterAndClearsTheRest)
{
    char field[6];
    std::memset(field, 'x', sizeof(field));
    CopyAscii(field, sizeof(field), "ab\xC3\xA9\xC3\xA9"); // "abéé": the cut falls inside the second é
    EXPECT_STREQ(field, "ab\xC3\xA9");
    EXPECT_EQ(field[5], 0);
    CopyAscii(field, sizeof(field), "Fx");
    EXPECT_STREQ(field, "Fx");
    // In the previous text index 3 held the second byte of the é, so a zero here shows that the
    // bytes after the new terminator are cleared too.
    EXPECT_EQ(field[3], 0);
}

} // namespace
