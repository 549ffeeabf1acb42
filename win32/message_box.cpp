/*
 * Shows a modal box with an optional icon and one to three buttons, and returns the chosen
 * button's id, or 0 when it ends without a choice. MessageBoxW keeps the state in a CBox on its
 * own stack, links it to the window, lays everything out and runs a message loop. Clicks reach the
 * state through ButtonProc and BoxProc, keys through HandleBoxKey before dispatch; both end in
 * CBox::Finish, whose flag stops the loop. A CBoxCloser can end the box from another thread: it is
 * attached before the loop and detached before the window is destroyed.
 */
#include "win32/message_box.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "core/utf_conversion.h"
#include "win32/cairo_bridge.h"
#include "win32/clipboard.h"
#include "win32/standard_controls_internal.h"

namespace Orlo::Win32 {

namespace {

constexpr const char16_t* kBoxClass = u"Orlo::Win32::MessageBox";
constexpr const char16_t* kButtonClass = u"Orlo::Win32::MessageBoxButton";
constexpr UINT BN_CLICKED = 0;

struct CButtonKind
{
    int id;
    const char16_t* label;
};

// The order matters: it is the order on screen and the index the default button flags refer to. An
// unknown type gets the single OK button.
std::vector<CButtonKind> ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"Abort"}, {IDRETRY, u"Retry"}, {IDIGNORE, u"Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"Yes"}, {IDNO, u"No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}};
    default: return {{IDOK, u"OK"}};
    }
}

// One box while it is up; the box window's user data points to it.
struct CBox
{
    UINT type = 0;
    std::u16string text;
    std::u16string caption;
    // Runs parallel to buttons: kinds[i] holds the id and label of the window buttons[i], so one
    // index serves both.
    std::vector<CButtonKind> kinds;
    std::vector<HWND> buttons;
    RECT textRect{};
    RECT iconRect{};
    // The client y where the button strip starts; WM_PAINT fills above it with the window colour
    // and below it with the button face colour.
    int bandTop = 0;
    int result = 0;
    bool done = false;

    // Escape and the close box: Cancel when there is one, OK in a box with only OK.
    int CancelId() const
    {
        // Yes/No and Abort/Retry/Ignore boxes fall through to 0, which Finish ignores, so Escape
        // and the close box do nothing there.
        for (const auto& kind : kinds)
            if (kind.id == IDCANCEL)
                return IDCANCEL;
        return kinds.size() == 1 && kinds[0].id == IDOK ? IDOK : 0;
    }

    // The first answer wins: a second click or key handled before the loop ends can't replace the
    // result. An id of 0 means no answer and leaves the box open.
    void Finish(int id)
    {
        if (!done && id) {
            result = id;
            done = true;
        }
    }
};

// Null until MessageBoxW stores the pointer after creation, and again just before destruction, so
// messages sent in those phases must cope without a box.
CBox* BoxOf(HWND window)
{
    return reinterpret_cast<CBox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
        SetFocus(window);
        // With the capture the release arrives here even when the mouse has left the button, which
        // lets the user cancel a press by dragging away.
        SetCapture(window);
        return 0;
    case WM_LBUTTONUP: {
        // A release without a press that began on this button is no click.
        if (GetCapture() != window)
            return 0;
        ReleaseCapture();
        RECT r;
        GetClientRect(window, &r);
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // The right and bottom edges are exclusive. The coordinates are signed, so a release left
        // of or above the button gives negative values and fails the test.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(int(GetWindowLongPtrW(window, GWLP_ID)), BN_CLICKED),
                         LPARAM(window));
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The focus shows only in the frame, so gaining or losing it needs a repaint.
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        const bool focused = GetFocus() == window;
        HBRUSH frame = CreateSolidBrush(focused ? RGB(0, 84, 153) : RGB(173, 173, 173));
        // The frame colour fills the whole button first; the face then covers all but a border of
        // 2 pixels with focus or 1 without.
        FillRect(dc, &r, frame);
        DeleteObject(frame);
        const int edge = focused ? 2 : 1;
        RECT inside{r.left + edge, r.top + edge, r.right - edge, r.bottom - edge};
        HBRUSH face = CreateSolidBrush(RGB(225, 225, 225));
        FillRect(dc, &inside, face);
        DeleteObject(face);
        char16_t label[32];
        // The buffer takes at most 31 units and the terminator, enough for the labels of
        // ButtonsOf.
        const int length = GetWindowTextW(window, label, 32);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(dc, label, length, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        EndPaint(window, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CBox* box = BoxOf(window);
    switch (message) {
    case WM_COMMAND:
        if (box && HIWORD(wParam) == BN_CLICKED)
            box->Finish(LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        if (box)
            box->Finish(box->CancelId()); // no way out without a cancelling button
        // Returning without DefWindowProcW keeps the window alive; its destruction is left to
        // MessageBoxW after the loop.
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even without a box, since otherwise the area would stay
        // invalid and WM_PAINT would come again and again.
        HDC dc = BeginPaint(window, &ps);
        if (box) {
            RECT r;
            GetClientRect(window, &r);
            RECT top{0, 0, r.right, box->bandTop}, band{0, box->bandTop, r.right, r.bottom};
            FillRect(dc, &top, GetSysColorBrush(COLOR_WINDOW));
            FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
            if (box->type & MB_ICONMASK)
                Controls::PaintSystemIcon(dc, box->iconRect, box->type & MB_ICONMASK);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            RECT textRect = box->textRect;
            DrawTextW(dc, box->text.c_str(), int(box->text.size()), &textRect,
                      DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Claims the erasing as done, because WM_PAINT fills the whole client area itself and a
        // separate erase would flicker.
        return 1;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterClasses()
{
    static std::once_flag once;
    // Boxes may open on several threads at once, and a class name can be registered only once per
    // process.
    std::call_once(once, [] {
        WNDCLASSEXW boxClass{};
        boxClass.cbSize = sizeof boxClass;
        boxClass.lpfnWndProc = BoxProc;
        boxClass.lpszClassName = kBoxClass;
        RegisterClassExW(&boxClass);
        WNDCLASSEXW buttonClass = boxClass;
        buttonClass.lpfnWndProc = ButtonProc;
        buttonClass.lpszClassName = kButtonClass;
        RegisterClassExW(&buttonClass);
    });
}

// The box as text, as Windows gives it on Ctrl+C.
void CopyBox(const CBox& box)
{
    const std::u16string line = u"---------------------------\r\n";
    std::u16string copy = line + box.caption + u"\r\n" + line + box.text + u"\r\n" + line;
    for (const auto& kind : box.kinds)
        copy += std::u16string(kind.label) + u"   ";
    copy += u"\r\n" + line;
    // The extra unit is for the terminator, which CF_UNICODETEXT needs to mark the end of the
    // text.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (copy.size() + 1) * sizeof(char16_t));
    auto* units = static_cast<char16_t*>(GlobalLock(block));
    if (!units)
        return;
    std::copy(copy.c_str(), copy.c_str() + copy.size() + 1, units);
    GlobalUnlock(block);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    // On success the clipboard owns the block and it must not be freed here; only after a failure
    // is it still ours.
    if (!SetClipboardData(CF_UNICODETEXT, block))
        GlobalFree(block);
    CloseClipboard();
}

bool IsInBox(HWND box, HWND window)
{
    return window == box || IsChild(box, window);
}

// Keyboard handling of the box, before translation; true when the key was used.
bool HandleBoxKey(HWND window, CBox& box, const MSG& message)
{
    // Keys for the thread's other windows are left to the normal dispatch.
    if (message.message != WM_KEYDOWN || !IsInBox(window, message.hwnd))
        return false;
    const auto focused = std::find(box.buttons.begin(), box.buttons.end(), GetFocus());
    const int index = focused == box.buttons.end() ? -1 : int(focused - box.buttons.begin());
    const int count = int(box.buttons.size());
    // Adding count before the remainder keeps the index from going negative: from the first of
    // three buttons a step of -1 gives (0 - 1 + 3) % 3 = 2, the last one. Without a focused button
    // the step starts from the first.
    auto moveFocus = [&](int step) { SetFocus(box.buttons[size_t(((index < 0 ? 0 : index) + step + count) % count)]); };
    switch (message.wParam) {
    case VK_RETURN:
    case VK_SPACE:
        // Chooses the focused button, not the default one given by the type; the first button
        // stands in when none has the focus.
        box.Finish(box.kinds[size_t(index < 0 ? 0 : index)].id);
        return true;
    case VK_ESCAPE: box.Finish(box.CancelId()); return true;
    case VK_TAB: moveFocus((GetKeyState(VK_SHIFT) & 0x8000) ? -1 : 1); return true;
    case VK_LEFT:
    case VK_UP: moveFocus(-1); return true;
    case VK_RIGHT:
    case VK_DOWN: moveFocus(1); return true;
    case 'C':
        if (!(GetKeyState(VK_CONTROL) & 0x8000))
            return false;
        CopyBox(box);
        return true;
    default: return false;
    }
}

// Sizes and places the box and its buttons, so the buttons must exist already. At 96 DPI a
// Yes/No/Cancel box with an icon and a text of 100 by 16 has a row of 3 * 75 + 2 * 6 = 237, a
// width of 237 + 24 = 261, a band top of 12 + 32 + 12 = 56 and a height of 56 + 23 + 24 = 103.
void Layout(HWND window, CBox& box, HWND owner)
{
    const double scale = GetDpiForWindow(window) / 96.0;
    // Turns 96 DPI units into pixels, rounding halves up: at 144 DPI the button width of 75
    // becomes 112.5 and so 113.
    auto px = [scale](int units) { return int(std::lround(units * scale)); };
    const int margin = px(12), gap = px(10), iconSize = (box.type & MB_ICONMASK) ? px(32) : 0;
    const int buttonWidth = px(75), buttonHeight = px(23), buttonGap = px(6);

    RECT text{0, 0, px(400), 0};
    HDC dc = GetDC(nullptr);
    // Only measures: text enters with the wrapping width and leaves with the size needed. Apart
    // from DT_CALCRECT the flags must match those in WM_PAINT, or the drawn lines would break
    // elsewhere than the measured ones.
    DrawTextW(dc, box.text.c_str(), int(box.text.size()), &text,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    ReleaseDC(nullptr, dc);
    const int textWidth = text.right - text.left, textHeight = text.bottom - text.top;
    const int contentWidth = (iconSize ? iconSize + gap : 0) + textWidth;
    const int contentHeight = std::max(iconSize, textHeight);
    const int count = int(box.kinds.size());
    const int rowWidth = count * buttonWidth + (count - 1) * buttonGap;
    const int width = std::max({contentWidth, rowWidth, px(160)}) + 2 * margin;
    box.bandTop = margin + contentHeight + margin;
    const int height = box.bandTop + buttonHeight + 2 * margin;

    box.iconRect = {margin, margin, margin + iconSize, margin + iconSize};
    const int textLeft = margin + (iconSize ? iconSize + gap : 0);
    // Centres a short text beside the icon: a height of 16 against an icon of 32 starts at 12 + 8
    // = 20. A text taller than the icon starts at the margin.
    const int textTop = margin + (contentHeight - textHeight) / 2;
    box.textRect = {textLeft, textTop, textLeft + textWidth, textTop + textHeight};
    int x = (width - rowWidth) / 2;
    for (HWND button : box.buttons) {
        SetWindowPos(button, nullptr, x, box.bandTop + margin, buttonWidth, buttonHeight, SWP_NOZORDER);
        x += buttonWidth + buttonGap;
    }

    // Over the owner, else in the middle of the screen.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner)
        GetWindowRect(owner, &area);
    // A box larger than its owner gets a negative offset and sticks out evenly on both sides; the
    // position isn't limited to the screen.
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

void CBoxCloser::Close()
{
    // Held while posting, so that Detach can't return, and the window can't be destroyed, between
    // the test of m_box and the post.
    const std::lock_guard lock(m_mutex);
    m_closed = true;
    if (m_box)
        PostMessageW(m_box, WM_NULL, 0, 0); // wakes the box's loop
}

void CBoxCloser::Reset()
{
    const std::lock_guard lock(m_mutex);
    // A Close stays in force for later boxes with the same closer until this is called.
    m_closed = false;
}

bool CBoxCloser::IsClosed() const
{
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

bool CBoxCloser::Attach(HWND box)
{
    const std::lock_guard lock(m_mutex);
    m_box = box;
    // False when Close came first. The handle is stored even then, so the caller must still
    // detach.
    return !m_closed;
}

void CBoxCloser::Detach()
{
    const std::lock_guard lock(m_mutex);
    m_box = nullptr;
}

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type)
{
    return MessageBoxW(owner, text, caption, type, nullptr);
}

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type, CBoxCloser* closer)
{
    // Spares creating a window when Close has already come; Attach repeats the test later for a
    // Close that comes in between.
    if (closer && closer->IsClosed())
        return 0;
    RegisterClasses();
    if (owner && !IsWindow(owner))
        owner = nullptr;
    // The top-level window has to be the one disabled; a child given as owner would leave the rest
    // of its window usable.
    if (owner)
        owner = GetAncestor(owner, GA_ROOT);
    CBox box;
    box.type = type;
    box.text = text ? text : u"";
    box.caption = caption ? caption : u"Error";
    box.kinds = ButtonsOf(type);
    const DWORD exStyle = (type & MB_TOPMOST) ? WS_EX_TOPMOST : 0;
    // Created hidden and 1 by 1 in size; Layout gives it its real bounds before ShowWindow.
    HWND window = CreateWindowExW(exStyle, kBoxClass, box.caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
                                  0, 1, 1, owner, nullptr, nullptr, nullptr);
    if (!window)
        return 0;
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(&box));
    for (const auto& kind : box.kinds) {
        HWND button = CreateWindowExW(0, kButtonClass, kind.label, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 1, 1,
                                      window, nullptr, nullptr, nullptr);
        // ButtonProc reads this id back on a click and sends it to the box, where it becomes the
        // result.
        SetWindowLongPtrW(button, GWLP_ID, kind.id);
        box.buttons.push_back(button);
    }
    Layout(window, box, owner);
    if (closer && !closer->Attach(window)) {
        closer->Detach();
        DestroyWindow(window);
        return 0;
    }

    // The owner takes no input while the box is up (an owner of another thread stays as it is).
    HWND previousFocus = GetFocus();
    // True only if this call did the disabling. An owner that was disabled before, for example by
    // an outer box, must stay so when this one closes.
    const bool disabledOwner = owner && IsWindowEnabled(owner) && EnableWindow(owner, FALSE) == FALSE &&
                               !IsWindowEnabled(owner);
    ShowWindow(window, SW_SHOW);
    // The second-button flag 0x100 gives index 1. An index past the end takes the last button: the
    // third-button flag in an OK/Cancel box gives min(2, 1) = 1, Cancel.
    const size_t defaultIndex = std::min<size_t>((type & MB_DEFMASK) >> 8, box.buttons.size() - 1);
    SetFocus(box.buttons[defaultIndex]);

    // The loop of the box: the thread's other windows keep being served.
    while (!box.done && IsWindow(window) && !(closer && closer->IsClosed())) {
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Sleeps until a message arrives, after which all the loop's conditions are tested
            // again. A Close from another thread therefore has to post something to be noticed.
            WaitMessage();
            continue;
        }
        if (message.message == WM_QUIT) {
            // PeekMessageW has removed the quit message, so without this the outer loop would
            // never see it and would keep running.
            PostQuitMessage(int(message.wParam)); // for the loop outside
            break;
        }
        if (HandleBoxKey(window, box, message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    // From here on Close no longer posts to the window, which is about to go.
    if (closer)
        closer->Detach();
    // The owner comes back before the box goes, so that activation returns to it.
    if (disabledOwner)
        EnableWindow(owner, TRUE);
    // The window may already be gone, since a handler run by the loop can destroy it, for instance
    // along with its owner.
    if (IsWindow(window)) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    // The owner too may have been destroyed while the loop was dispatching messages.
    if (owner && IsWindow(owner)) {
        SetActiveWindow(owner);
        if (previousFocus && IsWindow(previousFocus))
            SetFocus(previousFocus);
    }
    // An answer given before a Close or a quit message still counts; otherwise these end the box
    // with 0.
    return box.done ? box.result : 0;
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
    return MessageBoxA(owner, text, caption, type, nullptr);
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type, CBoxCloser* closer)
{
    const std::u16string wideText = System::ToUTF16String(text);
    const std::u16string wideCaption = System::ToUTF16String(caption);
    // Null pointers are passed on as null, so that a missing caption becomes "Error" while an
    // empty one stays empty.
    return MessageBoxW(owner, text ? wideText.c_str() : nullptr, caption ? wideCaption.c_str() : nullptr,
                       type, closer);
}

} // namespace Orlo::Win32
