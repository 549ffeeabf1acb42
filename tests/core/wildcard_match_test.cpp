#include "core/wildcard_match.h"

#include "core/text_utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>


namespace {

using Orlo::CoreUtilities::LiteralPrefixLength;
using Orlo::CoreUtilities::MatchWildcards;

// Every way a star can take a run, tried: slow, but plainly right.
bool ReferenceMatch(const std::string& text, const std::string& pattern, bool caseSensitive)
{
    std::vector<std::vector<char>> seen(text.size() + 1, std::vector<char>(pattern.size() + 1, -1));
    auto same = [caseSensitive](char a, char b) {
        return caseSensitive ? a == b
                             : std::tolower(static_cast<unsigned char>(a)) ==
                                   std::tolower(static_cast<unsigned char>(b));
    };
    auto match = [&](auto& self, size_t t, size_t p) -> bool {
        char& known = seen[t][p];
        if (known >= 0)
            return known != 0;
        bool result;
        if (p == pattern.size())
            result = t == text.size();
        else if (pattern[p] == '*')
            result = self(self, t, p + 1) || (t < text.size() && self(self, t + 1, p));
        else
            result = t < text.size() && (pattern[p] == '?' || same(pattern[p], text[t])) &&
                     self(self, t + 1, p + 1);
        known = char(result);
        return result;
    };
    return match(match, 0, 0);
}

std::string RandomText(std::mt19937& random, const char* alphabet, size_t maxLength)
{
    const size_t letters = std::char_traits<char>::length(alphabet);
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text)
        c = alphabet[random() % letters];
    return text;
}

TEST(MatchWildcards, AgreesWithTryingEveryRun)
{
    std::mt19937 random(136);
    for (int round = 0; round < 20000; ++round) {
        const std::string text = RandomText(random, "abA", 12);
        const std::string pattern = RandomText(random, "ab*?A", 8);
        const bool caseSensitive = round % 2 == 0;
        SCOPED_TRACE('"' + text + "\" ~ \"" + pattern + '"');
        ASSERT_EQ(MatchWildcards(text, pattern, caseSensitive), ReferenceMatch(text, pattern, caseSensitive));
    }
}

// Pieces longer than one mask word, with and without '?', at each place in the pattern.
TEST(MatchWildcards, LongPiecesAcrossMaskWords)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string piece = RandomText(random, "ab", 150);
        const std::string text = RandomText(random, "ab", 40) + piece + RandomText(random, "ab", 40);
        for (size_t i = 0; i < piece.size(); i += 1 + random() % 50)
            piece[i] = '?';
        if (round % 3 == 0 && !piece.empty())
            piece[random() % piece.size()] ^= 'a' ^ 'b'; // most likely no match now
        for (const std::string& pattern :
             {"*" + piece + "*", "*" + piece, piece + "*", "a*" + piece + "*b"}) {
            SCOPED_TRACE(pattern);
            ASSERT_EQ(MatchWildcards(text, pattern, true), ReferenceMatch(text, pattern, true));
        }
    }
}

TEST(MatchWildcards, LiteralPrefix)
{
    EXPECT_EQ(LiteralPrefixLength("dsp.*.gain"), 4u);
    EXPECT_EQ(LiteralPrefixLength("a?c"), 1u);
    EXPECT_EQ(LiteralPrefixLength("plain"), 5u);
    EXPECT_EQ(LiteralPrefixLength("*"), 0u);
}

// The bytes matching every pattern against a text of bytes 'a' compares.
uint64_t MatchSteps(size_t textBytes, const std::vector<std::string>& patterns)
{
    const std::string text(textBytes, 'a');
    const uint64_t before = Orlo::CoreUtilities::GetComparedBytes();
    for (const std::string& pattern : patterns)
        EXPECT_FALSE(Orlo::CoreUtilities::WildcardMatch(text.c_str(), pattern.c_str(), false));
    return Orlo::CoreUtilities::GetComparedBytes() - before;
}

// Pieces that nearly match everywhere and fail at their last byte: matching backtracked to the
// last star and tried each piece again at every byte, the text's length times the piece's. A
// piece with '?' costs a mask word per 64 of its bytes at each byte of the text: kept to one.
std::vector<std::string> NearMisses(size_t pieceBytes)
{
    const std::string run(pieceBytes, 'a');
    std::string withAnyByte(62, 'a');
    for (size_t i = 0; i < withAnyByte.size(); i += 3)
        withAnyByte[i] = '?';
    return {"*" + run + "b*", "*" + run + "b", "*" + withAnyByte + "b*", "*a*" + run + "b*a",
            "*?" + run + "b"};
}

TEST(MatchWildcards, MatchesInLinearTime)
{
    const uint64_t small = MatchSteps(8 << 10, NearMisses(1 << 10));
    EXPECT_GT(small, 0u);
    // Eight times the text and the pieces within ten times the steps (backtracking takes 64).
    EXPECT_LE(MatchSteps(64 << 10, NearMisses(8 << 10)), 10 * small) << "8 KiB took " << small;
}

} // namespace
