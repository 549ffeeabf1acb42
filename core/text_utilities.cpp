/*
 * Searches, compares, copies and converts NUL-terminated byte strings, and formats or parses
 * numbers and parameter values. The searches take their length from StringLength when the caller
 * passes none, and that call adds to a per-thread count. Number parsing and formatting with a
 * decimal point run inside a CThreadCLocale, which installs one shared "C" locale on the calling
 * thread and puts the previous one back when its scope ends. The parameter functions build on
 * these parsers and on DuplicateString, so the texts they hand out come from new[]. The ToString
 * overloads go through a stream with its own classic locale instead and leave the thread's locale
 * alone.
 */
#include "core/text_utilities.h"

#include "core/char_string.h"
#include "core/wildcard_match.h"
#include "core/work_clock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>

namespace Orlo::CoreUtilities {

namespace {

// Bytes outside 'a' to 'z' pass through, so multi-byte UTF-8 sequences stay intact and the result
// does not depend on the locale.
char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The runtime numbers its categories 0 (all) to 5 (time).
int CategoryMask(int category)
{
    switch (category) {
    case 1:
        return LC_COLLATE_MASK;
    case 2:
        return LC_CTYPE_MASK;
    case 3:
        return LC_MONETARY_MASK;
    case 4:
        return LC_NUMERIC_MASK;
    case 5:
        return LC_TIME_MASK;
    // Category 0 lands here, and so does any number outside 1 to 5.
    default:
        return LC_ALL_MASK;
    }
}

// Tells real locale objects from the two special values, which must not reach freelocale.
bool IsTable(LocaleTable table)
{
    return table != nullptr && table != kProcessLocale;
}

} // namespace

namespace {
thread_local uint64_t t_measuredBytes = 0;
} // namespace

int StringLength(const char* text)
{
    if (!text)
        return 0;
    const size_t length = std::strlen(text);
    // The terminator is not counted. Functions here that call strlen directly leave the count as
    // it is.
    t_measuredBytes += length;
    return int(length);
}

uint64_t GetMeasuredBytes()
{
    return t_measuredBytes;
}

bool IsEmptyString(const char* text)
{
    return !text || !*text;
}

bool StringsEqual(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

int CommonPrefixLength(const char* a, const char* b)
{
    if (!a || !b)
        return 0;
    int n = 0;
    // The end of b needs no test of its own: its NUL differs from the non-zero a[n] and stops the
    // loop.
    while (a[n] && a[n] == b[n])
        ++n;
    return n;
}

bool HasWildcards(const char* text)
{
    return text && std::strpbrk(text, "*?") != nullptr;
}

bool ContainsWord(const char* word, const char* list, char separator)
{
    if (!word || !list || !*word)
        return false;
    const size_t wordLength = std::strlen(word);
    if (std::strlen(list) < wordLength)
        return false;
    // Resumes one byte after a rejected hit, as a bounded one may follow or overlap it. For "ab"
    // in "xab,ab" the hit at 1 fails because 'x' precedes it, and the hit at 4 succeeds.
    for (const char* hit = std::strstr(list, word); hit; hit = std::strstr(hit + 1, word)) {
        const bool startBounded = hit == list || hit[-1] == separator;
        const char after = hit[wordLength];
        const bool endBounded = after == '\0' || after == separator;
        if (startBounded && endBounded)
            return true;
    }
    return false;
}

int FindString(const char* text, const char* pattern, int start, int length)
{
    if (length < 0)
        length = StringLength(text);
    // A null text measures as 0, so it leaves here too. The length only limits where the search
    // may start; strstr itself runs on to the NUL.
    if (!pattern || start < 0 || start >= length)
        return -1;
    const char* hit = std::strstr(text + start, pattern);
    return hit ? int(hit - text) : -1;
}

int FindChar(const char* text, char c, int start, int length)
{
    if (!text || start < 0)
        return -1;
    if (length < 0)
        length = StringLength(text);
    if (start > length)
        return -1;
    // The extra byte takes in the terminator: searching "abc" for '\0' gives 3, and start may
    // equal length.
    const void* hit = std::memchr(text + start, c, size_t(length - start) + 1);
    return hit ? int(static_cast<const char*>(hit) - text) : -1;
}

int FindLastChar(const char* text, char c, int limit, int length)
{
    if (!text)
        return -1;
    if (length < 0)
        length = StringLength(text);
    // The scan includes index from itself, so a search for '\0' without a limit finds the
    // terminator.
    const int from = limit <= 0 ? length : std::min(length, limit);
    for (int i = from; i >= 0; --i) {
        if (text[i] == c)
            return i;
    }
    return -1;
}

int FindFirstOf(const char* text, const char* chars, int start)
{
    if (start < 0 || start >= StringLength(text))
        return -1;
    return start + int(std::strcspn(text + start, chars ? chars : ""));
}

int CountOccurrences(const char* text, const char* pattern)
{
    if (!text || IsEmptyString(pattern))
        return 0;
    const size_t patternLength = std::strlen(pattern);
    int count = 0;
    // Steps over the whole match, so "aaa" holds "aa" once. An empty pattern, refused above, would
    // never advance.
    for (const char* hit = std::strstr(text, pattern); hit; hit = std::strstr(hit + patternLength, pattern))
        ++count;
    return count;
}

bool WildcardMatch(const char* text, const char* pattern, bool caseSensitive, char terminator)
{
    // A refused work check gives the same answer as a mismatch.
    if (!text || !pattern || !Core::WorkCheck("a pattern match"))
        return false;
    // Stops at the NUL even when another terminator is given, so a text without that terminator is
    // still bounded.
    auto length = [terminator](const char* s) {
        size_t n = 0;
        while (s[n] != '\0' && s[n] != terminator)
            ++n;
        return n;
    };
    return MatchWildcards({text, length(text)}, {pattern, length(pattern)}, caseSensitive);
}

char* DuplicateString(const char* text)
{
    if (!text)
        return nullptr;
    const size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

void ReplaceOwnedString(char** slot, const char* text)
{
    if (!slot || *slot == text)
        return;
    // Copied before the old text is freed, because text may point into the old buffer.
    char* copy = DuplicateString(text);
    delete[] * slot;
    *slot = copy;
}

void Capitalize(char* text)
{
    if (text && *text)
        *text = UpperAscii(*text);
}

void ToUpper(char* text)
{
    if (!text)
        return;
    for (; *text; ++text)
        *text = UpperAscii(*text);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Without a number at the start the result is 0, yet *value is still overwritten, with 0. Callers
// that must keep their old value parse into a local first.
int ParseDouble(const char* text, double* value)
{
    if (!text || !value)
        return 0;
    char* end = nullptr;
    {
        CThreadCLocale cLocale;
        *value = std::strtod(text, &end);
    }
    return int(end - text);
}

int ParseInt(const char* text, int* value, int base)
{
    if (!text || !value)
        return 0;
    char* end = nullptr;
    // strtol saturates at the limits of long; the clamp then brings the result into the range of
    // int.
    const long parsed = std::strtol(text, &end, base);
    *value = int(std::clamp<long>(parsed, INT_MIN, INT_MAX));
    return int(end - text);
}

LocaleTable CreateLocaleTable(int mask, const char* name, LocaleTable previous)
{
    // Freed before anything can fail, so previous is gone even when null is returned. It must not
    // be in force on this thread, whose current locale is copied next.
    FreeLocaleTable(previous);
    if (!name)
        return nullptr;
    // Based on a copy of the thread's current settings, so categories left out keep them.
    LocaleTable base = duplocale(uselocale(nullptr));
    if (!base)
        return nullptr;
    LocaleTable table = newlocale(CategoryMask(mask), name, base);
    // On success newlocale takes over base; on failure base is untouched and still has to be freed
    // here.
    if (!table)
        freelocale(base);
    return table;
}

LocaleTable SetThreadLocale(LocaleTable table)
{
    return uselocale(table);
}

void FreeLocaleTable(LocaleTable table)
{
    if (IsTable(table))
        freelocale(table);
}

namespace {

// One "C" locale object for the whole process: it never changes, so every thread may share it
// and conversions allocate nothing.
LocaleTable SharedCLocale()
{
    static const LocaleTable table = newlocale(LC_ALL_MASK, "C", nullptr);
    return table;
}

} // namespace

// m_table is declared before m_previous, so it is set by the time the switch reads it. If the "C"
// locale could not be created, the thread keeps its locale.
CThreadCLocale::CThreadCLocale()
    : m_table(SharedCLocale()), m_previous(m_table ? SetThreadLocale(m_table) : nullptr)
{
}

// Must run on the thread that constructed the object, and nested objects must end in reverse
// order, or the wrong locale is restored.
CThreadCLocale::~CThreadCLocale()
{
    if (m_table)
        SetThreadLocale(m_previous);
}

double RoundParamValue(double value, double minimum, double maximum, int type)
{
    switch (type) {
    case 0:
    case 3:
        // The exact middle goes to minimum: with a range of 0 to 1, 0.5 gives 0 and 0.51 gives 1.
        // NaN fails the comparison and gives minimum as well.
        return value - minimum > (maximum - minimum) / 2 ? maximum : minimum;
    case 1: {
        if (std::isnan(value))
            return value;
        // A value just below 0 rounds to 0 itself, not to -0, which would print as "-0".
        const double rounded = std::round(value);
        return rounded == 0 ? 0.0 : rounded;
    }
    default:
        return value;
    }
}

// The old *text is overwritten without being freed, so the caller must release it beforehand.
void ParamValueToText(double value, char** text, int type)
{
    if (!text)
        return;
    const bool whole = type == 0 || type == 1 || type == 3;
    const char* format = whole ? "%.0f" : "%.2f";
    // Covers both snprintf calls, so the measured length fits the text written.
    CThreadCLocale cLocale;
    // Measured first: a value of 1e300 needs over 300 digits.
    const int length = std::snprintf(nullptr, 0, format, value);
    if (length < 0) {
        *text = DuplicateString("");
        return;
    }
    auto buffer = std::make_unique<char[]>(size_t(length) + 1);
    std::snprintf(buffer.get(), size_t(length) + 1, format, value);
    *text = buffer.release();
}

bool TextToParamValue(const char* text, double* value, int type)
{
    if (!text || !value)
        return false;
    if (type == 1 || type == 0 || type == 3) {
        int parsed = 0;
        // Only leading digits are needed: "12abc" gives 12, and "0.7" gives 0 as parsing stops at
        // the point.
        if (ParseInt(text, &parsed, 10) > 0) {
            *value = parsed;
            return true;
        }
        if (type == 1)
            return false;
        if (std::strcmp(text, "true") == 0 || std::strcmp(text, "yes") == 0) {
            *value = 1.0;
            return true;
        }
        if (std::strcmp(text, "false") == 0 || std::strcmp(text, "no") == 0) {
            *value = 0.0;
            return true;
        }
        return false;
    }
    // ParseDouble writes its output even on failure, so a local keeps *value unchanged then.
    double parsed = 0;
    if (ParseDouble(text, &parsed) > 0) {
        *value = parsed;
        return true;
    }
    return false;
}

} // namespace Orlo::CoreUtilities

namespace Orlo::Core {

namespace {

template <class T> void ToStringImpl(const T& value, CCharString& text, bool shrink, int options)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    // Means 14 significant digits by default, but 14 digits after the point once fixed is set.
    stream.precision(14);
    if (options & 1)
        stream << std::fixed;
    stream << value;
    if (stream.fail())
        return;
    text.Assign(stream.str().c_str(), shrink);
}

} // namespace

void ToString(const int& value, CCharString& text, bool shrink, int options)
{
    ToStringImpl(value, text, shrink, options);
}

void ToString(const int64_t& value, CCharString& text, bool shrink, int options)
{
    ToStringImpl(value, text, shrink, options);
}

void ToString(const float& value, CCharString& text, bool shrink, int options)
{
    ToStringImpl(value, text, shrink, options);
}

void ToString(const double& value, CCharString& text, bool shrink, int options)
{
    ToStringImpl(value, text, shrink, options);
}

} // namespace Orlo::Core
