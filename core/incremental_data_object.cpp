#include "core/incremental_data_object.h"

#include <cstring>

namespace Orlo::Serialization {

namespace {

// Kind codes, shared with CDataBuffer.
enum : int32_t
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

std::unique_ptr<char[]> CopyBytes(const void* data, size_t size)
{
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), data, size);
    return copy;
}

} // namespace

CIncrementalDataBuffer::CIncrementalDataBuffer(const Containers::IConstNamedAttributes* context) : m_context(context) {}

CIncrementalDataBuffer::~CIncrementalDataBuffer() = default;

void CIncrementalDataBuffer::Free()
{
    m_object.reset();
    m_bytes.reset();
    m_length = 0;
    m_kind = kNone;
}

bool CIncrementalDataBuffer::SetBytes(int32_t kind, const void* data, size_t size)
{
    auto copy = data && size > 0 ? CopyBytes(data, size) : nullptr;
    Free();
    m_bytes = std::move(copy);
    m_length = m_bytes ? size : 0;
    m_kind = kind;
    return true;
}

bool CIncrementalDataBuffer::ReadFixed(int32_t kind, size_t length, void* target) const
{
    if (!target || m_kind != kind || m_length != length || !m_bytes)
        return false;
    std::memcpy(target, m_bytes.get(), length);
    return true;
}

bool CIncrementalDataBuffer::IsEqualFixed(int32_t kind, size_t length, const void* value) const
{
    return m_kind == kind && m_length == length && m_bytes && std::memcmp(m_bytes.get(), value, length) == 0;
}

bool CIncrementalDataBuffer::ReadObject(IDeSerialize& target)
{
    return m_kind == kObject && m_object && target.DeSerializeFrom(*m_object);
}

bool CIncrementalDataBuffer::ReadData(void** data, size_t* size)
{
    if (m_kind != kBytes || !data || !size)
        return false;
    *data = m_bytes && m_length > 0 ? CopyBytes(m_bytes.get(), m_length).release() : nullptr;
    *size = *data ? m_length : 0;
    return true;
}

bool CIncrementalDataBuffer::ReadData(void** data, int* size)
{
    size_t wide = 0;
    if (!size || !ReadData(data, &wide))
        return false;
    *size = static_cast<int>(wide);
    return true;
}

bool CIncrementalDataBuffer::ReadString(char** text)
{
    if (m_kind != kString || !text)
        return false;
    *text = m_bytes ? CopyBytes(m_bytes.get(), m_length).release() : nullptr;
    return true;
}

bool CIncrementalDataBuffer::ReadDouble(double* value) { return ReadFixed(kFloat64, 8, value); }
bool CIncrementalDataBuffer::ReadFloat(float* value) { return ReadFixed(kFloat32, 4, value); }
bool CIncrementalDataBuffer::ReadInt64(int64_t* value) { return ReadFixed(kInt64, 8, value); }
bool CIncrementalDataBuffer::ReadInt(int32_t* value) { return ReadFixed(kInt32, 4, value); }

bool CIncrementalDataBuffer::ReadBool(bool* value)
{
    char byte = 0;
    if (!value || !ReadFixed(kBool, 1, &byte))
        return false;
    *value = byte != 0;
    return true;
}

bool CIncrementalDataBuffer::ReadDataBuffer(void* buffer, size_t* size)
{
    if (m_kind != kBytes || !size)
        return false;
    const size_t length = m_bytes ? m_length : 0;
    if (!buffer || length == 0) {
        *size = length;
        return true;
    }
    if (*size < length) {
        *size = length;
        return false;
    }
    std::memcpy(buffer, m_bytes.get(), length);
    *size = length;
    return true;
}

bool CIncrementalDataBuffer::WriteObject(const ISerialize& object, const CIncrementalDataBuffer* reference, bool* unchanged)
{
    Free();
    const CIncrementalMemDataObject* nestedReference =
        reference && reference->m_kind == kObject ? reference->m_object.get() : nullptr;
    auto nested = std::make_unique<CIncrementalMemDataObject>(nestedReference, false, m_context);
    const bool written = object.SerializeTo(*nested);
    if (unchanged)
        *unchanged = nested->IsUnchanged();
    // The reference served the comparison only. Kept, it would point into a snapshot that the
    // history may delete while this one lives on.
    nested->m_reference = nullptr;
    m_object = std::move(nested);
    m_length = 1;
    m_kind = kObject;
    return written;
}

bool CIncrementalDataBuffer::WriteData(const void* data, size_t size) { return SetBytes(kBytes, data, size); }

bool CIncrementalDataBuffer::WriteString(const char* text)
{
    return SetBytes(kString, text, text ? std::strlen(text) + 1 : 0);
}

bool CIncrementalDataBuffer::WriteDouble(const double& value) { return SetBytes(kFloat64, &value, 8); }
bool CIncrementalDataBuffer::WriteFloat(const float& value) { return SetBytes(kFloat32, &value, 4); }
bool CIncrementalDataBuffer::WriteInt64(const int64_t& value) { return SetBytes(kInt64, &value, 8); }
bool CIncrementalDataBuffer::WriteInt(const int32_t& value) { return SetBytes(kInt32, &value, 4); }

bool CIncrementalDataBuffer::WriteBool(const bool& value)
{
    const char byte = value ? 1 : 0;
    return SetBytes(kBool, &byte, 1);
}

bool CIncrementalDataBuffer::IsEqual(const CIncrementalDataBuffer& other) const
{
    if (&other == this)
        return true;
    if (m_kind != other.m_kind || m_length != other.m_length || m_kind == kObject)
        return false;
    if (!m_bytes || !other.m_bytes)
        return !m_bytes && !other.m_bytes;
    return std::memcmp(m_bytes.get(), other.m_bytes.get(), m_length) == 0;
}

bool CIncrementalDataBuffer::IsEqual(const void* data, size_t size) const
{
    if (m_kind != kBytes)
        return false;
    const bool heldEmpty = !m_bytes || m_length == 0;
    const bool givenEmpty = !data || size == 0;
    if (heldEmpty || givenEmpty)
        return heldEmpty && givenEmpty;
    return size == m_length && std::memcmp(m_bytes.get(), data, size) == 0;
}

bool CIncrementalDataBuffer::IsEqual(const char* text) const
{
    if (m_kind != kString)
        return false;
    if (!m_bytes || !text)
        return !m_bytes && !text;
    return m_length != 0 && std::strcmp(m_bytes.get(), text) == 0;
}

bool CIncrementalDataBuffer::IsEqual(const double& value) const { return IsEqualFixed(kFloat64, 8, &value); }
bool CIncrementalDataBuffer::IsEqual(const float& value) const { return IsEqualFixed(kFloat32, 4, &value); }
bool CIncrementalDataBuffer::IsEqual(const int64_t& value) const { return IsEqualFixed(kInt64, 8, &value); }
bool CIncrementalDataBuffer::IsEqual(const int32_t& value) const { return IsEqualFixed(kInt32, 4, &value); }

bool CIncrementalDataBuffer::IsEqual(const bool& value) const
{
    const char byte = value ? 1 : 0;
    return IsEqualFixed(kBool, 1, &byte);
}

void CIncrementalDataBuffer::SetObject(CIncrementalMemDataObject* object, size_t length, int32_t kind)
{
    m_object.reset(object);
    m_length = length;
    m_kind = kind;
}

CIncrementalMemDataObject::CIncrementalMemDataObject(const CIncrementalMemDataObject* reference, bool incremental,
                                                     const Containers::IConstNamedAttributes* context)
    : m_reference(reference), m_table(4), m_unchanged(reference != nullptr), m_incremental(incremental), m_context(context)
{
    m_table.GetMap().max_load_factor(1.0f);
}

CIncrementalMemDataObject::CIncrementalMemDataObject(const Containers::IConstNamedAttributes* context)
    : CIncrementalMemDataObject(nullptr, false, context)
{
}

CIncrementalMemDataObject::~CIncrementalMemDataObject() = default;

CIncrementalMemDataObject::Entry CIncrementalMemDataObject::MakeEntry(const Containers::IConstNamedAttributes* context)
{
    return Core::MakeRefCountItem<Core::RefCountItem<CIncrementalDataBuffer*>>(new CIncrementalDataBuffer(context));
}

const CIncrementalMemDataObject::Entry* CIncrementalMemDataObject::FindEntry(const char* name) const
{
    auto found = m_table.Find(name);
    return found != m_table.end() ? &found->second : nullptr;
}

CIncrementalDataBuffer* CIncrementalMemDataObject::FindBuffer(const char* name) const
{
    const Entry* entry = FindEntry(name);
    return entry ? (*entry)->Get() : nullptr;
}

void CIncrementalMemDataObject::Store(const char* name, Entry entry)
{
    m_table.Erase(name);
    m_table.Insert(name, std::move(entry));
}

bool CIncrementalMemDataObject::HasValue(const char* name) const { return FindEntry(name) != nullptr; }

void CIncrementalMemDataObject::Clear()
{
    m_table.Clear();
    m_unchanged = false;
}

bool CIncrementalMemDataObject::Remove(const char* name)
{
    m_table.Erase(name);
    return true;
}

void CIncrementalMemDataObject::SetReference(const CIncrementalMemDataObject* reference)
{
    m_reference = reference;
    m_unchanged = false;
}

void CIncrementalMemDataObject::RestartComparison() { m_unchanged = m_reference != nullptr; }

int CIncrementalMemDataObject::GetCount() const { return int(m_table.size()); }

int CIncrementalMemDataObject::GetShareCount(const char* name) const
{
    const Entry* entry = FindEntry(name);
    return entry ? (*entry)->GetRefCount() : 0;
}

const CIncrementalDataBuffer* CIncrementalMemDataObject::GetBuffer(const char* name) const { return FindBuffer(name); }

bool CIncrementalMemDataObject::IsIncremental() const { return m_incremental; }

const Containers::IConstNamedAttributes* CIncrementalMemDataObject::GetContext() const { return m_context; }

bool CIncrementalMemDataObject::ReadObject(const char* name, IDeSerialize& target)
{
    CIncrementalDataBuffer* buffer = FindBuffer(name);
    return buffer && buffer->ReadObject(target);
}

bool CIncrementalMemDataObject::ReadData(const char* name, void** data, size_t* size)
{
    CIncrementalDataBuffer* buffer = FindBuffer(name);
    return buffer && buffer->ReadData(data, size);
}

bool CIncrementalMemDataObject::ReadData(const char* name, void** data, int* size)
{
    CIncrementalDataBuffer* buffer = FindBuffer(name);
    return buffer && buffer->ReadData(data, size);
}

bool CIncrementalMemDataObject::ReadString(const char* name, char** text)
{
    CIncrementalDataBuffer* buffer = FindBuffer(name);
    return buffer && buffer->ReadString(text);
}

bool CIncrementalMemDataObject::ReadDouble(const char* name, double* value)
{
    CIncrementalDataBuffer* buffer = FindBuffer(name);
    return buffer && buffer->ReadDouble(value);
}

bool CIncrementalMemDataObject::ReadFloat(const char* name, float* value)
{
    CIncrementalDataBuffer* buffer = FindBuffer(name);
    return buffer && buffer->ReadFloat(value);
}

bool CIncrementalMemDataObject::ReadInt64(const char* name, int64_t* value)
{
    CIncrementalDataBuffer* buffer = FindBuffer(name);
    return buffer && buffer->ReadInt64(value);
}

bool CIncrementalMemDataObject::ReadInt(const char* name, int32_t* value)
{
    CIncrementalDataBuffer* buffer = FindBuffer(name);
    return buffer && buffer->ReadInt(value);
}

bool CIncrementalMemDataObject::ReadBool(const char* name, bool* value)
{
    CIncrementalDataBuffer* buffer = FindBuffer(name);
    return buffer && buffer->ReadBool(value);
}

bool CIncrementalMemDataObject::ReadDataBuffer(const char* name, void* buffer, size_t* size)
{
    CIncrementalDataBuffer* found = FindBuffer(name);
    return found && found->ReadDataBuffer(buffer, size);
}

template <class Equal, class Write>
bool CIncrementalMemDataObject::StoreValue(const char* name, Equal isEqual, Write write)
{
    if (!name)
        return false;
    Remove(name);
    if (m_reference) {
        const Entry* shared = m_reference->FindEntry(name);
        if (shared && isEqual(*(*shared)->Get())) {
            m_table.Insert(name, Entry(*shared));
            return true;
        }
    }
    m_unchanged = false;
    Entry entry = MakeEntry(m_context);
    const bool written = write(*entry->Get());
    m_table.Insert(name, std::move(entry));
    return written;
}

bool CIncrementalMemDataObject::WriteObject(const char* name, const ISerialize& object)
{
    if (!name)
        return false;
    Remove(name);
    const Entry* referenceEntry = m_reference ? m_reference->FindEntry(name) : nullptr;
    Entry entry = MakeEntry(m_context);
    bool same = false;
    const bool written = entry->Get()->WriteObject(object, referenceEntry ? (*referenceEntry)->Get() : nullptr, &same);
    m_unchanged = m_unchanged && same;
    if (!written)
        return false;
    if (same && referenceEntry)
        m_table.Insert(name, Entry(*referenceEntry));
    else
        m_table.Insert(name, std::move(entry));
    return true;
}

bool CIncrementalMemDataObject::WriteData(const char* name, const void* data, size_t size)
{
    return StoreValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqual(data, size); },
        [&](CIncrementalDataBuffer& b) { return b.WriteData(data, size); });
}

bool CIncrementalMemDataObject::WriteString(const char* name, const char* text)
{
    return StoreValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqual(text); },
        [&](CIncrementalDataBuffer& b) { return b.WriteString(text); });
}

bool CIncrementalMemDataObject::WriteDouble(const char* name, const double& value)
{
    return StoreValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqual(value); },
        [&](CIncrementalDataBuffer& b) { return b.WriteDouble(value); });
}

bool CIncrementalMemDataObject::WriteFloat(const char* name, const float& value)
{
    return StoreValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqual(value); },
        [&](CIncrementalDataBuffer& b) { return b.WriteFloat(value); });
}

bool CIncrementalMemDataObject::WriteInt64(const char* name, const int64_t& value)
{
    return StoreValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqual(value); },
        [&](CIncrementalDataBuffer& b) { return b.WriteInt64(value); });
}

bool CIncrementalMemDataObject::WriteInt(const char* name, const int32_t& value)
{
    return StoreValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqual(value); },
        [&](CIncrementalDataBuffer& b) { return b.WriteInt(value); });
}

bool CIncrementalMemDataObject::WriteBool(const char* name, const bool& value)
{
    return StoreValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqual(value); },
        [&](CIncrementalDataBuffer& b) { return b.WriteBool(value); });
}

bool CIncrementalMemDataObject::BuildDifference(const CIncrementalMemDataObject& target, CIncrementalMemDataObject& out) const
{
    if (target.m_reference != this && m_reference != &target)
        return false;
    AddDifference(target, out);
    return true;
}

// Nested levels are compared entry by entry without the adjacency test: their snapshots keep
// no reference once written.
void CIncrementalMemDataObject::AddDifference(const CIncrementalMemDataObject& target, CIncrementalMemDataObject& out) const
{
    bool complete = true;
    for (const auto& [name, targetEntry] : target.m_table) {
        const Entry* mine = FindEntry(name);
        if (!mine) {
            out.Store(name, targetEntry);
            continue;
        }
        if (mine->GetItem() == targetEntry.GetItem()) {
            complete = false;
            continue;
        }
        const CIncrementalDataBuffer* mineBuffer = (*mine)->Get();
        const CIncrementalDataBuffer* targetBuffer = targetEntry->Get();
        if (mineBuffer->GetKind() == kObject && targetBuffer->GetKind() == kObject && mineBuffer->GetObject() &&
            targetBuffer->GetObject()) {
            auto nested = std::make_unique<CIncrementalMemDataObject>(out.m_context);
            mineBuffer->GetObject()->AddDifference(*targetBuffer->GetObject(), *nested);
            if (nested->m_incremental)
                complete = false;
            Entry entry = MakeEntry(out.m_context);
            entry->Get()->SetObject(nested.release(), 1, kObject);
            out.Store(name, std::move(entry));
            continue;
        }
        out.Store(name, targetEntry);
    }
    out.m_incremental = !complete;
}

} // namespace Orlo::Serialization
