#pragma once

#include <cstring>
#include <memory>

#include "core/char_string.h"
#include "core/command.h"
#include "core/data_stream.h"
#include "core/object_registry.h"

// Run-time-typed values: a polymorphic object stored with its class id, so that a reader can
// re-create it through the object registry. The value is a nested object holding "isNull"
// (bool), "type" (the class id) and the object's content under its content name.
namespace Orlo::Serialization {

// The content name of a class id: the key-safe base64 of "content" followed by the id.
Core::CCharString MakeContentName(const char* classId);

// Writes a typed value; handed to WriteObject. Borrows the object (which may be null).
class CTypeSerializer final : public virtual ISerialize
{
public:
    explicit CTypeSerializer(const ITypeSerializable* object);

    bool SerializeTo(IWriteDataStream& stream) const override;

private:
    const ITypeSerializable* m_object;
};

namespace Detail {

// Reads the content of object (class id classId) under its content name, falling back to the
// plain name "content".
bool ReadTypedContent(IReadDataStream& stream, const char* classId, IDeSerialize& object);
// Reads "isNull": 1 read and true, 0 read and false, -1 absent.
int ReadIsNull(IReadDataStream& stream);

} // namespace Detail

// Reads a typed value into the caller's pointer slot of interface I (which must derive from
// ITypeSerializable). A stored class equal to the object's own is read into that object; any
// other makes a new object through the registry (interface id of I) that replaces the pointer
// in the slot. The reader never deletes the object the slot held: the caller keeps it and
// deletes it when it was replaced. Handed to ReadObject.
template <class I> class TRuntimeDeSerializer final : public virtual IDeSerialize
{
public:
    // slot and postCreate are borrowed; postCreate runs on every new object before it reads.
    explicit TRuntimeDeSerializer(I** slot, Core::TIArgCommand<I*>* postCreate = nullptr)
        : m_slot(slot), m_postCreate(postCreate)
    {
    }

    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        if (!m_slot)
            return false;
        const int isNull = Detail::ReadIsNull(stream);
        if (isNull == 1) {
            *m_slot = nullptr;
            return true;
        }
        if (isNull < 0 && !stream.IsIncremental())
            return false;

        char* rawType = nullptr;
        const bool typeRead = stream.ReadString("type", &rawType);
        std::unique_ptr<char[]> type(rawType);
        if (!typeRead || !type) {
            // A partial value without a class updates the existing object in place.
            if (!stream.IsIncremental() || !*m_slot)
                return false;
            return Detail::ReadTypedContent(stream, (*m_slot)->GetTypeId(), **m_slot);
        }

        I* current = *m_slot;
        if (current) {
            const char* currentType = current->GetTypeId();
            if (currentType && std::strcmp(currentType, type.get()) == 0)
                return Detail::ReadTypedContent(stream, type.get(), *current);
        }

        std::unique_ptr<I> created(Runtime::CreateObject<I>(type.get()));
        if (!created) {
            *m_slot = nullptr;
            return false;
        }
        if (m_postCreate)
            m_postCreate->Execute(created.get());
        if (!Detail::ReadTypedContent(stream, type.get(), *created)) {
            *m_slot = nullptr;
            return false;
        }
        *m_slot = created.release();
        return true;
    }

private:
    I** m_slot;
    Core::TIArgCommand<I*>* m_postCreate;
};

// Tells, without creating anything, what a stored typed value holds. Owners call it through
// ReadObject, so IsCalled stays false when the nested object is absent. The two found flags are
// probed on incremental streams only.
class CTypeDeSerializerTester final : public virtual IDeSerialize
{
public:
    bool DeSerializeFrom(IReadDataStream& stream) override;

    bool IsCalled() const { return m_called; }
    bool IsIncremental() const { return m_incremental; }
    bool IsNullFound() const { return m_isNullFound; }
    bool IsTypeFound() const { return m_typeFound; }

private:
    bool m_called = false;
    bool m_incremental = false;
    bool m_isNullFound = false;
    bool m_typeFound = false;
};

} // namespace Orlo::Serialization
