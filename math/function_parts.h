#pragma once

#include <memory>
#include <utility>

#include "core/ownership.h"
#include "core/typed_value.h"

// Holders and readers of the parts of composed function objects (operands, branches, targets).
// The rule they keep: a borrowed part (a shared library instance, or the caller's object) is
// never deleted and never changed in place; a part read from a stream is always owned.

namespace Orlo::Core {

// A holder whose copy holds a clone of the other holder's object (null stays null), owned.
// T is a const function interface (const Math::IFunction ...).
template <class T> class TOwnershipWithClone : public TOwnership<T>
{
public:
    TOwnershipWithClone() = default;
    TOwnershipWithClone(T* object, int ownership) : TOwnership<T>(object, ownership) {}
    TOwnershipWithClone(const TOwnershipWithClone& other)
        : TOwnership<T>(other.Get() ? other.Get()->Clone() : nullptr, 1)
    {
    }
    TOwnershipWithClone& operator=(const TOwnershipWithClone&) = delete;
};

} // namespace Orlo::Core

namespace Orlo::Serialization {

// Reads a stored typed value into a cloning holder of interface T (handed to ReadObject). An
// owned object of the stored class is updated in place; a borrowed one is first copied when an
// incremental value without a class would update it, and never touched itself. On success the
// holder owns the result (an owned object it replaces is deleted). A value that cannot be read,
// or that is stored as null, leaves the holder as it was: the result is then false from a
// complete stream and true from an incremental one.
template <class T> class TOwnershipWithCloneTypeDeSerializer final : public virtual IDeSerialize
{
public:
    // Borrows holder for the reader's lifetime.
    explicit TOwnershipWithCloneTypeDeSerializer(Core::TOwnershipWithClone<const T>& holder)
        : m_holder(holder)
    {
    }

    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        std::unique_ptr<T> copy;
        T* slot = nullptr;
        if (m_holder.IsOwned()) {
            // Owned objects were made as T by this process, so they may be changed.
            slot = const_cast<T*>(m_holder.Get());
        } else if (m_holder.Get() && stream.IsIncremental() && !HoldsTypeOrNull(stream)) {
            copy.reset(m_holder.Get()->Clone());
            slot = copy.get();
        }
        T* result = slot;
        // The runtime reader deletes what it created when the content fails, and never the
        // object it started with.
        if (TRuntimeDeSerializer<T>(&result).DeSerializeFrom(stream) && result) {
            if (result == copy.get())
                copy.release();
            m_holder.Set(result, 1);
            return true;
        }
        // A stored null would leave the part without an object: refused like an unreadable value.
        return stream.IsIncremental();
    }

private:
    static bool HoldsTypeOrNull(IReadDataStream& stream)
    {
        bool isNull = false;
        if (stream.ReadBool("isNull", &isNull) && isNull)
            return true;
        char* type = nullptr;
        const bool typeFound = stream.ReadString("type", &type);
        delete[] type;
        return typeFound;
    }

    Core::TOwnershipWithClone<const T>& m_holder;
};

} // namespace Orlo::Serialization

namespace Orlo::Math {

// Reads one stored typed value of interface I for a part whose current object is current: the
// object that may be updated in place (an owned part), or null (a borrowed part or a new slot,
// which every stored value replaces by a new object). Objects the read creates belong to the
// reader until the caller takes them, so a failed or abandoned read leaks nothing.
template <class I> class TPartReader final : public virtual Serialization::IDeSerialize
{
public:
    explicit TPartReader(I* current = nullptr) : m_current(current) {}

    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        m_called = true;
        I* slot = m_current;
        m_read = Serialization::TRuntimeDeSerializer<I>(&slot).DeSerializeFrom(stream);
        if (!m_read)
            return false;
        if (!slot)
            m_storedNull = true;
        else if (slot != m_current)
            m_created.reset(slot);
        return true;
    }

    // Whether a stream ran the reader (ReadObject does not when the value is absent).
    bool IsCalled() const { return m_called; }
    // Read into the current object or into a new one.
    bool HasObject() const { return m_read && !m_storedNull; }
    // The value was read and is stored as null.
    bool IsStoredNull() const { return m_storedNull; }
    bool HasCreated() const { return m_created != nullptr; }
    I* GetCurrent() const { return m_current; }
    // The object the read created (a stored class other than the current object's).
    std::unique_ptr<I> ReleaseCreated() { return std::move(m_created); }

private:
    I* m_current;
    std::unique_ptr<I> m_created;
    bool m_called = false;
    bool m_read = false;
    bool m_storedNull = false;
};

// Reads the part stored under key. A part that holds a borrowed object is replaced, never
// updated; callers that read incremental streams copy borrowed parts first. Returns whether a
// value was read. When none was (absent, unknown class, unreadable content, or stored as null,
// which would leave the part empty) a complete stream gives the part makeDefault() and an
// incremental one leaves it as it is.
template <class I, class MakeDefault>
bool ReadOwnedPart(Serialization::IReadDataStream& stream, const char* key, Core::TOwnership<const I>& part,
                   MakeDefault makeDefault)
{
    TPartReader<I> reader(part.IsOwned() ? const_cast<I*>(part.Get()) : nullptr);
    if (stream.ReadObject(key, reader) && reader.HasObject()) {
        if (reader.HasCreated())
            part.Set(reader.ReleaseCreated().release(), 1);
        return true;
    }
    if (!stream.IsIncremental())
        part.Set(makeDefault(), 1);
    return false;
}

// Replaces a borrowed part by an owned copy, so that a partial read updates the copy.
template <class I> void OwnCopy(Core::TOwnership<const I>& part)
{
    if (!part.IsOwned() && part.Get())
        part.Set(part.Get()->Clone(), 1);
}

} // namespace Orlo::Math
