#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/ownership.h"
#include "core/typed_value.h"
#include "math/function.h"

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

// Three parts of one node (two operands and their combining function, or a condition and two
// branches): all owned (owns 1) or all borrowed (any other value: never deleted nor changed).
// A copy owns clones of the three, taken in order; destruction deletes owned parts in order.
// Saved as three typed values under the node's keys.
template <class A, class B, class C> class TThreeParts
{
public:
    using Keys = const char* const[3];

    TThreeParts(const A* first, const B* second, const C* third, int owns)
        : m_first(first, owns), m_second(second, owns), m_third(third, owns)
    {
    }
    TThreeParts(const TThreeParts& other)
        : m_first(other.m_first->Clone(), 1), m_second(other.m_second->Clone(), 1),
          m_third(other.m_third->Clone(), 1)
    {
    }
    TThreeParts& operator=(const TThreeParts&) = delete;
    ~TThreeParts()
    {
        m_first.Reset();
        m_second.Reset();
        m_third.Reset();
    }

    const A& First() const { return *m_first; }
    const B& Second() const { return *m_second; }
    const C& Third() const { return *m_third; }
    bool IsOwning() const { return m_first.IsOwned(); }
    uint64_t CountSteps() const
    {
        return AddSteps(AddSteps(m_first->CountEvaluationSteps(), m_second->CountEvaluationSteps()),
                        m_third->CountEvaluationSteps());
    }

    // Gives every null part its default, owned: evaluation never tests the parts.
    template <class MakeA, class MakeB, class MakeC>
    void Complete(MakeA makeFirst, MakeB makeSecond, MakeC makeThird)
    {
        if (!m_first)
            m_first.Set(makeFirst(), 1);
        if (!m_second)
            m_second.Set(makeSecond(), 1);
        if (!m_third)
            m_third.Set(makeThird(), 1);
    }

    // Every part is written, whatever the results of the earlier ones.
    bool Write(Serialization::IWriteDataStream& stream, const Keys& keys) const
    {
        bool ok = stream.WriteObject(keys[0], Serialization::CTypeSerializer(m_first.Get()));
        ok = stream.WriteObject(keys[1], Serialization::CTypeSerializer(m_second.Get())) && ok;
        ok = stream.WriteObject(keys[2], Serialization::CTypeSerializer(m_third.Get())) && ok;
        return ok;
    }

    // Reads the parts with ReadOwnedPart and the given defaults; borrowed parts are copied first
    // for a partial read. Afterwards the parts are owned. True when all three were read, else
    // whether the stream is incremental.
    template <class MakeA, class MakeB, class MakeC>
    bool Read(Serialization::IReadDataStream& stream, const Keys& keys, MakeA makeFirst, MakeB makeSecond,
              MakeC makeThird)
    {
        const bool incremental = stream.IsIncremental();
        if (incremental) {
            OwnCopy(m_first);
            OwnCopy(m_second);
            OwnCopy(m_third);
        }
        bool ok = ReadOwnedPart(stream, keys[0], m_first, makeFirst);
        ok = ReadOwnedPart(stream, keys[1], m_second, makeSecond) && ok;
        ok = ReadOwnedPart(stream, keys[2], m_third, makeThird) && ok;
        return ok || incremental;
    }

private:
    Core::TOwnership<const A> m_first;
    Core::TOwnership<const B> m_second;
    Core::TOwnership<const C> m_third;
};

// Reads the typed value under key into a cloning holder (TOwnershipWithCloneTypeDeSerializer).
// When ReadObject fails, a complete stream gets setDefault() and an incremental one keeps the
// part. Returns whether ReadObject succeeded.
template <class I, class SetDefault>
bool ReadClonedPart(Serialization::IReadDataStream& stream, const char* key,
                    Core::TOwnershipWithClone<const I>& part, SetDefault setDefault)
{
    Serialization::TOwnershipWithCloneTypeDeSerializer<I> reader(part);
    if (stream.ReadObject(key, reader))
        return true;
    if (!stream.IsIncremental())
        setDefault();
    return false;
}

namespace Detail {

template <class T> const T* SlotObject(const Core::TOwnership<const T>& slot)
{
    return slot.Get();
}

template <class T> const T* SlotObject(const std::unique_ptr<T>& slot)
{
    return slot.get();
}

} // namespace Detail

// Writes a vector of owned function slots (TOwnership or unique_ptr) as a list of typed values:
// the count under prefix + "Count", slot i under prefix + i, an empty slot as a null value.
// Handed to WriteObject; borrows the vector and the prefix.
template <class Slot> class TTypedListWriter final : public virtual Serialization::ISerialize
{
public:
    TTypedListWriter(const std::vector<Slot>& slots, const char* prefix) : m_slots(slots), m_prefix(prefix) {}

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        const int32_t count = int32_t(m_slots.size());
        bool ok = stream.WriteInt(Serialization::MakeListCountName(m_prefix).GetString(), count);
        for (int32_t i = 0; i < count; ++i) {
            const Serialization::CTypeSerializer item(Detail::SlotObject(m_slots[size_t(i)]));
            ok = stream.WriteObject(Serialization::MakeListItemName(m_prefix, i).GetString(), item) && ok;
        }
        return ok;
    }

private:
    const std::vector<Slot>& m_slots;
    const char* m_prefix;
};

} // namespace Orlo::Math
