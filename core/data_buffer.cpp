/*
 * Holds one value of a changeable kind, either plain bytes in m_value or a nested object in
 * m_object, and moves it to and from data streams. Setters of plain values go through PlainValue,
 * which drops the nested object, while ObjectValue creates or reuses one, so the two stores stay
 * in step. SerializeTo saves the kind's name as "type" and the content as "value"; DeSerializeFrom
 * picks the reader from that name. With an incremental stream, parts that are absent can leave the
 * held value as it was.
 */
#include "core/data_buffer.h"

#include <cstring>
#include <type_traits>

#include "core/memory_data_object.h"
#include "core/object_registry.h"

namespace Orlo::Serialization {

namespace {

// The position in this table is the kind number: "Int32" is 3 and "Int64" is 8. The order must
// therefore match the kind constants, and since SerializeTo saves these names, changing one makes
// data saved earlier unreadable.
constexpr const char* kKindNames[] = {"None",    "Object", "Bool",  "Int32", "Float32",
                                      "Float64", "String", "Bytes", "Int64"};
constexpr int32_t kKindCount = int32_t(sizeof kKindNames / sizeof kKindNames[0]);

// Exact, case-sensitive search that gives the table position, or -1 for a null or unknown name.
int32_t FindKind(const char* name)
{
    if (!name)
        return -1;
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        if (std::strcmp(kKindNames[kind], name) == 0)
            return kind;
    }
    return -1;
}

} // namespace

CDataBuffer::CDataBuffer(size_t reserve, const Containers::IConstNamedAttributes* context)
    : m_context(context)
{
    m_value.Reserve(reserve);
}

CDataBuffer::~CDataBuffer() = default;

// Null for a number outside the table; SerializeTo relies on that to refuse an unknown kind before
// it writes anything.
const char* CDataBuffer::GetKindName(int32_t kind)
{
    return kind >= 0 && kind < kKindCount ? kKindNames[kind] : nullptr;
}

void CDataBuffer::Clear()
{
    m_object.reset();
    m_value.Clear();
}

// Both halves must change hands together, or a buffer could be marked as an object without having
// one. The contexts are not exchanged.
void CDataBuffer::SwapValue(CDataBuffer& other)
{
    m_value.Swap(other.m_value);
    m_object.swap(other.m_object);
}

// Gives access to the bytes for a caller about to set a plain value. Until that caller assigns,
// the kind may still say object although m_object is gone, so the assignment has to follow at
// once.
CValueBytes& CDataBuffer::PlainValue()
{
    m_object.reset();
    return m_value;
}

// The source must provide length readable bytes. Note that Assign takes the source before the
// length, the reverse of the order here.
bool CDataBuffer::SetFixed(int32_t kind, size_t length, const void* source)
{
    PlainValue().Assign(kind, source, length);
    return true;
}

bool CDataBuffer::SetBool(const void* source)
{
    PlainValue().SetBool(*static_cast<const bool*>(source));
    return true;
}

bool CDataBuffer::SetInt32(const void* source)
{
    return SetFixed(kInt32, 4, source);
}
bool CDataBuffer::SetFloat32(const void* source)
{
    return SetFixed(kFloat32, 4, source);
}
bool CDataBuffer::SetFloat64(const void* source)
{
    return SetFixed(kFloat64, 8, source);
}
bool CDataBuffer::SetInt64(const void* source)
{
    return SetFixed(kInt64, 8, source);
}

// Shared body of the fixed-size readers: the member pointer selects the stream call and T fixes
// the size, for example 8 bytes for double. The result tells whether a value was read, so it is
// false even when the old value is kept.
template <class T>
bool CDataBuffer::ReadFixedValue(IReadDataStream& stream, const char* key, int32_t kind,
                                 bool (IReadDataStream::*read)(const char*, T*))
{
    T value{};
    if ((stream.*read)(key, &value)) {
        if constexpr (std::is_same_v<T, bool>)
            return SetBool(&value);
        else
            return SetFixed(kind, sizeof value, &value);
    }
    // The old value survives only if the stream is incremental and the kind already matches. A
    // held Int32 of 7 stays 7 when an incremental stream lacks the key, but a held String is
    // cleared by the same Int32 read.
    if (!(stream.IsIncremental() && GetKind() == kind))
        Clear();
    return false;
}

bool CDataBuffer::ReadBoolValue(IReadDataStream& stream, const char* key)
{
    return ReadFixedValue<bool>(stream, key, kBool, &IReadDataStream::ReadBool);
}

bool CDataBuffer::ReadInt32Value(IReadDataStream& stream, const char* key)
{
    return ReadFixedValue<int32_t>(stream, key, kInt32, &IReadDataStream::ReadInt);
}

bool CDataBuffer::ReadFloat32Value(IReadDataStream& stream, const char* key)
{
    return ReadFixedValue<float>(stream, key, kFloat32, &IReadDataStream::ReadFloat);
}

bool CDataBuffer::ReadFloat64Value(IReadDataStream& stream, const char* key)
{
    return ReadFixedValue<double>(stream, key, kFloat64, &IReadDataStream::ReadDouble);
}

bool CDataBuffer::ReadInt64Value(IReadDataStream& stream, const char* key)
{
    return ReadFixedValue<int64_t>(stream, key, kInt64, &IReadDataStream::ReadInt64);
}

bool CDataBuffer::ReadDataBuffer(void* buffer, size_t* size) const
{
    return m_value.ReadDataBuffer(buffer, size);
}
bool CDataBuffer::IsEqual(const void* data, size_t size) const
{
    return m_value.IsEqual(data, size);
}
bool CDataBuffer::IsEqual(const char* text) const
{
    return m_value.IsEqual(text);
}
bool CDataBuffer::IsEqual(const double& value) const
{
    return m_value.IsEqual(value);
}
bool CDataBuffer::IsEqual(const float& value) const
{
    return m_value.IsEqual(value);
}
bool CDataBuffer::IsEqual(const int64_t& value) const
{
    return m_value.IsEqual(value);
}
bool CDataBuffer::IsEqual(const int32_t& value) const
{
    return m_value.IsEqual(value);
}
bool CDataBuffer::IsEqual(const bool& value) const
{
    return m_value.IsEqual(value);
}

const char* CDataBuffer::GetClassId() const
{
    return kClassId;
}

namespace {

// Writes a fixed-size value with the stream write of its kind; false when value holds another.
template <class T>
bool WriteFixed(const CValueBytes& value, bool (CValueBytes::*read)(T*) const, IWriteDataStream& stream,
                bool (IWriteDataStream::*write)(const char*, const T&), const char* name)
{
    T number{};
    // The read comes first and guards the write, so nothing reaches the stream when the value does
    // not hold a T.
    return (value.*read)(&number) && (stream.*write)(name, number);
}

} // namespace

// Writes the bare content under name, without the kind, so whoever reads it back must know the
// kind already. An empty buffer and a null String give false with nothing written.
bool CDataBuffer::WriteTo(IWriteDataStream& stream, const char* name) const
{
    switch (GetKind()) {
    case kObject:
        return m_object && stream.WriteObject(name, CMemDataObjectWriter(m_object.get()));
    case kBytes:
        // Bytes without a block are still written, with length 0, whereas the String case below
        // refuses when there is no text.
        return stream.WriteData(name, m_value.GetBytes(), m_value.HasBytes() ? GetLength() : 0);
    case kString:
        return m_value.HasBytes() && stream.WriteString(name, m_value.GetBytes());
    case kBool:
        return WriteFixed(m_value, &CValueBytes::ReadBool, stream, &IWriteDataStream::WriteBool, name);
    case kInt32:
        return WriteFixed(m_value, &CValueBytes::ReadInt, stream, &IWriteDataStream::WriteInt, name);
    case kFloat32:
        return WriteFixed(m_value, &CValueBytes::ReadFloat, stream, &IWriteDataStream::WriteFloat, name);
    case kFloat64:
        return WriteFixed(m_value, &CValueBytes::ReadDouble, stream, &IWriteDataStream::WriteDouble, name);
    case kInt64:
        return WriteFixed(m_value, &CValueBytes::ReadInt64, stream, &IWriteDataStream::WriteInt64, name);
    default:
        return false;
    }
}

bool CDataBuffer::IsIncremental() const
{
    return false;
}

bool CDataBuffer::ReadObject(IDeSerialize& target)
{
    return GetKind() == kObject && m_object && target.DeSerializeFrom(*m_object);
}

bool CDataBuffer::ReadData(void** data, size_t* size)
{
    return m_value.ReadData(data, size);
}
bool CDataBuffer::ReadData(void** data, int* size)
{
    return m_value.ReadData(data, size);
}
bool CDataBuffer::ReadString(char** text)
{
    return m_value.ReadString(text);
}
bool CDataBuffer::ReadDouble(double* value)
{
    return m_value.ReadDouble(value);
}
bool CDataBuffer::ReadFloat(float* value)
{
    return m_value.ReadFloat(value);
}
bool CDataBuffer::ReadInt64(int64_t* value)
{
    return m_value.ReadInt64(value);
}
bool CDataBuffer::ReadInt(int32_t* value)
{
    return m_value.ReadInt(value);
}
bool CDataBuffer::ReadBool(bool* value)
{
    return m_value.ReadBool(value);
}

const Containers::IConstNamedAttributes* CDataBuffer::GetContext() const
{
    return m_context;
}

bool CDataBuffer::WriteObject(const ISerialize& object)
{
    // An object already held is written over in place: names the object does not write again
    // keep their values.
    object.SerializeTo(ObjectValue(nullptr));
    return true;
}

// Returns the nested object to write into, making an empty one if the buffer holds anything else,
// in which case the former value is lost. The optional existed flag tells the caller whether there
// was earlier content to preserve.
CMemDataObject& CDataBuffer::ObjectValue(bool* existed)
{
    const bool held = GetKind() == kObject && m_object;
    if (existed)
        *existed = held;
    if (!held) {
        // Created before the kind changes, so that a failed allocation leaves the present value
        // intact.
        auto nested = std::make_unique<CMemDataObject>(m_context);
        m_value.MarkObject();
        m_object = std::move(nested);
    }
    return *m_object;
}

bool CDataBuffer::WriteData(const void* data, size_t size)
{
    PlainValue().SetData(data, size);
    return true;
}

bool CDataBuffer::WriteString(const char* text)
{
    PlainValue().SetString(text);
    return true;
}

bool CDataBuffer::WriteDouble(const double& value)
{
    return SetFloat64(&value);
}
bool CDataBuffer::WriteFloat(const float& value)
{
    return SetFloat32(&value);
}
bool CDataBuffer::WriteInt64(const int64_t& value)
{
    return SetInt64(&value);
}
bool CDataBuffer::WriteInt(const int32_t& value)
{
    return SetInt32(&value);
}
bool CDataBuffer::WriteBool(const bool& value)
{
    return SetBool(&value);
}

// An Int32 of 7 becomes "type" = "Int32" and "value" = 7, and an empty buffer is saved as its
// "type" alone. The value is attempted even if writing the type failed, but success needs both.
bool CDataBuffer::SerializeTo(IWriteDataStream& stream) const
{
    const char* kindName = GetKindName(GetKind());
    if (!kindName)
        return false;
    const bool typeWritten = stream.WriteString("type", kindName);
    bool valueWritten = true;
    switch (GetKind()) {
    case kNone:
        break;
    case kObject:
        valueWritten = m_object && stream.WriteObject("value", *m_object);
        break;
    case kString:
        // Streams store a null text as an empty one: a String written as null is saved without
        // its "value", which is how it reads back as null.
        if (m_value.GetBytes())
            valueWritten = stream.WriteString("value", m_value.GetBytes());
        break;
    default:
        valueWritten = WriteTo(stream, "value");
        break;
    }
    return typeWritten && valueWritten;
}

// The kind comes from "type" or, in an incremental stream without a usable one, from the value
// already held: a Float32 buffer given only "value" = 2.5 takes 2.5. A complete stream without a
// known type fails and leaves the buffer untouched.
bool CDataBuffer::DeSerializeFrom(IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    int32_t kind = -1;
    {
        char* typeName = nullptr;
        if (stream.ReadString("type", &typeName)) {
            kind = FindKind(typeName);
            // The stream hands over a new character array, which is released here because only the
            // kind number is needed further on.
            delete[] typeName;
        }
    }
    const bool typeFound = kind >= 0;
    if (!typeFound) {
        if (!incremental)
            return false;
        kind = GetKind();
    }

    switch (kind) {
    case kNone:
        Clear();
        return true;
    case kObject: {
        bool existed = false;
        // ObjectValue runs before the read starts, so a plain value is already gone if the read
        // then fails. That is why existed is needed: a newly made empty object is cleared again,
        // while an earlier one is kept for an incremental stream.
        if (stream.ReadObject("value", ObjectValue(&existed)))
            return true;
        if (incremental && existed)
            return typeFound;
        Clear();
        return false;
    }
    case kBool:
        return ReadBoolValue(stream, "value");
    case kInt32:
        return ReadInt32Value(stream, "value");
    case kFloat32:
        return ReadFloat32Value(stream, "value");
    case kFloat64:
        return ReadFloat64Value(stream, "value");
    case kInt64:
        return ReadInt64Value(stream, "value");
    case kString: {
        char* text = nullptr;
        if (stream.ReadString("value", &text)) {
            // Frees the stream's array on leaving the block, also if WriteString throws.
            std::unique_ptr<char[]> owned(text);
            WriteString(owned.get());
            return true;
        }
        // Checked before the null case below: in an incremental stream a missing "value" means
        // unchanged, so the held text stays and a "type" alone counts as success.
        if (incremental && GetKind() == kString)
            return typeFound;
        // A complete saved form names its type: a String without "value" was saved as null.
        if (typeFound) {
            WriteString(nullptr);
            return true;
        }
        Clear();
        return false;
    }
    case kBytes: {
        void* data = nullptr;
        size_t size = 0;
        if (stream.ReadData("value", &data, &size)) {
            // The read array becomes the value without a second copy.
            PlainValue().Take(kBytes, std::unique_ptr<char[]>(static_cast<char*>(data)), size);
            return true;
        }
        // Same rule as for strings, except that Bytes without "value" in a complete stream are an
        // error and not a saved null.
        if (incremental && GetKind() == kBytes)
            return typeFound;
        Clear();
        return false;
    }
    default:
        return false;
    }
}

ORLO_REGISTER_FACTORY(CDataBuffer, CDataBuffer);

} // namespace Orlo::Serialization
