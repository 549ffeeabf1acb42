#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "core/geometry.h"
#include "gui/gui_events.h"
#include "win32/window.h"

// The free functions through which the toolkit talks to the window system: the framework object
// of a window, class names and the class registry, DPI and unit conversion, geometry, z-order,
// and input state. They run on the thread that owns the window unless said otherwise; a null or
// dead handle makes lookups return null, getters zeros, and setters do nothing.
namespace Orlo::GUI {

class CWidgetBase;
class CWindowBase;

using Win32::ATOM;
using Win32::HCURSOR;
using Win32::HINSTANCE;
using Win32::RECT;

// --- Objects attached to windows ---
ATOM GetWidgetPropertyAtom();
ATOM GetWindowPropertyAtom();
ATOM GetNullWindowAtom();
// The object stored under an atom; null for a null or dead handle or without the property.
void* GetWindowProperty(HWND window, ATOM atom);
// With an object attaches it (0 on failure); with null removes the property and frees its block
// (0 when there was none).
int SetWindowProperty(HWND window, ATOM atom, void* object);
CWidgetBase* GetWidgetFromWindow(HWND window);
CWindowBase* GetWindowObjectFromWindow(HWND window);
int SetWidgetOfWindow(HWND window, CWidgetBase* widget);
int SetWindowObjectOfWindow(HWND window, CWindowBase* object);
bool IsNullWindow(HWND window);
void MarkNullWindow(HWND window, bool mark);
// Sends the event's message and stores the answer in it; nothing for a null handle.
void SendNativeMessage(HWND window, INativeEvent& event);

// --- Window classes ---
// The module prefix ("%p" of the module's handle), "::" and the suffix: classes of two modules
// that load the toolkit never collide.
std::string MakeWindowClassName(const char* suffix);

// Process-wide record of the classes this module registered; unregisters them when it goes.
// Any thread.
class CWin32WindowClassManager final
{
public:
    ~CWin32WindowClassManager();
    // False when the system refused the class (a class registered before stays usable); the
    // first registration of a name is recorded.
    bool RegisterWindowClass(const Win32::WNDCLASSEXA& description);
    bool IsRegistered(const char* name) const;
    size_t GetCount() const;

private:
    mutable std::mutex m_lock;
    std::unordered_map<std::string, HINSTANCE> m_classes;
};
CWin32WindowClassManager& GetWindowClassManager();
bool RegisterWindowClass(const Win32::WNDCLASSEXA& description);

// --- DPI ---
// Sets the calling thread's awareness; the previous one, or null when nothing was set.
Win32::DPI_AWARENESS_CONTEXT SetThreadDpiAwareness(Win32::DPI_AWARENESS_CONTEXT context);
class CThreadDpiAwarenessScope final
{
public:
    explicit CThreadDpiAwarenessScope(Win32::DPI_AWARENESS_CONTEXT context);
    ~CThreadDpiAwarenessScope();
    CThreadDpiAwarenessScope(const CThreadDpiAwarenessScope&) = delete;
    CThreadDpiAwarenessScope& operator=(const CThreadDpiAwarenessScope&) = delete;

private:
    Win32::DPI_AWARENESS_CONTEXT m_previous;
};
bool IsDpiAware();
bool NeedsChildDpiNotification();
unsigned GetWindowDpi(HWND window);
double GetWindowScaleFactor(HWND window); // 1.0 for null or when not DPI-aware
double GetWindowScaleFactorForWidth(HWND window, const Core::C2DSize& storedSize);
double GetWindowScaleFactorForHeight(HWND window, const Core::C2DSize& storedSize);
// Framework units <-> device pixels at the window's DPI; products round halves away from zero.
Core::C2DPoint ToDevicePoint(HWND window, const Core::C2DPoint& point);
Core::C2DSize ToDeviceSize(HWND window, const Core::C2DSize& size);
Core::C2DPoint ToFrameworkUnits(HWND window, const Core::C2DPoint& point);
Core::C2DSize ToFrameworkUnits(HWND window, const Core::C2DSize& size);
Core::C2DRectangle ToFrameworkRectangle(HWND window, const Core::C2DRectangle& rectangle);
// The smallest integer rectangle covering the scaled area.
Core::C2DRectangle ScaleRectangle(const Core::C2DRectangle& rectangle, double sx, double sy);
void AdjustWindowRectForDpi(HWND window, RECT& rect, int dpi);
int GetSystemMetricForDpi(int index);
void EnableWindowNonClientDpiScaling(HWND window);

// --- Geometry (framework units unless "pixels" is said) ---
bool IsChildWindow(HWND window);
bool HasWindowStyle(HWND window, Win32::DWORD bits);
bool IsTabStopWindow(HWND window);
void SetWindowStyleBits(HWND window, Win32::DWORD bits, bool set);
void SetWindowExStyleBits(HWND window, Win32::DWORD bits, bool set);
HWND GetTopLevelWindow(HWND window);
HWND GetParentWindow(HWND window);
Core::C2DPoint GetWindowPosition(HWND window);
Core::C2DSize GetWindowSizeInUnits(HWND window);
Core::C2DSize GetWindowSizeInPixels(HWND window);
Core::C2DSize GetClientSize(HWND window);
Core::C2DSize GetWindowOuterSize(HWND window);
// The outer size with the frame a window manager puts around a top-level window: what a place
// near the screen's edge must hold.
Core::C2DSize GetWindowFramedSize(HWND window);
Core::C2DRectangle GetClientBounds(HWND window);
Core::C2DPoint GetWindowScreenPosition(HWND window);
Core::C2DPoint GetPositionInParentWindow(HWND window);
Core::C2DRectangle GetFrameMargins(HWND window, const Core::C2DSize& storedSize);
Core::C2DSize GetClientSizeForOuterSize(HWND window, const Core::C2DSize& storedSize);
void SetChildWindowPosition(HWND window, const Core::C2DPoint& position);
void MoveChildWindowBy(HWND window, const Core::C2DPoint& delta);
void MoveWindowBy(HWND window, const Core::C2DPoint& delta);
void SetWindowScreenPosition(HWND window, const Core::C2DPoint& point);
void SetWindowSize(HWND window, const Core::C2DSize& size);
void SetWindowSizeInPixels(HWND window, const Core::C2DSize& size);
void SetWindowSizeNoFrame(HWND window, const Core::C2DSize& size);
void ScreenToClientPoint(HWND window, Core::C2DPoint& point);
void ClientToScreenPoint(HWND window, Core::C2DPoint& point);
// Moves a rectangle onto the virtual screen; a larger one keeps its top-left edge visible.
Core::C2DPoint ConstrainToScreen(const Core::C2DRectangle& rect);

// --- Z-order ---
void PlaceWindowBefore(HWND window, HWND other);
void PlaceWindowAfter(HWND window, HWND other);
void PlaceWindowAtBottom(HWND window);
void PlaceWindowAtTop(HWND window);
void PlaceWindowTopmost(HWND window);

// --- Other window operations ---
bool IsWindowOpaqueAt(HWND window, const Core::C2DPoint& point);
bool HasKeyboardFocus(HWND window);
HWND SetFocusToNativeWindow(HWND window);
bool IsNativeWindowVisible(HWND window);
void ShowNativeWindow(HWND window, bool show);
void EnableWindowFlag(HWND window, bool enable);
void DestroyWindowIfAny(HWND window);
bool IsNotLayeredWindow(HWND window);
void SetLayeredOpacity(HWND window, float opacity);
void ReparentNativeWindow(HWND window, HWND newParent);
std::string GetWindowTextUtf8(HWND window);
void SetWindowTextUtf8(HWND window, const char* text);
bool IsMessageClassWindow(HWND window);

// --- Input state ---
bool IsModifierKeyDown(int kind); // 0 Alt, 1 Shift, 3 Control
bool IsMouseButtonDown(int button);
Core::C2DPoint GetMousePosition(); // screen, DPI-unaware coordinates
HCURSOR GetCurrentCursor();
HCURSOR SetMouseCursor(HCURSOR cursor);
// Changes whenever the thread's loop runs something else: the event serial of a user gesture
// (System::CUserGestureScope) that lasts while one input is handled.
uint64_t GetInputDispatchSerial();

struct CSystemColor
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const CSystemColor&) const = default;
};
// 0 window text, 1 to 3 window background, anything else black.
CSystemColor GetSystemColor(int kind);

} // namespace Orlo::GUI
