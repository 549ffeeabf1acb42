/*
 * Holds one value as a kind, a length and raw bytes. m_bytes points to the inline m_small, to the
 * block owned by m_heap, or is null when there are no bytes, and has to be set again whenever the
 * storage changes. The setters for bool, data and string go through Assign, which picks the
 * storage and leaves larger values to Take. The readers check the kind first and hand out copies,
 * so callers never get a pointer into the value.
 */
#include "core/value_bytes.h"

#include <cstring>
#include <utility>

namespace Orlo::Serialization {

namespace {

std::unique_ptr<char[]> CopyBytes(const void* data, size_t size)
{
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), data, size);
    return copy;
}

} // namespace

void CValueBytes::UseHeap()
{
    // Without a heap block this makes m_bytes null, which is how Clear leaves the value without
    // bytes.
    m_bytes = m_heap.get();
}

void CValueBytes::Clear()
{
    m_heap.reset();
    UseHeap();
    m_length = 0;
    m_kind = kNone;
}

void CValueBytes::Reserve(size_t size)
{
    // Only room is made here: length 0 and kNone remain until Mark sets them.
    Clear();
    if (size > kSmallSize) {
        m_heap.reset(new char[size]);
        UseHeap();
    } else if (size > 0) {
        m_bytes = m_small;
    }
}

void CValueBytes::MarkObject()
{
    Clear();
    // An object has a kind and a length but no bytes here.
    Mark(kObject, 1);
}

void CValueBytes::Mark(int32_t kind, size_t length)
{
    m_length = length;
    m_kind = kind;
}

void CValueBytes::Assign(int32_t kind, const void* data, size_t size)
{
    // The kind is kept even without bytes, so a null string still differs from a value that was
    // never set.
    if (!data || size == 0) {
        Take(kind, nullptr, 0);
        return;
    }
    // Same kind and size reuse the present storage without allocating; memmove allows data to
    // overlap it.
    if (m_kind == kind && m_length == size && m_bytes) {
        std::memmove(m_bytes, data, size);
        return;
    }
    if (size <= kSmallSize) {
        std::memmove(m_small, data, size); // before the heap block goes: data may lie in it
        m_heap.reset();
        m_bytes = m_small;
        m_length = size;
        m_kind = kind;
        return;
    }
    Take(kind, CopyBytes(data, size), size); // copied first: data may be the bytes replaced
}

void CValueBytes::Take(int32_t kind, std::unique_ptr<char[]> bytes, size_t size)
{
    m_heap = std::move(bytes);
    UseHeap();
    // A null block forces length 0, whatever size was passed.
    m_length = m_bytes ? size : 0;
    m_kind = kind;
}

void CValueBytes::Swap(CValueBytes& other)
{
    // Noted before the swaps: the inline bytes change places but the arrays keep their addresses,
    // so a swapped pointer would lead into the other object.
    const bool small = m_bytes == m_small;
    const bool otherSmall = other.m_bytes == other.m_small;
    std::swap(m_kind, other.m_kind);
    std::swap(m_length, other.m_length);
    std::swap(m_heap, other.m_heap);
    std::swap(m_small, other.m_small);
    m_bytes = otherSmall ? m_small : m_heap.get();
    other.m_bytes = small ? other.m_small : other.m_heap.get();
}

void CValueBytes::SetBool(bool value)
{
    // Stored as one byte 0 or 1 whatever the source byte held.
    const char byte = value ? 1 : 0;
    Assign(kBool, &byte, 1);
}

void CValueBytes::SetData(const void* data, size_t size)
{
    Assign(kBytes, data, size);
}

void CValueBytes::SetString(const char* text)
{
    // The terminator is stored too: "ab" takes three bytes and an empty text one, while null takes
    // none, which keeps empty and null apart.
    Assign(kString, text, text ? std::strlen(text) + 1 : 0);
}

bool CValueBytes::ReadFixed(int32_t kind, size_t length, void* target) const
{
    // The length must match exactly; nothing is widened or narrowed.
    if (!target || m_kind != kind || m_length != length || !m_bytes)
        return false;
    std::memcpy(target, m_bytes, length);
    return true;
}

bool CValueBytes::IsEqualFixed(int32_t kind, size_t length, const void* value) const
{
    return m_kind == kind && m_length == length && m_bytes && std::memcmp(m_bytes, value, length) == 0;
}

bool CValueBytes::ReadData(void** data, size_t* size) const
{
    if (m_kind != kBytes || !data || !size)
        return false;
    // An empty value is a successful read that gives null and 0. Otherwise the caller receives a
    // new[] copy and owns it.
    if (!m_bytes || m_length == 0) {
        *data = nullptr;
        *size = 0;
        return true;
    }
    *data = CopyBytes(m_bytes, m_length).release();
    *size = m_length;
    return true;
}

bool CValueBytes::ReadData(void** data, int* size) const
{
    size_t wide = 0;
    // size is tested before the other overload allocates, so a null size leaves no copy behind.
    if (!size || !ReadData(data, &wide))
        return false;
    *size = static_cast<int>(wide);
    return true;
}

bool CValueBytes::ReadString(char** text) const
{
    if (m_kind != kString || !text)
        return false;
    *text = m_bytes ? CopyBytes(m_bytes, m_length).release() : nullptr;
    return true;
}

bool CValueBytes::ReadBool(bool* value) const
{
    char byte = 0;
    if (!value || !ReadFixed(kBool, 1, &byte))
        return false;
    *value = byte != 0;
    return true;
}

bool CValueBytes::ReadDataBuffer(void* buffer, size_t* size) const
{
    if (m_kind != kBytes || !size)
        return false;
    const size_t length = m_bytes ? m_length : 0;
    // A null buffer asks for the size. With ten bytes held and room for four, the call fails but
    // reports ten, so the caller can retry.
    if (!buffer || length == 0) {
        *size = length;
        return true;
    }
    if (*size < length) {
        *size = length;
        return false;
    }
    std::memcpy(buffer, m_bytes, length);
    *size = length;
    return true;
}

bool CValueBytes::IsEqual(const CValueBytes& other) const
{
    // Identity comes first because objects hold no comparable bytes: an object value equals itself
    // and no other.
    if (&other == this)
        return true;
    if (m_kind != other.m_kind || m_length != other.m_length || m_kind == kObject)
        return false;
    if (!m_bytes || !other.m_bytes)
        return !m_bytes && !other.m_bytes;
    return std::memcmp(m_bytes, other.m_bytes, m_length) == 0;
}

bool CValueBytes::IsEqual(const void* data, size_t size) const
{
    if (m_kind != kBytes)
        return false;
    // Null and empty data count as equal, unlike null and empty strings in the text overload.
    const bool heldEmpty = !m_bytes || m_length == 0;
    const bool givenEmpty = !data || size == 0;
    if (heldEmpty || givenEmpty)
        return heldEmpty && givenEmpty;
    return size == m_length && std::memcmp(m_bytes, data, size) == 0;
}

bool CValueBytes::IsEqual(const char* text) const
{
    if (m_kind != kString)
        return false;
    if (!m_bytes || !text)
        return !m_bytes && !text;
    // strcmp needs the stored terminator, so a zero length is ruled out first.
    return m_length != 0 && std::strcmp(m_bytes, text) == 0;
}

bool CValueBytes::IsEqual(const bool& value) const
{
    const char byte = value ? 1 : 0;
    return IsEqualFixed(kBool, 1, &byte);
}

} // namespace Orlo::Serialization
