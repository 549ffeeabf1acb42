#include "win32/window.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/utf_conversion.h"
#include "win32/cairo_bridge.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

class CBrushObject final : public CGdiObject
{
public:
    explicit CBrushObject(COLORREF c) : CGdiObject(EObjectKind::Brush), color(c) {}
    COLORREF color;
};

RECT OuterInParentClient(const CWindow& window)
{
    return window.rect;
}

void Subtract(CRegion& region, const RECT& r)
{
    CRegion cut(r.left, r.top, r.right, r.bottom);
    pixman_region32_subtract(region.Get(), region.Get(), cut.Get());
}

// Where a window may draw, in its client coordinates: its client area inside every ancestor's,
// minus overlapping higher siblings under WS_CLIPSIBLINGS and children under WS_CLIPCHILDREN.
CRegion VisibleRegion(const std::shared_ptr<CWindow>& window)
{
    std::lock_guard lock(TreeLock());
    CRegion visible(0, 0, window->ClientWidth(), window->ClientHeight());
    if (window->style & WS_CLIPCHILDREN) {
        for (HWND h : window->children)
            if (auto child = FindWindow(h); child && (child->style & WS_VISIBLE))
                Subtract(visible, OuterInParentClient(*child));
    }
    // Walk up, keeping coordinates in the window's client space: in 64 bits, held to int's range
    // where a region takes them (windows placed near the coordinates' end).
    const auto held = [](int64_t value) { return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); };
    int64_t offsetX = 0, offsetY = 0; // client origin of w relative to the window's, negated
    auto w = window;
    while (w->parent && !w->underForeign) {
        auto parent = FindWindow(w->parent);
        if (!parent)
            break;
        offsetX -= int64_t(w->rect.left) + w->FrameSize();
        offsetY -= int64_t(w->rect.top) + w->FrameSize();
        // The offset now maps parent client coordinates to the window's client coordinates.
        CRegion parentArea(held(offsetX), held(offsetY), held(offsetX + parent->ClientWidth()),
                           held(offsetY + parent->ClientHeight()));
        visible.Intersect(parentArea);
        if (w->style & WS_CLIPSIBLINGS) {
            for (HWND h : parent->children) {
                if (h == w->handle)
                    break; // only siblings above clip
                auto sibling = FindWindow(h);
                if (!sibling || !(sibling->style & WS_VISIBLE))
                    continue;
                const RECT& place = sibling->rect;
                Subtract(visible, RECT{held(place.left + offsetX), held(place.top + offsetY),
                                       held(place.right + offsetX), held(place.bottom + offsetY)});
            }
        }
        w = parent;
    }
    // Only what the top-level's backing image holds is drawn (a window larger than the screen).
    if ((!w->parent || w->underForeign) && w->backingArea.right > w->backingArea.left) {
        const RECT& area = w->backingArea;
        visible.Intersect(CRegion(held(area.left + offsetX), held(area.top + offsetY), held(area.right + offsetX),
                                  held(area.bottom + offsetY)));
    }
    return visible;
}

// A part of the backing image seen from a point of its top-level's client area.
cairo_surface_t* BackingPart(const CWindow& top, POINT origin, int width, int height)
{
    return cairo_surface_create_for_rectangle(top.backing, origin.x - top.backingArea.left,
                                              origin.y - top.backingArea.top, std::max(1, width),
                                              std::max(1, height));
}

class CWindowTarget final : public IDCTarget
{
public:
    // A window DC: its clip is the window's visible region.
    CWindowTarget(std::shared_ptr<CWindow> window, bool isPrivate) : m_window(std::move(window)), m_private(isPrivate)
    {
        Refresh();
    }

    // A paint DC: the clip is given.
    CWindowTarget(std::shared_ptr<CWindow> window, CRegion clip)
        : m_window(std::move(window)), m_private(false), m_paint(true), m_clip(std::move(clip))
    {
        m_origin = ClientOriginInTop(m_window, &m_top);
    }

    ~CWindowTarget() override { Present(); }

    // Follows the window's current place and visible region (a private DC outlives moves).
    void Refresh()
    {
        m_top.reset();
        m_origin = ClientOriginInTop(m_window, &m_top);
        m_clip = VisibleRegion(m_window);
    }

    cairo_surface_t* CreateSurface() override
    {
        if (m_top && !m_top->dead && m_top->backing)
            return BackingPart(*m_top, m_origin, m_window->ClientWidth(), m_window->ClientHeight());
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    }

    const CRegion* GetSystemClip() const override { return &m_clip; }
    HWND GetWindow() const override { return m_window->handle; }

    bool KeepOnRelease() override
    {
        if (!m_private || m_window->dead)
            return false;
        Present();
        return true;
    }

private:
    // What was drawn reaches the display when the DC is released.
    void Present()
    {
        if (!m_top || m_top->dead || !m_top->backing)
            return;
        CRegion damage = m_clip;
        damage.Offset(m_origin.x, m_origin.y);
        if (m_paint)
            pixman_region32_subtract(m_top->unpainted.Get(), m_top->unpainted.Get(), damage.Get());
        pixman_region32_union(m_top->damage.Get(), m_top->damage.Get(), damage.Get());
        PresentDamage(m_top);
    }

    std::shared_ptr<CWindow> m_window;
    std::shared_ptr<CWindow> m_top;
    bool m_private;
    bool m_paint = false;
    POINT m_origin{0, 0};
    CRegion m_clip;
};

// A child window's border: its outer rectangle, drawn only outside its client area (and scroll
// bars), inside every ancestor's client area and, as painting is, outside overlapping higher
// siblings under WS_CLIPSIBLINGS.
class CFrameTarget final : public IDCTarget
{
public:
    explicit CFrameTarget(std::shared_ptr<CWindow> window) : m_window(std::move(window))
    {
        const int edge = m_window->FrameSize();
        const int width = m_window->rect.right - m_window->rect.left;
        const int height = m_window->rect.bottom - m_window->rect.top;
        m_origin = ClientOriginInTop(m_window, &m_top);
        m_origin.x -= edge;
        m_origin.y -= edge;
        m_clip = CRegion(0, 0, width, height);
        Subtract(m_clip, RECT{edge, edge, width - edge, height - edge});
        std::lock_guard lock(TreeLock());
        for (auto w = m_window; w->parent && !w->underForeign;) {
            auto parent = FindWindow(w->parent);
            if (!parent)
                break;
            std::shared_ptr<CWindow> ignored;
            POINT p = ClientOriginInTop(parent, &ignored);
            p.x -= m_origin.x;
            p.y -= m_origin.y;
            m_clip.Intersect(CRegion(p.x, p.y, p.x + parent->ClientWidth(), p.y + parent->ClientHeight()));
            if (w->style & WS_CLIPSIBLINGS) {
                for (HWND h : parent->children) {
                    if (h == w->handle)
                        break; // only siblings above clip
                    auto sibling = FindWindow(h);
                    if (sibling && (sibling->style & WS_VISIBLE))
                        Subtract(m_clip, RECT{sibling->rect.left + p.x, sibling->rect.top + p.y,
                                              sibling->rect.right + p.x, sibling->rect.bottom + p.y});
                }
            }
            w = parent;
        }
    }
    ~CFrameTarget() override
    {
        if (!m_top || m_top->dead || !m_top->backing)
            return;
        CRegion damage = m_clip;
        damage.Offset(m_origin.x, m_origin.y);
        pixman_region32_subtract(m_top->unpainted.Get(), m_top->unpainted.Get(), damage.Get());
        pixman_region32_union(m_top->damage.Get(), m_top->damage.Get(), damage.Get());
        PresentDamage(m_top);
    }

    cairo_surface_t* CreateSurface() override
    {
        if (m_top && !m_top->dead && m_top->backing)
            return BackingPart(*m_top, m_origin, m_window->rect.right - m_window->rect.left,
                               m_window->rect.bottom - m_window->rect.top);
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    }
    const CRegion* GetSystemClip() const override { return &m_clip; }
    HWND GetWindow() const override { return m_window->handle; }

private:
    std::shared_ptr<CWindow> m_window;
    std::shared_ptr<CWindow> m_top;
    POINT m_origin{0, 0};
    CRegion m_clip;
};

std::shared_ptr<CBrushObject> FindBrush(HBRUSH brush)
{
    return FindAs<CBrushObject>(brush, EObjectKind::Brush);
}

std::map<uintptr_t, std::pair<COLORREF, COLORREF>>& TextColours()
{
    static auto* colours = new std::map<uintptr_t, std::pair<COLORREF, COLORREF>>;
    return *colours;
}

std::mutex& TextColourLock()
{
    static std::mutex lock;
    return lock;
}

void PaintChildrenInto(const std::shared_ptr<CWindow>& window, HDC dc, LPARAM flags)
{
    std::vector<HWND> children;
    {
        std::lock_guard lock(TreeLock());
        children = window->children;
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) { // bottom to top
        auto child = FindWindow(*it);
        if (!child || !(child->style & WS_VISIBLE))
            continue;
        const int saved = SaveDC(dc);
        OffsetViewportOrgEx(dc, child->rect.left, child->rect.top, nullptr);
        IntersectClipRect(dc, 0, 0, child->rect.right - child->rect.left, child->rect.bottom - child->rect.top);
        SendMessageW(child->handle, WM_PRINT, WPARAM(dc), flags);
        RestoreDC(dc, saved);
    }
}

void DrawEdges(const std::shared_ptr<CWindow>& window, HDC dc)
{
    const int width = window->rect.right - window->rect.left;
    const int height = window->rect.bottom - window->rect.top;
    int inset = 0;
    auto frame = [&](COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        RECT sides[4] = {{inset, inset, width - inset, inset + 1},
                         {inset, height - inset - 1, width - inset, height - inset},
                         {inset, inset, inset + 1, height - inset},
                         {width - inset - 1, inset, width - inset, height - inset}};
        for (auto& side : sides)
            FillRect(dc, &side, brush);
        DeleteObject(brush);
        ++inset;
    };
    if (window->style & WS_BORDER)
        frame(RGB(0, 0, 0));
    if (window->exStyle & WS_EX_CLIENTEDGE) {
        frame(RGB(160, 160, 160));
        frame(RGB(105, 105, 105));
    }
}

} // namespace

void InvalidateClient(const std::shared_ptr<CWindow>& window, const CRegion& area, bool erase, bool children)
{
    if (!window || window->dead || !IsVisibleChain(window))
        return;
    CRegion clipped = area;
    // Whatever covers part of a child's outer rectangle covers its border too, which only the
    // child draws (the parent's paint leaves it out, and may have drawn over it).
    if (const int edge = window->FrameSize(); edge > 0) {
        CRegion outer(-edge, -edge, window->rect.right - window->rect.left - edge,
                      window->rect.bottom - window->rect.top - edge);
        outer.Intersect(area);
        window->framePending = window->framePending || !outer.IsEmpty();
    }
    clipped.Intersect(CRegion(0, 0, window->ClientWidth(), window->ClientHeight()));
    if (!clipped.IsEmpty()) {
        pixman_region32_union(window->update.Get(), window->update.Get(), clipped.Get());
        window->erasePending = window->erasePending || erase;
    }
    if (children) {
        std::vector<HWND> list;
        {
            std::lock_guard lock(TreeLock());
            list = window->children;
        }
        for (HWND h : list) {
            auto child = FindWindow(h);
            if (!child || !(child->style & WS_VISIBLE))
                continue;
            CRegion part = area;
            part.Intersect(CRegion(child->rect.left, child->rect.top, child->rect.right, child->rect.bottom));
            if (part.IsEmpty())
                continue;
            const int edge = child->FrameSize();
            part.Offset(-child->rect.left - edge, -child->rect.top - edge);
            InvalidateClient(child, part, erase, true);
        }
    }
    if (window->queue) {
        std::lock_guard lock(window->queue->mutex);
        window->queue->Wake();
    }
}

void InvalidateAreaInParent(const std::shared_ptr<CWindow>& window)
{
    if (!window->parent || window->underForeign)
        return;
    auto parent = FindWindow(window->parent);
    if (!parent)
        return;
    InvalidateClient(parent, CRegion(window->rect.left, window->rect.top, window->rect.right, window->rect.bottom),
                     true, true);
}

HWND FindWindowToPaint(DWORD threadId)
{
    std::lock_guard lock(TreeLock());
    std::function<HWND(HWND)> visit = [&](HWND handle) -> HWND {
        auto w = FindWindow(handle);
        if (!w || !(w->style & WS_VISIBLE))
            return nullptr;
        if (w->threadId == threadId && (!w->update.IsEmpty() || w->framePending))
            return handle;
        for (HWND child : w->children)
            if (HWND found = visit(child))
                return found;
        return nullptr;
    };
    for (HWND top : TopLevelOrder())
        if (HWND found = visit(top))
            return found;
    return nullptr;
}

namespace {

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What a top-level's backing image holds of its client area: all of it, or for a window larger
// than the screen a part of the screen's size placed over what the screen shows of the window
// (for one off the screen, the part nearest to it). A skin may size its window 16384 pixels a
// side, and an image of all of it took a gigabyte the screen never shows.
RECT BackingAreaOf(const CWindow& top)
{
    const int width = std::max(1, top.ClientWidth());
    const int height = std::max(1, top.ClientHeight());
    int screenWidth = 0, screenHeight = 0;
    Backend().GetScreenSize(screenWidth, screenHeight);
    const int w = screenWidth > 0 ? std::min(width, screenWidth) : width;
    const int h = screenHeight > 0 ? std::min(height, screenHeight) : height;
    const RECT place = ScreenRectOfTop(top);
    const int x = int(std::clamp<int64_t>(-int64_t(place.left), 0, width - w));
    const int y = int(std::clamp<int64_t>(-int64_t(place.top), 0, height - h));
    return {x, y, x + w, y + h};
}

} // namespace

void EnsureBacking(const std::shared_ptr<CWindow>& top)
{
    const RECT whole{0, 0, std::max(1, top->ClientWidth()), std::max(1, top->ClientHeight())};
    if (top->backing && SameRect(top->backingArea, whole))
        return; // wherever the window goes
    const RECT area = BackingAreaOf(*top);
    if (top->backing && SameRect(top->backingArea, area))
        return;
    const RECT old = top->backingArea;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const bool sameSize = top->backing && width == old.right - old.left && height == old.bottom - old.top;
    bool allowed = true;
    if (!sameSize) {
        // The image counts in the share of the skin whose work sizes the window; sized by the
        // window manager or the display, in the share it counted in. Past it the window has no
        // image and shows nothing until a later size or paint finds room (its paints go on).
        std::shared_ptr<Core::CMemoryShare> share = Core::GetThreadMemoryShare();
        if (!share)
            share = top->backingCharge.GetShare();
        const std::string what =
            "a window of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        top->backingCharge.Open(std::move(share), what.c_str());
        allowed = top->backingCharge.Take(uint64_t(width) * uint64_t(height) * 4);
    }
    cairo_surface_t* image =
        allowed ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height) : nullptr;
    if (image && cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        image = nullptr;
    }
    if (!image)
        top->backingCharge.Open(top->backingCharge.GetShare(), nullptr);
    // What the old image held is kept; the rest waits for a paint.
    CRegion unpainted(area.left, area.top, area.right, area.bottom);
    CRegion fresh = unpainted;
    if (image && top->backing) {
        CRegion kept(old.left, old.top, old.right, old.bottom);
        pixman_region32_subtract(fresh.Get(), fresh.Get(), kept.Get());
        pixman_region32_subtract(unpainted.Get(), unpainted.Get(), kept.Get());
        kept.Intersect(top->unpainted);
        pixman_region32_union(unpainted.Get(), unpainted.Get(), kept.Get());
        unpainted.Intersect(CRegion(area.left, area.top, area.right, area.bottom));
        cairo_t* cr = cairo_create(image);
        cairo_set_source_surface(cr, top->backing, old.left - area.left, old.top - area.top);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    // Pixels held afresh are painted when the image moved over the window (one larger than the
    // screen moved) or came after a refusal; a new or resized window's caller says what to paint.
    const bool repaint =
        image && old.right > old.left && (!top->backing || old.left != area.left || old.top != area.top);
    if (top->backing)
        cairo_surface_destroy(top->backing);
    top->backing = image;
    top->backingArea = area;
    top->unpainted = image ? std::move(unpainted) : CRegion();
    if (repaint)
        InvalidateClient(top, fresh, true, true);
}

// cairo keeps a drawing's failure on the image for good, and every part of it a DC draws on
// passes its own on: nothing would be drawn in the window again until it was resized. A broken
// image is made anew at its size and the whole window painted again, at most once a second: a
// widget that broke it at each paint would otherwise keep the window painting without end.
constexpr uint64_t kBackingRenewalMs = 1000;

void RenewBrokenBacking(const std::shared_ptr<CWindow>& top)
{
    if (!top || top->dead || !top->backing || cairo_surface_status(top->backing) == CAIRO_STATUS_SUCCESS)
        return;
    const RECT area = top->backingArea;
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.right - area.left, area.bottom - area.top);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        ReleaseBacking(*top);
        return;
    }
    cairo_surface_destroy(top->backing);
    top->backing = image;
    top->unpainted = CRegion(area.left, area.top, area.right, area.bottom);
    const uint64_t now = Now();
    if (top->backingRenewedAt && now - *top->backingRenewedAt < kBackingRenewalMs)
        return; // what is invalidated from now on is painted as usual
    top->backingRenewedAt = now;
    InvalidateClient(top, CRegion(0, 0, top->ClientWidth(), top->ClientHeight()), true, true);
}

void ReleaseBacking(CWindow& top)
{
    if (top.backing)
        cairo_surface_destroy(top.backing);
    top.backing = nullptr;
    top.backingArea = {};
    top.backingCharge.Open(nullptr, nullptr);
    top.unpainted = CRegion();
}

void ReleasePrivateDC(CWindow& window)
{
    if (HDC dc = std::exchange(window.ownDC, nullptr))
        DeleteDC(dc);
}

void PresentDamage(const std::shared_ptr<CWindow>& top)
{
    if (!top->backing || top->damage.IsEmpty())
        return;
    cairo_surface_flush(top->backing);
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(top->damage.Get(), &count);
    for (int i = 0; i < count; ++i)
        top->presented.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
    if (top->surface)
        top->surface->Present(top->backing, {top->backingArea.left, top->backingArea.top}, top->damage);
    top->damage = CRegion();
}

void ApplyExpose(const CRawInput& raw)
{
    auto top = FindOwnWindow(raw.hoverWindow);
    if (!top || top->dead || !top->surface)
        return;
    // What the display shows of a window larger than the screen may have moved (a host moved
    // the window ours lives in).
    EnsureBacking(top);
    if (!top->backing)
        return;
    CRegion exposed(raw.area.left, raw.area.top, raw.area.right, raw.area.bottom);
    exposed.Intersect(CRegion(0, 0, top->ClientWidth(), top->ClientHeight()));
    CRegion stale = exposed;
    stale.Intersect(top->unpainted);
    if (!stale.IsEmpty()) {
        // The display shows the surface, so its foreign ancestors are shown too, whatever we
        // last heard of them (a map of an ancestor we do not follow).
        if (top->underForeign && !IsVisibleChain(top))
            for (auto& window : AllWindows())
                if (window->foreignId && window->threadId == top->threadId && !window->dead)
                    RefreshForeignWrapper(window);
        // Never show pixels no paint has drawn (black): they are presented by the paint.
        InvalidateClient(top, stale, true, true);
        pixman_region32_subtract(exposed.Get(), exposed.Get(), stale.Get());
    }
    pixman_region32_union(top->damage.Get(), top->damage.Get(), exposed.Get());
    PresentDamage(top);
}

void ClipCairoToDC(HDC dc, cairo_t* cr)
{
    auto context = FindDC(dc);
    if (!context)
        return;
    if (context->state.clip) {
        int count = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(context->state.clip->Get(), &count);
        for (int i = 0; i < count; ++i)
            cairo_rectangle(cr, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
        cairo_clip(cr);
    }
    ClipCairoToSystemRegion(dc, cr);
}

COLORREF TextColourOf(HDC dc)
{
    std::lock_guard lock(TextColourLock());
    auto found = TextColours().find(uintptr_t(dc));
    return found == TextColours().end() ? RGB(0, 0, 0) : found->second.first;
}

HDC CreateWindowDC(HWND handle)
{
    auto window = FindWindow(handle);
    if (!window || window->dead)
        return nullptr;
    // A CS_OWNDC class gives each window one private DC, kept until the window is destroyed.
    const bool isPrivate = window->windowClass && (window->windowClass->style & CS_OWNDC);
    std::shared_ptr<CWindow> top;
    ClientOriginInTop(window, &top);
    RenewBrokenBacking(top);
    if (isPrivate && window->ownDC) {
        if (auto context = FindDC(window->ownDC)) {
            static_cast<CWindowTarget&>(*context->target).Refresh();
            return window->ownDC;
        }
    }
    HDC dc = CreateTargetDC(std::make_unique<CWindowTarget>(window, isPrivate));
    if (isPrivate)
        window->ownDC = dc;
    return dc;
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

BOOL RedrawWindow(HWND handle, const RECT* rect, HRGN region, UINT flags)
{
    auto window = FindWindow(handle);
    if (!window)
        return FALSE;
    CRegion area(0, 0, window->ClientWidth(), window->ClientHeight());
    if (region) {
        auto r = FindRegion(region);
        if (!r)
            return FALSE;
        area = r->region;
    } else if (rect) {
        area = CRegion(rect->left, rect->top, rect->right, rect->bottom);
    }
    const bool children =
        (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(window->style & WS_CLIPCHILDREN));
    if (flags & RDW_INVALIDATE)
        InvalidateClient(window, area, (flags & RDW_ERASE) != 0, children);
    if (flags & RDW_VALIDATE) {
        pixman_region32_subtract(window->update.Get(), window->update.Get(), area.Get());
        if (window->update.IsEmpty()) {
            window->erasePending = false;
            window->framePending = false; // a paint that validates instead asks for no border either
        }
    }
    if (flags & RDW_UPDATENOW) {
        UpdateWindow(handle);
        if (flags & RDW_ALLCHILDREN) {
            std::vector<std::shared_ptr<CWindow>> all;
            std::function<void(HWND)> collect = [&](HWND h) {
                for (HWND c : FindWindow(h)->children) {
                    all.push_back(FindWindow(c));
                    collect(c);
                }
            };
            {
                std::lock_guard lock(TreeLock());
                collect(handle);
            }
            for (auto& w : all)
                if (w)
                    UpdateWindow(w->handle);
        }
    }
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    return RedrawWindow(window, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND window, const RECT* rect)
{
    return RedrawWindow(window, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL UpdateWindow(HWND handle)
{
    auto window = FindOwnWindow(handle);
    if (!window)
        return FALSE;
    if (!window->update.IsEmpty() || window->framePending)
        CallProcedure(window, WM_PAINT, 0, 0);
    return TRUE;
}

int GetUpdateRgn(HWND handle, HRGN region, BOOL)
{
    auto window = FindWindow(handle);
    auto target = FindRegion(region);
    if (!window || !target)
        return ERROR;
    target->region = window->update;
    return target->region.Complexity();
}

BOOL GetUpdateRect(HWND handle, RECT* rect, BOOL)
{
    auto window = FindWindow(handle);
    if (!window)
        return FALSE;
    const pixman_box32_t* box = pixman_region32_extents(window->update.Get());
    if (rect)
        *rect = window->update.IsEmpty() ? RECT{0, 0, 0, 0} : RECT{box->x1, box->y1, box->x2, box->y2};
    return window->update.IsEmpty() ? FALSE : TRUE;
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint)
{
    auto window = FindOwnWindow(handle);
    if (!window || !paint)
        return nullptr;
    if (std::exchange(window->framePending, false) && window->FrameSize() > 0) {
        HDC frame = CreateTargetDC(std::make_unique<CFrameTarget>(window));
        DrawEdges(window, frame);
        DeleteDC(frame);
    }
    // A top-level's image refused by the skin's memory share is asked for again (the share may
    // have room by now).
    std::shared_ptr<CWindow> top;
    ClientOriginInTop(window, &top);
    if (top && top->surface && !top->backing && !top->dead)
        EnsureBacking(top);
    RenewBrokenBacking(top);
    CRegion clip = window->update;
    clip.Intersect(VisibleRegion(window));
    const bool erase = window->erasePending;
    window->update = CRegion();
    window->erasePending = false;
    *paint = {};
    const pixman_box32_t* box = pixman_region32_extents(clip.Get());
    if (!clip.IsEmpty())
        paint->rcPaint = {box->x1, box->y1, box->x2, box->y2};
    paint->hdc = CreateTargetDC(std::make_unique<CWindowTarget>(window, clip));
    paint->fErase = TRUE;
    if (erase)
        paint->fErase = SendMessageW(handle, WM_ERASEBKGND, WPARAM(paint->hdc), 0) ? FALSE : TRUE;
    return paint->hdc;
}

BOOL EndPaint(HWND handle, const PAINTSTRUCT* paint)
{
    if (auto window = FindOwnWindow(handle); window && (window->style & (WS_HSCROLL | WS_VSCROLL)))
        PresentScrollBars(window);
    return paint && DeleteDC(paint->hdc) ? TRUE : FALSE;
}

BOOL ScrollWindow(HWND handle, int dx, int dy, const RECT*, const RECT*)
{
    auto window = FindOwnWindow(handle);
    if (!window)
        return FALSE;
    const int width = window->ClientWidth();
    const int height = window->ClientHeight();
    // Move the pixels already drawn: those the window shows, through a copy of their box (not of
    // the whole client area, which may be far larger than the screen).
    std::shared_ptr<CWindow> top;
    const POINT origin = ClientOriginInTop(window, &top);
    CRegion visible = VisibleRegion(window);
    visible.Offset(origin.x, origin.y);
    if (top && top->backing && IsVisibleChain(window) && !visible.IsEmpty()) {
        const pixman_box32_t* box = pixman_region32_extents(visible.Get());
        // In the image's coordinates.
        const int left = box->x1 - top->backingArea.left, upper = box->y1 - top->backingArea.top;
        cairo_surface_t* copy =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box->x2 - box->x1, box->y2 - box->y1);
        cairo_t* cr = cairo_create(copy);
        cairo_set_source_surface(cr, top->backing, -left, -upper);
        cairo_paint(cr);
        cairo_destroy(cr);
        cr = cairo_create(top->backing);
        cairo_translate(cr, -top->backingArea.left, -top->backingArea.top);
        int count = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(visible.Get(), &count);
        for (int i = 0; i < count; ++i)
            cairo_rectangle(cr, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, copy, box->x1 + dx, box->y1 + dy);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(copy);
        pixman_region32_union(top->damage.Get(), top->damage.Get(), visible.Get());
        PresentDamage(top);
    }
    window->update.Offset(dx, dy);
    // What moved in from where the window is not shown was never drawn: it is painted.
    CRegion stale = visible;
    CRegion moved = visible;
    moved.Offset(dx, dy);
    pixman_region32_subtract(stale.Get(), stale.Get(), moved.Get());
    stale.Offset(-origin.x, -origin.y);
    InvalidateClient(window, stale, true, true);
    std::vector<HWND> children;
    {
        std::lock_guard lock(TreeLock());
        children = window->children;
    }
    for (HWND h : children)
        if (auto child = FindWindow(h))
            SetWindowPos(h, nullptr, child->rect.left + dx, child->rect.top + dy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    CRegion uncovered(0, 0, width, height);
    CRegion kept(dx, dy, width + dx, height + dy);
    pixman_region32_subtract(uncovered.Get(), uncovered.Get(), kept.Get());
    InvalidateClient(window, uncovered, true, true);
    return TRUE;
}

LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto window = FindWindow(handle);
    if (!window)
        return 0;
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageW(handle, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == WPARAM(VK_F4) && !window->parent)
            SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(handle, &paint);
        EndPaint(handle, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = window->windowClass ? window->windowClass->background : nullptr;
        if (!brush)
            return 0;
        RECT client{0, 0, window->ClientWidth(), window->ClientHeight()};
        FillRect(HDC(wParam), &client, brush);
        return 1;
    }
    case WM_PRINT: {
        HDC dc = HDC(wParam);
        if ((lParam & PRF_CHECKVISIBLE) && !IsWindowVisible(handle))
            return 0;
        const int saved = SaveDC(dc);
        if ((lParam & PRF_NONCLIENT) && window->FrameSize() > 0)
            DrawEdges(window, dc);
        if (lParam & PRF_NONCLIENT)
            DrawScrollBars(*window, dc);
        OffsetViewportOrgEx(dc, window->FrameSize(), window->FrameSize(), nullptr);
        IntersectClipRect(dc, 0, 0, window->ClientWidth(), window->ClientHeight());
        if (lParam & PRF_ERASEBKGND)
            SendMessageW(handle, WM_ERASEBKGND, wParam, 0);
        if (lParam & PRF_CLIENT)
            SendMessageW(handle, WM_PRINTCLIENT, wParam, lParam);
        if ((lParam & PRF_CHILDREN) && IsWindow(handle))
            PaintChildrenInto(window, dc, lParam);
        RestoreDC(dc, saved);
        return 0;
    }
    case WM_SETTEXT:
        window->text = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
        if (window->surface)
            window->surface->SetTitle(System::ToUTF8String(window->text));
        return TRUE;
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        const size_t n = std::min(window->text.size(), size_t(wParam) - 1);
        std::copy_n(window->text.begin(), n, buffer);
        buffer[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(window->text.size());
    case WM_SETCURSOR:
        if (window->parent && (window->style & WS_CHILD))
            if (LRESULT answered = SendMessageW(window->parent, WM_SETCURSOR, wParam, lParam))
                return answered;
        if (window->windowClass && window->windowClass->cursor && LOWORD(uintptr_t(lParam)) == HTCLIENT)
            SetCursor(window->windowClass->cursor);
        return FALSE;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        if (window->parent && (window->style & WS_CHILD))
            return SendMessageW(window->parent, message, wParam, lParam);
        return 0;
    case WM_NCHITTEST: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(handle, &p);
        if (LRESULT bar = ScrollBarHitTest(*window, p))
            return bar;
        return p.x >= 0 && p.y >= 0 && p.x < window->ClientWidth() && p.y < window->ClientHeight() ? HTCLIENT
                                                                                                     : HTBORDER;
    }
    case 0x00A1: // WM_NCLBUTTONDOWN: a press on one of the window's scroll bars
        TrackScrollBar(handle, wParam, lParam);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != 0) {
            HWND focus = GetFocus();
            if (!focus || (focus != handle && !IsChild(handle, focus)))
                SetFocus(handle);
        }
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        return LRESULT(GetSysColorBrush(COLOR_WINDOW));
    default:
        return 0;
    }
}

DWORD GetSysColor(int index)
{
    switch (index) {
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
        return RGB(0, 0, 0);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    default:
        return RGB(0, 0, 0);
    }
}

HBRUSH GetSysColorBrush(int index)
{
    // Never destroyed: windows may be painted or erased from destructors that run at exit.
    static std::mutex lock;
    static auto& brushes = *new std::map<int, HBRUSH>;
    std::lock_guard guard(lock);
    HBRUSH& brush = brushes[index];
    if (!FindBrush(brush)) // made again should a caller have deleted it
        brush = static_cast<HBRUSH>(Register(std::make_shared<CBrushObject>(GetSysColor(index))));
    return brush;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    return static_cast<HBRUSH>(Register(std::make_shared<CBrushObject>(color & 0xFFFFFF)));
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    auto context = FindDC(dc);
    if (!context || !rect)
        return 0;
    COLORREF color;
    if (uintptr_t(brush) > 0 && uintptr_t(brush) <= 31)
        color = GetSysColor(int(uintptr_t(brush)) - 1); // COLOR_* + 1
    else if (auto b = FindBrush(brush))
        color = b->color;
    else
        return 0;
    cairo_surface_t* surface = CreateCairoSurfaceForDC(dc);
    if (!surface)
        return 0;
    cairo_t* cr = cairo_create(surface);
    ClipCairoToDC(dc, cr);
    const POINT o = context->state.origin;
    cairo_rectangle(cr, rect->left + o.x, rect->top + o.y, rect->right - rect->left, rect->bottom - rect->top);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return 1;
}

namespace {

COLORREF ExchangeColour(HDC dc, COLORREF color, bool text)
{
    if (!FindDC(dc))
        return CLR_INVALID;
    std::lock_guard lock(TextColourLock());
    auto& entry = TextColours().try_emplace(uintptr_t(dc), RGB(0, 0, 0), RGB(255, 255, 255)).first->second;
    return std::exchange(text ? entry.first : entry.second, color);
}

} // namespace

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    return ExchangeColour(dc, color, true);
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    return ExchangeColour(dc, color, false);
}

} // namespace Orlo::Win32
