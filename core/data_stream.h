#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/char_string.h"

namespace Orlo::Containers {
class IConstNamedAttributes;
} // namespace Orlo::Containers

// Keyed data streams: everything that saves or restores state writes named values into an
// IWriteDataStream and reads them back by name from an IReadDataStream. A value is a nested
// object, a data block, a text, a double, a float, a 64-bit or 32-bit integer or a boolean.
//
// Conventions shared by every stream:
// - A name holds at most one value per object level; writing it again replaces the value.
// - Texts and data blocks returned by reads are new[] arrays owned by the caller (texts with
//   their NUL, freed with delete[]; data blocks freed with ReleaseData).
// - A typed read changes its target only on success.
// - Reading: a value missing from a complete stream resets its target to its default and the
//   read counts as failed; from an incremental stream it leaves the target unchanged and the
//   read counts as succeeded (so DeSerializeFrom returns true on any incremental stream).
// - Results combine by logical and.
// Streams are not thread-safe; objects never keep a stream beyond the call.
namespace Orlo::Serialization {

class IReadDataStream;
class IWriteDataStream;

class ISerialize
{
public:
    // Writes the object's named values; true when every write succeeded.
    virtual bool SerializeTo(IWriteDataStream& stream) const = 0;
    virtual ~ISerialize() = default;
};

class IDeSerialize
{
public:
    // Reads the object's named values, following the incremental rule above.
    virtual bool DeSerializeFrom(IReadDataStream& stream) = 0;
    virtual ~IDeSerialize() = default;
};

class ISerializable : public virtual ISerialize, public virtual IDeSerialize
{
};

// An object stored with its class id, so that a reader can re-create it through the registry.
class ITypeSerializable : public virtual ISerializable
{
public:
    // The registered class id, a GUID text in braces.
    virtual const char* GetTypeId() const = 0;
};

class IReadDataStream
{
public:
    // True when the stream holds only part of a state (a missing value leaves its target alone).
    virtual bool IsIncremental() const = 0;
    // Lets target read itself from the nested object under name; false when there is none.
    virtual bool ReadObject(const char* name, IDeSerialize& target) = 0;
    // A copy of the data block; an empty block gives null and 0 and is still a success.
    virtual bool ReadData(const char* name, void** data, size_t* size) = 0;
    virtual bool ReadData(const char* name, void** data, int* size) = 0;
    // A copy of the text; a text written as null may read back as null (true).
    virtual bool ReadString(const char* name, char** text) = 0;
    virtual bool ReadDouble(const char* name, double* value) = 0;
    virtual bool ReadFloat(const char* name, float* value) = 0;
    virtual bool ReadInt64(const char* name, int64_t* value) = 0;
    virtual bool ReadInt(const char* name, int32_t* value) = 0;
    virtual bool ReadBool(const char* name, bool* value) = 0;
    // Copies the data block into the caller's buffer; *size is its capacity on entry. A null
    // buffer only asks for the length (true). A buffer too small is untouched, *size receives
    // the length needed and the result is false.
    virtual bool ReadDataBuffer(const char* name, void* buffer, size_t* size) = 0;
    // Who started the operation and why ("ApplicativeContext"); may be null.
    virtual const Containers::IConstNamedAttributes* GetContext() const = 0;
    virtual ~IReadDataStream() = default;
};

class IWriteDataStream
{
public:
    // Creates a nested object under name and lets object write itself into it.
    virtual bool WriteObject(const char* name, const ISerialize& object) = 0;
    virtual bool WriteData(const char* name, const void* data, size_t size) = 0;
    // A null text is stored as an empty value.
    virtual bool WriteString(const char* name, const char* text) = 0;
    virtual bool WriteDouble(const char* name, const double& value) = 0;
    virtual bool WriteFloat(const char* name, const float& value) = 0;
    virtual bool WriteInt64(const char* name, const int64_t& value) = 0;
    virtual bool WriteInt(const char* name, const int32_t& value) = 0;
    virtual bool WriteBool(const char* name, const bool& value) = 0;
    virtual const Containers::IConstNamedAttributes* GetContext() const = 0;
    virtual ~IWriteDataStream() = default;
};

class IReadWriteDataStream : public virtual IReadDataStream, public virtual IWriteDataStream
{
};

// Key-less counterparts that hold exactly one value; model objects expose their value to
// generic code through them. Each operation behaves like the stream operation of that name.
class IReadDataHolder
{
public:
    virtual bool IsIncremental() const = 0;
    virtual bool ReadObject(IDeSerialize& target) = 0;
    virtual bool ReadData(void** data, size_t* size) = 0;
    virtual bool ReadData(void** data, int* size) = 0;
    virtual bool ReadString(char** text) = 0;
    virtual bool ReadDouble(double* value) = 0;
    virtual bool ReadFloat(float* value) = 0;
    virtual bool ReadInt64(int64_t* value) = 0;
    virtual bool ReadInt(int32_t* value) = 0;
    virtual bool ReadBool(bool* value) = 0;
    virtual const Containers::IConstNamedAttributes* GetContext() const = 0;
    virtual ~IReadDataHolder() = default;
};

class IWriteDataHolder
{
public:
    virtual bool WriteObject(const ISerialize& object) = 0;
    virtual bool WriteData(const void* data, size_t size) = 0;
    virtual bool WriteString(const char* text) = 0;
    virtual bool WriteDouble(const double& value) = 0;
    virtual bool WriteFloat(const float& value) = 0;
    virtual bool WriteInt64(const int64_t& value) = 0;
    virtual bool WriteInt(const int32_t& value) = 0;
    virtual bool WriteBool(const bool& value) = 0;
    virtual ~IWriteDataHolder() = default;
};

class IReadWriteDataHolder : public virtual IReadDataHolder, public virtual IWriteDataHolder
{
};

class IValueSerialize
{
public:
    virtual bool SerializeTo(IWriteDataHolder& holder) const = 0;
    virtual ~IValueSerialize() = default;
};

class IValueDeSerialize
{
public:
    virtual bool DeSerializeFrom(IReadDataHolder& holder) = 0;
    virtual ~IValueDeSerialize() = default;
};

class IValueSerializable : public virtual IValueSerialize, public virtual IValueDeSerialize
{
};

// A stream that holds nothing: every read and write fails. Readers run against it reset their
// targets (complete) or keep them (incremental); used where a nested object is missing.
class CEmptyDataObject final : public virtual IReadWriteDataStream
{
public:
    explicit CEmptyDataObject(const Containers::IConstNamedAttributes* context = nullptr,
                              bool incremental = false);

    // IReadDataStream
    bool IsIncremental() const override;
    bool ReadObject(const char* name, IDeSerialize& target) override;
    bool ReadData(const char* name, void** data, size_t* size) override;
    bool ReadData(const char* name, void** data, int* size) override;
    bool ReadString(const char* name, char** text) override;
    bool ReadDouble(const char* name, double* value) override;
    bool ReadFloat(const char* name, float* value) override;
    bool ReadInt64(const char* name, int64_t* value) override;
    bool ReadInt(const char* name, int32_t* value) override;
    bool ReadBool(const char* name, bool* value) override;
    bool ReadDataBuffer(const char* name, void* buffer, size_t* size) override;
    const Containers::IConstNamedAttributes* GetContext() const override;

    // IWriteDataStream
    bool WriteObject(const char* name, const ISerialize& object) override;
    bool WriteData(const char* name, const void* data, size_t size) override;
    bool WriteString(const char* name, const char* text) override;
    bool WriteDouble(const char* name, const double& value) override;
    bool WriteFloat(const char* name, const float& value) override;
    bool WriteInt64(const char* name, const int64_t& value) override;
    bool WriteInt(const char* name, const int32_t& value) override;
    bool WriteBool(const char* name, const bool& value) override;

private:
    const Containers::IConstNamedAttributes* m_context;
    bool m_incremental;
};

// Frees a data block returned by ReadData (null is ignored).
void ReleaseData(void* data);

// A key of the list convention. Lists are written and read one key per item, so ordinary
// prefixes are kept in place instead of on the heap.
class CListName
{
public:
    CListName(const char* prefix, const char* suffix);
    CListName(const CListName& other) : CListName(other.GetString(), "") {}
    CListName& operator=(const CListName&) = delete;

    const char* GetString() const { return m_long.empty() ? m_inline : m_long.c_str(); }

private:
    char m_inline[48];
    std::string m_long;
};

// Names of the list convention: the count is stored under prefix + "Count", item i under
// prefix + i in decimal ("id" -> "idCount", "id0", "id1", ...).
CListName MakeListCountName(const char* prefix);
CListName MakeListItemName(const char* prefix, int32_t index);

// The most items one read of a stored list may add to it, whatever its stored count says.
inline constexpr int32_t kMaxListGrowth = int32_t(1) << 24;

} // namespace Orlo::Serialization
