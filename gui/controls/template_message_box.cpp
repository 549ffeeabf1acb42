/*
 * Shows a modal message box built from a dialog template in memory. Layout measures the text and
 * the buttons in pixels and fills the item list, WriteTemplate turns that list into dialog units,
 * and ShowTemplateMessageBox creates the dialog and runs its message loop. The box object lives on
 * that function's stack, and the dialog reaches it through its user data. A click, the time-out or
 * a closer sets the result and the done flag, which ends the loop. ShowMessageBoxWithButtons joins
 * the labels beforehand and turns the answer into a button index.
 */
#include "gui/controls/template_message_box.h"

#include <algorithm>
#include <cstring>

#include "core/utf_conversion.h"
#include "gui/window_facade.h"
#include "gui/window_layer.h"
#include "win32/clipboard.h"
#include "win32/message_box.h"
#include "win32/standard_controls.h"

namespace Orlo::GUI {

using namespace Win32;

namespace {

constexpr UINT_PTR kTimeoutTimer = 3;
constexpr int kMaxLabels = 4;
constexpr size_t kMaxLabelBytes = 259;
constexpr size_t kMaxTextBytes = 65535;
constexpr size_t kMaxCaptionBytes = 1023;
// Up to four labels get the ids 23 to 26. The font loop in InitDialog and the switch in
// ShowMessageBoxWithButtons rely on this range.
constexpr int kFirstLabelId = 23;
constexpr int kIgnoredCommand = 8;
constexpr const char* kSeparator = "---------------------------\r\n";
constexpr WORD kNoCreationData = 0;
constexpr int kCaptionAndFrames = 40; // room for the title bar and the borders in the work area
constexpr int kMaxDialogUnits = 32767;

int Width(const RECT& r)
{
    return r.right - r.left;
}

int Height(const RECT& r)
{
    return r.bottom - r.top;
}

// Cuts a UTF-8 text to at most `bytes`, never inside a character.
std::string Cut(const char* text, size_t bytes)
{
    std::string result = text ? text : "";
    if (result.size() > bytes) {
        size_t end = bytes;
        // Steps back over continuation bytes until the cut falls before a lead byte. An "a"
        // followed by a two-byte letter, cut to 2 bytes, leaves just "a".
        while (end > 0 && (static_cast<unsigned char>(result[end]) & 0xC0) == 0x80)
            --end;
        result.resize(end);
    }
    return result;
}

RECT WorkArea()
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return monitor.rcWork;
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

std::vector<std::string> SplitLabels(const char* labels)
{
    std::vector<std::string> result;
    const std::string all = Cut(labels, kMaxLabelBytes);
    // An empty list tells Layout to make the single OK button.
    if (all.empty())
        return result;
    size_t start = 0;
    // "Yes\nNo" gives two labels and "Yes\n" gives "Yes" and an empty one. Whatever follows the
    // fourth label is dropped.
    while (int(result.size()) < kMaxLabels) {
        const size_t end = all.find('\n', start);
        result.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return result;
}

void AppendWord(std::vector<uint8_t>& bytes, WORD value)
{
    // Low byte first, as the dialog template expects its words.
    bytes.push_back(uint8_t(value & 0xFF));
    bytes.push_back(uint8_t(value >> 8));
}

void AppendText(std::vector<uint8_t>& bytes, const std::string& utf8)
{
    for (char16_t unit : System::ToUTF16String(utf8.c_str()))
        AppendWord(bytes, WORD(unit));
    AppendWord(bytes, 0);
}

template <class T> void AppendRecord(std::vector<uint8_t>& bytes, const T& record)
{
    // The bytes go in as they lie in memory, so T must have exactly the layout of the template's
    // record.
    const auto* raw = reinterpret_cast<const uint8_t*>(&record);
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

std::string WindowText(HWND window)
{
    // One more unit for the terminator; the text is then cut to the number of units really copied.
    std::u16string text(size_t(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return System::ToUTF8String(text);
}

CXDialogTemplate* TemplateOf(HWND dialog)
{
    // Null until InitDialog has stored the pointer, so callers must check it.
    return reinterpret_cast<CXDialogTemplate*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// The icon control paints its icon and answers nothing else.
LRESULT IconProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint runs even when there is no box to draw for: it validates the area, and
        // without it WM_PAINT would keep coming.
        HDC dc = BeginPaint(window, &paint);
        if (CXDialogTemplate* box = TemplateOf(GetParent(window)))
            DrawIcon(dc, 0, 0, box->icon);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
    case WM_NCDESTROY:
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return 0;
    }
}

void InitDialog(HWND dialog, CXDialogTemplate& box)
{
    // Stored first, because the calls below can send messages back to DialogProc, which finds the
    // box only through this pointer.
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
    if (HWND message = GetDlgItem(dialog, CXDialogTemplate::kTextId))
        SendMessageW(message, WM_SETFONT, WPARAM(box.font), 0);
    // Covers IDOK as well as the label ids up to 26; ids without a control are skipped.
    for (int id = 1; id <= 26; ++id) {
        if (HWND control = GetDlgItem(dialog, id))
            SendMessageW(control, WM_SETFONT, WPARAM(box.font), 0);
    }
    if (HWND focus = GetDlgItem(dialog, box.focusId))
        SetFocus(focus);
    if (box.icon) {
        // From here on the control paints through IconProc, which takes the icon from the box.
        if (HWND icon = GetDlgItem(dialog, CXDialogTemplate::kIconId))
            SetWindowLongPtrW(icon, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&IconProc));
    }
    if (HWND parent = GetParent(dialog)) {
        RECT parentRect{}, dialogRect{};
        GetWindowRect(parent, &parentRect);
        GetWindowRect(dialog, &dialogRect);
        const int width = Width(dialogRect), height = Height(dialogRect);
        // Centred over the owner, yet kept on the work area: a tall box over a low owner would
        // put its title bar or its buttons off the screen.
        const RECT area = WorkArea();
        const int x = (parentRect.left + parentRect.right) / 2 - width / 2;
        const int y = (parentRect.top + parentRect.bottom) / 2 - height / 2;
        // The lower limit is applied last, so a box larger than the work area keeps its top left
        // corner in view and runs over at the right or the bottom.
        MoveWindow(dialog, std::max(int(area.left), std::min(x, int(area.right) - width)),
                   std::max(int(area.top), std::min(y, int(area.bottom) - height)), width, height, TRUE);
    }
    if (box.timeoutSeconds > 0) {
        // Held to the longest period a timer takes: a larger count of seconds would wrap round
        // to a short time-out.
        constexpr int kLongestSeconds = 0x7FFFFFFF / 1000;
        // The limit is 2147483 seconds, which gives 2147483000 milliseconds and still fits a
        // timer's period.
        SetTimer(dialog, kTimeoutTimer, UINT(std::min(box.timeoutSeconds, kLongestSeconds)) * 1000, nullptr);
    }
    SetForegroundWindow(dialog);
}

intptr_t DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        if (auto* box = reinterpret_cast<CXDialogTemplate*>(lParam))
            InitDialog(dialog, *box);
        // Returning 0 keeps the focus InitDialog has set; otherwise the dialog manager would
        // choose a control itself.
        return 0;
    }
    CXDialogTemplate* box = TemplateOf(dialog);
    // Messages sent before WM_INITDIALOG arrive while the pointer is not stored yet.
    if (!box)
        return 0;
    switch (message) {
    case WM_ERASEBKGND: {
        // Without a brush the dialog is erased in the standard way. With one, the whole client
        // area gets the button colour and then the part down to the end of the text gets the
        // background colour, which leaves the button row in a tone of its own.
        if (!box->backgroundBrush)
            return 0;
        RECT client{};
        GetClientRect(dialog, &client);
        FillRect(HDC(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
        RECT band = client;
        band.bottom = box->textRect.bottom;
        FillRect(HDC(wParam), &band, box->backgroundBrush);
        return 1;
    }
    case WM_CTLCOLORSTATIC:
        if (!box->backgroundBrush)
            return 0;
        SetBkColor(HDC(wParam), box->backgroundColour);
        SetTextColor(HDC(wParam), GetSysColor(COLOR_WINDOWTEXT));
        // The message gets the brush of the band it stands on, so its rectangle does not show.
        return reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, CXDialogTemplate::kTextId)
                   ? reinterpret_cast<intptr_t>(box->backgroundBrush)
                   : 0;
    case WM_COMMAND:
        // Only clicks choose: other notification codes of a button leave the box open.
        if (HIWORD(wParam) != BN_CLICKED || LOWORD(wParam) == kIgnoredCommand)
            return 1;
        // No button here has this id, so it comes from Escape or from closing the window. That
        // counts as OK when OK is the only button, and as -1 when there are labels to choose from.
        if (LOWORD(wParam) == IDCANCEL)
            box->result = (box->closeFlags & 0x10) ? IDOK : -1;
        else
            box->result = LOWORD(wParam);
        // The dialog is not destroyed here; the loop in ShowTemplateMessageBox sees the flag and
        // does it.
        box->done = true;
        return 1;
    case WM_TIMER:
        if (wParam != kTimeoutTimer)
            return 0;
        // A window timer repeats until it is killed.
        KillTimer(dialog, kTimeoutTimer);
        box->result = -1;
        box->done = true;
        return 1;
    default:
        return 0;
    }
}

void CopyToClipboard(HWND dialog, const std::string& text)
{
    if (!OpenClipboard(dialog))
        return;
    EmptyClipboard();
    // The extra byte holds the terminator.
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1)) {
        if (void* data = GlobalLock(block)) {
            std::memcpy(data, text.c_str(), text.size() + 1);
            GlobalUnlock(block);
            // Once the clipboard has accepted the block, the system owns it. It may be freed here
            // only when the call fails.
            if (!SetClipboardData(CF_TEXT, block))
                GlobalFree(block);
        } else {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}

} // namespace

CXDialogItem::CXDialogItem(DWORD style, const RECT& pixels, WORD id, WORD classAtom, const char* text)
    : style(style), pixels(pixels), id(id), classAtom(classAtom), text(text ? text : "")
{
}

CXDialogTemplate::CXDialogTemplate() = default;

CXDialogTemplate::~CXDialogTemplate()
{
    // Unties the closer first, or it would keep a pointer to a box that is gone.
    SetCloser(nullptr);
    if (icon)
        DestroyIcon(icon);
    if (font)
        DeleteObject(font);
    if (backgroundBrush)
        DeleteObject(backgroundBrush);
}

int CXDialogTemplate::TextWidth(HDC dc, const std::u16string& label) const
{
    SIZE extent{};
    GetTextExtentPoint32W(dc, label.c_str(), int(label.size()), &extent);
    return extent.cx;
}

void CXDialogTemplate::AddItem(DWORD style, const RECT& pixels, WORD id, WORD classAtom, const char* itemText)
{
    // An item beyond the limit is dropped without notice.
    if (int(items.size()) < kMaxItems)
        items.push_back(std::make_unique<CXDialogItem>(style, pixels, id, classAtom, itemText));
}

bool CXDialogTemplate::Layout(const char* messageText, const char* captionText, unsigned style,
                              const char* buttonLabels)
{
    // The order of the steps matters: the font is needed to measure, the icon shifts the text, and
    // the row of buttons goes below both and may widen the box. Fails only when there is no screen
    // device context.
    text = Cut(messageText, kMaxTextBytes);
    caption = Cut(captionText ? captionText : "Error", kMaxTextBytes);

    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // Windows with a major version of 6 or higher gets the two-tone look, with the buttons at the
    // right.
    twoTone = GetVersionExW(&version) && version.dwMajorVersion > 5;
    if (twoTone) {
        rightAlignButtons = true;
        backgroundColour = GetSysColor(COLOR_WINDOW);
        backgroundBrush = CreateSolidBrush(backgroundColour);
    }

    const LONG units = GetDialogBaseUnits();
    baseX = LOWORD(DWORD(units));
    baseY = HIWORD(DWORD(units));
    // Dialog units are converted to pixels, 4 to baseX across and 8 to baseY down. With a base of
    // 8 by 16, a button is at least 76 wide and 24 high; the two-tone look makes that 88 and 26.
    minButtonWidth = MulDiv(38, baseX, 4);
    buttonHeight = MulDiv(12, baseY, 8);
    extraWidth = MulDiv(13, baseX, 4);
    if (twoTone) {
        minButtonWidth += MulDiv(6, baseX, 4);
        buttonHeight += MulDiv(1, baseY, 8);
    }
    checkHeight = MulDiv(10, baseY, 8);

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    font = CreateFontIndirectW(&metrics.lfMessageFont);
    HDC dc = GetDC(nullptr);
    if (!dc)
        return false;
    // Restored before the release below, so that the font is no longer selected when the
    // destructor deletes it.
    const int saved = SaveDC(dc);
    SelectObject(dc, font);

    // The text, at most half the screen wide (less the icon).
    const int halfScreen = GetSystemMetrics(SM_CXSCREEN) / 2;
    // With a screen 1920 wide the two-tone box starts at 950, and an icon 32 wide takes 48 of
    // that, leaving 902.
    int maxWidth = twoTone ? halfScreen - 10 : halfScreen + 80;
    const unsigned iconBits = style & 0xF0;
    if (iconBits)
        maxWidth -= GetSystemMetrics(SM_CXICON) + 16;
    std::u16string wideText = System::ToUTF16String(text.c_str());
    const auto measure = [&](const std::u16string& shown) {
        RECT r{0, 0, maxWidth, maxWidth};
        // DT_CALCRECT draws nothing: it sets the rectangle to the height of the wrapped text and
        // the width of its widest line.
        DrawTextW(dc, shown.c_str(), int(shown.size()), &r,
                  DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        return r;
    };
    textRect = measure(wideText);
    RECT lineRect{0, 0, maxWidth, maxWidth};
    const int lineHeight = DrawTextW(dc, u"My", 2, &lineRect, DT_CALCRECT | DT_NOPREFIX);
    // The box must fit the work area with its buttons: a longer message is cut, a mark on the line
    // after the last one shown.
    const int chrome = (twoTone ? 61 : 29) + 26 + buttonHeight + kCaptionAndFrames;
    // With the two-tone look and buttons 26 high, 61 + 26 + 26 + 40 = 153 pixels are taken, so a
    // work area 1040 high leaves 887 for the text. One line is allowed however small the area is.
    const int maxTextHeight = std::max(lineHeight, Height(WorkArea()) - chrome);
    if (Height(textRect) > maxTextHeight) {
        const auto cutAt = [&](size_t length) {
            std::u16string shown = wideText.substr(0, length);
            // Line breaks at the end are removed, so the mark stands directly below the last text
            // and not after blank lines.
            while (!shown.empty() && (shown.back() == u'\n' || shown.back() == u'\r'))
                shown.pop_back();
            return shown + u"\n\u2026";
        };
        size_t fits = 0, tooLong = wideText.size();
        // A binary search that keeps a length that fits below one that is too long, until they are
        // neighbours. The whole text is known to be too long, and even 65535 units need only about
        // 16 measurements.
        while (tooLong - fits > 1) {
            const size_t middle = fits + (tooLong - fits) / 2;
            if (Height(measure(cutAt(middle))) <= maxTextHeight)
                fits = middle;
            else
                tooLong = middle;
        }
        // Whole lines where there are any; never half of a surrogate pair.
        const size_t lineEnd = wideText.rfind(u'\n', fits);
        // For "ab\ncdef" with 5 units fitting, the break at 2 wins and only "ab" is shown. A break
        // at position 0 is not used, as it would leave no text.
        if (lineEnd != std::u16string::npos && lineEnd > 0)
            fits = lineEnd;
        if (fits > 0 && wideText[fits - 1] >= 0xD800 && wideText[fits - 1] < 0xDC00)
            --fits;
        wideText = cutAt(fits);
        textRect = measure(wideText);
    }
    // Only the control gets the shortened text. The text member keeps the longer one, and
    // GetCopyText copies from there.
    const std::string shownText = System::ToUTF8String(wideText.c_str());
    // The text was measured from 0, so moving the left edge to 16 and the right by 28 makes the
    // rectangle 12 wider than the text.
    textRect.left = 16;
    textRect.right += 28;
    const int textHeight = Height(textRect);
    textRect.top = twoTone ? 32 : 16;
    // Comes to the text height plus 61 in the two-tone look and plus 29 otherwise, the same
    // figures the height limit above counts with. Change them together.
    textRect.bottom = textRect.top + textHeight + (twoTone ? 61 - 32 : 29 - 16);
    dialogRect = {0, 0, Width(textRect) + 16, Height(textRect) + 16};
    if (twoTone)
        dialogRect.right += 16;
    if (Height(dialogRect) < 70)
        dialogRect.bottom = 70;

    RECT iconRect{};
    if (iconBits) {
        // Icon bits other than the three named here give the exclamation mark.
        const char16_t* name = iconBits == 0x10   ? IDI_HAND
                               : iconBits == 0x20 ? IDI_QUESTION
                               : iconBits == 0x40 ? IDI_ASTERISK
                                                  : IDI_EXCLAMATION;
        icon = LoadIconW(nullptr, name);
        const int margin = twoTone ? 24 : 8;
        // With an icon 32 wide and the two-tone margin of 24 the shift is 56, so the text starts
        // at 72 instead of 16.
        const int shift = GetSystemMetrics(SM_CXICON) + margin;
        textRect.left += shift;
        textRect.right += shift;
        dialogRect.right = textRect.right + 8 + (twoTone ? 16 : 0);
        iconRect = {margin, margin, margin + GetSystemMetrics(SM_CXICON) + 2,
                    margin + GetSystemMetrics(SM_CYICON) + 2};
        AddItem(0x50000000, iconRect, kIconId, kStaticAtom, "");
        // Text of several lines starts level with the icon's top; a single line stays lower,
        // beside the icon. The height of the rectangle is kept.
        if (twoTone && textHeight > lineHeight) {
            const int height = Height(textRect);
            textRect.top = iconRect.top;
            textRect.bottom = textRect.top + height;
        }
    }
    AddItem(0x50000000, textRect, kTextId, kStaticAtom, shownText.c_str());

    // The row of buttons.
    std::vector<std::string> labels = SplitLabels(buttonLabels);
    std::vector<int> widths;
    const bool standard = labels.empty();
    if (standard) {
        labels.push_back("OK");
        // Makes closing the box count as OK in DialogProc.
        closeFlags = 0x10;
    }
    for (const std::string& label : labels)
        widths.push_back(std::max(minButtonWidth, TextWidth(dc, System::ToUTF16String(label.c_str())) + 20));
    RestoreDC(dc, saved);
    ReleaseDC(nullptr, dc);

    // Gaps of 6 between the buttons: two of 88 make a row of 182.
    int rowWidth = 6 * (int(widths.size()) - 1);
    for (int width : widths)
        rowWidth += width;
    // Without an icon its rectangle is empty with a bottom of 0, so the text decides.
    int rowTop = std::max(iconRect.bottom, textRect.bottom) + 5;
    if (icon || backgroundBrush)
        rowTop += 9;
    dialogRect.bottom = rowTop + buttonHeight + 12;
    // Many or long labels can make the row wider than the text; this leaves 16 on either side of
    // it.
    dialogRect.right = std::max(int(dialogRect.right), rowWidth + 32);
    int x = rightAlignButtons ? dialogRect.right - rowWidth - 16 : (Width(dialogRect) - rowWidth) / 2;
    for (size_t i = 0; i < labels.size(); ++i) {
        const WORD id = standard ? WORD(IDOK) : WORD(kFirstLabelId + int(i));
        const DWORD buttonStyle = i == 0 ? 0x50010001 : 0x50010000;
        // The first button gets the focus when the dialog opens.
        if (i == 0)
            focusId = id;
        AddItem(buttonStyle, {x, rowTop, x + widths[i], rowTop + buttonHeight}, id, kButtonAtom,
                labels[i].c_str());
        x += widths[i] + 6;
    }
    return true;
}

HLOCAL CXDialogTemplate::WriteTemplate()
{
    // Dialog units are 16-bit: past them a size would wrap negative.
    auto toUnits = [](long long v) {
        return short(std::clamp<long long>(v, -kMaxDialogUnits - 1, kMaxDialogUnits));
    };
    // The product is computed in 64 bits, so it cannot overflow before the clamp. With a baseX of
    // 8, 400 pixels become 200 units.
    auto toX = [&](int v) { return toUnits(v * 4LL / baseX); };
    auto toY = [&](int v) { return toUnits(v * 8LL / baseY); };
    std::vector<uint8_t> bytes;
    DLGTEMPLATE header{};
    header.style = dialogStyle;
    // Must match the number of records written below, as the system reads exactly that many.
    header.cdit = WORD(items.size());
    header.cx = toX(Width(dialogRect));
    header.cy = toY(Height(dialogRect));
    AppendRecord(bytes, header);
    AppendWord(bytes, 0); // no menu
    AppendWord(bytes, 0); // the dialog class
    AppendText(bytes, Cut(caption.c_str(), kMaxCaptionBytes));
    for (const auto& item : items) {
        // Each item record has to start on a 4-byte boundary, and the texts before it can have any
        // length.
        while (bytes.size() % 4)
            bytes.push_back(0);
        item->x = toX(item->pixels.left);
        item->y = toY(item->pixels.top);
        item->cx = toX(Width(item->pixels));
        item->cy = toY(Height(item->pixels));
        DLGITEMTEMPLATE record{item->style, item->exStyle, item->x, item->y, item->cx, item->cy, item->id};
        AppendRecord(bytes, record);
        // Says that the next word is a class atom and not the start of a class name.
        AppendWord(bytes, 0xFFFF);
        AppendWord(bytes, item->classAtom);
        AppendText(bytes, item->text);
        AppendWord(bytes, kNoCreationData);
    }
    // The caller owns the block and frees it with LocalFree; null means it could not be allocated
    // or locked.
    HLOCAL memory = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, bytes.size());
    if (!memory)
        return nullptr;
    void* data = LocalLock(memory);
    if (!data) {
        LocalFree(memory);
        return nullptr;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    LocalUnlock(memory);
    return memory;
}

std::string CXDialogTemplate::GetCopyText(HWND dialog) const
{
    // Title, message and button labels, divided by separator lines. Each part has its own limit in
    // bytes, and the whole is cut once more at the end.
    std::string copy = kSeparator;
    copy += Cut(WindowText(dialog).c_str(), 1000);
    copy += "\r\n";
    copy += kSeparator;
    copy += Cut(text.c_str(), 4000);
    copy += "\r\n";
    copy += kSeparator;
    // Template order: the first control is the topmost child, GW_HWNDNEXT goes down.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[16]{};
        GetClassNameA(child, name, sizeof name);
        std::string className = name;
        std::transform(className.begin(), className.end(), className.begin(),
                       [](char c) { return char(std::tolower(c)); });
        // Passes over the icon and the message, which are static controls.
        if (className != "button")
            continue;
        std::string label = WindowText(child);
        // Removes the marks for access keys: "&Yes" is copied as "Yes".
        label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
        copy += label + "   ";
    }
    copy += "\r\n";
    copy += kSeparator;
    return Cut(copy.c_str(), 8191);
}

void CMessageBoxCloser::Close()
{
    // Does nothing when the box has already ended, since ending clears this pointer.
    if (m_box)
        m_box->EndCancelled(); // unties the box
}

void CXDialogTemplate::SetCloser(CMessageBoxCloser* closer)
{
    // The two objects point at each other, so both sides change together: the old closer lets go
    // of this box before the new one is tied to it.
    if (m_closer)
        m_closer->m_box = nullptr;
    m_closer = closer;
    if (m_closer) {
        if (m_closer->m_box)
            m_closer->m_box->SetCloser(nullptr); // a closer ends one box: the newest
        m_closer->m_box = this;
    }
}

void CXDialogTemplate::EndCancelled()
{
    SetCloser(nullptr);
    // The first outcome stands: a box that has been answered keeps its result.
    if (done)
        return;
    result = -1;
    done = true;
    if (dialog && IsWindow(dialog)) {
        KillTimer(dialog, kTimeoutTimer);
        // The message itself does nothing, but it makes WaitMessage return so that the loop sees
        // the flag.
        PostMessageW(dialog, WM_NULL, 0, 0); // wakes the box's loop when it waits
    }
}

int ShowTemplateMessageBox(HWND owner, const char* text, const char* caption, unsigned style,
                           const char* buttonLabels, int timeoutSeconds, CMessageBoxCloser* closer)
{
    // Layout and dialog both work in unscaled pixels, so the scope has to cover everything from
    // measuring to the end of the loop.
    CThreadDpiAwarenessScope unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    if (!owner)
        owner = GetActiveDialogParent();
    CXDialogTemplate box;
    box.timeoutSeconds = timeoutSeconds;
    if (!box.Layout(text, caption, style, buttonLabels))
        return -1;
    HLOCAL memory = box.WriteTemplate();
    if (!memory)
        return 2;
    // Frees the template on each way out from here on, also when the dialog cannot be created.
    struct CFree
    {
        HLOCAL memory;
        ~CFree() { LocalFree(memory); }
    } freeTemplate{memory};

    MessageBeep(style & 0xF0);
    const auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(LocalLock(memory));
    // WM_INITDIALOG is handled inside this call, so the box must be laid out completely before it.
    HWND dialog = dialogTemplate ? CreateDialogIndirectParamW(nullptr, dialogTemplate, owner, &DialogProc,
                                                              reinterpret_cast<LPARAM>(&box))
                                 : nullptr;
    LocalUnlock(memory);
    if (!dialog)
        return -1;
    box.dialog = dialog;
    // Tied only after the window is known, as the closer needs it to wake the loop.
    box.SetCloser(closer);

    // EnableWindow returns FALSE when the window was enabled before. An owner that was already
    // disabled is not enabled at the end.
    const bool disabledOwner = owner && IsWindow(owner) && EnableWindow(owner, FALSE) == FALSE;
    auto finish = [&] {
        // The owner is enabled before the dialog goes, or Windows would activate some other window
        // instead.
        if (disabledOwner && IsWindow(owner))
            EnableWindow(owner, TRUE);
        if (IsWindow(dialog))
            DestroyWindow(dialog);
    };
    // Ends as soon as it is answered, even while messages keep coming (a busy timer would
    // otherwise hold it open for good); a dialog destroyed behind its back (its owner went) too.
    while (!box.done && IsWindow(dialog)) {
        MSG message;
        // Takes messages for all windows of the thread, so the others keep painting while the box
        // is open.
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        if (message.message == WM_QUIT) {
            // Posted again so that the loop outside this one also gets to see it and ends.
            PostQuitMessage(int(message.wParam));
            break;
        }
        // Caught here because the key goes to the focused button and not to the dialog. It is used
        // up and not passed on.
        if (message.message == WM_KEYDOWN && message.wParam == 'C' && GetKeyState(VK_CONTROL) < 0) {
            if (IsWindow(dialog))
                CopyToClipboard(dialog, box.GetCopyText(dialog));
            continue;
        }
        // Handles Tab, Enter and Escape for the dialog; only what it does not take is dispatched
        // as usual.
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    box.SetCloser(nullptr);
    finish();
    return box.result;
}

int ShowMessageBoxWithButtons(const CMessageBoxRequest& request)
{
    std::string labels;
    // A negative count becomes 0 and, like any empty list of labels, gives the single OK button.
    const int count = std::clamp(request.buttonCount, 0, kMaxLabels);
    for (int i = 0; i < count; ++i) {
        std::string label = request.buttons[i] ? request.buttons[i] : "";
        // The line break separates labels in the joined text, so one inside a label would make two
        // buttons of it.
        std::replace(label.begin(), label.end(), '\n', ' ');
        std::replace(label.begin(), label.end(), '\r', ' ');
        if (i > 0)
            labels += "\n";
        labels += label;
    }
    labels = Cut(labels.c_str(), kMaxLabelBytes);
    UINT flags = 0;
    switch (request.style) {
    case 1:
        flags = MB_ICONINFORMATION;
        break;
    case 2:
        flags = MB_ICONERROR;
        break;
    case 3:
        flags = MB_ICONWARNING;
        break;
    default:
        break;
    }
    const int answer = ShowTemplateMessageBox(
        request.parent, request.text, request.title, flags | 0x20000000, labels.c_str(),
        request.timeoutSeconds > 0 ? request.timeoutSeconds : 0, request.closer);
    // OK and the first label both give 0, and the other labels follow as 1 to 3. Everything else,
    // such as a closed box, a time-out or a box that could not be made, gives -1.
    switch (answer) {
    case 1:
    case 23:
        return 0;
    case 24:
        return 1;
    case 25:
        return 2;
    case 26:
        return 3;
    default:
        return -1;
    }
}

} // namespace Orlo::GUI
