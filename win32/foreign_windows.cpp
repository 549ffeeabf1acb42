// Wrappers of other programs' windows (the host's): passive, they follow what the display says
// of the window's place, visibility and parent, and go (with our windows inside) when it goes.

#include <map>
#include <mutex>
#include <vector>

#include "win32/window_driver.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

// Foreign windows that tests make up; they hide the display's windows of the same id.
struct CFakeForeignWindows
{
    std::mutex lock;
    std::map<uint32_t, CForeignWindowInfo> windows;
};

CFakeForeignWindows& Fakes()
{
    static auto* fakes = new CFakeForeignWindows;
    return *fakes;
}

} // namespace

bool QueryForeign(uint32_t nativeId, CForeignWindowInfo& info)
{
    {
        auto& fakes = Fakes();
        std::lock_guard lock(fakes.lock);
        if (auto found = fakes.windows.find(nativeId); found != fakes.windows.end()) {
            info = found->second;
            return true;
        }
    }
    return Backend().QueryForeignWindow(nativeId, info);
}

void RefreshForeignWrapper(const std::shared_ptr<CWindow>& wrapper)
{
    CForeignWindowInfo info;
    if (!wrapper->foreignId || !QueryForeign(wrapper->foreignId, info))
        return; // unknown to the display: an empty rectangle at the origin, as made
    wrapper->rect = info.screenRect;
    wrapper->style = (wrapper->style & ~(WS_VISIBLE | WS_CHILD)) | (info.visible ? WS_VISIBLE : 0);
    wrapper->foreignUp = nullptr;
    if (info.parent && info.parent != wrapper->foreignId) {
        wrapper->style |= WS_CHILD;
        wrapper->foreignUp = WrapForeignWindow(info.parent);
    }
}

void NotifyForeignChange(uint32_t nativeId, bool destroyed, bool ownerChanged)
{
    for (auto& window : AllWindows()) {
        if (window->foreignId != nativeId || window->dead)
            continue;
        CRawInput raw{ERawInput::ForeignChange};
        raw.hoverWindow = window->handle;
        raw.down = destroyed;
        raw.ownerChanged = ownerChanged;
        QueueRawInput(raw);
    }
}

void ApplyForeignChange(const CRawInput& raw)
{
    auto wrapper = FindOwnWindow(raw.hoverWindow);
    if (!wrapper || !wrapper->foreignId || wrapper->destroying)
        return;
    if (raw.down) {
        // Our windows inside it went with it: they get their destruction messages now.
        DestroyWindow(wrapper->handle);
        return;
    }
    // Our roots inside foreign windows that the change shows (the host mapped its window long
    // after we made ours, or again after hiding it) are painted whole: what they drew while
    // hidden never reached their backing image.
    std::vector<std::shared_ptr<CWindow>> hiddenRoots;
    for (auto& window : AllWindows())
        if (window->underForeign && window->threadId == wrapper->threadId && !window->dead &&
            !IsVisibleChain(window))
            hiddenRoots.push_back(window);
    // A move of an ancestor moves every window below it on the screen (our surfaces inside
    // move with their X parent by themselves).
    for (auto& window : AllWindows())
        if (window->foreignId && window->threadId == wrapper->threadId && !window->dead)
            RefreshForeignWrapper(window);
    for (auto& root : hiddenRoots)
        if (!root->dead && IsVisibleChain(root))
            InvalidateClient(root, CRegion(0, 0, root->ClientWidth(), root->ClientHeight()), true, true);
    FollowOwnersHosts(wrapper->threadId, raw.ownerChanged);
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32::Testing {

void SetFakeForeignWindow(uint32_t nativeId, const RECT& screenRect, uint32_t parent, bool visible)
{
    {
        auto& fakes = Detail::Fakes();
        std::lock_guard lock(fakes.lock);
        fakes.windows[nativeId] = {screenRect, parent, visible};
    }
    Detail::NotifyForeignChange(nativeId, false);
}

void DestroyFakeForeignWindow(uint32_t nativeId)
{
    {
        auto& fakes = Detail::Fakes();
        std::lock_guard lock(fakes.lock);
        fakes.windows.erase(nativeId);
    }
    Detail::NotifyForeignChange(nativeId, true);
}

} // namespace Orlo::Win32::Testing
