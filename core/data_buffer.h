#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/data_stream.h"
#include "core/value_bytes.h"

namespace Orlo::Serialization {

class CMemDataObject;

// One typed value: the unit of storage of the memory data object, and the holder model objects
// write their value into. No conversion between kinds: a value reads back only as the kind it
// was written with. Saved (ISerializable) as "type" = kind name plus "value". Created by class id
// through the object registry. One thread at a time.
class CDataBuffer : public virtual IReadWriteDataHolder, public virtual ISerializable
{
public:
    static constexpr const char* kClassId = "{E39EF26D-BED5-40a7-8E3F-F563B4FC5CCE}";
    // The buffer is created through the registry as its own interface.
    static constexpr const char* kInterfaceId = kClassId;
    static constexpr const char* kTypeName = "CDataBuffer";

    using EKind = CValueBytes::EKind;
    using enum CValueBytes::EKind;

    // reserve: bytes to allocate ahead (the kind stays None); context: the creating stream's,
    // handed to nested objects (borrowed, may be null).
    explicit CDataBuffer(size_t reserve = 0, const Containers::IConstNamedAttributes* context = nullptr);
    CDataBuffer(const CDataBuffer&) = delete;
    CDataBuffer& operator=(const CDataBuffer&) = delete;
    ~CDataBuffer() override;

    // Copies a Bytes value into the caller's buffer (*size: its capacity); a null buffer only
    // asks for the length. False for any other kind, or when the buffer is too small.
    virtual bool ReadDataBuffer(void* buffer, size_t* size) const;
    // Change detection: true when the buffer holds that kind and the same value. Numbers compare
    // their bytes, so a NaN equals the same NaN and 0.0 differs from -0.0.
    virtual bool IsEqual(const void* data, size_t size) const;
    virtual bool IsEqual(const char* text) const;
    virtual bool IsEqual(const double& value) const;
    virtual bool IsEqual(const float& value) const;
    virtual bool IsEqual(const int64_t& value) const;
    virtual bool IsEqual(const int32_t& value) const;
    virtual bool IsEqual(const bool& value) const;
    virtual const char* GetClassId() const;
    // Writes the held value into stream under name with the write of its kind; false (nothing
    // written) for None or an inconsistent value.
    virtual bool WriteTo(IWriteDataStream& stream, const char* name) const;

    int32_t GetKind() const { return m_value.GetKind(); }
    size_t GetLength() const { return m_value.GetLength(); }
    // The nested object of an Object value, else null.
    const CMemDataObject* GetObject() const { return m_object.get(); }
    // "None", "Object", "Bool", "Int32", "Float32", "Float64", "String", "Bytes", "Int64"; null
    // for another code.
    static const char* GetKindName(int32_t kind);

    // Frees the value; the kind becomes None.
    void Clear();
    // Exchanges the held values (kind, bytes, nested object) with other; the contexts stay.
    void SwapValue(CDataBuffer& other);

    // Fixed-size setters behind the writes: source points to the value's bytes. A buffer that
    // already holds that kind keeps its storage. Always true.
    bool SetBool(const void* source);
    bool SetInt32(const void* source);
    bool SetFloat32(const void* source);
    bool SetFloat64(const void* source);
    bool SetInt64(const void* source);

    // Read one value of the kind from stream under key into the buffer. On failure a buffer of
    // the same kind is kept when the stream is incremental, otherwise cleared; false either way.
    bool ReadBoolValue(IReadDataStream& stream, const char* key);
    bool ReadInt32Value(IReadDataStream& stream, const char* key);
    bool ReadFloat32Value(IReadDataStream& stream, const char* key);
    bool ReadFloat64Value(IReadDataStream& stream, const char* key);
    bool ReadInt64Value(IReadDataStream& stream, const char* key);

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

    // IWriteDataHolder: each replaces the held value and returns true.
    bool WriteObject(const ISerialize& object) override;
    bool WriteData(const void* data, size_t size) override;
    bool WriteString(const char* text) override;
    bool WriteDouble(const double& value) override;
    bool WriteFloat(const float& value) override;
    bool WriteInt64(const int64_t& value) override;
    bool WriteInt(const int32_t& value) override;
    bool WriteBool(const bool& value) override;

    // ISerialize / IDeSerialize: the saved form.
    bool SerializeTo(IWriteDataStream& stream) const override;
    bool DeSerializeFrom(IReadDataStream& stream) override;

private:
    // The value to write a plain (not Object) value into: a nested object goes first.
    CValueBytes& PlainValue();
    bool SetFixed(int32_t kind, size_t length, const void* source);
    // The nested object of an Object value, made (replacing any other value) when there is none;
    // *existed tells whether it was there.
    CMemDataObject& ObjectValue(bool* existed);
    template <class T>
    bool ReadFixedValue(IReadDataStream& stream, const char* key, int32_t kind,
                        bool (IReadDataStream::*read)(const char*, T*));

    CValueBytes m_value;
    std::unique_ptr<CMemDataObject> m_object;
    const Containers::IConstNamedAttributes* m_context;
};

} // namespace Orlo::Serialization
