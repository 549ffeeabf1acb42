#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/buffer_stream_reads.h"
#include "core/data_buffer.h"
#include "core/data_stream.h"
#include "core/node_table.h"

namespace Orlo::Serialization {

// The in-memory keyed stream: a table from names to data buffers. Nested objects written into
// it are memory data objects themselves, so a written object becomes a tree. It saves itself
// (ISerializable) in a form that keeps every value's kind: "ids" (the sorted names, list prefix
// "id") and "data" (each buffer's saved form under its name). Never incremental.
// One thread at a time.
class CMemDataObject : public TBufferStreamReads<CMemDataObject>,
                       public virtual IReadWriteDataStream,
                       public virtual ISerializable
{
public:
    // context: borrowed, returned by GetContext and given to every buffer a write creates.
    explicit CMemDataObject(const Containers::IConstNamedAttributes* context = nullptr);
    // Copies every value with a typed write, nested objects recursively; same context.
    CMemDataObject(const CMemDataObject& other);
    CMemDataObject& operator=(const CMemDataObject&) = delete;
    ~CMemDataObject() override;

    virtual bool HasValue(const char* name) const;
    // Deletes the value of name when present. Always true.
    virtual bool Remove(const char* name);
    virtual void Clear();

    int GetCount() const;
    // The names in ascending byte order (strcmp): the object's own key texts, valid until their
    // names are removed (writing under them keeps them).
    std::vector<const char*> GetSortedNames() const;
    // The buffer of name, or null.
    const CDataBuffer* GetBuffer(const char* name) const;

    // IReadDataStream (the reads of a name come from TBufferStreamReads)
    bool IsIncremental() const override;
    const Containers::IConstNamedAttributes* GetContext() const override;

    // IWriteDataStream: each write replaces whatever name held, of any kind; WriteObject always
    // starts from a fresh nested object. The name and the value may lie in this object.
    bool WriteObject(const char* name, const ISerialize& object) override;
    bool WriteData(const char* name, const void* data, size_t size) override;
    bool WriteString(const char* name, const char* text) override;
    bool WriteDouble(const char* name, const double& value) override;
    bool WriteFloat(const char* name, const float& value) override;
    bool WriteInt64(const char* name, const int64_t& value) override;
    bool WriteInt(const char* name, const int32_t& value) override;
    bool WriteBool(const char* name, const bool& value) override;

    // ISerialize / IDeSerialize: the saved form. Reading replaces the set of names by the stored
    // one; from an incremental stream without a stored name list the names stay as they are.
    bool SerializeTo(IWriteDataStream& stream) const override;
    bool DeSerializeFrom(IReadDataStream& stream) override;

private:
    friend class TBufferStreamReads<CMemDataObject>;

    // One value: its buffer and its key text in one heap block.
    class CEntry;
    struct CEntryDeleter
    {
        void operator()(CEntry* entry) const;
    };
    using EntryPtr = std::unique_ptr<CEntry, CEntryDeleter>;
    struct CEntryKey
    {
        const char* operator()(const CEntry& entry) const;
    };

    CEntry* FindEntry(const char* name) const;
    // The entry of name, made (holding None) when there is none.
    CEntry& FindOrAddEntry(const char* name);
    // Adds an entry whose key is not in the table yet.
    CEntry& AddEntry(EntryPtr entry);
    // The entries in ascending byte order of their keys.
    std::vector<const CEntry*> SortedEntries() const;
    CDataBuffer* FindBuffer(const char* name) const;
    // Replaces the value of name by the value write gives a new buffer.
    template <class... Args>
    bool Store(const char* name, bool (CDataBuffer::*write)(Args...), std::type_identity_t<Args>... args);

    // Owns its entries: each one in the table is deleted when it leaves it (Remove, Clear, the
    // destructor). A flat table of pointers: no node or key copy of its own per value.
    CoreUtilities::TNodeTable<CEntry> m_entries;
    const Containers::IConstNamedAttributes* m_context;
};

// Writes the plain named values of a memory data object (not its saved form) into another
// stream, in name order: how a memory data object's content is copied elsewhere. Borrows the
// object for its own lifetime.
class CMemDataObjectWriter final : public virtual ISerialize
{
public:
    explicit CMemDataObjectWriter(const CMemDataObject* object);

    // False when it holds no object or any value failed to write.
    bool SerializeTo(IWriteDataStream& stream) const override;

private:
    const CMemDataObject* m_object;
};

} // namespace Orlo::Serialization
