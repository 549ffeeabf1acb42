#include "appengine/skin/skin_model_exposure.h"

#include <cstring>

#include "core/string_hash.h"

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
        result.append(id, position, open + 1 - position);
        position = close;
    }
    result.append(id, position, std::string::npos);
    return result;
}

} // namespace

bool MatchIdPattern(const char* pattern, const char* text)
{
    // Greedy match with one back-track point for the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' || *pattern == *text) {
            ++pattern;
            ++text;
        } else if (star) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

std::size_t CSkinModelExposure::Hash::operator()(const std::string& text) const
{
    return std::size_t(CoreUtilities::FNV1aHash(text.c_str()));
}

CSkinModelExposure::CSkinModelExposure(bool recordPrefixes)
    : m_ids(16, Hash()), m_wholeIds(16, Hash()), m_recordPrefixes(recordPrefixes)
{
    m_ids.max_load_factor(1.0f);
    m_wholeIds.max_load_factor(1.0f);
}

void CSkinModelExposure::Clear()
{
    m_ids.clear();
    m_patterns.clear();
    m_wholeIds.clear();
    m_wholePatterns.clear();
}

void CSkinModelExposure::Store(const std::string& text, bool whole)
{
    const bool keepWhole = whole && m_recordPrefixes;
    if (IsPattern(text)) {
        m_patterns.insert(Core::CCharString(text.c_str()));
        if (keepWhole)
            m_wholePatterns.insert(Core::CCharString(text.c_str()));
    } else if (!text.empty()) {
        m_ids.insert(text);
        if (keepWhole)
            m_wholeIds.insert(text);
    }
}

void CSkinModelExposure::AddExposedIdWithPrefixes(const char* id)
{
    if (!id)
        return;
    std::string text(id);
    for (size_t at = text.find("[*]"); at != std::string::npos; at = text.find("[*]", at + 2))
        text.replace(at, 3, "[]");
    if (!m_recordPrefixes) {
        Store(text, true);
        return;
    }
    for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', dot + 1))
        Store(text.substr(0, dot), false);
    Store(text, true);
    for (size_t open = text.find('['); open != std::string::npos; open = text.find('[', open + 1))
        Store(text.substr(0, open), false);
}

bool CSkinModelExposure::Matches(const std::string& text, const CIds& ids, const CPatterns& patterns)
{
    if (ids.find(text) != ids.end())
        return true;
    for (const auto& pattern : patterns)
        if (MatchIdPattern(pattern.GetString(), text.c_str()))
            return true;
    return false;
}

bool CSkinModelExposure::IsIn(const char* id, const CIds& ids, const CPatterns& patterns)
{
    if (!id)
        return false;
    const std::string text(id);
    if (text.find('[') != std::string::npos) {
        const std::string family = FamilyForm(text);
        if (family != text && Matches(family, ids, patterns))
            return true;
    }
    return Matches(text, ids, patterns);
}

bool CSkinModelExposure::IsIdExposed(const char* id) const
{
    return IsIn(id, m_ids, m_patterns);
}

bool CSkinModelExposure::IsIdUsedWhole(const char* id) const
{
    return m_recordPrefixes ? IsIn(id, m_wholeIds, m_wholePatterns) : IsIn(id, m_ids, m_patterns);
}

bool CSkinModelExposure::IsUsedBelow(const char* id, const char* except) const
{
    if (!id)
        return false;
    const std::string below = std::string(id) + '.';
    const std::string skipped = except ? except : "";
    auto under = [](const char* text, const std::string& start) {
        return std::strncmp(text, start.c_str(), start.size()) == 0;
    };
    // A recorded prefix below id comes from a longer identifier below it, so every record counts.
    auto counts = [&](const char* text) {
        return under(text, below) && (skipped.empty() || (text != skipped && !under(text, skipped + '.')));
    };
    for (const auto& recorded : m_ids)
        if (counts(recorded.c_str()))
            return true;
    for (const auto& pattern : m_patterns)
        if (counts(pattern.GetString()))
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
    auto pass = [&](const char* id) {
        if (!search.empty() && std::strncmp(id, search.c_str(), search.size()) == 0) {
            std::string renamed;
            if (replace) {
                renamed = replacement;
                renamed.append(id + search.size() - 1);
            } else {
                renamed = id + search.size();
            }
            command.Execute(renamed.c_str());
        } else {
            command.Execute(id);
        }
    };
    for (const auto& id : m_ids)
        pass(id.c_str());
    for (const auto& pattern : m_patterns)
        pass(pattern.GetString());
}

} // namespace Orlo::AppEngine
