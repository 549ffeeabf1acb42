/*
 * Keeps the process-wide table of windows and window classes and builds the Win32 calls on it that
 * create, find, place, show, re-parent and destroy windows, followed by small stores for
 * properties, atoms and global memory. A handle is only a number looked up in the table under one
 * recursive lock, and the shared pointer a lookup returns keeps the object alive while its
 * procedure runs. Top-level windows and windows embedded in another program's window get a native
 * surface; other children have only a rectangle and a place in their parent's list. Creation
 * enters a window in the table and its sibling list before the first message, and destruction
 * sends the last message before taking it out. Window procedures may destroy windows, so code that
 * goes on after a message checks the handle or the dead flag again.
 */
#include "win32/window.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "core/utf_conversion.h"
#include "win32/dialog_template.h"
#include "win32/standard_controls.h"
#include "win32/window_driver.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

struct CTree
{
    // Recursive because functions that hold it call others that take it again, as Link does with
    // FindWindow.
    std::recursive_mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<CWindow>> windows;
    // Stacking order, front of the vector uppermost. Each window's list of children is kept the
    // same way.
    std::vector<HWND> topLevels;
    uintptr_t next = 0x20000; // never reused, so a stale handle finds nothing
    // Keyed by the folded name, so lookup ignores case; the class itself keeps the spelling it was
    // registered with.
    std::map<std::u16string, std::shared_ptr<CWindowClass>> classes;
    ATOM nextClassAtom = 0xC000;
    HWND messageRoot = nullptr;
};

CTree& Tree()
{
    static CTree* tree = new CTree; // outlives static destructors that may still ask for windows
    return *tree;
}

// A class named in the narrow calls: a text is converted, an atom (the high bits clear) is
// passed on as it stands.
class CNarrowClassName
{
public:
    explicit CNarrowClassName(const char* name)
        : m_name(name), m_wide(IsAtom() ? std::u16string() : System::ToUTF16String(name))
    {
    }
    // The text pointer belongs to this object and is good only while the object lives. A temporary
    // in a call's argument list lasts until that call returns.
    const char16_t* Get() const { return IsAtom() ? reinterpret_cast<const char16_t*>(m_name) : m_wide.c_str(); }

private:
    bool IsAtom() const { return uintptr_t(m_name) < 0x10000; }

    const char* m_name;
    std::u16string m_wide;
};

// Lowers one UTF-16 unit at a time, so the length never changes. Registration, lookup and removal
// must all use this same key: "Button" and "BUTTON" both become "button".
std::u16string Folded(const std::u16string& name)
{
    std::u16string folded = name;
    for (auto& c : folded)
        c = System::ToLowerUTF16(c);
    return folded;
}

// Takes a class name or an atom in the pointer's place. Atoms are not indexed, so they are found
// by scanning the classes. The shared pointer returned keeps the class usable even if it is
// unregistered in the meantime.
std::shared_ptr<CWindowClass> FindClass(const char16_t* name)
{
    auto& tree = Tree();
    std::lock_guard lock(tree.lock);
    if (!name)
        return nullptr;
    // Values below 0x10000 are numbers, not addresses; this test must come before the name is read
    // as text.
    if (uintptr_t(name) < 0x10000) {
        for (auto& [key, value] : tree.classes)
            if (value->atom == ATOM(uintptr_t(name)))
                return value;
        return nullptr;
    }
    auto found = tree.classes.find(Folded(name));
    return found == tree.classes.end() ? nullptr : found->second;
}

LRESULT MessageRootProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// The layer's own classes: not registered, so no caller can create or unregister them.
std::shared_ptr<CWindowClass> InternalClass(const char16_t* name)
{
    auto c = std::make_shared<CWindowClass>();
    c->name = name;
    c->proc = MessageRootProc;
    return c;
}

std::shared_ptr<CWindowClass> MessageClass()
{
    static std::shared_ptr<CWindowClass> messageClass = InternalClass(u"Message");
    return messageClass;
}

// The hidden parent of message-only windows; it belongs to no thread and gets no messages.
HWND MessageRoot()
{
    // Made on first use, under the lock, so two threads cannot each make one. FindWindow hides
    // this handle, so code that walks up from a message-only window gets null at the root instead
    // of a window.
    auto& tree = Tree();
    std::lock_guard lock(tree.lock);
    if (!tree.messageRoot) {
        auto root = std::make_shared<CWindow>();
        root->handle = reinterpret_cast<HWND>(tree.next);
        // Handles go up in steps of two from an even start, so they are all even and no two
        // windows share one.
        tree.next += 2;
        root->windowClass = MessageClass();
        root->proc = MessageRootProc;
        root->messageOnly = true;
        root->created = true;
        tree.windows.emplace(uintptr_t(root->handle), root);
        tree.messageRoot = root->handle;
    }
    return tree.messageRoot;
}

// Takes the handle out of the one list it can be in: its parent's children, or the top-level
// windows. It relies on window.parent still naming the old parent, so it must run before the
// parent changes and while the parent is still in the table.
void Unlink(CWindow& window)
{
    auto& tree = Tree();
    std::lock_guard lock(tree.lock);
    auto remove = [&](std::vector<HWND>& list) { list.erase(std::remove(list.begin(), list.end(), window.handle), list.end()); };
    if (window.parent) {
        if (auto parent = FindWindow(window.parent))
            remove(parent->children);
    } else {
        remove(tree.topLevels);
    }
}

// Puts the handle at the front (uppermost) or the back of its sibling list. When the parent cannot
// be found nothing is linked; message-only windows end here, since their root is hidden from
// FindWindow, and so they appear in no list.
void Link(CWindow& window, bool atBottom)
{
    auto& tree = Tree();
    std::lock_guard lock(tree.lock);
    std::vector<HWND>* list = &tree.topLevels;
    if (window.parent) {
        auto parent = FindWindow(window.parent);
        if (!parent)
            return;
        list = &parent->children;
    }
    if (atBottom)
        list->push_back(window.handle);
    else
        list->insert(list->begin(), window.handle);
}

// Returns the live list, not a copy, and takes no lock itself: the caller must hold TreeLock() for
// as long as it uses the reference. A window whose parent is not found gets the top-level list, in
// which a search for it then fails.
std::vector<HWND>& SiblingList(const CWindow& window)
{
    auto& tree = Tree();
    if (window.parent)
        if (auto parent = FindWindow(window.parent))
            return parent->children;
    return tree.topLevels;
}

void SendMoveAndSize(const std::shared_ptr<CWindow>& window, bool moved, bool sized)
{
    // WM_SIZE goes out before WM_MOVE, and the client size is read at that moment. If the WM_SIZE
    // handler moves the window, WM_MOVE then reports the newer place.
    if (sized)
        SendMessageW(window->handle, WM_SIZE, 0, MAKELPARAM(window->ClientWidth(), window->ClientHeight()));
    if (moved) {
        // Summed in 64 bits: a window placed near the coordinates' end stops there.
        const int64_t edge = window->FrameSize();
        const auto held = [](int64_t value) { return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); };
        // MAKELPARAM keeps the low 16 bits of each coordinate, so a receiver has to read them back
        // as signed: -5 travels as 0xFFFB.
        SendMessageW(window->handle, WM_MOVE, 0,
                     MAKELPARAM(held(window->rect.left + edge), held(window->rect.top + edge)));
    }
}

// The surface covers the client area, so it gets the client's width and height and not those of
// the rectangle. The backing is checked after the surface knows its new size. Windows without a
// surface are skipped, which lets callers use this for children too.
void SyncSurfaceGeometry(const std::shared_ptr<CWindow>& window)
{
    if (!window->surface)
        return;
    window->surface->SetGeometry(window->rect.left, window->rect.top, window->ClientWidth(), window->ClientHeight());
    EnsureBacking(window);
}

namespace {

// The native top-level window that holds an owner: its own surface's, or for a window embedded
// in another program's (a host's editor window) that program's top-level window, found by
// walking up the display's tree. Window managers stack a transient only against a top-level.

uint32_t TopLevelNativeIdOf(std::shared_ptr<CWindow> owner)
{
    // Climbs from a child that has neither a surface nor a foreign id to the first ancestor that
    // has one.
    while (owner && !owner->surface && !owner->foreignId)
        owner = FindWindow(owner->parent);
    if (!owner)
        return 0;
    // A plain top-level window is its own native top-level, so no question to the display is
    // needed.
    if (!owner->foreignId && !owner->underForeign)
        return owner->surface->GetNativeId();
    uint32_t id = owner->foreignId ? owner->foreignId : owner->foreignParent;
    CForeignWindowInfo info;
    // Stops at the last window that names no parent, or at the first one that cannot be queried.
    // With 5 inside 7 inside 9, and 9 reporting parent 0, the result is 9. The bound of 64 ends
    // the walk even if the answers form a loop while windows are being re-parented.
    for (int depth = 0; depth < 64 && id && QueryForeign(id, info) && info.parent; ++depth)
        id = info.parent;
    return id;
}

} // namespace

void SyncSurfaceHints(const std::shared_ptr<CWindow>& window)
{
    // An embedded window sits inside another program's window and not directly under the window
    // manager, so it gets no hints.
    if (!window->surface || window->underForeign)
        return;
    const DWORD style = window->style;
    CSurfaceHints hints;
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask must match. A nonzero
    // test would give a title bar to a window that has only a border.
    hints.caption = (style & WS_CAPTION) == WS_CAPTION;
    hints.border = (style & (WS_BORDER | WS_THICKFRAME)) != 0;
    const bool systemMenu = hints.caption && (style & WS_SYSMENU);
    // The three boxes depend on both a caption and a system menu. CS_NOCLOSE in the class takes
    // away the close box alone.
    hints.closeBox = systemMenu && !(window->windowClass && (window->windowClass->style & CS_NOCLOSE));
    hints.minimizeBox = systemMenu && (style & WS_MINIMIZEBOX);
    hints.maximizeBox = systemMenu && (style & WS_MAXIMIZEBOX);
    hints.resizable = (style & WS_THICKFRAME) != 0;
    hints.topmost = (window->exStyle & WS_EX_TOPMOST) != 0;
    // Classes with CS_DROPSHADOW (0x20000) are the layer's own pop-ups, as Windows' menus are.
    hints.popup = window->windowClass && (window->windowClass->style & 0x00020000) && (style & WS_POPUP);
    auto owner = FindWindow(window->owner);
    // The tool window style is tested first and wins: an owned tool window with a caption becomes
    // Utility, not Dialog. A window matching neither test keeps the type CSurfaceHints starts
    // with.
    if (window->exStyle & WS_EX_TOOLWINDOW)
        hints.type = CSurfaceHints::EType::Utility;
    else if (owner && hints.caption)
        hints.type = CSurfaceHints::EType::Dialog;
    if (owner)
        hints.transientFor = TopLevelNativeIdOf(owner);
    window->surface->SetHints(hints);
}

void CreateSurface(const std::shared_ptr<CWindow>& window)
{
    // A child within the layer's own windows gets no native surface, nor does a message-only
    // window. A child of a foreign wrapper does get one, created inside foreignParent.
    if ((window->parent && !window->underForeign) || window->messageOnly)
        return;
    window->surface = Backend().CreateSurface(window->handle, window->foreignParent);
    // The backend may return no surface; the window then lives on in the table without one, which
    // is why users of surface test it first.
    if (window->surface) {
        window->surface->SetTitle(System::ToUTF8String(window->text));
        SyncSurfaceHints(window);
        SyncSurfaceGeometry(window);
    }
}

// Lists a window before its children, depth first; DestroyTree takes its parent-first order from
// this. The child list is copied under the lock and walked without it.
void CollectSubtree(const std::shared_ptr<CWindow>& window, std::vector<std::shared_ptr<CWindow>>& out)
{
    out.push_back(window);
    std::vector<HWND> children;
    {
        std::lock_guard lock(TreeLock());
        children = window->children;
    }
    for (HWND child : children)
        if (auto c = FindWindow(child))
            CollectSubtree(c, out);
}

void DestroyTree(const std::shared_ptr<CWindow>& window);

void DestroyOwned(HWND owner)
{
    // The handles are gathered first and destroyed afterwards. Destroying erases entries from the
    // table, which would break the iteration, and it runs window procedures, which must not happen
    // under the tree lock.
    std::vector<HWND> owned;
    {
        std::lock_guard lock(TreeLock());
        for (auto& [id, w] : Tree().windows)
            if (w->owner == owner && !w->destroying)
                owned.push_back(w->handle);
    }
    for (HWND h : owned)
        DestroyWindow(h);
}

std::shared_ptr<CWindowClass> ForeignClass()
{
    static std::shared_ptr<CWindowClass> foreignClass = InternalClass(u"Foreign");
    return foreignClass;
}

} // namespace

// The user moved or resized a top-level window through the window manager: the layer takes the
// place the display reports and the window hears of it as after a move of its own (WM_SIZE,
// WM_MOVE). A report of the place we asked for changes nothing, and one our own later placement
// overtook is dropped: our moves never come back as the user's.
void ApplySurfaceConfigure(const CRawInput& raw)
{
    // Only the thread that owns the window applies the report. Children, embedded windows and
    // windows on their way out are left alone, since only a live top-level window follows the
    // window manager.
    auto window = FindOwnWindow(raw.hoverWindow);
    if (!window || window->dead || window->destroying || window->parent || window->underForeign ||
        !window->surface || !window->surface->TakesReportedPlace(raw.area, raw.serial))
        return;
    const RECT old = window->rect;
    // The surface is the client area; scroll bars the layer draws lie outside it.
    const LONG barsWidth = (old.right - old.left) - window->ClientWidth();
    const LONG barsHeight = (old.bottom - old.top) - window->ClientHeight();
    // The report gives the client area, while rect also holds the drawn scroll bars, so their
    // measure is added back. With rect 0..117 and a client width of 100 the bars take 17; a
    // reported right edge of 200 makes rect.right 217.
    const RECT next{raw.area.left, raw.area.top, raw.area.right + barsWidth, raw.area.bottom + barsHeight};
    const bool moved = next.left != old.left || next.top != old.top;
    const bool sized = (next.right - next.left) != (old.right - old.left) ||
                       (next.bottom - next.top) != (old.bottom - old.top);
    if (!moved && !sized)
        return;
    window->rect = next;
    EnsureBacking(window); // a move shows another part of a window larger than the screen
    if (sized) {
        if (IsVisibleChain(window))
            InvalidateClient(window, CRegion(0, 0, window->ClientWidth(), window->ClientHeight()), true,
                             true);
    }
    // Before creation is finished no messages go out; CreateWindowExW sends a size and a move
    // itself once WM_CREATE has succeeded.
    if (window->created)
        SendMoveAndSize(window, moved, sized);
}

// Thickness of the edge the layer draws on each side. Only child windows have one: WS_BORDER gives
// 1 and WS_EX_CLIENTEDGE 2, so both give 3. AdjustWindowRectEx uses the same numbers and must stay
// in step with this.
int CWindow::FrameSize() const
{
    if (!(style & WS_CHILD))
        return 0;
    return ((style & WS_BORDER) ? 1 : 0) + ((exStyle & WS_EX_CLIENTEDGE) ? 2 : 0);
}

// The edge counts twice, left and right. A child 100 wide with both edge styles and no bar has 94
// left for its client area; a window too small for its edges and bars gives 0, never a negative
// width.
int CWindow::ClientWidth() const
{
    return std::max(0, int(rect.right - rect.left) - 2 * FrameSize() - VerticalBarWidth());
}

int CWindow::ClientHeight() const
{
    return std::max(0, int(rect.bottom - rect.top) - 2 * FrameSize() - HorizontalBarHeight());
}

std::recursive_mutex& TreeLock()
{
    return Tree().lock;
}

// Null for a null handle, an unknown one, or the message root. The lock covers only the lookup;
// what keeps the object valid afterwards is the shared pointer, so a window destroyed meanwhile is
// still readable but marked dead.
std::shared_ptr<CWindow> FindWindow(HWND window)
{
    if (!window)
        return nullptr;
    auto& tree = Tree();
    std::lock_guard lock(tree.lock);
    auto found = tree.windows.find(uintptr_t(window));
    if (found == tree.windows.end() || found->second->handle == tree.messageRoot)
        return nullptr;
    return found->second;
}

// Calls that change a window go through this, so a handle of another thread's window looks to them
// like one that does not exist.
std::shared_ptr<CWindow> FindOwnWindow(HWND window)
{
    auto found = FindWindow(window);
    return found && found->threadId == CurrentThreadId() ? found : nullptr;
}

// A snapshot, so callers can send messages or destroy windows while they walk it. Its order is the
// hash table's and has no meaning; entries may be dead by the time they are reached.
std::vector<std::shared_ptr<CWindow>> AllWindows()
{
    auto& tree = Tree();
    std::lock_guard lock(tree.lock);
    std::vector<std::shared_ptr<CWindow>> all;
    for (auto& [id, w] : tree.windows)
        if (w->handle != tree.messageRoot)
            all.push_back(w);
    return all;
}

// Hands out the live list without locking; hold TreeLock() around any use of it.
std::vector<HWND>& TopLevelOrder()
{
    return Tree().topLevels;
}

// Climbs through parents, never through owners. It stops at a window embedded in a foreign one,
// which counts as a top of its own, and at a message-only window.
std::shared_ptr<CWindow> TopLevelOf(std::shared_ptr<CWindow> window)
{
    std::lock_guard lock(TreeLock());
    while (window && window->parent && !window->messageOnly && !window->underForeign) {
        auto parent = FindWindow(window->parent);
        if (!parent)
            return window->messageOnly ? nullptr : window;
        window = parent;
    }
    return window;
}

// Adds up the offsets of all windows below the top; the top's own position is left out and the top
// is returned for the caller to add. A child at (10, 20) with a 1-pixel border, directly in the
// top window, gives (11, 21). Called for a top window itself the result is (0, 0).
POINT ClientOriginInTop(const std::shared_ptr<CWindow>& window, std::shared_ptr<CWindow>* top)
{
    std::lock_guard lock(TreeLock());
    // Summed in 64 bits: children placed near the coordinates' end stop there.
    int64_t x = 0, y = 0;
    auto w = window;
    while (w && w->parent && !w->underForeign) {
        x += int64_t(w->rect.left) + w->FrameSize();
        y += int64_t(w->rect.top) + w->FrameSize();
        auto parent = FindWindow(w->parent);
        // A broken chain leaves w at the last window reached, which still has a parent;
        // ClientOriginOnScreen recognises that and adds no screen position.
        if (!parent)
            break;
        w = parent;
    }
    if (top)
        *top = w;
    const auto held = [](int64_t value) { return LONG(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); };
    return {held(x), held(y)};
}

RECT ScreenRectOfTop(const CWindow& top)
{
    RECT r = top.rect;
    // An embedded window's rect is relative to the foreign window that holds it, so the wrapper's
    // position is added. Other tops already hold screen coordinates.
    if (top.underForeign) {
        if (auto host = FindWindow(top.parent)) {
            r.left += host->rect.left;
            r.right += host->rect.left;
            r.top += host->rect.top;
            r.bottom += host->rect.top;
        }
    }
    return r;
}

POINT ClientOriginOnScreen(const std::shared_ptr<CWindow>& window)
{
    std::shared_ptr<CWindow> top;
    POINT origin = ClientOriginInTop(window, &top);
    // With a host at 500, the embedded window at 20 in it and the child's origin at 30, x comes to
    // 550. A window that did not reach a real top keeps the origin summed so far.
    if (top && (!top->parent || top->underForeign)) {
        const RECT outer = ScreenRectOfTop(*top);
        origin.x += outer.left;
        origin.y += outer.top;
    }
    return origin;
}

// True only if the window and every window above it carry WS_VISIBLE. A chain that ends at a
// missing parent counts as hidden, which covers message-only windows.
bool IsVisibleChain(const std::shared_ptr<CWindow>& window)
{
    std::lock_guard lock(TreeLock());
    auto w = window;
    while (w) {
        if (!(w->style & WS_VISIBLE))
            return false;
        if (w->underForeign) {
            auto host = FindWindow(w->parent);
            return !host || (host->style & WS_VISIBLE); // the foreign window as the display shows it
        }
        if (!w->parent)
            return true;
        w = FindWindow(w->parent);
    }
    return false;
}

LRESULT CallProcedure(const std::shared_ptr<CWindow>& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window || window->dead)
        return 0;
    // The scope object lives until the procedure has returned, so it spans everything the
    // procedure does, nested messages included.
    CHandlingScope handling;
    // The procedure is read afresh for each message, so one replaced through GWLP_WNDPROC takes
    // effect with the next message.
    WNDPROC proc = window->proc;
    if (!proc)
        return DefWindowProcW(window->handle, message, wParam, lParam);
    return proc(window->handle, message, wParam, lParam);
}

namespace {

// WM_DESTROY parent first, then WM_NCDESTROY children first; each window leaves the table after
// its own WM_NCDESTROY.
void DestroyTree(const std::shared_ptr<CWindow>& root)
{
    std::vector<std::shared_ptr<CWindow>> subtree;
    CollectSubtree(root, subtree);
    // The whole subtree is marked before any message goes out, so a handler can neither destroy
    // one of these windows a second time nor create a child in one.
    for (auto& w : subtree)
        w->destroying = true;
    for (auto& w : subtree)
        CallProcedure(w, WM_DESTROY, 0, 0);
    // Runs without the tree lock until the procedure has seen WM_NCDESTROY, then cleans up under
    // it. The child list is read again here because the WM_DESTROY handlers may have changed it
    // since the subtree was collected.
    std::function<void(const std::shared_ptr<CWindow>&)> finish = [&](const std::shared_ptr<CWindow>& w) {
        std::vector<HWND> children;
        {
            std::lock_guard lock(TreeLock());
            children = w->children;
        }
        for (HWND child : children)
            if (auto c = FindWindow(child))
                finish(c);
        CallProcedure(w, WM_NCDESTROY, 0, 0);
        ForgetWindowInput(w->handle);
        // Timers and queued messages are removed before the handle leaves the table, so nothing
        // left in the queue names a window that is gone.
        if (w->queue) {
            RemoveWindowTimers(*w->queue, w->handle);
            RemoveWindowMessages(*w->queue, w->handle);
        }
        ReleasePrivateDC(*w);
        std::lock_guard lock(TreeLock());
        // Children finish before their parent, so the parent is still in the table when Unlink
        // looks for it.
        Unlink(*w);
        w->dead = true;
        w->properties.clear();
        ReleaseBacking(*w);
        w->surface.reset();
        // The object itself survives this: subtree and the caller still hold shared pointers to
        // it, and the dead flag tells them it is over.
        Tree().windows.erase(uintptr_t(w->handle));
    };
    finish(root);
}

} // namespace

// Removes a window without sending it a single message, unlike DestroyWindow. It touches neither
// its children nor the windows it owns, nor its timers and queued messages.
void AbandonWindow(const std::shared_ptr<CWindow>& window)
{
    ReleasePrivateDC(*window);
    std::lock_guard lock(TreeLock());
    window->dead = true;
    window->destroying = true;
    window->properties.clear();
    ReleaseBacking(*window);
    window->surface.reset();
    Unlink(*window);
    Tree().windows.erase(uintptr_t(window->handle));
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

ATOM RegisterClassExW(const WNDCLASSEXW* description)
{
    // The name must be text here; a number in its place is refused along with null. A class also
    // needs a procedure, since every window takes its first one from its class.
    if (!description || !description->lpszClassName || !description->lpfnWndProc ||
        uintptr_t(description->lpszClassName) < 0x10000)
        return 0;
    auto& tree = Tree();
    std::lock_guard lock(tree.lock);
    const std::u16string key = Folded(description->lpszClassName);
    if (tree.classes.count(key))
        return 0; // the first registration stays in force
    auto c = std::make_shared<CWindowClass>();
    c->name = description->lpszClassName;
    c->style = description->style;
    c->proc = description->lpfnWndProc;
    c->instance = description->hInstance;
    c->background = description->hbrBackground;
    c->cursor = description->hCursor;
    // Class atoms count up from 0xC000 and are a different series from the global atoms further
    // down: the same number can mean a class here and a string there.
    c->atom = tree.nextClassAtom++;
    tree.classes.emplace(key, c);
    return c->atom;
}

ATOM RegisterClassExA(const WNDCLASSEXA* description)
{
    if (!description || !description->lpszClassName)
        return 0;
    // Field by field: the two records only look alike.
    WNDCLASSEXW wide{};
    wide.cbSize = sizeof wide;
    wide.style = description->style;
    wide.lpfnWndProc = description->lpfnWndProc;
    wide.cbClsExtra = description->cbClsExtra;
    wide.cbWndExtra = description->cbWndExtra;
    wide.hInstance = description->hInstance;
    wide.hIcon = description->hIcon;
    wide.hCursor = description->hCursor;
    wide.hbrBackground = description->hbrBackground;
    wide.hIconSm = description->hIconSm;
    const std::u16string name = System::ToUTF16String(description->lpszClassName);
    // The converted strings are locals that must outlive the call below; RegisterClassExW copies
    // the class name into its own record.
    wide.lpszClassName = name.c_str();
    // A menu name below 0x10000 is a resource number and passes unchanged.
    std::u16string menu;
    if (reinterpret_cast<uintptr_t>(description->lpszMenuName) >> 16) {
        menu = System::ToUTF16String(description->lpszMenuName);
        wide.lpszMenuName = menu.c_str();
    } else {
        wide.lpszMenuName = reinterpret_cast<const char16_t*>(description->lpszMenuName);
    }
    return RegisterClassExW(&wide);
}

ATOM RegisterClassA(const WNDCLASSA* description)
{
    if (!description)
        return 0;
    WNDCLASSEXA extended{};
    extended.cbSize = sizeof extended;
    extended.style = description->style;
    extended.lpfnWndProc = description->lpfnWndProc;
    extended.cbClsExtra = description->cbClsExtra;
    extended.cbWndExtra = description->cbWndExtra;
    extended.hInstance = description->hInstance;
    extended.hIcon = description->hIcon;
    extended.hCursor = description->hCursor;
    extended.hbrBackground = description->hbrBackground;
    extended.lpszMenuName = description->lpszMenuName;
    extended.lpszClassName = description->lpszClassName;
    return RegisterClassExA(&extended);
}

// The instance is ignored, since classes are shared by the whole process. Windows hold their class
// by pointer, so comparing pointers finds every window still using it.
BOOL UnregisterClassW(const char16_t* name, HINSTANCE)
{
    auto found = FindClass(name);
    if (!found)
        return FALSE;
    auto& tree = Tree();
    std::lock_guard lock(tree.lock);
    for (auto& [id, w] : tree.windows)
        if (w->windowClass == found)
            return FALSE; // windows of the class still exist
    tree.classes.erase(Folded(found->name));
    return TRUE;
}

BOOL UnregisterClassA(const char* name, HINSTANCE instance)
{
    return UnregisterClassW(CNarrowClassName(name).Get(), instance);
}

DWORD GetCurrentThreadId()
{
    return CurrentThreadId();
}

HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    // Comes before the class lookup so that the standard control names can be found even in a
    // program's first call.
    RegisterStandardControls();
    auto windowClass = FindClass(className);
    if (!windowClass)
        return nullptr;
    auto window = std::make_shared<CWindow>();
    const bool messageOnly = parent == HWND_MESSAGE;
    // A message-only window gets the hidden root as parent and loses the visible and child styles,
    // so the later steps neither show it nor treat it as a child.
    if (messageOnly) {
        style &= ~(WS_VISIBLE | WS_CHILD);
        window->parent = MessageRoot();
        window->messageOnly = true;
    } else if (style & WS_CHILD) {
        auto parentWindow = FindWindow(parent);
        // A parent that is being destroyed takes no new children; they could miss the messages
        // DestroyTree sends.
        if (!parentWindow || parentWindow->destroying)
            return nullptr;
        window->parent = parent;
        // A child of a foreign wrapper becomes the root of a native surface of its own; the two
        // fields must be set before CreateSurface reads them.
        if (parentWindow->foreignId) {
            window->underForeign = true;
            window->foreignParent = parentWindow->foreignId;
        }
    } else if (parent) {
        // A window without WS_CHILD has its parent argument taken as owner. Given a child as
        // owner, it gets that child's top-level window instead.
        auto ownerWindow = TopLevelOf(FindWindow(parent));
        if (!ownerWindow)
            return nullptr;
        window->owner = ownerWindow->handle;
    }
    // An overlapped top-level window always has a caption, and with it its system menu's boxes.
    if (!messageOnly && !(style & (WS_CHILD | WS_POPUP)))
        style |= WS_CAPTION | WS_CLIPSIBLINGS;
    // A default width sets both measures to 0, and a default x puts the window at (0, 0), whatever
    // the height and y arguments say.
    if (width == CW_USEDEFAULT)
        width = height = 0;
    if (x == CW_USEDEFAULT)
        x = y = 0;
    window->windowClass = windowClass;
    // The window starts hidden even if WS_VISIBLE was asked for; ShowWindow sets the bit at the
    // end, when the window can already handle messages.
    window->style = style & ~WS_VISIBLE;
    window->exStyle = (style & WS_CHILD) ? exStyle & ~WS_EX_LAYERED : exStyle;
    // A window placed near the coordinates' end ends there.
    const auto end = [](int start, int length) {
        // A negative length counts as 0, so right is never left of left. Start 100 with length -5
        // ends at 100; a start 10 below INT_MAX with length 50 ends at INT_MAX.
        return int(std::min<int64_t>(int64_t(start) + std::max(0, length), INT_MAX));
    };
    window->rect = {x, y, end(x, width), end(y, height)};
    window->text = title ? title : u"";
    window->proc = windowClass->proc;
    window->instance = instance;
    window->id = LONG_PTR(uintptr_t(menu));
    window->threadId = CurrentThreadId();
    window->queue = CurrentQueue();
    if (window->exStyle & WS_EX_LAYERED)
        window->alpha = 255;
    {
        auto& tree = Tree();
        // Handle, table entry and list entry are made in one locked step, so another thread never
        // sees a window that is listed but cannot be found.
        std::lock_guard lock(tree.lock);
        window->handle = reinterpret_cast<HWND>(tree.next);
        tree.next += 2;
        tree.windows.emplace(uintptr_t(window->handle), window);
        // New children go below their siblings, new top-level windows on top.
        Link(*window, window->parent != nullptr);
    }
    CreateSurface(window);
    HWND handle = window->handle;
    const std::u16string classNameCopy = windowClass->name;
    // The record's order is height before width and y before x. The style passed is the one asked
    // for, WS_VISIBLE included, while the window's own style does not have that bit yet.
    CREATESTRUCTW create{param,  instance, menu,
                         messageOnly ? HWND_MESSAGE : parent,
                         int(window->rect.bottom - window->rect.top),
                         int(window->rect.right - window->rect.left),
                         y,      x,        LONG(style), window->text.c_str(), classNameCopy.c_str(), exStyle};
    // A zero answer to WM_NCCREATE, or -1 to WM_CREATE, refuses the window. The procedure may also
    // have destroyed it already, hence the IsWindow test before each DestroyWindow and after each
    // success.
    if (!CallProcedure(window, WM_NCCREATE, 0, LPARAM(&create))) {
        if (IsWindow(handle))
            DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle))
        return nullptr;
    if (CallProcedure(window, WM_CREATE, 0, LPARAM(&create)) == -1) {
        if (IsWindow(handle))
            DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle))
        return nullptr;
    // From here on SetWindowPos and surface reports send size and move messages themselves. Moves
    // made inside WM_CREATE stay silent, and the pair sent below reports their final result.
    window->created = true;
    SendMoveAndSize(window, true, true);
    if ((style & WS_VISIBLE) && IsWindow(handle))
        ShowWindow(handle, SW_SHOW);
    return IsWindow(handle) ? handle : nullptr;
}

HWND WrapForeignWindow(uint32_t nativeId)
{
    if (!nativeId)
        return nullptr;
    auto& tree = Tree();
    std::lock_guard lock(tree.lock);
    // There is one wrapper for each native window and thread: asking again gives the same handle.
    // Another thread gets a wrapper of its own, because a window belongs to one thread.
    for (auto& [id, w] : tree.windows)
        if (w->foreignId == nativeId && w->threadId == CurrentThreadId())
            return w->handle;
    auto wrapper = std::make_shared<CWindow>();
    wrapper->handle = reinterpret_cast<HWND>(tree.next);
    tree.next += 2;
    wrapper->windowClass = ForeignClass();
    wrapper->proc = MessageRootProc;
    // Starts as visible; IsVisibleChain and HostShowsOwner read this bit to learn whether the host
    // is showing.
    wrapper->style = WS_VISIBLE;
    wrapper->foreignId = nativeId;
    wrapper->threadId = CurrentThreadId();
    wrapper->queue = CurrentQueue();
    wrapper->created = true;
    tree.windows.emplace(uintptr_t(wrapper->handle), wrapper);
    // A wrapper has no parent, so it joins the top-level list, at the bottom, below the program's
    // own windows.
    Link(*wrapper, true);
    Backend().WatchForeignWindow(nativeId);
    RefreshForeignWrapper(wrapper);
    return wrapper->handle;
}

HWND CreateEmbeddedWindow(uint32_t foreignParent, const char16_t* className, DWORD style, int width, int height,
                          void* param)
{
    HWND host = WrapForeignWindow(foreignParent);
    if (!host)
        return nullptr;
    // WS_CHILD with the wrapper as parent leads CreateWindowExW into its embedded branch. WS_POPUP
    // is cleared because a window cannot be both.
    return CreateWindowExW(0, className, nullptr, (style & ~WS_POPUP) | WS_CHILD, 0, 0, width, height, host, nullptr,
                           nullptr, param);
}

uint32_t GetNativeWindowId(HWND handle)
{
    auto window = FindWindow(handle);
    return window && window->surface ? window->surface->GetNativeId() : 0;
}

uint32_t GetNativeTopLevelWindowId(HWND handle)
{
    return TopLevelNativeIdOf(FindWindow(handle));
}

bool SetProcessWindowOwner(int processId, HWND owner)
{
    const uint32_t ownerId = TopLevelNativeIdOf(FindWindow(owner));
    return ownerId != 0 && Backend().SetProcessWindowOwner(processId, ownerId);
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    const CNarrowClassName wideClass(className);
    // Both converted strings must last through the call. A null title is passed on as null and not
    // as a pointer to the converted text.
    const std::u16string wideTitle = System::ToUTF16String(title);
    return CreateWindowExW(exStyle, wideClass.Get(), title ? wideTitle.c_str() : nullptr, style, x, y, width, height, parent,
                           menu, instance, param);
}

BOOL DestroyWindow(HWND handle)
{
    auto window = FindOwnWindow(handle);
    if (!window || window->destroying)
        return FALSE;
    // Set before anything else runs, so a handler that calls DestroyWindow again on this window
    // gets FALSE instead of starting a second teardown.
    window->destroying = true;
    // Read first, because the steps below may change what is visible.
    const bool wasVisible = IsVisibleChain(window);
    DestroyOwned(handle);
    auto queue = window->queue;
    // The focus and the capture leave the windows that go.
    std::vector<std::shared_ptr<CWindow>> subtree;
    CollectSubtree(window, subtree);
    auto contains = [&](HWND h) {
        return h && std::any_of(subtree.begin(), subtree.end(), [h](auto& w) { return w->handle == h; });
    };
    if (contains(GetCapture()))
        ReleaseCapture();
    if (queue && contains(queue->focus)) {
        HWND old = queue->focus;
        // Cleared before WM_KILLFOCUS is sent, so the handler already finds the focus gone.
        queue->focus = nullptr;
        SendMessageW(old, WM_KILLFOCUS, 0, 0);
    }
    // The parent's area must be invalidated while the window still has its rectangle and its
    // parent; after DestroyTree it is unlinked.
    if (wasVisible && window->parent && !window->messageOnly)
        InvalidateAreaInParent(window);
    if (window->surface)
        window->surface->SetVisible(false);
    // Owner and active state are read before the teardown, whose handlers can change both.
    HWND owner = window->owner;
    const bool wasActive = queue && queue->active == handle;
    DestroyTree(window);
    if (queue) {
        if (wasActive) {
            // Activation goes to the owner only if it is still there and visible; otherwise no
            // window of this thread is left active.
            queue->active = nullptr;
            if (auto o = FindWindow(owner); o && IsWindowVisible(owner))
                SetActiveWindow(owner);
        }
        std::lock_guard lock(queue->mutex);
        queue->Wake(); // a modal loop waiting for this window's end gets to look again
    }
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    auto found = FindWindow(window);
    return found && !found->dead ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    auto found = FindWindow(window);
    if (processId)
        *processId = found ? DWORD(getpid()) : 0;
    return found ? found->threadId : 0;
}

// What is returned depends on the style: a child gives its parent, any other window its owner. A
// foreign wrapper has neither and gives foreignUp instead; a message-only window gives null, which
// keeps the hidden root out of sight.
HWND GetParent(HWND handle)
{
    auto window = FindWindow(handle);
    if (!window || window->messageOnly)
        return nullptr;
    if (window->foreignId)
        return window->foreignUp;
    if (window->style & WS_CHILD)
        return window->parent;
    return window->owner;
}

HWND GetAncestor(HWND handle, UINT flags)
{
    auto window = FindWindow(handle);
    if (!window)
        return nullptr;
    // Unlike GetParent this never returns an owner. All flags other than GA_PARENT get the
    // top-level window, which for an embedded window is the window itself.
    if (flags == GA_PARENT)
        return window->foreignId ? window->foreignUp : window->parent;
    auto top = TopLevelOf(window);
    return top ? top->handle : nullptr;
}

// True for descendants at any depth, but not for the window itself. Owners do not count.
BOOL IsChild(HWND parent, HWND handle)
{
    std::lock_guard lock(TreeLock());
    auto window = FindWindow(handle);
    while (window && window->parent) {
        if (window->parent == parent)
            return TRUE;
        window = FindWindow(window->parent);
    }
    return FALSE;
}

HWND SetParent(HWND handle, HWND newParent)
{
    auto window = FindOwnWindow(handle);
    auto parent = FindWindow(newParent);
    // The last two tests keep the tree free of loops: a window can go neither into itself nor into
    // one of its own descendants. A loop would make every walk up through the parents endless. A
    // null new parent is refused as well.
    if (!window || !parent || window->messageOnly || window->handle == newParent || IsChild(handle, newParent))
        return nullptr;
    const bool visible = IsVisibleChain(window);
    if (visible && window->parent)
        InvalidateAreaInParent(window);
    HWND old = window->parent;
    {
        std::lock_guard lock(TreeLock());
        // Unlinking has to come before the parent changes, as Unlink finds the list through the
        // old parent. The new place is on top of the new siblings.
        Unlink(*window);
        window->parent = newParent;
        window->owner = nullptr;
        window->style |= WS_CHILD;
        Link(*window, false);
    }
    // Inside another window of the layer the window no longer needs a native surface, and a
    // surface made for one native parent does not serve another, so it is dropped either way.
    if (window->surface) {
        ReleaseBacking(*window);
        window->surface.reset();
    }
    // Moved into a foreign window (the host's), the window becomes the root of a native surface.
    window->underForeign = parent->foreignId != 0;
    window->foreignParent = parent->foreignId;
    if (window->underForeign) {
        CreateSurface(window);
        if (window->surface && (window->style & WS_VISIBLE))
            window->surface->SetVisible(true);
    }
    if (IsVisibleChain(window))
        InvalidateClient(window, CRegion(0, 0, window->ClientWidth(), window->ClientHeight()), true, true);
    // For a former top-level window this is null, the same answer as for a refusal.
    return old;
}

HWND GetWindow(HWND handle, UINT relation)
{
    std::lock_guard lock(TreeLock());
    auto window = FindWindow(handle);
    if (!window)
        return nullptr;
    if (relation == GW_CHILD)
        return window->children.empty() ? nullptr : window->children.front();
    if (relation == GW_OWNER)
        return window->owner;
    // The lock taken above protects this reference until the function returns. Front is uppermost,
    // so GW_HWNDNEXT goes to the window below and GW_HWNDPREV to the one above, with null past
    // either end.
    auto& siblings = SiblingList(*window);
    auto it = std::find(siblings.begin(), siblings.end(), handle);
    if (it == siblings.end())
        return nullptr;
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return it == siblings.begin() ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

int GetClassNameW(HWND handle, char16_t* buffer, int size)
{
    std::shared_ptr<CWindowClass> c;
    {
        auto& tree = Tree();
        std::lock_guard lock(tree.lock);
        auto found = tree.windows.find(uintptr_t(handle));
        if (found == tree.windows.end())
            return 0;
        c = found->second->windowClass;
    }
    if (!buffer || size <= 0)
        return 0;
    // One place is kept for the closing zero, and the count returned leaves it out. "Static" into
    // a buffer of 4 gives "Sta" and returns 3.
    const int n = std::min(int(c->name.size()), size - 1);
    std::copy_n(c->name.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

int GetClassNameA(HWND handle, char* buffer, int size)
{
    char16_t wide[256];
    if (!GetClassNameW(handle, wide, 256) || !buffer || size <= 0)
        return 0;
    // The size limit applies to UTF-8 bytes, so a name outside ASCII needs more room here than in
    // the wide call.
    const std::string utf8 = System::ToUTF8String(wide);
    const int n = std::min(int(utf8.size()), size - 1);
    std::memcpy(buffer, utf8.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

LONG_PTR GetWindowLongPtrW(HWND handle, int index)
{
    auto window = FindWindow(handle);
    if (!window)
        return 0;
    switch (index) {
    case GWL_STYLE:
        // Going through LONG extends the sign: a style with the top bit set, such as WS_POPUP,
        // comes back as a negative value.
        return LONG(window->style);
    case GWL_EXSTYLE:
        return LONG(window->exStyle);
    case GWLP_WNDPROC:
        return LONG_PTR(window->proc);
    case GWLP_USERDATA:
        return window->userData;
    case GWLP_ID:
        return window->id;
    case GWLP_HINSTANCE:
        return LONG_PTR(window->instance);
    case GWLP_HWNDPARENT:
        return LONG_PTR((window->style & WS_CHILD) ? window->parent : window->owner);
    default:
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value)
{
    auto window = FindOwnWindow(handle);
    if (!window || window->dead)
        return 0;
    // Read before the change, as it is the return value. A 0 can mean failure or simply a previous
    // value of 0.
    LONG_PTR previous = GetWindowLongPtrW(handle, index);
    switch (index) {
    case GWL_STYLE: {
        const DWORD old = window->style;
        // The client size depends on the style through FrameSize, so the old one must be taken
        // before the new style is stored.
        const int oldWidth = window->ClientWidth(), oldHeight = window->ClientHeight();
        window->style = DWORD(value);
        if ((old ^ window->style) & WS_VISIBLE)
            window->style = (window->style & ~WS_VISIBLE) | (old & WS_VISIBLE); // ShowWindow owns visibility
        if ((old ^ window->style) & (WS_HSCROLL | WS_VSCROLL))
            ScrollBarsChanged(window, oldWidth, oldHeight);
        break;
    }
    case GWL_EXSTYLE:
        window->exStyle = DWORD(value);
        if (window->style & WS_CHILD)
            window->exStyle &= ~WS_EX_LAYERED;
        // Without the layered style a window is opaque, so opacity set earlier is undone both in
        // the record and on the surface.
        if (window->surface && !(window->exStyle & WS_EX_LAYERED) && window->alpha != 255) {
            window->alpha = 255;
            window->surface->SetOpacity(255);
        }
        break;
    case GWLP_WNDPROC:
        if (!value)
            return 0;
        window->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_USERDATA:
        window->userData = value;
        break;
    case GWLP_ID:
        window->id = value;
        break;
    case GWLP_HWNDPARENT:
        if (!(window->style & WS_CHILD)) {
            // The owner is always raised to a top-level window, as at creation. A child keeps its
            // parent here; moving it is SetParent's work.
            auto owner = TopLevelOf(FindWindow(HWND(value)));
            window->owner = owner ? owner->handle : nullptr;
        }
        break;
    default:
        return 0;
    }
    if (index == GWL_STYLE || index == GWL_EXSTYLE || index == GWLP_HWNDPARENT)
        SyncSurfaceHints(window);
    return previous;
}

LONG GetWindowLongW(HWND window, int index)
{
    return LONG(GetWindowLongPtrW(window, index));
}

LONG SetWindowLongW(HWND window, int index, LONG value)
{
    // Style bits are widened as unsigned, other values as signed, so an id of -1 stays -1 as a
    // LONG_PTR.
    return LONG(SetWindowLongPtrW(window, index, index == GWL_STYLE || index == GWL_EXSTYLE
                                                     ? LONG_PTR(DWORD(value))
                                                     : LONG_PTR(value)));
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    auto window = FindWindow(handle);
    if (!window || window->dead)
        return FALSE;
    if (window->threadId != CurrentThreadId()) {
        // Runs on the owning thread, as a sent message would.
        auto target = QueueOfThread(window->threadId);
        if (!target)
            return FALSE;
        auto sent = std::make_shared<CSentMessage>();
        sent->window = handle;
        sent->message = WM_NULL;
        // All arguments are captured by value, and the call runs again from the start on the
        // owning thread, where the thread test passes.
        sent->task = [=] { return LRESULT(SetWindowPos(handle, insertAfter, x, y, width, height, flags)); };
        return BOOL(DeliverCrossThread(sent, target));
    }
    const RECT old = window->rect;
    RECT next = old;
    // Edges past int's range stop at its end (the rectangle narrows rather than wrapping round).
    const auto edge = [](int from, int64_t extent) { return int(std::min<int64_t>(from + extent, INT_MAX)); };
    if (!(flags & SWP_NOMOVE)) {
        // Right and bottom are worked out from the old size before left and top are overwritten.
        // Moving 10..110 to x = 50 gives 50..150; a width of 30 in the same call then makes it
        // 50..80.
        next.right = edge(x, int64_t(next.right) - next.left);
        next.bottom = edge(y, int64_t(next.bottom) - next.top);
        next.left = x;
        next.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        next.right = edge(next.left, std::max(0, width));
        next.bottom = edge(next.top, std::max(0, height));
    }
    const bool moved = next.left != old.left || next.top != old.top;
    const bool sized = (next.right - next.left) != (old.right - old.left) ||
                       (next.bottom - next.top) != (old.bottom - old.top);
    const bool visible = IsVisibleChain(window);
    const bool redraw = visible && !(flags & SWP_NOREDRAW);
    // Invalidates the place being left, so it must run before rect changes. The new place is
    // invalidated further down.
    if (redraw && (moved || sized) && window->parent)
        InvalidateAreaInParent(window);
    window->rect = next;
    if (!(flags & SWP_NOZORDER)) {
        std::lock_guard lock(TreeLock());
        auto& siblings = SiblingList(*window);
        auto self = std::find(siblings.begin(), siblings.end(), handle);
        if (self != siblings.end()) {
            // The handle is erased before the search for insertAfter, since erasing shifts the
            // positions behind it.
            siblings.erase(self);
            if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
                siblings.insert(siblings.begin(), handle);
                if (insertAfter == HWND_TOPMOST)
                    window->exStyle |= WS_EX_TOPMOST;
                else if (insertAfter == HWND_NOTOPMOST)
                    window->exStyle &= ~WS_EX_TOPMOST;
            } else if (insertAfter == HWND_BOTTOM) {
                siblings.push_back(handle);
            } else {
                auto after = std::find(siblings.begin(), siblings.end(), insertAfter);
                // Goes directly below insertAfter. If that is no sibling, which includes the
                // window itself because it was just erased, the window goes on top.
                siblings.insert(after == siblings.end() ? siblings.begin() : after + 1, handle);
            }
        }
        if (redraw)
            InvalidateClient(window, CRegion(0, 0, window->ClientWidth(), window->ClientHeight()), true, true);
    }
    if (!(flags & SWP_NOZORDER) && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST))
        SyncSurfaceHints(window);
    if (moved || sized)
        SyncSurfaceGeometry(window);
    if (redraw && (moved || sized))
        InvalidateClient(window, CRegion(0, 0, window->ClientWidth(), window->ClientHeight()), true, true);
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(handle, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(handle, SW_HIDE);
    // Sent last, so the handlers see the final place, stacking and visibility.
    if (window->created)
        SendMoveAndSize(window, moved, sized);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

namespace {

// A dialog (an owned window with a title bar) is shown inside the screen's work area with the
// frame the window manager puts around it, whatever position its owner's place gave it: its
// buttons stay reachable. The position is the client area's, the frame lies around it.

void FitIntoWorkArea(const std::shared_ptr<CWindow>& window)
{
    const RECT area = Backend().GetWorkArea();
    const RECT frame = window->surface ? window->surface->GetFrameExtents() : RECT{0, 0, 0, 0};
    const RECT r = window->rect;
    // The sums include the frame, and frame.left and frame.top are added back at the end to return
    // to client coordinates. Take an area 0..1000, frame edges of 4 and a client 292 wide at 900:
    // the whole is 300 wide, 896 is held to 700, and x becomes 704, so the frame ends exactly at
    // 1000. A window wider or higher than the area is aligned to its left or top edge.
    const LONG width = r.right - r.left + frame.left + frame.right;
    const LONG height = r.bottom - r.top + frame.top + frame.bottom;
    const LONG x = frame.left + (width >= area.right - area.left
                                     ? area.left
                                     : std::clamp(r.left - frame.left, area.left, area.right - width));
    const LONG y = frame.top + (height >= area.bottom - area.top
                                    ? area.top
                                    : std::clamp(r.top - frame.top, area.top, area.bottom - height));
    if (x != r.left || y != r.top)
        SetWindowPos(window->handle, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

BOOL ShowWindow(HWND handle, int command)
{
    auto window = FindOwnWindow(handle);
    if (!window || window->messageOnly)
        return FALSE;
    window->hiddenWithHost = false; // the program decides from now on
    const BOOL wasVisible = (window->style & WS_VISIBLE) ? TRUE : FALSE;
    const bool show = command != SW_HIDE;
    // Nothing changes and no message goes out if the bit is already as asked; showing a visible
    // top-level window still activates it, except with SW_SHOWNA. Every command but SW_HIDE counts
    // as showing.
    if (show == bool(wasVisible)) {
        if (show && !window->parent && command != SW_SHOWNA)
            SetActiveWindow(handle);
        return wasVisible;
    }
    // Sent before the state changes. The handler may destroy the window, hence the test that
    // follows.
    SendMessageW(handle, WM_SHOWWINDOW, show ? 1 : 0, 0);
    if (!IsWindow(handle))
        return wasVisible;
    if (show) {
        // Owned windows with a caption are brought into the work area while still hidden, so they
        // do not appear in one place and jump to another.
        if (!window->parent && window->owner && (window->style & WS_CAPTION) == WS_CAPTION)
            FitIntoWorkArea(window);
        window->style |= WS_VISIBLE;
        if (window->surface && !window->parent && command == SW_SHOWNA)
            window->surface->ShowWithoutFocus();
        else if (window->surface)
            window->surface->SetVisible(true);
        if (IsVisibleChain(window))
            InvalidateClient(window, CRegion(0, 0, window->ClientWidth(), window->ClientHeight()), true, true);
        if (!window->parent && command != SW_SHOWNA)
            SetActiveWindow(handle);
    } else {
        // Must precede clearing WS_VISIBLE: afterwards the chain would count as hidden and the
        // parent would not repaint the uncovered area.
        if (window->parent && IsVisibleChain(window))
            InvalidateAreaInParent(window);
        window->style &= ~WS_VISIBLE;
        if (window->surface)
            window->surface->SetVisible(false);
        auto queue = window->queue;
        if (!window->parent && queue && queue->active == handle) {
            // The window gives up its active state first; a visible owner then takes over.
            queue->active = nullptr;
            if (window->owner && IsWindowVisible(window->owner))
                SetActiveWindow(window->owner);
        }
    }
    return wasVisible;
}

namespace {

// Whether the host shows the windows that hold owner: every foreign window up from the root the
// owner is embedded in (or from the owner, a foreign window itself), through the owners of owned
// windows on the way. True for an owner that
// no host holds.
bool HostShowsOwner(std::shared_ptr<CWindow> owner)
{
    // Each round climbs to a top-level window and then across to its owner. The bound of 64 ends
    // the loop even if owners point at each other.
    for (int depth = 0; owner && depth < 64; ++depth) {
        auto top = TopLevelOf(owner);
        if (!top)
            return true;
        // Owned by a window inside the host's, or by the host's window itself (a window of the
        // skin, owned by the top-level window its editor is shown in).
        if (top->underForeign || top->foreignId) {
            auto host = top->foreignId ? top : FindWindow(top->parent);
            // One hidden window anywhere on the way up through the foreign windows is enough to
            // count the owner as not shown.
            for (int up = 0; host && up < 64; ++up, host = FindWindow(host->foreignUp))
                if (!(host->style & WS_VISIBLE))
                    return false;
            return true;
        }
        owner = top->owner ? FindWindow(top->owner) : nullptr;
    }
    return true;
}

} // namespace

void Detail::FollowOwnersHosts(DWORD threadId, bool hostOwnerChanged)
{
    std::vector<std::shared_ptr<CWindow>> owned;
    for (auto& window : AllWindows())
        if (window->owner && !window->parent && window->surface && window->threadId == threadId &&
            !window->dead && !window->destroying)
            owned.push_back(window);
    // Owners before what they own, so that each is shown above its owner.
    std::sort(owned.begin(), owned.end(),
              [](const auto& a, const auto& b) { return uintptr_t(a->handle) < uintptr_t(b->handle); });
    for (auto& window : owned) {
        // Showing or hiding an earlier window runs window procedures, which may have destroyed
        // this one since the list was made.
        if (window->dead)
            continue;
        const bool shown = HostShowsOwner(FindWindow(window->owner));
        if (!shown && (window->style & WS_VISIBLE)) {
            ShowWindow(window->handle, SW_HIDE);
            // Windows with a title bar come back; a tool tip or a pop-up would be stale by then.
            window->hiddenWithHost = (window->style & WS_CAPTION) == WS_CAPTION;
        } else if (shown && window->hiddenWithHost) {
            // The host's top-level window may be a new one: the window manager stacks the
            // window against the one it is told of as it maps it.
            SyncSurfaceHints(window);
            ShowWindow(window->handle, SW_SHOWNA);
        } else if (shown && hostOwnerChanged && (window->style & WS_VISIBLE)) {
            // A host may make its window transient for another after mapping it (Ardour does
            // as it shows the plug-in's window again): the window manager then ranks ours, told
            // of its owner before, as a window of its own, until it is told again.
            SyncSurfaceHints(window);
        }
    }
}

BOOL IsWindowVisible(HWND handle)
{
    auto window = FindWindow(handle);
    return window && IsVisibleChain(window) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND handle, BOOL enable)
{
    auto window = FindOwnWindow(handle);
    if (!window)
        return FALSE;
    const BOOL wasDisabled = (window->style & WS_DISABLED) ? TRUE : FALSE;
    // Already in the wanted state: enabling an enabled window compares true with true and returns
    // without sending WM_ENABLE.
    if (bool(enable) == !wasDisabled)
        return wasDisabled;
    if (enable) {
        window->style &= ~WS_DISABLED;
    } else {
        window->style |= WS_DISABLED;
        auto queue = window->queue;
        // The focus leaves if it is in the window or anywhere below it, while the capture is
        // released only if this very window holds it.
        if (queue && queue->focus && (queue->focus == handle || IsChild(handle, queue->focus)))
            SetFocus(nullptr);
        if (GetCapture() == handle)
            ReleaseCapture();
    }
    SendMessageW(handle, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND handle)
{
    auto window = FindWindow(handle);
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND handle, RECT* rect)
{
    auto window = FindWindow(handle);
    if (!window || !rect)
        return FALSE;
    // Another program's window moves without telling us (a window manager moves the frame that
    // holds it): asked for its place, we ask the display (a box centred over the host's window).
    if (CForeignWindowInfo info; window->foreignId && QueryForeign(window->foreignId, info))
        window->rect = info.screenRect;
    if (!window->parent || window->underForeign) {
        *rect = ScreenRectOfTop(*window);
        return TRUE;
    }
    auto parent = FindWindow(window->parent);
    // A child's rect is relative to its parent's client area. With that area at (100, 50) on
    // screen, a child at 10,10..60,30 is reported as 110,60..160,80.
    POINT origin = parent ? ClientOriginOnScreen(parent) : POINT{0, 0};
    *rect = {window->rect.left + origin.x, window->rect.top + origin.y, window->rect.right + origin.x,
             window->rect.bottom + origin.y};
    return TRUE;
}

BOOL GetClientRect(HWND handle, RECT* rect)
{
    auto window = FindWindow(handle);
    if (!window || !rect)
        return FALSE;
    *rect = {0, 0, window->ClientWidth(), window->ClientHeight()};
    return TRUE;
}

namespace {

// The shared half of ClientToScreen and ScreenToClient: sign 1 adds the client origin, -1 takes it
// away. Both use the same origin, so one undoes the other as long as the window stays put.
BOOL ShiftByClientOrigin(HWND handle, POINT* point, int sign)
{
    auto window = FindWindow(handle);
    if (!window || !point)
        return FALSE;
    const POINT origin = ToThreadScreen(ClientOriginOnScreen(window));
    point->x += sign * origin.x;
    point->y += sign * origin.y;
    return TRUE;
}

} // namespace

BOOL ClientToScreen(HWND handle, POINT* point)
{
    return ShiftByClientOrigin(handle, point, 1);
}

BOOL ScreenToClient(HWND handle, POINT* point)
{
    return ShiftByClientOrigin(handle, point, -1);
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    // A null window stands for the screen and keeps the origin (0, 0). From a window at (100, 100)
    // to one at (30, 40) the shift is (70, 60), so the point (5, 5) becomes (75, 65).
    POINT a{0, 0}, b{0, 0};
    if ((from && !ClientToScreen(from, &a)) || (to && !ClientToScreen(to, &b)))
        return 0;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += a.x - b.x;
        points[i].y += a.y - b.y;
    }
    // The shift packed into 16-bit halves. A result of 0 can mean failure or that both origins are
    // the same.
    return MAKELPARAM(a.x - b.x, a.y - b.y);
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle)
{
    if (!rect)
        return FALSE;
    // Top-level frames belong to the window manager and are reported as zero.
    if (style & WS_CHILD) {
        // Turns a wanted client rectangle into the window rectangle, the reverse of what
        // ClientWidth takes off. With both edge styles 0,0..100,50 becomes -3,-3..103,53. Scroll
        // bars are not added.
        const int edge = ((style & WS_BORDER) ? 1 : 0) + ((exStyle & WS_EX_CLIENTEDGE) ? 2 : 0);
        rect->left -= edge;
        rect->top -= edge;
        rect->right += edge;
        rect->bottom += edge;
    }
    return TRUE;
}

BOOL AdjustWindowRectExForDpi(RECT* rect, DWORD style, BOOL menu, DWORD exStyle, UINT)
{
    return AdjustWindowRectEx(rect, style, menu, exStyle);
}

BOOL SetWindowTextW(HWND handle, const char16_t* text)
{
    if (!FindWindow(handle))
        return FALSE;
    // Text is set and read through messages, so a window class that keeps its text in its own way
    // can answer them. Null is turned into an empty text first.
    return BOOL(SendMessageW(handle, WM_SETTEXT, 0, LPARAM(text ? text : u"")));
}

BOOL SetWindowTextA(HWND handle, const char* text)
{
    const std::u16string wide = System::ToUTF16String(text);
    return SetWindowTextW(handle, wide.c_str());
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextA(item, text) : FALSE;
}

int GetWindowTextW(HWND handle, char16_t* buffer, int size)
{
    if (!buffer || size <= 0 || !FindWindow(handle))
        return 0;
    // Leaves a valid empty string in the buffer in case the procedure answers without writing to
    // it.
    buffer[0] = 0;
    return int(SendMessageW(handle, WM_GETTEXT, WPARAM(size), LPARAM(buffer)));
}

int GetWindowTextLengthW(HWND handle)
{
    return FindWindow(handle) ? int(SendMessageW(handle, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

} // namespace Orlo::Win32

// Properties, atoms and global memory.
namespace Orlo::Win32 {

namespace {

// Two maps that mirror each other, one for each direction of lookup. Both must be changed together
// under the lock.
struct CAtoms
{
    std::mutex lock;
    std::map<std::string, ATOM> byName;
    std::map<ATOM, std::string> byAtom;
    ATOM next = 0xC000;
};

CAtoms& Atoms()
{
    static CAtoms* atoms = new CAtoms;
    return *atoms;
}

// Gives a property one key whether it is named by text or by atom: if a text has the atom 49152,
// both forms become "#49152". A text without an atom is its own key. The number test comes first
// because such a value cannot be read as text.
std::string PropertyKey(const char* name)
{
    if (uintptr_t(name) < 0x10000)
        return "#" + std::to_string(uintptr_t(name));
    if (ATOM atom = GlobalFindAtomA(name))
        return "#" + std::to_string(atom);
    return name;
}

struct CGlobalBlock
{
    std::vector<uint8_t> bytes;
    int locks = 0;
};

// Handles here are numbers and not addresses, so the bytes can be reached only through GlobalLock.
struct CGlobalMemory
{
    std::mutex lock;
    std::unordered_map<uintptr_t, std::unique_ptr<CGlobalBlock>> blocks;
    uintptr_t next = 0x30000;
};

CGlobalMemory& GlobalMemory()
{
    static CGlobalMemory* memory = new CGlobalMemory;
    return *memory;
}

} // namespace

ATOM GlobalAddAtomA(const char* name)
{
    if (!name)
        return 0;
    // A small number in the pointer's place is already an atom and is returned as it is; nothing
    // is stored for it.
    if (uintptr_t(name) < 0xC000)
        return ATOM(uintptr_t(name));
    auto& atoms = Atoms();
    std::lock_guard lock(atoms.lock);
    auto found = atoms.byName.find(name);
    // Adding a known name gives its existing atom again, so equal strings always share one number.
    // No use count is kept.
    if (found != atoms.byName.end())
        return found->second;
    const ATOM atom = atoms.next++;
    atoms.byName.emplace(name, atom);
    atoms.byAtom.emplace(atom, name);
    return atom;
}

ATOM GlobalFindAtomA(const char* name)
{
    if (!name)
        return 0;
    auto& atoms = Atoms();
    std::lock_guard lock(atoms.lock);
    auto found = atoms.byName.find(name);
    return found == atoms.byName.end() ? 0 : found->second;
}

UINT GlobalGetAtomNameA(ATOM atom, char* buffer, int size)
{
    auto& atoms = Atoms();
    std::lock_guard lock(atoms.lock);
    auto found = atoms.byAtom.find(atom);
    if (found == atoms.byAtom.end() || !buffer || size <= 0)
        return 0;
    const int n = std::min(int(found->second.size()), size - 1);
    std::memcpy(buffer, found->second.data(), size_t(n));
    buffer[n] = 0;
    return UINT(n);
}

BOOL SetPropA(HWND handle, const char* name, HANDLE data)
{
    auto window = FindWindow(handle);
    if (!window || window->dead || !name)
        return FALSE;
    std::lock_guard lock(TreeLock());
    // Setting a name again replaces the old value. Only the handle is stored; when the window
    // goes, the entries are dropped and whatever the handles refer to is left to the program.
    window->properties[PropertyKey(name)] = data;
    return TRUE;
}

HANDLE GetPropA(HWND handle, const char* name)
{
    auto window = FindWindow(handle);
    if (!window || !name)
        return nullptr;
    std::lock_guard lock(TreeLock());
    auto found = window->properties.find(PropertyKey(name));
    return found == window->properties.end() ? nullptr : found->second;
}

HANDLE RemovePropA(HWND handle, const char* name)
{
    auto window = FindWindow(handle);
    if (!window || !name)
        return nullptr;
    std::lock_guard lock(TreeLock());
    auto found = window->properties.find(PropertyKey(name));
    if (found == window->properties.end())
        return nullptr;
    // Handed back to the caller, who may need it to free what it refers to.
    HANDLE data = found->second;
    window->properties.erase(found);
    return data;
}

HGLOBAL GlobalAlloc(UINT, size_t bytes)
{
    auto& memory = GlobalMemory();
    std::lock_guard lock(memory.lock);
    auto block = std::make_unique<CGlobalBlock>();
    // The flags argument is ignored and the bytes are zeroed for every request.
    block->bytes.assign(bytes, 0);
    const uintptr_t id = memory.next;
    memory.next += 4;
    memory.blocks.emplace(id, std::move(block));
    return reinterpret_cast<HGLOBAL>(id);
}

void* GlobalLock(HGLOBAL handle)
{
    auto& memory = GlobalMemory();
    std::lock_guard lock(memory.lock);
    auto found = memory.blocks.find(uintptr_t(handle));
    if (found == memory.blocks.end())
        return nullptr;
    // The count only feeds GlobalUnlock's answer. The bytes never move, so the pointer returned
    // stays good until GlobalFree, and locking twice gives the same address.
    ++found->second->locks;
    return found->second->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL handle)
{
    auto& memory = GlobalMemory();
    std::lock_guard lock(memory.lock);
    auto found = memory.blocks.find(uintptr_t(handle));
    if (found == memory.blocks.end() || found->second->locks == 0)
        return FALSE;
    // TRUE means that locks remain. After two locks the first unlock returns TRUE and the second
    // FALSE, so FALSE is also the normal answer to the last unlock.
    return --found->second->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    auto& memory = GlobalMemory();
    std::lock_guard lock(memory.lock);
    // Null is the sign of success; an unknown handle comes back unchanged. The lock count is not
    // consulted.
    return memory.blocks.erase(uintptr_t(handle)) ? nullptr : handle;
}

size_t GlobalSize(HGLOBAL handle)
{
    auto& memory = GlobalMemory();
    std::lock_guard lock(memory.lock);
    auto found = memory.blocks.find(uintptr_t(handle));
    return found == memory.blocks.end() ? 0 : found->second->bytes.size();
}

} // namespace Orlo::Win32
