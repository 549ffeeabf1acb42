#include "win32/color_dialog.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "core/utf_conversion.h"
#include "win32/dialog_template.h"
#include "win32/gdi.h"

namespace Orlo::Win32 {

namespace {

struct SScript
{
    std::vector<COLORREF> colors;
    bool ok = false;
};

std::optional<SScript> g_script;
DWORD g_lastError = 0;
HWND g_dialog = nullptr;
COLORREF g_selection = CLR_INVALID;
std::u16string g_fontFace;

BOOL Fail(DWORD error)
{
    g_lastError = error;
    return FALSE;
}

void Select(const CHOOSECOLORW& request, COLORREF color)
{
    g_selection = color & 0xFFFFFF;
    if ((request.Flags & CC_ENABLEHOOK) && request.lpfnHook)
        request.lpfnHook(g_dialog, WM_COMMAND, 0, 0);
}

// --- The drawn dialog ---
//
// Colours are also kept as hue (0 to 239), luminance and saturation (0 to 240), the scale of the
// Windows dialog, so that a grey keeps the hue it was given.

constexpr const char16_t* kDialogClass = u"Orlo::Win32::ColorDialog";
constexpr int kHueMax = 239;
constexpr int kHlsMax = 240;

struct SHls
{
    int h = 0, l = 0, s = 0;
};

int HueToChannel(double m1, double m2, double hue)
{
    if (hue < 0)
        hue += kHlsMax;
    if (hue > kHlsMax)
        hue -= kHlsMax;
    double value = m1;
    if (hue < kHlsMax / 6.0)
        value = m1 + (m2 - m1) * hue / (kHlsMax / 6.0);
    else if (hue < kHlsMax / 2.0)
        value = m2;
    else if (hue < kHlsMax * 2 / 3.0)
        value = m1 + (m2 - m1) * (kHlsMax * 2 / 3.0 - hue) / (kHlsMax / 6.0);
    return std::clamp(int(std::lround(value * 255)), 0, 255);
}

COLORREF FromHls(const SHls& c)
{
    const double l = c.l / double(kHlsMax), s = c.s / double(kHlsMax);
    if (c.s == 0) {
        const int grey = std::clamp(int(std::lround(l * 255)), 0, 255);
        return RGB(grey, grey, grey);
    }
    const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    const double m1 = 2 * l - m2;
    return RGB(HueToChannel(m1, m2, c.h + kHlsMax / 3.0), HueToChannel(m1, m2, c.h),
               HueToChannel(m1, m2, c.h - kHlsMax / 3.0));
}

SHls ToHls(COLORREF color, int keepHue = 0)
{
    const double r = GetRValue(color) / 255.0, g = GetGValue(color) / 255.0, b = GetBValue(color) / 255.0;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    SHls c;
    c.l = int(std::lround((high + low) / 2 * kHlsMax));
    if (high == low) {
        c.h = keepHue; // a grey has no hue of its own
        return c;
    }
    const double delta = high - low;
    const double l = (high + low) / 2;
    c.s = int(std::lround((l <= 0.5 ? delta / (high + low) : delta / (2 - high - low)) * kHlsMax));
    double hue = r == high ? (g - b) / delta : g == high ? 2 + (b - r) / delta : 4 + (r - g) / delta;
    hue *= kHlsMax / 6.0;
    if (hue < 0)
        hue += kHlsMax;
    c.h = std::clamp(int(std::lround(hue)), 0, kHueMax);
    return c;
}

// What the keyboard works on, in Tab order.
enum EItem : int
{
    kBasic,
    kCustom,
    kField,
    kLumBar,
    kHueBox,
    kSatBox,
    kLumBox,
    kRedBox,
    kGreenBox,
    kBlueBox,
    kAddButton,
    kOkButton,
    kCancelButton,
    kItemCount
};

// The dialog while it is up; the window's user data points to it.
struct CDialog
{
    CHOOSECOLORW* request = nullptr;
    HWND window = nullptr;
    double scale = 1;
    COLORREF basic[48]{};
    COLORREF color = 0;
    SHls hls;
    int focus = kBasic;
    int basicCell = 0;
    int customCell = 0;
    int nextCustom = 0;
    int pressedButton = -1;
    int dragging = -1;    // kField or kLumBar while the left button drags there
    std::u16string typed; // digits typed into the focused number box
    bool done = false;
    bool ok = false;

    int Px(int units) const { return int(std::lround(units * scale)); }
    RECT Rect(int x, int y, int w, int h) const { return {Px(x), Px(y), Px(x + w), Px(y + h)}; }
    RECT BasicCell(int i) const { return Rect(10 + 24 * (i % 8), 24 + 20 * (i / 8), 20, 16); }
    RECT CustomCell(int i) const { return Rect(10 + 24 * (i % 8), 166 + 20 * (i / 8), 20, 16); }
    RECT Field() const { return Rect(214, 10, 180, 150); }
    RECT LumBar() const { return Rect(402, 10, 12, 150); }
    RECT Preview() const { return Rect(214, 168, 60, 58); }
    int secondLabelWidth = 0; // measured width of "Red:", "Green:" and "Blue:", the widest of them

    RECT NumberBox(int item) const
    {
        const int i = item - kHueBox;
        RECT box = Rect(i < 3 ? 318 : 392, 168 + 20 * (i % 3), 30, 18);
        if (i >= 3) {
            // The second column moves right as far as its labels need beside the first column.
            const int left = std::max<int>(box.left, Px(318 + 30 + 6 + 4) + secondLabelWidth);
            box.right += left - box.left;
            box.left = left;
        }
        return box;
    }
    RECT Button(int item) const
    {
        switch (item) {
        case kOkButton:
            return Rect(10, 236, 75, 23);
        case kCancelButton:
            return Rect(91, 236, 75, 23);
        default:
            return Rect(214, 236, 210, 23);
        }
    }
    SIZE ClientSize() const { return {std::max<LONG>(Px(434), NumberBox(kBlueBox).right + Px(10)), Px(270)}; }

    int NumberValue(int item) const
    {
        switch (item) {
        case kHueBox:
            return hls.h;
        case kSatBox:
            return hls.s;
        case kLumBox:
            return hls.l;
        case kRedBox:
            return GetRValue(color);
        case kGreenBox:
            return GetGValue(color);
        default:
            return GetBValue(color);
        }
    }

    void Changed()
    {
        InvalidateRect(window, nullptr, FALSE);
        if ((color & 0xFFFFFF) == g_selection)
            return;
        g_selection = color & 0xFFFFFF;
        // The hook hears each new colour once and reads it with GetChooseColorSelection.
        if ((request->Flags & CC_ENABLEHOOK) && request->lpfnHook)
            request->lpfnHook(window, WM_COMMAND, 0, 0);
    }
    void SetRgb(COLORREF rgb)
    {
        color = rgb & 0xFFFFFF;
        hls = ToHls(color, hls.h);
        Changed();
    }
    void SetHls(SHls value)
    {
        value.h = std::clamp(value.h, 0, kHueMax);
        value.l = std::clamp(value.l, 0, kHlsMax);
        value.s = std::clamp(value.s, 0, kHlsMax);
        hls = value;
        color = FromHls(hls);
        Changed();
    }
    void SetNumber(int item, int value)
    {
        SHls h = hls;
        int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
        switch (item) {
        case kHueBox:
            h.h = value;
            return SetHls(h);
        case kSatBox:
            h.s = value;
            return SetHls(h);
        case kLumBox:
            h.l = value;
            return SetHls(h);
        case kRedBox:
            r = std::clamp(value, 0, 255);
            break;
        case kGreenBox:
            g = std::clamp(value, 0, 255);
            break;
        default:
            b = std::clamp(value, 0, 255);
            break;
        }
        SetRgb(RGB(r, g, b));
    }
    void SetFocusItem(int item)
    {
        focus = (item + kItemCount) % kItemCount;
        typed.clear();
        InvalidateRect(window, nullptr, FALSE);
    }
    void AddCustom()
    {
        request->lpCustColors[nextCustom] = color;
        customCell = nextCustom;
        nextCustom = (nextCustom + 1) % 16;
        InvalidateRect(window, nullptr, FALSE);
    }
    void Activate(int item)
    {
        if (item == kAddButton)
            AddCustom();
        else if (item == kCancelButton)
            Finish(false);
        else
            Finish(true);
    }
    void Finish(bool confirmed)
    {
        if (!done) {
            done = true;
            ok = confirmed;
        }
    }
    // Moves a grid cursor of 8 columns and selects its swatch.
    void MoveCell(int& cell, int count, int dx, int dy, const COLORREF* colors)
    {
        const int column = std::clamp(cell % 8 + dx, 0, 7);
        const int row = std::clamp(cell / 8 + dy, 0, count / 8 - 1);
        cell = row * 8 + column;
        SetRgb(colors[cell]);
    }

    void PointAtField(int x, int y)
    {
        const RECT f = Field();
        const double fx = std::clamp(double(x - f.left) / std::max<LONG>(1, f.right - f.left - 1), 0.0, 1.0);
        const double fy = std::clamp(double(y - f.top) / std::max<LONG>(1, f.bottom - f.top - 1), 0.0, 1.0);
        SetHls({int(std::lround(fx * kHueMax)), hls.l, int(std::lround((1 - fy) * kHlsMax))});
    }
    void PointAtLum(int y)
    {
        const RECT bar = LumBar();
        const double fy = std::clamp(double(y - bar.top) / std::max<LONG>(1, bar.bottom - bar.top - 1), 0.0, 1.0);
        SetHls({hls.h, int(std::lround((1 - fy) * kHlsMax)), hls.s});
    }
};

CDialog* DialogOf(HWND window)
{
    return reinterpret_cast<CDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

bool Inside(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void Fill(HDC dc, const RECT& r, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void Frame(HDC dc, const RECT& r, COLORREF color, int width)
{
    Fill(dc, {r.left, r.top, r.right, r.top + width}, color);
    Fill(dc, {r.left, r.bottom - width, r.right, r.bottom}, color);
    Fill(dc, {r.left, r.top, r.left + width, r.bottom}, color);
    Fill(dc, {r.right - width, r.top, r.right, r.bottom}, color);
}

RECT Grow(const RECT& r, int by)
{
    return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}

void Text(HDC dc, const char16_t* text, RECT r, UINT format)
{
    DrawTextW(dc, text, -1, &r, format | DT_SINGLELINE | DT_NOPREFIX);
}

// Selects the dialog's font into dc; returns it for deleting, or null for the system font.
HFONT SelectDialogFont(HDC dc, const CDialog& d)
{
    if (g_fontFace.empty())
        return nullptr;
    LOGFONTW description{};
    description.lfHeight = -d.Px(12);
    description.lfWeight = FW_NORMAL;
    std::copy_n(g_fontFace.c_str(), std::min<size_t>(g_fontFace.size() + 1, 32), description.lfFaceName);
    HFONT font = CreateFontIndirectW(&description);
    SelectObject(dc, font);
    return font;
}

// Widest of the second column's labels in the dialog's font.
int MeasureSecondLabels(HWND window, const CDialog& d)
{
    HDC dc = GetDC(window);
    HFONT font = SelectDialogFont(dc, d);
    int widest = 0;
    for (const char16_t* label : {u"Red:", u"Green:", u"Blue:"}) {
        SIZE extent{};
        GetTextExtentPoint32W(dc, label, int(std::char_traits<char16_t>::length(label)), &extent);
        widest = std::max<int>(widest, extent.cx);
    }
    ReleaseDC(window, dc);
    if (font)
        DeleteObject(font);
    return widest;
}

constexpr COLORREF kFocusColor = RGB(0, 84, 153);

// The hue and saturation field at the current luminance's middle, as Windows draws it.
void PaintField(HDC dc, const CDialog& d)
{
    const RECT f = d.Field();
    const int w = f.right - f.left, h = f.bottom - f.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits)
        return;
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int y = 0; y < h; ++y) {
        const int s = int(std::lround((1 - double(y) / std::max(1, h - 1)) * kHlsMax));
        for (int x = 0; x < w; ++x) {
            const COLORREF c =
                FromHls({int(std::lround(double(x) / std::max(1, w - 1) * kHueMax)), kHlsMax / 2, s});
            pixels[y * w + x] =
                0xFF000000u | uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
        }
    }
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, f.left, f.top, w, h, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    // The cross hair at the selection.
    const int cx = f.left + int(std::lround(double(d.hls.h) / kHueMax * (w - 1)));
    const int cy = f.top + int(std::lround((1 - double(d.hls.s) / kHlsMax) * (h - 1)));
    const int arm = d.Px(6);
    Fill(dc, {cx - arm, cy - 1, cx - 2, cy + 1}, RGB(0, 0, 0));
    Fill(dc, {cx + 2, cy - 1, cx + arm, cy + 1}, RGB(0, 0, 0));
    Fill(dc, {cx - 1, cy - arm, cx + 1, cy - 2}, RGB(0, 0, 0));
    Fill(dc, {cx - 1, cy + 2, cx + 1, cy + arm}, RGB(0, 0, 0));
}

void PaintLumBar(HDC dc, const CDialog& d)
{
    const RECT bar = d.LumBar();
    const int h = bar.bottom - bar.top;
    for (int y = 0; y < h; ++y) {
        const int l = int(std::lround((1 - double(y) / std::max(1, h - 1)) * kHlsMax));
        Fill(dc, {bar.left, bar.top + y, bar.right, bar.top + y + 1}, FromHls({d.hls.h, l, d.hls.s}));
    }
    // The marker beside the bar.
    const int my = bar.top + int(std::lround((1 - double(d.hls.l) / kHlsMax) * (h - 1)));
    for (int i = 0; i < d.Px(5); ++i)
        Fill(dc, {bar.right + d.Px(3) + i, my - i, bar.right + d.Px(4) + i, my + i + 1}, RGB(0, 0, 0));
}

void PaintButton(HDC dc, const CDialog& d, int item, const char16_t* label)
{
    const RECT r = d.Button(item);
    const bool focused = d.focus == item;
    Fill(dc, r, focused ? kFocusColor : RGB(173, 173, 173));
    const int edge = focused ? 2 : 1;
    Fill(dc, Grow(r, -edge), d.pressedButton == item ? RGB(204, 228, 247) : RGB(225, 225, 225));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    Text(dc, label, r, DT_CENTER | DT_VCENTER);
}

void Paint(HDC dc, const CDialog& d)
{
    RECT client;
    GetClientRect(d.window, &client);
    Fill(dc, client, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    Text(dc, u"Basic colors:", d.Rect(10, 6, 190, 16), DT_LEFT | DT_VCENTER);
    Text(dc, u"Custom colors:", d.Rect(10, 148, 190, 16), DT_LEFT | DT_VCENTER);
    for (int i = 0; i < 48; ++i) {
        const RECT r = d.BasicCell(i);
        if ((d.color & 0xFFFFFF) == d.basic[i] || (d.focus == kBasic && i == d.basicCell))
            Frame(dc, Grow(r, 2), d.focus == kBasic && i == d.basicCell ? kFocusColor : RGB(0, 0, 0), 2);
        Frame(dc, r, RGB(128, 128, 128), 1);
        Fill(dc, Grow(r, -1), d.basic[i]);
    }
    for (int i = 0; i < 16; ++i) {
        const RECT r = d.CustomCell(i);
        if (d.focus == kCustom && i == d.customCell)
            Frame(dc, Grow(r, 2), kFocusColor, 2);
        Frame(dc, r, RGB(128, 128, 128), 1);
        Fill(dc, Grow(r, -1), d.request->lpCustColors[i] & 0xFFFFFF);
    }
    PaintField(dc, d);
    if (d.focus == kField)
        Frame(dc, Grow(d.Field(), 2), kFocusColor, 2);
    PaintLumBar(dc, d);
    if (d.focus == kLumBar)
        Frame(dc, Grow(d.LumBar(), 2), kFocusColor, 2);
    const RECT preview = d.Preview();
    Frame(dc, preview, RGB(0, 0, 0), 1);
    Fill(dc, Grow(preview, -1), d.color);
    const char16_t* labels[] = {u"Hue:", u"Sat:", u"Lum:", u"Red:", u"Green:", u"Blue:"};
    for (int item = kHueBox; item <= kBlueBox; ++item) {
        const RECT box = d.NumberBox(item);
        const int labelWidth = item >= kRedBox ? d.secondLabelWidth : d.Px(38);
        const RECT label{box.left - d.Px(4) - std::max(labelWidth, d.Px(38)), box.top, box.left - d.Px(4), box.bottom};
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        Text(dc, labels[item - kHueBox], label, DT_RIGHT | DT_VCENTER);
        Frame(dc, box, d.focus == item ? kFocusColor : RGB(122, 122, 122), d.focus == item ? 2 : 1);
        Fill(dc, Grow(box, d.focus == item ? -2 : -1), GetSysColor(COLOR_WINDOW));
        const std::u16string number = d.focus == item && !d.typed.empty()
                                          ? d.typed
                                          : System::ToUTF16String(std::to_string(d.NumberValue(item)).c_str());
        RECT inside = Grow(box, -d.Px(3));
        Text(dc, number.c_str(), inside, DT_RIGHT | DT_VCENTER);
    }
    PaintButton(dc, d, kAddButton, u"Add to Custom Colors");
    PaintButton(dc, d, kOkButton, u"OK");
    PaintButton(dc, d, kCancelButton, u"Cancel");
}

void OnKey(CDialog& d, WPARAM key)
{
    const bool shift = GetKeyState(VK_SHIFT) & 0x8000;
    int dx = 0, dy = 0;
    switch (key) {
    case VK_TAB:
        return d.SetFocusItem(d.focus + (shift ? -1 : 1));
    case VK_ESCAPE:
        return d.Finish(false);
    case VK_RETURN:
        return d.Activate(d.focus == kAddButton || d.focus == kCancelButton ? d.focus : kOkButton);
    case VK_SPACE:
        if (d.focus >= kAddButton)
            d.Activate(d.focus);
        return;
    case VK_LEFT:
        dx = -1;
        break;
    case VK_RIGHT:
        dx = 1;
        break;
    case VK_UP:
        dy = -1;
        break;
    case VK_DOWN:
        dy = 1;
        break;
    case VK_PRIOR:
        dy = -10;
        break;
    case VK_NEXT:
        dy = 10;
        break;
    case VK_BACK:
        if (d.focus >= kHueBox && d.focus <= kBlueBox && !d.typed.empty()) {
            d.typed.pop_back();
            d.SetNumber(d.focus, d.typed.empty() ? 0 : std::stoi(System::ToUTF8String(d.typed)));
        }
        return;
    default:
        return;
    }
    switch (d.focus) {
    case kBasic:
        return d.MoveCell(d.basicCell, 48, dx, std::clamp(dy, -1, 1), d.basic);
    case kCustom:
        return d.MoveCell(d.customCell, 16, dx, std::clamp(dy, -1, 1), d.request->lpCustColors);
    case kField:
        return d.SetHls({d.hls.h + dx, d.hls.l, d.hls.s - dy});
    case kLumBar:
        return d.SetHls({d.hls.h, d.hls.l - dy - dx, d.hls.s});
    case kHueBox:
    case kSatBox:
    case kLumBox:
    case kRedBox:
    case kGreenBox:
    case kBlueBox:
        d.typed.clear();
        return d.SetNumber(d.focus, d.NumberValue(d.focus) + dx - dy);
    default:
        // Arrows move between the buttons.
        if (dx || dy)
            d.SetFocusItem(kAddButton + ((d.focus - kAddButton + (dx + dy > 0 ? 1 : 2)) % 3));
        return;
    }
}

void OnChar(CDialog& d, char16_t c)
{
    if (d.focus < kHueBox || d.focus > kBlueBox || c < u'0' || c > u'9' || d.typed.size() >= 3)
        return;
    d.typed += c;
    d.SetNumber(d.focus, std::stoi(System::ToUTF8String(d.typed)));
}

void OnPress(CDialog& d, int x, int y)
{
    for (int i = 0; i < 48; ++i)
        if (Inside(Grow(d.BasicCell(i), 2), x, y)) {
            d.basicCell = i;
            d.SetFocusItem(kBasic);
            return d.SetRgb(d.basic[i]);
        }
    for (int i = 0; i < 16; ++i)
        if (Inside(Grow(d.CustomCell(i), 2), x, y)) {
            d.customCell = i;
            d.nextCustom = i;
            d.SetFocusItem(kCustom);
            return d.SetRgb(d.request->lpCustColors[i]);
        }
    if (Inside(d.Field(), x, y)) {
        d.SetFocusItem(kField);
        d.dragging = kField;
        SetCapture(d.window);
        return d.PointAtField(x, y);
    }
    if (Inside(Grow(d.LumBar(), d.Px(8)), x, y)) {
        d.SetFocusItem(kLumBar);
        d.dragging = kLumBar;
        SetCapture(d.window);
        return d.PointAtLum(y);
    }
    for (int item = kHueBox; item <= kBlueBox; ++item)
        if (Inside(d.NumberBox(item), x, y))
            return d.SetFocusItem(item);
    for (int item = kAddButton; item <= kCancelButton; ++item)
        if (Inside(d.Button(item), x, y)) {
            d.SetFocusItem(item);
            d.pressedButton = item;
            SetCapture(d.window);
            return;
        }
}

void OnRelease(CDialog& d, int x, int y)
{
    const int pressed = d.pressedButton;
    d.pressedButton = -1;
    d.dragging = -1;
    if (GetCapture() == d.window)
        ReleaseCapture();
    InvalidateRect(d.window, nullptr, FALSE);
    if (pressed >= 0 && Inside(d.Button(pressed), x, y))
        d.Activate(pressed);
}

LRESULT DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* d = DialogOf(window);
    if (!d)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_CLOSE:
        d->Finish(false);
        return 0;
    case WM_KEYDOWN:
        OnKey(*d, wParam);
        return 0;
    case WM_CHAR:
        OnChar(*d, char16_t(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        OnPress(*d, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONDBLCLK:
        OnPress(*d, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSEMOVE:
        if (d->dragging == kField)
            d->PointAtField(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        else if (d->dragging == kLumBar)
            d->PointAtLum(GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        OnRelease(*d, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        d->dragging = -1;
        d->pressedButton = -1;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HFONT font = SelectDialogFont(dc, *d);
        Paint(dc, *d);
        EndPaint(window, &ps);
        if (font)
            DeleteObject(font);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterDialogClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW dialogClass{};
        dialogClass.cbSize = sizeof dialogClass;
        dialogClass.lpfnWndProc = DialogProc;
        dialogClass.lpszClassName = kDialogClass;
        RegisterClassExW(&dialogClass);
    });
}

// Six rows of eight: five bands of hues from light to dark, then greys.
void FillBasicColors(COLORREF (&basic)[48])
{
    const int bands[5][2] = {{200, 240}, {160, 240}, {120, 240}, {80, 240}, {40, 240}};
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 8; ++column)
            basic[row * 8 + column] = FromHls({column * 30, bands[row][0], bands[row][1]});
    for (int column = 0; column < 8; ++column)
        basic[40 + column] = FromHls({0, column * kHlsMax / 7, 0});
}

BOOL RunDrawnDialog(CHOOSECOLORW& request)
{
    RegisterDialogClass();
    HWND owner = request.hwndOwner;
    if (owner && !IsWindow(owner))
        owner = nullptr;
    if (owner)
        owner = GetAncestor(owner, GA_ROOT);
    CDialog d;
    d.request = &request;
    FillBasicColors(d.basic);
    d.color = (request.Flags & CC_RGBINIT) ? request.rgbResult & 0xFFFFFF : 0;
    d.hls = ToHls(d.color);
    for (int i = 0; i < 48; ++i)
        if (d.basic[i] == d.color)
            d.basicCell = i;
    HWND window = CreateWindowExW(0, kDialogClass, u"Color", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 1, 1,
                                  owner, nullptr, nullptr, nullptr);
    if (!window)
        return Fail(CDERR_DIALOGFAILURE);
    d.window = window;
    d.scale = GetDpiForWindow(window) / 96.0;
    g_dialog = window;
    g_selection = d.color;
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(&d));
    d.secondLabelWidth = MeasureSecondLabels(window, d);
    const SIZE size = d.ClientSize();
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner)
        GetWindowRect(owner, &area);
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - size.cx) / 2,
                 area.top + (area.bottom - area.top - size.cy) / 2, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if ((request.Flags & CC_ENABLEHOOK) && request.lpfnHook)
        request.lpfnHook(window, WM_INITDIALOG, 0, LPARAM(&request));

    // The owner takes no input while the dialog is up (an owner of another thread stays as it is).
    HWND previousFocus = GetFocus();
    const bool disabledOwner =
        owner && IsWindowEnabled(owner) && EnableWindow(owner, FALSE) == FALSE && !IsWindowEnabled(owner);
    ShowWindow(window, SW_SHOW);
    SetFocus(window);

    // The dialog's loop: the thread's other windows keep being served.
    while (!d.done && IsWindow(window)) {
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        if (message.message == WM_QUIT) {
            PostQuitMessage(int(message.wParam)); // for the loop outside
            break;
        }
        // Keys typed anywhere in the thread go to the dialog while it is up.
        if ((message.message == WM_KEYDOWN || message.message == WM_CHAR) && message.hwnd != window &&
            !IsChild(window, message.hwnd)) {
            message.hwnd = window;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    const bool confirmed = d.done && d.ok;
    const COLORREF chosen = d.color;
    if (disabledOwner)
        EnableWindow(owner, TRUE);
    if (IsWindow(window)) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    g_dialog = nullptr;
    g_selection = CLR_INVALID;
    if (owner && IsWindow(owner)) {
        SetActiveWindow(owner);
        if (previousFocus && IsWindow(previousFocus))
            SetFocus(previousFocus);
    }
    if (!confirmed)
        return FALSE;
    request.rgbResult = chosen;
    return TRUE;
}
} // namespace

BOOL ChooseColorW(CHOOSECOLORW* request)
{
    g_lastError = 0;
    if (!request || request->lStructSize != sizeof(CHOOSECOLORW))
        return Fail(CDERR_STRUCTSIZE);
    if (!request->lpCustColors || g_dialog)
        return Fail(CDERR_INITIALIZATION);
    if (!g_script)
        return RunDrawnDialog(*request);
    const SScript script = *g_script;
    g_script.reset();

    g_dialog = CreateWindowExW(0, u"Static", u"Color", WS_POPUP, 0, 0, 1, 1, request->hwndOwner, nullptr,
                               nullptr, nullptr);
    if (!g_dialog)
        return Fail(CDERR_DIALOGFAILURE);
    g_selection = (request->Flags & CC_RGBINIT) ? request->rgbResult & 0xFFFFFF : 0;
    if ((request->Flags & CC_ENABLEHOOK) && request->lpfnHook)
        request->lpfnHook(g_dialog, WM_INITDIALOG, 0, LPARAM(request));
    for (COLORREF color : script.colors)
        Select(*request, color);
    const COLORREF chosen = g_selection;
    DestroyWindow(g_dialog);
    g_dialog = nullptr;
    g_selection = CLR_INVALID;
    if (!script.ok)
        return FALSE;
    request->rgbResult = chosen;
    return TRUE;
}

DWORD CommDlgExtendedError()
{
    return g_lastError;
}

COLORREF GetChooseColorSelection(HWND dialog)
{
    return dialog && dialog == g_dialog ? g_selection : CLR_INVALID;
}

void EndColorDialogs()
{
    if (g_dialog)
        PostMessageW(g_dialog, WM_CLOSE, 0, 0);
}

namespace Testing {

void SetColorDialogFontFace(const char16_t* face)
{
    g_fontFace = face ? face : u"";
}

void ScriptColorDialog(const std::vector<COLORREF>& colors, bool ok)
{
    g_script = SScript{colors, ok};
}

} // namespace Testing

} // namespace Orlo::Win32
