#include "core/text_shortening.h"

#include "core/utf_conversion.h"

#include <cstring>
#include <string>
#include <vector>

namespace Orlo::CoreUtilities {

namespace {

bool IsLowerLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

bool IsVowel(char c)
{
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y';
}

// Printable ASCII that is not a letter, digit or space; parentheses are never removed.
bool IsRemovablePunctuation(char c)
{
    if (c < '!' || c > '~' || c == '(' || c == ')')
        return false;
    return !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z');
}

// Drops only as many of the spaces nearest the end as the excess asks for.
std::string RemoveSpacesFromTheEnd(const std::string& text, int excess)
{
    // The spaces from cut on are dropped.
    size_t cut = text.size();
    for (size_t i = text.size(); i-- > 0 && excess > 0;) {
        if (text[i] == ' ') {
            cut = i;
            --excess;
        }
    }
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (i < cut || text[i] != ' ')
            result += text[i];
    return result;
}

// Removes the characters of word from index last back to index first that the rule picks, while
// excess remains. The rule reads only the character and the ones before it, which a removal
// behind them leaves in place, so the picks are made first and the word rebuilt once.
template <class Rule> void RemoveFromWord(std::string& word, int& excess, int first, int last, Rule rule)
{
    std::vector<bool> dropped;
    for (int i = last; i >= first && excess > 0; --i) {
        if (rule(word, i)) {
            if (dropped.empty())
                dropped.resize(word.size());
            dropped[size_t(i)] = true;
            --excess;
        }
    }
    if (dropped.empty())
        return;
    size_t kept = 0;
    for (size_t i = 0; i < word.size(); ++i)
        if (!dropped[i])
            word[kept++] = word[i];
    word.resize(kept);
}

// Visits the words from the last to the first and each word's characters from the last back to
// index first, removing those the rule picks while excess remains.
template <class Rule> void RemoveFromWords(std::vector<std::string>& words, int& excess, int first, Rule rule)
{
    for (size_t w = words.size(); w-- > 0 && excess > 0;)
        RemoveFromWord(words[w], excess, first, int(words[w].size()) - 1, rule);
}

// Cuts to at most length bytes without splitting a UTF-8 sequence.
void CutAtCharacter(std::string& text, size_t length)
{
    if (text.size() <= length)
        return;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    text.resize(length);
}

} // namespace

Core::CCharString ShortenText(const Core::CCharString& text, int maxLength, bool removePunctuation)
{
    const int length = text.GetLength();
    if (maxLength < 0)
        maxLength = 0;
    if (length < maxLength)
        return text;

    const std::string source(text.GetString(), size_t(length));
    int spaces = 0;
    for (char c : source)
        spaces += c == ' ';
    int excess = length - maxLength - spaces;
    if (excess <= 0)
        return Core::CCharString(RemoveSpacesFromTheEnd(source, length - maxLength).c_str());

    std::vector<std::string> words;
    for (size_t start = 0; start < source.size();) {
        size_t end = source.find(' ', start);
        if (end == std::string::npos)
            end = source.size();
        if (end > start)
            words.push_back(source.substr(start, end - start));
        start = end + 1;
    }

    const bool p = removePunctuation;
    auto removable = [p](char c) { return IsLowerLetter(c) || (p && IsRemovablePunctuation(c)); };
    if (p)
        RemoveFromWords(words, excess, 0,
                        [](const std::string& w, int i) { return IsRemovablePunctuation(w[size_t(i)]); });
    RemoveFromWords(words, excess, 1, [](const std::string& w, int i) { return IsVowel(w[size_t(i)]); });
    RemoveFromWords(words, excess, 1, [&](const std::string& w, int i) {
        return w[size_t(i)] == w[size_t(i) - 1] && removable(w[size_t(i)]);
    });
    // Per word: the inner letters from the second-to-last back to the second, then the last one.
    for (size_t w = words.size(); w-- > 0 && excess > 0;) {
        std::string& word = words[w];
        RemoveFromWord(word, excess, 1, int(word.size()) - 2,
                       [&](const std::string& text, int i) { return removable(text[size_t(i)]); });
        if (excess > 0 && word.size() > 1 && removable(word.back())) {
            word.pop_back();
            --excess;
        }
    }

    std::string joined;
    for (const auto& word : words)
        joined += word;
    if (excess > 0)
        CutAtCharacter(joined, joined.size() - size_t(std::min<size_t>(size_t(excess), joined.size())));
    return Core::CCharString(joined.c_str());
}

char* ToLowerText(const char* text)
{
    if (!text)
        return nullptr;
    std::u16string wide = System::ToUTF16String(text);
    for (char16_t& c : wide)
        c = System::ToLowerUTF16(c);
    const std::string lower = System::ToUTF8String(wide);
    char* result = new char[lower.size() + 1];
    std::memcpy(result, lower.c_str(), lower.size() + 1);
    return result;
}

} // namespace Orlo::CoreUtilities
