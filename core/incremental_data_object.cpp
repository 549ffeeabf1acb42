/*
 * Keeps named values in memory as reference-counted buffers, so that successive snapshots can
 * share what did not change. A write compares the value with the entry of the same name in the
 * reference snapshot and, when they match, stores that very entry instead of a new one. Nested
 * objects go through the same comparison one level down and report the outcome upwards through
 * m_unchanged. BuildDifference then relies on the sharing: it recognises unchanged values by the
 * identity of their entries and collects the others, descending into objects present on both
 * sides.
 */
#include "core/incremental_data_object.h"

namespace Orlo::Serialization {

CIncrementalDataBuffer::CIncrementalDataBuffer(const Containers::IConstNamedAttributes* context)
    : m_context(context)
{
}

CIncrementalDataBuffer::~CIncrementalDataBuffer() = default;

// Every plain write goes through here, because a buffer holds either a nested object or a plain
// value; without the reset the old object would live on beside the new value.
CValueBytes& CIncrementalDataBuffer::PlainValue()
{
    m_object.reset();
    return m_value;
}

// Fails without calling target when the value is not an object, or is marked as one while no
// object is attached.
bool CIncrementalDataBuffer::ReadObject(IDeSerialize& target)
{
    return GetKind() == CValueBytes::kObject && m_object && target.DeSerializeFrom(*m_object);
}

bool CIncrementalDataBuffer::ReadData(void** data, size_t* size)
{
    return m_value.ReadData(data, size);
}
bool CIncrementalDataBuffer::ReadData(void** data, int* size)
{
    return m_value.ReadData(data, size);
}
bool CIncrementalDataBuffer::ReadString(char** text)
{
    return m_value.ReadString(text);
}
bool CIncrementalDataBuffer::ReadDouble(double* value)
{
    return m_value.ReadDouble(value);
}
bool CIncrementalDataBuffer::ReadFloat(float* value)
{
    return m_value.ReadFloat(value);
}
bool CIncrementalDataBuffer::ReadInt64(int64_t* value)
{
    return m_value.ReadInt64(value);
}
bool CIncrementalDataBuffer::ReadInt(int32_t* value)
{
    return m_value.ReadInt(value);
}
bool CIncrementalDataBuffer::ReadBool(bool* value)
{
    return m_value.ReadBool(value);
}
bool CIncrementalDataBuffer::ReadDataBuffer(void* buffer, size_t* size)
{
    return m_value.ReadDataBuffer(buffer, size);
}

bool CIncrementalDataBuffer::WriteObject(const ISerialize& object, const CIncrementalDataBuffer* reference,
                                         bool* unchanged)
{
    // If the reference held a plain value under this name, there is nothing to compare with: the
    // nested object starts without a reference and so reports a change.
    const CIncrementalMemDataObject* nestedReference =
        reference && reference->GetKind() == CValueBytes::kObject ? reference->m_object.get() : nullptr;
    auto nested = std::make_unique<CIncrementalMemDataObject>(nestedReference, false, m_context);
    const bool written = object.SerializeTo(*nested);
    // Must be read before nested is moved into m_object below. The reference is then cleared
    // directly, not through SetReference, which would reset m_unchanged as well.
    if (unchanged)
        *unchanged = nested->IsUnchanged();
    // The reference served the comparison only. Kept, it would point into a snapshot that the
    // history may delete while this one lives on.
    nested->m_reference = nullptr;
    m_value.MarkObject();
    m_object = std::move(nested);
    return written;
}

bool CIncrementalDataBuffer::WriteData(const void* data, size_t size)
{
    PlainValue().SetData(data, size);
    return true;
}

bool CIncrementalDataBuffer::WriteString(const char* text)
{
    PlainValue().SetString(text);
    return true;
}

bool CIncrementalDataBuffer::WriteDouble(const double& value)
{
    PlainValue().Assign(CValueBytes::kFloat64, &value, 8);
    return true;
}

bool CIncrementalDataBuffer::WriteFloat(const float& value)
{
    PlainValue().Assign(CValueBytes::kFloat32, &value, 4);
    return true;
}

bool CIncrementalDataBuffer::WriteInt64(const int64_t& value)
{
    PlainValue().Assign(CValueBytes::kInt64, &value, 8);
    return true;
}

bool CIncrementalDataBuffer::WriteInt(const int32_t& value)
{
    PlainValue().Assign(CValueBytes::kInt32, &value, 4);
    return true;
}

bool CIncrementalDataBuffer::WriteBool(const bool& value)
{
    PlainValue().SetBool(value);
    return true;
}

// Compares m_value only. The contents of nested objects are compared while they are written, in
// WriteObject.
bool CIncrementalDataBuffer::IsEqual(const CIncrementalDataBuffer& other) const
{
    return m_value.IsEqual(other.m_value);
}

// The overloads from here on take the same parameter types as the Write methods, so that
// StoreValue can pass one argument list to both.
bool CIncrementalDataBuffer::IsEqual(const void* data, size_t size) const
{
    return m_value.IsEqual(data, size);
}

// Needs its own overload: without it a text pointer would convert to bool and be compared as one.
bool CIncrementalDataBuffer::IsEqual(const char* text) const
{
    return m_value.IsEqual(text);
}
bool CIncrementalDataBuffer::IsEqual(const double& value) const
{
    return m_value.IsEqual(value);
}
bool CIncrementalDataBuffer::IsEqual(const float& value) const
{
    return m_value.IsEqual(value);
}
bool CIncrementalDataBuffer::IsEqual(const int64_t& value) const
{
    return m_value.IsEqual(value);
}
bool CIncrementalDataBuffer::IsEqual(const int32_t& value) const
{
    return m_value.IsEqual(value);
}
bool CIncrementalDataBuffer::IsEqual(const bool& value) const
{
    return m_value.IsEqual(value);
}

// Takes ownership of object and frees the one held before. The caller supplies kind and length, as
// no value is serialised here.
void CIncrementalDataBuffer::SetObject(CIncrementalMemDataObject* object, size_t length, int32_t kind)
{
    m_object.reset(object);
    m_value.Mark(kind, length);
}

// With a reference the object counts as unchanged until a write proves otherwise; without one it
// counts as changed from the start.
CIncrementalMemDataObject::CIncrementalMemDataObject(const CIncrementalMemDataObject* reference,
                                                     bool incremental,
                                                     const Containers::IConstNamedAttributes* context)
    : m_reference(reference), m_table(4), m_unchanged(reference != nullptr), m_incremental(incremental),
      m_context(context)
{
    m_table.GetMap().max_load_factor(1.0f);
}

CIncrementalMemDataObject::CIncrementalMemDataObject(const Containers::IConstNamedAttributes* context)
    : CIncrementalMemDataObject(nullptr, false, context)
{
}

CIncrementalMemDataObject::~CIncrementalMemDataObject() = default;

// The counted wrapper lets several tables hold one buffer; copying an Entry shares the buffer and
// does not duplicate its value.
CIncrementalMemDataObject::Entry
CIncrementalMemDataObject::MakeEntry(const Containers::IConstNamedAttributes* context)
{
    return Core::MakeRefCountItem<Core::RefCountItem<CIncrementalDataBuffer*>>(
        new CIncrementalDataBuffer(context));
}

// The result points into m_table, so it must not be used after the entry is removed or the table
// cleared.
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

// Erases first so that the new entry takes the place of an old one with the same name.
void CIncrementalMemDataObject::Store(const char* name, Entry entry)
{
    m_table.Erase(name);
    m_table.Insert(name, std::move(entry));
}

bool CIncrementalMemDataObject::HasValue(const char* name) const
{
    return FindEntry(name) != nullptr;
}

// The reference stays set, so later writes can still share its entries, but the object counts as
// changed until RestartComparison.
void CIncrementalMemDataObject::Clear()
{
    m_table.Clear();
    m_unchanged = false;
}

// Succeeds also when the name is absent. m_unchanged is left alone because StoreValue and
// WriteObject call this before storing, even when the value turns out to be the same.
bool CIncrementalMemDataObject::Remove(const char* name)
{
    m_table.Erase(name);
    return true;
}

// Values already stored are not compared with the new reference, so the object counts as changed
// until RestartComparison is called.
void CIncrementalMemDataObject::SetReference(const CIncrementalMemDataObject* reference)
{
    m_reference = reference;
    m_unchanged = false;
}

// Affects only the flag: stored values stay, and the writes that follow decide whether it remains
// true.
void CIncrementalMemDataObject::RestartComparison()
{
    m_unchanged = m_reference != nullptr;
}

int CIncrementalMemDataObject::GetCount() const
{
    return int(m_table.size());
}

int CIncrementalMemDataObject::GetShareCount(const char* name) const
{
    const Entry* entry = FindEntry(name);
    return entry ? (*entry)->GetRefCount() : 0;
}

const CIncrementalDataBuffer* CIncrementalMemDataObject::GetBuffer(const char* name) const
{
    return FindBuffer(name);
}

bool CIncrementalMemDataObject::IsIncremental() const
{
    return m_incremental;
}

const Containers::IConstNamedAttributes* CIncrementalMemDataObject::GetContext() const
{
    return m_context;
}

// Args is deduced from the member pointer alone; type_identity_t keeps the values out of
// deduction, where a plain double would conflict with const double&.
template <class... Args>
bool CIncrementalMemDataObject::StoreValue(const char* name, bool (CIncrementalDataBuffer::*write)(Args...),
                                           std::type_identity_t<Args>... args)
{
    if (!name)
        return false;
    Remove(name);
    if (m_reference) {
        const Entry* shared = m_reference->FindEntry(name);
        if (shared && (*shared)->Get()->IsEqual(args...)) {
            // Stores the reference's own entry, not an equal copy, since AddDifference tells
            // unchanged values by identity.
            m_table.Insert(name, Entry(*shared));
            return true;
        }
    }
    m_unchanged = false;
    // A replaced value gets a new buffer and the old one is not overwritten, so snapshots that
    // share the old buffer keep their value.
    Entry entry = MakeEntry(m_context);
    const bool written = (entry->Get()->*write)(args...);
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
    const bool written =
        entry->Get()->WriteObject(object, referenceEntry ? (*referenceEntry)->Get() : nullptr, &same);
    // One differing object is enough to mark this level as changed, and a later equal one cannot
    // set the flag back.
    m_unchanged = m_unchanged && same;
    // After a failed write the name is absent: its old value was removed above and the partly
    // written object is dropped.
    if (!written)
        return false;
    // If the reference holds an object with a = 1 and b = 2, writing the same again stores the
    // reference's entry and drops the new one. With b = 3 the new entry is stored, but its a is
    // still shared with the reference.
    if (same && referenceEntry)
        m_table.Insert(name, Entry(*referenceEntry));
    else
        m_table.Insert(name, std::move(entry));
    return true;
}

bool CIncrementalMemDataObject::WriteData(const char* name, const void* data, size_t size)
{
    return StoreValue(name, &CIncrementalDataBuffer::WriteData, data, size);
}

bool CIncrementalMemDataObject::WriteString(const char* name, const char* text)
{
    return StoreValue(name, &CIncrementalDataBuffer::WriteString, text);
}

bool CIncrementalMemDataObject::WriteDouble(const char* name, const double& value)
{
    return StoreValue(name, &CIncrementalDataBuffer::WriteDouble, value);
}

bool CIncrementalMemDataObject::WriteFloat(const char* name, const float& value)
{
    return StoreValue(name, &CIncrementalDataBuffer::WriteFloat, value);
}

bool CIncrementalMemDataObject::WriteInt64(const char* name, const int64_t& value)
{
    return StoreValue(name, &CIncrementalDataBuffer::WriteInt64, value);
}

bool CIncrementalMemDataObject::WriteInt(const char* name, const int32_t& value)
{
    return StoreValue(name, &CIncrementalDataBuffer::WriteInt, value);
}

bool CIncrementalMemDataObject::WriteBool(const char* name, const bool& value)
{
    return StoreValue(name, &CIncrementalDataBuffer::WriteBool, value);
}

// Requires that one of the two snapshots is the direct reference of the other, in either
// direction, because only then do equal values share entries. Otherwise it returns false and
// leaves out untouched.
bool CIncrementalMemDataObject::BuildDifference(const CIncrementalMemDataObject& target,
                                                CIncrementalMemDataObject& out) const
{
    if (target.m_reference != this && m_reference != &target)
        return false;
    AddDifference(target, out);
    return true;
}

// Nested levels are compared entry by entry without the adjacency test: their snapshots keep
// no reference once written.
void CIncrementalMemDataObject::AddDifference(const CIncrementalMemDataObject& target,
                                              CIncrementalMemDataObject& out) const
{
    // Stays true while no value of target has been left out. If target shares a and has a new b,
    // out receives only b and is marked incremental; if both are new, out receives both and is
    // not.
    bool complete = true;
    for (const auto& [name, targetEntry] : target.m_table) {
        const Entry* mine = FindEntry(name);
        if (!mine) {
            out.Store(name, targetEntry);
            continue;
        }
        // Compares identity, not content: equal values in separate buffers are treated as changed
        // and go to out.
        if (mine->GetItem() == targetEntry.GetItem()) {
            complete = false;
            continue;
        }
        const CIncrementalDataBuffer* mineBuffer = (*mine)->Get();
        const CIncrementalDataBuffer* targetBuffer = targetEntry->Get();
        // Only two objects can be compared further down. When an object replaced a plain value, or
        // the reverse, target's entry is taken whole.
        if (mineBuffer->GetKind() == CValueBytes::kObject &&
            targetBuffer->GetKind() == CValueBytes::kObject && mineBuffer->GetObject() &&
            targetBuffer->GetObject()) {
            auto nested = std::make_unique<CIncrementalMemDataObject>(out.m_context);
            mineBuffer->GetObject()->AddDifference(*targetBuffer->GetObject(), *nested);
            // A value left out at a deeper level makes this level incomplete too.
            if (nested->m_incremental)
                complete = false;
            // Needs a new entry: target's own buffer holds the full object, while this one carries
            // only the inner differences.
            Entry entry = MakeEntry(out.m_context);
            entry->Get()->SetObject(nested.release(), 1, CValueBytes::kObject);
            out.Store(name, std::move(entry));
            continue;
        }
        out.Store(name, targetEntry);
    }
    out.m_incremental = !complete;
}

} // namespace Orlo::Serialization
