#pragma once

#include "core/dynamic_vector.h"

namespace Orlo::Core {

// The framework string: a growable char vector whose count includes the terminating NUL.
// Texts are UTF-8; every length, index and count is in bytes. A count below 2 reads as the empty
// text and GetString never returns null. Texts taken from GetString stay valid until the string
// is next changed or destroyed. One thread at a time.
// No text is longer than kMaxLength: an operation whose result would be (an append, insertion,
// replacement, reservation, format or assignment of such a text) changes nothing.
class CCharString : public TDynamicVector<char, CExpGrowthStrategy, TMemoryCopier>
{
public:
    static constexpr int kMaxLength = INT_MAX - 1; // the count, with the NUL, is an int

    CCharString() = default;
    CCharString(const char* text); // NOLINT: implicit, texts travel as const char*
    CCharString(const CCharString& other);
    CCharString(CCharString&& other) noexcept;
    // With adopt the buffer (from new[]) becomes the string's own; otherwise it is copied.
    CCharString(char* buffer, bool adopt);
    ~CCharString() override = default;

    CCharString& operator=(const CCharString& other);
    CCharString& operator=(CCharString&& other) noexcept;
    CCharString& operator=(const char* text);

    // Copies other's text (an empty other gives count 1).
    void Assign(const CCharString& other, bool shrink = true);
    // Null frees the buffer whatever shrink says.
    void Assign(const char* text, bool shrink = true);
    // Takes a NUL-terminated array from new[]; null leaves no buffer.
    void Adopt(char* buffer);
    // Hands the buffer (or null) to the caller, who frees it with delete[].
    char* Detach();
    // A new[] copy of the text with its NUL; the caller frees it with delete[].
    char* Duplicate() const;
    // The first n bytes of source (n <= 0 leaves no buffer; n is capped at source's length).
    void AssignLeft(const CCharString& source, int n, bool shrink = true);
    // Bytes from..to inclusive into result; to -1 or beyond the text means up to its end, any
    // other to below from gives an empty result.
    void GetSubString(int from, int to, CCharString& result) const;

    const char* GetString() const;
    int GetLength() const;
    bool IsEmpty() const;
    // Address of the byte at index for 0 <= index <= length, else of a shared NUL byte.
    const char* GetAt(int index) const;

    bool operator==(const CCharString& other) const;
    bool operator==(const char* text) const;
    // Unsigned byte order (that of strcmp).
    bool operator<(const CCharString& other) const;

    void Append(const CCharString& other, bool shrink = false);
    void Append(const char* text, bool shrink = false);
    // Appends exactly n bytes (which need not hold a NUL) and a NUL after them.
    void AppendN(const char* bytes, int n, bool shrink = false);
    // Inserts text at position 0..length; anything else changes nothing.
    void Insert(const char* text, int position);
    // Returns the number of non-overlapping occurrences replaced.
    int ReplaceAll(const char* pattern, const char* replacement);
    void Truncate(int length, bool shrink = false);
    // ASCII letters only; other bytes (UTF-8 sequences included) stay.
    void ToLower();
    void Clear(bool shrink = false);
    // Room for n bytes of text plus the NUL, keeping the text.
    void Reserve(int n, bool shrink = false);
    // printf-style, in the calling thread's current locale; never cut.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The terminator at index length takes part, so searching for NUL finds the length.
    int FindChar(char c, int start = 0) const;
    int Find(const char* pattern, int start = 0) const;
    // Backwards from start (from the end when start is negative or beyond the text).
    int FindLastChar(char c, int start = -1) const;
    int CountOccurrences(const char* pattern) const;

    // strtol rules; true when at least one byte converted.
    bool ToInt(int* value, int base = 10) const;
    // strtod rules in the "C" locale whatever the thread's locale; false without a buffer.
    bool ToDouble(double* value) const;

private:
    void CopyIn(const char* bytes, int n, bool shrink);
    void FreeBuffer();
};

} // namespace Orlo::Core
