/*
 * Shows a captured text value in a native Edit control and writes the user's typing back to it.
 * InvalidateAll carries text from the value to the window; Commit, or EN_UPDATE in a box that
 * commits on type, carries it the other way. WindowProc opens a capture on the value through
 * BeginGesture and commits before EndGesture closes it. m_syncing marks text the box writes
 * itself, so that it is not taken for typing, and m_focused decides whether a long path may be
 * shortened. The two classes at the end supply the value and choose when it is written.
 */
#include "gui/controls/text_edit_box.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/utf_conversion.h"
#include "gui/cursors.h"
#include "gui/window_layer.h"
#include "system/shell.h"
#include "win32/gdi.h"
#include "win32/standard_controls.h"
#include "win32/window.h"

namespace Orlo::GUI::Widgets {

using namespace Win32;

namespace {

constexpr UINT kReflectedColorEdit = 0xBC00 + WM_CTLCOLOREDIT;
// Windows asks for a read-only or disabled edit's colours with the static message instead of the
// edit one, so WindowProc handles both alike.
constexpr UINT kReflectedColorStatic = 0xBC00 + WM_CTLCOLORSTATIC;
constexpr int kIBeamCursor = 12;
// WM_CHAR delivers Ctrl with a letter as the letter's place in the alphabet, so C arrives as 3.
constexpr WPARAM kCtrlC = 3;

Core::CColor SystemColor(int index)
{
    const COLORREF color = GetSysColor(index);
    return {GetRValue(color), GetGValue(color), GetBValue(color)};
}

COLORREF ToColorRef(const Core::CColor& color)
{
    return RGB(color.red, color.green, color.blue);
}

} // namespace

CTextEditBoxBase::CTextEditBoxBase(DataModel::TICaptureValue<const char*>& value)
    : m_value(value), m_textColor(SystemColor(COLOR_WINDOWTEXT)),
      m_backgroundColor(SystemColor(COLOR_WINDOW)), m_textBackgroundColor(SystemColor(COLOR_WINDOW))
{
    if (auto* event = m_value.GetValueChangedEvent())
        event->AddListener(&m_valueChanged);
    CCursor cursor(GetSystemCursor(kIBeamCursor));
    SetCursor(&cursor);
    SetSize({75, 23});
}

CTextEditBoxBase::~CTextEditBoxBase()
{
    if (auto* event = m_value.GetValueChangedEvent())
        event->Disconnect(&m_valueChanged);
    DeleteBrush();
}

// The pointer refers to m_textBuffer and holds until the next GetText call, which InvalidateAll
// may also make.
const char* CTextEditBoxBase::GetText()
{
    HWND window = GetNativeHandle();
    const auto length = window ? int(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) : 0;
    // WM_GETTEXTLENGTH leaves out the terminator while WM_GETTEXT counts it in the buffer size,
    // hence the extra element. Without a window the buffer is a single zero and the result is an
    // empty string.
    std::vector<char16_t> text(std::size_t(length > 0 ? length : 0) + 1, u'\0');
    if (window)
        SendMessageW(window, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()));
    m_textBuffer = System::ToUTF8String(text.data());
    return m_textBuffer.c_str();
}

void CTextEditBoxBase::SetDisplayedText(const char* utf8)
{
    if (HWND window = GetNativeHandle()) {
        const std::u16string text = System::ToUTF16String(utf8 ? utf8 : "");
        SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

void CTextEditBoxBase::SelectAll()
{
    // The length is in UTF-8 bytes, while the control counts UTF-16 units. Bytes are never fewer
    // ("é" is 2 bytes, 1 unit), so the end reaches at least the end of the value's text, and the
    // control clamps any excess.
    if (const char* text = m_value.GetValue())
        SendMessageW(GetNativeHandle(), EM_SETSEL, 0, LPARAM(std::strlen(text)));
}

void CTextEditBoxBase::SetTextColor(const Core::CColor& color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    InvalidateAll();
}

void CTextEditBoxBase::SetBackgroundColor(const Core::CColor& color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    // The cached brush still has the old colour; the next colour message makes a new one. The text
    // background needs no such step, being passed to SetBkColor each time.
    DeleteBrush();
    InvalidateAll();
}

void CTextEditBoxBase::SetTextBackgroundColor(const Core::CColor& color)
{
    if (color == m_textBackgroundColor)
        return;
    m_textBackgroundColor = color;
    InvalidateAll();
}

bool CTextEditBoxBase::CreateInWidget(IWidget& parent)
{
    InitCommonControls();
    CreateSystemWindow(m_border ? WS_EX_CLIENTEDGE : 0, "Edit", nullptr,
                       WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL, &parent);
    HWND window = GetNativeHandle();
    if (!window)
        return false;
    // The font goes in before the text because ShownText measures with whatever font the window
    // reports.
    m_font.ApplyTo(window);
    SetTabStop(true);
    if (m_pathEllipsis) {
        // Setting the text raises EN_UPDATE, which could otherwise write the shortened path into
        // the value.
        m_syncing = true;
        SetDisplayedText(ShownText(m_value.GetValue()).c_str());
        m_syncing = false;
    } else {
        SetDisplayedText(m_value.GetValue());
    }
    return GetNativeHandle() != nullptr;
}

void CTextEditBoxBase::InvalidateAll()
{
    CWidget::InvalidateAll();
    if (m_syncing || !GetNativeHandle())
        return;
    m_syncing = true;
    const std::string shown = ShownText(m_value.GetValue());
    // Equal text is not set again, since WM_SETTEXT would throw away the caret position and
    // selection.
    if (shown != GetText())
        SetDisplayedText(shown.c_str());
    m_syncing = false;
}

void CTextEditBoxBase::SetPathEllipsis(bool pathEllipsis)
{
    if (pathEllipsis == m_pathEllipsis)
        return;
    m_pathEllipsis = pathEllipsis;
    InvalidateAll();
}

bool CTextEditBoxBase::FitsWidth(const std::u16string& text, int width)
{
    HWND window = GetNativeHandle();
    HDC dc = window ? GetDC(window) : nullptr;
    // With nothing to measure on, the text counts as fitting and is left whole.
    if (!dc)
        return true;
    const auto font = HGDIOBJ(SendMessageW(window, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(window, dc);
    return extent.cx <= width;
}

std::string CTextEditBoxBase::ShownText(const char* value)
{
    std::string text = value ? value : "";
    HWND window = GetNativeHandle();
    if (!m_pathEllipsis || m_focused || !window)
        return text;
    RECT client{};
    GetClientRect(window, &client);
    // The edit control's own margins on both sides.
    const int width = int(client.right - client.left) - 4;
    std::u16string whole = System::ToUTF16String(text.c_str());
    if (FitsWidth(whole, width))
        return text;
    // Characters go from the middle outwards, from both sides in turn, until the rest fits
    // beside the ellipsis: the fewest that do are found by a binary search over their count, since
    // measuring after each one was quadratic in the text's length.
    auto without = [&whole](size_t count) {
        // Ten characters start as 5 and 5; removing three gives 4 and 5, 4 and 4, then 3 and 4, so
        // "abcdefghij" becomes "abc...ghij".
        size_t head = whole.size() / 2;
        size_t tail = whole.size() - head;
        for (size_t i = 0; i < count && (head > 0 || tail > 0); ++i) {
            if (head >= tail && head > 0)
                --head;
            else
                --tail;
        }
        return whole.substr(0, head) + u"..." + whole.substr(whole.size() - tail);
    };
    // Removing none was ruled out above, so the search starts at 1. The upper bound itself is not
    // measured: if no smaller count fits, low ends at the full length and the bare ellipsis is
    // shown.
    size_t low = 1;
    size_t high = whole.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (FitsWidth(without(middle), width))
            high = middle;
        else
            low = middle + 1;
    }
    return System::ToUTF8String(without(low).c_str());
}

void CTextEditBoxBase::Commit()
{
    if (!m_dirty)
        return;
    // Cleared before the value is set, so a nested call finds nothing to commit. While the scope
    // is not running, the typed text is dropped instead of written.
    m_dirty = false;
    if (!IsScopeRunning())
        return;
    m_value.SetValue(GetText());
    // A value that reformats or refuses the text may not notify (same value); show its own form.
    InvalidateAll();
}

// Called on focus and again on each edit; m_capturing lets just the first call through, so every
// BeginCapture is paired with one EndCapture.
void CTextEditBoxBase::BeginGesture()
{
    if (m_capturing || !IsScopeRunning())
        return;
    m_capturing = true;
    m_value.BeginCapture();
}

// Does not ask whether the scope is running, so a capture opened earlier is still closed after the
// scope stops.
void CTextEditBoxBase::EndGesture()
{
    if (!m_capturing)
        return;
    m_capturing = false;
    m_value.EndCapture();
}

void CTextEditBoxBase::OnScopeSuspend()
{
    // Dropped first, so that losing the focus below has nothing to commit; the final InvalidateAll
    // then puts the value's own text back.
    m_dirty = false;
    EndGesture();
    // Keys typed into a stopped item's box would still reach the value.
    if (HasFocus())
        SetFocus(false);
    InvalidateAll();
}

void CTextEditBoxBase::DeleteBrush()
{
    if (m_backgroundBrush)
        DeleteObject(m_backgroundBrush);
    m_backgroundBrush = nullptr;
}

void CTextEditBoxBase::WindowProc(INativeEvent& event)
{
    m_font.FollowDpi(GetNativeHandle(), event.GetMessage());
    switch (event.GetMessage()) {
    case WM_SETFOCUS:
        // Set before InvalidateAll, because ShownText returns the whole text just when the box is
        // focused.
        m_focused = true;
        if (m_pathEllipsis)
            InvalidateAll(); // the whole text to edit
        BeginGesture();
        CWidget::WindowProc(event);
        event.SetResult(0);
        return;
    case WM_KILLFOCUS:
        // The order matters: the commit belongs inside the capture, and it must read the window
        // before m_focused is cleared and the path is shortened.
        Commit();
        EndGesture();
        m_focused = false;
        if (m_pathEllipsis)
            InvalidateAll();
        break;
    case WM_KEYDOWN:
        // Delete produces no WM_CHAR, so the edit is recorded here.
        if (event.GetWParam() == VK_DELETE) {
            m_dirty = true;
            BeginGesture();
        }
        break;
    case WM_PASTE:
        // What it reads from the clipboard (another program's text) may reach the model as typed:
        // nothing a skin runs on it leaves in the same input.
        System::TakeUserGesture();
        BeginGesture();
        break;
    case WM_CHAR:
        if (event.GetWParam() == VK_RETURN) {
            // The gesture ends and the next starts: the box keeps the focus.
            Commit();
            EndGesture();
            BeginGesture();
            // Enter is not passed on, as a single-line edit control would beep at it. Listeners
            // are notified after the commit, so they find the value already updated.
            event.SetResult(0);
            m_enterEvent.Notify();
            CWidget::InvalidateAll();
            return;
        }
        // Only the window is invalidated: re-reading the value here would undo what the user
        // typed into a box that commits on confirm.
        if (event.GetWParam() == VK_TAB) {
            event.SetResult(0);
            CWidget::InvalidateAll();
            return;
        }
        m_dirty = event.GetWParam() != kCtrlC;
        if (m_dirty)
            BeginGesture();
        CWidget::WindowProc(event);
        CWidget::InvalidateAll();
        return;
    // EN_UPDATE arrives once the control has changed its text, so GetText already includes the new
    // character. m_dirty stays set, and a later Commit writes the text again.
    case kReflectedCommand:
        // Never the text the box itself shows (a shortened path is not the value).
        if (HIWORD(event.GetWParam()) == EN_UPDATE && m_commitOnType && !m_syncing && IsScopeRunning())
            m_value.SetValue(GetText());
        break;
    case kReflectedColorEdit:
    case kReflectedColorStatic: {
        LRESULT result = 0;
        if (reinterpret_cast<HWND>(event.GetLParam()) == GetNativeHandle()) {
            if (auto dc = reinterpret_cast<HDC>(event.GetWParam())) {
                Win32::SetTextColor(dc, ToColorRef(m_textColor));
                SetBkColor(dc, ToColorRef(m_textBackgroundColor));
            }
            // The control paints with this brush after the message returns, so the box keeps
            // ownership and frees it later.
            if (!m_backgroundBrush)
                m_backgroundBrush = CreateSolidBrush(ToColorRef(m_backgroundColor));
            result = reinterpret_cast<LRESULT>(m_backgroundBrush);
        }
        event.SetResult(result);
        return;
    }
    case WM_PAINT:
        CWidget::WindowProc(event);
        // Painting is over, so the brush can go; the next colour message creates another.
        DeleteBrush();
        return;
    default:
        break;
    }
    CWidget::WindowProc(event);
}

} // namespace Orlo::GUI::Widgets

namespace Orlo::DataModel::GUIWidgets {

// The base constructor already uses m_control through its reference, so the holder must come first
// in the class's base list, whatever the order written here. Each change of the text goes straight
// to the value.
CGUISysStringEditBox::CGUISysStringEditBox(Objects::ICaptureString* object)
    : TControlHolder<Controls::CStringControl>(object), CTextEditBoxBase(m_control)
{
    SetCommitOnType(true);
}

CGUISysStringEditBox::~CGUISysStringEditBox() = default;

CGUISysParamTextEditBox::CGUISysParamTextEditBox(Objects::ICaptureParam* param)
    : TControlHolder<Controls::CParamTextControl>(param), CTextEditBoxBase(m_control)
{
    // Typing stays in the window until Enter or loss of focus commits it.
    SetCommitOnType(false);
}

CGUISysParamTextEditBox::~CGUISysParamTextEditBox() = default;

} // namespace Orlo::DataModel::GUIWidgets
