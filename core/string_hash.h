#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include <boost/unordered_map.hpp>

namespace Orlo::Core {
class CCharString;
} // namespace Orlo::Core

namespace Orlo::CoreUtilities {

// 64-bit FNV-1a over the bytes of a text without its NUL (null hashes like "").
uint64_t FNV1aHash(const char* text);
// The same hash of count bytes more after a text whose hash is hash (FNV1aHash("") for
// none): every start of a text hashes in one pass.
uint64_t FNV1aHashMore(uint64_t hash, const char* bytes, std::size_t count);
// FNV-1a over the eight bytes of a pointer's value.
uint64_t FNV1aHash(const void* pointer);
// The fixed mixing step that spreads a hash over the low bits a power-of-two table uses.
uint64_t MixHash(uint64_t hash);

// The framework's string hash: FNV-1a followed by the mixing step.
uint64_t HashCString(const char* const& key);
uint64_t HashPointer(const void* pointer);

// Hasher of the framework's text-keyed maps. It gives the bare FNV-1a value because Boost's map
// applies the same mixing step itself before picking a bucket, so buckets follow HashCString.
struct CCharHash
{
    std::size_t operator()(const char* key) const { return FNV1aHash(key); }
};

struct CPointerHash
{
    std::size_t operator()(const void* key) const { return FNV1aHash(key); }
};

// Byte-for-byte equality up to the NUL, so keys are case-sensitive. Null equals only null.
struct CCharEquals
{
    bool operator()(const char* a, const char* b) const
    {
        if (!a || !b)
            return a == b;
        return std::strcmp(a, b) == 0;
    }
};

// A hash map keyed by text that owns copies of its keys (made on insertion, freed on removal).
// A null key is never stored and finds nothing. Iteration follows the hash table, not insertion;
// insertion may rehash, and any change invalidates iterators. One thread at a time.
template <class V> class TStringKeyedMap
{
public:
    using Map = boost::unordered_map<const char*, V, CCharHash, CCharEquals>;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    TStringKeyedMap() = default;
    explicit TStringKeyedMap(std::size_t bucketCount) : m_map(bucketCount) {}
    TStringKeyedMap(const TStringKeyedMap&) = delete;
    TStringKeyedMap& operator=(const TStringKeyedMap&) = delete;
    ~TStringKeyedMap() { Clear(); }

    // Inserts a copy of key unless it is present or null; value is moved from only when
    // inserted, so a refused value stays with the caller.
    std::pair<iterator, bool> Insert(const char* key, V&& value)
    {
        if (!key)
            return {m_map.end(), false};
        auto found = m_map.find(key);
        if (found != m_map.end())
            return {found, false};
        const std::size_t size = std::strlen(key) + 1;
        std::unique_ptr<char[]> copy(new char[size]);
        std::memcpy(copy.get(), key, size);
        auto inserted = m_map.emplace(copy.get(), std::move(value));
        copy.release(); // the map owns the key copy from here
        return inserted;
    }

    iterator Find(const char* key) { return key ? m_map.find(key) : m_map.end(); }
    const_iterator Find(const char* key) const { return key ? m_map.find(key) : m_map.end(); }

    // Removes the entry and frees its key copy; returns the following entry.
    iterator Erase(const_iterator position)
    {
        const char* key = position->first;
        iterator next = m_map.erase(position);
        delete[] key;
        return next;
    }

    bool Erase(const char* key)
    {
        auto found = Find(key);
        if (found == m_map.end())
            return false;
        Erase(found);
        return true;
    }

    // Frees every key copy and entry; the bucket array stays for reuse.
    void Clear()
    {
        for (auto it = m_map.begin(); it != m_map.end();)
            it = Erase(it);
    }

    // Clear, then give the bucket array back.
    void Destroy()
    {
        Clear();
        m_map.rehash(0);
    }

    iterator begin() { return m_map.begin(); }
    iterator end() { return m_map.end(); }
    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }
    std::size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }

    Map& GetMap() { return m_map; }
    const Map& GetMap() const { return m_map; }

private:
    Map m_map;
};

template <class V> void ClearStringKeyedMap(TStringKeyedMap<V>& map)
{
    map.Clear();
}

template <class V> void DestroyStringKeyedMap(TStringKeyedMap<V>& map)
{
    map.Destroy();
}

// For maps whose values are owned object pointers: deletes every object, then the map's content.
template <class T> void DestroyStringMapOfObjects(TStringKeyedMap<T*>& map)
{
    for (auto& entry : map)
        delete entry.second;
    map.Destroy();
}

} // namespace Orlo::CoreUtilities

namespace Orlo::Core {

// HashCString of the string's text (an empty string hashes like "").
uint64_t HashCharString(const CCharString& key);

} // namespace Orlo::Core
