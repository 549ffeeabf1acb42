#pragma once

#include <set>
#include <string>

#include <boost/unordered_set.hpp>

#include "core/char_string.h"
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
    // With prefixes, "a.b[2].c" also makes "a", "a.b[2]" and "a.b" wanted, so that the owners
    // of a wanted sub-object are built too.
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
    struct Hash
    {
        std::size_t operator()(const std::string& text) const;
    };

    using CIds = boost::unordered_set<std::string, Hash>;
    using CPatterns = std::set<Core::CCharString>;

    // whole: the text is an identifier the document uses, not a prefix of one.
    void Store(const std::string& text, bool whole);
    static bool Matches(const std::string& text, const CIds& ids, const CPatterns& patterns);
    static bool IsIn(const char* id, const CIds& ids, const CPatterns& patterns);

    CIds m_ids;
    CPatterns m_patterns;
    // With prefixes: the identifiers and patterns the document names itself.
    CIds m_wholeIds;
    CPatterns m_wholePatterns;
    bool m_recordPrefixes;
};

// '*' matches any run of characters, '?' exactly one; case sensitive.
bool MatchIdPattern(const char* pattern, const char* text);

} // namespace Orlo::AppEngine
