/*
 * Puts a per-skin cache in front of a shared one, for pictures and for cursors. A request that
 * misses in the skin's cache goes to the wrapped cache under the skin's memory share and output
 * budget, and the bitmap that comes back is put behind a counted handle. The wrapped cache thus
 * sees one user per load, however many handles the skin gives out. Purging runs from the outside
 * in: the skin's entries must let go before the wrapped cache can find its own unused. The wrapped
 * manager must outlive its proxy, whose destructor still calls it.
 */
#include "graphics/resources_proxy.h"

#include <atomic>
#include <memory>

namespace Orlo::Graphics {

// Counted atomically: a skin's purge may run on another thread than the one releasing handles.
struct CSharedBitmapProxy::CHolder
{
    System::CMTEventProvider changed;
    std::unique_ptr<ISharedBitmap> bitmap;
    std::atomic<int> count{1};
};

// Takes the bitmap over. It must not be null, since the accessors dereference it unchecked; Wrap
// keeps null out.
CSharedBitmapProxy::CSharedBitmapProxy(ISharedBitmap* bitmap) : m_holder(new CHolder)
{
    m_holder->bitmap.reset(bitmap);
}

CSharedBitmapProxy::CSharedBitmapProxy(const CSharedBitmapProxy& other) : m_holder(other.m_holder)
{
    m_holder->count.fetch_add(1);
    m_holder->changed.Notify();
}

CSharedBitmapProxy::~CSharedBitmapProxy()
{
    // Notified before the count drops: after the decrement another thread may release the last
    // handle and delete the holder.
    m_holder->changed.Notify();
    // fetch_sub returns the count before the decrement: of two handles the first to go sees 2 and
    // leaves the holder, the second sees 1 and deletes it.
    if (m_holder->count.fetch_sub(1) == 1)
        delete m_holder;
}

Win32::HBITMAP CSharedBitmapProxy::GetHandle() const
{
    return m_holder->bitmap->GetHandle();
}

Core::C2DSize CSharedBitmapProxy::GetSize() const
{
    return m_holder->bitmap->GetSize();
}

int CSharedBitmapProxy::GetBitsPerPixel() const
{
    return m_holder->bitmap->GetBitsPerPixel();
}

const void* CSharedBitmapProxy::GetBits() const
{
    // A const unique_ptr still yields a non-const bitmap, so the cast is what selects the const
    // overload.
    return static_cast<const IBitmap&>(*m_holder->bitmap).GetBits();
}

void* CSharedBitmapProxy::GetBits()
{
    return m_holder->bitmap->GetBits();
}

IDrawSurface* CSharedBitmapProxy::CreateDrawSurface() const
{
    return static_cast<const IBitmap&>(*m_holder->bitmap).CreateDrawSurface();
}

IDrawSurface* CSharedBitmapProxy::CreateDrawSurface()
{
    return m_holder->bitmap->CreateDrawSurface();
}

void CSharedBitmapProxy::Clear()
{
    m_holder->bitmap->Clear();
}

IImage* CSharedBitmapProxy::CreateImage()
{
    return m_holder->bitmap->CreateImage();
}

IRGBPixelAccess* CSharedBitmapProxy::CreatePixelAccess() const
{
    return static_cast<const IBitmap&>(*m_holder->bitmap).CreatePixelAccess();
}

IRGBPixelAccess* CSharedBitmapProxy::CreatePixelAccess()
{
    return m_holder->bitmap->CreatePixelAccess();
}

ISharedBitmap* CSharedBitmapProxy::Share() const
{
    return new CSharedBitmapProxy(*this);
}

// The pixels are not copied: drawing into a clone shows in every handle of the same holder.
ISharedBitmap* CSharedBitmapProxy::Clone() const
{
    return Share();
}

// Counts the handles of this holder only, not the references that the wrapped bitmap has
// elsewhere.
int CSharedBitmapProxy::GetReferenceCount() const
{
    return m_holder->count.load();
}

namespace {

ISharedBitmap* Wrap(ISharedBitmap* bitmap)
{
    return bitmap ? new CSharedBitmapProxy(bitmap) : nullptr;
}

} // namespace

// Must be alive while the wrapped cache is called, because that cache files its entries under the
// calling thread's share.
class CGraphicResourcesManagerProxy::CLoadScope
{
public:
    explicit CLoadScope(CGraphicResourcesManagerProxy& owner)
        : m_share(owner.GetMemoryShare()), m_output(owner.GetOutput())
    {
    }

private:
    Core::CMemoryShareScope m_share;
    CoreUtilities::COutputScope m_output;
};

CGraphicResourcesManagerProxy::CGraphicResourcesManagerProxy(IGraphicResourcesManager* wrapped) : m_wrapped(wrapped) {}

void CGraphicResourcesManagerProxy::SetOutput(std::shared_ptr<CoreUtilities::COutputBudget> output)
{
    std::lock_guard guard(m_outputLock);
    m_output = std::move(output);
}

std::shared_ptr<CoreUtilities::COutputBudget> CGraphicResourcesManagerProxy::GetOutput()
{
    std::lock_guard guard(m_outputLock);
    return m_output;
}

void CGraphicResourcesManagerProxy::SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share)
{
    {
        std::lock_guard guard(m_outputLock);
        m_share = std::move(share);
    }
    // Called with m_outputLock released: loaders hold the cache lock when CLoadScope takes
    // m_outputLock, so taking the two in the opposite order here could deadlock.
    ForgetRefusals();
}

std::shared_ptr<Core::CMemoryShare> CGraphicResourcesManagerProxy::GetMemoryShare()
{
    std::lock_guard guard(m_outputLock);
    // Without a share of its own the proxy keeps to the one the thread already has.
    return m_share ? m_share : Core::GetThreadMemoryShare();
}

CGraphicResourcesManagerProxy::~CGraphicResourcesManagerProxy()
{
    // Done here because the base destructor can no longer reach this class's Purge, which also
    // lets the wrapped cache drop what this one was using.
    Purge(true);
}

ISharedBitmap* CGraphicResourcesManagerProxy::GetScaledFromCache(const char* path, double scale, bool bitmapMap)
{
    Core::CScopedLock lock(*this);
    const CLoadScope scope(*this);
    // The result is not stored in this cache; each call makes a separate holder with a count of 1.
    return Wrap(m_wrapped->GetScaledFromCache(path, scale, bitmapMap));
}

void CGraphicResourcesManagerProxy::Purge(bool all)
{
    // Own lock first, then the wrapped cache's (inside its Purge): the order the getters use,
    // so a purge on one thread and a getter on another cannot deadlock.
    Core::CScopedLock lock(*this);
    CGraphicResourcesManagerBase::Purge(all);
    // Comes second, once the entries above have given up their references. Always false, whatever
    // the argument, as other skins may be using the wrapped cache.
    m_wrapped->Purge(false);
}

void CGraphicResourcesManagerProxy::Trim()
{
    Core::CScopedLock lock(*this);
    CGraphicResourcesManagerBase::Trim();
    m_wrapped->Purge(false);
}

ISharedBitmap* CGraphicResourcesManagerProxy::LoadMonochromeBitmap(const CGraphicResourceKey& key)
{
    const CLoadScope scope(*this);
    return Wrap(m_wrapped->GetMonochromeBitmap(key.path.GetString(), key.scale));
}

ISharedBitmap* CGraphicResourcesManagerProxy::LoadAlphaMask(const CGraphicResourceKey& key)
{
    const CLoadScope scope(*this);
    // Wrapped as the other kinds are: the wrapped cache's own bitmap counted the entries of both
    // caches as users of each other, so neither ever purged it (each skin's masks stayed, in the
    // share of the skin that loaded them, until the skin's host went).
    return Wrap(m_wrapped->GetAlphaMask(key.path.GetString(), key.scale));
}

ISharedBitmap* CGraphicResourcesManagerProxy::LoadImage(const CGraphicResourceKey& key, bool* hasTransparency)
{
    const CLoadScope scope(*this);
    return Wrap(m_wrapped->GetImage(key.path.GetString(), key.scale, hasTransparency));
}

// The unnamed flag is the base's doNotCache; it is left as the caller set it.
ISharedBitmap* CGraphicResourcesManagerProxy::LoadMaskedImage(const char* path, const char* maskPath, bool*,
                                                               double scale, bool* hasTransparency)
{
    const CLoadScope scope(*this);
    return Wrap(m_wrapped->GetMaskedImage(path, maskPath, scale, hasTransparency));
}

IConstSVGImage* CGraphicResourcesManagerProxy::LoadSVG(const char* path)
{
    const CLoadScope scope(*this); // the document counts in the skin's share
    // Documents are not asked of the wrapped cache, so each proxy loads and keeps its own.
    return CGraphicResourcesManagerBase::LoadSVG(path);
}

} // namespace Orlo::Graphics

namespace Orlo::GUI {

namespace {

std::atomic<ICursorLoader*> g_cursorLoader{nullptr};

} // namespace

void SetCursorLoader(ICursorLoader* loader)
{
    // The loader is not owned. Kept cursors remember the loader that copied them, so it must stay
    // alive until they are forgotten, even after being replaced here.
    g_cursorLoader = loader;
}

CResourcesManager::CResourcesManager() = default;

CResourcesManager::~CResourcesManager()
{
    Purge(true);
}

Graphics::IGraphicResourcesManager* CResourcesManager::GetGraphicResources()
{
    return &m_graphics;
}

// The first request of a path for a share loads the file and keeps a copy; later ones copy the
// kept cursor. Failed loads are not kept: the file is tried again next time.
CCursor* CResourcesManager::GetCursor(const char* path)
{
    ICursorLoader* loader = g_cursorLoader;
    if (!loader || !path || !*path)
        return nullptr;
    std::shared_ptr<Core::CMemoryShare> share = Core::GetThreadMemoryShare();
    // The raw share pointer is safe as a key because the entry also holds the shared_ptr, so the
    // address cannot be reused while the entry lives. One path asked for under two shares gives
    // two entries.
    std::pair<std::string, const Core::CMemoryShare*> key(path, share.get());
    // Held through the load as well, so that two threads asking for the same path do not both read
    // the file.
    Core::CScopedLock lock(m_lock);
    if (auto found = m_cursors.find(key); found != m_cursors.end())
        return loader->CopyCursor(*found->second.cursor);
    CCursor* cursor = loader->LoadCursorFile(path);
    if (!cursor)
        return nullptr;
    // The copy stays here and the caller gets the original. If copying fails the caller is still
    // served, and the next request loads again.
    if (CCursor* kept = loader->CopyCursor(*cursor))
        m_cursors.emplace(std::move(key), SKeptCursor{kept, loader, std::move(share)});
    return cursor;
}

// Cursors go whatever the argument: the next request loads the file again.
void CResourcesManager::Purge(bool all)
{
    Core::CScopedLock lock(m_lock);
    m_graphics.Purge(all);
    ForgetCursors();
}

void CResourcesManager::Trim()
{
    Core::CScopedLock lock(m_lock);
    m_graphics.Trim();
    ForgetCursors();
}

// The caller holds m_lock. The map stores plain pointers, so each cursor is deleted before the
// entries are cleared.
void CResourcesManager::ForgetCursors()
{
    for (auto& [key, kept] : m_cursors)
        kept.loader->DeleteCursor(kept.cursor);
    m_cursors.clear();
}

CResourcesManagerProxy::CResourcesManagerProxy(IResourcesManager* wrapped)
    : m_wrapped(wrapped), m_graphics(wrapped->GetGraphicResources())
{
}

CResourcesManagerProxy::~CResourcesManagerProxy()
{
    // The skin's pictures go first, so that the purge of the wrapped manager finds them unused.
    m_graphics.Purge(true);
    m_wrapped->Purge(false);
}

Graphics::IGraphicResourcesManager* CResourcesManagerProxy::GetGraphicResources()
{
    return &m_graphics;
}

CCursor* CResourcesManagerProxy::GetCursor(const char* path)
{
    if (!path || !*path)
        return nullptr;
    {
        // The lock covers only the lookup, not the load below; two threads may both try a path,
        // and inserting it twice does no harm.
        std::lock_guard lock(m_refusedLock);
        if (m_refusedCursors.count(path))
            return nullptr;
    }
    // The wrapped manager reads the thread's share to build its key, so the scope has to be in
    // place before the call.
    const Core::CMemoryShareScope scope(m_share ? m_share : Core::GetThreadMemoryShare());
    CCursor* cursor = m_wrapped->GetCursor(path);
    if (!cursor) {
        std::lock_guard lock(m_refusedLock);
        // Unlike the wrapped manager, which retries a failed file each time, the proxy answers
        // null for this path until a purge, a trim or a new share.
        m_refusedCursors.insert(path);
    }
    return cursor;
}

void CResourcesManagerProxy::SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share)
{
    // Copied here before the move below, which would leave an empty pointer to pass on.
    m_graphics.SetMemoryShare(share);
    m_share = std::move(share);
    ForgetRefusedCursors();
}

void CResourcesManagerProxy::Purge(bool all)
{
    m_graphics.Purge(all);
    m_wrapped->Purge(false);
    ForgetRefusedCursors();
}

void CResourcesManagerProxy::Trim()
{
    m_graphics.Trim();
    m_wrapped->Purge(false);
    ForgetRefusedCursors();
}

void CResourcesManagerProxy::ForgetRefusedCursors()
{
    std::lock_guard lock(m_refusedLock);
    m_refusedCursors.clear();
}

IResourcesManager* GetResourcesManager()
{
    // Built on the first call and destroyed at program exit, when its destructor still deletes
    // kept cursors through their loaders. Callers must not delete it.
    static CResourcesManager manager;
    return &manager;
}

} // namespace Orlo::GUI
