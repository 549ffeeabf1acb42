#pragma once

#include <locale.h>

#include <cstdint>

namespace Orlo::Core {
class CCharString;
} // namespace Orlo::Core

// Free functions on NUL-terminated UTF-8 texts. Lengths and indexes count bytes; case changes
// touch the ASCII letters only. Safe from any thread on texts no other thread changes.
namespace Orlo::CoreUtilities {

int StringLength(const char* text);              // 0 for null
// The bytes StringLength measured on the calling thread so far: tests count a walk's steps by it.
uint64_t GetMeasuredBytes();
bool IsEmptyString(const char* text);            // null or ""
bool StringsEqual(const char* a, const char* b); // two nulls are equal, null and "" are not
int CommonPrefixLength(const char* a, const char* b);
bool HasWildcards(const char* text); // holds '*' or '?'
// True when word appears in list bounded by the list's ends or by separator.
bool ContainsWord(const char* word, const char* list, char separator);

// Searches return -1 when there is nothing. A caller that knows the text's length passes it
// (negative: measured), so a walk stepping through a long text does not measure it at every step.
int FindString(const char* text, const char* pattern, int start, int length = -1);
int FindChar(const char* text, char c, int start, int length = -1); // the terminator takes part
// From min(length, limit); limit <= 0: from the end.
int FindLastChar(const char* text, char c, int limit, int length = -1);
int FindFirstOf(const char* text, const char* chars, int start); // the length when none is found
int CountOccurrences(const char* text, const char* pattern);     // non-overlapping
// '*' matches any run of bytes, '?' one byte; text and pattern end at a NUL or at terminator.
bool WildcardMatch(const char* text, const char* pattern, bool caseSensitive, char terminator = '\0');

// new[] copy (null for null); the caller frees it with delete[].
char* DuplicateString(const char* text);
// Replaces the new[] text owned by *slot with a copy of text, freeing the old one.
void ReplaceOwnedString(char** slot, const char* text);
void Capitalize(char* text);
void ToUpper(char* text);

// strtod in the "C" locale whatever the thread's locale; returns the bytes consumed.
int ParseDouble(const char* text, double* value);
// strtol in base (no locale switch); returns the bytes consumed. Out-of-range values clamp.
int ParseInt(const char* text, int* value, int base = 10);
// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);

// Per-thread locale switch. A table is a POSIX locale object; kProcessLocale stands for the
// process-wide locale, null for no table.
using LocaleTable = locale_t;
inline const LocaleTable kProcessLocale = LC_GLOBAL_LOCALE;

// Mask: the category, 0 (LC_ALL) to 5 (LC_TIME) in the runtime's numbering. Categories left out
// keep the calling thread's current settings. Frees previous unless it is null or kProcessLocale.
// Null when the locale does not exist.
LocaleTable CreateLocaleTable(int mask, const char* name, LocaleTable previous);
// Applies table to the calling thread only (kProcessLocale: back to the process locale; null:
// no change) and returns what was in force before.
LocaleTable SetThreadLocale(LocaleTable table);
// Frees a table made by CreateLocaleTable (null and kProcessLocale are ignored).
void FreeLocaleTable(LocaleTable table);

// Switches the calling thread to the "C" locale for its lifetime; other threads are untouched.
class CThreadCLocale final
{
public:
    CThreadCLocale();
    ~CThreadCLocale();
    CThreadCLocale(const CThreadCLocale&) = delete;
    CThreadCLocale& operator=(const CThreadCLocale&) = delete;

private:
    LocaleTable m_table;
    LocaleTable m_previous;
};

// Parameter types: 0 boolean, 1 integer, 2 continuous; 3 acts as 0, anything else as 2.
double RoundParamValue(double value, double minimum, double maximum, int type);
// "%.2f" (continuous) or "%.0f" in the "C" locale into a new[] text the caller frees.
void ParamValueToText(double value, char** text, int type);
// Booleans also accept "true", "yes", "false" and "no". *value changes only on success.
bool TextToParamValue(const char* text, double* value, int type);

} // namespace Orlo::CoreUtilities

namespace Orlo::Core {

// Decimal text in the classic locale; bit 0 of options asks floating-point values for fixed
// notation (precision 14). On a stream failure text is unchanged.
void ToString(const int& value, CCharString& text, bool shrink, int options = 0);
void ToString(const int64_t& value, CCharString& text, bool shrink, int options = 0);
void ToString(const float& value, CCharString& text, bool shrink, int options = 0);
void ToString(const double& value, CCharString& text, bool shrink, int options = 0);

// A C string that may be null, as text.
inline const char* TextOrEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace Orlo::Core
