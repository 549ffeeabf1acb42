/*
 * Adapts a keyed stream to the holder interfaces, whose calls take no key: an adapter keeps a
 * stream pointer and one name, and forwards a value call to the stream's call of the same kind
 * with that name added. The stream's result comes back unchanged, so success or failure is decided
 * there. Objects alone take another path when the name is empty.
 */
#include "core/stream_attributes.h"

namespace Orlo::Serialization {

CReadDataStreamAttribute::CReadDataStreamAttribute(IReadDataStream& stream, const char* name)
    : m_stream(&stream), m_name(name)
{
}

bool CReadDataStreamAttribute::IsIncremental() const
{
    return m_stream->IsIncremental();
}

bool CReadDataStreamAttribute::ReadObject(IDeSerialize& target)
{
    // With no name there is no nested entry to open, so the target reads its fields at the
    // stream's current level.
    if (m_name.IsEmpty())
        return target.DeSerializeFrom(*m_stream);
    return m_stream->ReadObject(m_name.GetString(), target);
}

bool CReadDataStreamAttribute::ReadData(void** data, size_t* size)
{
    // An empty name has no special case here or in the other value reads: the stream receives the
    // empty key.
    return m_stream->ReadData(m_name.GetString(), data, size);
}

bool CReadDataStreamAttribute::ReadData(void** data, int* size)
{
    // Picks the stream's overload by the type of size, so no length is converted here.
    return m_stream->ReadData(m_name.GetString(), data, size);
}

bool CReadDataStreamAttribute::ReadString(char** text)
{
    return m_stream->ReadString(m_name.GetString(), text);
}

bool CReadDataStreamAttribute::ReadDouble(double* value)
{
    return m_stream->ReadDouble(m_name.GetString(), value);
}

bool CReadDataStreamAttribute::ReadFloat(float* value)
{
    return m_stream->ReadFloat(m_name.GetString(), value);
}

bool CReadDataStreamAttribute::ReadInt64(int64_t* value)
{
    return m_stream->ReadInt64(m_name.GetString(), value);
}

bool CReadDataStreamAttribute::ReadInt(int32_t* value)
{
    return m_stream->ReadInt(m_name.GetString(), value);
}

bool CReadDataStreamAttribute::ReadBool(bool* value)
{
    return m_stream->ReadBool(m_name.GetString(), value);
}

const Containers::IConstNamedAttributes* CReadDataStreamAttribute::GetContext() const
{
    return m_stream->GetContext();
}

CWriteDataStreamAttribute::CWriteDataStreamAttribute(IWriteDataStream& stream, const char* name)
    : m_stream(&stream), m_name(name)
{
}

bool CWriteDataStreamAttribute::WriteObject(const ISerialize& object)
{
    // Must mirror ReadObject: fields written unnested under an empty name are found again only by
    // a read that doesn't open a nested object either.
    if (m_name.IsEmpty())
        return object.SerializeTo(*m_stream);
    return m_stream->WriteObject(m_name.GetString(), object);
}

bool CWriteDataStreamAttribute::WriteData(const void* data, size_t size)
{
    return m_stream->WriteData(m_name.GetString(), data, size);
}

bool CWriteDataStreamAttribute::WriteString(const char* text)
{
    return m_stream->WriteString(m_name.GetString(), text);
}

bool CWriteDataStreamAttribute::WriteDouble(const double& value)
{
    return m_stream->WriteDouble(m_name.GetString(), value);
}

bool CWriteDataStreamAttribute::WriteFloat(const float& value)
{
    return m_stream->WriteFloat(m_name.GetString(), value);
}

bool CWriteDataStreamAttribute::WriteInt64(const int64_t& value)
{
    return m_stream->WriteInt64(m_name.GetString(), value);
}

bool CWriteDataStreamAttribute::WriteInt(const int32_t& value)
{
    return m_stream->WriteInt(m_name.GetString(), value);
}

bool CWriteDataStreamAttribute::WriteBool(const bool& value)
{
    return m_stream->WriteBool(m_name.GetString(), value);
}

} // namespace Orlo::Serialization
