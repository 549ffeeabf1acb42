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
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == ' ')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    std::string result = pieces.back();
    for (size_t i = pieces.size() - 1; i > 0; --i) {
        if (excess > 0)
            --excess;
        else
            result.insert(result.begin(), ' ');
        result.insert(0, pieces[i - 1]);
    }
    return result;
}

// Visits the words from the last to the first and each word's characters from the last back to
// index first, removing those the rule picks while excess remains.
template <class Rule> void RemoveFromWords(std::vector<std::string>& words, int& excess, int first, Rule rule)
{
    for (size_t w = words.size(); w-- > 0 && excess > 0;) {
        std::string& word = words[w];
        for (int i = int(word.size()) - 1; i >= first && excess > 0; --i) {
            if (rule(word, i)) {
                word.erase(size_t(i), 1);
                --excess;
            }
        }
    }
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
        for (int i = int(word.size()) - 2; i >= 1 && excess > 0; --i) {
            if (removable(word[size_t(i)])) {
                word.erase(size_t(i), 1);
                --excess;
            }
        }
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
