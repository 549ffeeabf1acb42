/*
 * Runs a text box window: EditProc makes a CEdit record at WM_NCCREATE, looks it up for each later
 * message and drops it at WM_NCDESTROY. Typing, deleting, pasting and EM_REPLACESEL go through
 * ReplaceSelection, which keeps the undo copy and calls Changed; caret and mouse moves go through
 * SelectionMoved. Both bring the caret into view and ask for a repaint. Changed also notifies the
 * parent, whose handler may destroy the window, so a caller must not touch the record after it
 * returns.
 */
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory_share.h"
#include "win32/clipboard.h"
#include "win32/standard_controls_internal.h"

// "Edit": a single-line edit box with selection, caret, clipboard and one level of undo. Text is
// kept in UTF-16 units; the caret never stops inside a surrogate pair.
namespace Orlo::Win32 {
namespace {

using namespace Controls;

constexpr int kMargin = 2; // between the client edge and the text

struct CEdit
{
    std::u16string text;
    size_t anchor = 0; // selection end that stays put
    size_t caret = 0;  // selection end that moves
    int scroll = 0;    // pixels of text hidden on the left
    HFONT font = nullptr;
    bool selecting = false; // mouse selection under capture
    // One level of undo: the text and selection before the last change.
    bool canUndo = false;
    // Undo swaps these with the live values, so after an undo they hold the state that was undone.
    std::u16string undoText;
    size_t undoAnchor = 0, undoCaret = 0;
    bool typing = false; // characters typed in a row form one change to undo
    // What a text set by a program holds of the share of the skin whose work set it.
    Core::CMemoryCharge charge;

    // The caret can lie before the anchor, as after Shift+Left, so code that needs an ordered
    // range uses SelStart and SelEnd.
    size_t SelStart() const { return std::min(anchor, caret); }
    size_t SelEnd() const { return std::max(anchor, caret); }
};

CStates<CEdit>& Edits()
{
    static auto* states = new CStates<CEdit>;
    return *states;
}

bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The nearest position at or before `position` that does not split a surrogate pair.
size_t Snap(const std::u16string& text, size_t position)
{
    position = std::min(position, text.size());
    // A low surrogate here means the position falls inside a pair, so it moves back to the pair's
    // start.
    if (position > 0 && position < text.size() && IsLowSurrogate(text[position]))
        --position;
    return position;
}

// Steps over one unit, or two when a low surrogate follows. With a pair at units 1 and 2, Next
// goes 0, 1, 3 and Previous goes 3, 1, 0.
size_t Next(const std::u16string& text, size_t position)
{
    if (position >= text.size())
        return text.size();
    return Snap(text, position + 1 + (position + 1 < text.size() && IsLowSurrogate(text[position + 1]) ? 1 : 0));
}

size_t Previous(const std::u16string& text, size_t position)
{
    return position == 0 ? 0 : Snap(text, position - 1);
}

// The units of the start of the text that is laid out: at most kMaxEditLaidOutBytes as UTF-8,
// never splitting a character. Laying out all of a string of 64 MiB at each change and paint took
// 2.3 GB and seconds of the GUI thread, for a line no window can show.
size_t LaidOut(const std::u16string& text)
{
    if (text.size() <= kMaxEditLaidOutBytes / 3) // three bytes a unit at most
        return text.size();
    size_t bytes = 0, position = 0;
    while (position < text.size()) {
        const char16_t c = text[position];
        const size_t next = Next(text, position);
        // A surrogate pair takes four bytes; an unpaired surrogate is written as U+FFFD, three.
        const bool pair = next - position == 2 && c >= 0xD800 && c <= 0xDBFF;
        // U+0041 takes 1 byte, U+00E9 takes 2, U+20AC takes 3 and a pair 4. Next also joins a
        // stray low surrogate to the unit before it, and the two are then added up: U+0041 with a
        // stray one is 1 + 3 = 4.
        const size_t size = pair ? 4 : (c < 0x80 ? 1 : c < 0x800 ? 2 : 3) + (next - position == 2 ? 3 : 0);
        // A character that would pass the limit is left out whole, so the result is a position at
        // which the caret may stand.
        if (bytes + size > kMaxEditLaidOutBytes)
            break;
        bytes += size;
        position = next;
    }
    return position;
}

// Measures on a DC of the window with the control's font.
class CMeasure
{
public:
    CMeasure(HWND window, const CEdit& edit) : m_window(window), m_dc(GetDC(window))
    {
        if (m_dc && edit.font)
            m_previous = SelectObject(m_dc, edit.font);
    }
    ~CMeasure()
    {
        // The DC gets its earlier font back before it is released. m_previous stays null when no
        // font was selected.
        if (m_previous)
            SelectObject(m_dc, m_previous);
        if (m_dc)
            ReleaseDC(m_window, m_dc);
    }
    CMeasure(const CMeasure&) = delete;
    CMeasure& operator=(const CMeasure&) = delete;
    int Width(const std::u16string& text, size_t count) const
    {
        // Stays zero for an empty range or without a DC.
        SIZE size{};
        if (m_dc && count)
            GetTextExtentPoint32W(m_dc, text.c_str(), int(count), &size);
        return size.cx;
    }

private:
    HWND m_window;
    HDC m_dc;
    HGDIOBJ m_previous = nullptr;
};

// Keeps the caret inside the visible width.
void ScrollToCaret(HWND window, CEdit& edit)
{
    CMeasure measure(window, edit);
    // Never below 1, so a window narrower than its margins gives no zero or negative width. A
    // client width of 104 leaves 100.
    const int visible = std::max(1, int(ClientRect(window).right) - 2 * kMargin);
    const size_t shown = LaidOut(edit.text);
    const int x = measure.Width(edit.text, std::min(edit.caret, shown));
    // The caret is past the right edge, so the text scrolls until a quarter of the width is free
    // behind it. With 100 visible, scroll 0 and the caret at 250, scroll becomes 250 - 100 + 1 +
    // 25 = 176.
    if (x - edit.scroll > visible - 1)
        edit.scroll = x - visible + 1 + visible / 4;
    // The mirror case on the left: with the caret at 50 and scroll 176, scroll becomes 50 - 25 =
    // 25.
    if (x < edit.scroll)
        edit.scroll = std::max(0, x - visible / 4);
    const int total = measure.Width(edit.text, shown);
    // Limits the scroll to the end of the text, with one pixel for a caret there. A total width of
    // 260 with 100 visible allows 161, so the 176 above is cut back. Text that fits gives 0, which
    // also undoes an old scroll after a deletion.
    edit.scroll = std::max(0, std::min(edit.scroll, std::max(0, total - visible + 1)));
}

size_t PositionAt(HWND window, const CEdit& edit, int x)
{
    CMeasure measure(window, edit);
    // From client to text coordinates. It is negative when the mouse is dragged left of the text,
    // and the search then ends at stop 0.
    const int target = x - kMargin + edit.scroll;
    // The widths before the characters never shrink, so the nearest is the first reaching the
    // target or the one before it: a binary search measures a few, where measuring at every
    // character kept the editor for minutes on a long text.
    std::vector<size_t> stops{0};
    const size_t shown = LaidOut(edit.text);
    while (stops.back() < shown)
        stops.push_back(Next(edit.text, stops.back()));
    size_t low = 0;
    // The last stop is the upper bound without being measured, so a target beyond the text ends
    // there. Empty text has the single stop 0.
    size_t high = stops.size() - 1;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (measure.Width(edit.text, stops[middle]) >= target)
            high = middle;
        else
            low = middle + 1;
    }
    // Picks the nearer neighbour; a tie goes to the earlier one. With stops at 0, 10 and 18 and
    // target 14 the search finds 18, both are 4 away, and the stop at 10 wins.
    if (low > 0 && std::abs(measure.Width(edit.text, stops[low - 1]) - target) <=
                       std::abs(measure.Width(edit.text, stops[low]) - target))
        --low;
    return stops[low];
}

void Changed(HWND window, CEdit& edit)
{
    ScrollToCaret(window, edit);
    NotifyParent(window, EN_UPDATE);
    // The parent's EN_UPDATE handler may have destroyed the window, and the record with it.
    if (!IsWindow(window))
        return;
    InvalidateRect(window, nullptr, FALSE);
    NotifyParent(window, EN_CHANGE);
}

void SelectionMoved(HWND window, CEdit& edit)
{
    // Moving the caret ends the run of typing, so the next character starts a new undo step.
    edit.typing = false;
    ScrollToCaret(window, edit);
    InvalidateRect(window, nullptr, FALSE);
}

// Replaces the selection with `text`; the caret goes behind the inserted text.
void ReplaceSelection(HWND window, CEdit& edit, std::u16string text, bool typed)
{
    // A single line: what follows a line break is dropped.
    const size_t lineBreak = text.find_first_of(u"\r\n");
    // Cut at the first break: two lines, "one" and "two", insert only "one". A text that starts
    // with a break becomes empty and just deletes the selection.
    if (lineBreak != std::u16string::npos)
        text.resize(lineBreak);
    const size_t start = edit.SelStart(), end = edit.SelEnd();
    // Nothing to insert or delete: the undo copy and the typing run stay as they are and the
    // parent is not notified.
    if (text.empty() && start == end)
        return;
    // The state is saved except when a typed character continues a run. Typing a, b, c into "x"
    // saves "x" before the a only, so one undo removes all three. Typing over a selection saves
    // again, as it also deletes text.
    if (!(typed && edit.typing && start == end)) {
        edit.undoText = edit.text;
        edit.undoAnchor = edit.anchor;
        edit.undoCaret = edit.caret;
        edit.canUndo = true;
    }
    edit.typing = typed;
    edit.text.replace(start, end - start, text);
    edit.anchor = edit.caret = start + text.size();
    // Has to stay last, since the record may be gone when it returns.
    Changed(window, edit);
}

void Undo(HWND window, CEdit& edit)
{
    if (!edit.canUndo)
        return;
    std::swap(edit.text, edit.undoText);
    std::swap(edit.anchor, edit.undoAnchor);
    std::swap(edit.caret, edit.undoCaret);
    edit.typing = false;
    Changed(window, edit); // undoing twice gives the change back, as Windows does
}

void Copy(HWND window, const CEdit& edit)
{
    const size_t start = edit.SelStart(), end = edit.SelEnd();
    // Without a selection the clipboard keeps what it holds.
    if (start == end || !OpenClipboard(window))
        return;
    EmptyClipboard();
    // One unit more than the selection, for the terminator: 5 units take 12 bytes.
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (end - start + 1) * sizeof(char16_t))) {
        auto* units = static_cast<char16_t*>(GlobalLock(block));
        std::memcpy(units, edit.text.data() + start, (end - start) * sizeof(char16_t));
        units[end - start] = 0;
        GlobalUnlock(block);
        // The clipboard owns the block once it accepts it, so it is freed here only on failure.
        if (!SetClipboardData(CF_UNICODETEXT, block))
            GlobalFree(block);
    }
    CloseClipboard();
}

void Paste(HWND window, CEdit& edit)
{
    if (!OpenClipboard(window))
        return;
    std::u16string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        const size_t limit = GlobalSize(data) / sizeof(char16_t);
        if (const auto* units = static_cast<const char16_t*>(GlobalLock(data))) {
            // Stops at the terminator or, when the block has none, at the end of its allocated
            // size.
            text.assign(units, std::find(units, units + limit, u'\0'));
            GlobalUnlock(data);
        }
    }
    // Closed before the text goes in, because ReplaceSelection notifies the parent, whose handler
    // may want the clipboard itself.
    CloseClipboard();
    ReplaceSelection(window, edit, text, false);
}

void MoveCaret(HWND window, CEdit& edit, size_t position, bool extend)
{
    edit.caret = position;
    if (!extend)
        edit.anchor = position;
    SelectionMoved(window, edit);
}

// Returns whether the key was used; EditProc passes the others on to DefWindowProcW.
bool KeyDown(HWND window, CEdit& edit, WPARAM key)
{
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool hasSelection = edit.anchor != edit.caret;
    switch (key) {
    case VK_LEFT:
        // Without Shift, an arrow key first collapses a selection to its edge. With units 2 to 5
        // selected, Left goes to 2 and Right to 5, wherever the caret was.
        MoveCaret(window, edit, !shift && hasSelection ? edit.SelStart() : Previous(edit.text, edit.caret), shift);
        return true;
    case VK_RIGHT:
        MoveCaret(window, edit, !shift && hasSelection ? edit.SelEnd() : Next(edit.text, edit.caret), shift);
        return true;
    case VK_HOME:
        MoveCaret(window, edit, 0, shift);
        return true;
    case VK_END:
        MoveCaret(window, edit, edit.text.size(), shift);
        return true;
    case VK_DELETE:
        if (shift) { // Shift+Delete cuts
            SendMessageW(window, WM_CUT, 0, 0);
            return true;
        }
        // Selects the next character so that ReplaceSelection can delete it. At the end of the
        // text the caret stays, the selection is empty and nothing changes. The undo copy includes
        // this selection, so an undo brings the character back selected.
        if (!hasSelection)
            edit.caret = Next(edit.text, edit.caret);
        edit.typing = false;
        ReplaceSelection(window, edit, u"", false);
        return true;
    case VK_INSERT:
        if (shift)
            SendMessageW(window, WM_PASTE, 0, 0);
        else if (GetKeyState(VK_CONTROL) < 0)
            SendMessageW(window, WM_COPY, 0, 0);
        return true;
    default:
        return false;
    }
}

// Ctrl with a letter arrives as the letter's place in the alphabet: C is 3, V is 22, X is 24 and Z
// is 26. The clipboard and undo codes are sent as messages, so they run through the same cases in
// EditProc as requests from a program.
void Character(HWND window, CEdit& edit, char16_t c)
{
    switch (c) {
    case 1: // Ctrl+A
        edit.anchor = 0;
        edit.caret = edit.text.size();
        SelectionMoved(window, edit);
        return;
    case 3: SendMessageW(window, WM_COPY, 0, 0); return;
    case 22: SendMessageW(window, WM_PASTE, 0, 0); return;
    case 24: SendMessageW(window, WM_CUT, 0, 0); return;
    case 26: SendMessageW(window, WM_UNDO, 0, 0); return;
    case 8:
        if (edit.anchor == edit.caret) {
            if (edit.caret == 0)
                return;
            // Backspace selects the character before the caret, both units of a pair, and then
            // deletes it like any selection.
            edit.anchor = Previous(edit.text, edit.caret);
        }
        edit.typing = false;
        ReplaceSelection(window, edit, u"", false);
        return;
    default:
        if (c < 32 || c == 127)
            return; // Enter, Tab, Escape and other controls are not text here
        // Passed as typed, so consecutive characters share one undo step. That also covers a pair
        // arriving as two WM_CHAR messages.
        ReplaceSelection(window, edit, std::u16string(1, c), true);
        return;
    }
}

void PaintEdit(HWND window, CEdit& edit, HDC dc)
{
    const RECT r = ClientRect(window);
    const int saved = SaveDC(dc);
    if (edit.font)
        SelectObject(dc, edit.font);
    const bool enabled = IsWindowEnabled(window);
    SetTextColor(dc, enabled ? GetSysColor(COLOR_WINDOWTEXT) : RGB(109, 109, 109));
    // The default colours are set before the parent is asked, so that its WM_CTLCOLOREDIT or
    // WM_CTLCOLORSTATIC handler can replace them on the same DC.
    SetBkColor(dc, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    HBRUSH brush = nullptr;
    if (HWND parent = GetParent(window))
        brush = HBRUSH(SendMessageW(parent, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(window)));
    // The parent's handler may have destroyed the window. The edit record is then gone, so only
    // the DC is put back in order.
    if (!IsWindow(window)) {
        RestoreDC(dc, saved);
        return;
    }
    FillRect(dc, &r, brush ? brush : GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    IntersectClipRect(dc, r.left + kMargin - 1, r.top, r.right - kMargin + 1, r.bottom);
    SIZE line{};
    // A fixed sample gives the line height, so the text does not shift vertically with its
    // content. A client height of 24 and a line of 16 put the top at 4.
    GetTextExtentPoint32W(dc, u"Xg", 2, &line);
    const int top = (r.bottom - r.top - line.cy) / 2;
    const int origin = kMargin - edit.scroll;
    const bool focused = GetFocus() == window;
    const size_t shown = LaidOut(edit.text);
    auto widthTo = [&](size_t count) {
        SIZE size{};
        if (count)
            GetTextExtentPoint32W(dc, edit.text.c_str(), int(count), &size);
        return int(size.cx);
    };
    RECT textRect{origin, top, origin + widthTo(shown) + 1, top + line.cy};
    DrawTextW(dc, edit.text.c_str(), int(shown), &textRect, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    // A selection or caret past the laid-out start is shown at its end.
    const size_t start = std::min(edit.SelStart(), shown), end = std::min(edit.SelEnd(), shown);
    // The whole line is already drawn, so the selected part is covered with the highlight and
    // drawn again in white. An unfocused box shows neither selection nor caret.
    if (focused && start != end) {
        const RECT selection{origin + widthTo(start), top, origin + widthTo(end), top + line.cy};
        HBRUSH highlight = CreateSolidBrush(RGB(0, 120, 215));
        FillRect(dc, &selection, highlight);
        DeleteObject(highlight);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT selected = selection;
        DrawTextW(dc, edit.text.c_str() + start, int(end - start), &selected,
                  DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    }
    if (focused) {
        const int x = origin + widthTo(std::min(edit.caret, shown));
        const RECT caret{x, top, x + 1, top + line.cy};
        HBRUSH ink = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
        FillRect(dc, &caret, ink);
        DeleteObject(ink);
    }
    RestoreDC(dc, saved);
}

LPARAM SelectionResult(const CEdit& edit)
{
    // The result has 16 bits for each end, so larger positions are cut: a selection from 3 to
    // 70000 returns 3 and 65535. The pointers of EM_GETSEL receive the ends as DWORDs.
    return LPARAM(MAKELPARAM(int(std::min<size_t>(edit.SelStart(), 0xFFFF)), int(std::min<size_t>(edit.SelEnd(), 0xFFFF))));
}

} // namespace

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // The record is made here, and the message then goes on to DefWindowProcW through the
        // default case below.
        auto& edit = Edits().Make(window);
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (create && create->lpszName)
            edit.text = create->lpszName;
    }
    CEdit* edit = Edits().Find(window);
    // Messages that come before WM_NCCREATE or after WM_NCDESTROY find no record.
    if (!edit)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    if (HandleFontAndPaint(
            window, edit->font, message, wParam, lParam, [&](HDC dc) { PaintEdit(window, *edit, dc); }, result)) {
        // Another font changes the widths, so the old scroll may no longer show the caret.
        if (message == WM_SETFONT)
            ScrollToCaret(window, *edit);
        return result;
    }
    switch (message) {
    case WM_NCDESTROY:
        // The edit pointer is dead after this, so only the default handling may follow.
        Edits().Drop(window);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_GETDLGCODE:
        return DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_SETTEXT: {
        const std::u16string_view text(lParam ? reinterpret_cast<const char16_t*>(lParam) : u"");
        if (!edit->charge.GetShare() && edit->charge.GetHeld() == 0)
            edit->charge.Open(Core::GetThreadMemoryShare(), "an edit box's text");
        const uint64_t bytes = text.size() * sizeof(char16_t);
        // Asked before the text is replaced, so a refusal leaves the old text, selection and undo
        // copy in place.
        if (!edit->charge.HoldAtLeast(bytes))
            return FALSE;
        edit->text = text;
        // Lowers the charge only after the new text has replaced the old, for the case that the
        // new one is shorter.
        edit->charge.HoldAtMost(bytes);
        edit->anchor = edit->caret = 0;
        edit->scroll = 0;
        // A text set by a program cannot be undone; the flag alone puts the old copy out of reach.
        edit->canUndo = false;
        edit->typing = false;
        Changed(window, *edit);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        // wParam counts the terminator too: with room for 4 units, "hello" gives "hel" and a
        // result of 3.
        const size_t n = std::min(edit->text.size(), size_t(wParam) - 1);
        std::copy_n(edit->text.begin(), n, buffer);
        buffer[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(edit->text.size());
    case EM_GETSEL:
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = DWORD(edit->SelStart());
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = DWORD(edit->SelEnd());
        return SelectionResult(*edit);
    case EM_SETSEL: {
        const auto start = intptr_t(wParam), end = intptr_t(lParam);
        const size_t size = edit->text.size();
        if (start < 0) { // no selection: the caret stays where the selection ended
            edit->anchor = edit->caret;
        } else {
            // A negative end means the end of the text, so 0 and -1 select everything. Positions
            // past the end are cut to it by Snap. A start beyond the end is accepted, as the
            // anchor may lie behind the caret.
            const size_t last = end < 0 ? size : Snap(edit->text, size_t(end));
            edit->anchor = Snap(edit->text, size_t(start));
            edit->caret = last;
        }
        SelectionMoved(window, *edit);
        return 0;
    }
    case EM_REPLACESEL:
        ReplaceSelection(window, *edit, lParam ? reinterpret_cast<const char16_t*>(lParam) : u"", false);
        return 0;
    case EM_CANUNDO:
        return edit->canUndo ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO:
        if (!edit->canUndo)
            return FALSE;
        Undo(window, *edit);
        return TRUE;
    case EM_EMPTYUNDOBUFFER:
        edit->canUndo = false;
        // Ended together with the undo copy; otherwise the next typed character would continue the
        // run without saving a state to go back to.
        edit->typing = false;
        return 0;
    case WM_COPY:
        Copy(window, *edit);
        return 0;
    case WM_CUT:
        Copy(window, *edit);
        edit->typing = false;
        ReplaceSelection(window, *edit, u"", false);
        return 0;
    case WM_CLEAR:
        edit->typing = false;
        ReplaceSelection(window, *edit, u"", false);
        return 0;
    case WM_PASTE:
        Paste(window, *edit);
        return 0;
    case WM_KEYDOWN:
        return KeyDown(window, *edit, wParam) ? 0 : DefWindowProcW(window, message, wParam, lParam);
    case WM_CHAR:
        Character(window, *edit, char16_t(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != window)
            SetFocus(window);
        // The focus change runs handlers of other windows, which may destroy this one.
        if (!IsWindow(window))
            return 0;
        const size_t position = PositionAt(window, *edit, GET_X_LPARAM(lParam));
        if (message == WM_LBUTTONDBLCLK) { // a double click selects everything
            edit->anchor = 0;
            edit->caret = edit->text.size();
            SelectionMoved(window, *edit);
            return 0;
        }
        MoveCaret(window, *edit, position, (wParam & MK_SHIFT) != 0);
        // With the capture, moves outside the window still arrive here and extend the selection.
        SetCapture(window);
        edit->selecting = true;
        return 0;
    }
    case WM_MOUSEMOVE:
        if (edit->selecting)
            MoveCaret(window, *edit, PositionAt(window, *edit, GET_X_LPARAM(lParam)), true);
        return 0;
    case WM_LBUTTONUP:
        if (edit->selecting) {
            // Cleared before ReleaseCapture, which itself sends WM_CAPTURECHANGED to this window.
            edit->selecting = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // When another window takes the capture no button release arrives here, so the mouse
        // selection has to end now.
        edit->selecting = false;
        return 0;
    case WM_SETFOCUS:
        InvalidateRect(window, nullptr, FALSE);
        NotifyParent(window, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // Characters typed after the focus comes back form a new undo step.
        edit->typing = false;
        InvalidateRect(window, nullptr, FALSE);
        NotifyParent(window, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
    case WM_SIZE:
        // A new width can hide the caret or leave empty space behind the text; enabling changes
        // only the colours.
        if (message == WM_SIZE)
            ScrollToCaret(window, *edit);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace Orlo::Win32
