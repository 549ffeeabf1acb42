#pragma once

#include <cstddef>
#include <cstdint>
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

    // Patterns found by the bytes before their first wildcard: an identifier is tried only
    // against those whose literal start it begins with, not against every pattern.
    class CPatternIndex
    {
    public:
        void Add(const SKey& pattern);
        bool Matches(std::string_view text) const;
        void Clear();

    private:
        // By the hash of the literal start; the lengths those starts have.
        boost::unordered_map<uint64_t, std::vector<SKey>> m_byStart;
        std::set<std::size_t> m_startLengths;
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
