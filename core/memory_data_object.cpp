#include "core/memory_data_object.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/list_serializer.h"

namespace Orlo::Serialization {

namespace {

bool ByteLess(const char* a, const char* b)
{
    return std::strcmp(a, b) < 0;
}

// One name of the stored list; null when its own read failed.
struct CNameItem
{
    std::unique_ptr<char[]> text;
};

} // namespace

template <> struct TListItemTraits<CNameItem>
{
    static bool ReadItem(IReadDataStream& stream, const char* name, CNameItem& item)
    {
        char* text = nullptr;
        if (!stream.ReadString(name, &text))
            return false;
        item.text.reset(text);
        return true;
    }
    static CNameItem MakeItem() { return {}; }
};

namespace {

class CIdsWriter final : public virtual ISerialize
{
public:
    explicit CIdsWriter(const std::vector<const char*>& names) : m_names(names) {}

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteInt(MakeListCountName("id").GetString(), int32_t(m_names.size()));
        for (size_t i = 0; i < m_names.size(); ++i)
            ok = stream.WriteString(MakeListItemName("id", int32_t(i)).GetString(), m_names[i]) && ok;
        return ok;
    }

private:
    const std::vector<const char*>& m_names;
};

// One value of the object: its name and its buffer, in name order.
struct CNamedBuffer
{
    const char* name;
    const CDataBuffer* buffer;
};

class CDataWriter final : public virtual ISerialize
{
public:
    explicit CDataWriter(const std::vector<CNamedBuffer>& entries) : m_entries(entries) {}

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        bool ok = true;
        for (const CNamedBuffer& entry : m_entries)
            ok = stream.WriteObject(entry.name, *entry.buffer) && ok;
        return ok;
    }

private:
    const std::vector<CNamedBuffer>& m_entries;
};

// Sorting by key text reads the first eight bytes of each key as one number, so that a long
// object is sorted without visiting its keys' memory for most comparisons.
struct CSortKey
{
    uint64_t prefix; // the first eight bytes, big-endian, zero past the NUL
    const char* key;

    static CSortKey Of(const char* key)
    {
        uint64_t prefix = 0;
        for (int i = 0; i < 8 && key[i]; ++i)
            prefix |= uint64_t(static_cast<unsigned char>(key[i])) << (56 - 8 * i);
        return {prefix, key};
    }
    bool operator<(const CSortKey& other) const
    {
        if (prefix != other.prefix)
            return prefix < other.prefix;
        // Equal prefixes with a NUL in them are equal keys; otherwise both go on past eight bytes.
        return (prefix & 0xFF) != 0 && std::strcmp(key + 8, other.key + 8) < 0;
    }
};

// Reads the stored name list and notes whether the stream held its count.
class CIdsReader final : public virtual IDeSerialize
{
public:
    explicit CIdsReader(std::vector<CNameItem>& names) : m_names(names) {}

    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        m_called = true;
        int32_t count = 0;
        m_countFound = stream.ReadInt(MakeListCountName("id").GetString(), &count);
        TStdContainerDeSerializer<std::vector<CNameItem>> reader(m_names, "id");
        return reader.DeSerializeFrom(stream);
    }

    bool IsCalled() const { return m_called; }
    bool IsCountFound() const { return m_countFound; }

private:
    std::vector<CNameItem>& m_names;
    bool m_called = false;
    bool m_countFound = false;
};

} // namespace

class CMemDataObject::CEntry
{
public:
    // A new entry holding None under a copy of key.
    static EntryPtr Make(const char* key, const Containers::IConstNamedAttributes* context)
    {
        const size_t size = std::strlen(key) + 1;
        void* block = ::operator new(sizeof(CEntry) + size);
        EntryPtr entry(new (block) CEntry(context));
        std::memcpy(reinterpret_cast<char*>(entry.get() + 1), key, size);
        return entry;
    }

    // The key text lies right after the entry.
    const char* GetKey() const { return reinterpret_cast<const char*>(this + 1); }
    CDataBuffer& GetBuffer() { return m_buffer; }
    const CDataBuffer& GetBuffer() const { return m_buffer; }

private:
    explicit CEntry(const Containers::IConstNamedAttributes* context) : m_buffer(0, context) {}

    CDataBuffer m_buffer;
};

void CMemDataObject::CEntryDeleter::operator()(CEntry* entry) const
{
    entry->~CEntry();
    ::operator delete(entry);
}

const char* CMemDataObject::CEntryKey::operator()(const CEntry& entry) const
{
    return entry.GetKey();
}

CMemDataObject::CMemDataObject(const Containers::IConstNamedAttributes* context) : m_context(context) {}

CMemDataObject::CMemDataObject(const CMemDataObject& other) : CMemDataObject(other.m_context)
{
    m_entries.Reserve(other.m_entries.Count());
    for (const CEntry* entry : other.SortedEntries())
        entry->GetBuffer().WriteTo(*this, entry->GetKey());
}

CMemDataObject::~CMemDataObject()
{
    Clear();
}

bool CMemDataObject::HasValue(const char* name) const
{
    return FindEntry(name) != nullptr;
}

bool CMemDataObject::Remove(const char* name)
{
    if (CEntry* entry = FindEntry(name)) {
        m_entries.Erase(m_entries.Hash(entry->GetKey()), entry);
        CEntryDeleter{}(entry);
    }
    return true;
}

void CMemDataObject::Clear()
{
    m_entries.ForEach([](CEntry* entry) { CEntryDeleter{}(entry); });
    m_entries.Clear();
}

int CMemDataObject::GetCount() const
{
    return int(m_entries.Count());
}

std::vector<const CMemDataObject::CEntry*> CMemDataObject::SortedEntries() const
{
    std::vector<CSortKey> keys;
    keys.reserve(m_entries.Count());
    m_entries.ForEach([&](const CEntry* entry) { keys.push_back(CSortKey::Of(entry->GetKey())); });
    std::sort(keys.begin(), keys.end());
    // The key text follows its entry.
    std::vector<const CEntry*> entries;
    entries.reserve(keys.size());
    for (const CSortKey& key : keys)
        entries.push_back(reinterpret_cast<const CEntry*>(key.key) - 1);
    return entries;
}

std::vector<const char*> CMemDataObject::GetSortedNames() const
{
    std::vector<const char*> names;
    names.reserve(m_entries.Count());
    for (const CEntry* entry : SortedEntries())
        names.push_back(entry->GetKey());
    return names;
}

const CDataBuffer* CMemDataObject::GetBuffer(const char* name) const
{
    return FindBuffer(name);
}

CMemDataObject::CEntry* CMemDataObject::FindEntry(const char* name) const
{
    return name ? m_entries.Find(name, m_entries.Hash(name), CEntryKey{}) : nullptr;
}

CMemDataObject::CEntry& CMemDataObject::AddEntry(EntryPtr entry)
{
    m_entries.Insert(m_entries.Hash(entry->GetKey()), entry.get());
    return *entry.release(); // the table owns it from here
}

CMemDataObject::CEntry& CMemDataObject::FindOrAddEntry(const char* name)
{
    if (CEntry* entry = FindEntry(name))
        return *entry;
    return AddEntry(CEntry::Make(name, m_context));
}

CDataBuffer* CMemDataObject::FindBuffer(const char* name) const
{
    CEntry* entry = FindEntry(name);
    return entry ? &entry->GetBuffer() : nullptr;
}

template <class... Args>
bool CMemDataObject::Store(const char* name, bool (CDataBuffer::*write)(Args...),
                           std::type_identity_t<Args>... args)
{
    if (!name)
        return false;
    // The new value is made before the old one goes, under its own key copy: name and the
    // written value may both lie in this object (its own names, a copy onto itself).
    EntryPtr fresh = CEntry::Make(name, m_context);
    if (!((fresh->GetBuffer()).*write)(args...)) {
        Remove(fresh->GetKey());
        return false;
    }
    if (CEntry* held = FindEntry(fresh->GetKey()))
        held->GetBuffer().SwapValue(fresh->GetBuffer()); // the key text and buffer stay; the old value goes
    else
        AddEntry(std::move(fresh));
    return true;
}

bool CMemDataObject::IsIncremental() const
{
    return false;
}

const Containers::IConstNamedAttributes* CMemDataObject::GetContext() const
{
    return m_context;
}

bool CMemDataObject::WriteObject(const char* name, const ISerialize& object)
{
    return Store(name, &CDataBuffer::WriteObject, object);
}

bool CMemDataObject::WriteData(const char* name, const void* data, size_t size)
{
    return Store(name, &CDataBuffer::WriteData, data, size);
}

bool CMemDataObject::WriteString(const char* name, const char* text)
{
    return Store(name, &CDataBuffer::WriteString, text);
}

bool CMemDataObject::WriteDouble(const char* name, const double& value)
{
    return Store(name, &CDataBuffer::WriteDouble, value);
}

bool CMemDataObject::WriteFloat(const char* name, const float& value)
{
    return Store(name, &CDataBuffer::WriteFloat, value);
}

bool CMemDataObject::WriteInt64(const char* name, const int64_t& value)
{
    return Store(name, &CDataBuffer::WriteInt64, value);
}

bool CMemDataObject::WriteInt(const char* name, const int32_t& value)
{
    return Store(name, &CDataBuffer::WriteInt, value);
}

bool CMemDataObject::WriteBool(const char* name, const bool& value)
{
    return Store(name, &CDataBuffer::WriteBool, value);
}

bool CMemDataObject::SerializeTo(IWriteDataStream& stream) const
{
    // "data" follows the same sorted order as "ids", so saved text does not depend on the
    // hash table's layout.
    std::vector<CNamedBuffer> entries;
    std::vector<const char*> names;
    entries.reserve(m_entries.Count());
    names.reserve(m_entries.Count());
    for (const CEntry* entry : SortedEntries()) {
        entries.push_back({entry->GetKey(), &entry->GetBuffer()});
        names.push_back(entry->GetKey());
    }
    const bool idsWritten = stream.WriteObject("ids", CIdsWriter(names));
    const bool dataWritten = stream.WriteObject("data", CDataWriter(entries));
    return idsWritten && dataWritten;
}

bool CMemDataObject::DeSerializeFrom(IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    std::vector<std::string> current;
    for (const char* name : GetSortedNames())
        current.emplace_back(name);

    // A partial name list updates the current names by position: each slot starts without a
    // name, so a name the stream lacks keeps the current one. Beyond the current names the
    // list grows only by the names the stream holds.
    std::vector<CNameItem> stored(incremental ? current.size() : 0);
    CIdsReader idsReader(stored);
    const bool result = stream.ReadObject("ids", idsReader);

    std::vector<std::string> toRead;
    if (!incremental) {
        for (const auto& item : stored) {
            if (item.text)
                toRead.emplace_back(item.text.get());
        }
    } else if (!idsReader.IsCalled() || !idsReader.IsCountFound()) {
        // A partial state without a name list changes no name: keep the current set.
        toRead = current;
    } else {
        // Names whose own read failed were unchanged: take the current name at that position.
        for (size_t i = 0; i < stored.size(); ++i) {
            if (stored[i].text)
                toRead.emplace_back(stored[i].text.get());
            else if (i < current.size())
                toRead.push_back(current[i]);
        }
    }
    // The copies are made: the memory of the read names serves the values read next.
    stored.clear();
    stored.shrink_to_fit();

    if (!current.empty()) {
        std::vector<std::string> kept = toRead;
        std::sort(kept.begin(), kept.end(),
                  [](const std::string& a, const std::string& b) { return ByteLess(a.c_str(), b.c_str()); });
        for (const std::string& name : current) {
            if (!std::binary_search(kept.begin(), kept.end(), name,
                                    [](const std::string& a, const std::string& b) {
                                        return ByteLess(a.c_str(), b.c_str());
                                    }))
                Remove(name.c_str());
        }
    }

    class CDataReader final : public virtual IDeSerialize
    {
    public:
        CDataReader(CMemDataObject& object, const std::vector<std::string>& names)
            : m_object(object), m_names(names)
        {
        }

        bool DeSerializeFrom(IReadDataStream& data) override
        {
            m_object.m_entries.Reserve(m_names.size()); // every name the object will hold
            for (const std::string& name : m_names) {
                // A name absent from "data" still exists, holding None.
                data.ReadObject(name.c_str(), m_object.FindOrAddEntry(name.c_str()).GetBuffer());
            }
            return true;
        }

    private:
        CMemDataObject& m_object;
        const std::vector<std::string>& m_names;
    };

    CDataReader dataReader(*this, toRead);
    stream.ReadObject("data", dataReader);
    return result || incremental;
}

CMemDataObjectWriter::CMemDataObjectWriter(const CMemDataObject* object) : m_object(object) {}

bool CMemDataObjectWriter::SerializeTo(IWriteDataStream& stream) const
{
    if (!m_object)
        return false;
    bool ok = true;
    for (const char* name : m_object->GetSortedNames())
        ok = m_object->GetBuffer(name)->WriteTo(stream, name) && ok;
    return ok;
}

} // namespace Orlo::Serialization
