#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/char_string.h"
#include "core/locks.h"
#include "core/memory_share.h"
#include "core/ref_count.h"
#include "core/string_hash.h"
#include "graphics/bitmap.h"
#include "graphics/image_catalog.h"
#include "graphics/svg_image.h"

namespace Orlo::Graphics {

// The picture cache: pictures by (path, scale), derived scales, shared references, purging and
// trimming. Every getter returns a new reference the caller deletes, or null.
class IGraphicResourcesManager : public virtual Core::ILock
{
public:
    virtual ISharedBitmap* GetMonochromeBitmap(const char* path, double scale) = 0;
    virtual ISharedBitmap* GetAlphaMask(const char* path, double scale) = 0;
    virtual ISharedBitmap* GetImage(const char* path, double scale, bool* hasTransparency) = 0;
    virtual ISharedBitmap* GetMaskedImage(const char* path, const char* maskPath, double scale,
                                          bool* hasTransparency) = 0;
    virtual ISharedImageResource* CreateMonochromeBitmapResource(const char* path, double scale) = 0;
    virtual ISharedImageResource* CreateAlphaMaskResource(const char* path, double scale) = 0;
    virtual ISharedImageResource* CreateImageResource(const char* path, double scale) = 0;
    virtual ISharedImageResource* CreateMaskedImageResource(const char* path, const char* maskPath, double scale) = 0;
    // A cached picture, or one derived from the cached scale-1 picture, without reading files.
    virtual ISharedBitmap* GetScaledFromCache(const char* path, double scale, bool bitmapMap) = 0;
    virtual void Purge(bool all) = 0;
    virtual void Trim() = 0;
    virtual void SetMemoryLimit(int64_t bytes) = 0;
};

// Equal when the paths are equal byte for byte, the scales compare equal and the shares are one.
struct CGraphicResourceKey
{
    Core::CCharString path;
    double scale = 1.0;
    // The memory share its picture or document counts in (null: none), kept while the entry
    // lives so that no later share takes its place.
    std::shared_ptr<Core::CMemoryShare> share = nullptr;

    bool operator==(const CGraphicResourceKey& other) const;
};

struct CGraphicResourceKeyHash
{
    std::size_t operator()(const CGraphicResourceKey& key) const;
};

using SVGHolder = Core::IRefCountItem<const IConstSVGImage*>;

// The cache logic; how a missing entry is produced is left to the loaders, which run with the
// lock held. Recursive lock: loaders re-enter the getters.
class CGraphicResourcesManagerBase : public virtual IGraphicResourcesManager
{
public:
    CGraphicResourcesManagerBase();
    CGraphicResourcesManagerBase(const CGraphicResourcesManagerBase&) = delete;
    CGraphicResourcesManagerBase& operator=(const CGraphicResourcesManagerBase&) = delete;
    ~CGraphicResourcesManagerBase() override;

    // A new reference to the cached document (the caller releases it), or null.
    SVGHolder* GetSVG(const char* path);
    int64_t GetCachedBytes() const;

    // ILock
    void Lock() override;
    void Unlock() override;

    // IGraphicResourcesManager
    ISharedBitmap* GetMonochromeBitmap(const char* path, double scale) override;
    ISharedBitmap* GetAlphaMask(const char* path, double scale) override;
    ISharedBitmap* GetImage(const char* path, double scale, bool* hasTransparency) override;
    ISharedBitmap* GetMaskedImage(const char* path, const char* maskPath, double scale, bool* hasTransparency) override;
    ISharedImageResource* CreateMonochromeBitmapResource(const char* path, double scale) override;
    ISharedImageResource* CreateAlphaMaskResource(const char* path, double scale) override;
    ISharedImageResource* CreateImageResource(const char* path, double scale) override;
    ISharedImageResource* CreateMaskedImageResource(const char* path, const char* maskPath, double scale) override;
    void Purge(bool all) override;
    void Trim() override;
    void SetMemoryLimit(int64_t bytes) override;

protected:
    virtual ISharedBitmap* LoadMonochromeBitmap(const CGraphicResourceKey& key) = 0;
    virtual ISharedBitmap* LoadAlphaMask(const CGraphicResourceKey& key) = 0;
    virtual ISharedBitmap* LoadImage(const CGraphicResourceKey& key, bool* hasTransparency) = 0;
    virtual ISharedBitmap* LoadMaskedImage(const char* path, const char* maskPath, bool* doNotCache, double scale,
                                           bool* hasTransparency) = 0;
    virtual IConstSVGImage* LoadSVG(const char* path);
    // The share a new entry is kept for: entries of one share serve only that share's requests
    // (null: one entry serves every request).
    virtual std::shared_ptr<Core::CMemoryShare> GetKeyShare() { return nullptr; }
    // Whether a load that gave nothing is kept as such under key, so that it is not tried again.
    virtual bool KeepsRefusal(const CGraphicResourceKey& /*key*/) { return true; }
    // Drops the kept refusals: the next request tries each again.
    void ForgetRefusals();

    // Stores a derived bitmap under key unless one is there; for GetScaledFromCache.
    ISharedBitmap* DeriveScaled(const char* path, double scale, bool bitmapMap);

private:
    struct CImageEntry
    {
        ISharedBitmap* bitmap;
        bool hasTransparency;
    };
    using BitmapMap = std::unordered_map<CGraphicResourceKey, ISharedBitmap*, CGraphicResourceKeyHash>;
    using ImageMap = std::unordered_map<CGraphicResourceKey, CImageEntry, CGraphicResourceKeyHash>;

    void PurgeUnshared();
    void PurgeAll();
    // Resources over the bitmap map: monochrome bitmaps or alpha masks.
    ISharedImageResource* CreateBitmapMapResource(const char* path, double scale, bool alphaMask);

    BitmapMap m_bitmaps;
    ImageMap m_images;
    // Null holders: refusals kept.
    std::unordered_map<CGraphicResourceKey, SVGHolder*, CGraphicResourceKeyHash> m_svgs;
    int64_t m_imageBytes = 0;
    int64_t m_bitmapBytes = 0;
    int64_t m_memoryLimit = 0;
    System::CCriticalSection m_lock;
};

// Loads pictures from files. Shared by every skin: what it holds is kept per memory share of the
// thread that asks (a picture or document counts in the share it was made for, so a skin using
// what another loaded is charged for its own copy), and a load that gave nothing under a share or
// a work clock is not kept (it was that skin's refusal; the next request tries again).
class CGraphicResourcesManager final : public CGraphicResourcesManagerBase
{
public:
    ~CGraphicResourcesManager() override;

    ISharedBitmap* GetScaledFromCache(const char* path, double scale, bool bitmapMap) override;

protected:
    std::shared_ptr<Core::CMemoryShare> GetKeyShare() override;
    bool KeepsRefusal(const CGraphicResourceKey& key) override;
    ISharedBitmap* LoadMonochromeBitmap(const CGraphicResourceKey& key) override;
    ISharedBitmap* LoadAlphaMask(const CGraphicResourceKey& key) override;
    ISharedBitmap* LoadImage(const CGraphicResourceKey& key, bool* hasTransparency) override;
    ISharedBitmap* LoadMaskedImage(const char* path, const char* maskPath, bool* doNotCache, double scale,
                                   bool* hasTransparency) override;
};

// Bytes of a bitmap as the cache counts them: width × height × bits per pixel / 8.
int64_t GetBitmapBytes(const IBitmap* bitmap);
bool IsSVGPath(const char* path);

// The scale at which a resource of resourceSize pixels (at scale 1) is drawn so that its size in
// whole pixels matches requestedSize at the zoom: the candidate scale when it already does (or
// nothing can be measured: an empty request or resource, a non-finite input), else the target
// extent over the resource's longer side (its height when square).
double CorrectScaleForPixelSize(double scale, double zoom, const Core::C2DSize& resourceSize,
                                const Core::C2DSize& requestedSize);
// The same for a resource measured in fractional pixels.
double CorrectScaleForPixelSize(double scale, double zoom, double resourceWidth, double resourceHeight,
                                const Core::C2DSize& requestedSize);

// A bitmap picture from a cache, drawn at device resolution when it can be.
class CSharedBitmapResource final : public ISharedImageResource
{
public:
    // Takes the bitmap reference over; owner (may be null) must outlive the resource.
    CSharedBitmapResource(ISharedBitmap* bitmap, double drawScale, bool hasTransparency,
                          IGraphicResourcesManager* owner, const char* keyPath, double loadScale, bool fromBitmapMap);
    CSharedBitmapResource(const CSharedBitmapResource&) = delete;
    CSharedBitmapResource& operator=(const CSharedBitmapResource&) = delete;
    ~CSharedBitmapResource() override;

    void Draw(IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    Core::C2DSize GetSize() const override;
    ISharedBitmap* GetBitmap(double deviceScale) override;
    bool HasTransparency() override;
    void SetPadEdges(bool pad) override;
    uintptr_t GetSourceId() const override;

private:
    double AdjustToPixelGrid(double scale, double deviceScale) const;

    bool m_fromBitmapMap;
    double m_loadScale;
    std::unique_ptr<ISharedBitmap> m_bitmap;
    double m_drawScale;
    bool m_hasTransparency;
    IGraphicResourcesManager* m_owner;
    Core::CCharString m_keyPath;
    std::unique_ptr<ISharedBitmap> m_deviceBitmap;
    double m_opacity = 1.0;
    bool m_padEdges = false;
};

// An SVG picture from a cache, drawn as vectors.
class CSharedSVGResource final : public ISharedImageResource
{
public:
    // Takes the holder reference over.
    CSharedSVGResource(SVGHolder* holder, double scale, IGraphicResourcesManager* owner, const char* keyPath);
    CSharedSVGResource(const CSharedSVGResource&) = delete;
    CSharedSVGResource& operator=(const CSharedSVGResource&) = delete;
    ~CSharedSVGResource() override;

    void Draw(IDrawSurface& surface) override; // scales the transform; the caller saves around it
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    Core::C2DSize GetSize() const override;
    ISharedBitmap* GetBitmap(double deviceScale) override;
    bool HasTransparency() override;
    void SetPadEdges(bool pad) override;
    uintptr_t GetSourceId() const override;

private:
    void MakeHitTestBitmap();

    SVGHolder* m_holder;
    double m_scale;
    Core::C2DSize m_size;
    bool m_hasTransparency = true;
    std::unique_ptr<ISharedBitmap> m_hitTestBitmap;
    IGraphicResourcesManager* m_owner;
    Core::CCharString m_keyPath;
};

} // namespace Orlo::Graphics
