#pragma once

#include "core/data_stream.h"

namespace Orlo::Serialization {

// The reads of a keyed stream that keeps one value buffer per name (the memory data object and
// the incremental one): each finds the name's buffer through Derived::FindBuffer (null when the
// name is absent) and lets the buffer answer with its read of the same name. An absent name fails
// and leaves the target alone. Derived supplies IsIncremental and GetContext.
template <class Derived> class TBufferStreamReads : public virtual IReadDataStream
{
public:
    // IReadDataStream
    bool ReadObject(const char* name, IDeSerialize& target) override
    {
        return Read(name, [&](auto& buffer) { return buffer.ReadObject(target); });
    }
    bool ReadData(const char* name, void** data, size_t* size) override
    {
        return Read(name, [&](auto& buffer) { return buffer.ReadData(data, size); });
    }
    bool ReadData(const char* name, void** data, int* size) override
    {
        return Read(name, [&](auto& buffer) { return buffer.ReadData(data, size); });
    }
    bool ReadString(const char* name, char** text) override
    {
        return Read(name, [&](auto& buffer) { return buffer.ReadString(text); });
    }
    bool ReadDouble(const char* name, double* value) override
    {
        return Read(name, [&](auto& buffer) { return buffer.ReadDouble(value); });
    }
    bool ReadFloat(const char* name, float* value) override
    {
        return Read(name, [&](auto& buffer) { return buffer.ReadFloat(value); });
    }
    bool ReadInt64(const char* name, int64_t* value) override
    {
        return Read(name, [&](auto& buffer) { return buffer.ReadInt64(value); });
    }
    bool ReadInt(const char* name, int32_t* value) override
    {
        return Read(name, [&](auto& buffer) { return buffer.ReadInt(value); });
    }
    bool ReadBool(const char* name, bool* value) override
    {
        return Read(name, [&](auto& buffer) { return buffer.ReadBool(value); });
    }
    bool ReadDataBuffer(const char* name, void* buffer, size_t* size) override
    {
        return Read(name, [&](auto& found) { return found.ReadDataBuffer(buffer, size); });
    }

private:
    template <class Reader> bool Read(const char* name, Reader read) const
    {
        auto* buffer = static_cast<const Derived*>(this)->FindBuffer(name);
        return buffer && read(*buffer);
    }
};

} // namespace Orlo::Serialization
