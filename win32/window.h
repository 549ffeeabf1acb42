/*
 * Declares what code written for Windows needs to create windows, exchange messages and paint,
 * with an implementation that lives behind these declarations. A class is registered with a window
 * procedure, windows are created from it, and a loop of GetMessageW, TranslateMessage and
 * DispatchMessageW carries queued messages to that procedure, which passes on what it does not
 * handle to DefWindowProcW. Message parameters are packed and unpacked by the small inline helpers
 * near the top. Several structures and integer constants double as binary layouts or flag bits, so
 * field order and values are part of the contract with callers.
 */
#pragma once

#include <cstddef>

#include "win32/gdi.h"
#include "win32/types.h"

// Windows, classes, messages and queues, painting, timers, input, focus and DPI, shaped as Win32.
// Handles are validated: a stale or foreign handle makes every call fail (FALSE, 0 or null).
// A window belongs to the thread that created it; the calls marked "any thread" may be made from
// others, the rest act only for the owning thread.
namespace Orlo::Win32 {

using ATOM = WORD;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using HBRUSH = struct HBRUSH__*;
using HCURSOR = struct HCURSOR__*;
using HICON = struct HICON__*;
using HMENU = struct HMENU__*;
using HGLOBAL = void*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
// Masking after the shift drops whatever lies above bit 31, so a sign-extended 64-bit parameter
// gives the same word as a 32-bit one: 0x00050003 has high word 5 and low word 3.
constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
// The step through int16_t keeps negative coordinates: a low word of 0xFFF6 gives -10, where
// LOWORD alone would give 65526. Points left of or above the client area depend on it.
constexpr int GET_X_LPARAM(LPARAM l) { return int(int16_t(LOWORD(uintptr_t(l)))); }
constexpr int GET_Y_LPARAM(LPARAM l) { return int(int16_t(HIWORD(uintptr_t(l)))); }
// Each half is cut to 16 bits before joining, or the sign bits of a negative low half would
// overwrite the high one: (-10, 5) packs to 0x0005FFF6. Values beyond 16 bits wrap, so 70000 is
// stored as 4464. Shifting as DWORD keeps a high half with its top bit set out of signed
// arithmetic.
constexpr LPARAM MAKELPARAM(int low, int high) { return LPARAM(DWORD(WORD(low)) | (DWORD(WORD(high)) << 16)); }
constexpr WPARAM MAKEWPARAM(int low, int high) { return WPARAM(DWORD(WORD(low)) | (DWORD(WORD(high)) << 16)); }
// The signed result carries the wheel's direction: MAKEWPARAM(MK_SHIFT, -120) is 0xFF880004, whose
// high word 0xFF88 reads back as -120.
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM w) { return short(HIWORD(w)); }
// The atom's number itself becomes the pointer value, below 0x10000, and must not be dereferenced.
// The result points to char16_t, so the property calls that take const char* need a cast.
inline const char16_t* MAKEINTATOM(ATOM atom) { return reinterpret_cast<const char16_t*>(uintptr_t(atom)); }

// Messages.
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
               WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
               WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F,
               WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018,
               WM_SETCURSOR = 0x0020, WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082, WM_NCHITTEST = 0x0084,
               WM_GETDLGCODE = 0x0087, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
               WM_DEADCHAR = 0x0103, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
               WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_CTLCOLOREDIT = 0x0133,
               WM_CTLCOLORSTATIC = 0x0138, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
               WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
               WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
               WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A, WM_MOUSEHWHEEL = 0x020E,
               WM_CAPTURECHANGED = 0x0215, WM_MOUSEHOVER = 0x02A1, WM_MOUSELEAVE = 0x02A3,
               WM_DPICHANGED = 0x02E0, WM_DPICHANGED_AFTERPARENT = 0x02E3, WM_GETDPISCALEDSIZE = 0x02E4,
               WM_PRINT = 0x0317, WM_PRINTCLIENT = 0x0318, WM_USER = 0x0400, WM_APP = 0x8000;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_CLIPSIBLINGS = 0x04000000,
                WS_CLIPCHILDREN = 0x02000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000,
                WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000, WS_MINIMIZEBOX = 0x00020000,
                WS_MAXIMIZEBOX = 0x00010000, WS_TABSTOP = 0x00010000, WS_VSCROLL = 0x00200000,
                WS_HSCROLL = 0x00100000,
                WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                      WS_MAXIMIZEBOX;
// A layered window that is also transparent lets input (and drop targets' hit tests) through.
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
// These go in the exStyle argument, not in style, where the same bits mean other things:
// WS_EX_LAYERED and WS_SYSMENU are both 0x00080000.
constexpr DWORD WS_EX_TOPMOST = 0x00000008, WS_EX_TOOLWINDOW = 0x00000080, WS_EX_CLIENTEDGE = 0x00000200,
                WS_EX_LAYERED = 0x00080000;
// Class styles belong in the style field of the class structures and apply to every window of the
// class. In Win32 a window gets double-click messages only if its class has CS_DBLCLKS.
constexpr UINT CS_DBLCLKS = 0x0008, CS_OWNDC = 0x0020, CS_NOCLOSE = 0x0200;

// Window creation and queries.
struct WNDCLASSEXW
{
    // By Win32 convention the caller sets this to sizeof(WNDCLASSEXW) before registering.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char16_t* lpszMenuName;
    const char16_t* lpszClassName;
    HICON hIconSm;
};

// Field for field the layout of WNDCLASSEXW, except that the menu and class names are char
// strings.
struct WNDCLASSEXA
{
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
    HICON hIconSm;
};

// Lacks the leading cbSize and the trailing small icon of the EX forms, so the fields sit at other
// offsets and a pointer to one cannot be cast to the other.
struct WNDCLASSA
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

// In Win32, lParam of WM_NCCREATE and WM_CREATE points to this structure, and lpCreateParams is
// the last argument given to CreateWindowExW. That is how a window procedure receives its object
// before creation returns.
struct CREATESTRUCTW
{
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Height comes before width and y before x, the reverse of CreateWindowExW's arguments, so
    // positional initialisation must follow this order.
    int cy;
    int cx;
    int y;
    int x;
    // Signed, unlike the DWORD passed at creation: a WS_POPUP style reads as negative here, so
    // test bits with & rather than by comparing.
    LONG style;
    const char16_t* lpszName;
    const char16_t* lpszClass;
    DWORD dwExStyle;
};

// Marker values for insertAfter, not real windows. HWND_TOP is null, so a null insertAfter asks
// for the top unless SWP_NOZORDER is set. They are inline const because reinterpret_cast is not
// allowed in a constant expression.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
// Unlike its neighbours this is given as the parent at creation, to make a message-only window.
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(-3);
// The lowest int, -2147483648, which no sensible coordinate or size collides with.
constexpr int CW_USEDEFAULT = int(0x80000000);

// Several flags switch work off, so 0 means move, resize and reorder together. SWP_NOSIZE |
// SWP_NOZORDER, 0x0005, only moves as far as geometry goes, and the width, height and insertAfter
// arguments are then ignored.
constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
               SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020, SWP_SHOWWINDOW = 0x0040,
               SWP_HIDEWINDOW = 0x0080, SWP_NOCOPYBITS = 0x0100, SWP_NOOWNERZORDER = 0x0200,
               SWP_DEFERERASE = 0x2000, SWP_ASYNCWINDOWPOS = 0x4000;
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWNA = 8;
constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5;
// The named slots are negative because Win32 uses indexes from 0 up for the extra bytes reserved
// by cbWndExtra. The GWLP_ slots can hold pointers or handles and need the LongPtr calls, since a
// LONG would cut them to 32 bits.
constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6,
              GWLP_HWNDPARENT = -8, GWLP_ID = -12, GWLP_USERDATA = -21;

ATOM RegisterClassExW(const WNDCLASSEXW* description);
ATOM RegisterClassExA(const WNDCLASSEXA* description); // UTF-8 names
ATOM RegisterClassA(const WNDCLASSA* description);     // UTF-8 names
BOOL UnregisterClassW(const char16_t* name, HINSTANCE instance);
BOOL UnregisterClassA(const char* name, HINSTANCE instance);
// As in Win32, the window procedure already runs during this call, before the caller has the
// handle. For a child window the menu argument carries its numeric id, the one SetDlgItemTextA
// looks for.
HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND window);
// From a thread other than the owner the answer can be out of date as soon as it is returned,
// because the owner may destroy the window meanwhile.
BOOL IsWindow(HWND window);                                    // any thread
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId); // any thread; 0 for a dead handle
DWORD GetCurrentThreadId();
HWND GetParent(HWND window);
HWND SetParent(HWND window, HWND parent);
HWND GetWindow(HWND window, UINT relation);
HWND GetAncestor(HWND window, UINT flags);
constexpr UINT GA_PARENT = 1, GA_ROOT = 2;
BOOL IsChild(HWND parent, HWND window);
int GetClassNameA(HWND window, char* buffer, int size);
int GetClassNameW(HWND window, char16_t* buffer, int size);
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongW(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags); // any thread
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// FALSE is therefore not an error: showing a hidden window returns FALSE when it works.
BOOL ShowWindow(HWND window, int command); // the previous visibility
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable); // the previous disabled state
BOOL IsWindowEnabled(HWND window);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// A null window stands for the screen. A RECT can be converted as two points with a count of 2.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// Grows a wanted client rectangle, in place, to the window rectangle around it. Left and top may
// turn negative, so take the size as right - left and bottom - top.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL AdjustWindowRectExForDpi(RECT* rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi);
BOOL SetWindowTextW(HWND window, const char16_t* text);
BOOL SetWindowTextA(HWND window, const char* text); // UTF-8
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text); // UTF-8; FALSE without the item
int GetWindowTextW(HWND window, char16_t* buffer, int size);
int GetWindowTextLengthW(HWND window);

// Properties, atoms and global memory.
ATOM GlobalAddAtomA(const char* name);
ATOM GlobalFindAtomA(const char* name);
UINT GlobalGetAtomNameA(ATOM atom, char* buffer, int size);
BOOL SetPropA(HWND window, const char* name, HANDLE data); // name: a string or MAKEINTATOM
// Null means no such property, so a stored null cannot be told from a missing one.
HANDLE GetPropA(HWND window, const char* name);             // any thread
HANDLE RemovePropA(HWND window, const char* name);
constexpr UINT GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040;
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
// The reverse of the usual convention: a non-null result means failure.
HGLOBAL GlobalFree(HGLOBAL memory); // null on success
size_t GlobalSize(HGLOBAL memory);

// Messages and queues.
struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// PM_NOREMOVE leaves the message queued, so the next peek can find the same one again.
constexpr UINT PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001;
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns only after the window procedure has handled the message, so parameters may point to the
// caller's locals. PostMessageW returns at once, and anything its parameters point to must outlive
// the call.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam); // any thread
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);    // any thread
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// With first and last both 0 no message is filtered out, and a null window accepts messages for
// all of the thread's windows.
BOOL GetMessageW(MSG* message, HWND window, UINT first, UINT last); // 0 for WM_QUIT
BOOL PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove);
// Call it before DispatchMessageW: it turns key-down messages into character messages, which
// arrive through the queue as messages of their own.
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
BOOL WaitMessage();
BOOL InSendMessage();

// Painting.
struct PAINTSTRUCT
{
    // Valid only from BeginPaint to the matching EndPaint.
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// Invalidating only marks an area, and painting waits for the message loop unless RDW_UPDATENOW is
// added. Most flags have an opposite, such as RDW_ERASE and RDW_NOERASE.
constexpr UINT RDW_INVALIDATE = 0x0001, RDW_INTERNALPAINT = 0x0002, RDW_ERASE = 0x0004, RDW_VALIDATE = 0x0008,
               RDW_NOINTERNALPAINT = 0x0010, RDW_NOERASE = 0x0020, RDW_NOCHILDREN = 0x0040,
               RDW_ALLCHILDREN = 0x0080, RDW_UPDATENOW = 0x0100, RDW_ERASENOW = 0x0200, RDW_FRAME = 0x0400,
               RDW_NOFRAME = 0x0800;
constexpr LPARAM PRF_CHECKVISIBLE = 0x1, PRF_NONCLIENT = 0x2, PRF_CLIENT = 0x4, PRF_ERASEBKGND = 0x8,
                 PRF_CHILDREN = 0x10, PRF_OWNED = 0x20;
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL UpdateWindow(HWND window);
// Ask before BeginPaint, which validates the update region and leaves it empty.
int GetUpdateRgn(HWND window, HRGN region, BOOL erase);
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* rect, const RECT* clip);

// Brushes and system colours.
constexpr int COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8, COLOR_BTNFACE = 15, COLOR_BTNTEXT = 18;
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index); // a stock brush; DeleteObject leaves it
// The caller owns the brush and releases it with DeleteObject.
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Returns the previous colour, so that a caller can put it back.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);

// Text: measuring and a DrawText subset (alignment, word break, tabs, prefixes, calc-rect).
constexpr UINT DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
               DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
               DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;
BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size);
// A count of -1 means the text ends at its terminator. With DT_CALCRECT nothing is drawn and rect
// is changed to fit the text.
int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, UINT format); // the text height, 0 on failure

// Timers.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, void* callback);
BOOL KillTimer(HWND window, UINT_PTR id);

// Mouse, capture, focus and keyboard.
constexpr LRESULT HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTBORDER = 18;
// Combined in the low word of a mouse message's wParam: left button with Shift is 0x5. Wheel
// messages keep the rotation in the high word, so mask with LOWORD first.
constexpr WPARAM MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10,
                 MK_XBUTTON1 = 0x20, MK_XBUTTON2 = 0x40;
// One notch of the wheel. Finer devices may send less, so add deltas up until they reach 120
// instead of dividing each one, which would give 0.
constexpr int WHEEL_DELTA = 120;
constexpr DWORD TME_HOVER = 0x1, TME_LEAVE = 0x2, TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
struct TRACKMOUSEEVENT
{
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
// A request is spent once its hover or leave message is sent, so ask again when the mouse returns.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* request);
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND window);
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
BOOL GetCursorPos(POINT* point);
// Negative while the key is down, with the low bit as the toggle state of keys such as Caps Lock.
// It reflects the messages the thread has taken from its queue, whereas GetAsyncKeyState asks for
// the state now.
short GetKeyState(int virtualKey);
short GetAsyncKeyState(int virtualKey);
// The buffer must hold 256 bytes, one per virtual key.
BOOL GetKeyboardState(BYTE* state);
// The characters a key gives with a keyboard state: the count, -1 for a dead key (its spacing
// form in the buffer), 0 for none. A pending dead key of the thread is consumed, as a key-down's
// translation would.
int ToUnicode(UINT virtualKey, UINT scanCode, const BYTE* state, char16_t* buffer, int size, UINT flags);
// The key of a character: virtual key in the low byte, 1 (Shift) / 2 (Ctrl) in the high byte; -1
// when no key gives it. Keys are placed as on a US keyboard.
short VkKeyScanA(char character);

// Letters and digits have no names here because their codes are the ASCII ones, 'A' to 'Z' and '0'
// to '9'.
constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_XBUTTON1 = 0x05, VK_XBUTTON2 = 0x06,
              VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
              VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
              VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
              VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_F1 = 0x70, VK_F4 = 0x73, VK_F20 = 0x83, VK_LSHIFT = 0xA0,
              VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5,
              VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
              VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
              VK_OEM_8 = 0xDF;

// Cursors.
HCURSOR LoadCursorA(HINSTANCE instance, const char* name); // system cursors by IDC_* id
// A cursor from a Windows .cur file (PNG or DIB images), the image nearest the default size.
HCURSOR LoadCursorFromFileA(const char* path); // UTF-8
HCURSOR LoadCursorFromFileW(const char16_t* path);
// Frees a cursor of a file (its frames and what the display made of them); FALSE for a system
// cursor, which is shared, or a handle already destroyed.
BOOL DestroyCursor(HCURSOR cursor);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Carries a number as a pointer value, like MAKEINTATOM: IDC_ARROW becomes address 0x7F00, which
// must not be read as a string.
inline const char* MAKEINTRESOURCEA(int id) { return reinterpret_cast<const char*>(uintptr_t(WORD(id))); }
constexpr int IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515, IDC_UPARROW = 32516,
              IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643, IDC_SIZEWE = 32644, IDC_SIZENS = 32645,
              IDC_SIZEALL = 32646, IDC_NO = 32648, IDC_HAND = 32649, IDC_APPSTARTING = 32650;

// Layered windows.
constexpr DWORD LWA_COLORKEY = 0x1, LWA_ALPHA = 0x2;
// The flags decide which values count: key with LWA_COLORKEY, alpha with LWA_ALPHA, from 0 for
// invisible to 255 for opaque.
BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND window, COLORREF* key, BYTE* alpha, DWORD* flags);

// System commands and metrics.
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXICON = 11, SM_CYICON = 12, SM_CXDOUBLECLK = 36,
              SM_CYDOUBLECLK = 37, SM_SWAPBUTTON = 23, SM_CXDRAG = 68, SM_CYDRAG = 69, SM_XVIRTUALSCREEN = 76,
              SM_YVIRTUALSCREEN = 77, SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79;
int GetSystemMetrics(int index);
int GetSystemMetricsForDpi(int index, UINT dpi);
UINT GetDoubleClickTime();

// Monitors: the display's screen is the one monitor; its work area leaves out the desktop's panels.
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
struct MONITORINFO
{
    // Set to sizeof(MONITORINFO) before calling GetMonitorInfoW, by Win32 convention.
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
// The MONITOR_DEFAULTTO values choose the answer for a window that touches no monitor.
// MONITORINFOF_PRIMARY is a different kind of flag, found in dwFlags.
constexpr DWORD MONITOR_DEFAULTTONULL = 0, MONITOR_DEFAULTTOPRIMARY = 1, MONITOR_DEFAULTTONEAREST = 2,
                MONITORINFOF_PRIMARY = 1;
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

// DPI.
using DPI_AWARENESS_CONTEXT = struct DPI_AWARENESS_CONTEXT__*;
// Marker values, not pointers to anything. Compare contexts with AreDpiAwarenessContextsEqual
// rather than ==, since a context handed back need not be the same pointer value.
inline const DPI_AWARENESS_CONTEXT DPI_AWARENESS_CONTEXT_UNAWARE = reinterpret_cast<DPI_AWARENESS_CONTEXT>(-1);
inline const DPI_AWARENESS_CONTEXT DPI_AWARENESS_CONTEXT_SYSTEM_AWARE =
    reinterpret_cast<DPI_AWARENESS_CONTEXT>(-2);
inline const DPI_AWARENESS_CONTEXT DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE =
    reinterpret_cast<DPI_AWARENESS_CONTEXT>(-3);
inline const DPI_AWARENESS_CONTEXT DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 =
    reinterpret_cast<DPI_AWARENESS_CONTEXT>(-4);
// Keep the returned context and set it again afterwards to limit the change to a few calls.
DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context); // the previous one
DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContext();
DPI_AWARENESS_CONTEXT GetWindowDpiAwarenessContext(HWND window);
int GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT context); // 0 unaware, 1 system, 2 per monitor
BOOL AreDpiAwarenessContextsEqual(DPI_AWARENESS_CONTEXT a, DPI_AWARENESS_CONTEXT b);
// 96 stands for a scale of 100%, so 144 means 150%.
UINT GetDpiForWindow(HWND window);
UINT GetDpiForSystem(); // the process scale as a DPI, windows or not
BOOL EnableNonClientDpiScaling(HWND window);

} // namespace Orlo::Win32
