/*
 * Checks a tokenizer that walks text piece by piece in either direction, and a wildcard
 * substitution that carries matched text into a new pattern. A walk is started with First or Last,
 * moved with Next or Previous, and ends when IsDone is true. The helpers collect the pieces of a
 * whole walk or measure its cost through a byte counter kept outside the tokenizer.
 */
#include "core/string_tokenizer.h"
#include "core/text_utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Orlo::Core::CCharString;
using Orlo::CoreUtilities::CStringTokenizer;
using Orlo::CoreUtilities::SubstituteWildcards;

std::vector<std::string> Forward(const CCharString& source)
{
    std::vector<std::string> pieces;
    CStringTokenizer t(source, ',');
    for (t.First(); !t.IsDone(); t.Next())
        pieces.emplace_back(t.GetString());
    return pieces;
}

// Each piece is inserted at the front, so the result is in source order and can be compared with
// the same list as the forward walk.
std::vector<std::string> Backward(const CCharString& source)
{
    std::vector<std::string> pieces;
    CStringTokenizer t(source, ',');
    for (t.Last(); !t.IsDone(); t.Previous())
        pieces.insert(pieces.begin(), t.GetString());
    return pieces;
}

struct SplitCase
{
    const char* source;
    std::vector<std::string> pieces;
};

TEST(StringTokenizer, KeepsEmptyPiecesInBothDirections)
{
    // Every separator parts two pieces, even when nothing lies beside it: "a,,b" has two
    // separators and gives three pieces, the middle one empty.
    const SplitCase cases[] = {
        {"a,,b", {"a", "", "b"}}, {",a", {"", "a"}}, {"a,", {"a", ""}},
        {",", {"", ""}},          {"abc", {"abc"}},  {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const CCharString source(c.source);
        EXPECT_EQ(Forward(source), c.pieces);
        EXPECT_EQ(Backward(source), c.pieces);
    }
}

TEST(StringTokenizer, TurnsRoundWhenTheDirectionChanges)
{
    const CCharString source("a,b,c");
    CStringTokenizer t(source, ',');
    // The walk starts here without First: the first Next lands on "a", the second on "b".
    t.Next();
    t.Next();
    EXPECT_EQ(t, "b");
    t.Previous();
    EXPECT_EQ(t, "a");
    // The commas are at 1 and 3. After a step back the position lies before the piece, which for
    // "a" is -1; after a step forward it lies behind the piece, which for "b" is 3.
    EXPECT_EQ(t.GetPosition(), -1);
    t.Next();
    EXPECT_EQ(t, "b");
    EXPECT_EQ(t.GetPosition(), 3);
    // The first step reaches "a" and the second runs off the start, which finishes the walk. The
    // position is then 6, one more than the text's length of 5.
    t.Previous();
    t.Previous();
    EXPECT_TRUE(t.IsDone());
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.GetPosition(), 6);
    t.Next(); // a finished walk stays finished
    EXPECT_TRUE(t.IsDone());
}

TEST(StringTokenizer, FinishEndsTheWalk)
{
    const CCharString source("a.b");
    CStringTokenizer t(source, '.');
    t.First();
    t.Finish();
    EXPECT_TRUE(t.IsDone());
    EXPECT_TRUE(t.IsEmpty());
    // First starts over even after Finish, whereas Next leaves a finished walk finished.
    t.First();
    EXPECT_EQ(t, "a");
}

// Adds whole entries until the size is reached, so the text can be a few bytes longer than asked.
// It ends with a comma, which gives every walk a last, empty piece.
CCharString IdList(size_t bytes)
{
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
        text += "id" + std::to_string(i % 1000) + ",";
    return CCharString(text.c_str());
}

// The bytes a walk forward and back measures, and the pieces it steps through.
uint64_t WalkMeasures(const CCharString& source, int* pieces)
{
    // The counter keeps running across walks, so only the difference counts. It is read before the
    // tokenizer is made, so that any measuring done by the constructor is included.
    const uint64_t before = Orlo::CoreUtilities::GetMeasuredBytes();
    CStringTokenizer t(source, ',');
    *pieces = 0;
    for (t.First(); !t.IsDone(); t.Next())
        ++*pieces;
    for (t.Last(); !t.IsDone(); t.Previous())
        ++*pieces;
    return Orlo::CoreUtilities::GetMeasuredBytes() - before;
}

// A skin's id list of 1.6 MB took 48 s to load when every step measured the whole text.
TEST(StringTokenizer, WalksALongListInLinearTime)
{
    // The second list is eight times the first, and both must meet the same bound relative to
    // their length.
    for (const size_t bytes : {size_t(200) << 10, size_t(1600) << 10}) {
        const CCharString list = IdList(bytes);
        int pieces = 0;
        const uint64_t measured = WalkMeasures(list, &pieces);
        // One piece more than there are commas, counted twice for the two directions: "id0,id1,"
        // would give three pieces and six steps.
        EXPECT_EQ(pieces, 2 * (std::count(list.GetString(), list.GetString() + list.GetLength(), ',') + 1));
        // A piece measures what it copies; a measure of the whole text per step takes pieces times it.
        EXPECT_LE(measured, 2 * uint64_t(list.GetLength())) << bytes << " bytes";
    }
}

struct SubstituteCase
{
    const char* text;
    const char* pattern;
    const char* replacement;
    bool singleCharacter;
    const char* expected;
};

// The nth wildcard of the replacement receives what the nth wildcard of the pattern matched. In
// the first row "*" matches "band1", which then lands between "filter." and ".level".
constexpr SubstituteCase kSubstituteCases[] = {
    {"eq.band1.gain", "eq.*.gain", "filter.*.level", false, "filter.band1.level"},
    {"eq.band1.gain", "eq.*", "all.*", false, "all.band1.gain"},
    {"eq.band1.gain", "*.gain", "*.level", false, "eq.band1.level"},
    {"eq.band1.gain", "*", "x.*", false, "x.eq.band1.gain"},
    {"eq.band1.gain", "", "a*b*c", false, "abc"},               // empty pattern: pieces joined
    {"eq.band1.gain", "eq.*.gain", "a*b*c", false, "aband1bc"}, // more wildcards than the pattern
    {"eq.band1.gain", "eq.*.*", "x*", false, "xband1"},         // fewer: the rest is ignored
    {"a1b2", "a*b*", "*-*", true, "1-2"},                       // each empty piece one byte
    {"eq.band1.gain", "mod.*", "x.*", false, "x."},             // no match: no text is carried over
};

TEST(SubstituteWildcards, CarriesWhatEachWildcardMatched)
{
    for (const auto& c : kSubstituteCases) {
        SCOPED_TRACE(testing::Message() << c.text << " ~ " << c.pattern << " -> " << c.replacement);
        EXPECT_EQ(SubstituteWildcards(c.text, c.pattern, c.replacement, '*', c.singleCharacter), c.expected);
    }
}

} // namespace
