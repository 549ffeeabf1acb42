#pragma once

#include <string>

// Text crossing into and out of UTF-16 (char16_t). Text handed in that is not valid UTF-8 is read
// in a fixed single-byte fallback encoding (Windows-1252), so that the legacy 8-bit texts of old
// files and settings still arrive readable instead of being rejected.
namespace Orlo::System {

// UTF-8 to UTF-16. length -1: up to and including the NUL (which is then written too); 0 converts
// nothing. With a null output and size 0, returns the units needed. Returns the units written,
// 0 on failure (null text, output too small).
int ConvertUTF8ToUTF16(const char* text, int length, char16_t* output, int outputSize);
// UTF-16 to UTF-8, the same conventions in bytes. Unpaired surrogates become U+FFFD.
int ConvertUTF16ToUTF8(const char16_t* text, int length, char* output, int outputSize);

// The same rules into standard strings; null gives an empty string.
std::u16string ToUTF16String(const char* text);
std::string ToUTF8String(const char16_t* text);
std::string ToUTF8String(const std::u16string& text);

// In-place case changes of UTF-16 text, standing in for the system's CharLowerW/CharUpperW:
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters; everything else is unchanged.
char16_t ToLowerUTF16(char16_t c);
char16_t ToUpperUTF16(char16_t c);
void ToLowerUTF16(char16_t* text);
void ToUpperUTF16(char16_t* text);

// Reusable converter that keeps its two buffers across calls. Unlike the functions above it does
// not reject invalid UTF-8: each invalid sequence becomes U+FFFD. A returned pointer stays valid
// until the next conversion in the same direction or the converter's destruction. One thread at
// a time.
class CUTF8Converter final
{
public:
    CUTF8Converter() = default;
    ~CUTF8Converter();
    CUTF8Converter(const CUTF8Converter&) = delete;
    CUTF8Converter& operator=(const CUTF8Converter&) = delete;

    // Null for null; an empty text gives a single zero unit, never null.
    const char16_t* ToUTF16(const char* text);
    const char* ToUTF8(const char16_t* text);
    // As above, but the caller owns the result and frees it with delete[].
    char16_t* DetachUTF16(const char* text);
    char* DetachUTF8(const char16_t* text);

private:
    int m_wideCapacity = 0;
    int m_utf8Capacity = 0;
    char16_t* m_wide = nullptr;
    char* m_utf8 = nullptr;
};

} // namespace Orlo::System
