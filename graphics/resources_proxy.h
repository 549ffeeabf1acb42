#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/memory_share.h"
#include "core/output_budget.h"
#include "graphics/resources_manager.h"

namespace Orlo::GUI {
class CCursor;
} // namespace Orlo::GUI

namespace Orlo::Graphics {

// A handle on a bitmap of another cache: the handles of one holder share one reference to it.
class CSharedBitmapProxy final : public ISharedBitmap
{
public:
    explicit CSharedBitmapProxy(ISharedBitmap* bitmap); // takes the reference over
    CSharedBitmapProxy(const CSharedBitmapProxy& other);
    CSharedBitmapProxy& operator=(const CSharedBitmapProxy&) = delete;
    ~CSharedBitmapProxy() override;

    // IBitmap
    Win32::HBITMAP GetHandle() const override;
    Core::C2DSize GetSize() const override;
    int GetBitsPerPixel() const override;
    const void* GetBits() const override;
    void* GetBits() override;
    IDrawSurface* CreateDrawSurface() const override;
    IDrawSurface* CreateDrawSurface() override;
    void Clear() override;
    IImage* CreateImage() override;
    IRGBPixelAccess* CreatePixelAccess() const override;
    IRGBPixelAccess* CreatePixelAccess() override;

    // ISharedBitmap
    ISharedBitmap* Share() const override;
    ISharedBitmap* Clone() const override;
    int GetReferenceCount() const override;

private:
    struct CHolder;
    CHolder* m_holder;
};

// A second-level cache with its own maps that takes its misses from another cache. Its getters
// take its own lock, then the wrapped cache's; Purge and Trim keep that order.
class CGraphicResourcesManagerProxy final : public CGraphicResourcesManagerBase
{
public:
    explicit CGraphicResourcesManagerProxy(IGraphicResourcesManager* wrapped); // must outlive the proxy
    ~CGraphicResourcesManagerProxy() override;

    ISharedBitmap* GetScaledFromCache(const char* path, double scale, bool bitmapMap) override;
    void Purge(bool all) override;
    void Trim() override;
    // The pictures and SVG documents this cache decodes count in share (a skin's) while they live;
    // null: the share of the thread that asks. A new share starts a new load: the pictures refused
    // before are tried again.
    void SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share);
    // What decoding this cache's pictures makes the product say goes to output (a skin's).
    void SetOutput(std::shared_ptr<CoreUtilities::COutputBudget> output);

protected:
    ISharedBitmap* LoadMonochromeBitmap(const CGraphicResourceKey& key) override;
    ISharedBitmap* LoadAlphaMask(const CGraphicResourceKey& key) override;
    ISharedBitmap* LoadImage(const CGraphicResourceKey& key, bool* hasTransparency) override;
    ISharedBitmap* LoadMaskedImage(const char* path, const char* maskPath, bool* doNotCache, double scale,
                                   bool* hasTransparency) override;
    IConstSVGImage* LoadSVG(const char* path) override;

private:
    // The share and the output of the pictures decoded while it lives.
    class CLoadScope;
    std::shared_ptr<CoreUtilities::COutputBudget> GetOutput();
    std::shared_ptr<Core::CMemoryShare> GetMemoryShare();

    IGraphicResourcesManager* m_wrapped;
    std::mutex m_outputLock; // guards the share and the output
    std::shared_ptr<Core::CMemoryShare> m_share;
    std::shared_ptr<CoreUtilities::COutputBudget> m_output;
};

} // namespace Orlo::Graphics

namespace Orlo::GUI {

// How the resources manager makes cursors from files and copies them: cursors are objects of
// the window layer above, which installs its loader at start-up (SetCursorLoader). Any thread.
class ICursorLoader
{
public:
    virtual CCursor* LoadCursorFile(const char* path) = 0; // a new cursor, or null on failure
    virtual CCursor* CopyCursor(const CCursor& cursor) = 0; // a second object on the same cursor
    virtual void DeleteCursor(CCursor* cursor) = 0;
    virtual ~ICursorLoader() = default;
};

// The loader must live until the process ends (the process-wide manager deletes its cursors at
// unload). Without one, GetCursor gives null.
void SetCursorLoader(ICursorLoader* loader);

// Pictures and cursors for skins.
class IResourcesManager
{
public:
    virtual ~IResourcesManager() = default;
    virtual Graphics::IGraphicResourcesManager* GetGraphicResources() = 0;
    virtual CCursor* GetCursor(const char* path) = 0; // the caller owns the cursor; null on failure
    virtual void Purge(bool all) = 0;
    virtual void Trim() = 0;
};

// The process-wide manager.
class CResourcesManager final : public IResourcesManager
{
public:
    CResourcesManager();
    ~CResourcesManager() override;

    Graphics::IGraphicResourcesManager* GetGraphicResources() override;
    CCursor* GetCursor(const char* path) override;
    void Purge(bool all) override;
    void Trim() override;

private:
    void ForgetCursors(); // under the lock

    // Copies kept by path and the memory share of the thread that loaded them (the decoded
    // frames count in it: another skin's request loads its own), with the loader that deletes
    // each and the share kept while the copy is.
    struct SKeptCursor
    {
        CCursor* cursor;
        ICursorLoader* loader;
        std::shared_ptr<Core::CMemoryShare> share;
    };
    std::map<std::pair<std::string, const Core::CMemoryShare*>, SKeptCursor> m_cursors;
    Graphics::CGraphicResourcesManager m_graphics;
    System::CCriticalSection m_lock;
};

// Each skin's view of the process-wide manager: what it drops, the process-wide cache drops too
// unless someone else still uses it.
class CResourcesManagerProxy final : public IResourcesManager
{
public:
    explicit CResourcesManagerProxy(IResourcesManager* wrapped); // must outlive the proxy
    ~CResourcesManagerProxy() override;

    Graphics::IGraphicResourcesManager* GetGraphicResources() override;
    CCursor* GetCursor(const char* path) override;
    void Purge(bool all) override;
    void Trim() override;
    // The pictures and cursors loaded through the proxy count in share (a skin's) while they live.
    // A new share starts a new load: the cursors refused before are tried again.
    void SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share);
    void SetOutput(std::shared_ptr<CoreUtilities::COutputBudget> output) { m_graphics.SetOutput(std::move(output)); }

private:
    void ForgetRefusedCursors();

    IResourcesManager* m_wrapped;
    Graphics::CGraphicResourcesManagerProxy m_graphics;
    std::shared_ptr<Core::CMemoryShare> m_share;
    // Paths whose cursor failed to load, until the next purge: the widgets of a skin naming one
    // file cost one decode (each decoded and refused it again).
    std::unordered_set<std::string> m_refusedCursors;
    std::mutex m_refusedLock;
};

IResourcesManager* GetResourcesManager();

} // namespace Orlo::GUI
