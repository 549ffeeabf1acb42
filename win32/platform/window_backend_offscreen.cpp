/*
 * Stands in for a display where there is none: requests to surfaces and to the backend are
 * dropped, and queries get fixed answers meaning nothing is there. The only state is the screen
 * size, held in two process-wide atomics rather than in a backend. SetOffscreenScreenSize may
 * therefore run before or after CreateOffscreenBackend, and existing backends report the new size
 * at the next query.
 */
#include "win32/platform/window_backend.h"

#include <atomic>

namespace Orlo::Win32::Detail {

namespace {

std::atomic<int> g_screenWidth{1920};
std::atomic<int> g_screenHeight{1080};

// Surfaces that only keep their state: the layer's backing images are what tests look at.
class COffscreenSurface final : public IWindowSurface
{
public:
    void SetGeometry(int, int, int, int) override {}
    void SetTitle(const std::string&) override {}
    void SetVisible(bool) override {}
    void SetOpacity(BYTE) override {}
    void SetHints(const CSurfaceHints&) override {}
    void TakeFocus() override {}
    void Present(cairo_surface_t*, POINT, const CRegion&) override {}
    // Zero is the interface's value for no native window; used as transientFor, it likewise means
    // no owner.
    uint32_t GetNativeId() const override { return 0; }
};

class COffscreenBackend final : public IWindowBackend
{
public:
    std::unique_ptr<IWindowSurface> CreateSurface(HWND, uint32_t) override
    {
        return std::make_unique<COffscreenSurface>();
    }
    void SetCursorShape(int) override {}
    void SetCursorImage(uintptr_t, const CCursorImage&) override {}
    void ForgetCursorImage(uintptr_t) override {}
    void SetPointerGrab(uint32_t) override {}
    void SetKeyboardGrab(uint32_t) override {}
    int GetEventDescriptor() const override { return -1; }
    bool ReadEvents() override { return false; }
    void GetScreenSize(int& width, int& height) const override
    {
        // The inherited GetWorkArea calls this, so after a size of 800x600 it returns {0, 0, 800,
        // 600}.
        width = g_screenWidth.load();
        height = g_screenHeight.load();
    }
    double GetDefaultScale() const override { return 1.0; }
    bool QueryForeignWindow(uint32_t, CForeignWindowInfo&) override { return false; }
    void WatchForeignWindow(uint32_t) override {}
    const char* GetName() const override { return "offscreen"; }
    void Sync() override {}
    // The clipboard methods below must agree with this: offers and reads fail, and the change
    // count never moves.
    bool HasDesktopClipboard() const override { return false; }
    bool OfferClipboard(std::vector<CClipboardTarget>) override { return false; }
    std::vector<std::string> GetClipboardTargets() override { return {}; }
    bool ReadClipboard(const std::string&, std::vector<uint8_t>&) override { return false; }
    uint32_t GetClipboardChanges() override { return 0; }
};

} // namespace

void SetOffscreenScreenSize(int width, int height)
{
    // Each dimension falls back separately, to the default and not the previous value: (800, 0)
    // gives 800x1080.
    g_screenWidth = width > 0 ? width : 1920;
    g_screenHeight = height > 0 ? height : 1080;
}

std::unique_ptr<IWindowBackend> CreateOffscreenBackend()
{
    return std::make_unique<COffscreenBackend>();
}

} // namespace Orlo::Win32::Detail
