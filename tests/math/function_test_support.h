#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "core/data_stream.h"
#include "core/memory_data_object.h"
#include "core/typed_value.h"
#include "math/function.h"

// Streams and typed values for the function object tests.
namespace Orlo::Math::Testing {

using Serialization::CMemDataObject;
using Serialization::IDeSerialize;
using Serialization::IReadDataStream;
using Serialization::ISerialize;
using Serialization::IWriteDataStream;

class CIncrementalView;

// Hands a nested stream to target as an incremental one.
class CIncrementalNested final : public virtual IDeSerialize
{
public:
    explicit CIncrementalNested(IDeSerialize& target) : m_target(target) {}
    bool DeSerializeFrom(IReadDataStream& stream) override;

private:
    IDeSerialize& m_target;
};

// Reads a (complete) stream as an incremental one, nested objects included: what a partial
// state such as an undo step looks like to the objects.
class CIncrementalView final : public virtual IReadDataStream
{
public:
    explicit CIncrementalView(IReadDataStream& inner) : m_inner(inner) {}

    bool IsIncremental() const override { return true; }
    bool ReadObject(const char* name, IDeSerialize& target) override
    {
        CIncrementalNested nested(target);
        return m_inner.ReadObject(name, nested);
    }
    bool ReadData(const char* name, void** data, size_t* size) override
    {
        return m_inner.ReadData(name, data, size);
    }
    bool ReadData(const char* name, void** data, int* size) override
    {
        return m_inner.ReadData(name, data, size);
    }
    bool ReadString(const char* name, char** text) override { return m_inner.ReadString(name, text); }
    bool ReadDouble(const char* name, double* value) override { return m_inner.ReadDouble(name, value); }
    bool ReadFloat(const char* name, float* value) override { return m_inner.ReadFloat(name, value); }
    bool ReadInt64(const char* name, int64_t* value) override { return m_inner.ReadInt64(name, value); }
    bool ReadInt(const char* name, int32_t* value) override { return m_inner.ReadInt(name, value); }
    bool ReadBool(const char* name, bool* value) override { return m_inner.ReadBool(name, value); }
    bool ReadDataBuffer(const char* name, void* buffer, size_t* size) override
    {
        return m_inner.ReadDataBuffer(name, buffer, size);
    }
    const Containers::IConstNamedAttributes* GetContext() const override { return m_inner.GetContext(); }

private:
    IReadDataStream& m_inner;
};

inline bool CIncrementalNested::DeSerializeFrom(IReadDataStream& stream)
{
    CIncrementalView view(stream);
    return m_target.DeSerializeFrom(view);
}

// A class id that no factory knows.
constexpr const char* kUnknownClassId = "{00000000-0000-0000-0000-00000000ABCD}";

class CEmptyContent final : public virtual ISerialize
{
public:
    bool SerializeTo(IWriteDataStream&) const override { return true; }
};

// A typed value of a class that the registry cannot create.
class CUnknownTypedValue final : public virtual ISerialize
{
public:
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteBool("isNull", false);
        ok = stream.WriteString("type", kUnknownClassId) && ok;
        return stream.WriteObject(Serialization::MakeContentName(kUnknownClassId).GetString(),
                                  CEmptyContent()) &&
               ok;
    }
};

// Writes whatever its function writes: hand-made stored data.
class CWriter final : public virtual ISerialize
{
public:
    explicit CWriter(std::function<bool(IWriteDataStream&)> write) : m_write(std::move(write)) {}
    bool SerializeTo(IWriteDataStream& stream) const override { return m_write(stream); }

private:
    std::function<bool(IWriteDataStream&)> m_write;
};

// Reads with its function: checks of stored data.
class CReader final : public virtual IDeSerialize
{
public:
    explicit CReader(std::function<bool(IReadDataStream&)> read) : m_read(std::move(read)) {}
    bool DeSerializeFrom(IReadDataStream& stream) override { return m_read(stream); }

private:
    std::function<bool(IReadDataStream&)> m_read;
};

// The object's own values (its content), as a complete stream.
inline std::unique_ptr<CMemDataObject> WriteContent(const ISerialize& object)
{
    auto stream = std::make_unique<CMemDataObject>();
    object.SerializeTo(*stream);
    return stream;
}

// Stores object (may be null) as a typed value under name.
inline bool WriteTyped(IWriteDataStream& stream, const char* name,
                       const Serialization::ITypeSerializable* object)
{
    return stream.WriteObject(name, Serialization::CTypeSerializer(object));
}

// Re-creates the typed value under name; null when it cannot be read.
template <class I> std::unique_ptr<I> ReadTyped(IReadDataStream& stream, const char* name)
{
    I* slot = nullptr;
    Serialization::TRuntimeDeSerializer<I> reader(&slot);
    stream.ReadObject(name, reader);
    return std::unique_ptr<I>(slot);
}

// Write as a typed value into a memory data object, read back into a new object.
template <class I> std::unique_ptr<I> RoundTrip(const I& object)
{
    CMemDataObject stream;
    WriteTyped(stream, "object", &object);
    return ReadTyped<I>(stream, "object");
}

// Equal, or both NaN.
inline bool SameValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace Orlo::Math::Testing
