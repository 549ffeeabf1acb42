/*
 * Converts text between UTF-8 and UTF-16 and changes the case of single UTF-16 units. The free
 * functions decode strictly, with Windows-1252 as the fallback for the whole text, while
 * CUTF8Converter replaces bad sequences; both share Encode for the other direction. Each
 * conversion first builds a standard string, which CopyOut then places in a caller's array or
 * StoreInBuffer in the converter's own reusable buffer. The case functions work by code ranges and
 * fixed offsets, without tables or locale.
 */
#include "core/utf_conversion.h"

#include <utf8cpp/utf8.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

namespace Orlo::System {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five undefined ones map to the same control code.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Strict: invalid UTF-8 falls back to Windows-1252, byte for byte (fallback then tells). False
// only on a library error.
bool DecodeWithFallback(const char* text, size_t n, std::u16string& result, bool* fallback = nullptr)
{
    result.clear();
    if (fallback)
        *fallback = false;
    // The whole text is checked before anything is converted, so one bad byte sends all of it to
    // the fallback. The bytes C3 A9 are valid and give the single unit 00E9; a lone E9 is invalid
    // and gives 00E9 through the fallback.
    if (utf8::find_invalid(text, text + n) == text + n) {
        try {
            utf8::utf8to16(text, text + n, std::back_inserter(result));
            return true;
        } catch (const utf8::exception&) {
            return false;
        }
    }
    if (fallback)
        *fallback = true;
    result.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // Plain char may be signed; without the cast a byte such as 0x93 could be negative and
        // miss the table.
        const auto byte = static_cast<unsigned char>(text[i]);
        // Outside 0x80 to 0x9F the byte value is already the code point. Byte 0x93 takes table
        // entry 19, which is 0x201C.
        result.push_back(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t(byte));
    }
    return true;
}

// Lenient: each invalid sequence becomes U+FFFD.
bool DecodeReplacingInvalid(const char* text, size_t n, std::u16string& result)
{
    result.clear();
    try {
        std::string valid;
        // The repair comes first because utf8to16 throws on invalid input.
        utf8::replace_invalid(text, text + n, std::back_inserter(valid), kReplacement);
        utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(result));
        return true;
    } catch (const utf8::exception&) {
        return false;
    }
}

bool Encode(const char16_t* text, size_t n, std::string& result)
{
    result.clear();
    // Unpaired surrogates cannot be written as UTF-8: they become U+FFFD, as the system does.
    std::u16string paired(text, n);
    for (size_t i = 0; i < paired.size(); ++i) {
        // A proper pair is stepped over as a whole, so its low half is not judged alone. D800
        // followed by 0041 is no pair and becomes FFFD 0041.
        if (IsHighSurrogate(paired[i]) && i + 1 < paired.size() && IsLowSurrogate(paired[i + 1]))
            ++i;
        else if (IsHighSurrogate(paired[i]) || IsLowSurrogate(paired[i]))
            paired[i] = kReplacement;
    }
    try {
        utf8::utf16to8(paired.begin(), paired.end(), std::back_inserter(result));
        return true;
    } catch (const utf8::exception&) {
        return false;
    }
}

// Counts units, not characters: a surrogate pair counts as two, and the terminator is left out.
size_t Utf16Length(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

template <class Char, class Container> int CopyOut(const Container& converted, Char* output, int outputSize)
{
    if (converted.size() > size_t(INT_MAX))
        return 0;
    const int needed = int(converted.size());
    // A null output is a size query only together with size 0; with another size it is a failure.
    if (!output)
        return outputSize == 0 ? needed : 0;
    // Nothing is written unless everything fits. "ab" converted with length -1 needs three units,
    // so an output of two gives 0.
    if (needed > outputSize)
        return 0;
    std::memcpy(output, converted.data(), converted.size() * sizeof(Char));
    return needed;
}

template <class Char>
Char* StoreInBuffer(const std::basic_string<Char>& converted, Char*& buffer, int& capacity)
{
    // One unit more than the text is needed for the terminator, so a length of exactly INT_MAX is
    // refused as well.
    if (converted.size() >= size_t(INT_MAX))
        return nullptr;
    const int needed = int(converted.size()) + 1;
    if (capacity < needed) {
        delete[] buffer;
        buffer = new Char[size_t(needed)];
        capacity = needed;
    }
    // The count includes the terminator that c_str provides.
    std::memcpy(buffer, converted.c_str(), size_t(needed) * sizeof(Char));
    return buffer;
}

// Hands the converter's buffer to the caller; the next conversion makes a new one.
template <class Char> Char* TakeBuffer(Char*& buffer, int& capacity)
{
    // StoreInBuffer needs at least one unit, so a capacity of 0 makes it allocate next time.
    capacity = 0;
    return std::exchange(buffer, nullptr);
}

} // namespace

int ConvertUTF8ToUTF16(const char* text, int length, char16_t* output, int outputSize)
{
    if (!text || length == 0 || length < -1 || outputSize < 0)
        return 0;
    // With -1 the NUL is counted into the text and converted like any other unit; with a given
    // length the output ends in a NUL only if the input did.
    const size_t n = length == -1 ? std::strlen(text) + 1 : size_t(length);
    std::u16string converted;
    bool fallback = false;
    if (!DecodeWithFallback(text, n, converted, &fallback))
        return 0;
    // A fallback text of a given length without its NUL lands in a zeroed buffer, so that callers
    // that do not check the result still get a terminated text.
    if (fallback && length > 0 && text[length - 1] != '\0' && output && outputSize > 0)
        std::memset(output, 0, size_t(outputSize) * sizeof(char16_t));
    return CopyOut(converted, output, outputSize);
}

int ConvertUTF16ToUTF8(const char16_t* text, int length, char* output, int outputSize)
{
    if (!text || length == 0 || length < -1 || outputSize < 0)
        return 0;
    const size_t n = length == -1 ? Utf16Length(text) + 1 : size_t(length);
    std::string converted;
    if (!Encode(text, n, converted))
        return 0;
    return CopyOut(converted, output, outputSize);
}

std::u16string ToUTF16String(const char* text)
{
    std::u16string result;
    // The length leaves the NUL out, since the string keeps its own terminator.
    if (text && !DecodeWithFallback(text, std::strlen(text), result))
        result.clear();
    return result;
}

std::string ToUTF8String(const char16_t* text)
{
    std::string result;
    if (text && !Encode(text, Utf16Length(text), result))
        result.clear();
    return result;
}

std::string ToUTF8String(const std::u16string& text)
{
    std::string result;
    if (!Encode(text.data(), text.size(), result))
        result.clear();
    return result;
}

char16_t ToLowerUTF16(char16_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
    // 0xD7 is the multiplication sign, which has no case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return char16_t(c + 32);
    // Must come before the next range, whose even-to-odd step would turn 0x130 into 0x131, the
    // dotless i.
    if (c == 0x130)
        return u'i';
    // In these ranges capitals are even and the small letter follows: 0x100 gives 0x101.
    if ((c >= 0x100 && c <= 0x137 && c != 0x131) || (c >= 0x14A && c <= 0x177))
        return (c & 1) ? c : char16_t(c + 1);
    // Here the parity is reversed, capitals being odd: 0x139 gives 0x13A. The gaps at 0x138 and
    // 0x149 stay unchanged.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? char16_t(c + 1) : c;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return char16_t(c + 32);
    if (c == 0x386)
        return 0x3AC;
    // Accented Greek capitals lie at other distances from their small letters than the plain ones:
    // 0x388 plus 37 is 0x3AD.
    if (c >= 0x388 && c <= 0x38A)
        return char16_t(c + 37);
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return char16_t(c + 63);
    if (c >= 0x410 && c <= 0x42F)
        return char16_t(c + 32);
    // This Cyrillic block lies 80 below its small letters: 0x400 gives 0x450.
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 80);
    return c;
}

char16_t ToUpperUTF16(char16_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return char16_t(c - 32);
    if (c == 0xFF)
        return 0x178;
    // Excluding 0x131 matters here: being odd, it would otherwise become 0x130.
    if ((c >= 0x101 && c <= 0x137 && c != 0x131) || (c >= 0x14B && c <= 0x177))
        return (c & 1) ? char16_t(c - 1) : c;
    if ((c >= 0x13A && c <= 0x148) || (c >= 0x17A && c <= 0x17E))
        return (c & 1) ? c : char16_t(c - 1);
    // Tested before the range below, which would map it to the unassigned 0x3A2. Lowering 0x3A3
    // gives 0x3C3, so a final sigma does not survive a round trip.
    if (c == 0x3C2)
        return 0x3A3; // final sigma
    if (c >= 0x3B1 && c <= 0x3C9)
        return char16_t(c - 32);
    if (c == 0x3AC)
        return 0x386;
    if (c >= 0x3AD && c <= 0x3AF)
        return char16_t(c - 37);
    if (c == 0x3CC)
        return 0x38C;
    if (c == 0x3CD || c == 0x3CE)
        return char16_t(c - 63);
    if (c >= 0x430 && c <= 0x44F)
        return char16_t(c - 32);
    if (c >= 0x450 && c <= 0x45F)
        return char16_t(c - 80);
    return c;
}

void ToLowerUTF16(char16_t* text)
{
    if (!text)
        return;
    // One unit maps to one unit, so the length stays; surrogates match no range and pass through.
    for (; *text; ++text)
        *text = ToLowerUTF16(*text);
}

void ToUpperUTF16(char16_t* text)
{
    if (!text)
        return;
    for (; *text; ++text)
        *text = ToUpperUTF16(*text);
}

CUTF8Converter::~CUTF8Converter()
{
    delete[] m_wide;
    delete[] m_utf8;
    m_wide = nullptr;
    m_utf8 = nullptr;
    m_wideCapacity = m_utf8Capacity = 0;
}

const char16_t* CUTF8Converter::ToUTF16(const char* text)
{
    if (!text)
        return nullptr;
    std::u16string converted;
    if (!DecodeReplacingInvalid(text, std::strlen(text), converted))
        return nullptr;
    return StoreInBuffer(converted, m_wide, m_wideCapacity);
}

const char* CUTF8Converter::ToUTF8(const char16_t* text)
{
    if (!text)
        return nullptr;
    std::string converted;
    if (!Encode(text, Utf16Length(text), converted))
        return nullptr;
    return StoreInBuffer(converted, m_utf8, m_utf8Capacity);
}

char16_t* CUTF8Converter::DetachUTF16(const char* text)
{
    // A successful ToUTF16 leaves its result in m_wide, so TakeBuffer hands over that same block.
    // On failure the converter keeps its buffer.
    return ToUTF16(text) ? TakeBuffer(m_wide, m_wideCapacity) : nullptr;
}

char* CUTF8Converter::DetachUTF8(const char16_t* text)
{
    return ToUTF8(text) ? TakeBuffer(m_utf8, m_utf8Capacity) : nullptr;
}

} // namespace Orlo::System
