#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win32/window.h"

// Driving the window layer from outside: a host's run loop (descriptors, next deadline and a
// dispatch call), and the injection interface that tests and the display backends use.
namespace Orlo::Win32 {

// The descriptors to watch for the calling thread: its queue's wake-up, the display's, and one
// that polls readable while any of the thread's watched descriptors (WatchDescriptor) does.
std::vector<int> GetEventDescriptors();
// Milliseconds until the calling thread's next timer or hover deadline; -1 when there is none.
int64_t GetNextDeadline();
// Dispatches every message pending for the calling thread, then returns; false after WM_QUIT.
bool DispatchPending();
// DispatchPending for a host's run loop: it runs on a stack of the thread's own (a fiber), and a
// modal loop of ours (menu, dialog, message box, drag) that would wait there hands the thread
// back to the host at once and goes on at the host's next call. The host's loop never waits for
// our menus and dialogs, and everything still runs on the host's thread. Nor for a flood of
// messages (a heavy skin's paints): after a slice of some milliseconds the call returns with the
// rest left, and the host has a turn of its own (about 10 ms, what GetNextDeadline reports) in
// which none of our descriptors polls readable (the watch set's included) and its calls only take
// in and spend what set them, so that a loop serving them above its own repaints gets to those
// (events of our windows go on at once); its first call after the turn goes on. True while a round is suspended; false after WM_QUIT.
bool DispatchPendingForHost();
// A modal loop of the calling thread is suspended in that fiber, waiting for the host's next call.
bool IsModalLoopSuspended();
// Ends the modal loops suspended there (each ends on WM_QUIT, as a cancel) and lets them unwind
// before the windows and objects they use go: a view's close, the module's exit. False when one
// is left (called from inside them).
bool EndSuspendedModalLoops();
// PostMessageW for a message whose handling deletes what the handling of other messages may still
// use (a deletion put off from an event's handling): only a loop of the window's thread with no
// message handling beneath it takes it, never a modal loop run from a message's handling (a message
// box, a menu, a dialog, a drag), on the thread's stack or suspended in the dispatch fiber. It waits
// until they have unwound (EndSuspendedModalLoops unwinds them); it goes with its window unhandled.
// Handling: window procedures, tasks sent from other threads and watch callbacks of the thread.
BOOL PostMessageWhenUnwound(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// How many of those the calling thread is inside (0 in its outermost loop, between messages).
int GetMessageHandlingDepth();
// Changes whenever the calling thread takes a message from its queue (any loop's: a modal loop's
// timers, posted calls, input), runs a message or task sent from another thread or a watch's
// callback, or its dispatch fiber hands over to the host or comes back. What a message's handling
// saw at its start is still current while only messages sent within that handling run.
uint64_t GetDispatchSerial();

// Extra work for the calling thread's loop: a descriptor whose callback runs while it polls
// readable, or a timer whose callback runs every period (missed periods are not made up). They
// are served on the registering thread wherever the layer waits or dispatches for it: GetMessage,
// PeekMessage with PM_REMOVE and no filter, WaitMessage, so every modal loop (menus, dialogs,
// message boxes, drags), and DispatchPending under a host's run loop (GetEventDescriptors' set
// descriptor wakes it for them). A callback is never re-entered while it runs; it may add and
// remove registrations, its own included. Ids are never 0; 0 answers a negative descriptor or an
// empty callback.
using WatchId = uint64_t;
WatchId WatchDescriptor(int fd, std::function<void()> callback);
WatchId WatchTimer(uint32_t milliseconds, std::function<void()> callback);
// Ends a registration; false for an unknown id. From another thread than the registering one it
// waits for a callback of the registration that is running (never call it so from that callback).
bool Unwatch(WatchId id);
// The calling thread's registrations.
size_t GetWatchCount();
// The name of the display backend in use: "x11" or "offscreen".
const char* GetBackendName();
// Closes the display connection (what we put on the clipboard handed to the clipboard manager
// first) once no window of ours is left; the wrappers of foreign windows go with it. The next use
// of the layer opens it again. False, with nothing closed, while a window of ours lives. Call it
// while no other thread uses the layer (a module's exit).
bool CloseWindowLayer();
// A window handle standing for a foreign native window (the host's), made once per id and thread.
// It has no procedure of ours and no surface; our windows may live in it.
HWND WrapForeignWindow(uint32_t nativeId);
// Creates the root of our windows inside a foreign X window (the host's): a WS_CHILD window of
// the foreign window's wrapper, with a native surface of its own. Null when the class is unknown.
HWND CreateEmbeddedWindow(uint32_t foreignParent, const char16_t* className, DWORD style, int width, int height,
                          void* param);
// The native window id of a top-level window's surface; 0 without one (off-screen, children).
uint32_t GetNativeWindowId(HWND window);
// The native top-level window that holds window: its top-level's surface, or for a window inside
// another program's (a host's editor window) that program's top-level window; 0 without one.
// What another program's dialog is made transient for.
uint32_t GetNativeTopLevelWindowId(HWND window);
// Makes the shown top-level window of another process (a dialog program) transient for owner's
// top-level window, so that the window manager keeps it in front of it; false while the process
// shows none, or where the display has no such notion.
bool SetProcessWindowOwner(int processId, HWND owner);

// The process scale (1.0 = 96 DPI; the display's, or ORLO_UI_SCALE, until set): a host's content
// scale takes its place so that every window of ours follows the host. Top-level windows get the
// DPI change sequence. True when it changed; a scale that is not positive and finite is refused.
bool SetProcessScale(double scale);
double GetProcessScale();

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

// Replaces the monotonic clock with one that moves only through AdvanceClock.
void UseManualClock(bool manual);
void AdvanceClock(uint32_t milliseconds);
uint64_t GetClock();

// Input, in screen device pixels. Buttons: 0 left, 1 right, 2 middle, 3 and 4 the extra ones.
void InjectPointerMove(int x, int y);
void InjectButton(int button, bool down);
void InjectWheel(int steps, bool horizontal = false);
// Keys by X key symbol (XK_a, XK_Return, ...); repeat marks an auto-repeated press.
void InjectKey(uint32_t keySymbol, bool down, bool repeat = false);
// A made-up foreign window, as the display would report it (its parent 0 for a top-level);
// wrappers of it follow at their thread's next read of input, as after a display event.
void SetFakeForeignWindow(uint32_t nativeId, const RECT& screenRect, uint32_t parent, bool visible);
// The made-up window goes: its wrappers are destroyed with our windows inside them.
void DestroyFakeForeignWindow(uint32_t nativeId);
// A foreign (host) top-level window becomes the calling thread's active window; 0 clears it.
void SetForeignActiveWindow(uint32_t nativeId);
// SetProcessScale, for tests.
void SetScale(double scale);
// Puts the process scale back at the end of a test that lets a host set it.
class CProcessScaleScope
{
public:
    CProcessScaleScope() : m_saved(GetProcessScale()) {}
    ~CProcessScaleScope() { SetProcessScale(m_saved); }
    CProcessScaleScope(const CProcessScaleScope&) = delete;
    CProcessScaleScope& operator=(const CProcessScaleScope&) = delete;

private:
    double m_saved;
};
// The off-screen display's screen (and work area) size, as after a resolution change; 0, 0: the
// default.
void SetScreenSize(int width, int height);
// The cursor the display shows (an IDC_* id, 0 hidden, or the handle of a file cursor).
int GetDisplayedCursor();
// The frame an animated cursor shows (0 for other cursors).
int GetDisplayedCursorFrame();
// The picture of a cursor loaded from a file; false for other handles.
bool GetCursorImage(HCURSOR cursor, int& width, int& height, POINT& hotSpot, std::vector<uint32_t>& argb);
// The cursors of files loaded and not destroyed.
size_t CountFileCursors();
// The images of cursor files decoded so far in the process.
size_t CountDecodedCursorImages();
// Writes a top-level window's backing image as PNG (for a window larger than the screen, the part
// it holds); false on failure.
bool WriteScreenshot(HWND window, const std::string& path);
// Reads one pixel (client coordinates) of a top-level window's backing image as 0xAARRGGBB; 0
// outside what it holds.
uint32_t GetBackingPixel(HWND window, int x, int y);
// The damage presented so far for a window, then forgotten.
std::vector<RECT> TakePresentedDamage(HWND window);
// Returns once the display has handled every request the layer sent: the display serves each
// connection in its own order, so a test reading our windows through a connection of its own
// calls this first.
void SyncDisplay();

} // namespace Orlo::Win32::Testing
