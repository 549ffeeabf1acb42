/*
 * Keeps decoded, masked and scaled bitmaps and SVG documents in three maps, keyed by path, scale
 * and memory share, and builds the resource objects that draw them. A Get call answers from its
 * map or runs the matching Load call; loaders call Get again for the pictures they build on, so
 * the lock must let the same thread enter repeatedly. The map and the caller hold separate
 * references, and the byte totals move with the entries. Resources return to their manager for
 * copies at device resolution and fall back on what they hold themselves.
 */
#include "graphics/resources_manager.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/work_clock.h"
#include "graphics/draw_surface.h"
#include "win32/image_budget.h"

namespace Orlo::Graphics {

namespace {

constexpr uint64_t kFNVOffset = 14695981039346656037ull;
constexpr uint64_t kFNVPrime = 1099511628211ull;

uint64_t FNV1a(const void* data, size_t size)
{
    uint64_t hash = kFNVOffset;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= kFNVPrime;
    }
    return hash;
}

// The result is a further reference with its own object, which its holder deletes; the pixels stay
// shared.
ISharedBitmap* ShareOrNull(const ISharedBitmap* bitmap)
{
    return bitmap ? bitmap->Share() : nullptr;
}

// The bitmaps made here are CDIBBitmaps, which are shared bitmaps.
ISharedBitmap* AsShared(IBitmap* bitmap)
{
    if (!bitmap)
        return nullptr;
    if (auto* shared = dynamic_cast<ISharedBitmap*>(bitmap))
        return shared;
    // The caller has handed over the bitmap, so one that cannot be shared is deleted rather than
    // leaked.
    delete bitmap;
    return nullptr;
}

double Brightness(const Core::CColor& c)
{
    // Green weighs double: red 100, green 40 and blue 20 give (20 + 80 + 100) / 4 = 50 before
    // scaling.
    return double(float((c.blue + 2 * c.green + c.red) >> 2) * kColorByteScale);
}

bool BitmapHit(const IBitmap& bitmap, const Core::C2DPoint& point)
{
    const Core::C2DSize size = bitmap.GetSize();
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return false;
    // Hits depend on brightness and not on alpha, so a black pixel misses even where the picture
    // is opaque.
    return Brightness(GetPixelColor(bitmap, point)) > 0.2;
}

// Bits that cannot be read as 32-bit pixels give true, the cautious answer, and readable tells the
// caller that nothing was examined. Rows of 32-bit pixels need no padding, so the image is scanned
// as one run.
bool AnyTranslucentPixel(const IBitmap& bitmap, bool& readable)
{
    const auto* pixels = static_cast<const uint32_t*>(bitmap.GetBits());
    readable = pixels && bitmap.GetBitsPerPixel() == 32;
    if (!readable)
        return true;
    const Core::C2DSize size = bitmap.GetSize();
    for (size_t i = 0, n = size_t(size.width) * size_t(size.height); i < n; ++i)
        if ((pixels[i] >> 24) != 255)
            return true;
    return false;
}

} // namespace

bool CGraphicResourceKey::operator==(const CGraphicResourceKey& other) const
{
    // Shares are compared by identity, so the same file loaded under two memory shares makes two
    // entries.
    return scale == other.scale && share == other.share &&
           std::strcmp(path.GetString(), other.path.GetString()) == 0;
}

std::size_t CGraphicResourceKeyHash::operator()(const CGraphicResourceKey& key) const
{
    const uint64_t h = FNV1a(key.path.GetString(), size_t(key.path.GetLength()));
    double scale = key.scale == 0 ? 0.0 : key.scale; // -0 hashes like 0
    uint8_t bytes[8];
    std::memcpy(bytes, &scale, 8);
    // The key held in the map keeps its share alive, so the address cannot pass to another share
    // while the entry exists.
    const uint64_t b = FNV1a(bytes, 8) ^ uint64_t(reinterpret_cast<uintptr_t>(key.share.get()));
    return std::size_t(h ^ (b + 0x9e3779b9ull + (h << 6) + (h >> 2)));
}

int64_t GetBitmapBytes(const IBitmap* bitmap)
{
    if (!bitmap)
        return 0;
    const Core::C2DSize size = bitmap->GetSize();
    // Computed in 64 bits so that large pictures do not overflow int. 100x50 at 32 bits is 20000
    // bytes; row padding is left out. Additions to the totals and subtractions from them use this
    // same figure, so they cancel out.
    return int64_t(size.width) * int64_t(size.height) * int64_t(bitmap->GetBitsPerPixel()) / 8;
}

namespace {

// Halves away from zero, saturating to int (a NaN gives 0).
int RoundSaturated(double value)
{
    const double rounded = value < 0 ? value - 0.5 : value + 0.5;
    // Written as a negated comparison so that a NaN, which fails the test inside, enters this
    // branch.
    if (!(rounded > double(INT_MIN)))
        return std::isnan(rounded) ? 0 : INT_MIN;
    if (rounded >= double(INT_MAX))
        return INT_MAX;
    return int(rounded);
}

} // namespace

// The scale is kept when it already gives the target pixels; otherwise the longer side sets it. A
// 10x5 picture at scale 2.5, requested as 13x6 at zoom 2, should be 26 wide but would be 25, so
// the result is 26 / 10 = 2.6. The other side may then still miss its target. Zero sizes and
// non-finite input return the scale unchanged, which also keeps the divisions below valid.
double CorrectScaleForPixelSize(double scale, double zoom, double resourceWidth, double resourceHeight,
                                const Core::C2DSize& requestedSize)
{
    if (requestedSize.width == 0 || requestedSize.height == 0 || resourceWidth == 0 || resourceHeight == 0 ||
        !std::isfinite(scale) || !std::isfinite(zoom) || !std::isfinite(resourceWidth) ||
        !std::isfinite(resourceHeight))
        return scale;
    const int targetWidth = RoundSaturated(requestedSize.width * zoom);
    const int targetHeight = RoundSaturated(requestedSize.height * zoom);
    if (RoundSaturated(resourceWidth * scale) == targetWidth &&
        RoundSaturated(resourceHeight * scale) == targetHeight)
        return scale;
    return resourceWidth > resourceHeight ? targetWidth / resourceWidth : targetHeight / resourceHeight;
}

double CorrectScaleForPixelSize(double scale, double zoom, const Core::C2DSize& resourceSize,
                                const Core::C2DSize& requestedSize)
{
    return CorrectScaleForPixelSize(scale, zoom, double(resourceSize.width), double(resourceSize.height),
                                    requestedSize);
}

bool IsSVGPath(const char* path)
{
    const char* extension = FindPathExtension(path);
    // The match is exact and case-sensitive, so .SVG is treated as another kind of picture.
    return extension && std::strcmp(extension, ".svg") == 0;
}

// The base ------------------------------------------------------------------------------------------

CGraphicResourcesManagerBase::CGraphicResourcesManagerBase() : m_bitmaps(16), m_images(16), m_svgs(16)
{
    m_bitmaps.max_load_factor(1.0f);
    m_images.max_load_factor(1.0f);
}

// Resources made here call back into their manager when they draw, so it has to exist as long as
// they are drawn. Bitmaps and documents they hold survive the purge through their own references.
CGraphicResourcesManagerBase::~CGraphicResourcesManagerBase()
{
    Core::CScopedLock lock(m_lock);
    PurgeAll();
}

// Lets a scoped lock be taken on the manager itself, as GetScaledFromCache does, and so be held
// across several calls.
void CGraphicResourcesManagerBase::Lock()
{
    m_lock.Lock();
}

void CGraphicResourcesManagerBase::Unlock()
{
    m_lock.Unlock();
}

int64_t CGraphicResourcesManagerBase::GetCachedBytes() const
{
    return m_bitmapBytes + m_imageBytes;
}

// A found entry may hold null: that is a remembered failure, answered without another load. On a
// miss the caller receives the loaded reference itself, and the map gets a second one.
ISharedBitmap* CGraphicResourcesManagerBase::GetMonochromeBitmap(const char* path, double scale)
{
    Core::CScopedLock lock(m_lock);
    if (!path || !*path)
        return nullptr;
    CGraphicResourceKey key{path, scale, GetKeyShare()};
    if (auto found = m_bitmaps.find(key); found != m_bitmaps.end())
        return ShareOrNull(found->second);
    ISharedBitmap* loaded = LoadMonochromeBitmap(key);
    if (!loaded && !KeepsRefusal(key))
        return nullptr;
    auto [it, inserted] = m_bitmaps.emplace(key, nullptr);
    if (inserted) {
        it->second = ShareOrNull(loaded);
        m_bitmapBytes += GetBitmapBytes(it->second);
    }
    return loaded;
}

ISharedBitmap* CGraphicResourcesManagerBase::GetAlphaMask(const char* path, double scale)
{
    Core::CScopedLock lock(m_lock);
    if (!path || !*path)
        return nullptr;
    CGraphicResourceKey key{path, scale, GetKeyShare()};
    // The suffix keeps the mask apart from the monochrome bitmap of the same path and scale, as
    // both live in m_bitmaps. The loader below receives the plain path.
    key.path.Append(":alpha");
    if (auto found = m_bitmaps.find(key); found != m_bitmaps.end())
        return ShareOrNull(found->second);
    ISharedBitmap* loaded = LoadAlphaMask({path, scale, key.share});
    if (!loaded && !KeepsRefusal(key))
        return nullptr;
    auto [it, inserted] = m_bitmaps.emplace(key, nullptr);
    if (inserted) {
        it->second = ShareOrNull(loaded);
        m_bitmapBytes += GetBitmapBytes(it->second);
    }
    return loaded;
}

ISharedBitmap* CGraphicResourcesManagerBase::GetImage(const char* path, double scale, bool* hasTransparency)
{
    Core::CScopedLock lock(m_lock);
    if (hasTransparency)
        *hasTransparency = false;
    if (!path || !*path)
        return nullptr;
    CGraphicResourceKey key{path, scale, GetKeyShare()};
    if (auto found = m_images.find(key); found != m_images.end()) {
        if (found->second.bitmap && hasTransparency)
            *hasTransparency = found->second.hasTransparency;
        return ShareOrNull(found->second.bitmap);
    }
    bool flag = false;
    ISharedBitmap* loaded = LoadImage(key, &flag);
    // The flag is stored beside the bitmap for later hits. A failure that is not to be remembered
    // yields the end iterator, which the false in the pair keeps from being used.
    auto [it, inserted] = loaded || KeepsRefusal(key) ? m_images.emplace(key, CImageEntry{nullptr, flag})
                                                      : std::pair{m_images.end(), false};
    if (inserted) {
        it->second.bitmap = ShareOrNull(loaded);
        m_imageBytes += GetBitmapBytes(it->second.bitmap);
    }
    if (hasTransparency)
        *hasTransparency = flag;
    return loaded;
}

ISharedBitmap* CGraphicResourcesManagerBase::GetMaskedImage(const char* path, const char* maskPath, double scale,
                                                             bool* hasTransparency)
{
    Core::CScopedLock lock(m_lock);
    if (!maskPath || !*maskPath)
        return GetImage(path, scale, hasTransparency);
    if (!path || !*path)
        return nullptr;
    CGraphicResourceKey key{path, scale, GetKeyShare()};
    key.path.Append("<+>");
    key.path.Append(maskPath);
    if (auto found = m_images.find(key); found != m_images.end()) {
        if (found->second.bitmap && hasTransparency)
            *hasTransparency = found->second.hasTransparency;
        return ShareOrNull(found->second.bitmap);
    }
    bool doNotCache = false;
    bool flag = false;
    ISharedBitmap* loaded = LoadMaskedImage(path, maskPath, &doNotCache, scale, &flag);
    // The loader sets doNotCache when it falls back to the unmasked picture; storing that here
    // would hide the mask from later calls.
    if (!doNotCache && (loaded || KeepsRefusal(key))) {
        auto [it, inserted] = m_images.emplace(key, CImageEntry{nullptr, flag});
        if (inserted) {
            it->second.bitmap = ShareOrNull(loaded);
            m_imageBytes += GetBitmapBytes(it->second.bitmap);
        }
    }
    if (hasTransparency)
        *hasTransparency = flag;
    return loaded;
}

SVGHolder* CGraphicResourcesManagerBase::GetSVG(const char* path)
{
    Core::CScopedLock lock(m_lock);
    if (!path || !*path)
        return nullptr;
    // A document is not tied to a scale, so the key holds 1.0 whatever size is drawn from it.
    const CGraphicResourceKey key{path, 1.0, GetKeyShare()};
    if (auto found = m_svgs.find(key); found != m_svgs.end()) {
        if (found->second)
            found->second->AddRef();
        return found->second;
    }
    std::unique_ptr<IConstSVGImage> document(LoadSVG(path));
    if (!document) {
        if (KeepsRefusal(key))
            m_svgs.emplace(key, nullptr);
        return nullptr;
    }
    // Counted atomically: resources may release their documents on another thread than the cache's.
    SVGHolder* holder = new Core::MTRefCountItem<const IConstSVGImage*>(document.release());
    // The first reference goes to the caller; the map takes a second one if the entry was really
    // made.
    if (m_svgs.emplace(key, holder).second)
        holder->AddRef();
    return holder;
}

IConstSVGImage* CGraphicResourcesManagerBase::LoadSVG(const char* path)
{
    return CreateSVGImageFromFile(path);
}

namespace {

// Copies made from a decoded picture (scaled, masked) are held to the bounds of decoded images too:
// a zoom or a mask would otherwise multiply what a skin's images take.
bool MayCopy(const IBitmap& source)
{
    const Core::C2DSize size = source.GetSize();
    return size.width >= 0 && size.height >= 0 &&
           Win32::TakeDecodedImage(uint64_t(size.width), uint64_t(size.height));
}

bool MayScale(const IBitmap& source, double scale)
{
    const Core::C2DSize size = source.GetSize();
    // The size is worked out in doubles and checked before the casts, since converting a NaN, an
    // infinity or a negative size to uint64_t is undefined. A NaN fails the first tests, an
    // infinite size the later ones.
    const double width = std::round(size.width * scale);
    const double height = std::round(size.height * scale);
    return width >= 0.0 && height >= 0.0 && width < 4294967296.0 && height < 4294967296.0 &&
           Win32::TakeDecodedImage(uint64_t(width), uint64_t(height));
}

} // namespace

// Makes a scaled copy from a cached entry at scale 1.0 and does not load anything itself: without
// that entry the result is null, and a bitmap resource then draws what it holds. A hit is returned
// as stored, null included.
ISharedBitmap* CGraphicResourcesManagerBase::DeriveScaled(const char* path, double scale, bool bitmapMap)
{
    Core::CScopedLock lock(m_lock);
    if (!path || !*path)
        return nullptr;
    const CGraphicResourceKey key{path, scale, GetKeyShare()};
    const CGraphicResourceKey one{path, 1.0, key.share};
    if (bitmapMap) {
        auto found = m_bitmaps.find(key);
        if (found != m_bitmaps.end() || scale == 1.0)
            return found != m_bitmaps.end() ? ShareOrNull(found->second) : nullptr;
        auto base = m_bitmaps.find(one);
        if (base == m_bitmaps.end() || !base->second || !MayScale(*base->second, scale))
            return nullptr;
        ISharedBitmap* scaled = AsShared(CreateScaledBitmap(*base->second, scale));
        auto [it, inserted] = m_bitmaps.emplace(key, nullptr);
        if (inserted) {
            it->second = ShareOrNull(scaled);
            m_bitmapBytes += GetBitmapBytes(it->second);
        }
        return scaled;
    }
    auto found = m_images.find(key);
    if (found != m_images.end() || scale == 1.0)
        return found != m_images.end() ? ShareOrNull(found->second.bitmap) : nullptr;
    auto base = m_images.find(one);
    if (base == m_images.end() || !base->second.bitmap || !MayScale(*base->second.bitmap, scale))
        return nullptr;
    ISharedBitmap* scaled = AsShared(CreateScaledBitmap(*base->second.bitmap, scale));
    // Read before the insertion: emplace may rehash the map, which invalidates the iterator base.
    const bool flag = base->second.hasTransparency;
    auto [it, inserted] = m_images.emplace(key, CImageEntry{nullptr, flag});
    if (inserted) {
        it->second.bitmap = ShareOrNull(scaled);
        m_imageBytes += GetBitmapBytes(it->second.bitmap);
    }
    return scaled;
}

// Drops entries whose sole reference is the map's own; pictures in use stay and can serve as the
// base for scaled copies. Null entries stay as well, so remembered failures survive. The caller
// holds the lock.
void CGraphicResourcesManagerBase::PurgeUnshared()
{
    for (auto it = m_bitmaps.begin(); it != m_bitmaps.end();) {
        if (it->second && it->second->GetReferenceCount() == 1) {
            m_bitmapBytes -= GetBitmapBytes(it->second);
            delete it->second;
            it = m_bitmaps.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_images.begin(); it != m_images.end();) {
        if (it->second.bitmap && it->second.bitmap->GetReferenceCount() == 1) {
            m_imageBytes -= GetBitmapBytes(it->second.bitmap);
            delete it->second.bitmap;
            it = m_images.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_svgs.begin(); it != m_svgs.end();) {
        if (it->second && it->second->GetRefCount() == 1) {
            it->second->Release();
            it = m_svgs.erase(it);
        } else {
            ++it;
        }
    }
}

// Gives up the map's references whether or not others remain; other holders keep their pictures,
// but a later request loads again. The totals can be set to 0 because the maps behind them are
// empty.
void CGraphicResourcesManagerBase::PurgeAll()
{
    for (auto& entry : m_bitmaps)
        delete entry.second;
    m_bitmaps.clear();
    for (auto& entry : m_images)
        delete entry.second.bitmap;
    m_images.clear();
    m_bitmapBytes = 0;
    m_imageBytes = 0;
    for (auto& entry : m_svgs)
        if (entry.second)
            entry.second->Release();
    m_svgs.clear();
}

// Null entries added nothing to the byte totals, so removing them needs no correction there. The
// next request for such a key loads again.
void CGraphicResourcesManagerBase::ForgetRefusals()
{
    Core::CScopedLock lock(m_lock);
    std::erase_if(m_bitmaps, [](const auto& entry) { return !entry.second; });
    std::erase_if(m_images, [](const auto& entry) { return !entry.second.bitmap; });
    std::erase_if(m_svgs, [](const auto& entry) { return !entry.second; });
}

void CGraphicResourcesManagerBase::Purge(bool all)
{
    Core::CScopedLock lock(m_lock);
    if (all)
        PurgeAll();
    else
        PurgeUnshared();
}

void CGraphicResourcesManagerBase::Trim()
{
    Core::CScopedLock lock(m_lock);
    // Over the limit, everything unshared goes, not just enough to get below it. Pictures in use
    // can keep the total above the limit.
    if (m_bitmapBytes + m_imageBytes > m_memoryLimit)
        PurgeUnshared();
}

void CGraphicResourcesManagerBase::SetMemoryLimit(int64_t bytes)
{
    Core::CScopedLock lock(m_lock);
    m_memoryLimit = bytes;
}

namespace {

// SVG pictures are rasterised at the asked scale and drawn 1:1; other pictures are fetched at
// scale 1 and drawn scaled.
void LoadAndDrawScales(const char* path, double scale, double& load, double& draw)
{
    load = 1.0;
    draw = scale;
    // An SVG at scale 2 gets load 2 and draw 1; at 0.5 it is loaded at 1 and drawn at 0.5, as
    // other pictures are.
    if (IsSVGPath(path) && scale > 1.0) {
        load = scale;
        draw = 1.0;
    }
}

} // namespace

ISharedImageResource* CGraphicResourcesManagerBase::CreateBitmapMapResource(const char* path, double scale,
                                                                            bool alphaMask)
{
    double load = 1;
    double draw = 1;
    LoadAndDrawScales(path, scale, load, draw);
    ISharedBitmap* bitmap = alphaMask ? GetAlphaMask(path, load) : GetMonochromeBitmap(path, load);
    if (!bitmap)
        return nullptr;
    return new CSharedBitmapResource(bitmap, draw, false, this, path, load, true);
}

ISharedImageResource* CGraphicResourcesManagerBase::CreateMonochromeBitmapResource(const char* path, double scale)
{
    return CreateBitmapMapResource(path, scale, false);
}

ISharedImageResource* CGraphicResourcesManagerBase::CreateAlphaMaskResource(const char* path, double scale)
{
    return CreateBitmapMapResource(path, scale, true);
}

// Hands the reference from the cache to the new resource. An SVG stays a document that is drawn
// directly; another picture keeps its bitmap at scale 1.0 and carries the requested scale as its
// draw scale.
ISharedImageResource* CGraphicResourcesManagerBase::CreateImageResource(const char* path, double scale)
{
    if (IsSVGPath(path)) {
        SVGHolder* holder = GetSVG(path);
        return holder ? new CSharedSVGResource(holder, scale, this, path) : nullptr;
    }
    bool flag = false;
    ISharedBitmap* bitmap = GetImage(path, 1.0, &flag);
    if (!bitmap)
        return nullptr;
    return new CSharedBitmapResource(bitmap, scale, flag, this, path, 1.0, false);
}

ISharedImageResource* CGraphicResourcesManagerBase::CreateMaskedImageResource(const char* path, const char* maskPath,
                                                                              double scale)
{
    if (!maskPath || !*maskPath)
        return CreateImageResource(path, scale);
    double load = 1;
    double draw = 1;
    LoadAndDrawScales(path, scale, load, draw);
    bool flag = false;
    ISharedBitmap* bitmap = GetMaskedImage(path, maskPath, load, &flag);
    if (!bitmap)
        return nullptr;
    // Must match the key GetMaskedImage builds, or scaled copies would not find their base entry.
    Core::CCharString keyPath(path);
    keyPath.Append("<+>");
    keyPath.Append(maskPath);
    return new CSharedBitmapResource(bitmap, draw, flag, this, keyPath.GetString(), load, false);
}

// The file loader ---------------------------------------------------------------------------------------

CGraphicResourcesManager::~CGraphicResourcesManager()
{
    Purge(true);
}

std::shared_ptr<Core::CMemoryShare> CGraphicResourcesManager::GetKeyShare()
{
    // The calling thread's share becomes part of the key, so threads with different shares do not
    // see each other's entries.
    return Core::GetThreadMemoryShare();
}

bool CGraphicResourcesManager::KeepsRefusal(const CGraphicResourceKey& key)
{
    // Failures are remembered when the thread has neither a memory share nor a current work turn;
    // otherwise the next request tries again.
    return !key.share && !Core::CWorkTurn::Current();
}

ISharedBitmap* CGraphicResourcesManager::GetScaledFromCache(const char* path, double scale, bool bitmapMap)
{
    Core::CScopedLock lock(*this);
    if (!path || !*path)
        return nullptr;
    if (!bitmapMap && IsSVGPath(path))
        return GetImage(path, scale, nullptr); // rasterised at exactly that scale
    return DeriveScaled(path, scale, bitmapMap);
}

ISharedBitmap* CGraphicResourcesManager::LoadImage(const CGraphicResourceKey& key, bool* hasTransparency)
{
    const char* path = key.path.GetString();
    if (IsSVGPath(path)) {
        SVGHolder* holder = GetSVG(path);
        if (!holder)
            return nullptr;
        Win32::HBITMAP bitmap = holder->Get()->RenderToBitmap(key.scale, hasTransparency);
        holder->Release();
        return bitmap ? new CSharedBitmap(bitmap) : nullptr;
    }
    if (key.scale != 1.0) {
        // The request for scale 1.0 goes through the cache, so one decoded picture can serve
        // several scales, and the recursion ends there. The transparency flag of the original
        // serves the copy too.
        std::unique_ptr<ISharedBitmap> one(GetImage(path, 1.0, hasTransparency));
        // The scaled copy counts in the skin's memory share as the decoded picture did.
        return one && MayScale(*one, key.scale) ? AsShared(CreateScaledBitmap(*one, key.scale)) : nullptr;
    }
    Win32::HBITMAP bitmap = LoadImageFile(path, hasTransparency);
    return bitmap ? new CSharedBitmap(bitmap) : nullptr;
}

ISharedBitmap* CGraphicResourcesManager::LoadMonochromeBitmap(const CGraphicResourceKey& key)
{
    std::unique_ptr<ISharedBitmap> image(GetImage(key.path.GetString(), key.scale, nullptr));
    if (!image)
        return nullptr;
    auto mono = std::make_unique<CDIBBitmap>(image->GetSize(), 1);
    // cairo's one-bit alpha format records the painted picture's coverage.
    if (std::unique_ptr<IDrawSurface> surface(mono->CreateDrawSurface()); surface) {
        surface->GetSource().SetBitmap(*image, 0, 0, 0, 4);
        surface->Paint();
    }
    return mono.release();
}

ISharedBitmap* CGraphicResourcesManager::LoadAlphaMask(const CGraphicResourceKey& key)
{
    // An opaque picture gets no mask: the answer is null, the same as for a picture that fails to
    // load.
    bool transparent = false;
    std::unique_ptr<ISharedBitmap> image(GetImage(key.path.GetString(), key.scale, &transparent));
    // The mask is made through a full copy of the picture: it counts as one more.
    if (!image || !transparent || !MayCopy(*image))
        return nullptr;
    // The mask's rows of 8-bit pixels count in the skin's memory share as the decoded picture
    // did: a quarter of its 32-bit width, rounded up as the rows are.
    const Core::C2DSize size = image->GetSize();
    // 10 pixels of 8 bits count as (10 + 3) / 4 = 3 pixels of 32 bits, or 12 bytes.
    if (size.width < 0 || size.height < 0 ||
        !Win32::TakeDecodedImage((uint64_t(size.width) + 3) / 4, uint64_t(size.height)))
        return nullptr;
    return AsShared(CreateAlphaMaskBitmap(*image));
}

ISharedBitmap* CGraphicResourcesManager::LoadMaskedImage(const char* path, const char* maskPath, bool* doNotCache,
                                                         double scale, bool* hasTransparency)
{
    bool flag = false;
    std::unique_ptr<ISharedBitmap> image(GetImage(path, scale, &flag));
    ISharedBitmap* result = nullptr;
    if (image) {
        std::unique_ptr<ISharedBitmap> mask(GetImage(maskPath, scale, nullptr));
        // The picture the two make is one more.
        if (mask && MayCopy(*image)) {
            result = AsShared(CombineColorAndMask(*image, *mask));
            // The combination counts as transparent whatever the two pictures are; the fallback
            // below keeps the flag of the plain picture.
            flag = true;
        } else {
            result = image.release();
            *doNotCache = true;
        }
    }
    *hasTransparency = flag;
    return result;
}

// Bitmap resources --------------------------------------------------------------------------------------

CSharedBitmapResource::CSharedBitmapResource(ISharedBitmap* bitmap, double drawScale, bool hasTransparency,
                                             IGraphicResourcesManager* owner, const char* keyPath, double loadScale,
                                             bool fromBitmapMap)
    : m_fromBitmapMap(fromBitmapMap), m_loadScale(loadScale), m_bitmap(bitmap), m_drawScale(drawScale),
      m_hasTransparency(hasTransparency), m_owner(owner), m_keyPath(keyPath)
{
}

CSharedBitmapResource::~CSharedBitmapResource() = default;

Core::C2DSize CSharedBitmapResource::GetSize() const
{
    // The bitmap was already made at the load scale: only the draw scale applies. (Counting the
    // load scale again squared the size of SVG masks fetched above scale 1.)
    const Core::C2DSize size = m_bitmap ? m_bitmap->GetSize() : Core::C2DSize();
    return {RoundToInt(size.width * m_drawScale), RoundToInt(size.height * m_drawScale)};
}

double CSharedBitmapResource::AdjustToPixelGrid(double scale, double deviceScale) const
{
    const Core::C2DSize size = GetSize();
    if (size.width == 0 || size.height == 0 || !m_bitmap)
        return scale;
    // Sizes of the picture at scale 1, which the scale is relative to.
    return CorrectScaleForPixelSize(scale, deviceScale, m_bitmap->GetSize().width / m_loadScale,
                                    m_bitmap->GetSize().height / m_loadScale, size);
}

ISharedBitmap* CSharedBitmapResource::GetBitmap(double deviceScale)
{
    const double t = AdjustToPixelGrid(m_loadScale * m_drawScale * deviceScale, deviceScale);
    if (m_owner)
        return m_owner->GetScaledFromCache(m_keyPath.GetString(), t, m_fromBitmapMap);
    // t is relative to the picture at scale 1. Without an owner the copy comes from m_bitmap,
    // which already contains the load scale, so that is divided out: t = 3 with load scale 2
    // enlarges by 1.5.
    return m_bitmap && MayScale(*m_bitmap, t / m_loadScale) ? AsShared(CreateScaledBitmap(*m_bitmap, t / m_loadScale))
                                                            : nullptr;
}

void CSharedBitmapResource::Draw(IDrawSurface& surface)
{
    const auto [sx, sy] = surface.GetDeviceScale();
    const Core::C2DSize size = GetSize();
    const double dw = size.width * sx;
    const double dh = size.height * sx;
    if (sx == sy && std::floor(dw) == dw && std::floor(dh) == dh && RoundToInt(dw) <= 32767 &&
        RoundToInt(dh) <= 32767) {
        const Core::C2DSize device(RoundToInt(dw), RoundToInt(dh));
        // The copy is kept while its size fits; a null answer is asked for again at the next draw.
        if (!m_deviceBitmap || m_deviceBitmap->GetSize() != device)
            m_deviceBitmap.reset(GetBitmap(sx));
    }
    const IBitmap* bitmap = m_deviceBitmap ? m_deviceBitmap.get() : m_bitmap.get();
    if (!bitmap)
        return;
    const Core::C2DSize b = bitmap->GetSize();
    if (b.width == 0 || b.height == 0)
        return;
    surface.Save();
    // Whichever bitmap was chosen is brought to the nominal size: 60 pixels for a size of 30 give
    // 0.5, and at device scale 2 one bitmap pixel meets one device pixel.
    surface.GetTransform().Scale(double(size.width) / b.width, double(size.height) / b.height);
    surface.GetSource().SetBitmap(*bitmap, 0, 0, m_padEdges ? 3 : 0, 4);
    surface.GetPath().Rectangle(0, 0, b.width, b.height);
    surface.Clip();
    if (m_opacity == 1.0)
        surface.Paint();
    else
        surface.PaintWithAlpha(m_opacity);
    surface.Restore();
}

bool CSharedBitmapResource::HitTest(const Core::C2DPoint& point)
{
    if (!m_bitmap)
        return false;
    // Tests the original bitmap, so the answer does not change with the screen: at draw scale 2, x
    // = 10 reads pixel 5.
    Core::C2DPoint p = point;
    if (m_drawScale != 1.0 && m_drawScale != 0) {
        p.x = RoundToInt(point.x * (1.0 / m_drawScale));
        p.y = RoundToInt(point.y * (1.0 / m_drawScale));
    }
    return BitmapHit(*m_bitmap, p);
}

bool CSharedBitmapResource::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

bool CSharedBitmapResource::HasTransparency()
{
    return m_hasTransparency;
}

void CSharedBitmapResource::SetPadEdges(bool pad)
{
    m_padEdges = pad;
}

uintptr_t CSharedBitmapResource::GetSourceId() const
{
    return m_bitmap ? reinterpret_cast<uintptr_t>(m_bitmap->GetHandle()) : 0;
}

// SVG resources -----------------------------------------------------------------------------------------

CSharedSVGResource::CSharedSVGResource(SVGHolder* holder, double scale, IGraphicResourcesManager* owner,
                                       const char* keyPath)
    : m_holder(holder), m_scale(scale), m_owner(owner), m_keyPath(keyPath)
{
    // The holder must not be null. Its reference passes to this object, and the destructor
    // releases it.
    const IConstSVGImage* document = m_holder->Get();
    m_size = {RoundToInt(document->GetWidth() * scale), RoundToInt(document->GetHeight() * scale)};
}

CSharedSVGResource::~CSharedSVGResource()
{
    m_hitTestBitmap.reset();
    m_holder->Release();
}

Core::C2DSize CSharedSVGResource::GetSize() const
{
    return m_size;
}

void CSharedSVGResource::Draw(IDrawSurface& surface)
{
    const IConstSVGImage* document = m_holder->Get();
    // The size was rounded, so the ratio can differ slightly from m_scale: a width of 10.4 at
    // scale 1 becomes 10 and is drawn at 10 / 10.4. The transform is left changed, so a caller
    // that goes on drawing must save and restore the surface.
    if (document->GetWidth() > 0 && document->GetHeight() > 0)
        surface.GetTransform().Scale(m_size.width / document->GetWidth(), m_size.height / document->GetHeight());
    document->Draw(surface);
}

ISharedBitmap* CSharedSVGResource::GetBitmap(double deviceScale)
{
    if (m_owner)
        if (ISharedBitmap* cached = m_owner->GetScaledFromCache(m_keyPath.GetString(), deviceScale * m_scale, false))
            return cached;
    Win32::HBITMAP bitmap = m_holder->Get()->RenderToBitmap(deviceScale * m_scale, nullptr);
    return bitmap ? new CSharedBitmap(bitmap) : nullptr;
}

void CSharedSVGResource::MakeHitTestBitmap()
{
    if (m_hitTestBitmap)
        return;
    // Device scale 1.0 makes one pixel match one unit of m_size, so points need no conversion.
    // Until the pixels can be read the picture counts as transparent, and a failed rendering is
    // tried again at the next call.
    m_hitTestBitmap.reset(GetBitmap(1.0));
    m_hasTransparency = true;
    if (m_hitTestBitmap) {
        bool readable = false;
        const bool translucent = AnyTranslucentPixel(*m_hitTestBitmap, readable);
        if (readable)
            m_hasTransparency = translucent;
    }
}

bool CSharedSVGResource::HitTest(const Core::C2DPoint& point)
{
    if (point.x < 0 || point.y < 0 || point.x >= m_size.width || point.y >= m_size.height)
        return false;
    MakeHitTestBitmap();
    return m_hitTestBitmap && BitmapHit(*m_hitTestBitmap, point);
}

bool CSharedSVGResource::SetOpacity(double)
{
    // The document is drawn without an opacity, so the request is refused and CImageGraphics goes
    // back to 1.0.
    return false;
}

bool CSharedSVGResource::HasTransparency()
{
    MakeHitTestBitmap();
    return m_hasTransparency;
}

void CSharedSVGResource::SetPadEdges(bool) {}

uintptr_t CSharedSVGResource::GetSourceId() const
{
    // Resources of different scales over one cached document give the same id.
    return reinterpret_cast<uintptr_t>(m_holder->Get());
}

} // namespace Orlo::Graphics
