#pragma once

#include <concepts>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/char_string.h"
#include "core/command.h"
#include "core/data_stream.h"

// Lists in keyed streams: the count under prefix + "Count" (WriteInt), item i under prefix + i,
// each with the write of the item's kind (WriteObject for objects). The serializers are
// short-lived adapters handed to WriteObject/ReadObject, or called directly on the owner's
// stream to store the list flat in the owner.
namespace Orlo::Serialization {

// How one item kind is written, read and made. Specialise it for other item types.
template <class T> struct TListItemTraits;

namespace Detail {

template <class T, auto Write, auto Read> struct TNumberItemTraits
{
    static bool WriteItem(IWriteDataStream& stream, const char* name, const T& item)
    {
        return (stream.*Write)(name, item);
    }
    static bool ReadItem(IReadDataStream& stream, const char* name, T& item)
    {
        return (stream.*Read)(name, &item);
    }
    static T MakeItem() { return T{}; }
};

} // namespace Detail

template <>
struct TListItemTraits<bool>
    : Detail::TNumberItemTraits<bool, &IWriteDataStream::WriteBool, &IReadDataStream::ReadBool>
{
};
template <>
struct TListItemTraits<int32_t>
    : Detail::TNumberItemTraits<int32_t, &IWriteDataStream::WriteInt, &IReadDataStream::ReadInt>
{
};
template <>
struct TListItemTraits<int64_t>
    : Detail::TNumberItemTraits<int64_t, &IWriteDataStream::WriteInt64, &IReadDataStream::ReadInt64>
{
};
template <>
struct TListItemTraits<float>
    : Detail::TNumberItemTraits<float, &IWriteDataStream::WriteFloat, &IReadDataStream::ReadFloat>
{
};
template <>
struct TListItemTraits<double>
    : Detail::TNumberItemTraits<double, &IWriteDataStream::WriteDouble, &IReadDataStream::ReadDouble>
{
};

template <> struct TListItemTraits<Core::CCharString>
{
    static bool WriteItem(IWriteDataStream& stream, const char* name, const Core::CCharString& item)
    {
        return stream.WriteString(name, item.GetString());
    }
    static bool ReadItem(IReadDataStream& stream, const char* name, Core::CCharString& item)
    {
        char* text = nullptr;
        if (!stream.ReadString(name, &text))
            return false;
        item.Adopt(text);
        return true;
    }
    static Core::CCharString MakeItem() { return {}; }
};

template <> struct TListItemTraits<std::string>
{
    static bool WriteItem(IWriteDataStream& stream, const char* name, const std::string& item)
    {
        return stream.WriteString(name, item.c_str());
    }
    static bool ReadItem(IReadDataStream& stream, const char* name, std::string& item)
    {
        char* text = nullptr;
        if (!stream.ReadString(name, &text))
            return false;
        std::unique_ptr<char[]> owned(text);
        item = owned ? owned.get() : "";
        return true;
    }
    static std::string MakeItem() { return {}; }
};

// Objects held by value: each item is a nested object.
template <class T>
requires std::derived_from<T, ISerialize> || std::derived_from<T, IDeSerialize>
struct TListItemTraits<T>
{
    static bool WriteItem(IWriteDataStream& stream, const char* name, const T& item)
    {
        return stream.WriteObject(name, item);
    }
    static bool ReadItem(IReadDataStream& stream, const char* name, T& item)
    {
        return stream.ReadObject(name, item);
    }
    static T MakeItem() { return T(); }
};

namespace Detail {

// Writes nothing: a null item still takes its index, as an empty object.
class CEmptySerializer final : public virtual ISerialize
{
public:
    bool SerializeTo(IWriteDataStream&) const override { return true; }
};

} // namespace Detail

// Objects held by owning pointer; a missing one is made with its default constructor.
template <class T> struct TListItemTraits<std::unique_ptr<T>>
{
    static bool WriteItem(IWriteDataStream& stream, const char* name, const std::unique_ptr<T>& item)
    {
        if (!item)
            return stream.WriteObject(name, Detail::CEmptySerializer());
        return stream.WriteObject(name, *item);
    }
    static bool ReadItem(IReadDataStream& stream, const char* name, std::unique_ptr<T>& item)
    {
        if (!item)
            item = MakeItem();
        return stream.ReadObject(name, *item);
    }
    static std::unique_ptr<T> MakeItem() { return std::make_unique<T>(); }
};

namespace Detail {

// The reading rule shared by every list reader. Access gives Size, ReadExisting (index),
// AppendNew and Truncate (count).
// A stored count is outside input: it may never make the list grow by more items than the
// stream holds for it. Appending stops at the first item the stream cannot give (nothing is
// appended for it) or at kMaxListGrowth items; the count beyond is treated as missing.
template <class Access>
bool ReadList(IReadDataStream& stream, const Core::CCharString& prefix, Access& access)
{
    const bool incremental = stream.IsIncremental();
    int32_t count = 0;
    // A negative count is as unusable as a missing one.
    if (!stream.ReadInt(MakeListCountName(prefix.GetString()).GetString(), &count) || count < 0) {
        if (!incremental)
            return false;
        count = access.Size();
    }
    const int32_t existing = access.Size();
    bool ok = true;
    int32_t i = 0;
    for (; i < count && i < existing; ++i)
        ok = access.ReadExisting(stream, MakeListItemName(prefix.GetString(), i).GetString(), i) && ok;
    for (; i < count; ++i) {
        // On a complete stream nothing is appended after a failure.
        if (!ok && !incremental)
            break;
        if (i - existing >= kMaxListGrowth ||
            !access.AppendNew(stream, MakeListItemName(prefix.GetString(), i).GetString())) {
            ok = false;
            break;
        }
    }
    if (existing > count)
        access.Truncate(count);
    return ok || incremental;
}

template <class Item> void RunInitializer(Core::TIArgCommand<Item&>* initializer, Item& item)
{
    if (initializer)
        initializer->Execute(item);
}

} // namespace Detail

// Writes a standard container (vector, list, deque) in container order.
template <class Container> class TStdContainerSerializer final : public virtual ISerialize
{
public:
    using Item = typename Container::value_type;

    // Borrows container for the adapter's lifetime.
    TStdContainerSerializer(const Container& container, const char* prefix)
        : m_container(container), m_prefix(prefix)
    {
    }

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        if (m_container.size() > size_t(std::numeric_limits<int32_t>::max()))
            return false;
        bool ok =
            stream.WriteInt(MakeListCountName(m_prefix.GetString()).GetString(), int32_t(m_container.size()));
        int32_t i = 0;
        for (const auto& item : m_container)
            ok = TListItemTraits<Item>::WriteItem(
                     stream, MakeListItemName(m_prefix.GetString(), i++).GetString(), item) &&
                 ok;
        return ok;
    }

private:
    const Container& m_container;
    Core::CCharString m_prefix;
};

namespace Detail {

// What the list readers share: the prefix, the item initializer and the called flag, over an
// Access to the container that gives Size, At (index), Append (item) and Truncate (count).
template <class Item, class Access> class TListReader : public virtual IDeSerialize
{
public:
    // Whether a stream ran this reader (ReadObject does not when the nested object is absent).
    bool IsCalled() const { return m_called; }

    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        m_called = true;
        Reader reader{*this};
        return ReadList(stream, m_prefix, reader);
    }

protected:
    // Borrows the container (through access) and initializer for the adapter's lifetime.
    TListReader(Access access, const char* prefix, Core::TIArgCommand<Item&>* initializer)
        : m_access(access), m_prefix(prefix), m_initializer(initializer)
    {
    }

private:
    struct Reader
    {
        TListReader& owner;

        int32_t Size() const { return owner.m_access.Size(); }
        bool ReadExisting(IReadDataStream& stream, const char* name, int32_t index)
        {
            return TListItemTraits<Item>::ReadItem(stream, name, owner.m_access.At(index));
        }
        bool AppendNew(IReadDataStream& stream, const char* name)
        {
            Item item = TListItemTraits<Item>::MakeItem();
            RunInitializer(owner.m_initializer, item);
            if (!TListItemTraits<Item>::ReadItem(stream, name, item))
                return false;
            owner.m_access.Append(std::move(item));
            return true;
        }
        void Truncate(int32_t count) { owner.m_access.Truncate(count); }
    };

    Access m_access;
    Core::CCharString m_prefix;
    Core::TIArgCommand<Item&>* m_initializer;
    bool m_called = false;
};

template <class Container> struct TStdContainerAccess
{
    Container& container;

    int32_t Size() const
    {
        const size_t size = container.size();
        constexpr size_t kMax = size_t(std::numeric_limits<int32_t>::max());
        return size > kMax ? int32_t(kMax) : int32_t(size);
    }
    auto& At(int32_t index) { return *std::next(container.begin(), index); }
    void Append(typename Container::value_type&& item) { container.push_back(std::move(item)); }
    void Truncate(int32_t count) { container.erase(std::next(container.begin(), count), container.end()); }
};

// Core::Array grows with SetCount, the dynamic vectors that keep their elements with SetSize.
template <class Vector> struct TVectorAccess
{
    using Item = std::remove_cvref_t<decltype(std::declval<Vector&>()[0])>;

    Vector& vector;

    int32_t Size() const { return int32_t(vector.GetCount()); }
    Item& At(int32_t index) { return vector[index]; }
    void Append(Item&& item)
    {
        const int32_t index = Size();
        SetCount(index + 1);
        if (Size() > index) // an Array that cannot grow keeps its count
            vector[index] = std::move(item);
    }
    void Truncate(int32_t count) { SetCount(count); }

    void SetCount(int32_t count)
    {
        if constexpr (requires { vector.SetCount(count); })
            vector.SetCount(count);
        else
            vector.SetSize(count, false);
    }
};

} // namespace Detail

// Reads a standard container in place: existing items by index, missing ones appended (made in
// their default state, then given to the initializer), the surplus removed from the end.
template <class Container>
class TStdContainerDeSerializer final
    : public Detail::TListReader<typename Container::value_type, Detail::TStdContainerAccess<Container>>
{
public:
    using Item = typename Container::value_type;

    // Borrows container and initializer for the adapter's lifetime.
    TStdContainerDeSerializer(Container& container, const char* prefix,
                              Core::TIArgCommand<Item&>* initializer = nullptr)
        : Detail::TListReader<Item, Detail::TStdContainerAccess<Container>>({container}, prefix, initializer)
    {
    }
};

// Writes a framework vector or array (anything with GetCount and operator[]).
template <class Vector> class TVectorSerializer final : public virtual ISerialize
{
public:
    using Item = std::remove_cvref_t<decltype(std::declval<const Vector&>()[0])>;

    TVectorSerializer(const Vector& vector, const char* prefix) : m_vector(vector), m_prefix(prefix) {}

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        const int32_t count = int32_t(m_vector.GetCount());
        bool ok = stream.WriteInt(MakeListCountName(m_prefix.GetString()).GetString(), count);
        for (int32_t i = 0; i < count; ++i)
            ok = TListItemTraits<Item>::WriteItem(
                     stream, MakeListItemName(m_prefix.GetString(), i).GetString(), m_vector[i]) &&
                 ok;
        return ok;
    }

private:
    const Vector& m_vector;
    Core::CCharString m_prefix;
};

// Reads a framework vector or array in place, with the reading rule of TStdContainerDeSerializer.
// Works with Core::Array (SetCount) and the dynamic vectors that keep their elements when they
// grow (SetSize); a TNCDynamicVector would lose them and is not supported.
template <class Vector>
class TVectorDeSerializer
    : public Detail::TListReader<typename Detail::TVectorAccess<Vector>::Item, Detail::TVectorAccess<Vector>>
{
public:
    using Item = typename Detail::TVectorAccess<Vector>::Item;

    TVectorDeSerializer(Vector& vector, const char* prefix, Core::TIArgCommand<Item&>* initializer = nullptr)
        : Detail::TListReader<Item, Detail::TVectorAccess<Vector>>({vector}, prefix, initializer)
    {
    }
};

// The reader of the growable framework vectors (TDynamicVector and its kin).
template <class Vector> class TDynamicVectorDeSerializer final : public TVectorDeSerializer<Vector>
{
public:
    using TVectorDeSerializer<Vector>::TVectorDeSerializer;
};

} // namespace Orlo::Serialization
