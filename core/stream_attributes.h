#pragma once

#include <cstddef>
#include <cstdint>

#include "core/char_string.h"
#include "core/data_stream.h"

namespace Orlo::Serialization {

// Presents the value stored under one name of a keyed stream as a key-less holder, so that a
// value serializer can read it. Built on the stack for one call; the stream is borrowed and must
// outlive it. An empty name reads a nested object from the stream itself. One thread.
class CReadDataStreamAttribute final : public virtual IReadDataHolder
{
public:
    // name may be null or empty (kept as empty).
    CReadDataStreamAttribute(IReadDataStream& stream, const char* name);

    // IReadDataHolder
    bool IsIncremental() const override;
    bool ReadObject(IDeSerialize& target) override;
    bool ReadData(void** data, size_t* size) override;
    bool ReadData(void** data, int* size) override;
    bool ReadString(char** text) override;
    bool ReadDouble(double* value) override;
    bool ReadFloat(float* value) override;
    bool ReadInt64(int64_t* value) override;
    bool ReadInt(int32_t* value) override;
    bool ReadBool(bool* value) override;
    const Containers::IConstNamedAttributes* GetContext() const override;

private:
    IReadDataStream* m_stream;
    Core::CCharString m_name;
};

// The write counterpart: one name of a keyed stream as a holder. An empty name writes a nested
// object's values straight into the stream. The stream is borrowed. One thread.
class CWriteDataStreamAttribute final : public virtual IWriteDataHolder
{
public:
    CWriteDataStreamAttribute(IWriteDataStream& stream, const char* name);

    // IWriteDataHolder
    bool WriteObject(const ISerialize& object) override;
    bool WriteData(const void* data, size_t size) override;
    bool WriteString(const char* text) override;
    bool WriteDouble(const double& value) override;
    bool WriteFloat(const float& value) override;
    bool WriteInt64(const int64_t& value) override;
    bool WriteInt(const int32_t& value) override;
    bool WriteBool(const bool& value) override;

private:
    IWriteDataStream* m_stream;
    Core::CCharString m_name;
};

} // namespace Orlo::Serialization
