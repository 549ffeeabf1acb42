/*
 * Matches text against a wildcard pattern in one forward pass. MatchWildcards pins the parts
 * around the outermost stars to the ends of the text, then has CMatcher look for each middle piece
 * in what is left. CMatcher chooses between two searches by whether the piece holds a '?'. The
 * comparisons add to a per-thread count that GetComparedBytes returns and nothing here resets.
 */
#include "core/wildcard_match.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace Orlo::CoreUtilities {

namespace {

constexpr size_t kNone = std::string_view::npos;

thread_local uint64_t t_comparedBytes = 0;

class CMatcher
{
public:
    explicit CMatcher(bool caseSensitive) : m_caseSensitive(caseSensitive) {}

    unsigned char Folded(char c) const
    {
        // Unsigned, so that bytes from 0x80 up stay non-negative and can index the mask table.
        const auto byte = static_cast<unsigned char>(c);
        if (m_caseSensitive || byte < 'A' || byte > 'Z')
            return byte;
        return static_cast<unsigned char>(byte - 'A' + 'a');
    }

    // The piece laid on text from its start; the text is long enough.
    bool IsAt(std::string_view piece, const char* text) const
    {
        for (size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] != '?' && Folded(piece[i]) != Folded(text[i])) {
                t_comparedBytes += i + 1;
                return false;
            }
        }
        t_comparedBytes += piece.size();
        return true;
    }

    // The end of the piece's first place in text, or kNone.
    size_t Find(std::string_view piece, std::string_view text) const
    {
        // Adjacent stars, as in a**b, give an empty piece, which takes no text. Both searches
        // below need at least one byte: one writes border[0], the other computes size() - 1.
        if (piece.empty())
            return 0;
        if (text.size() < piece.size())
            return kNone;
        return piece.find('?') == kNone ? FindPlain(piece, text) : FindWithAnyByte(piece, text);
    }

private:
    size_t FindPlain(std::string_view piece, std::string_view text) const
    {
        // border[i]: the longest proper start of piece[0..i] that also ends it.
        uint32_t local[256];
        std::unique_ptr<uint32_t[]> heap;
        uint32_t* border = local;
        if (piece.size() > std::size(local)) {
            heap = std::make_unique<uint32_t[]>(piece.size());
            border = heap.get();
        }
        border[0] = 0;
        // For the piece abab the borders become 0, 0, 1, 2.
        for (size_t i = 1, k = 0; i < piece.size(); ++i) {
            while (k > 0 && Folded(piece[i]) != Folded(piece[k]))
                k = border[k - 1];
            if (Folded(piece[i]) == Folded(piece[k]))
                ++k;
            border[i] = uint32_t(k);
        }
        // k counts the piece bytes matched up to the current text byte. A mismatch shortens k
        // through the borders and never moves i back: with abac in ababac, the b at i = 3 drops k
        // from 3 to 1, matches there, and the piece ends at 6.
        size_t k = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = Folded(text[i]);
            while (k > 0 && Folded(piece[k]) != c)
                k = border[k - 1];
            if (Folded(piece[k]) == c && ++k == piece.size()) {
                t_comparedBytes += i + 1;
                return i + 1;
            }
        }
        t_comparedBytes += text.size();
        return kNone;
    }

    // Borders need equality to carry over from byte to byte, which '?' breaks: a and b both match
    // it but not each other. Each piece byte is therefore tracked by a bit of its own.
    size_t FindWithAnyByte(std::string_view piece, std::string_view text) const
    {
        // Bit i of a byte's mask: piece[i] accepts that byte. Bit i of the state: the piece's
        // first i + 1 bytes end at the byte just read.
        const size_t words = (piece.size() + 63) / 64;
        std::vector<uint64_t> masks(256 * words, 0);
        for (size_t i = 0; i < piece.size(); ++i) {
            const uint64_t bit = uint64_t(1) << (i % 64);
            if (piece[i] == '?') {
                for (size_t c = 0; c < 256; ++c)
                    masks[c * words + i / 64] |= bit;
            } else {
                masks[size_t(Folded(piece[i])) * words + i / 64] |= bit;
            }
        }
        std::vector<uint64_t> state(words, 0);
        const size_t last = piece.size() - 1;
        for (size_t i = 0; i < text.size(); ++i) {
            const uint64_t* mask = masks.data() + size_t(Folded(text[i])) * words;
            // The initial 1 lets the piece start at every text byte. Later carries move bit 63 of
            // one word into bit 0 of the next, so a piece of 65 bytes finishes in bit 0 of the
            // second word.
            uint64_t carry = 1;
            for (size_t w = 0; w < words; ++w) {
                const uint64_t next = state[w] >> 63;
                state[w] = ((state[w] << 1) | carry) & mask[w];
                carry = next;
            }
            if (state[last / 64] >> (last % 64) & 1) {
                t_comparedBytes += (i + 1) * words;
                return i + 1;
            }
        }
        t_comparedBytes += text.size() * words;
        return kNone;
    }

    bool m_caseSensitive;
};

} // namespace

uint64_t GetComparedBytes()
{
    return t_comparedBytes;
}

size_t LiteralPrefixLength(std::string_view pattern)
{
    // Without a wildcard the search gives npos, the largest size_t, so the minimum is the whole
    // length; ab?c gives 2.
    return std::min(pattern.find_first_of("*?"), pattern.size());
}

bool MatchWildcards(std::string_view text, std::string_view pattern, bool caseSensitive)
{
    const CMatcher matcher(caseSensitive);
    const size_t firstStar = pattern.find('*');
    if (firstStar == kNone)
        return text.size() == pattern.size() && matcher.IsAt(pattern, text.data());
    const size_t lastStar = pattern.rfind('*');
    const std::string_view head = pattern.substr(0, firstStar);
    const std::string_view tail = pattern.substr(lastStar + 1);
    // Head and tail may not share bytes: a*a needs two, so it rejects the text a. This also keeps
    // both IsAt calls below within the text.
    if (text.size() < head.size() + tail.size())
        return false;
    if (!matcher.IsAt(head, text.data()) || !matcher.IsAt(tail, text.data() + text.size() - tail.size()))
        return false;
    // What lies between head and tail takes the pieces between the first and the last star.
    std::string_view rest = text.substr(head.size(), text.size() - head.size() - tail.size());
    // Each piece here ends at a star, so the find cannot fail; with a single star the loop is
    // skipped. For a*b*c on aXbYc, rest is XbY, b ends at 2, and the leftover Y falls to the last
    // star.
    for (size_t start = firstStar + 1; start < lastStar;) {
        const size_t star = pattern.find('*', start);
        const size_t end = matcher.Find(pattern.substr(start, star - start), rest);
        if (end == kNone)
            return false;
        rest.remove_prefix(end);
        start = star + 1;
    }
    return true;
}

} // namespace Orlo::CoreUtilities
