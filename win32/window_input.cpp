/*
 * Turns raw pointer, key and display events into window messages, and keeps the pointer, capture,
 * focus, activation, cursor and scale state behind the related API calls. An event enters through
 * QueueRawInput, which updates the shared CInputState at once, picks the thread whose window
 * should get it and appends it to that thread's queue. That thread later passes it to
 * TranslateRawInput, which updates the per-thread key state and either fills in a message or
 * handles the event itself and yields none. The shared state sits behind one process-wide lock,
 * while focus, active window and translated key state belong to each thread's queue. The test
 * hooks at the end feed the same entry point, so injected input takes the path described here.
 */
#include "win32/window_driver.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

#include "win32/drag_drop_internal.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

constexpr uint32_t kDoubleClickTime = 500;
// Allowed distance in each direction from the first press, so GetSystemMetrics reports twice this
// value as the full width of the double-click area.
constexpr int kDoubleClickDistance = 4;
// In milliseconds of the layer's clock, like the double-click time.
constexpr uint32_t kHoverTime = 400;
constexpr DWORD WA_INACTIVE = 0, WA_ACTIVE = 1;

// Input state shared by all threads, as of the latest event that arrived. What a thread has seen
// so far of the keys is kept apart in its queue's keyState, which lags behind this until the
// thread translates the event.
struct CInputState
{
    // Recursive because TranslateRawInput sends messages while holding it, and their handlers may
    // call SetCapture, TrackMouseEvent, GetCursorPos and others that lock it again on the same
    // thread.
    std::recursive_mutex lock;
    // In physical screen pixels; ToThreadScreen converts it for threads that are not DPI aware.
    POINT pointer{0, 0};
    // Order: left, right, middle, first and second extra button.
    bool buttons[5]{};
    // Indexed by virtual key, with 0x80 for a key that is down.
    BYTE asyncKeys[256]{};
    HWND capture = nullptr;
    // The one window whose TrackMouseEvent request is in force; the next two flags say what it
    // asked for and mean nothing while this is null.
    HWND tracked = nullptr;
    bool trackLeave = false;
    bool hoverArmed = false;
    // Start of the hover wait: the arrival time of the last translated move, or the moment a hover
    // was requested if that is later.
    uint64_t lastMove = 0;
    POINT hoverPoint{0, 0};
    // The press that a second one must match to make a double click; null when the next press has
    // to count as a first one.
    HWND lastDownWindow = nullptr;
    int lastDownButton = -1;
    uint64_t lastDownTime = 0;
    POINT lastDownPoint{0, 0};
    HCURSOR cursor = nullptr;
    uint64_t cursorSince = 0;  // when it was set: animations count from there
    int cursorFrame = 0;       // the frame of an animated cursor on the display
    // A time on the layer's clock, or -1 when the cursor has no further frame to show.
    int64_t cursorNext = -1;   // when its next frame is due
    double scale = 1.0;
};

// One scale per process: the ORLO_UI_SCALE setting, else the display's.
double StartScale()
{
    // Text that is not a number reads as 0, so "1.5" gives 1.5 while "abc", "0" and "-1" fall
    // through to the display's scale.
    if (const char* setting = std::getenv("ORLO_UI_SCALE"))
        if (const double scale = std::atof(setting); scale > 0)
            return scale;
    return Backend().GetDefaultScale();
}

// Created on first use, which also settles the starting scale, and deliberately not destroyed, so
// it stays usable while other static objects are torn down at exit.
CInputState& Input()
{
    static CInputState* state = [] {
        auto* s = new CInputState;
        s->scale = StartScale();
        return s;
    }();
    return *state;
}

// Builds the key flags of a mouse message from the shared state; call it with the input lock held.
// Left button plus Shift gives MK_LBUTTON | MK_SHIFT, that is 1 | 4 = 5.
WPARAM MouseKeys()
{
    auto& input = Input();
    WPARAM keys = 0;
    if (input.buttons[0])
        keys |= MK_LBUTTON;
    if (input.buttons[1])
        keys |= MK_RBUTTON;
    if (input.buttons[2])
        keys |= MK_MBUTTON;
    if (input.buttons[3])
        keys |= MK_XBUTTON1;
    if (input.buttons[4])
        keys |= MK_XBUTTON2;
    if (input.asyncKeys[VK_SHIFT] & 0x80)
        keys |= MK_SHIFT;
    if (input.asyncKeys[VK_CONTROL] & 0x80)
        keys |= MK_CONTROL;
    return keys;
}

// The right and bottom edges are outside: a window from 0 to 100 holds x = 99 but not x = 100, so
// two windows side by side do not both claim the shared edge.
bool ContainsOuter(const std::shared_ptr<CWindow>& window, POINT screen)
{
    RECT r;
    GetWindowRect(window->handle, &r);
    return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
}

// The window under a screen point: the topmost visible child, asked with WM_NCHITTEST; a
// transparent answer passes the point on to the windows below, a disabled child gives it to its
// parent.
HWND HitTest(const std::shared_ptr<CWindow>& window, POINT screen)
{
    // Copied under the tree lock and walked without it, because the hit tests below send messages
    // whose handlers may create, destroy or reorder windows. Each handle is therefore looked up
    // again before use.
    std::vector<HWND> children;
    {
        std::lock_guard lock(TreeLock());
        children = window->children;
    }
    for (HWND h : children) {
        auto child = FindWindow(h);
        if (!child || !(child->style & WS_VISIBLE) || !ContainsOuter(child, screen))
            continue;
        if (child->style & WS_DISABLED)
            return window->handle;
        // Null means this child and what lies in it let the point through, so the search goes on
        // with the next sibling.
        if (HWND hit = HitTest(child, screen))
            return hit;
    }
    // The window itself is asked last, once no child has claimed the point. Null tells the calling
    // level to look further.
    if (SendMessageW(window->handle, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) == HTTRANSPARENT)
        return nullptr;
    return window->handle;
}

std::shared_ptr<CWindow> TopLevelAt(POINT screen)
{
    std::vector<HWND> order;
    {
        std::lock_guard lock(TreeLock());
        order = TopLevelOrder();
    }
    for (HWND h : order) {
        auto top = FindWindow(h);
        if (!top || top->messageOnly || !(top->style & WS_VISIBLE))
            continue;
        // A layered window that is also transparent is click-through: the point goes on to the
        // windows beneath it.
        if ((top->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT))
            continue;
        if (top->foreignId) {
            // Our surfaces inside a foreign window are top-level windows for input.
            std::vector<HWND> embedded;
            {
                std::lock_guard lock(TreeLock());
                embedded = top->children;
            }
            for (HWND e : embedded)
                if (auto root = FindWindow(e); root && (root->style & WS_VISIBLE) && ContainsOuter(root, screen))
                    return root;
            // The wrapper itself takes no pointer input, even when the point lies in it; just our
            // windows inside it can.
            continue;
        }
        if (ContainsOuter(top, screen))
            return top;
    }
    return nullptr;
}

// The top-level window that takes pointer input at a screen point: the one the display delivered
// the event to when it is ours, shown and holds the point (the display knows the stacking of the
// host's windows and of window managers' frames, which the layer does not: an owned window of an
// embedded editor is no reason to take a click the display gave the editor), else the topmost
// window of the layer there.
std::shared_ptr<CWindow> PointerTopLevel(const CRawInput& raw, POINT screen)
{
    if (auto shown = TopLevelOf(FindWindow(raw.hoverWindow));
        shown && (shown->style & WS_VISIBLE) && !shown->destroying && ContainsOuter(shown, screen) &&
        (shown->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) != (WS_EX_LAYERED | WS_EX_TRANSPARENT))
        return shown;
    return TopLevelAt(screen);
}

// The disabled window that keeps input from a top-level window: the window itself, or for our
// root inside a host's window a disabled foreign window above it (a modal box owned by the host's
// top-level window, the top-level window of a skin inside it, disables that one), which keeps
// input from every window inside it, ours too; null when none.
std::shared_ptr<CWindow> DisabledForInput(const std::shared_ptr<CWindow>& top)
{
    if (top->style & WS_DISABLED)
        return top;
    for (auto w = top; w->underForeign || w->foreignId;) {
        // The climb goes from our root to the wrapper of the host's window and from there through
        // foreignUp, wrapper by wrapper. It ends at a window that neither is foreign nor lies
        // under a foreign one, or when a parent is not known.
        auto parent = FindWindow(w->foreignId ? w->foreignUp : w->parent);
        if (!parent)
            break;
        if (parent->style & WS_DISABLED)
            return parent;
        w = parent;
    }
    return nullptr;
}

// Input for a disabled top-level window activates its enabled popup instead.
// A click on a disabled window (an owner under its modal dialog) brings the dialog up again:
// the last enabled window of the chain of visible windows it owns, raised above the others.
void ActivatePopupOf(const std::shared_ptr<CWindow>& top)
{
    std::shared_ptr<CWindow> popup;
    HWND owner = top->handle;
    // Follows owner to owned window and remembers the last enabled one. With a disabled owner A,
    // its disabled dialog B and B's enabled message box C, it passes B and settles on C. The limit
    // of 16 steps ends the walk even if the ownership links form a circle.
    for (int depth = 0; depth < 16; ++depth) {
        std::shared_ptr<CWindow> next;
        for (auto& w : AllWindows())
            if (w->owner == owner && (w->style & WS_VISIBLE)) {
                next = w;
                break;
            }
        if (!next)
            break;
        if (!(next->style & WS_DISABLED))
            popup = next;
        owner = next->handle;
    }
    // No enabled window was found in the chain, so activation and stacking stay as they are.
    if (!popup)
        return;
    SetActive(popup->handle, true);
    if (popup->surface)
        popup->surface->Raise();
}

// Packs the point into two 16-bit halves. A point left of or above the client area is negative, so
// -1 travels as 0xFFFF and the receiver has to read the halves as signed.
LPARAM ClientPoint(HWND window, POINT screen)
{
    ScreenToClient(window, &screen);
    return MAKELPARAM(screen.x, screen.y);
}

// Ends the tracking request when the pointer goes to another window; call it with the input lock
// held. WM_MOUSELEAVE is posted, not sent, so its handler runs later from the message loop instead
// of in the middle of translating the move. The window must ask again to be tracked again.
void LeaveTracked(HWND newTarget)
{
    auto& input = Input();
    if (input.tracked && input.tracked != newTarget) {
        if (input.trackLeave)
            PostMessageW(input.tracked, WM_MOUSELEAVE, 0, 0);
        input.tracked = nullptr;
        input.trackLeave = false;
        input.hoverArmed = false;
    }
}

// A captured pointer belongs to the capturing window's thread wherever it is; otherwise the window
// under the point decides. Null when there is none. Call it with the input lock held.
std::shared_ptr<CThreadQueue> QueueForPointer(const CRawInput& raw)
{
    auto& input = Input();
    if (auto capture = FindWindow(input.capture))
        return capture->queue;
    if (auto top = PointerTopLevel(raw, POINT{raw.x, raw.y}))
        return top->queue;
    return nullptr;
}

// Several threads can each have an active window; the one highest in the top-level order gets the
// keys. Null when no window of the layer is active.
std::shared_ptr<CThreadQueue> QueueForKeys()
{
    std::vector<HWND> order;
    {
        std::lock_guard lock(TreeLock());
        order = TopLevelOrder();
    }
    for (HWND h : order)
        if (auto top = FindWindow(h); top && top->queue && top->queue->active == h)
            return top->queue;
    return nullptr;
}

} // namespace

// Finds the target of a drop by position alone, without regard to capture. Null over a window of
// another thread, over one kept from input by a modal dialog, and where the hit test lets the
// point through.
HWND DropWindowAt(POINT screen)
{
    auto top = TopLevelAt(screen);
    if (!top || top->threadId != CurrentThreadId() || DisabledForInput(top))
        return nullptr;
    return HitTest(top, screen);
}

// Set while an activation reported by the display is applied: the display's focus is already there.
thread_local bool t_activatedByDisplay = false;
// Moves whenever the program activates a window itself: a display report read before that is
// overtaken by it.
std::atomic<uint64_t> g_programActivations{0};
// Set while the host's focus change of an embedded root is applied: nothing to ask the host for.
thread_local bool t_focusedByHost = false;

// Makes a top-level window of the calling thread its active one; children and unknown handles are
// ignored. With moveFocus false the new window gets no WM_ACTIVATE: SetFocus uses this because it
// sets the focus itself right afterwards, and a handler reacting to the activation could move it
// elsewhere.
void SetActive(HWND handle, bool moveFocus)
{
    auto window = FindOwnWindow(handle);
    if (!window || window->parent)
        return;
    auto queue = window->queue;
    HWND old = queue->active;
    if (old == handle)
        return;
    // Stored before any message goes out, so that handlers asking GetActiveWindow see the new
    // window and a nested call for the same window returns at once.
    queue->active = handle;
    // Makes activation reports that were queued before this moment stale; ApplyDisplayActivation
    // compares the count.
    if (!t_activatedByDisplay)
        ++g_programActivations;
    if (window->surface && (window->style & WS_VISIBLE) && !t_activatedByDisplay)
        window->surface->TakeFocus();
    // The old window hears of its deactivation before the new one is told it is active.
    if (old && IsWindow(old))
        SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(handle));
    if (moveFocus)
        SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, LPARAM(old));
}

// For a thread that is not DPI aware, screen coordinates are divided by the scale and rounded: at
// 1.5, a physical x of 300 becomes 200. Other threads get physical pixels unchanged.
POINT ToThreadScreen(POINT physical)
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    if (GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()) != 0 || input.scale <= 0)
        return physical;
    return {LONG(std::lround(physical.x / input.scale)), LONG(std::lround(physical.y / input.scale))};
}

// Brings a key table in line with the modifiers the display reports, which repairs presses and
// releases that went to another program. A negative value means they are unknown and leaves the
// table alone.
void SyncModifierKeys(BYTE* keys, int modifiers)
{
    if (modifiers < 0)
        return;
    const struct
    {
        int mask, generic, left, right;
    } table[] = {{kModifierShift, VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                 {kModifierControl, VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                 {kModifierAlt, VK_MENU, VK_LMENU, VK_RMENU}};
    for (const auto& key : table) {
        if (!(modifiers & key.mask)) {
            keys[key.generic] = keys[key.left] = keys[key.right] = 0;
        } else if (!(keys[key.generic] & 0x80)) {
            // The report does not say which side is held, so the left key is assumed. When the
            // generic key is already down this branch is not reached, and a right key recorded
            // earlier stays recorded.
            keys[key.generic] = keys[key.left] = 0x80;
        }
    }
}

// Entry point for input from the display and from tests. State is recorded here, on arrival, so
// that the asynchronous queries are current even while the receiving thread is busy; the message
// itself is made later by that thread.
void QueueRawInput(CRawInput raw)
{
    auto& input = Input();
    std::shared_ptr<CThreadQueue> queue;
    {
        std::lock_guard lock(input.lock);
        // Stamped on arrival, so double-click and hover times do not depend on how late the event
        // is translated.
        raw.time = Now();
        // Done before the event itself is applied, so a modifier key's own press or release below
        // has the last word on its state.
        SyncModifierKeys(input.asyncKeys, raw.modifiers);
        switch (raw.kind) {
        case ERawInput::Move:
            input.pointer = {raw.x, raw.y};
            break;
        case ERawInput::Button:
            input.buttons[std::clamp(raw.button, 0, 4)] = raw.down;
            // The event takes the position of the last move, and the same position then selects
            // the window in QueueForPointer.
            raw.x = input.pointer.x;
            raw.y = input.pointer.y;
            break;
        case ERawInput::Wheel:
            raw.x = input.pointer.x;
            raw.y = input.pointer.y;
            break;
        case ERawInput::Key: {
            const int vk = VirtualKeyOf(raw.keySymbol);
            // Recorded under both the particular and the generic code, so a query for either finds
            // the key.
            input.asyncKeys[vk] = raw.down ? 0x80 : 0;
            input.asyncKeys[GenericKey(vk)] = raw.down ? 0x80 : 0;
            break;
        }
        case ERawInput::Activate:
            // Remembers how many activations the program had made when this report came in; a
            // different count at translation time means the program has since chosen a window
            // itself.
            raw.activations = g_programActivations.load();
            break;
        case ERawInput::Hover:
        case ERawInput::ForeignChange:
        case ERawInput::EmbedFocus:
        case ERawInput::Exposed:
        case ERawInput::Configured:
            break;
        }
        // Taken after the switch, so a left press already carries MK_LBUTTON and its release no
        // longer does.
        raw.mouseKeys = MouseKeys();
        // These kinds name their window instead of being placed by position or focus. If it is
        // gone by now, the event is dropped.
        if (raw.kind == ERawInput::Activate || raw.kind == ERawInput::ForeignChange ||
            raw.kind == ERawInput::EmbedFocus || raw.kind == ERawInput::Exposed ||
            raw.kind == ERawInput::Configured) {
            auto window = FindWindow(raw.hoverWindow);
            if (!window)
                return;
            queue = window->queue;
        } else {
            queue = raw.kind == ERawInput::Key ? QueueForKeys() : QueueForPointer(raw);
        }
    }
    // With no window to receive it, the event goes to the calling thread, where a key still
    // updates that thread's key state.
    if (!queue)
        queue = CurrentQueue();
    // The input lock has been released by now, so this function does not hold it together with the
    // queue's mutex.
    std::lock_guard lock(queue->mutex);
    queue->input.push_back(raw);
    queue->Wake();
}

// Drops the handles the shared state holds for a window, without sending it a leave or capture
// message.
void ForgetWindowInput(HWND window)
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    if (input.tracked == window)
        input.tracked = nullptr;
    if (input.capture == window)
        input.capture = nullptr;
    if (input.lastDownWindow == window)
        input.lastDownWindow = nullptr;
}

// An absolute clock time, not a remaining wait: a last move at 1000 gives 1400. -1 when no hover
// is pending.
int64_t NextHoverDeadline()
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    if (!input.hoverArmed || !input.tracked)
        return -1;
    return int64_t(input.lastMove + kHoverTime);
}

// Produces WM_MOUSEHOVER once the pointer has rested long enough over a tracked window of the
// given thread. For a window of another thread it returns false and leaves the request armed, so
// that thread can still take it.
bool TakeHoverMessage(DWORD threadId, MSG& message)
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    if (!input.hoverArmed || !input.tracked || Now() < input.lastMove + kHoverTime)
        return false;
    auto window = FindWindow(input.tracked);
    if (!window || window->threadId != threadId)
        return false;
    input.hoverArmed = false; // once per request
    message = {input.tracked, WM_MOUSEHOVER, MouseKeys(), ClientPoint(input.tracked, input.pointer), DWORD(Now()),
               input.pointer};
    return true;
}

// The display moved its keyboard focus to or away from one of our top-level windows.
void ApplyDisplayActivation(const CRawInput& raw)
{
    auto window = FindOwnWindow(raw.hoverWindow);
    if (!window || window->parent || window->destroying)
        return;
    auto queue = window->queue;
    // A loss of focus matters just while the window is still the active one; if SetActive has
    // moved on already, it has sent the deactivation itself.
    if (!raw.down) {
        if (queue->active == raw.hoverWindow) {
            queue->active = nullptr;
            SendMessageW(raw.hoverWindow, WM_ACTIVATE, WA_INACTIVE, 0);
        }
        return;
    }
    if (queue->active == raw.hoverWindow || !(window->style & WS_VISIBLE))
        return;
    // The program activated a window after the display reported this one: the program's choice
    // stands (its own focus request reaches the display after the report).
    if (raw.activations != g_programActivations.load())
        return;
    if (window->style & WS_DISABLED) {
        ActivatePopupOf(window); // as a click on a disabled owner does
        return;
    }
    t_activatedByDisplay = true;
    SetActive(raw.hoverWindow, true);
    t_activatedByDisplay = false;
}

// The host moved its keyboard focus into or out of an embedded root: the window focused inside
// it when the focus left gets it back.
void ApplyEmbedFocus(const CRawInput& raw)
{
    auto root = FindOwnWindow(raw.hoverWindow);
    if (!root || !root->underForeign || root->destroying)
        return;
    const HWND handle = raw.hoverWindow;
    const HWND focus = GetFocus();
    // The root itself counts as inside, so a focus report that changes nothing is ignored in both
    // directions.
    const bool inside = focus && (focus == handle || IsChild(handle, focus));
    t_focusedByHost = true;
    if (raw.down && !inside) {
        const HWND last = root->embedFocus;
        // The remembered window may since have been destroyed, moved to another parent or
        // disabled; the root then takes the focus in its place.
        const bool lastUsable =
            last && IsWindow(last) && (last == handle || IsChild(handle, last)) && IsWindowEnabled(last);
        SetFocus(lastUsable ? last : handle);
    } else if (!raw.down && inside) {
        // Saved before the focus is cleared, since the next gain of focus starts from it.
        root->embedFocus = focus;
        SetFocus(nullptr);
    }
    t_focusedByHost = false;
}

// Runs on the thread that took the event from its queue. True means message is filled in and ready
// to dispatch; false means the event led to no message, either because it was fully applied here
// or because no window takes it. The display notifications come first and are handled before the
// input lock is taken.
bool TranslateRawInput(const CRawInput& raw, MSG& message)
{
    if (raw.kind == ERawInput::EmbedFocus) {
        ApplyEmbedFocus(raw);
        return false;
    }
    if (raw.kind == ERawInput::Activate) {
        ApplyDisplayActivation(raw);
        return false;
    }
    if (raw.kind == ERawInput::ForeignChange) {
        ApplyForeignChange(raw);
        return false;
    }
    if (raw.kind == ERawInput::Exposed) {
        ApplyExpose(raw);
        return false;
    }
    if (raw.kind == ERawInput::Configured) {
        ApplySurfaceConfigure(raw);
        return false;
    }
    auto& input = Input();
    std::lock_guard lock(input.lock);
    const POINT screen{raw.x, raw.y};
    message = {};
    message.time = DWORD(raw.time);
    message.pt = screen;
    // The thread's key state moves on with the messages, so GetKeyState in a handler tells what
    // was held when that input occurred, not what is held now.
    SyncModifierKeys(CurrentQueue()->keyState, raw.modifiers);
    if (raw.kind == ERawInput::Key) {
        auto queue = CurrentQueue();
        const int vk = VirtualKeyOf(raw.keySymbol);
        const int generic = GenericKey(vk);
        // Read before the state is overwritten; it decides the previous-state bit of the message.
        const bool wasDown = (queue->keyState[generic] & 0x80) != 0;
        queue->keyState[vk] = raw.down ? 0x80 : 0;
        queue->keyState[generic] = raw.down ? 0x80 : 0;
        // The message carries a virtual key alone, so TranslateMessage later gets the symbol back
        // from here to find the characters.
        if (raw.down)
            RememberKeySymbol(generic, raw.keySymbol);
        HWND target = queue->focus && IsWindow(queue->focus) ? queue->focus : queue->active;
        // Without a focus of ours (a host's window holds it) keys go to our capture: an open menu.
        if ((!target || !IsWindow(target)) && input.capture && IsWindow(input.capture))
            target = input.capture;
        // No window takes the key, yet its state has been recorded above, so a later query is
        // still right.
        if (!target || !IsWindow(target))
            return false;
        // Alt makes a system key, but Ctrl with Alt does not, so that such combinations arrive as
        // ordinary key messages. The Alt key itself counts as one in any case, which also covers
        // its release, when its state has just been cleared.
        const bool alt = (queue->keyState[VK_MENU] & 0x80) && !(queue->keyState[VK_CONTROL] & 0x80);
        const bool system = alt || generic == VK_MENU;
        message.hwnd = target;
        message.message = raw.down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        message.wParam = WPARAM(generic);
        // Repeat count 1 in the low word and the symbol's low byte where the scan code goes; bit
        // 29 marks Alt, bit 30 a key that was down before and bit 31 a release. For symbol 0x61 a
        // first press gives 0x00610001 and the release 0xC0610001.
        LPARAM l = 1 | (LPARAM(raw.keySymbol & 0xFF) << 16);
        if (alt)
            l |= LPARAM(1) << 29;
        if (!raw.down || wasDown || raw.repeat)
            l |= LPARAM(1) << 30;
        if (!raw.down)
            l |= LPARAM(1) << 31;
        // Sign-extends bit 31, so a release is negative even where LPARAM is wider than 32 bits.
        message.lParam = LPARAM(int32_t(l));
        return true;
    }
    if (raw.kind == ERawInput::Hover)
        return false;
    // A live capture takes the event as it is: no hit test, and no check for disabled windows.
    HWND target = input.capture;
    const bool captured = target && IsWindow(target);
    if (!captured) {
        target = nullptr;
        auto top = PointerTopLevel(raw, screen);
        if (!top)
            return false;
        if (auto disabled = DisabledForInput(top)) {
            // Just a press brings up the dialog; moves, releases and wheel turns over its disabled
            // owner are swallowed silently.
            if (raw.kind == ERawInput::Button && raw.down)
                ActivatePopupOf(disabled);
            return false;
        }
        target = HitTest(top, screen);
        if (!target)
            return false;
    }
    switch (raw.kind) {
    case ERawInput::Move: {
        LeaveTracked(target);
        input.lastMove = raw.time;
        // While the pointer is captured the window under it is not asked for a cursor, so the one
        // in use stays.
        if (!captured && IsWindow(target))
            SendMessageW(target, WM_SETCURSOR, WPARAM(target), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        // The WM_SETCURSOR handler may have destroyed the window.
        if (!IsWindow(target))
            return false;
        message.hwnd = target;
        message.message = WM_MOUSEMOVE;
        // The buttons and keys as they were when the event arrived; the shared state may have
        // moved on since.
        message.wParam = raw.mouseKeys;
        message.lParam = ClientPoint(target, screen);
        return true;
    }
    case ERawInput::Button: {
        static const UINT downs[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
        static const UINT ups[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
        const int b = std::clamp(raw.button, 0, 2);
        message.hwnd = target;
        if (raw.down && b == 0 && !captured)
            if (LRESULT hit = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
                hit == 6 || hit == 7) { // the window's own scroll bars
                // A non-client message: wParam carries the hit code, and the position stays in
                // screen coordinates instead of client ones.
                message.message = 0x00A1; // WM_NCLBUTTONDOWN
                message.wParam = WPARAM(hit);
                message.lParam = MAKELPARAM(screen.x, screen.y);
                return true;
            }
        message.wParam = raw.mouseKeys;
        message.lParam = ClientPoint(target, screen);
        if (!raw.down) {
            message.message = ups[b];
            return true;
        }
        message.message = downs[b];
        auto window = FindWindow(target);
        // A press activates the window's top-level before the press itself is delivered, so the
        // handler already runs in an active window.
        if (auto top = TopLevelOf(window); top && top->queue && top->queue->active != top->handle)
            SetActive(top->handle, true);
        // The class must ask for double clicks, and window, button, time and distance must all
        // match the last press. A press 500 ms later and 4 pixels away still counts; 501 ms or 5
        // pixels makes it a new first press.
        const bool doubleClick = window && window->windowClass && (window->windowClass->style & CS_DBLCLKS) &&
                                 input.lastDownWindow == target && input.lastDownButton == b &&
                                 raw.time - input.lastDownTime <= kDoubleClickTime &&
                                 std::abs(screen.x - input.lastDownPoint.x) <= kDoubleClickDistance &&
                                 std::abs(screen.y - input.lastDownPoint.y) <= kDoubleClickDistance;
        if (doubleClick) {
            // The double-click messages follow their press by two: WM_LBUTTONDOWN 0x0201 becomes
            // WM_LBUTTONDBLCLK 0x0203, and likewise for the right and middle buttons.
            message.message = downs[b] + 2;
            // Forgotten, so a third quick press is a single one again and not a second double
            // click.
            input.lastDownWindow = nullptr;
        } else {
            input.lastDownWindow = target;
            input.lastDownButton = b;
            input.lastDownTime = raw.time;
            input.lastDownPoint = screen;
        }
        return true;
    }
    case ERawInput::Wheel:
        message.hwnd = target;
        message.message = raw.horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL;
        // The high word is the signed distance in units of 120: two steps give 240, one step the
        // other way -120.
        message.wParam = MAKEWPARAM(int(raw.mouseKeys), raw.steps * WHEEL_DELTA);
        // Wheel messages carry screen coordinates, unlike the client coordinates of moves and
        // buttons.
        message.lParam = MAKELPARAM(screen.x, screen.y);
        return true;
    default:
        return false;
    }
}

// Null ends the grab. The grab is made on the surface of the window's top-level; without one
// nothing changes.
void GrabKeyboard(HWND window)
{
    if (!window) {
        Backend().SetKeyboardGrab(0);
        return;
    }
    if (auto top = TopLevelOf(FindWindow(window)); top && top->surface)
        Backend().SetKeyboardGrab(top->surface->GetNativeId());
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

// One request is in force for the whole process. A request for another window replaces the old
// one, and the old window gets no WM_MOUSELEAVE for it.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* request)
{
    if (!request || !FindWindow(request->hwndTrack))
        return FALSE;
    auto& input = Input();
    std::lock_guard lock(input.lock);
    if (request->dwFlags & TME_CANCEL) {
        if (input.tracked == request->hwndTrack) {
            input.tracked = nullptr;
            input.hoverArmed = false;
            input.trackLeave = false;
        }
        return TRUE;
    }
    if (input.tracked != request->hwndTrack) {
        input.tracked = request->hwndTrack;
        input.trackLeave = false;
        input.hoverArmed = false;
    }
    // Flags add up: asking for a hover later keeps an earlier request for the leave message.
    if (request->dwFlags & TME_LEAVE)
        input.trackLeave = true;
    // Repeating the request while a hover is pending does not restart the wait. After one has been
    // delivered, the next request starts a new wait from now.
    if ((request->dwFlags & TME_HOVER) && !input.hoverArmed) {
        input.hoverArmed = true;
        input.lastMove = Now();
    }
    return TRUE;
}

// Accepts a window of the calling thread alone. A null result means either a refused handle or
// that nothing had the capture before.
HWND SetCapture(HWND handle)
{
    if (!FindOwnWindow(handle))
        return nullptr;
    HWND previous;
    {
        auto& input = Input();
        std::lock_guard lock(input.lock);
        previous = input.capture;
        input.capture = handle;
    }
    if (auto top = TopLevelOf(FindWindow(handle)); top && top->surface)
        Backend().SetPointerGrab(top->surface->GetNativeId());
    // Sent after the lock's scope has ended, and not when the window already had the capture.
    if (previous && previous != handle)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, LPARAM(handle));
    return previous;
}

BOOL ReleaseCapture()
{
    HWND previous;
    {
        auto& input = Input();
        std::lock_guard lock(input.lock);
        // Cleared before WM_CAPTURECHANGED goes out, so its handler no longer finds a capture and
        // may set a new one.
        previous = input.capture;
        input.capture = nullptr;
    }
    if (previous) {
        Backend().SetPointerGrab(0);
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

// A capture held by another thread's window reads as null.
HWND GetCapture()
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    auto window = FindWindow(input.capture);
    return window && window->threadId == CurrentThreadId() ? input.capture : nullptr;
}

// Order matters here: the top-level is activated first, then the new focus is stored, then the old
// window gets WM_KILLFOCUS and the new one WM_SETFOCUS. Returns the previous focus; null also
// stands for a handle that is refused because it is foreign to the thread, being destroyed or
// disabled.
HWND SetFocus(HWND handle)
{
    auto queue = CurrentQueue();
    HWND old = queue->focus && IsWindow(queue->focus) ? queue->focus : nullptr;
    if (!handle) {
        queue->focus = nullptr;
        if (old)
            SendMessageW(old, WM_KILLFOCUS, 0, 0);
        return old;
    }
    auto window = FindOwnWindow(handle);
    if (!window || window->destroying || !IsWindowEnabled(handle))
        return nullptr;
    if (old == handle)
        return old;
    // Focus inside a shown top-level window makes it active; a hidden one keeps the logical focus
    // until it is shown.
    if (auto top = TopLevelOf(window); top && IsWindowVisible(top->handle) && queue->active != top->handle)
        SetActive(top->handle, false);
    // Stored before the messages, so GetFocus in the WM_KILLFOCUS handler already names the new
    // window.
    queue->focus = handle;
    // Inside a foreign window (the host's), the display's focus has to be asked for.
    if (auto root = TopLevelOf(window); root && root->underForeign && root->surface && !t_focusedByHost)
        root->surface->TakeFocus();
    if (old)
        SendMessageW(old, WM_KILLFOCUS, WPARAM(handle), 0);
    // The WM_KILLFOCUS handler may have destroyed the window or moved the focus on; WM_SETFOCUS
    // would then announce something no longer true.
    if (IsWindow(handle) && queue->focus == handle)
        SendMessageW(handle, WM_SETFOCUS, WPARAM(old), 0);
    return old;
}

HWND GetFocus()
{
    auto queue = CurrentQueue();
    return queue->focus && IsWindow(queue->focus) ? queue->focus : nullptr;
}

HWND GetActiveWindow()
{
    auto queue = CurrentQueue();
    return queue->active && IsWindow(queue->active) ? queue->active : nullptr;
}

HWND SetActiveWindow(HWND handle)
{
    HWND old = GetActiveWindow();
    auto window = FindOwnWindow(handle);
    if (!window || window->parent)
        return nullptr;
    SetActive(handle, true);
    return old;
}

BOOL SetForegroundWindow(HWND handle)
{
    // SetActiveWindow also answers null when no window was active before, so success is confirmed
    // by looking at the active window afterwards.
    return SetActiveWindow(handle) || GetActiveWindow() == handle ? TRUE : FALSE;
}

HWND GetForegroundWindow()
{
    return GetActiveWindow();
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    auto& input = Input();
    std::lock_guard lock(input.lock);
    *point = ToThreadScreen(input.pointer);
    return TRUE;
}

// Answers from the calling thread's translated input. 0xFF80 is negative as a short, which is what
// callers test; the low toggle bit stays clear.
short GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    return (CurrentQueue()->keyState[virtualKey] & 0x80) ? short(0xFF80) : 0;
}

// Answers from the shared state, so it can be ahead of the messages the thread has handled. The
// low bit is not used.
short GetAsyncKeyState(int virtualKey)
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    switch (virtualKey) {
    case VK_LBUTTON: return input.buttons[0] ? short(0x8000) : 0;
    case VK_RBUTTON: return input.buttons[1] ? short(0x8000) : 0;
    case VK_MBUTTON: return input.buttons[2] ? short(0x8000) : 0;
    case VK_XBUTTON1: return input.buttons[3] ? short(0x8000) : 0;
    case VK_XBUTTON2: return input.buttons[4] ? short(0x8000) : 0;
    default: break;
    }
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    return (input.asyncKeys[virtualKey] & 0x80) ? short(0x8000) : 0;
}

BOOL GetKeyboardState(BYTE* state)
{
    if (!state)
        return FALSE;
    // The caller's buffer must have room for 256 bytes, one for each virtual key.
    std::copy_n(CurrentQueue()->keyState, 256, state);
    return TRUE;
}

// Adds the character messages for a key press; true when it queued something. A negative count
// from KeyCharacters stands for a dead key.
BOOL TranslateMessage(const MSG* message)
{
    if (!message || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return FALSE;
    auto queue = CurrentQueue();
    const bool system = message->message == WM_SYSKEYDOWN;
    char16_t characters[kMaxKeyUnits];
    const int count = KeyCharacters(RememberedKeySymbol(int(message->wParam & 0xFF)),
                                    (queue->keyState[VK_CONTROL] & 0x80) != 0, characters);
    if (count == 0)
        return FALSE;
    if (count < 0) {
        // WM_SYSCHAR + 1 is WM_SYSDEADCHAR, the dead-key counterpart for keys pressed with Alt.
        PostMessageW(message->hwnd, system ? WM_SYSCHAR + 1 : WM_DEADCHAR, characters[0], message->lParam);
        return TRUE;
    }
    // Posted to the front of what follows: the characters come right after their key-down.
    std::lock_guard lock(queue->mutex);
    // Goes backwards because each one is put at the front: for a surrogate pair the low half goes
    // in first and the high half before it, so they come out in order.
    for (int i = count - 1; i >= 0; --i)
        queue->posted.push_front({message->hwnd, UINT(system ? WM_SYSCHAR : WM_CHAR), WPARAM(characters[i]),
                                  message->lParam, message->time, message->pt});
    queue->Wake();
    return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE, const char* name)
{
    // The name is an integer resource id in the form of a pointer; a value outside the range of
    // system cursors, such as a real string, gives null.
    const uintptr_t id = uintptr_t(name);
    if (id < IDC_ARROW || id > IDC_APPSTARTING)
        return nullptr;
    return reinterpret_cast<HCURSOR>(id); // shared system cursors are their own ids
}

namespace {

// Puts the cursor's current frame on the display. Call with the input lock held.
void ShowCursorFrame(CInputState& input, bool always)
{
    int frame = 0;
    int64_t untilNext = -1;
    const uint64_t now = Now();
    // Answers a picture for a cursor that has frames to draw; without one, the handle is a shape
    // id the display knows itself.
    auto image = FindCursorFrame(input.cursor, now - input.cursorSince, frame, untilNext);
    // Turns the remaining time into a clock time: with 100 ms left at 5000 the next frame is due
    // at 5100. This is renewed even when the frame turns out unchanged, or the same deadline would
    // stay due.
    input.cursorNext = untilNext < 0 ? -1 : int64_t(now) + untilNext;
    // A newly set cursor has to be shown even if its frame number equals that of the one it
    // replaces, hence the flag.
    if (!always && frame == input.cursorFrame)
        return;
    input.cursorFrame = frame;
    // Each picture is its own key: the display keeps one native cursor per frame.
    if (image)
        Backend().SetCursorImage(uintptr_t(image.get()), *image);
    else
        Backend().SetCursorShape(int(uintptr_t(input.cursor)));
}

} // namespace

// The early return holds for a running animation alone; a still cursor set again goes to the
// display again.
HCURSOR SetCursor(HCURSOR cursor)
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    HCURSOR previous = input.cursor;
    // At once, without waiting for a dispatch; setting the same cursor again does not restart it.
    if (previous == cursor && input.cursorNext >= 0)
        return previous;
    input.cursor = cursor;
    input.cursorSince = Now();
    ShowCursorFrame(input, true);
    return previous;
}

// Does nothing until the deadline that NextCursorDeadline reports has passed, so it can be called
// as often as the loop likes.
void Detail::AdvanceCursorAnimation()
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    if (input.cursorNext >= 0 && int64_t(Now()) >= input.cursorNext)
        ShowCursorFrame(input, false);
}

int64_t Detail::NextCursorDeadline()
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    return input.cursorNext;
}

HCURSOR GetCursor()
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    return input.cursor;
}

// Takes effect for top-level windows with WS_EX_LAYERED, and just for the opacity; the colour key
// is not used. The value is kept in the window too, where WriteScreenshot and
// GetLayeredWindowAttributes read it.
BOOL SetLayeredWindowAttributes(HWND handle, COLORREF, BYTE alpha, DWORD flags)
{
    auto window = FindWindow(handle);
    if (!window || window->parent || !(window->exStyle & WS_EX_LAYERED))
        return FALSE;
    if (flags & LWA_ALPHA) {
        window->alpha = alpha;
        if (window->surface)
            window->surface->SetOpacity(alpha);
    }
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND handle, COLORREF* key, BYTE* alpha, DWORD* flags)
{
    auto window = FindWindow(handle);
    if (!window || !(window->exStyle & WS_EX_LAYERED))
        return FALSE;
    if (key)
        *key = 0;
    if (alpha)
        *alpha = window->alpha;
    if (flags)
        *flags = LWA_ALPHA;
    return TRUE;
}

// Sizes are in device pixels and do not follow the scale. There is one screen, so the virtual
// screen is the same as the screen. An index not listed gives 0.
int GetSystemMetrics(int index)
{
    int width = 0, height = 0;
    Backend().GetScreenSize(width, height);
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return width;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return height;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 2 * kDoubleClickDistance;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    default: return 0;
    }
}

HMONITOR MonitorFromWindow(HWND, DWORD)
{
    // The single monitor's handle is the constant 1, which GetMonitorInfoW checks for.
    return reinterpret_cast<HMONITOR>(uintptr_t(1));
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info)
{
    // The caller has to fill in cbSize beforehand; a smaller structure is refused, as writing to
    // it would go past its end.
    if (monitor != reinterpret_cast<HMONITOR>(uintptr_t(1)) || !info || info->cbSize < sizeof(MONITORINFO))
        return FALSE;
    int width = 0, height = 0;
    Backend().GetScreenSize(width, height);
    info->rcMonitor = {0, 0, width, height};
    info->rcWork = Backend().GetWorkArea();
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

int GetSystemMetricsForDpi(int index, UINT)
{
    return GetSystemMetrics(index);
}

UINT GetDoubleClickTime()
{
    return kDoubleClickTime;
}

namespace {

DPI_AWARENESS_CONTEXT& ThreadAwareness()
{
    // Threads start out per-monitor aware (version 2), so they work in physical pixels until they
    // choose otherwise.
    thread_local DPI_AWARENESS_CONTEXT awareness = reinterpret_cast<DPI_AWARENESS_CONTEXT>(-4);
    return awareness;
}

} // namespace

DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context)
{
    // An unknown context is refused with null and the thread keeps its present one.
    if (GetAwarenessFromDpiAwarenessContext(context) < 0)
        return nullptr;
    return std::exchange(ThreadAwareness(), context);
}

DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContext()
{
    return ThreadAwareness();
}

DPI_AWARENESS_CONTEXT GetWindowDpiAwarenessContext(HWND window)
{
    return IsWindow(window) ? DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 : nullptr;
}

// The predefined contexts are small negative numbers posing as handles. 0 is unaware, 1 system
// aware, 2 per-monitor aware in both versions, and -1 marks a value that is none of these.
int GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT context)
{
    switch (intptr_t(context)) {
    case -1: return 0;
    case -2: return 1;
    case -3:
    case -4: return 2;
    default: return -1;
    }
}

BOOL AreDpiAwarenessContextsEqual(DPI_AWARENESS_CONTEXT a, DPI_AWARENESS_CONTEXT b)
{
    return a == b ? TRUE : FALSE;
}

UINT GetDpiForWindow(HWND window)
{
    if (!IsWindow(window))
        return 0;
    return GetDpiForSystem();
}

UINT GetDpiForSystem()
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    // A scale of 1.25 gives 120.
    return UINT(std::lround(96 * input.scale));
}

bool SetProcessScale(double scale)
{
    // Written as a negation so that NaN, for which each comparison is false, is refused as well.
    if (!(scale > 0) || !std::isfinite(scale))
        return false;
    {
        auto& input = Input();
        std::lock_guard lock(input.lock);
        // Stops here when nothing changes, so a host repeating its scale does not set off another
        // round of resizing.
        if (input.scale == scale)
            return false;
        input.scale = scale;
    }
    const UINT dpi = UINT(std::lround(96 * scale));
    std::vector<HWND> tops;
    {
        std::lock_guard lock(TreeLock());
        tops = TopLevelOrder();
    }
    for (HWND h : tops) {
        auto top = FindOwnWindow(h);
        if (!top || top->messageOnly)
            continue;
        // Starts as the present size; a window may write another into it while handling
        // WM_GETDPISCALEDSIZE. If it does not, the suggested rectangle keeps the old size.
        SIZE suggested{top->rect.right - top->rect.left, top->rect.bottom - top->rect.top};
        SendMessageW(h, WM_GETDPISCALEDSIZE, dpi, LPARAM(&suggested));
        // The top-left corner stays where it is; just width and height follow the suggestion.
        RECT rect{top->rect.left, top->rect.top, top->rect.left + suggested.cx, top->rect.top + suggested.cy};
        SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(int(dpi), int(dpi)), LPARAM(&rect));
        // Tells the descendants depth first, each parent before its children. The child list is
        // copied under the tree lock and the messages are sent without it, so a handler may change
        // the tree.
        std::function<void(HWND)> notify = [&](HWND parent) {
            std::vector<HWND> children;
            {
                std::lock_guard lock(TreeLock());
                if (auto p = FindWindow(parent))
                    children = p->children;
            }
            for (HWND c : children) {
                SendMessageW(c, WM_DPICHANGED_AFTERPARENT, 0, 0);
                notify(c);
            }
        };
        notify(h);
    }
    return true;
}

double GetProcessScale()
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    return input.scale;
}

BOOL EnableNonClientDpiScaling(HWND window)
{
    return IsWindow(window);
}

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

using namespace Detail;

void InjectPointerMove(int x, int y)
{
    QueueRawInput({ERawInput::Move, x, y});
}

void InjectButton(int button, bool down)
{
    // Carries no position: QueueRawInput uses that of the last move, so a test moves the pointer
    // first and then presses.
    CRawInput raw{ERawInput::Button};
    raw.button = button;
    raw.down = down;
    QueueRawInput(raw);
}

void InjectWheel(int steps, bool horizontal)
{
    CRawInput raw{ERawInput::Wheel};
    raw.steps = steps;
    raw.horizontal = horizontal;
    QueueRawInput(raw);
}

void InjectKey(uint32_t keySymbol, bool down, bool repeat)
{
    CRawInput raw{ERawInput::Key};
    raw.keySymbol = keySymbol;
    raw.down = down;
    raw.repeat = repeat;
    QueueRawInput(raw);
}

void SetScale(double scale)
{
    SetProcessScale(scale);
}

void SetScreenSize(int width, int height)
{
    SetOffscreenScreenSize(width, height);
}

void SetForeignActiveWindow(uint32_t nativeId)
{
    // Written straight into the queue: no WM_ACTIVATE is sent, neither to the window that was
    // active nor for the new one.
    CurrentQueue()->active = nativeId ? WrapForeignWindow(nativeId) : nullptr;
}

int GetDisplayedCursor()
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    return int(uintptr_t(input.cursor));
}

int GetDisplayedCursorFrame()
{
    auto& input = Input();
    std::lock_guard lock(input.lock);
    return input.cursorFrame;
}

bool WriteScreenshot(HWND handle, const std::string& path)
{
    auto window = FindWindow(handle);
    if (!window || !window->backing)
        return false;
    cairo_surface_flush(window->backing);
    cairo_surface_t* image = window->backing;
    cairo_surface_t* faded = nullptr;
    // A window's opacity is applied by the display and is not in its backing image, so a faded
    // copy is made to show it; the backing image itself stays untouched.
    if (window->alpha != 255) {
        faded = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(image),
                                           cairo_image_surface_get_height(image));
        cairo_t* cr = cairo_create(faded);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint_with_alpha(cr, window->alpha / 255.0);
        cairo_destroy(cr);
        image = faded;
    }
    const bool ok = cairo_surface_write_to_png(image, path.c_str()) == CAIRO_STATUS_SUCCESS;
    // Just the copy is released here; the backing image still belongs to the window.
    if (faded)
        cairo_surface_destroy(faded);
    return ok;
}

uint32_t GetBackingPixel(HWND handle, int x, int y)
{
    auto window = FindWindow(handle);
    if (!window || !window->backing)
        return 0;
    cairo_surface_flush(window->backing);
    // The backing image may hold just a part of the window, so the point is made relative to that
    // part: with a left edge of 100, client x = 130 is column 30.
    x -= window->backingArea.left;
    y -= window->backingArea.top;
    const int width = cairo_image_surface_get_width(window->backing);
    const int height = cairo_image_surface_get_height(window->backing);
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    const uint8_t* data = cairo_image_surface_get_data(window->backing);
    const int stride = cairo_image_surface_get_stride(window->backing);
    // Rows are stride bytes apart, which can be more than width * 4. The read relies on a format
    // of four bytes per pixel.
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
}

std::vector<RECT> TakePresentedDamage(HWND handle)
{
    auto window = FindWindow(handle);
    if (!window)
        return {};
    // Hands over the list and leaves an empty one, so the next call reports just what was
    // presented in between.
    return std::exchange(window->presented, {});
}

} // namespace Orlo::Win32::Testing
