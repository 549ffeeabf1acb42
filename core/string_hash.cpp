/*
 * Hashes text and pointer values in two stages: a byte-wise FNV-1a pass, then a mixing step for
 * callers that want the finished hash. Both stages rely on unsigned arithmetic wrapping at 64
 * bits.
 */
#include "core/string_hash.h"

#include "core/char_string.h"

namespace Orlo::CoreUtilities {

namespace {

constexpr uint64_t kFNVOffsetBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kFNVPrime = 0x100000001b3ULL;

// Taking the running hash as a parameter lets a text be hashed in parts: "a" continued with "bc"
// gives the hash of "abc". A count of 0 returns hash unchanged.
uint64_t FNV1aBytes(const unsigned char* bytes, std::size_t count, uint64_t hash = kFNVOffsetBasis)
{
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= kFNVPrime;
    }
    return hash;
}

} // namespace

uint64_t FNV1aHash(const char* text)
{
    if (!text)
        return kFNVOffsetBasis;
    return FNV1aBytes(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

uint64_t FNV1aHashMore(uint64_t hash, const char* bytes, std::size_t count)
{
    return bytes ? FNV1aBytes(reinterpret_cast<const unsigned char*>(bytes), count, hash) : hash;
}

uint64_t FNV1aHash(const void* pointer)
{
    unsigned char bytes[sizeof(pointer)];
    std::memcpy(bytes, &pointer, sizeof(pointer));
    return FNV1aBytes(bytes, sizeof(bytes));
}

uint64_t MixHash(uint64_t hash)
{
    // Each step can be undone modulo 2^64 (odd multipliers, xor with a right shift), so different
    // inputs never collide here.
    hash = (~hash) + (hash << 21);
    hash = hash ^ (hash >> 24);
    hash = hash * 265;
    hash = hash ^ (hash >> 14);
    hash = hash * 21;
    hash = hash ^ (hash >> 28);
    hash = hash + (hash << 31);
    return hash;
}

uint64_t HashCString(const char* const& key)
{
    return MixHash(FNV1aHash(key));
}

uint64_t HashPointer(const void* pointer)
{
    return MixHash(FNV1aHash(pointer));
}

} // namespace Orlo::CoreUtilities

namespace Orlo::Core {

uint64_t HashCharString(const CCharString& key)
{
    return CoreUtilities::HashCString(key.GetString());
}

} // namespace Orlo::Core
