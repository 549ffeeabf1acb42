#include "core/memory_data_object.h"

#include <algorithm>
#include <cstring>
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
struct CEntry
{
    const char* name;
    const CDataBuffer* buffer;
};

class CDataWriter final : public virtual ISerialize
{
public:
    explicit CDataWriter(const std::vector<CEntry>& entries) : m_entries(entries) {}

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        bool ok = true;
        for (const CEntry& entry : m_entries)
            ok = stream.WriteObject(entry.name, *entry.buffer) && ok;
        return ok;
    }

private:
    const std::vector<CEntry>& m_entries;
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

CMemDataObject::CMemDataObject(const Containers::IConstNamedAttributes* context)
    : m_table(4), m_context(context)
{
    m_table.GetMap().max_load_factor(1.0f);
}

CMemDataObject::CMemDataObject(const CMemDataObject& other) : CMemDataObject(other.m_context)
{
    for (const char* name : other.GetSortedNames())
        other.GetBuffer(name)->WriteTo(*this, name);
}

CMemDataObject::~CMemDataObject() = default;

bool CMemDataObject::HasValue(const char* name) const
{
    return m_table.Find(name) != m_table.end();
}

bool CMemDataObject::Remove(const char* name)
{
    m_table.Erase(name);
    return true;
}

void CMemDataObject::Clear()
{
    m_table.Clear();
}

int CMemDataObject::GetCount() const
{
    return int(m_table.size());
}

std::vector<const char*> CMemDataObject::GetSortedNames() const
{
    std::vector<const char*> names;
    names.reserve(m_table.size());
    for (const auto& entry : m_table)
        names.push_back(entry.first);
    std::sort(names.begin(), names.end(), ByteLess);
    return names;
}

const CDataBuffer* CMemDataObject::GetBuffer(const char* name) const
{
    return FindBuffer(name);
}

CDataBuffer* CMemDataObject::FindBuffer(const char* name) const
{
    auto found = m_table.Find(name);
    return found != m_table.end() ? found->second.get() : nullptr;
}

template <class... Args>
bool CMemDataObject::Store(const char* name, bool (CDataBuffer::*write)(Args...),
                           std::type_identity_t<Args>... args)
{
    if (!name)
        return false;
    // The new value is made before the old one goes, and an entry keeps its key copy: name and
    // the written value may both lie in this object (its own names, a copy onto itself).
    auto buffer = std::make_unique<CDataBuffer>(0, m_context);
    if (!((*buffer).*write)(args...)) {
        Remove(name);
        return false;
    }
    auto found = m_table.Find(name);
    if (found != m_table.end())
        found->second = std::move(buffer);
    else
        m_table.Insert(name, std::move(buffer));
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
    std::vector<CEntry> entries;
    entries.reserve(m_table.size());
    for (const auto& entry : m_table)
        entries.push_back({entry.first, entry.second.get()});
    std::sort(entries.begin(), entries.end(), [](const CEntry& a, const CEntry& b) { return ByteLess(a.name, b.name); });
    std::vector<const char*> names;
    names.reserve(entries.size());
    for (const CEntry& entry : entries)
        names.push_back(entry.name);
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

    if (!current.empty()) {
        std::vector<std::string> kept = toRead;
        std::sort(kept.begin(), kept.end(),
                  [](const std::string& a, const std::string& b) { return ByteLess(a.c_str(), b.c_str()); });
        for (const std::string& name : current) {
            if (!std::binary_search(
                    kept.begin(), kept.end(), name,
                    [](const std::string& a, const std::string& b) { return ByteLess(a.c_str(), b.c_str()); }))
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
            for (const std::string& name : m_names) {
                // A name absent from "data" still exists, holding None.
                auto& buffer = m_object.m_table.Insert(name.c_str(), nullptr).first->second;
                if (!buffer)
                    buffer = std::make_unique<CDataBuffer>(0, m_object.m_context);
                data.ReadObject(name.c_str(), *buffer);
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
