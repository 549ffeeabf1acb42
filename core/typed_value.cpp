/*
 * Writes a run-time-typed value and reads its parts back. CTypeSerializer writes the null flag,
 * then the class id, then the content under a name made from that id. The Detail helpers read flag
 * and content for TRuntimeDeSerializer, while the tester probes for flag and id without creating
 * an object.
 */
#include "core/typed_value.h"

#include "core/base64.h"

namespace Orlo::Serialization {

Core::CCharString MakeContentName(const char* classId)
{
    Core::CCharString text("content");
    text.Append(classId ? classId : "");
    return Core::CCharString(Base64Encode(text.GetString(), size_t(text.GetLength())), true);
}

CTypeSerializer::CTypeSerializer(const ITypeSerializable* object) : m_object(object) {}

bool CTypeSerializer::SerializeTo(IWriteDataStream& stream) const
{
    if (!stream.WriteBool("isNull", m_object == nullptr))
        return false;
    if (!m_object)
        return true;
    const char* classId = m_object->GetTypeId();
    if (!classId)
        return true;
    if (!stream.WriteString("type", classId))
        return false;
    return stream.WriteObject(MakeContentName(classId).GetString(), *m_object);
}

namespace Detail {

bool ReadTypedContent(IReadDataStream& stream, const char* classId, IDeSerialize& object)
{
    if (stream.ReadObject(MakeContentName(classId).GetString(), object))
        return true;
    return stream.ReadObject("content", object);
}

int ReadIsNull(IReadDataStream& stream)
{
    bool isNull = false;
    if (!stream.ReadBool("isNull", &isNull))
        return -1;
    return isNull ? 1 : 0;
}

} // namespace Detail

bool CTypeDeSerializerTester::DeSerializeFrom(IReadDataStream& stream)
{
    m_called = true;
    m_incremental = stream.IsIncremental();
    if (!m_incremental)
        return true;
    bool isNull = false;
    m_isNullFound = stream.ReadBool("isNull", &isNull);
    char* type = nullptr;
    m_typeFound = stream.ReadString("type", &type);
    // The text itself is not needed, but a string that was read is a new[] array owned here; when
    // none was found the pointer is still null, which delete[] accepts.
    delete[] type;
    return true;
}

} // namespace Orlo::Serialization
