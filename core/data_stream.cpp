/*
 * Provides the stream that stands in for a missing nested object, and builds the key names under
 * which stored lists keep their count and items. The stream holds only its two constructor values,
 * so its reads and writes fail without touching their arguments and may come in any order. Both
 * name builders return one string type, which decides by length where its text is kept.
 */
#include "core/data_stream.h"

#include <charconv>
#include <cstring>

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
    // A null buffer that only asks for the length fails as well, and *size keeps its entry value.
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
    // delete[] needs the element type back, since deleting an array through void* is undefined.
    delete[] static_cast<char*>(data);
}

// A null prefix counts as empty, but suffix must not be null because its length is taken
// unchecked.
CListName::CListName(const char* prefix, const char* suffix)
{
    if (!prefix)
        prefix = "";
    const size_t prefixLength = std::strlen(prefix);
    const size_t suffixLength = std::strlen(suffix);
    // Strictly less leaves room for the NUL: a total of 47 characters stays in place, 48 goes to
    // m_long. GetString relies on m_long being empty exactly in the first case.
    if (prefixLength + suffixLength < sizeof m_inline) {
        std::memcpy(m_inline, prefix, prefixLength);
        std::memcpy(m_inline + prefixLength, suffix, suffixLength + 1);
        return;
    }
    m_inline[0] = '\0';
    m_long.reserve(prefixLength + suffixLength);
    m_long.append(prefix, prefixLength).append(suffix, suffixLength);
}

CListName MakeListCountName(const char* prefix)
{
    return CListName(prefix, "Count");
}

CListName MakeListItemName(const char* prefix, int32_t index)
{
    // Plain decimal: no grouping and no locale-dependent digits, so the name is the same everywhere.
    char digits[16];
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room. to_chars writes no NUL, hence the byte held back for it.
    const auto end = std::to_chars(digits, digits + sizeof digits - 1, index).ptr;
    *end = '\0';
    return CListName(prefix, digits);
}

} // namespace Orlo::Serialization
