#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

#include "core/command.h"

namespace Orlo::AppEngine {

// The identifiers a document uses, exact or as patterns ('*' any run, '?' one character, case
// sensitive). "name[index]" is a member of an indexed family; "name[]" (written "name[*]" in
// documents) stands for every member.
class ISkinModelExposure
{
public:
    virtual void AddExposedIdWithPrefixes(const char* id) = 0;
    virtual bool IsIdExposed(const char* id) const = 0;
    // Calls the command for every identifier, then every pattern. An identifier that begins
    // with prefix + "." is passed with that prefix replaced by replacement (the "." dropped
    // when replacement is null or empty); the others pass unchanged.
    virtual void ForEachExposedId(Core::TIArgCommand<const char*>& command, const char* prefix,
                                  const char* replacement) const = 0;
    virtual ~ISkinModelExposure() = default;
};

// One thread: the thread of the model that holds it.
class CSkinModelExposure final : public ISkinModelExposure
{
public:
    // An identifier cut at more '.' and '[' than this is not recorded: no object lies that deep,
    // and each cut is one more entry that lookups and walks go through.
    static constexpr std::size_t kMaxIdCuts = 64;

    // With prefixes, "a.b[2].c" also makes "a", "a.b[2]" and "a.b" wanted, so that the owners
    // of a wanted sub-object are built too. The prefixes are kept as lengths of one copy of the
    // identifier: a copy of each cost the square of a long dotted identifier.
    explicit CSkinModelExposure(bool recordPrefixes);

    void Clear();

    // ISkinModelExposure
    void AddExposedIdWithPrefixes(const char* id) override;
    bool IsIdExposed(const char* id) const override;
    // Whether the document uses id itself, not only as the owner of a used sub-object.
    bool IsIdUsedWhole(const char* id) const;
    // Whether the document uses something below id (id, a dot and more) other than except and
    // what lies below except.
    bool IsUsedBelow(const char* id, const char* except) const;
    void ForEachExposedId(Core::TIArgCommand<const char*>& command, const char* prefix,
                          const char* replacement) const override;
    // How many times a pattern was tried against an identifier so far (the cost of the lookups).
    uint64_t GetPatternTries() const { return m_patternIndex.GetTries() + m_wholePatternIndex.GetTries(); }

private:
    // The first length bytes of a recorded copy, with their hash.
    struct SKey
    {
        const char* text;
        std::size_t length;
        std::size_t hash;
    };
    struct Hash
    {
        std::size_t operator()(const SKey& key) const { return key.hash; }
    };
    struct Equals
    {
        bool operator()(const SKey& a, const SKey& b) const;
    };

    using CIds = boost::unordered_set<SKey, Hash, Equals>;

    // Patterns found by their literal start (the bytes before their first wildcard), their
    // literal end (after their last), whichever is longer, or else by the longest literal part
    // between wildcards: an identifier is tried only against those whose literal start it begins
    // with, whose literal end it ends with or whose part it holds, not against every pattern
    // ("*.gain", "a*" and "*gain*" alike). Patterns of wildcards only ("*", "?*?") match by the
    // identifier's length alone. Each pattern tried checks the turn's work clock: past it the
    // identifier matches nothing.
    class CPatternIndex
    {
    public:
        void Add(const SKey& pattern);
        bool Matches(std::string_view text) const;
        void Clear();
        uint64_t GetTries() const { return m_tries; }

        // Parts are indexed by at most this many of their first bytes.
        static constexpr std::size_t kMaxPartBytes = 32;

    private:
        using CByHash = boost::unordered_map<uint64_t, std::vector<SKey>>;
        bool TryPart(std::string_view text, std::size_t length, const CByHash& byHash) const;

        // By the hash of the literal start, or of the literal end read backwards; the lengths
        // those have.
        CByHash m_byStart;
        std::set<std::size_t> m_startLengths;
        CByHash m_byEnd;
        std::set<std::size_t> m_endLengths;
        // By the rolling hash of a part's first bytes, by their count.
        std::map<std::size_t, CByHash> m_byPart;
        // Wildcards only: the fewest bytes one with a '*' matches (SIZE_MAX: none), and the
        // lengths those without match exactly.
        std::size_t m_starredAtLeast = SIZE_MAX;
        std::set<std::size_t> m_exactLengths;
        mutable uint64_t m_tries = 0; // patterns tried against identifiers, for the count
    };

    static SKey MakeKey(const std::string& text);
    // whole: the text is an identifier the document uses, not a prefix of one.
    void Store(const SKey& key, bool pattern, bool whole);
    static bool Matches(const std::string& text, const CIds& ids, const CPatternIndex& patterns);
    static bool IsIn(const char* id, const CIds& ids, const CPatternIndex& patterns);

    CIds m_ids;
    CIds m_patterns;
    CPatternIndex m_patternIndex;
    // With prefixes: the identifiers and patterns the document names itself.
    CIds m_wholeIds;
    CIds m_wholePatterns;
    CPatternIndex m_wholePatternIndex;
    // The copies the keys point into.
    std::vector<std::unique_ptr<char[]>> m_texts;
    bool m_recordPrefixes;
};

// '*' matches any run of characters, '?' exactly one; case sensitive.
bool MatchIdPattern(const char* pattern, const char* text);

} // namespace Orlo::AppEngine
