/*
 * Pins the string hash to FNV-1a plus Boost's mixing and exercises the map keyed by strings. The
 * expected hashes come from fixed constants and from Boost's own function, so the code is not
 * compared with itself. The map tests then cover bucket choice, key ownership, null keys, refused
 * inserts and clearing.
 */
#include "core/string_hash.h"

#include <gtest/gtest.h>

#include <boost/unordered/detail/implementation.hpp>

#include "core/char_string.h"

namespace {

using namespace Orlo::CoreUtilities;

// Returns its argument, so that apply_hash adds nothing but the mixing to an FNV value already
// computed.
struct CIdentityHash
{
    std::size_t operator()(std::size_t value) const { return value; }
};

// Boost's own mixing step for power-of-two tables, applied to a ready hash value.
uint64_t BoostMix(uint64_t hash)
{
    return boost::unordered::detail::mix64_policy<std::size_t>::apply_hash(CIdentityHash(), hash);
}

struct HashCase
{
    const char* text;
    uint64_t fnv1a;
};

// Published FNV-1a 64-bit test vectors.
constexpr HashCase kHashCases[] = {
    {"", 0xcbf29ce484222325ULL},
    {"a", 0xaf63dc4c8601ec8cULL},
    {"foobar", 0x85944171f73967e8ULL},
};

TEST(StringHash, IsFNV1aFollowedByBoostsMixingStep)
{
    for (const auto& c : kHashCases) {
        SCOPED_TRACE(c.text);
        // The plain hash is compared first, so a failure shows whether the hash or the mixing
        // differs.
        EXPECT_EQ(FNV1aHash(c.text), c.fnv1a);
        EXPECT_EQ(HashCString(c.text), BoostMix(c.fnv1a));
        EXPECT_EQ(Orlo::Core::HashCharString(Orlo::Core::CCharString(c.text)), BoostMix(c.fnv1a));
    }
    EXPECT_EQ(Orlo::Core::HashCharString(Orlo::Core::CCharString()), HashCString(""));
    // Bytes above 0x7F hash as unsigned values.
    EXPECT_NE(FNV1aHash("\xC3\xA9"), FNV1aHash("\x43\x29"));
}

TEST(StringHash, MapBucketsFollowTheMixedHash)
{
    TStringKeyedMap<int> map(16);
    map.Insert("gain", 1);
    const auto& inner = map.GetMap();
    // With a power-of-two bucket count, the count less one is a mask: 16 buckets would keep the
    // low four bits of the hash.
    EXPECT_EQ(inner.bucket("gain"), HashCString("gain") & (inner.bucket_count() - 1));
}

TEST(StringKeyedMap, OwnsKeyCopiesAndComparesBytes)
{
    TStringKeyedMap<int> map;
    char key[] = "Gain";
    EXPECT_TRUE(map.Insert(key, 1).second);
    key[0] = 'X'; // the map holds its own copy
    EXPECT_NE(map.Find("Gain"), map.end());
    EXPECT_EQ(map.Find("gain"), map.end());
    EXPECT_EQ(map.Find(nullptr), map.end());

    int refused = 2;
    // A refused insert keeps the stored value: the 1 is still there afterwards.
    EXPECT_FALSE(map.Insert("Gain", std::move(refused)).second);
    EXPECT_EQ(map.Find("Gain")->second, 1);
    EXPECT_FALSE(map.Insert(nullptr, 3).second);

    EXPECT_TRUE(map.Erase("Gain"));
    EXPECT_FALSE(map.Erase("Gain"));
    map.Insert("a", 1);
    map.Insert("b", 2);
    ClearStringKeyedMap(map);
    EXPECT_TRUE(map.empty());
    map.Insert("c", 3); // usable after clearing
    EXPECT_EQ(map.size(), 1u);
}

TEST(StringKeyedMap, DestroyStringMapOfObjectsDeletesTheValues)
{
    TStringKeyedMap<std::string*> map;
    map.Insert("a", new std::string("one"));
    // The map holds plain pointers, so something has to delete these strings before it goes.
    map.Insert("b", new std::string("two"));
    DestroyStringMapOfObjects(map); // ASan reports a leak otherwise
    EXPECT_TRUE(map.empty());
}

} // namespace
