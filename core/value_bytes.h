#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Orlo::Serialization {

// The kind and bytes of one typed value, with the kind-checked reads and comparisons that the
// data buffer and the incremental data buffer share. An Object value is only marked here (kind
// Object, length 1): its owner keeps the nested object. No conversion between kinds: a read of
// another kind fails and leaves its target unchanged. Numbers compare their bytes, so a NaN
// equals the same NaN and 0.0 differs from -0.0. One thread at a time.
class CValueBytes
{
public:
    // The kinds of a typed value, with the codes the data buffers keep in memory.
    enum EKind : int32_t
    {
        kNone = 0,
        kObject = 1,
        kBool = 2,
        kInt32 = 3,
        kFloat32 = 4,
        kFloat64 = 5,
        kString = 6,
        kBytes = 7,
        kInt64 = 8,
    };

    CValueBytes() = default;
    CValueBytes(const CValueBytes&) = delete;
    CValueBytes& operator=(const CValueBytes&) = delete;

    int32_t GetKind() const { return m_kind; }
    size_t GetLength() const { return m_length; }
    bool HasBytes() const { return m_bytes != nullptr; }
    // The stored bytes (a String's text with its NUL), or null.
    const char* GetBytes() const { return m_bytes; }

    // Frees the bytes; the kind becomes None.
    void Clear();
    // Room for bytes ahead of a write; the kind stays None.
    void Reserve(size_t size);
    // Kind Object with its non-zero length marker and no bytes.
    void MarkObject();
    // Sets the kind and the length marker of a value its owner holds elsewhere, freeing nothing.
    void Mark(int32_t kind, size_t length);

    // Copies size bytes as a value of kind; null or no bytes store none (length 0). A value of
    // the same kind and length is overwritten in place. data may point into the held bytes.
    void Assign(int32_t kind, const void* data, size_t size);
    // The same, taking bytes over (null: none).
    void Take(int32_t kind, std::unique_ptr<char[]> bytes, size_t size);
    // Exchanges kinds and bytes with other.
    void Swap(CValueBytes& other);

    void SetBool(bool value);
    void SetData(const void* data, size_t size);
    // Null stores a String without bytes.
    void SetString(const char* text);

    // Reads and comparisons of one kind; numbers and Bool need their exact length.
    bool ReadFixed(int32_t kind, size_t length, void* target) const;
    bool IsEqualFixed(int32_t kind, size_t length, const void* value) const;

    bool ReadData(void** data, size_t* size) const;
    bool ReadData(void** data, int* size) const;
    bool ReadString(char** text) const;
    bool ReadDouble(double* value) const { return ReadFixed(kFloat64, 8, value); }
    bool ReadFloat(float* value) const { return ReadFixed(kFloat32, 4, value); }
    bool ReadInt64(int64_t* value) const { return ReadFixed(kInt64, 8, value); }
    bool ReadInt(int32_t* value) const { return ReadFixed(kInt32, 4, value); }
    bool ReadBool(bool* value) const;
    // Bytes only: a null buffer asks for the length; one smaller than the block is untouched,
    // *size receives the length needed and the result is false.
    bool ReadDataBuffer(void* buffer, size_t* size) const;

    // Same kind, length and bytes; Object values are never equal here.
    bool IsEqual(const CValueBytes& other) const;
    bool IsEqual(const void* data, size_t size) const;
    bool IsEqual(const char* text) const;
    bool IsEqual(const double& value) const { return IsEqualFixed(kFloat64, 8, &value); }
    bool IsEqual(const float& value) const { return IsEqualFixed(kFloat32, 4, &value); }
    bool IsEqual(const int64_t& value) const { return IsEqualFixed(kInt64, 8, &value); }
    bool IsEqual(const int32_t& value) const { return IsEqualFixed(kInt32, 4, &value); }
    bool IsEqual(const bool& value) const;

private:
    // Values up to this size (numbers, short texts) live in the object itself: no heap block.
    static constexpr size_t kSmallSize = 8;

    // Makes the bytes those of m_heap (which may be null).
    void UseHeap();

    int32_t m_kind = kNone;
    // Stored bytes; for an Object a non-zero marker.
    size_t m_length = 0;
    // The stored bytes: m_small, the heap block, or null.
    char* m_bytes = nullptr;
    std::unique_ptr<char[]> m_heap;
    alignas(8) char m_small[kSmallSize] = {};
};

} // namespace Orlo::Serialization
