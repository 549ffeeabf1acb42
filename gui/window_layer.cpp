/*
 * Wraps the native window functions for the rest of the toolkit: it ties framework objects to
 * handles, registers window classes, converts between device pixels and 96-DPI units, and moves,
 * orders and queries windows. Objects are found through window properties whose names carry the
 * module's load address. Conversions follow the DPI awareness of the calling thread, and the
 * functions for screen positions switch the thread to unaware for their duration, so the system
 * itself reports and takes unscaled coordinates. A conversion made inside such a scope therefore
 * changes nothing.
 */
#include "gui/window_layer.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "core/utf_conversion.h"
#include "graphics/drawing_values.h"
#include "win32/window_driver.h"
#include "win32/window_frame.h"

namespace Orlo::GUI {

using namespace Win32;

namespace {

// Only its address matters: it is the fallback base when dladdr finds none.
const int kAnchor = 0;

// The handle of the module holding the toolkit: the base its code was loaded at.
const void* GetModuleBase()
{
    static const void* base = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&GetModuleBase), &info) && info.dli_fbase)
            return static_cast<const void*>(info.dli_fbase);
        return static_cast<const void*>(&kAnchor); // never reached on a loaded module
    }();
    return base;
}

// Gives text such as "0x7f12a4000000". Two copies of the toolkit loaded in one process get
// different prefixes, so their class names and object properties do not collide.
std::string ModulePrefix()
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", GetModuleBase());
    return buffer;
}

ATOM MakeAtom(const std::string& name)
{
    return GlobalAddAtomA(name.c_str());
}

// The property functions accept an atom packed into a string pointer; the result must not be read
// as text.
const char* AtomName(ATOM atom)
{
    return reinterpret_cast<const char*>(MAKEINTATOM(atom));
}

// Device pixels per unit, for example 144 / 96 = 1.5; a thread that is not DPI aware gets 1.0.
double DeviceScale(HWND window)
{
    if (!IsDpiAware())
        return 1.0;
    return double(GetWindowDpi(window)) / 96.0;
}

int Scaled(int value, double s)
{
    return Graphics::RoundToInt(value * s);
}

Core::C2DPoint Corner(const RECT& r)
{
    return {int(r.left), int(r.top)};
}

// None of these sets activates a window or disturbs its owner's place in the Z-order. Moves also
// suppress redrawing; size changes do not.
constexpr UINT kMoveFlags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
constexpr UINT kSizeFlags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
constexpr UINT kZOrderFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;

// Kind 2 has no key here and yields 0, which callers must treat as "not down".
int ModifierKey(int kind)
{
    switch (kind) {
    case 0:
        return VK_MENU;
    case 1:
        return VK_SHIFT;
    case 3:
        return VK_CONTROL;
    default:
        return 0;
    }
}

// GetAsyncKeyState reports physical buttons, so the logical left and right are exchanged when the
// user has swapped them.
int ButtonKey(int button)
{
    bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    switch (button) {
    case 0:
        return swapped ? VK_RBUTTON : VK_LBUTTON;
    case 1:
        return swapped ? VK_LBUTTON : VK_RBUTTON;
    case 2:
        return VK_MBUTTON;
    case 3:
        return VK_XBUTTON1;
    case 4:
        return VK_XBUTTON2;
    default:
        return 0;
    }
}

} // namespace

// --- Objects attached to windows ---

ATOM GetWidgetPropertyAtom()
{
    static const ATOM atom = MakeAtom(ModulePrefix() + "::_CWidgetBase::Ptr_");
    return atom;
}

ATOM GetWindowPropertyAtom()
{
    static const ATOM atom = MakeAtom(ModulePrefix() + "::_CWindowBase::Ptr_");
    return atom;
}

// Unlike the two object properties, this name has no module prefix, so every copy of the toolkit
// in the process recognises the mark.
ATOM GetNullWindowAtom()
{
    static const ATOM atom = MakeAtom("_Orlo::GUI::IWindow::IsNullWindow_");
    return atom;
}

// The property holds a movable memory block with one pointer in it, not the pointer itself. A dead
// window, a missing property and a failed lock all give null.
void* GetWindowProperty(HWND window, ATOM atom)
{
    if (!window || !IsWindow(window))
        return nullptr;
    HGLOBAL block = GetPropA(window, AtomName(atom));
    if (!block)
        return nullptr;
    void* object = nullptr;
    if (auto* data = static_cast<void**>(GlobalLock(block))) {
        object = *data;
        GlobalUnlock(block);
    }
    return object;
}

// Attaches an object, or detaches it when object is null. The property owns the small block, never
// the object, so the object must be detached before it dies. Returns 1 on success and 0 otherwise,
// which includes detaching where nothing was attached.
int SetWindowProperty(HWND window, ATOM atom, void* object)
{
    if (!window || !IsWindow(window))
        return 0;
    if (!object) {
        HGLOBAL block = RemovePropA(window, AtomName(atom));
        if (!block)
            return 0;
        GlobalUnlock(block);
        GlobalFree(block);
        return 1;
    }
    // A second attach replaces the first without leaking its block.
    if (HGLOBAL old = RemovePropA(window, AtomName(atom)))
        GlobalFree(old);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(void*));
    auto* data = static_cast<void**>(GlobalLock(block));
    // The previous property is already gone here, so a failure from this point on leaves the
    // window with no object at all.
    if (!data) {
        GlobalFree(block);
        return 0;
    }
    *data = object;
    GlobalUnlock(block);
    if (!SetPropA(window, AtomName(atom), block)) {
        GlobalFree(block);
        return 0;
    }
    return 1;
}

CWidgetBase* GetWidgetFromWindow(HWND window)
{
    return static_cast<CWidgetBase*>(GetWindowProperty(window, GetWidgetPropertyAtom()));
}

CWindowBase* GetWindowObjectFromWindow(HWND window)
{
    return static_cast<CWindowBase*>(GetWindowProperty(window, GetWindowPropertyAtom()));
}

int SetWidgetOfWindow(HWND window, CWidgetBase* widget)
{
    return SetWindowProperty(window, GetWidgetPropertyAtom(), widget);
}

int SetWindowObjectOfWindow(HWND window, CWindowBase* object)
{
    return SetWindowProperty(window, GetWindowPropertyAtom(), object);
}

bool IsNullWindow(HWND window)
{
    return window && IsWindow(window) && GetPropA(window, AtomName(GetNullWindowAtom())) != nullptr;
}

void MarkNullWindow(HWND window, bool mark)
{
    if (!window || !IsWindow(window))
        return;
    // Only the presence of the property counts, so any non-null address will do, and removing the
    // mark has nothing to free.
    static int marker = 1;
    if (mark)
        SetPropA(window, AtomName(GetNullWindowAtom()), &marker);
    else
        RemovePropA(window, AtomName(GetNullWindowAtom()));
}

// The window's answer replaces the result in the event; with a null window the event stays
// untouched.
void SendNativeMessage(HWND window, INativeEvent& event)
{
    if (!window)
        return;
    event.SetResult(SendMessageW(window, event.GetMessage(), event.GetWParam(), event.GetLParam()));
}

// --- Window classes ---

std::string MakeWindowClassName(const char* suffix)
{
    std::string name;
    name.reserve(50);
    name = ModulePrefix() + "::" + (suffix ? suffix : "");
    return name;
}

CWin32WindowClassManager::~CWin32WindowClassManager()
{
    std::lock_guard guard(m_lock);
    for (const auto& [name, instance] : m_classes)
        UnregisterClassA(name.c_str(), instance);
    m_classes.clear();
}

// A name that is already registered makes RegisterClassExA fail, so false does not mean that the
// class is unusable. Only successful registrations are recorded, and the destructor unregisters
// just those.
bool CWin32WindowClassManager::RegisterWindowClass(const WNDCLASSEXA& description)
{
    if (!RegisterClassExA(&description) || !description.lpszClassName)
        return false;
    std::lock_guard guard(m_lock);
    m_classes.try_emplace(description.lpszClassName, description.hInstance);
    return true;
}

bool CWin32WindowClassManager::IsRegistered(const char* name) const
{
    std::lock_guard guard(m_lock);
    return name && m_classes.count(name) != 0;
}

size_t CWin32WindowClassManager::GetCount() const
{
    std::lock_guard guard(m_lock);
    return m_classes.size();
}

CWin32WindowClassManager& GetWindowClassManager()
{
    static CWin32WindowClassManager manager;
    return manager;
}

bool RegisterWindowClass(const WNDCLASSEXA& description)
{
    return GetWindowClassManager().RegisterWindowClass(description);
}

// --- DPI ---

DPI_AWARENESS_CONTEXT SetThreadDpiAwareness(DPI_AWARENESS_CONTEXT context)
{
    if (!context)
        return nullptr;
    return SetThreadDpiAwarenessContext(context);
}

CThreadDpiAwarenessScope::CThreadDpiAwarenessScope(DPI_AWARENESS_CONTEXT context)
    : m_previous(SetThreadDpiAwareness(context))
{
}

CThreadDpiAwarenessScope::~CThreadDpiAwarenessScope()
{
    // The previous context is put back on every way out of the scope, early returns included.
    if (m_previous)
        SetThreadDpiAwarenessContext(m_previous);
}

// Values 1 and 2 are system aware and per-monitor aware. This asks about the calling thread, not a
// window, so the answer is false inside an unaware scope.
bool IsDpiAware()
{
    int awareness = GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
    return awareness == 1 || awareness == 2;
}

// In per-monitor V2 mode the system tells child windows about DPI changes itself; the other aware
// modes leave that to the framework.
bool NeedsChildDpiNotification()
{
    return IsDpiAware() &&
           !AreDpiAwarenessContextsEqual(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

// A per-monitor aware window has its own DPI; otherwise that of the top-level ancestor counts.
// Every case without a usable value gives 96, so a scale made from it is never zero.
unsigned GetWindowDpi(HWND window)
{
    if (!IsDpiAware() || !window)
        return 96;
    if (GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(window)) == 2) {
        UINT dpi = GetDpiForWindow(window);
        return dpi ? dpi : 96;
    }
    // One display: the monitor of the top-level ancestor is the screen.
    UINT dpi = GetDpiForWindow(GetTopLevelWindow(window));
    return dpi ? dpi : 96;
}

double GetWindowScaleFactor(HWND window)
{
    if (!window || !IsDpiAware())
        return 1.0;
    // The factor is 1 / 96, so 144 DPI gives 1.5.
    return GetDpiForWindow(window) * 0.010416666666666666;
}

namespace {

double ScaleForExtent(HWND window, int stored, int pixels)
{
    double s = GetWindowScaleFactor(window);
    if (stored > 0 && std::fabs(pixels - stored * s) >= 0.25)
        return double(pixels) / stored;
    return s;
}

} // namespace

// Width and height have separate factors because each extent is rounded to whole pixels on its
// own.
double GetWindowScaleFactorForWidth(HWND window, const Core::C2DSize& storedSize)
{
    return ScaleForExtent(window, storedSize.width, GetWindowSizeInPixels(window).width);
}

double GetWindowScaleFactorForHeight(HWND window, const Core::C2DSize& storedSize)
{
    return ScaleForExtent(window, storedSize.height, GetWindowSizeInPixels(window).height);
}

Core::C2DPoint ToDevicePoint(HWND window, const Core::C2DPoint& point)
{
    double s = DeviceScale(window);
    if (s == 1.0 || s <= 0)
        return point;
    return {Scaled(point.x, s), Scaled(point.y, s)};
}

Core::C2DSize ToDeviceSize(HWND window, const Core::C2DSize& size)
{
    double s = DeviceScale(window);
    if (s == 1.0 || s <= 0)
        return size;
    return {Scaled(size.width, s), Scaled(size.height, s)};
}

// Rounds to whole units, so a trip from pixels and back can shift: at scale 2, pixel 5 becomes 2
// or 3 units and returns as 4 or 6.
Core::C2DPoint ToFrameworkUnits(HWND window, const Core::C2DPoint& point)
{
    double s = DeviceScale(window);
    if (s == 1.0 || s <= 0)
        return point;
    return {Scaled(point.x, 1.0 / s), Scaled(point.y, 1.0 / s)};
}

Core::C2DSize ToFrameworkUnits(HWND window, const Core::C2DSize& size)
{
    double s = DeviceScale(window);
    if (s == 1.0 || s <= 0)
        return size;
    return {Scaled(size.width, 1.0 / s), Scaled(size.height, 1.0 / s)};
}

// Origin and size are rounded separately, so the right edge may differ from a directly converted
// one. ScaleRectangle scales the edges instead.
Core::C2DRectangle ToFrameworkRectangle(HWND window, const Core::C2DRectangle& rectangle)
{
    return {ToFrameworkUnits(window, rectangle.GetOrigin()), ToFrameworkUnits(window, rectangle.GetSize())};
}

// Rounds outwards so that the result covers the whole scaled area. With x 1, width 3 and a factor
// of 1.5, the left edge is floor(1.5) = 1 and the right edge ceil(6.0) = 6, so the width becomes
// 5.
Core::C2DRectangle ScaleRectangle(const Core::C2DRectangle& rectangle, double sx, double sy)
{
    if ((sx == 1.0 && sy == 1.0) || sx <= 0 || sy <= 0)
        return rectangle;
    auto toInt = [](double v) {
        // Converting a double outside int's range is undefined. The negated test also catches NaN,
        // for which every comparison is false.
        if (!(v >= double(std::numeric_limits<int>::min()) && v <= double(std::numeric_limits<int>::max())))
            return std::numeric_limits<int>::min();
        return int(v);
    };
    int left = toInt(std::floor(rectangle.x * sx));
    int top = toInt(std::floor(rectangle.y * sy));
    // The sum is made in double, since x plus width could overflow an int.
    int right = toInt(std::ceil((double(rectangle.x) + rectangle.width) * sx));
    int bottom = toInt(std::ceil((double(rectangle.y) + rectangle.height) * sy));
    auto extent = [](int from, int to) {
        // The edges may lie further apart than an int can hold, so the difference is taken in 64
        // bits and checked.
        int64_t d = int64_t(to) - from;
        return (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
                   ? std::numeric_limits<int>::min()
                   : int(d);
    };
    return {left, top, extent(left, right), extent(top, bottom)};
}

// Grows a client rectangle in place to the window rectangle for the current styles, leaving no
// room for a menu. A dpi of 0 or less means the window's own; a thread that is not aware ignores
// the argument.
void AdjustWindowRectForDpi(HWND window, RECT& rect, int dpi)
{
    DWORD style = DWORD(GetWindowLongW(window, GWL_STYLE));
    DWORD exStyle = DWORD(GetWindowLongW(window, GWL_EXSTYLE));
    if (IsDpiAware())
        AdjustWindowRectExForDpi(&rect, style, FALSE, exStyle, dpi > 0 ? UINT(dpi) : GetDpiForWindow(window));
    else
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

int GetSystemMetricForDpi(int index)
{
    if (!IsDpiAware())
        return GetSystemMetrics(index);
    int r = GetSystemMetricsForDpi(index, 96);
    // Only indexes 0 and 1, the primary screen's width and height, go on: they come in pixels
    // whatever DPI is asked for. At 144 DPI, 2880 pixels become 2880 / 144 * 96 = 1920 units.
    if (index >= 2)
        return r;
    // The screen's size in units at the primary monitor's DPI (the layer's one screen has the
    // process scale).
    const UINT dpi = GetDpiForSystem();
    if (dpi == 0)
        return r;
    return Graphics::RoundToInt(double(r) / dpi * 96.0);
}

void EnableWindowNonClientDpiScaling(HWND window)
{
    if (IsDpiAware())
        EnableNonClientDpiScaling(window);
}

// --- Geometry ---

bool IsChildWindow(HWND window)
{
    return HasWindowStyle(window, WS_CHILD);
}

// True when at least one of the bits is set, not necessarily all of them.
bool HasWindowStyle(HWND window, DWORD bits)
{
    return (DWORD(GetWindowLongW(window, GWL_STYLE)) & bits) != 0;
}

bool IsTabStopWindow(HWND window)
{
    return HasWindowStyle(window, WS_TABSTOP);
}

void SetWindowStyleBits(HWND window, DWORD bits, bool set)
{
    DWORD style = DWORD(GetWindowLongW(window, GWL_STYLE));
    SetWindowLongW(window, GWL_STYLE, LONG(set ? style | bits : style & ~bits));
}

void SetWindowExStyleBits(HWND window, DWORD bits, bool set)
{
    DWORD style = DWORD(GetWindowLongW(window, GWL_EXSTYLE));
    SetWindowLongW(window, GWL_EXSTYLE, LONG(set ? style | bits : style & ~bits));
}

// Stops at the first window without WS_CHILD. For such a window GetParent would return the owner,
// and the walk would leave the window's own tree.
HWND GetTopLevelWindow(HWND window)
{
    while (window && IsChildWindow(window))
        window = GetParent(window);
    return window; // null when the chain of child windows ends first
}

HWND GetParentWindow(HWND window)
{
    return IsChildWindow(window) ? GetParent(window) : nullptr;
}

// A child's position is its outer corner relative to the parent's client area, scaled by the
// parent's DPI. Top-level windows always give the origin; GetWindowScreenPosition serves them.
Core::C2DPoint GetWindowPosition(HWND window)
{
    if (!IsChildWindow(window))
        return {};
    RECT r{};
    GetWindowRect(window, &r);
    POINT p{r.left, r.top};
    if (HWND parent = GetParent(window)) {
        ScreenToClient(parent, &p);
        return ToFrameworkUnits(parent, Core::C2DPoint(int(p.x), int(p.y)));
    }
    return ToFrameworkUnits(window, Core::C2DPoint(int(p.x), int(p.y)));
}

// A child is measured by its whole rectangle, a top-level window by its client area only.
// SetWindowSizeInPixels follows the same rule, so the two can be used as a pair.
Core::C2DSize GetWindowSizeInPixels(HWND window)
{
    RECT r{};
    if (IsChildWindow(window)) {
        if (!GetWindowRect(window, &r))
            return {};
    } else if (!GetClientRect(window, &r)) {
        return {};
    }
    return {int(r.right - r.left), int(r.bottom - r.top)};
}

Core::C2DSize GetWindowSizeInUnits(HWND window)
{
    return ToFrameworkUnits(window, GetWindowSizeInPixels(window));
}

Core::C2DSize GetClientSize(HWND window)
{
    RECT r{};
    if (!GetClientRect(window, &r))
        return {};
    return ToFrameworkUnits(window, Core::C2DSize(int(r.right - r.left), int(r.bottom - r.top)));
}

Core::C2DSize GetWindowOuterSize(HWND window)
{
    RECT r{};
    if (!GetWindowRect(window, &r))
        return {};
    return ToFrameworkUnits(window, Core::C2DSize(int(r.right - r.left), int(r.bottom - r.top)));
}

Core::C2DSize GetWindowFramedSize(HWND window)
{
    RECT r{};
    // Where no frame bounds are available, the plain window rectangle is used.
    if (!GetWindowFrameBounds(window, &r))
        return GetWindowOuterSize(window);
    return ToFrameworkUnits(window, Core::C2DSize(int(r.right - r.left), int(r.bottom - r.top)));
}

// The origin is the distance from the window's outer corner to its client area, that is, the
// thickness of the left and top frame.
Core::C2DRectangle GetClientBounds(HWND window)
{
    RECT outer{}, client{};
    if (!window || !GetWindowRect(window, &outer) || !GetClientRect(window, &client))
        return {};
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return {ToFrameworkUnits(window, Core::C2DPoint(int(origin.x - outer.left), int(origin.y - outer.top))),
            ToFrameworkUnits(window, Core::C2DSize(int(client.right), int(client.bottom)))};
}

Core::C2DPoint GetWindowScreenPosition(HWND window)
{
    // For an unaware thread GetWindowRect already reports 96-DPI coordinates, so the corner needs
    // no conversion.
    CThreadDpiAwarenessScope unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    RECT r{};
    if (!GetWindowRect(window, &r))
        return {};
    return Corner(r);
}

// Measured between the two outer corners, so the parent's frame is included, unlike in
// GetWindowPosition.
Core::C2DPoint GetPositionInParentWindow(HWND window)
{
    HWND parent = GetParentWindow(window);
    if (!parent)
        return {};
    Core::C2DPoint own = GetWindowScreenPosition(window);
    Core::C2DPoint base = GetWindowScreenPosition(parent);
    return {own.x - base.x, own.y - base.y};
}

// Returns the client area inside an outer size given in units. Adjusting an empty rectangle yields
// the frame alone: with edges -8, -31, 8 and 8, an outer size of 800 x 600 gives the origin 8, 31
// and the size 784 x 561.
Core::C2DRectangle GetFrameMargins(HWND window, const Core::C2DSize& storedSize)
{
    RECT frame{0, 0, 0, 0};
    // The stored size is in units, so the frame is taken at 96 DPI and not at the window's own.
    AdjustWindowRectForDpi(window, frame, 96);
    int frameWidth = int(frame.right - frame.left);
    int frameHeight = int(frame.bottom - frame.top);
    return {int(-frame.left), int(-frame.top), storedSize.width - frameWidth, storedSize.height - frameHeight};
}

Core::C2DSize GetClientSizeForOuterSize(HWND window, const Core::C2DSize& storedSize)
{
    return GetFrameMargins(window, storedSize).GetSize();
}

void SetChildWindowPosition(HWND window, const Core::C2DPoint& position)
{
    if (!IsChildWindow(window))
        return;
    Core::C2DPoint p = ToDevicePoint(window, position);
    SetWindowPos(window, nullptr, p.x, p.y, 0, 0, kMoveFlags);
}

// Adds in device pixels, after both the current position and the delta have been converted.
void MoveChildWindowBy(HWND window, const Core::C2DPoint& delta)
{
    if (!IsChildWindow(window) || delta == Core::C2DPoint())
        return;
    Core::C2DPoint d = ToDevicePoint(window, delta);
    Core::C2DPoint p = ToDevicePoint(window, GetWindowPosition(window));
    SetWindowPos(window, nullptr, p.x + d.x, p.y + d.y, 0, 0, kMoveFlags);
}

// Starts from the screen rectangle, so it suits top-level windows; children have
// MoveChildWindowBy.
void MoveWindowBy(HWND window, const Core::C2DPoint& delta)
{
    RECT r{};
    if (delta == Core::C2DPoint() || !GetWindowRect(window, &r))
        return;
    Core::C2DPoint d = ToDevicePoint(window, delta);
    SetWindowPos(window, nullptr, int(r.left) + d.x, int(r.top) + d.y, 0, 0, kMoveFlags);
}

void SetWindowScreenPosition(HWND window, const Core::C2DPoint& point)
{
    CThreadDpiAwarenessScope unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    SetWindowPos(window, nullptr, point.x, point.y, 0, 0, kMoveFlags);
}

void SetWindowSize(HWND window, const Core::C2DSize& size)
{
    SetWindowSizeInPixels(window, ToDeviceSize(window, size));
}

void SetWindowSizeInPixels(HWND window, const Core::C2DSize& size)
{
    if (!window)
        return;
    int cx = size.width, cy = size.height;
    // For a top-level window the size means the client area, so the frame at the window's DPI is
    // added before the call.
    if (!IsChildWindow(window)) {
        RECT r{0, 0, size.width, size.height};
        AdjustWindowRectForDpi(window, r, int(GetWindowDpi(window)));
        cx = int(r.right - r.left);
        cy = int(r.bottom - r.top);
    }
    SetWindowPos(window, nullptr, 0, 0, cx, cy, kSizeFlags);
}

// Here the size is the outer one, even for a top-level window.
void SetWindowSizeNoFrame(HWND window, const Core::C2DSize& size)
{
    Core::C2DSize s = ToDeviceSize(window, size);
    SetWindowPos(window, nullptr, 0, 0, s.width, s.height, kSizeFlags);
}

void ScreenToClientPoint(HWND window, Core::C2DPoint& point)
{
    CThreadDpiAwarenessScope unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    POINT p{point.x, point.y};
    // If the system call fails, the caller's point keeps its value.
    if (ScreenToClient(window, &p))
        point = {int(p.x), int(p.y)};
}

void ClientToScreenPoint(HWND window, Core::C2DPoint& point)
{
    CThreadDpiAwarenessScope unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    POINT p{point.x, point.y};
    if (ClientToScreen(window, &p))
        point = {int(p.x), int(p.y)};
}

// Moves a rectangle into the virtual screen, whose left and top may be negative with several
// monitors. On a screen from 0 to 1920, a width of 300 at x 1800 gives maxX 1620, so x becomes
// 1620.
Core::C2DPoint ConstrainToScreen(const Core::C2DRectangle& rect)
{
    CThreadDpiAwarenessScope unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    int l = GetSystemMetricForDpi(SM_XVIRTUALSCREEN);
    int t = GetSystemMetricForDpi(SM_YVIRTUALSCREEN);
    int w = GetSystemMetricForDpi(SM_CXVIRTUALSCREEN);
    int h = GetSystemMetricForDpi(SM_CYVIRTUALSCREEN);
    Core::C2DPoint p = rect.GetOrigin();
    // The min keeps maxX from falling left of the screen when the rectangle is wider than it: a
    // width of 2500 on 1920 gives 0.
    int maxX = l + w - std::min(w, rect.width);
    int maxY = t + h - std::min(h, rect.height);
    if (p.x > maxX)
        p.x = maxX;
    // Left and top are checked last, so they win over right and bottom.
    if (p.x < l)
        p.x = l;
    if (p.y > maxY)
        p.y = maxY;
    if (p.y < t)
        p.y = t;
    return p;
}

// --- Z-order ---

void PlaceWindowBefore(HWND window, HWND other)
{
    // SetWindowPos can only place a window behind another one. To get in front of other, the
    // window goes behind its predecessor, or to the top if there is none.
    HWND previous = GetWindow(other, GW_HWNDPREV);
    if (previous == window)
        return; // already directly in front
    SetWindowPos(window, previous ? previous : HWND_TOP, 0, 0, 0, 0, kZOrderFlags);
}

void PlaceWindowAfter(HWND window, HWND other)
{
    SetWindowPos(window, other, 0, 0, 0, 0, kZOrderFlags);
}

void PlaceWindowAtBottom(HWND window)
{
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, kZOrderFlags);
}

void PlaceWindowAtTop(HWND window)
{
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, kZOrderFlags);
}

// Joins the topmost group, which stays above ordinary windows even while inactive; HWND_TOP only
// raises a window within its group.
void PlaceWindowTopmost(HWND window)
{
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, kZOrderFlags);
}

// --- Other window operations ---

bool IsWindowOpaqueAt(HWND window, const Core::C2DPoint& point)
{
    Core::C2DPoint device = ToDevicePoint(window, point);
    POINT p{device.x, device.y};
    ClientToScreen(window, &p);
    return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(int(p.x), int(p.y))) != HTTRANSPARENT;
}

bool HasKeyboardFocus(HWND window)
{
    return window && GetFocus() == window;
}

HWND SetFocusToNativeWindow(HWND window)
{
    return SetFocus(window);
}

bool IsNativeWindowVisible(HWND window)
{
    // The system also checks the ancestors: a window inside a hidden parent is not visible. Being
    // covered by others makes no difference.
    return IsWindowVisible(window) == 1;
}

void ShowNativeWindow(HWND window, bool show)
{
    ShowWindow(window, show ? SW_SHOW : SW_HIDE);
}

void EnableWindowFlag(HWND window, bool enable)
{
    EnableWindow(window, enable);
}

void DestroyWindowIfAny(HWND window)
{
    if (window)
        DestroyWindow(window);
}

bool IsNotLayeredWindow(HWND window)
{
    return (DWORD(GetWindowLongW(window, GWL_EXSTYLE)) & WS_EX_LAYERED) == 0;
}

void SetLayeredOpacity(HWND window, float opacity)
{
    // NaN passes through the clamp and could not be cast to an integer.
    if (std::isnan(opacity))
        return;
    // Clamped before the cast: a float past int's range has no integer value.
    const int alpha = int(std::clamp(opacity, 0.0f, 1.0f) * 255);
    // The product is cut off, not rounded, so only an opacity of 1 or more reaches 255 and drops
    // the layered style: 0.999 gives 254 and stays layered, 0.5 gives 127.
    if (alpha > 254) {
        SetWindowExStyleBits(window, WS_EX_LAYERED, false);
        return;
    }
    // The attributes can be set only on a window that already has the layered style.
    SetWindowExStyleBits(window, WS_EX_LAYERED, true);
    SetLayeredWindowAttributes(window, 0, BYTE(std::clamp(alpha, 0, 255)), LWA_ALPHA);
}

void ReparentNativeWindow(HWND window, HWND newParent)
{
    // Top-level windows are left alone.
    if (window && IsChildWindow(window))
        SetParent(window, newParent);
}

std::string GetWindowTextUtf8(HWND window)
{
    int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return {};
    std::u16string buffer(size_t(length) + 1, u'\0');
    int got = GetWindowTextW(window, buffer.data(), length + 1);
    // The reported length may exceed what is actually copied, so the buffer is cut to the real
    // count; this also drops the terminator.
    buffer.resize(size_t(std::max(got, 0)));
    return System::ToUTF8String(buffer);
}

void SetWindowTextUtf8(HWND window, const char* text)
{
    if (window)
        SetWindowTextA(window, text);
}

bool IsMessageClassWindow(HWND window)
{
    char name[256];
    return GetClassNameA(window, name, 256) > 0 && std::strcmp(name, "Message") == 0;
}

// --- Input state ---

bool IsModifierKeyDown(int kind)
{
    int key = ModifierKey(kind);
    return key && (uint16_t(GetKeyState(key)) & 0xFF80) != 0;
}

bool IsMouseButtonDown(int button)
{
    int key = ButtonKey(button);
    // The high bit makes the value negative while the button is held. This is the state at the
    // moment of the call, independent of queued messages.
    return key && GetAsyncKeyState(key) < 0;
}

uint64_t GetInputDispatchSerial()
{
    return GetDispatchSerial();
}

// Uses the same unscaled coordinates as GetWindowScreenPosition, so the two can be compared
// directly.
Core::C2DPoint GetMousePosition()
{
    CThreadDpiAwarenessScope unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    POINT p{};
    GetCursorPos(&p);
    return {int(p.x), int(p.y)};
}

HCURSOR GetCurrentCursor()
{
    return GetCursor();
}

HCURSOR SetMouseCursor(HCURSOR cursor)
{
    // Either way the caller gets the cursor that was set before the call.
    if (GetCursor() == cursor)
        return cursor;
    return SetCursor(cursor);
}

CSystemColor GetSystemColor(int kind)
{
    DWORD c = 0;
    if (kind == 0)
        c = GetSysColor(COLOR_WINDOWTEXT);
    else if (kind >= 1 && kind <= 3)
        c = GetSysColor(COLOR_WINDOW);
    // The system colour keeps red in the lowest byte: 0x00FF8000 becomes 0, 128, 255. Kinds
    // outside 0 to 3 stay at 0 and give black.
    return {uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)};
}

} // namespace Orlo::GUI
