/*
 * Records the identifiers and wildcard patterns a document uses and answers whether a given
 * identifier is among them. An added identifier is copied once; its full text and, on request, its
 * prefixes become keys that point into that copy with a length and a hash. Exact keys are found in
 * hash sets, while patterns also go into an index that picks the ones worth trying by a literal
 * piece of them. A lookup tries the "[]" family form first and then the text itself. The keys
 * borrow the copies, so the copies must last as long as the sets and indexes.
 */
#include "appengine/skin/skin_model_exposure.h"

#include <algorithm>
#include <cstring>

#include "core/string_hash.h"
#include "core/wildcard_match.h"
#include "core/work_clock.h"

namespace Orlo::AppEngine {

namespace {

bool IsPattern(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

// "a[3].b[4]" gives "a[].b[]"; a '[' without a closing ']' leaves the rest as it is.
std::string FamilyForm(const std::string& id)
{
    std::string result;
    size_t position = 0;
    while (position < id.size()) {
        const size_t open = id.find('[', position);
        if (open == std::string::npos)
            break;
        const size_t close = id.find(']', open + 1);
        if (close == std::string::npos)
            break;
        // Copies up to and including the '[' and resumes at the ']', which drops the index between
        // them: "a[3].b" appends "a[", goes on at offset 3 and ends as "a[].b".
        result.append(id, position, open + 1 - position);
        position = close;
    }
    result.append(id, position, std::string::npos);
    return result;
}

} // namespace

bool MatchIdPattern(const char* pattern, const char* text)
{
    // A null pattern or text matches nothing. MatchWildcards takes the text first, so the two
    // arguments change places here.
    return pattern && text && CoreUtilities::MatchWildcards(text, pattern, true);
}

namespace {

bool IsWildcard(char c)
{
    return c == '*' || c == '?';
}

// The hash of the last count bytes of text read from its end backwards, from the hash of the
// hashed bytes before them (every end of a text hashes in one pass).
uint64_t HashEndMore(uint64_t hash, std::string_view text, std::size_t hashed, std::size_t count)
{
    // Starts at the byte after those already hashed, counted from the end: for "a.gain" with
    // hashed 0 and count 2 it takes 'n', then 'i'. The count must not exceed the text's length.
    for (std::size_t i = hashed; i < count; ++i)
        hash = CoreUtilities::FNV1aHashMore(hash, text.data() + text.size() - 1 - i, 1);
    return hash;
}

bool TryPattern(std::string_view text, std::string_view pattern, uint64_t& tries)
{
    ++tries;
    // Once the work clock refuses, the pattern counts as not matching, though the try has been
    // counted.
    return Core::WorkCheck("exposure patterns", pattern.size() + text.size()) &&
           CoreUtilities::MatchWildcards(text, pattern, true);
}

// A polynomial hash over a window of bytes that rolls one byte on in constant time.
constexpr uint64_t kRollBase = 1099511628211ull;

uint64_t RollHash(const char* bytes, std::size_t count)
{
    uint64_t hash = 0;
    // "ab" gives 'a' * kRollBase + 'b'. The unsigned product wraps, which is harmless as long as
    // TryPart wraps in the same way.
    for (std::size_t i = 0; i < count; ++i)
        hash = hash * kRollBase + uint8_t(bytes[i]);
    return hash;
}

} // namespace

// Files the pattern under one key, chosen so that few identifiers share it. The key stored here
// keeps pointing at the caller's text, which must stay in place until Clear.
void CSkinModelExposure::CPatternIndex::Add(const SKey& pattern)
{
    const std::string_view text(pattern.text, pattern.length);
    const std::size_t start = CoreUtilities::LiteralPrefixLength(text);
    std::size_t end = 0;
    while (end < text.size() && !IsWildcard(text[text.size() - 1 - end]))
        ++end;
    // The longer literal side wins and a tie goes to the start: "a.b*n" has 3 bytes before and 1
    // after, so it goes by start; "a.*.gain" has 2 and 5, so it goes by end.
    if (start > 0 && start >= end) {
        m_byStart[CoreUtilities::FNV1aHashMore(CoreUtilities::FNV1aHash(""), pattern.text, start)].push_back(
            pattern);
        m_startLengths.insert(start);
        return;
    }
    if (end > 0) {
        m_byEnd[HashEndMore(CoreUtilities::FNV1aHash(""), text, 0, end)].push_back(pattern);
        m_endLengths.insert(end);
        return;
    }
    // Starts and ends with a wildcard: by its longest part, which any text it matches holds.
    std::size_t best = 0;
    std::size_t bestLength = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        while (at + length < text.size() && !IsWildcard(text[at + length]))
            ++length;
        // The first of equally long parts is kept. "*ab?gain*" has "ab" at 1 and "gain" at 4, so
        // best becomes 4 with length 4.
        if (length > bestLength) {
            best = at;
            bestLength = length;
        }
        at += length + 1;
    }
    if (bestLength == 0) {
        const auto ones = std::size_t(std::count(text.begin(), text.end(), '?'));
        if (ones < text.size())
            m_starredAtLeast = std::min(m_starredAtLeast, ones);
        else
            m_exactLengths.insert(ones);
        return;
    }
    // Cutting a long part loses no match: a text that holds the part also holds its first bytes,
    // and TryPattern still checks the whole pattern.
    bestLength = std::min(bestLength, kMaxPartBytes);
    m_byPart[bestLength][RollHash(pattern.text + best, bestLength)].push_back(pattern);
}

bool CSkinModelExposure::CPatternIndex::TryPart(std::string_view text, std::size_t length,
                                                const CByHash& byHash) const
{
    if (length > text.size())
        return false;
    uint64_t power = 1; // kRollBase to the length - 1
    for (std::size_t i = 1; i < length; ++i)
        power *= kRollBase;
    uint64_t hash = RollHash(text.data(), length);
    // A part the text holds at several places has its patterns tried once.
    boost::unordered_set<uint64_t> tried;
    for (std::size_t at = 0;; ++at) {
        // The hash enters tried only when patterns exist for it, so the set stays as small as the
        // number of hits.
        if (const auto found = byHash.find(hash); found != byHash.end() && tried.insert(hash).second) {
            for (const SKey& pattern : found->second)
                if (TryPattern(text, {pattern.text, pattern.length}, m_tries))
                    return true;
        }
        // The last window ends at the end of the text; rolling on from it would read past the
        // view.
        if (at + length >= text.size())
            return false;
        // Takes out the leftmost byte and brings in the next one: for "abc" with length 2, the
        // hash of "ab" less 'a' * power leaves 'b', which becomes 'b' * kRollBase + 'c', the hash
        // of "bc".
        hash = (hash - uint8_t(text[at]) * power) * kRollBase + uint8_t(text[at + length]);
    }
}

bool CSkinModelExposure::CPatternIndex::Matches(std::string_view text) const
{
    if (text.size() >= m_starredAtLeast || m_exactLengths.count(text.size()))
        return true;
    // Another start or end of the same hash fails at once on its own bytes.
    uint64_t hash = CoreUtilities::FNV1aHash("");
    std::size_t hashed = 0;
    // The set yields lengths in rising order, so each hash extends the one before it, and the
    // first length beyond the text ends the search.
    for (const std::size_t length : m_startLengths) {
        if (length > text.size())
            break;
        hash = CoreUtilities::FNV1aHashMore(hash, text.data() + hashed, length - hashed);
        hashed = length;
        const auto found = m_byStart.find(hash);
        if (found == m_byStart.end())
            continue;
        for (const SKey& pattern : found->second)
            if (TryPattern(text, {pattern.text, pattern.length}, m_tries))
                return true;
    }
    hash = CoreUtilities::FNV1aHash("");
    hashed = 0;
    for (const std::size_t length : m_endLengths) {
        if (length > text.size())
            break;
        hash = HashEndMore(hash, text, hashed, length);
        hashed = length;
        const auto found = m_byEnd.find(hash);
        if (found == m_byEnd.end())
            continue;
        for (const SKey& pattern : found->second)
            if (TryPattern(text, {pattern.text, pattern.length}, m_tries))
                return true;
    }
    for (const auto& [length, byHash] : m_byPart)
        if (TryPart(text, length, byHash))
            return true;
    return false;
}

void CSkinModelExposure::CPatternIndex::Clear()
{
    m_byStart.clear();
    m_startLengths.clear();
    m_byEnd.clear();
    m_endLengths.clear();
    m_byPart.clear();
    // SIZE_MAX stands for no starred pattern; a value left from before would go on matching
    // identifiers by length. The count of tries is kept.
    m_starredAtLeast = SIZE_MAX;
    m_exactLengths.clear();
}

bool CSkinModelExposure::Equals::operator()(const SKey& a, const SKey& b) const
{
    // The lengths are compared first so that memcmp stays within both texts, neither of which need
    // end at its length.
    return a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
}

CSkinModelExposure::SKey CSkinModelExposure::MakeKey(const std::string& text)
{
    // Must hash in the same way as AddExposedIdWithPrefixes does, or lookups would miss recorded
    // keys. The key borrows the string and is good only while that string is unchanged.
    const uint64_t hash =
        CoreUtilities::FNV1aHashMore(CoreUtilities::FNV1aHash(""), text.data(), text.size());
    return {text.data(), text.size(), std::size_t(hash)};
}

CSkinModelExposure::CSkinModelExposure(bool recordPrefixes)
    : m_ids(16), m_patterns(16), m_wholeIds(16), m_wholePatterns(16), m_recordPrefixes(recordPrefixes)
{
    for (CIds* set : {&m_ids, &m_patterns, &m_wholeIds, &m_wholePatterns})
        set->max_load_factor(1.0f);
}

void CSkinModelExposure::Clear()
{
    m_ids.clear();
    m_patterns.clear();
    m_patternIndex.Clear();
    m_wholeIds.clear();
    m_wholePatterns.clear();
    m_wholePatternIndex.Clear();
    m_texts.clear();
}

void CSkinModelExposure::Store(const SKey& key, bool pattern, bool whole)
{
    // Only a newly inserted pattern reaches the index, so a repeated one is not listed, and tried,
    // twice.
    if ((pattern ? m_patterns : m_ids).insert(key).second && pattern)
        m_patternIndex.Add(key);
    if (whole && m_recordPrefixes && (pattern ? m_wholePatterns : m_wholeIds).insert(key).second && pattern)
        m_wholePatternIndex.Add(key);
}

void CSkinModelExposure::AddExposedIdWithPrefixes(const char* id)
{
    if (!id || !*id)
        return;
    std::string text;
    text.reserve(std::strlen(id));
    for (const char* at = id; *at;) {
        // "[*]" is rewritten before the test for wildcards, so "knob[*].gain" is recorded as the
        // exact identifier "knob[].gain" and not as a pattern.
        if (at[0] == '[' && at[1] == '*' && at[2] == ']') {
            text += "[]";
            at += 3;
        } else {
            text += *at++;
        }
    }
    if (std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return c == '.' || c == '['; })) >
        kMaxIdCuts)
        return;
    const bool pattern = IsPattern(text);
    const CIds& set = pattern ? m_patterns : m_ids;
    // The text may be known so far only as a prefix of a longer identifier; now the document names
    // it itself, so it is stored as whole. The stored key is used because the lookup key points
    // into the local string.
    if (auto found = set.find(MakeKey(text)); found != set.end()) {
        // Its prefixes came with it.
        Store(*found, pattern, true);
        return;
    }
    m_texts.push_back(std::make_unique<char[]>(text.size() + 1));
    char* copy = m_texts.back().get();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    uint64_t hash = CoreUtilities::FNV1aHash("");
    std::size_t hashed = 0;
    if (m_recordPrefixes) {
        const std::size_t wildcard = text.find_first_of("*?");
        // In "a.b[2].c" the cuts at 1, 3 and 6 give "a", "a.b" and "a.b[2]". Starting at 1 keeps
        // an empty prefix out.
        for (std::size_t at = 1; at < text.size(); ++at) {
            if (copy[at] != '.' && copy[at] != '[')
                continue;
            hash = CoreUtilities::FNV1aHashMore(hash, copy + hashed, at - hashed);
            hashed = at;
            // A prefix is a pattern only if the first wildcard lies before the cut: "a.*.c" gives
            // the exact "a" and the pattern "a.*". Without a wildcard the position is npos, which
            // is below no cut.
            Store({copy, at, std::size_t(hash)}, wildcard < at, false);
        }
    }
    hash = CoreUtilities::FNV1aHashMore(hash, copy + hashed, text.size() - hashed);
    Store({copy, text.size(), std::size_t(hash)}, pattern, true);
}

bool CSkinModelExposure::Matches(const std::string& text, const CIds& ids, const CPatternIndex& patterns)
{
    return ids.find(MakeKey(text)) != ids.end() || patterns.Matches(text);
}

bool CSkinModelExposure::IsIn(const char* id, const CIds& ids, const CPatternIndex& patterns)
{
    if (!id)
        return false;
    const std::string text(id);
    // A skin's load asks this of every object it may expose.
    if (!Core::WorkCheck("exposure patterns", text.size()))
        return false;
    if (text.find('[') != std::string::npos) {
        // "knob[3]" is found through a recorded "knob[]". An identifier that already is its own
        // family form skips this first lookup.
        const std::string family = FamilyForm(text);
        if (family != text && Matches(family, ids, patterns))
            return true;
    }
    return Matches(text, ids, patterns);
}

bool CSkinModelExposure::IsIdExposed(const char* id) const
{
    return IsIn(id, m_ids, m_patternIndex);
}

bool CSkinModelExposure::IsIdUsedWhole(const char* id) const
{
    // Without prefixes the whole sets stay empty, because each record then is an identifier the
    // document names itself.
    return m_recordPrefixes ? IsIn(id, m_wholeIds, m_wholePatternIndex) : IsIn(id, m_ids, m_patternIndex);
}

bool CSkinModelExposure::IsUsedBelow(const char* id, const char* except) const
{
    if (!id)
        return false;
    const std::string below = std::string(id) + '.';
    const std::string skipped = except ? except : "";
    const std::string skippedBelow = skipped + '.';
    auto starts = [](const SKey& key, const std::string& start) {
        return key.length >= start.size() && std::memcmp(key.text, start.data(), start.size()) == 0;
    };
    // A recorded prefix below id comes from a longer identifier below it, so every record counts.
    auto counts = [&](const SKey& key) {
        if (!starts(key, below))
            return false;
        if (skipped.empty())
            return true;
        // With id "a" and except "a.b", the records "a.b" and "a.b.c" do not count, but "a.bc"
        // does.
        const bool isSkipped = key.length == skipped.size() && starts(key, skipped);
        return !isSkipped && !starts(key, skippedBelow);
    };
    for (const SKey& recorded : m_ids)
        if (counts(recorded))
            return true;
    for (const SKey& pattern : m_patterns)
        if (counts(pattern))
            return true;
    return false;
}

void CSkinModelExposure::ForEachExposedId(Core::TIArgCommand<const char*>& command, const char* prefix,
                                          const char* replacement) const
{
    std::string search;
    if (prefix && *prefix) {
        search = prefix;
        search += '.';
    }
    const bool replace = replacement && *replacement;
    std::string id;
    std::string renamed;
    auto pass = [&](const SKey& key) {
        // Keys of prefixes do not end in a null, so each is copied out. The buffers are reused for
        // the next key: a command that keeps the text must copy it.
        id.assign(key.text, key.length);
        if (search.empty() || id.compare(0, search.size(), search) != 0) {
            command.Execute(id.c_str());
            return;
        }
        renamed = replace ? replacement : "";
        // The search text ends in a dot. For prefix "a", "a.b" becomes "x.b" with replacement "x",
        // which keeps the dot, and "b" without one.
        renamed.append(id, replace ? search.size() - 1 : search.size());
        command.Execute(renamed.c_str());
    };
    // The command must not add identifiers here, since an insertion may rehash the set being
    // walked.
    for (const SKey& key : m_ids)
        pass(key);
    for (const SKey& key : m_patterns)
        pass(key);
}

} // namespace Orlo::AppEngine
