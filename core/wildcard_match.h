#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Orlo::CoreUtilities {

// '*' matches any run of bytes, '?' exactly one; without case, ASCII letters compare as one.
// Linear in the text: the stars cut the pattern into pieces, the first is held to the text's
// start and the last to its end, and each piece between is found at its first place after the
// one before, since the first place leaves the most room to the rest and no piece is tried
// again. A plain piece is found by a prefix-function search, one with '?' by shifting bit masks
// (a word per 64 bytes of the piece at each byte of the text). Nothing is kept between calls;
// any thread.
bool MatchWildcards(std::string_view text, std::string_view pattern, bool caseSensitive);

// The text bytes MatchWildcards compared on the calling thread so far (a byte read by a piece's
// mask search counts a word per 64 bytes of the piece): tests count a match's steps by it.
uint64_t GetComparedBytes();

// The bytes of pattern before its first '*' or '?': every text it matches starts with them.
std::size_t LiteralPrefixLength(std::string_view pattern);

} // namespace Orlo::CoreUtilities
