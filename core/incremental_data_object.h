#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/buffer_stream_reads.h"
#include "core/data_stream.h"
#include "core/ref_count.h"
#include "core/string_hash.h"
#include "core/value_bytes.h"

namespace Orlo::Serialization {

class CIncrementalMemDataObject;

// One value of an incremental snapshot, with the kinds and codes of CDataBuffer. Values are
// compared by kind and bytes, never by formatting. Owned by a shared entry of the snapshots.
class CIncrementalDataBuffer
{
public:
    explicit CIncrementalDataBuffer(const Containers::IConstNamedAttributes* context = nullptr);
    CIncrementalDataBuffer(const CIncrementalDataBuffer&) = delete;
    CIncrementalDataBuffer& operator=(const CIncrementalDataBuffer&) = delete;
    virtual ~CIncrementalDataBuffer();

    // Reads: false (target unchanged) on another kind.
    virtual bool ReadObject(IDeSerialize& target);
    virtual bool ReadData(void** data, size_t* size);
    virtual bool ReadData(void** data, int* size);
    virtual bool ReadString(char** text);
    virtual bool ReadDouble(double* value);
    virtual bool ReadFloat(float* value);
    virtual bool ReadInt64(int64_t* value);
    virtual bool ReadInt(int32_t* value);
    virtual bool ReadBool(bool* value);
    virtual bool ReadDataBuffer(void* buffer, size_t* size);

    // Writes object into a new nested snapshot whose reference is reference's nested object (when
    // reference holds one); *unchanged receives whether the nested snapshot equalled it. Returns
    // object's SerializeTo result; the buffer holds the Object either way.
    virtual bool WriteObject(const ISerialize& object, const CIncrementalDataBuffer* reference,
                             bool* unchanged);
    virtual bool WriteData(const void* data, size_t size);
    virtual bool WriteString(const char* text);
    virtual bool WriteDouble(const double& value);
    virtual bool WriteFloat(const float& value);
    virtual bool WriteInt64(const int64_t& value);
    virtual bool WriteInt(const int32_t& value);
    virtual bool WriteBool(const bool& value);

    // Same kind, length and bytes. Numbers compare bytes: a NaN equals the same NaN, and 0.0
    // differs from -0.0 (a change worth an undo step). Nested objects are equal only to
    // themselves.
    virtual bool IsEqual(const CIncrementalDataBuffer& other) const;
    virtual bool IsEqual(const void* data, size_t size) const;
    virtual bool IsEqual(const char* text) const;
    virtual bool IsEqual(const double& value) const;
    virtual bool IsEqual(const float& value) const;
    virtual bool IsEqual(const int64_t& value) const;
    virtual bool IsEqual(const int32_t& value) const;
    virtual bool IsEqual(const bool& value) const;

    // Stores a ready nested object (taking it over) without freeing anything first.
    void SetObject(CIncrementalMemDataObject* object, size_t length, int32_t kind);

    int32_t GetKind() const { return m_value.GetKind(); }
    size_t GetLength() const { return m_value.GetLength(); }
    CIncrementalMemDataObject* GetObject() const { return m_object.get(); }

private:
    // The value to write a plain (not Object) value into: a nested object goes first.
    CValueBytes& PlainValue();

    CValueBytes m_value;
    std::unique_ptr<CIncrementalMemDataObject> m_object;
    const Containers::IConstNamedAttributes* m_context;
};

// An in-memory keyed stream for chains of snapshots of one object (the undo history). While a
// snapshot is written, every value equal to its reference's value of the same name shares the
// reference's entry instead of being stored again, and the snapshot records whether anything
// differed. Two adjacent snapshots give the difference between them. Snapshots of one chain
// belong to one thread.
class CIncrementalMemDataObject : public TBufferStreamReads<CIncrementalMemDataObject>,
                                  public virtual IReadWriteDataStream
{
public:
    // A snapshot of the chain: reference (borrowed, may be null) must outlive this object or be
    // replaced with SetReference. Unchanged starts true exactly when there is a reference.
    CIncrementalMemDataObject(const CIncrementalMemDataObject* reference, bool incremental,
                              const Containers::IConstNamedAttributes* context);
    // No reference, not incremental.
    explicit CIncrementalMemDataObject(const Containers::IConstNamedAttributes* context = nullptr);
    CIncrementalMemDataObject(const CIncrementalMemDataObject&) = delete;
    CIncrementalMemDataObject& operator=(const CIncrementalMemDataObject&) = delete;
    ~CIncrementalMemDataObject() override;

    virtual bool HasValue(const char* name) const;
    // Releases every entry and clears the unchanged flag.
    virtual void Clear();
    // Releases the entry of name when present; the unchanged flag stays. Always true.
    virtual bool Remove(const char* name);

    // True while every value written so far equalled the reference's.
    bool IsUnchanged() const { return m_unchanged; }
    // Replaces the reference and clears the unchanged flag; shared values stay alive by count.
    void SetReference(const CIncrementalMemDataObject* reference);
    const CIncrementalMemDataObject* GetReference() const { return m_reference; }
    // Unchanged becomes true when there is a reference, for a rewrite in place.
    void RestartComparison();
    // Called on the snapshot of the present state: fills out with what must be read to reach
    // target's state. out becomes incremental unless every value differed. False (out untouched)
    // unless one of the two is the other's reference.
    bool BuildDifference(const CIncrementalMemDataObject& target, CIncrementalMemDataObject& out) const;

    int GetCount() const;
    // How many snapshots share the entry of name (0 when absent).
    int GetShareCount(const char* name) const;
    // The buffer of name, or null.
    const CIncrementalDataBuffer* GetBuffer(const char* name) const;

    // IReadDataStream (the reads of a name come from TBufferStreamReads)
    bool IsIncremental() const override;
    const Containers::IConstNamedAttributes* GetContext() const override;

    // IWriteDataStream. A nested object whose SerializeTo fails stores nothing and gives false.
    bool WriteObject(const char* name, const ISerialize& object) override;
    bool WriteData(const char* name, const void* data, size_t size) override;
    bool WriteString(const char* name, const char* text) override;
    bool WriteDouble(const char* name, const double& value) override;
    bool WriteFloat(const char* name, const float& value) override;
    bool WriteInt64(const char* name, const int64_t& value) override;
    bool WriteInt(const char* name, const int32_t& value) override;
    bool WriteBool(const char* name, const bool& value) override;

private:
    friend class CIncrementalDataBuffer;
    friend class TBufferStreamReads<CIncrementalMemDataObject>;
    using Entry = Core::RefCountItemPtr<CIncrementalDataBuffer*>;

    static Entry MakeEntry(const Containers::IConstNamedAttributes* context);
    const Entry* FindEntry(const char* name) const;
    CIncrementalDataBuffer* FindBuffer(const char* name) const;
    void Store(const char* name, Entry entry);
    // Stores a value under name, sharing the reference's entry when it holds an equal one.
    template <class... Args>
    bool StoreValue(const char* name, bool (CIncrementalDataBuffer::*write)(Args...),
                    std::type_identity_t<Args>... args);
    void AddDifference(const CIncrementalMemDataObject& target, CIncrementalMemDataObject& out) const;

    const CIncrementalMemDataObject* m_reference;
    CoreUtilities::TStringKeyedMap<Entry> m_table;
    bool m_unchanged;
    bool m_incremental;
    const Containers::IConstNamedAttributes* m_context;
};

} // namespace Orlo::Serialization
