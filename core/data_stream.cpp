#include "core/data_stream.h"

#include <cstdio>

namespace Orlo::Serialization {

CEmptyDataObject::CEmptyDataObject(const Containers::IConstNamedAttributes* context, bool incremental)
    : m_context(context), m_incremental(incremental)
{
}

bool CEmptyDataObject::IsIncremental() const
{
    return m_incremental;
}
bool CEmptyDataObject::ReadObject(const char*, IDeSerialize&)
{
    return false;
}
bool CEmptyDataObject::ReadData(const char*, void**, size_t*)
{
    return false;
}
bool CEmptyDataObject::ReadData(const char*, void**, int*)
{
    return false;
}
bool CEmptyDataObject::ReadString(const char*, char**)
{
    return false;
}
bool CEmptyDataObject::ReadDouble(const char*, double*)
{
    return false;
}
bool CEmptyDataObject::ReadFloat(const char*, float*)
{
    return false;
}
bool CEmptyDataObject::ReadInt64(const char*, int64_t*)
{
    return false;
}
bool CEmptyDataObject::ReadInt(const char*, int32_t*)
{
    return false;
}
bool CEmptyDataObject::ReadBool(const char*, bool*)
{
    return false;
}
bool CEmptyDataObject::ReadDataBuffer(const char*, void*, size_t*)
{
    return false;
}
const Containers::IConstNamedAttributes* CEmptyDataObject::GetContext() const
{
    return m_context;
}

bool CEmptyDataObject::WriteObject(const char*, const ISerialize&)
{
    return false;
}
bool CEmptyDataObject::WriteData(const char*, const void*, size_t)
{
    return false;
}
bool CEmptyDataObject::WriteString(const char*, const char*)
{
    return false;
}
bool CEmptyDataObject::WriteDouble(const char*, const double&)
{
    return false;
}
bool CEmptyDataObject::WriteFloat(const char*, const float&)
{
    return false;
}
bool CEmptyDataObject::WriteInt64(const char*, const int64_t&)
{
    return false;
}
bool CEmptyDataObject::WriteInt(const char*, const int32_t&)
{
    return false;
}
bool CEmptyDataObject::WriteBool(const char*, const bool&)
{
    return false;
}

void ReleaseData(void* data)
{
    delete[] static_cast<char*>(data);
}

Core::CCharString MakeListCountName(const char* prefix)
{
    Core::CCharString name(prefix ? prefix : "");
    name.Append("Count");
    return name;
}

Core::CCharString MakeListItemName(const char* prefix, int32_t index)
{
    // %d has no grouping and no locale-dependent digits, so the name is the same everywhere.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(index));
    Core::CCharString name(prefix ? prefix : "");
    name.Append(digits);
    return name;
}

} // namespace Orlo::Serialization
