/*
 * Runs the window procedures of buttons and static text. Each window has a record that is made at
 * WM_NCCREATE, looked up for every message and dropped at WM_NCDESTROY; without one, messages go
 * to the default procedure. Font and paint messages are offered to a shared helper first, which is
 * handed the painter as a callback. Mouse and keyboard input changes the pressed look, and a
 * completed press ends in Click, which informs the parent. As the parent may destroy the window
 * during such a call, the record must not be used after it without a check.
 */
#include <cairo.h>

#include <cmath>
#include <string>

#include "win32/standard_controls_internal.h"

// "Button" (push buttons, check boxes, push-like check boxes) and "Static" (text).
namespace Orlo::Win32 {
namespace {

using namespace Controls;

struct CButton
{
    // Changed in two places: by Click for an auto check box and by BM_SETCHECK for either kind of
    // check box.
    WPARAM check = BST_UNCHECKED;
    bool pushed = false;   // drawn pressed
    bool tracking = false; // the left button went down on us and we hold the capture
    // Space went down while we had the focus. WM_KEYUP clicks only if this is set, so releasing a
    // Space pressed in another window does nothing.
    bool spaceDown = false;
    HFONT font = nullptr;
};

// Allocated once and not deleted, so the records can still be reached by windows that go away
// while static objects are being destroyed.
CStates<CButton>& Buttons()
{
    static auto* states = new CStates<CButton>;
    return *states;
}

// The type is a number in the low style bits and not a set of flags, so it is masked out and
// compared as a whole. It is read afresh each time because BM_SETSTYLE can change it.
DWORD TypeOf(HWND window)
{
    return DWORD(GetWindowLongW(window, GWL_STYLE)) & BS_TYPEMASK;
}

// Other types take the push button's branches in painting and in WM_GETDLGCODE.
bool IsCheckBox(HWND window)
{
    const DWORD type = TypeOf(window);
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
}

constexpr COLORREF kText = RGB(0, 0, 0), kDisabledText = RGB(160, 160, 160), kFace = RGB(225, 225, 225),
                   kPressedFace = RGB(204, 228, 247), kBorder = RGB(173, 173, 173), kAccent = RGB(0, 120, 215),
                   kBox = RGB(255, 255, 255), kBoxBorder = RGB(51, 51, 51);

std::u16string TextOf(HWND window)
{
    // One more than the length, for the terminator that GetWindowTextW writes; the resize then
    // cuts the string to the count really copied.
    std::u16string text(size_t(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

void RoundedRectangle(cairo_t* cr, double x, double y, double w, double h, double radius)
{
    // Starts without a current point, so no line is drawn from an earlier path. Each arc is joined
    // to the one before by a straight edge, clockwise from the top right corner, as y grows
    // downwards. Only the path is made; the caller fills or strokes it.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void PaintButton(HWND window, CButton& state, HDC dc)
{
    PaintParentBackground(window, dc);
    // Painting the background involves the parent, which may destroy this window. state would then
    // refer to a dropped record, so nothing of it is read before this test.
    if (!IsWindow(window))
        return;
    const RECT r = ClientRect(window);
    const DWORD style = DWORD(GetWindowLongW(window, GWL_STYLE));
    const bool enabled = IsWindowEnabled(window);
    const bool focused = GetFocus() == window;
    const bool pushLike = !IsCheckBox(window) || (style & BS_PUSHLIKE);
    const std::u16string text = TextOf(window);
    // The font and text colour set below are undone by RestoreDC, so the caller gets its DC back
    // as it was.
    const int saved = SaveDC(dc);
    if (state.font)
        SelectObject(dc, state.font);
    SetTextColor(dc, enabled ? kText : kDisabledText);
    if (cairo_t* cr = BeginCairo(dc)) {
        cairo_set_line_width(cr, 1);
        if (pushLike) {
            // A push-like check box looks pressed for as long as it is checked or indeterminate,
            // not just while held.
            const bool down = state.pushed || (IsCheckBox(window) && state.check != BST_UNCHECKED);
            const bool isDefault = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
            // A line one unit wide covers exactly one row of pixels when it is centred on a half.
            // At a width of 80 the outline runs from 0.5 to 79.5 and stays inside the window.
            RoundedRectangle(cr, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1, 2);
            SetSourceColour(cr, down ? kPressedFace : kFace);
            // Keeps the path, so that the border is stroked along the same outline.
            cairo_fill_preserve(cr);
            SetSourceColour(cr, isDefault || down ? kAccent : kBorder);
            cairo_stroke(cr);
            // A second ring one pixel further in makes the default button's border two pixels
            // wide.
            if (isDefault) {
                RoundedRectangle(cr, r.left + 1.5, r.top + 1.5, r.right - r.left - 3, r.bottom - r.top - 3, 1.5);
                cairo_stroke(cr);
            }
        } else {
            const int size = 13;
            // The integer division keeps top on a whole pixel and the box sharp: a height of 24
            // gives 11 / 2 = 5.
            const double top = r.top + (r.bottom - r.top - size) / 2;
            cairo_rectangle(cr, r.left + 0.5, top + 0.5, size - 1, size - 1);
            SetSourceColour(cr, state.pushed ? kPressedFace : kBox);
            cairo_fill_preserve(cr);
            SetSourceColour(cr, enabled ? kBoxBorder : kDisabledText);
            cairo_stroke(cr);
            if (state.check == BST_CHECKED) {
                cairo_set_line_width(cr, 2);
                cairo_move_to(cr, r.left + 3, top + 6.5);
                cairo_line_to(cr, r.left + 5.5, top + 9);
                cairo_line_to(cr, r.left + 10, top + 3.5);
                cairo_stroke(cr);
            } else if (state.check == BST_INDETERMINATE) {
                // A filled square of 7 pixels, 3 in from each side of the box of 13.
                cairo_rectangle(cr, r.left + 3, top + 3, size - 6, size - 6);
                cairo_fill(cr);
            }
        }
        // The cairo drawing ends before the text is drawn through the DC, so the label lies on top
        // of the face.
        EndCairo(cr);
    }
    RECT label = r;
    UINT format = DT_SINGLELINE | DT_VCENTER;
    if (pushLike) {
        format |= DT_CENTER;
    } else {
        // The box of 13 pixels and a gap of 4.
        label.left += 13 + 4;
    }
    if (!text.empty())
        DrawTextW(dc, text.c_str(), int(text.size()), &label, format);
    if (focused) {
        RECT frame{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
        // A check box has its frame around the label, or around the box's column when there is no
        // text. The two halves of the height are rounded so that none is lost: with middle 12 and
        // a text height of 15 the frame runs from 4 to 21, the text and one pixel on either side.
        if (!pushLike) {
            SIZE extent{};
            GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
            const int middle = (r.top + r.bottom) / 2;
            frame = text.empty() ? RECT{r.left, r.top, r.left + 13, r.bottom}
                                 : RECT{label.left - 1, middle - extent.cy / 2 - 1, label.left + extent.cx + 1,
                                        middle + (extent.cy + 1) / 2 + 1};
        }
        DrawFocusFrame(dc, frame);
    }
    RestoreDC(dc, saved);
}

// Toggles an auto check box, then tells the parent. The parent may destroy us meanwhile.
void Click(HWND window, CButton& state)
{
    // BS_CHECKBOX is not toggled; its owner answers the notification with BM_SETCHECK. An
    // indeterminate box becomes unchecked. The new state is set before the parent is told, so a
    // BM_GETCHECK from its handler reads the new value.
    if (TypeOf(window) == BS_AUTOCHECKBOX) {
        state.check = state.check == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED;
        InvalidateRect(window, nullptr, FALSE);
    }
    NotifyParent(window, BN_CLICKED);
}

void SetPushed(HWND window, CButton& state, bool pushed)
{
    // Mouse moves call this constantly during a press; the window is repainted only when the look
    // changes.
    if (state.pushed != pushed) {
        state.pushed = pushed;
        InvalidateRect(window, nullptr, FALSE);
    }
}

bool Inside(HWND window, LPARAM lParam)
{
    const RECT r = ClientRect(window);
    // The coordinates are signed: with the mouse captured, the pointer may be left of or above the
    // window. The right and bottom edges are outside, so at a width of 80, x = 79 is the last
    // column that counts.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        Buttons().Make(window);
    // Looked up again for each message, as nested messages may have dropped the record. Messages
    // that arrive before WM_NCCREATE find none.
    CButton* state = Buttons().Find(window);
    if (!state)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    if (HandleFontAndPaint(
            window, state->font, message, wParam, lParam, [&](HDC dc) { PaintButton(window, *state, dc); }, result))
        return result;
    switch (message) {
    // state is dangling after Drop, so only the handle is passed on.
    case WM_NCDESTROY:
        Buttons().Drop(window);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_GETDLGCODE:
        // A dialog uses this answer to tell which buttons can take over the default role; check
        // boxes do not.
        if (IsCheckBox(window))
            return DLGC_BUTTON;
        return DLGC_BUTTON | (TypeOf(window) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONDOWN:
    // The second press of a double click arrives as this message; treated as a plain press, it
    // makes fast clicking count every time.
    case WM_LBUTTONDBLCLK:
        SetFocus(window);
        // The capture brings the release here even if the pointer has left the window.
        SetCapture(window);
        state->tracking = true;
        SetPushed(window, *state, true);
        return 0;
    case WM_MOUSEMOVE:
        // Dragging out lifts the button and dragging back presses it again; the capture stays
        // throughout.
        if (state->tracking)
            SetPushed(window, *state, Inside(window, lParam));
        return 0;
    case WM_LBUTTONUP: {
        if (!state->tracking)
            return 0;
        // Click comes last because the window, and state with it, may be gone when it returns.
        const bool inside = Inside(window, lParam);
        ReleaseCapture(); // WM_CAPTURECHANGED ends the tracking
        state->tracking = false;
        SetPushed(window, *state, false);
        if (inside)
            Click(window, *state);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the capture: the press is given up without a click.
        if (state->tracking) {
            state->tracking = false;
            SetPushed(window, *state, false);
        }
        return 0;
    case WM_KEYDOWN:
        // Space is ignored while the mouse holds the button, so one press cannot click twice.
        // Repeats of a held key change nothing more.
        if (wParam == VK_SPACE && !state->tracking) {
            state->spaceDown = true;
            SetPushed(window, *state, true);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_KEYUP:
        if (wParam == VK_SPACE && state->spaceDown) {
            state->spaceDown = false;
            SetPushed(window, *state, false);
            Click(window, *state);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_CHAR:
        // The space has had its effect through WM_KEYDOWN and WM_KEYUP, so its character goes no
        // further.
        return wParam == u' ' ? 0 : DefWindowProcW(window, message, wParam, lParam);
    case WM_KILLFOCUS:
        // Cleared so that a Space released after the focus has come back does not click. A press
        // under way ends without a click as well.
        state->spaceDown = false;
        if (state->tracking && GetCapture() == window)
            ReleaseCapture();
        state->tracking = false;
        state->pushed = false;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_SETFOCUS:
    case WM_ENABLE:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case BM_CLICK:
        if (IsWindowEnabled(window)) {
            // Takes the mouse's path, focus and capture included. The lParam 0 is the point (0,
            // 0), which is inside any client area that is not empty, so the release counts as a
            // click. The handlers of the first message may destroy the window, hence the test
            // between.
            SendMessageW(window, WM_LBUTTONDOWN, 0, 0);
            if (IsWindow(window))
                SendMessageW(window, WM_LBUTTONUP, 0, 0);
        }
        return 0;
    case BM_GETCHECK:
        return LRESULT(state->check);
    case BM_SETCHECK:
        // Sends no BN_CLICKED, so a parent can set the state from its click handler without being
        // called again.
        if (IsCheckBox(window) && wParam <= BST_INDETERMINATE && state->check != wParam) {
            state->check = wParam;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case BM_GETSTATE:
        // The check values occupy the low two bits and the flags lie above them: checked with the
        // focus is 1 | 8 = 9.
        return LRESULT(state->check | (state->pushed ? BST_PUSHED : 0) | (GetFocus() == window ? BST_FOCUS : 0));
    case BM_SETSTATE:
        SetPushed(window, *state, wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        const DWORD style = DWORD(GetWindowLongW(window, GWL_STYLE));
        // Replaces the low 16 bits, which belong to the button class, and keeps the general window
        // styles above them.
        SetWindowLongW(window, GWL_STYLE, LONG((style & ~0xFFFFu) | (DWORD(wParam) & 0xFFFFu)));
        if (lParam)
            InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    case WM_SETTEXT: {
        // The default procedure stores the text, so the repaint has to be asked for afterwards.
        const LRESULT done = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, FALSE);
        return done;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

namespace {

struct CStatic
{
    HFONT font = nullptr;
};

CStates<CStatic>& Statics()
{
    static auto* states = new CStates<CStatic>;
    return *states;
}

void PaintStatic(HWND window, const CStatic& state, HDC dc)
{
    RECT r = ClientRect(window);
    const int saved = SaveDC(dc);
    if (state.font)
        SelectObject(dc, state.font);
    SetTextColor(dc, IsWindowEnabled(window) ? GetSysColor(COLOR_WINDOWTEXT) : kDisabledText);
    HWND parent = GetParent(window);
    // Sent after font and colour are set, so the parent can override them on the DC. It may return
    // a brush for the background; otherwise the button face colour is used.
    auto brush = parent ? HBRUSH(SendMessageW(parent, WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(window))) : nullptr;
    // The parent's handler may have destroyed the window. The DC is still restored on this way
    // out.
    if (!IsWindow(window)) {
        RestoreDC(dc, saved);
        return;
    }
    FillRect(dc, &r, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
    const DWORD style = DWORD(GetWindowLongW(window, GWL_STYLE));
    UINT format = DT_EXPANDTABS;
    // Left-aligned text wraps by default; SS_LEFTNOWORDWRAP breaks only at the line breaks in the
    // text itself.
    switch (style & SS_TYPEMASK) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP: break;
    default: format |= DT_WORDBREAK; break;
    }
    // Without this style DrawTextW takes '&' as the mark of an underlined letter and does not show
    // it.
    if (style & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    const std::u16string text = TextOf(window);
    DrawTextW(dc, text.c_str(), int(text.size()), &r, format);
    RestoreDC(dc, saved);
}

} // namespace

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        Statics().Make(window);
    CStatic* state = Statics().Find(window);
    if (!state)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    if (HandleFontAndPaint(
            window, state->font, message, wParam, lParam, [&](HDC dc) { PaintStatic(window, *state, dc); }, result))
        return result;
    switch (message) {
    case WM_NCDESTROY:
        Statics().Drop(window);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_NCHITTEST:
        // Lets the mouse through to the window beneath, so a click on a label reaches the parent.
        return HTTRANSPARENT;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_SETTEXT: {
        const LRESULT done = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return done;
    }
    case WM_ENABLE:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace Orlo::Win32
