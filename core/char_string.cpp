#include "core/char_string.h"

#include "core/text_utilities.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace Orlo::Core {

namespace {

const char kEmptyText[1] = {'\0'};

// A text longer than a string can hold counts as -1: every caller refuses it.
int TextLength(const char* text)
{
    if (!text)
        return 0;
    const size_t length = std::strlen(text);
    return length <= size_t(CCharString::kMaxLength) ? int(length) : -1;
}

bool FitsString(int64_t length)
{
    return length >= 0 && length <= CCharString::kMaxLength;
}

} // namespace

CCharString::CCharString(const char* text)
{
    Assign(text, true);
}

CCharString::CCharString(const CCharString& other) : TDynamicVector()
{
    Assign(other, true);
}

CCharString::CCharString(CCharString&& other) noexcept : TDynamicVector(std::move(other)) {}

CCharString::CCharString(char* buffer, bool adopt)
{
    if (adopt)
        Adopt(buffer);
    else
        Assign(buffer, true);
}

CCharString& CCharString::operator=(const CCharString& other)
{
    Assign(other, true);
    return *this;
}

CCharString& CCharString::operator=(CCharString&& other) noexcept
{
    TDynamicVector::operator=(std::move(other));
    return *this;
}

CCharString& CCharString::operator=(const char* text)
{
    Assign(text, true);
    return *this;
}

// Copies n bytes and a NUL as the whole text. The bytes may lie inside this string's own buffer,
// which SetSize may free, so they are saved first in that case.
void CCharString::CopyIn(const char* bytes, int n, bool shrink)
{
    if (bytes && m_data && bytes >= m_data && bytes < m_data + m_capacity) {
        const std::string saved(bytes, size_t(n));
        SetSize(n + 1, shrink);
        std::memcpy(m_data, saved.data(), size_t(n));
    } else {
        SetSize(n + 1, shrink);
        if (n > 0)
            std::memcpy(m_data, bytes, size_t(n));
    }
    m_data[n] = '\0';
}

void CCharString::Assign(const CCharString& other, bool shrink)
{
    if (&other == this) {
        if (m_count < 2)
            CopyIn(kEmptyText, 0, shrink);
        return;
    }
    const char* text = other.GetString();
    CopyIn(text, TextLength(text), shrink); // a held text always fits
}

void CCharString::Assign(const char* text, bool shrink)
{
    if (!text) {
        FreeBuffer();
        return;
    }
    const int length = TextLength(text);
    if (length < 0)
        return;
    CopyIn(text, length, shrink);
}

void CCharString::Adopt(char* buffer)
{
    if (buffer != m_data) // adopting its own buffer must not free it first
        delete[] m_data;
    const int length = TextLength(buffer);
    if (length < 0) {
        delete[] buffer; // taken over, and too long to be held
        buffer = nullptr;
    }
    m_data = buffer;
    m_count = m_capacity = buffer ? length + 1 : 0;
}

char* CCharString::Detach()
{
    char* buffer = m_data;
    m_data = nullptr;
    m_count = m_capacity = 0;
    return buffer;
}

char* CCharString::Duplicate() const
{
    const int length = GetLength();
    char* copy = new char[size_t(length) + 1];
    std::memcpy(copy, GetString(), size_t(length) + 1);
    return copy;
}

void CCharString::AssignLeft(const CCharString& source, int n, bool shrink)
{
    if (n <= 0) {
        FreeBuffer();
        return;
    }
    // A range beyond the text stops at its last byte, so the count always matches the text.
    n = std::min(n, source.GetLength());
    CopyIn(source.GetString(), n, shrink);
}

void CCharString::GetSubString(int from, int to, CCharString& result) const
{
    const int length = GetLength();
    if (from < 0)
        from = 0;
    if (from >= length) {
        result.FreeBuffer();
        return;
    }
    // -1, or an index beyond the text, means up to its end; any other range ending before it
    // starts (a failed search's -1 minus one, say) is empty.
    if (to == -1 || to >= length)
        to = length - 1;
    if (to < from) {
        result.Clear(false);
        return;
    }
    result.CopyIn(GetString() + from, to - from + 1, false);
}

const char* CCharString::GetString() const
{
    return m_count >= 2 ? m_data : kEmptyText;
}

int CCharString::GetLength() const
{
    return m_count > 0 ? m_count - 1 : 0;
}

bool CCharString::IsEmpty() const
{
    return m_count == 0 || m_data[0] == '\0';
}

const char* CCharString::GetAt(int index) const
{
    if (index < 0 || index > GetLength())
        return kEmptyText;
    return GetString() + index;
}

bool CCharString::operator==(const CCharString& other) const
{
    return std::strcmp(GetString(), other.GetString()) == 0;
}

bool CCharString::operator==(const char* text) const
{
    return std::strcmp(GetString(), text ? text : kEmptyText) == 0;
}

bool CCharString::operator<(const CCharString& other) const
{
    return std::strcmp(GetString(), other.GetString()) < 0;
}

void CCharString::Append(const CCharString& other, bool shrink)
{
    AppendN(other.GetString(), other.GetLength(), shrink);
}

void CCharString::Append(const char* text, bool shrink)
{
    if (!text || !*text)
        return;
    const int length = TextLength(text);
    if (length > 0)
        AppendN(text, length, shrink);
}

void CCharString::AppendN(const char* bytes, int n, bool shrink)
{
    const int length = GetLength();
    if (n < 0 || (n > 0 && !bytes) || !FitsString(int64_t(length) + n))
        return;
    if (n > 0 && m_data && bytes >= m_data && bytes < m_data + m_capacity) {
        const std::string saved(bytes, size_t(n));
        SetSize(length + n + 1, shrink);
        std::memcpy(m_data + length, saved.data(), size_t(n));
    } else {
        SetSize(length + n + 1, shrink);
        if (n > 0)
            std::memcpy(m_data + length, bytes, size_t(n));
    }
    m_data[length + n] = '\0';
}

void CCharString::Insert(const char* text, int position)
{
    const int length = GetLength();
    if (!text || position < 0 || position > length)
        return;
    const int n = TextLength(text);
    if (n <= 0 || !FitsString(int64_t(length) + n))
        return;
    const std::string saved(text, size_t(n)); // text may lie in this string's own buffer
    const std::string tail(GetString() + position, size_t(length - position));
    SetSize(length + n + 1, false);
    std::memcpy(m_data + position, saved.data(), size_t(n));
    std::memcpy(m_data + position + n, tail.data(), tail.size());
    m_data[length + n] = '\0';
}

int CCharString::ReplaceAll(const char* pattern, const char* replacement)
{
    const int occurrences = CountOccurrences(pattern);
    if (occurrences == 0)
        return 0;
    if (!replacement)
        replacement = kEmptyText;
    const int64_t patternLength = TextLength(pattern);
    const int64_t replacementLength = TextLength(replacement);
    const int64_t newLength = GetLength() + occurrences * (replacementLength - patternLength);
    if (newLength == 0) {
        FreeBuffer();
        return occurrences;
    }
    if (!FitsString(newLength))
        return 0; // the result would not fit a string; leave the text as it is

    auto fresh = std::make_unique<char[]>(size_t(newLength) + 1);
    const char* source = GetString();
    char* out = fresh.get();
    const char* cursor = source;
    for (const char* hit = std::strstr(cursor, pattern); hit; hit = std::strstr(cursor, pattern)) {
        std::memcpy(out, cursor, size_t(hit - cursor));
        out += hit - cursor;
        std::memcpy(out, replacement, size_t(replacementLength));
        out += replacementLength;
        cursor = hit + patternLength;
    }
    std::memcpy(out, cursor, std::strlen(cursor) + 1);

    delete[] m_data;
    m_data = fresh.release();
    m_count = m_capacity = int(newLength) + 1;
    return occurrences;
}

void CCharString::Truncate(int length, bool shrink)
{
    if (length < 0)
        length = 0;
    if (length < GetLength()) {
        m_data[length] = '\0';
        SetSize(length + 1, shrink);
    }
}

void CCharString::ToLower()
{
    // Every byte of the text, also past a NUL that AppendN put inside it.
    const int length = GetLength();
    for (int i = 0; i < length; ++i) {
        if (m_data[i] >= 'A' && m_data[i] <= 'Z')
            m_data[i] = char(m_data[i] - 'A' + 'a');
    }
}

void CCharString::Clear(bool shrink)
{
    if (shrink)
        FreeBuffer();
    else
        SetSize(0, false);
}

// Leaves no buffer. SetSize (0, true) alone keeps a one-byte buffer (an adopted ""), since a
// count of 0 is not below two thirds of a capacity of 1.
void CCharString::FreeBuffer()
{
    delete[] m_data;
    m_data = nullptr;
    m_count = m_capacity = 0;
}

void CCharString::Reserve(int n, bool shrink)
{
    const int length = GetLength();
    if (n > kMaxLength)
        return; // more than a string holds: n + 1 would wrap and drop the text
    if (n < length)
        n = length; // never drop text to make room
    SetSize(n + 1, shrink);
    SetSize(length + 1, false);
    if (length == 0)
        m_data[0] = '\0';
}

void CCharString::Format(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // Formatted into a buffer of its own first: an argument may be this string's own text.
    char small[256];
    const int length = std::vsnprintf(small, sizeof(small), format, args);
    if (length >= 0 && size_t(length) < sizeof(small)) {
        CopyIn(small, length, false);
    } else if (FitsString(length)) {
        auto large = std::make_unique<char[]>(size_t(length) + 1);
        std::vsnprintf(large.get(), size_t(length) + 1, format, again);
        CopyIn(large.get(), length, false);
    }
    va_end(again);
    va_end(args);
}

int CCharString::FindChar(char c, int start) const
{
    return CoreUtilities::FindChar(GetString(), c, std::max(start, 0), GetLength());
}

int CCharString::Find(const char* pattern, int start) const
{
    if (!pattern)
        return -1;
    return CoreUtilities::FindString(GetString(), pattern, std::max(start, 0), GetLength());
}

int CCharString::FindLastChar(char c, int start) const
{
    const int length = GetLength();
    if (start < 0 || start > length)
        start = length;
    const char* text = GetString();
    for (int i = start; i >= 0; --i) {
        if (text[i] == c)
            return i;
    }
    return -1;
}

int CCharString::CountOccurrences(const char* pattern) const
{
    return CoreUtilities::CountOccurrences(GetString(), pattern);
}

bool CCharString::ToInt(int* value, int base) const
{
    return CoreUtilities::ParseInt(GetString(), value, base) > 0;
}

bool CCharString::ToDouble(double* value) const
{
    if (!m_data)
        return false;
    return CoreUtilities::ParseDouble(GetString(), value) > 0;
}

} // namespace Orlo::Core
