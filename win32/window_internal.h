#pragma once

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "win32/gdi_objects.h"
#include "win32/platform/window_backend.h"
#include "win32/window.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

// The window tree and the per-thread queues, shared by the layer's own files.
namespace Orlo::Win32::Detail {

struct CWindowClass
{
    std::u16string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HBRUSH background = nullptr;
    HCURSOR cursor = nullptr;
    ATOM atom = 0;
};

struct CTimer
{
    HWND window;
    UINT_PTR id;
    uint32_t period;
    uint64_t due;
};

class CThreadQueue;
class CDispatchFiber;
struct CDispatchFiberDeleter
{
    void operator()(CDispatchFiber* fiber) const;
};

// Extra work a thread's loop serves (window_driver.h's WatchDescriptor, WatchTimer): a descriptor
// (fd >= 0) or a timer. The flags are read and written under the owning queue's mutex.
struct CWatch
{
    uint64_t id = 0;
    int fd = -1;
    uint32_t period = 0;
    uint64_t due = 0;
    std::function<void()> callback;
    bool running = false; // its callback runs now (it is not served again until it returns)
    bool removed = false;
};

// One of a window's own scroll bars (scroll_bar.cpp).
struct CScrollBar
{
    int min = 0;
    int max = 100;
    int page = 0;
    int pos = 0;
    int trackPos = 0;
    bool tracking = false;
};

struct CWindow
{
    HWND handle = nullptr;
    std::shared_ptr<CWindowClass> windowClass;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr; // null for top-level windows
    HWND owner = nullptr;
    std::vector<HWND> children; // front is the topmost
    RECT rect{};                // outer: parent client coordinates, or screen for top-level windows
    std::u16string text;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    std::map<std::string, HANDLE> properties;
    DWORD threadId = 0;
    std::shared_ptr<CThreadQueue> queue;
    CRegion update;
    bool erasePending = false;
    bool framePending = false; // its border (non-client edges) waits for its next paint
    std::atomic<bool> destroying{false}; // DestroyWindow has begun; read by other threads' posts
    std::atomic<bool> dead{false}; // gone from the table; read by other threads
    bool created = false;      // WM_CREATE answered
    bool messageOnly = false;
    BYTE alpha = 255;
    uint32_t foreignParent = 0; // native id of the foreign window a surface lives in
    uint32_t foreignId = 0;     // set on the wrapper of a foreign (host) window
    HWND foreignUp = nullptr;   // a wrapper's foreign parent, wrapped too (not a tree link)
    bool underForeign = false;  // a child of a foreign wrapper: the root of a native surface
    bool hiddenWithHost = false; // an owned top-level hidden because the host hid its owner
    int pixelFormat = 0;        // SetPixelFormat's, once per window (0: none yet)
    HWND embedFocus = nullptr;  // such a root's focused window when the host took the focus away
    // Top-level windows only.
    HDC ownDC = nullptr; // the private DC of a CS_OWNDC class, made by the first GetDC
    std::unique_ptr<IWindowSurface> surface;
    cairo_surface_t* backing = nullptr;
    // The part of the client area the backing image holds (client coordinates; empty while the
    // window has no surface): all of it, or for a window larger than the screen a part of the
    // screen's size over what the screen shows of it. Painting stays inside it, also while the
    // image is refused.
    RECT backingArea{};
    // The image's bytes, in the memory share of the skin whose work sized the window.
    Core::CMemoryCharge backingCharge;
    // Backing pixels no paint has drawn since the image was made or grew: an expose of them runs
    // the paint instead of showing them.
    CRegion unpainted;
    // When a broken backing image was last made anew with the whole window painted again (Now).
    std::optional<uint64_t> backingRenewedAt;
    CRegion damage;
    std::vector<RECT> presented;
    CScrollBar scroll[2]; // SB_HORZ, SB_VERT

    int ClientWidth() const;
    int ClientHeight() const;
    int FrameSize() const; // the edge the layer draws around a child's client area
    int VerticalBarWidth() const;    // 0 while the bar is not shown
    int HorizontalBarHeight() const;
};

struct CSentMessage
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    int64_t ranNs = 0; // how long its handling ran, once done
    std::shared_ptr<CThreadQueue> sender;
    std::function<LRESULT()> task; // runs instead of the window procedure when set
};

// EmbedFocus: the host gave (down) or took the keyboard focus of an embedded root (XEmbed).
// Exposed: the display shows area of a surface again (hoverWindow: the surface's window).
// Configured: the display reports where a top-level surface is (area: its client area on the
// screen; serial: the report's place in the display's order).
enum class ERawInput
{
    Move,
    Button,
    Wheel,
    Key,
    Hover,
    Activate,
    ForeignChange,
    EmbedFocus,
    Exposed,
    Configured
};

struct CRawInput
{
    ERawInput kind;
    int x = 0;
    int y = 0;
    int button = 0;
    bool down = false;
    int steps = 0;
    bool horizontal = false;
    uint32_t keySymbol = 0;
    bool repeat = false;
    uint64_t time = 0;
    // The window the display delivered a pointer event to (null when unknown); also the window
    // an activation change is for.
    HWND hoverWindow = nullptr;
    WPARAM mouseKeys = 0; // MK_ buttons and modifiers when the event happened
    uint64_t activations = 0; // the program's own activations so far, for display activations
    RECT area{};              // an exposed area, client coordinates of the surface
    uint64_t serial = 0;
    // The modifiers the display reports held with the event (kModifierShift, ...); -1 unknown.
    // They replace what key presses and releases left behind: a release that went to another
    // program (Alt+F4 on our dialog) would leave a modifier held for ever.
    int modifiers = -1;
    // A foreign change: the host named another owner for the window (WM_TRANSIENT_FOR).
    bool ownerChanged = false;
};

constexpr int kModifierShift = 1, kModifierControl = 2, kModifierAlt = 4;
// Makes a key state array agree with the modifiers an event reports held.
void SyncModifierKeys(BYTE* keys, int modifiers);

class CThreadQueue
{
public:
    CThreadQueue();
    ~CThreadQueue();

    void Wake();      // call with the mutex held
    int GetEventFd() const { return m_eventFd; }
    // Polls readable while a watched descriptor does: the one descriptor a host's run loop needs
    // for all of them, however they come and go.
    int GetWatchSetFd() const { return m_watchSetFd; }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<CSentMessage>> sent;
    std::deque<MSG> posted;
    // Posted with PostMessageWhenUnwound: taken only while no message is handled (CHandlingScope).
    std::deque<MSG> unwound;
    std::deque<CRawInput> input;
    std::vector<CTimer> timers;
    std::vector<std::shared_ptr<CWatch>> watches;
    bool quit = false;
    int quitCode = 0;
    uint64_t generation = 0;     // moves with every arrival
    uint64_t seenGeneration = 0; // what WaitMessage has already seen
    DWORD threadId = 0;
    bool alive = true;
    int sendDepth = 0;
    bool roundPeek = false; // DispatchPending's own look for its next message
    bool watchSetQuiet = false; // the watched descriptors are out of the set (the host's turn)

    // Thread-affine state.
    // Where a host's loop has the thread's messages dispatched (dispatch_fiber.cpp).
    std::unique_ptr<CDispatchFiber, CDispatchFiberDeleter> fiber;
    HWND focus = nullptr;
    HWND active = nullptr;
    BYTE keyState[256]{};

private:
    int m_eventFd = -1;
    int m_watchSetFd = -1;
};

// The tree. Every access to the table and to tree links goes through this lock; it is never
// held while a window procedure runs.
std::recursive_mutex& TreeLock();
std::shared_ptr<CWindow> FindWindow(HWND window);
std::shared_ptr<CWindow> FindOwnWindow(HWND window); // only for the calling thread
std::vector<std::shared_ptr<CWindow>> AllWindows();
std::vector<HWND>& TopLevelOrder(); // front is the topmost
std::shared_ptr<CThreadQueue> CurrentQueue();
std::shared_ptr<CThreadQueue> QueueOfThread(DWORD threadId);
DWORD CurrentThreadId();
IWindowBackend& Backend();
uint64_t Now();

// Calls the window's current procedure (same thread).
LRESULT CallProcedure(const std::shared_ptr<CWindow>& window, UINT message, WPARAM wParam, LPARAM lParam);
// Client origin of a window in its top-level's client coordinates; the top-level too.
POINT ClientOriginInTop(const std::shared_ptr<CWindow>& window, std::shared_ptr<CWindow>* top);
POINT ClientOriginOnScreen(const std::shared_ptr<CWindow>& window);
// The outer rectangle on the screen of a window with a surface: a top-level's own, or for the
// root of our windows inside a foreign window, its place inside that window.
RECT ScreenRectOfTop(const CWindow& top);
bool IsVisibleChain(const std::shared_ptr<CWindow>& window);
std::shared_ptr<CWindow> TopLevelOf(std::shared_ptr<CWindow> window);

// Painting.
void InvalidateClient(const std::shared_ptr<CWindow>& window, const CRegion& area, bool erase, bool children);
void InvalidateAreaInParent(const std::shared_ptr<CWindow>& window); // what the window covers
HWND FindWindowToPaint(DWORD threadId);
// Makes the backing image fit what the top-level window shows now (its client area, or the part
// on the screen of a window larger than the screen), keeping the pixels it had; the image counts
// in the calling thread's memory share (core/memory_share.h) and past it the window has none.
// What it holds afresh is invalidated. Refused before, it is asked for again.
void EnsureBacking(const std::shared_ptr<CWindow>& top);
void ReleaseBacking(CWindow& top);
// A top-level's image cairo put in its error state is made anew and the window painted again.
void RenewBrokenBacking(const std::shared_ptr<CWindow>& top);
void ReleasePrivateDC(CWindow& window); // call without the tree lock
void PresentDamage(const std::shared_ptr<CWindow>& top);
// The display shows area of a top-level's surface again: what was painted is presented from the
// backing image, what never was is painted first (on the window's thread).
void ApplyExpose(const CRawInput& raw);
// The window manager moved or resized a top-level surface (on the window's thread).
void ApplySurfaceConfigure(const CRawInput& raw);
COLORREF TextColourOf(HDC dc);
// Clips a context on the DC's surface to its application clip and its window's paint area.
void ClipCairoToDC(HDC dc, cairo_t* cr);

// Input, processed when the owning thread reads it.
bool TranslateRawInput(const CRawInput& raw, MSG& message);
void ForgetWindowInput(HWND window);
int64_t NextHoverDeadline();
bool TakeHoverMessage(DWORD threadId, MSG& message);
void QueueRawInput(CRawInput raw);
void SetActive(HWND window, bool moveFocus);
// Screen coordinates as the calling thread sees them: divided by the process scale in the
// DPI-unaware context.
POINT ToThreadScreen(POINT physical);

// Keyboard layout: X key symbols to virtual keys and characters.
int VirtualKeyOf(uint32_t keySymbol);
int GenericKey(int virtualKey); // VK_SHIFT for VK_LSHIFT and VK_RSHIFT, and so on
void RememberKeySymbol(int virtualKey, uint32_t keySymbol); // the calling thread's last press
uint32_t RememberedKeySymbol(int virtualKey);
// The UTF-16 units a key-down gives on the calling thread: a dead key becomes pending (-1, its
// spacing form in out[0]); any other key consumes a pending dead key, composed into one
// character or given as the accent then the character. 0 when the key gives none.
constexpr int kMaxKeyUnits = 3;
int KeyCharacters(uint32_t keySymbol, bool control, char16_t out[kMaxKeyUnits]);

// A foreign window as the display (or a test's made-up window) reports it.
bool QueryForeign(uint32_t nativeId, CForeignWindowInfo& info);
// Foreign windows: the wrapper's geometry, visibility and parent follow what the display (or a
// test's fake window) reports; changes are reported to every wrapper of the window.
void RefreshForeignWrapper(const std::shared_ptr<CWindow>& wrapper);
void NotifyForeignChange(uint32_t nativeId, bool destroyed, bool ownerChanged = false);
void ApplyForeignChange(const CRawInput& raw); // on the wrapper's thread
// Owned top-level windows of the thread whose owner lies in a host's window go with it: hidden
// while the host hides that window (or one it lies in), shown again when the host shows it.
// hostOwnerChanged: the host named another owner for one of its windows.
void FollowOwnersHosts(DWORD threadId, bool hostOwnerChanged = false);

// The picture of a cursor loaded from a file; null for system cursors and unknown handles.
std::shared_ptr<const CCursorImage> FindCursorImage(HCURSOR cursor);
// Forgets a cursor of a file and its frames; false for any other handle.
bool DestroyFileCursor(HCURSOR cursor);
size_t CountFileCursors();
size_t CountDecodedCursorImages();
// The frame an animated cursor shows elapsed milliseconds after it was set (the only one of a
// still cursor), its index, and the milliseconds until the next frame (-1 when still).
std::shared_ptr<const CCursorImage> FindCursorFrame(HCURSOR cursor, uint64_t elapsed, int& frame, int64_t& untilNext);
// Shows the frame an animated cursor has come to; the time of its next frame, -1 for none.
void AdvanceCursorAnimation();
int64_t NextCursorDeadline();

// Hands a sent message to another thread and serves the caller's own sent messages until the
// answer comes; 0 when the target thread has gone.
LRESULT DeliverCrossThread(const std::shared_ptr<CSentMessage>& sent, const std::shared_ptr<CThreadQueue>& target);
// Forgets the windows of a thread that ended without destroying them (no messages are sent).
void AbandonWindow(const std::shared_ptr<CWindow>& window);
void ServeSentMessages(CThreadQueue& queue);

// Scroll bars (scroll_bar.cpp): the client size changes when a bar comes or goes; hit codes for a
// client point; the tracking loop of a press on a bar; drawing into a DC whose origin is the
// window's outer corner, and onto the screen.
void ScrollBarsChanged(const std::shared_ptr<CWindow>& window, int oldWidth, int oldHeight);
LRESULT ScrollBarHitTest(const CWindow& window, POINT client);
void TrackScrollBar(HWND window, WPARAM hit, LPARAM screen);
void DrawScrollBars(const CWindow& window, HDC dc);
void PresentScrollBars(const std::shared_ptr<CWindow>& window);

// The next message of a modal loop of the layer's own (scroll bars, lists, menus): Waited after a
// wait (the loop checks its state again), Quit for WM_QUIT, which is posted again for the loop
// outside.
enum class EModalMessage { Waited, Message, Quit };
EModalMessage NextModalMessage(MSG& message);
// The keyboard to window's top-level surface until released with null (an open menu).
void GrabKeyboard(HWND window);

// Watched descriptors and timers (thread_watches.cpp), on the queue's own thread.
// Runs the callbacks of readable descriptors and due timers; true when any ran.
bool ServeWatches(CThreadQueue& queue);
// Appends the descriptors to poll while the thread sleeps (those whose callback is not running).
void AddWatchedDescriptors(CThreadQueue& queue, std::vector<pollfd>& fds);
// The earliest due time of the thread's watch timers; -1 for none.
int64_t NextWatchDeadline(CThreadQueue& queue);
// Forgets every watch of a thread that ends.
void DropWatches(CThreadQueue& queue);
// The host's turn: the watched descriptors leave the watch set, so that one that stays readable
// does not call the host's loop back again and again while nothing of ours may serve it; they come
// back when the round goes on. The queue's thread only.
void QuietWatchSet(CThreadQueue& queue);
void ArmWatchSet(CThreadQueue& queue);

// The dispatch fiber (dispatch_fiber.cpp), on the queue's own thread. A wait inside the fiber hands
// the thread back to the host's loop instead of blocking it; false when the caller is not in the
// fiber (it waits itself). Returns when the host calls again.
bool SuspendForHost(CThreadQueue& queue);
// The thread is about to run something other than the message being handled: a message a loop
// took, a message or task sent from another thread, a watch's callback, a switch of the dispatch
// fiber (GetDispatchSerial).
void AdvanceDispatchSerial();
// A round of the fiber that has run for its time slice hands the thread back to the host although
// messages keep coming (the pointer moving over an open menu, a window posting to itself), and
// goes on at the host's first call after a short turn of the host's own. Nested: inside a
// message's handling (a modal loop of ours).
void YieldIfSliceSpent(CThreadQueue& queue, bool nested);
// Milliseconds left of the host's turn after a spent slice; 0 when there is none.
int64_t HostTurnLeft(CThreadQueue& queue);
// Frees the fiber unless a round runs or is suspended in it.
void DropDispatchFiber(CThreadQueue& queue);

// Counts what the calling thread is handling (GetMessageHandlingDepth): a window procedure, a task
// sent from another thread, a watch callback. Leaving the last wakes the queue for the messages
// that waited for it (PostMessageWhenUnwound).
class CHandlingScope
{
public:
    CHandlingScope();
    ~CHandlingScope();
    CHandlingScope(const CHandlingScope&) = delete;
    CHandlingScope& operator=(const CHandlingScope&) = delete;
};

// Timers and queue.
void RemoveWindowTimers(CThreadQueue& queue, HWND window);
void RemoveWindowMessages(CThreadQueue& queue, HWND window);

} // namespace Orlo::Win32::Detail
