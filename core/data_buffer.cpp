#include "core/data_buffer.h"

#include <cstring>

#include "core/memory_data_object.h"
#include "core/object_registry.h"

namespace Orlo::Serialization {

namespace {

constexpr const char* kKindNames[] = {"None", "Object", "Bool", "Int32", "Float32", "Float64", "String", "Bytes", "Int64"};
constexpr int32_t kKindCount = int32_t(sizeof kKindNames / sizeof kKindNames[0]);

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

std::unique_ptr<char[]> CopyBytes(const void* data, size_t size)
{
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), data, size);
    return copy;
}

} // namespace

CDataBuffer::CDataBuffer(size_t reserve, const Containers::IConstNamedAttributes* context) : m_context(context)
{
    if (reserve > 0)
        m_bytes.reset(new char[reserve]);
}

CDataBuffer::~CDataBuffer() = default;

const char* CDataBuffer::GetKindName(int32_t kind)
{
    return kind >= 0 && kind < kKindCount ? kKindNames[kind] : nullptr;
}

void CDataBuffer::Clear()
{
    m_object.reset();
    m_bytes.reset();
    m_length = 0;
    m_kind = kNone;
}

void CDataBuffer::TakeBytes(int32_t kind, std::unique_ptr<char[]> bytes, size_t length)
{
    Clear();
    m_bytes = std::move(bytes);
    m_length = m_bytes ? length : 0;
    m_kind = kind;
}

bool CDataBuffer::SetFixed(int32_t kind, size_t length, const void* source)
{
    if (m_kind != kind || m_length != length || !m_bytes) {
        Clear();
        m_bytes.reset(new char[length]);
    }
    std::memcpy(m_bytes.get(), source, length);
    m_length = length;
    m_kind = kind;
    return true;
}

bool CDataBuffer::SetBool(const void* source)
{
    // Stored as one byte 0 or 1 whatever the source byte held.
    const char value = *static_cast<const bool*>(source) ? 1 : 0;
    return SetFixed(kBool, 1, &value);
}

bool CDataBuffer::SetInt32(const void* source) { return SetFixed(kInt32, 4, source); }
bool CDataBuffer::SetFloat32(const void* source) { return SetFixed(kFloat32, 4, source); }
bool CDataBuffer::SetFloat64(const void* source) { return SetFixed(kFloat64, 8, source); }
bool CDataBuffer::SetInt64(const void* source) { return SetFixed(kInt64, 8, source); }

bool CDataBuffer::ReadFixed(int32_t kind, size_t length, void* target) const
{
    if (!target || m_kind != kind || m_length != length || !m_bytes)
        return false;
    std::memcpy(target, m_bytes.get(), length);
    return true;
}

bool CDataBuffer::IsEqualFixed(int32_t kind, size_t length, const void* value) const
{
    return m_kind == kind && m_length == length && m_bytes && std::memcmp(m_bytes.get(), value, length) == 0;
}

template <class T>
bool CDataBuffer::ReadFixedValue(IReadDataStream& stream, const char* key, int32_t kind,
                                 bool (IReadDataStream::*read)(const char*, T*))
{
    T value{};
    if ((stream.*read)(key, &value)) {
        switch (kind) {
        case kBool: return SetBool(&value);
        case kInt32: return SetInt32(&value);
        case kFloat32: return SetFloat32(&value);
        case kFloat64: return SetFloat64(&value);
        default: return SetInt64(&value);
        }
    }
    if (!(stream.IsIncremental() && m_kind == kind))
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
    if (m_kind != kBytes || !size)
        return false;
    if (!buffer) {
        *size = m_length;
        return true;
    }
    if (m_length == 0 || !m_bytes) {
        *size = 0;
        return true;
    }
    if (*size < m_length) {
        *size = m_length;
        return false;
    }
    std::memcpy(buffer, m_bytes.get(), m_length);
    *size = m_length;
    return true;
}

bool CDataBuffer::IsEqual(const void* data, size_t size) const
{
    if (m_kind != kBytes)
        return false;
    const bool heldEmpty = !m_bytes || m_length == 0;
    const bool givenEmpty = !data || size == 0;
    if (heldEmpty || givenEmpty)
        return heldEmpty && givenEmpty;
    return size == m_length && std::memcmp(m_bytes.get(), data, size) == 0;
}

bool CDataBuffer::IsEqual(const char* text) const
{
    if (m_kind != kString)
        return false;
    if (!m_bytes || !text)
        return !m_bytes && !text;
    return m_length != 0 && std::strcmp(m_bytes.get(), text) == 0;
}

bool CDataBuffer::IsEqual(const double& value) const { return IsEqualFixed(kFloat64, 8, &value); }
bool CDataBuffer::IsEqual(const float& value) const { return IsEqualFixed(kFloat32, 4, &value); }
bool CDataBuffer::IsEqual(const int64_t& value) const { return IsEqualFixed(kInt64, 8, &value); }
bool CDataBuffer::IsEqual(const int32_t& value) const { return IsEqualFixed(kInt32, 4, &value); }

bool CDataBuffer::IsEqual(const bool& value) const
{
    const char byte = value ? 1 : 0;
    return IsEqualFixed(kBool, 1, &byte);
}

const char* CDataBuffer::GetClassId() const { return kClassId; }

bool CDataBuffer::WriteTo(IWriteDataStream& stream, const char* name) const
{
    switch (m_kind) {
    case kObject:
        return m_object && stream.WriteObject(name, CMemDataObjectWriter(m_object.get()));
    case kBytes:
        return stream.WriteData(name, m_bytes.get(), m_bytes ? m_length : 0);
    case kString:
        return m_bytes && stream.WriteString(name, m_bytes.get());
    case kBool: {
        bool value = false;
        return ReadFixed(kBool, 1, &value) && stream.WriteBool(name, value);
    }
    case kInt32: {
        int32_t value = 0;
        return ReadFixed(kInt32, 4, &value) && stream.WriteInt(name, value);
    }
    case kFloat32: {
        float value = 0;
        return ReadFixed(kFloat32, 4, &value) && stream.WriteFloat(name, value);
    }
    case kFloat64: {
        double value = 0;
        return ReadFixed(kFloat64, 8, &value) && stream.WriteDouble(name, value);
    }
    case kInt64: {
        int64_t value = 0;
        return ReadFixed(kInt64, 8, &value) && stream.WriteInt64(name, value);
    }
    default:
        return false;
    }
}

bool CDataBuffer::IsIncremental() const { return false; }

bool CDataBuffer::ReadObject(IDeSerialize& target)
{
    return m_kind == kObject && m_object && target.DeSerializeFrom(*m_object);
}

bool CDataBuffer::ReadData(void** data, size_t* size)
{
    if (m_kind != kBytes || !data || !size)
        return false;
    if (!m_bytes || m_length == 0) {
        *data = nullptr;
        *size = 0;
        return true;
    }
    *data = CopyBytes(m_bytes.get(), m_length).release();
    *size = m_length;
    return true;
}

bool CDataBuffer::ReadData(void** data, int* size)
{
    size_t wide = 0;
    if (!size || !ReadData(data, &wide))
        return false;
    *size = static_cast<int>(wide);
    return true;
}

bool CDataBuffer::ReadString(char** text)
{
    if (m_kind != kString || !text)
        return false;
    *text = m_bytes ? CopyBytes(m_bytes.get(), m_length).release() : nullptr;
    return true;
}

bool CDataBuffer::ReadDouble(double* value) { return ReadFixed(kFloat64, 8, value); }
bool CDataBuffer::ReadFloat(float* value) { return ReadFixed(kFloat32, 4, value); }
bool CDataBuffer::ReadInt64(int64_t* value) { return ReadFixed(kInt64, 8, value); }
bool CDataBuffer::ReadInt(int32_t* value) { return ReadFixed(kInt32, 4, value); }

bool CDataBuffer::ReadBool(bool* value)
{
    char byte = 0;
    if (!value || !ReadFixed(kBool, 1, &byte))
        return false;
    *value = byte != 0;
    return true;
}

const Containers::IConstNamedAttributes* CDataBuffer::GetContext() const { return m_context; }

bool CDataBuffer::WriteObject(const ISerialize& object)
{
    // An object already held is written over in place: names the object does not write again
    // keep their values.
    if (m_kind != kObject || !m_object) {
        auto nested = std::make_unique<CMemDataObject>(m_context);
        Clear();
        m_object = std::move(nested);
        m_length = 1;
        m_kind = kObject;
    }
    object.SerializeTo(*m_object);
    return true;
}

bool CDataBuffer::WriteData(const void* data, size_t size)
{
    if (!data || size == 0) {
        TakeBytes(kBytes, nullptr, 0);
        return true;
    }
    if (m_kind == kBytes && m_length == size && m_bytes) {
        std::memmove(m_bytes.get(), data, size);
        return true;
    }
    TakeBytes(kBytes, CopyBytes(data, size), size);
    return true;
}

bool CDataBuffer::WriteString(const char* text)
{
    if (!text) {
        TakeBytes(kString, nullptr, 0);
        return true;
    }
    const size_t length = std::strlen(text) + 1;
    TakeBytes(kString, CopyBytes(text, length), length);
    return true;
}

bool CDataBuffer::WriteDouble(const double& value) { return SetFloat64(&value); }
bool CDataBuffer::WriteFloat(const float& value) { return SetFloat32(&value); }
bool CDataBuffer::WriteInt64(const int64_t& value) { return SetInt64(&value); }
bool CDataBuffer::WriteInt(const int32_t& value) { return SetInt32(&value); }
bool CDataBuffer::WriteBool(const bool& value) { return SetBool(&value); }

bool CDataBuffer::SerializeTo(IWriteDataStream& stream) const
{
    const char* kindName = GetKindName(m_kind);
    if (!kindName)
        return false;
    const bool typeWritten = stream.WriteString("type", kindName);
    bool valueWritten = true;
    switch (m_kind) {
    case kNone:
        break;
    case kObject:
        valueWritten = m_object && stream.WriteObject("value", *m_object);
        break;
    case kString:
        // A String written as null is saved as an empty text: the streams know no null texts.
        valueWritten = stream.WriteString("value", m_bytes ? m_bytes.get() : nullptr);
        break;
    default:
        valueWritten = WriteTo(stream, "value");
        break;
    }
    return typeWritten && valueWritten;
}

bool CDataBuffer::DeSerializeFrom(IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    int32_t kind = -1;
    {
        char* typeName = nullptr;
        if (stream.ReadString("type", &typeName)) {
            kind = FindKind(typeName);
            delete[] typeName;
        }
    }
    const bool typeFound = kind >= 0;
    if (!typeFound) {
        if (!incremental)
            return false;
        kind = m_kind;
    }

    switch (kind) {
    case kNone:
        Clear();
        return true;
    case kObject: {
        const bool existed = m_kind == kObject && m_object;
        if (!existed) {
            auto nested = std::make_unique<CMemDataObject>(m_context);
            Clear();
            m_object = std::move(nested);
            m_length = 1;
            m_kind = kObject;
        }
        if (stream.ReadObject("value", *m_object))
            return true;
        if (incremental && existed)
            return typeFound;
        Clear();
        return false;
    }
    case kBool: return ReadBoolValue(stream, "value");
    case kInt32: return ReadInt32Value(stream, "value");
    case kFloat32: return ReadFloat32Value(stream, "value");
    case kFloat64: return ReadFloat64Value(stream, "value");
    case kInt64: return ReadInt64Value(stream, "value");
    case kString: {
        char* text = nullptr;
        if (stream.ReadString("value", &text)) {
            std::unique_ptr<char[]> owned(text);
            WriteString(owned.get());
            return true;
        }
        if (incremental && m_kind == kString)
            return typeFound;
        Clear();
        return false;
    }
    case kBytes: {
        void* data = nullptr;
        size_t size = 0;
        if (stream.ReadData("value", &data, &size)) {
            // The read array becomes the value without a second copy.
            TakeBytes(kBytes, std::unique_ptr<char[]>(static_cast<char*>(data)), size);
            return true;
        }
        if (incremental && m_kind == kBytes)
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
