/*
 * Turns a dialog template in memory into live windows and then runs the dialog's messages.
 * CreateDialogIndirectParamW parses the whole template first, converts dialog units to pixels,
 * creates the frame and then the controls, and only then sends WM_INITDIALOG. The caller's
 * procedure travels as the creation parameter into a per-window state, where DialogWindowProc
 * finds it for later messages and supplies defaults for what it leaves unanswered. Keyboard
 * handling depends on the child order set at creation and reports choices as WM_COMMAND. The
 * remaining functions are small helpers: rounding, memory blocks, a version answer and the system
 * icons.
 */
#include "win32/dialog_template.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "win32/cairo_bridge.h"
#include "win32/gdi.h"
#include "win32/message_box.h"
#include "win32/standard_controls.h"
#include "win32/standard_controls_internal.h"

namespace Orlo::Win32 {

namespace Controls {

// Paints a filled shape in the icon's colour, then a white glyph over it. The width alone gives
// the size, so the rectangle is expected to be square. An icon value other than warning, error or
// question gets the blue "i".
void PaintSystemIcon(HDC dc, const RECT& r, UINT icon)
{
    cairo_surface_t* surface = CreateCairoSurfaceForDC(dc);
    if (!surface)
        return;
    cairo_t* cr = cairo_create(surface);
    // A fresh cairo context knows nothing of the DC's clipping, so it is carried over before
    // anything is drawn.
    ClipCairoToSystemRegion(dc, cr);
    const double size = r.right - r.left;
    const double cx = r.left + size / 2, cy = r.top + size / 2;
    const char* glyph = "i";
    if (icon == MB_ICONWARNING) {
        cairo_move_to(cr, cx, r.top + 1);
        cairo_line_to(cr, r.right - 1, r.bottom - 2);
        cairo_line_to(cr, r.left + 1, r.bottom - 2);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.96, 0.76, 0.1);
        glyph = "!";
    } else {
        cairo_arc(cr, cx, cy, size / 2 - 1, 0, 2 * M_PI);
        if (icon == MB_ICONERROR) {
            cairo_set_source_rgb(cr, 0.85, 0.15, 0.15);
            glyph = "\xC3\x97"; // multiplication sign
        } else {
            cairo_set_source_rgb(cr, 0.15, 0.4, 0.85);
            glyph = icon == MB_ICONQUESTION ? "?" : "i";
        }
    }
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size * 0.6);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, glyph, &extents);
    // Text extents are relative to the pen position, so subtracting the bearing and half the
    // extent puts the ink itself, not the advance box, on the centre. The warning glyph sits
    // lower, where the triangle is wide: at size 32 by 3.84 pixels.
    cairo_move_to(cr, cx - extents.x_bearing - extents.width / 2,
                  cy + (icon == MB_ICONWARNING ? size * 0.12 : 0) - extents.y_bearing - extents.height / 2);
    cairo_show_text(cr, glyph);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace Controls

namespace {

constexpr const char16_t* kDialogClass = u"#32770";

struct CDialog
{
    DLGPROC proc = nullptr;
};

// The states are allocated once and never deleted, so no static destructor can take them away from
// a window that still gets messages while the process exits.
Controls::CStates<CDialog>& Dialogs()
{
    static auto* states = new Controls::CStates<CDialog>;
    return *states;
}

bool IsColourMessage(UINT message)
{
    return message >= 0x0132 && message <= 0x0138; // WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC
}

// Offers each message to the dialog's procedure first and falls back to the defaults below when it
// answers 0.
LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // This has to happen at WM_NCCREATE, the message that carries the creation parameter; the
        // lookup just below already relies on the state.
        Dialogs().Make(window).proc = create ? reinterpret_cast<DLGPROC>(create->lpCreateParams) : nullptr;
    }
    CDialog* dialog = Dialogs().Find(window);
    // Copied out of the state, so nothing here reads the state again after the procedure has run,
    // even if that call destroyed the window.
    DLGPROC proc = dialog ? dialog->proc : nullptr;
    // The window's last message: the procedure still sees it, then its state is dropped, whatever
    // it answered.
    if (message == WM_NCDESTROY) {
        if (proc)
            proc(window, message, wParam, lParam);
        Dialogs().Drop(window);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // The creation messages come before the procedure may see the dialog.
    const intptr_t answer =
        proc && message != WM_NCCREATE && message != WM_CREATE ? proc(window, message, wParam, lParam) : 0;
    // For these messages 0 is a real answer too (no brush, or no focus wanted), so it goes back as
    // it is instead of falling through to the defaults.
    if (IsColourMessage(message) || message == WM_INITDIALOG || answer)
        return answer;
    switch (message) {
    case WM_CLOSE:
        // Closing only reports IDCANCEL; destroying the window is left to the procedure. The
        // control handle is null when the dialog has no such button.
        SendMessageW(window, WM_COMMAND, WPARAM(IDCANCEL), LPARAM(GetDlgItem(window, IDCANCEL)));
        return 0;
    case WM_ERASEBKGND: {
        RECT r{};
        GetClientRect(window, &r);
        FillRect(HDC(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterDialogClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The templates name their controls by these classes, so they must be registered before
        // the first item is created.
        RegisterStandardControls();
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
        c.lpfnWndProc = DialogWindowProc;
        c.lpszClassName = kDialogClass;
        RegisterClassExW(&c);
    });
}

// Reads the templates' variable parts, checking every read against the end of what the header
// announces can reach (templates come from our own code, but a short one must not crash).
class CTemplateReader
{
public:
    CTemplateReader(const uint8_t* start, size_t limit) : m_start(start), m_at(start), m_end(start + limit) {}

    bool Ok() const { return m_ok; }
    template <class T> T Read()
    {
        T value{};
        if (!Need(sizeof(T)))
            return value;
        // Copied bytewise because fields in a template may lie at addresses that do not suit T's
        // alignment.
        std::memcpy(&value, m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }
    // A word 0xFFFF and an ordinal, or a zero-terminated UTF-16 string (zero alone: nothing).
    void ReadNameOrOrdinal(WORD& ordinal, std::u16string& name)
    {
        ordinal = 0;
        name.clear();
        WORD first = Read<WORD>();
        if (first == 0xFFFF) {
            ordinal = Read<WORD>();
            return;
        }
        // A failed read also yields 0, so a string cut off at the limit ends the loop just as its
        // terminator does.
        while (m_ok && first != 0) {
            name.push_back(char16_t(first));
            first = Read<WORD>();
        }
    }
    void AlignTo4()
    {
        // Alignment counts from the template's start, not from the memory address. Offset 26 skips
        // 2 bytes; offset 28 gives 4 % 4 and skips none.
        const size_t offset = size_t(m_at - m_start);
        Skip((4 - offset % 4) % 4);
    }
    void Skip(size_t bytes)
    {
        if (Need(bytes))
            m_at += bytes;
    }

private:
    bool Need(size_t bytes)
    {
        // The position only moves after this check, so the difference cannot be negative. A
        // failure sticks: later reads fail as well and return zeros, which lets the caller parse
        // everything and ask Ok() once.
        if (size_t(m_end - m_at) < bytes)
            m_ok = false;
        return m_ok;
    }

    const uint8_t* m_start;
    const uint8_t* m_at;
    const uint8_t* m_end;
    bool m_ok = true;
};

// One parsed item. Its class is given either by classAtom or by className, and the other stays
// empty.
struct CItem
{
    DLGITEMTEMPLATE header;
    WORD classAtom = 0;
    std::u16string className;
    std::u16string text;
};

// Null for an unknown atom, which makes the creation of the whole dialog fail.
const char16_t* ClassOfAtom(WORD atom)
{
    switch (atom) {
    case kButtonAtom:
        return u"Button";
    case kEditAtom:
        return u"Edit";
    case kStaticAtom:
        return u"Static";
    default:
        return nullptr;
    }
}

// The tab stops of a dialog in their order (template order), usable ones only.
std::vector<HWND> TabStops(HWND dialog)
{
    std::vector<HWND> stops;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const DWORD style = DWORD(GetWindowLongW(child, GWL_STYLE));
        if ((style & WS_TABSTOP) && IsWindowVisible(child) && IsWindowEnabled(child))
            stops.push_back(child);
    }
    return stops;
}

bool IsPushButton(HWND window)
{
    // Room for "Button" and its terminator with one to spare: a longer class name is cut at seven
    // characters and still cannot compare equal.
    char16_t name[8]{};
    GetClassNameW(window, name, 8);
    const DWORD type = DWORD(GetWindowLongW(window, GWL_STYLE)) & BS_TYPEMASK;
    return std::u16string(name) == u"Button" && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// Sends the same message a click would. It is synchronous, so the dialog may already be gone when
// this returns.
void SendCommand(HWND dialog, HWND control, int id)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(control));
}

} // namespace

HWND CreateDialogIndirectParamW(HINSTANCE, const DLGTEMPLATE* dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM initParam)
{
    if (!dialogTemplate || !proc)
        return nullptr;
    RegisterDialogClass();
    // Each item needs at least its header and three words; strings are bounded by the caption
    // and text limits of the callers (64 KiB each).
    const size_t limit =
        sizeof(DLGTEMPLATE) + 0x20000 + size_t(dialogTemplate->cdit) * (sizeof(DLGITEMTEMPLATE) + 0x20000);
    // The limit grows with the item count: for two items it is 3 * (18 + 131072) = 393270 bytes.
    CTemplateReader reader(reinterpret_cast<const uint8_t*>(dialogTemplate), limit);
    const auto header = reader.Read<DLGTEMPLATE>();
    WORD ordinal = 0;
    std::u16string menu, className, caption, face;
    reader.ReadNameOrOrdinal(ordinal, menu);
    reader.ReadNameOrOrdinal(ordinal, className);
    reader.ReadNameOrOrdinal(ordinal, caption);
    // Size and face are present only with this flag. They are read to get past them; the unit
    // conversion below uses the system font.
    if (header.style & DS_SETFONT) {
        reader.Read<WORD>();
        reader.ReadNameOrOrdinal(ordinal, face);
    }
    // Every item is parsed before any window exists, so a broken template fails without leaving
    // something to tear down.
    std::vector<CItem> items(header.cdit);
    for (CItem& item : items) {
        reader.AlignTo4();
        item.header = reader.Read<DLGITEMTEMPLATE>();
        reader.ReadNameOrOrdinal(item.classAtom, item.className);
        reader.ReadNameOrOrdinal(ordinal, item.text);
        // A byte count and that much creation data, which is stepped over; the controls get a null
        // creation parameter.
        reader.Skip(reader.Read<WORD>());
    }
    if (!reader.Ok())
        return nullptr;

    const LONG units = GetDialogBaseUnits();
    const int baseX = LOWORD(DWORD(units)), baseY = HIWORD(DWORD(units));
    // Four horizontal units make one average character width, eight vertical ones the font height.
    // With a base of 7 by 15, a width of 50 becomes 87.5, rounded to 88, and a height of 14
    // becomes 26.
    auto toX = [&](int v) { return MulDiv(v, baseX, 4); };
    auto toY = [&](int v) { return MulDiv(v, baseY, 8); };
    // Held back so that the dialog does not appear before its controls exist and WM_INITDIALOG has
    // run; the template's own flag is consulted again at the end.
    const DWORD style = header.style & ~WS_VISIBLE;
    RECT frame{0, 0, toX(header.cx), toY(header.cy)};
    // The template gives the client area; this adds border and caption around it.
    AdjustWindowRectEx(&frame, style, FALSE, header.dwExtendedStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int x = toX(header.x), y = toY(header.y);
    if (header.style & DS_CENTER) {
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    HWND dialog = CreateWindowExW(header.dwExtendedStyle, kDialogClass, caption.c_str(), style, x, y, width,
                                  height, owner, nullptr, nullptr, reinterpret_cast<void*>(proc));
    if (!dialog)
        return nullptr;
    HWND firstTabStop = nullptr;
    for (const CItem& item : items) {
        // A class name takes precedence over the atom.
        const char16_t* itemClass =
            item.className.empty() ? ClassOfAtom(item.classAtom) : item.className.c_str();
        HWND control =
            itemClass ? CreateWindowExW(item.header.dwExtendedStyle, itemClass, item.text.c_str(),
                                        item.header.style | WS_CHILD, toX(item.header.x), toY(item.header.y),
                                        toX(item.header.cx), toY(item.header.cy), dialog,
                                        reinterpret_cast<HMENU>(uintptr_t(item.header.id)), nullptr, nullptr)
                      : nullptr;
        // One failed control gives up the whole dialog, so callers never receive a partly built
        // one.
        if (!control) {
            DestroyWindow(dialog);
            return nullptr;
        }
        // Template order: the first control stays on top.
        SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (!firstTabStop && (item.header.style & WS_TABSTOP))
            firstTabStop = control;
    }
    // The procedure may destroy the dialog while it handles this message, hence the IsWindow
    // checks from here on.
    if (SendMessageW(dialog, WM_INITDIALOG, WPARAM(firstTabStop), initParam) && firstTabStop &&
        IsWindow(dialog))
        SetFocus(firstTabStop);
    if (IsWindow(dialog) && (header.style & WS_VISIBLE))
        ShowWindow(dialog, SW_SHOW);
    return IsWindow(dialog) ? dialog : nullptr;
}

BOOL IsDialogMessageW(HWND dialog, MSG* message)
{
    if (!dialog || !message || !IsWindow(dialog) ||
        (message->hwnd != dialog && !IsChild(dialog, message->hwnd)))
        return FALSE;
    // These three keys have the same value as key code and as character. Their characters are
    // swallowed so that a key already handled as WM_KEYDOWN does not also reach the control as
    // text.
    if (message->message == WM_CHAR)
        return message->wParam == VK_RETURN || message->wParam == VK_ESCAPE || message->wParam == VK_TAB;
    if (message->message != WM_KEYDOWN)
        return FALSE;
    switch (message->wParam) {
    case VK_TAB: {
        // Collected anew for each press, since controls may have been hidden or disabled since the
        // last one.
        const std::vector<HWND> stops = TabStops(dialog);
        if (stops.empty())
            return TRUE;
        const bool back = GetKeyState(VK_SHIFT) < 0;
        // The list's size stands for "the focus is on no tab stop"; Tab then starts at the first
        // and Shift+Tab at the last.
        size_t at = stops.size();
        for (size_t i = 0; i < stops.size(); ++i)
            if (stops[i] == GetFocus())
                at = i;
        size_t next = 0;
        // Both directions wrap. With three stops, back from 0 gives (0 + 3 - 1) % 3 = 2; adding
        // the size first keeps the unsigned value from going below zero.
        if (at == stops.size())
            next = back ? stops.size() - 1 : 0;
        else
            next = back ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
        SetFocus(stops[next]);
        return TRUE;
    }
    case VK_RETURN: {
        HWND focus = GetFocus();
        if (focus && IsChild(dialog, focus) && IsPushButton(focus)) {
            SendCommand(dialog, focus, int(GetWindowLongPtrW(focus, GWLP_ID)));
            return TRUE;
        }
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (IsPushButton(child) &&
                (DWORD(GetWindowLongW(child, GWL_STYLE)) & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
                IsWindowEnabled(child)) {
                SendCommand(dialog, child, int(GetWindowLongPtrW(child, GWLP_ID)));
                return TRUE;
            }
        }
        SendCommand(dialog, GetDlgItem(dialog, IDOK), IDOK);
        return TRUE;
    }
    case VK_ESCAPE:
        SendCommand(dialog, GetDlgItem(dialog, IDCANCEL), IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

// Looks at direct children only; with duplicate ids the first in window order wins.
HWND GetDlgItem(HWND dialog, int id)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (int(GetWindowLongPtrW(child, GWLP_ID)) == id)
            return child;
    }
    return nullptr;
}

LONG GetDialogBaseUnits()
{
    // Measured once and kept, so a later change of the system font does not alter the units.
    static const LONG units = [] {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
        HDC dc = GetDC(nullptr);
        const int saved = SaveDC(dc);
        SelectObject(dc, font);
        const char16_t* letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        SIZE extent{};
        GetTextExtentPoint32W(dc, letters, 52, &extent);
        TEXTMETRICW text{};
        GetTextMetricsW(dc, &text);
        // Takes the font out of the DC again; it must not be selected any more when it is deleted
        // below.
        RestoreDC(dc, saved);
        ReleaseDC(nullptr, dc);
        DeleteObject(font);
        // Rounds the average over 52 letters: an extent of 390 gives 390 / 26 = 15, then 16 / 2 =
        // 8. The lower bound of 1 keeps dialog sizes from collapsing to zero.
        const int x = std::max(1, int((extent.cx / 26 + 1) / 2));
        const int y = std::max(1, int(text.tmHeight));
        return LONG(DWORD(WORD(x)) | (DWORD(WORD(y)) << 16));
    }();
    return units;
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // Halves away from zero, as Windows rounds.
    const int64_t product = int64_t(a) * b;
    int64_t rounded = product / c;
    const int64_t rest = product % c;
    // The division cut towards zero, so a remainder of at least half the divisor moves the result
    // one step outwards. 350 / 4 is 87 with rest 2, giving 88; -350 / 4 gives -88.
    if (2 * (rest < 0 ? -rest : rest) >= (c < 0 ? -int64_t(c) : int64_t(c)))
        rounded += (product < 0) != (c < 0) ? -1 : 1;
    return int(rounded);
}

// Built on the Global functions, as are lock, unlock and free here, so the handles belong
// together. The block is moveable whatever the flags say: the result is a handle to lock, not a
// pointer to the data.
HLOCAL LocalAlloc(UINT flags, size_t bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block && (flags & LMEM_ZEROINIT)) {
        if (void* data = GlobalLock(block)) {
            std::memset(data, 0, bytes);
            GlobalUnlock(block);
        }
    }
    return block;
}

void* LocalLock(HLOCAL memory)
{
    return GlobalLock(memory);
}

BOOL LocalUnlock(HLOCAL memory)
{
    return GlobalUnlock(memory);
}

HLOCAL LocalFree(HLOCAL memory)
{
    return GlobalFree(memory);
}

// The caller's size field is neither checked nor changed.
BOOL GetVersionExW(OSVERSIONINFOW* info)
{
    if (!info)
        return FALSE;
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 19045;
    info->dwPlatformId = 2;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

BOOL MessageBeep(UINT)
{
    return TRUE; // silent: the layer has no sound
}

namespace {

// A system icon handle stands for its message-box icon bits.
struct CSystemIcon
{
    UINT bits;
};

// The order must follow the icon identifiers 32513 to 32516, since LoadIconW indexes by them. A
// handle is the address of its entry here.
CSystemIcon g_icons[] = {{MB_ICONERROR}, {MB_ICONQUESTION}, {MB_ICONWARNING}, {MB_ICONINFORMATION}};

// Compares addresses without reading through the handle, so a foreign one simply yields null.
const CSystemIcon* IconOf(HICON icon)
{
    for (const auto& entry : g_icons)
        if (reinterpret_cast<const void*>(&entry) == reinterpret_cast<const void*>(icon))
            return &entry;
    return nullptr;
}

} // namespace

HICON LoadIconW(HINSTANCE instance, const char16_t* name)
{
    const auto id = reinterpret_cast<uintptr_t>(name);
    // The name is a number in a pointer's place and is never dereferenced. 32515 selects entry 2,
    // the warning icon.
    if (instance || id < 32513 || id > 32516)
        return nullptr;
    return reinterpret_cast<HICON>(&g_icons[id - 32513]);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    const CSystemIcon* system = IconOf(icon);
    if (!dc || !system)
        return FALSE;
    const int size = GetSystemMetrics(SM_CXICON);
    Controls::PaintSystemIcon(dc, {x, y, x + size, y + size}, system->bits);
    return TRUE;
}

// Nothing is freed, as the entries are static; the result only tells whether the handle is one of
// them.
BOOL DestroyIcon(HICON icon)
{
    return IconOf(icon) ? TRUE : FALSE;
}

} // namespace Orlo::Win32
