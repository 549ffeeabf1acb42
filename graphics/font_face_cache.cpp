/*
 * Keeps resolved cairo faces in a least-recently-used list with a hash index over it, both guarded
 * by one mutex. A lookup turns the LOGFONTW into a key and searches under the lock; on a miss it
 * resolves the face unlocked, then locks again to store it. Because the lock is dropped in
 * between, a generation counter and a second search decide whether the new face is stored. The
 * cache and its callers hold separate references, so eviction or clearing does not take a face
 * from someone still using it.
 */
#include "graphics/font_face_cache.h"

#include <cairo.h>

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "win32/platform/font_backend.h"

namespace Orlo::Graphics {

namespace {

// Every field of a description that can change the face it resolves to.
struct CFaceKey
{
    std::u16string family;
    long height = 0;
    long width = 0;
    long weight = 0;
    unsigned char italic = 0;
    unsigned char charSet = 0;
    unsigned char pitchAndFamily = 0;

    bool operator==(const CFaceKey&) const = default;
};

// The name ends at its first zero or at LF_FACESIZE, so a completely filled array is read no
// further, and characters after the terminator cannot split one font into two keys.
CFaceKey KeyOf(const Win32::LOGFONTW& font)
{
    CFaceKey key;
    size_t length = 0;
    while (length < Win32::LF_FACESIZE && font.lfFaceName[length])
        ++length;
    key.family.assign(font.lfFaceName, length);
    key.height = font.lfHeight;
    key.width = font.lfWidth;
    key.weight = font.lfWeight;
    key.italic = font.lfItalic;
    key.charSet = font.lfCharSet;
    key.pitchAndFamily = font.lfPitchAndFamily;
    return key;
}

struct CFaceKeyHash
{
    size_t operator()(const CFaceKey& key) const
    {
        size_t hash = std::hash<std::u16string>()(key.family);
        for (long value : {key.height, key.width, key.weight, long(key.italic), long(key.charSet),
                           long(key.pitchAndFamily)})
            hash = hash * 1000003u ^ std::hash<long>()(value);
        return hash;
    }
};

struct CEntry
{
    CFaceKey key;
    cairo_font_face_t* face; // the cache's own reference
};

} // namespace

struct CFontFaceCache::Impl
{
    // A capacity of 0 becomes 1, since Insert would otherwise evict each face as soon as it was
    // stored.
    explicit Impl(size_t capacity) : capacity(capacity > 0 ? capacity : 1) {}

    // Callers hold the mutex. A new reference for the caller, or null.
    cairo_font_face_t* Find(const CFaceKey& key)
    {
        auto found = index.find(key);
        if (found == index.end())
            return nullptr;
        // Moving the node to the front leaves its iterator valid, so the index needs no update.
        order.splice(order.begin(), order, found->second);
        return cairo_font_face_reference(found->second->face);
    }

    // The mutex must be held and the key absent: for a known key, emplace would keep the older
    // index entry and leave the new node unindexed. The list adds its own reference, so the caller
    // keeps the one it passed.
    void Insert(CFaceKey key, cairo_font_face_t* face)
    {
        order.push_front({std::move(key), cairo_font_face_reference(face)});
        index.emplace(order.front().key, order.begin());
        while (order.size() > capacity) {
            // The index entry goes first because its key is read from the node that pop_back
            // destroys.
            index.erase(order.back().key);
            cairo_font_face_destroy(order.back().face);
            order.pop_back();
        }
    }

    void Clear()
    {
        index.clear();
        for (CEntry& entry : order)
            cairo_font_face_destroy(entry.face);
        order.clear();
    }

    const size_t capacity;
    mutable std::mutex mutex;
    std::list<CEntry> order; // most recently used first
    std::unordered_map<CFaceKey, std::list<CEntry>::iterator, CFaceKeyHash> index;
    // Counts clears: a face resolved across one is not kept.
    unsigned generation = 0;
};

CFontFaceCache::CFontFaceCache(size_t capacity) : m_impl(std::make_unique<Impl>(capacity)) {}

CFontFaceCache::~CFontFaceCache()
{
    m_impl->Clear();
}

cairo_font_face_t* CFontFaceCache::GetFace(const Win32::LOGFONTW& font)
{
    CFaceKey key = KeyOf(font);
    unsigned generation = 0;
    {
        std::lock_guard lock(m_impl->mutex);
        if (cairo_font_face_t* face = m_impl->Find(key))
            return face;
        generation = m_impl->generation;
    }
    // Resolved unlocked: fontconfig is slow, and other descriptions need not wait for it.
    cairo_font_face_t* face = Win32::Platform::CreateFontFace(font);
    if (!face)
        return nullptr;
    std::lock_guard lock(m_impl->mutex);
    // A clear ran while this face was being resolved, so it may come from the old font set: the
    // caller gets it, the cache does not.
    if (generation != m_impl->generation)
        return face;
    // Another thread may have stored the same description meanwhile; its face wins, so the callers
    // share one.
    if (cairo_font_face_t* raced = m_impl->Find(key)) {
        cairo_font_face_destroy(face);
        return raced;
    }
    m_impl->Insert(std::move(key), face);
    return face;
}

cairo_font_face_t* CFontFaceCache::GetFace(Win32::HFONT font)
{
    Win32::LOGFONTW logFont{};
    // GetObjectW returns the number of bytes it wrote; anything but a whole LOGFONTW counts as no
    // font.
    if (!font || Win32::GetObjectW(font, sizeof logFont, &logFont) != sizeof logFont)
        return nullptr;
    return GetFace(logFont);
}

void CFontFaceCache::Clear()
{
    std::lock_guard lock(m_impl->mutex);
    ++m_impl->generation;
    m_impl->Clear();
}

size_t CFontFaceCache::GetSize() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->order.size();
}

size_t CFontFaceCache::GetCapacity() const
{
    return m_impl->capacity;
}

CFontFaceCache& CFontFaceCache::GetInstance()
{
    static CFontFaceCache cache;
    return cache;
}

} // namespace Orlo::Graphics
