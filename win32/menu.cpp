/*
 * Keeps menus in one table for the process and runs pop-up menus in a modal loop. A handle is a
 * key into that table, and the functions that read or change items look it up under the table's
 * lock. TrackPopupMenu opens a window for the first level, takes the mouse and keyboard, and
 * passes messages to OnMessage, which opens further levels or records a choice. Painting copies
 * the items from the table again, so changes made while a menu is open show. The lock is not
 * recursive: code holding it must not call a function that takes it.
 */
#include "win32/menu.h"

#include <cairo.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/memory_share.h"
#include "core/utf_conversion.h"
#include "win32/standard_controls_internal.h"
#include "win32/window_internal.h"

namespace Orlo::Win32 {
namespace {

using Detail::EModalMessage;

constexpr const char16_t* kPopupClass = u"Orlo::Win32::Menu";
// PaintPopup draws the check mark and the arrow at fixed offsets that suit rows of 22, so
// kItemHeight cannot change without them.
constexpr int kItemHeight = 22, kSeparatorHeight = 9, kCheckColumn = 28, kArrowColumn = 24, kShortcutGap = 24,
              kMinWidth = 120, kPadding = 2;
constexpr COLORREF kBackground = RGB(242, 242, 242), kBorder = RGB(150, 150, 150), kHot = RGB(204, 232, 255),
                   kText = RGB(0, 0, 0), kGreyText = RGB(160, 160, 160), kSeparator = RGB(215, 215, 215);

// An item without its text: what a shown level keeps of it.
struct CItemState
{
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    HMENU subMenu = nullptr;
    ULONG_PTR data = 0;
};

// The charge makes an item movable but not copyable; an open level therefore keeps copies of the
// CItemState part.
struct CItem : CItemState
{
    std::u16string text;
    // Follows from the text, so Apply sets the two together.
    size_t tab = std::u16string::npos; // where the shortcut's text begins, after its tab
    // What the item and its text hold of the share of the skin whose work made it (null: none).
    std::unique_ptr<Core::CMemoryCharge> charge;
};

// Of a label, a menu measures and draws this many UTF-16 units at most: more runs past any
// screen, and measuring a label of megabytes for each item held the GUI thread for seconds.
constexpr size_t kMaxShownUnits = 512;

struct CMenu
{
    bool popup = false;
    DWORD style = 0;
    ULONG_PTR menuData = 0;
    std::vector<CItem> items;
};

// The lock guards all the other members.
struct CMenuTable
{
    std::mutex lock;
    std::unordered_map<uintptr_t, CMenu> menus;
    // Counts up from a value other than zero and is not wound back, so a null handle finds no menu
    // and a destroyed menu's handle is not given out again.
    uintptr_t next = 0x4D00;
    // Paths waiting for TrackPopupMenu, which takes one from the front for each menu it shows.
    std::deque<std::vector<int>> scripts;
    std::vector<std::string> lastShown; // of a menu a test's script answered only
};

CMenuTable& Table()
{
    // Not freed, so code that runs while the process exits can still reach its menus.
    static auto* table = new CMenuTable;
    return *table;
}

CMenu* Find(HMENU menu) // with the table's lock held
{
    // The result points into the map: once the lock is released, another thread may destroy the
    // menu and leave the pointer dangling.
    auto found = Table().menus.find(uintptr_t(menu));
    return found == Table().menus.end() ? nullptr : &found->second;
}

HMENU Create(bool popup)
{
    auto& table = Table();
    std::lock_guard lock(table.lock);
    const uintptr_t id = table.next++;
    table.menus[id].popup = popup;
    return reinterpret_cast<HMENU>(id);
}

// The item an id or a position names; null when there is none.
CItem* ItemOf(CMenu& menu, UINT item, BOOL byPosition, int* position = nullptr)
{
    // By position the index must be in range. By id the first match in this menu wins, and
    // sub-menus are not searched. position is written on success alone, and the pointer holds
    // until the items change.
    if (byPosition) {
        if (item >= menu.items.size())
            return nullptr;
        if (position)
            *position = int(item);
        return &menu.items[item];
    }
    for (size_t i = 0; i < menu.items.size(); ++i)
        if (menu.items[i].id == item) {
            if (position)
                *position = int(i);
            return &menu.items[i];
        }
    return nullptr;
}

// Takes the text (null: none given).
void Apply(CItem& item, const MENUITEMINFOW& info, std::u16string* text)
{
    // Fields the mask does not name keep their values, so the same code fills a new item and
    // changes an old one.
    if (info.fMask & (MIIM_FTYPE | MIIM_TYPE))
        item.type = info.fType;
    if (info.fMask & MIIM_STATE)
        item.state = info.fState;
    if (info.fMask & MIIM_ID)
        item.id = info.wID;
    if (info.fMask & MIIM_SUBMENU)
        item.subMenu = info.hSubMenu;
    if (info.fMask & MIIM_DATA)
        item.data = info.dwItemData;
    // With MIIM_TYPE a separator's text is not taken.
    const bool typeText = (info.fMask & MIIM_TYPE) && !(info.fType & MFT_SEPARATOR);
    if (text && (typeText || (info.fMask & MIIM_STRING))) {
        item.text = std::move(*text);
        // The first tab counts: "Open\tCtrl+O" gives 4, so the label has four units and the
        // shortcut starts at 5.
        item.tab = item.text.find(u'\t');
    }
}

// A charge on share (null: the share of the skin whose work runs on this thread) for an item with
// a text of units; null when there is no share. False when the share refuses it.
bool ChargeItem(std::shared_ptr<Core::CMemoryShare> share, size_t units,
                std::unique_ptr<Core::CMemoryCharge>& charge)
{
    // Whatever the caller's charge held is let go before a new one is asked for.
    charge.reset();
    if (!share)
        share = Core::GetThreadMemoryShare();
    if (!share)
        return true;
    charge = std::make_unique<Core::CMemoryCharge>();
    charge->Open(std::move(share), "a menu item");
    // Two bytes a unit on top of the two structures: a text of 10 units adds 20.
    return charge->Take(sizeof(CItem) + sizeof(Core::CMemoryCharge) + units * sizeof(char16_t));
}

BOOL Insert(HMENU handle, UINT position, BOOL byPosition, const MENUITEMINFOW& info, std::u16string* text)
{
    // Taken before the table's lock: a refusal is told in the skin's log.
    std::unique_ptr<Core::CMemoryCharge> charge;
    // Declared before the lock guard, the charge is destroyed after it, so when the menu is not
    // found the bytes go back with the lock released.
    if (!ChargeItem(nullptr, text ? text->size() : 0, charge))
        return FALSE;
    std::lock_guard lock(Table().lock);
    CMenu* menu = Find(handle);
    if (!menu)
        return FALSE;
    size_t at = menu->items.size();
    if (byPosition) {
        // A position past the end appends: with 3 items, position 10 becomes 3. An unknown id
        // appends too.
        at = std::min<size_t>(position, menu->items.size());
    } else {
        int found = -1;
        if (ItemOf(*menu, position, FALSE, &found))
            at = size_t(found);
    }
    CItem item;
    Apply(item, info, text);
    item.charge = std::move(charge);
    menu->items.insert(menu->items.begin() + std::ptrdiff_t(at), std::move(item));
    return TRUE;
}

// --- What a shown menu draws ---

HFONT MenuFont()
{
    // Made once, at the first use, and shared by all menus; callers select it and put the old font
    // back, and must not delete it.
    static HFONT font = [] {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        return CreateFontIndirectW(&metrics.lfMenuFont);
    }();
    return font;
}

// The text as shown: "&&" is one "&", a single "&" marks the next character.
std::u16string WithoutPrefixes(const std::u16string& text)
{
    std::u16string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        // "&File" becomes "File" and "A && B" becomes "A & B"; an '&' at the very end marks
        // nothing and stays.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

int TextWidth(HDC dc, const std::u16string& text)
{
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    return size.cx;
}

bool IsSeparator(const CItemState& item)
{
    return (item.type & MFT_SEPARATOR) != 0;
}

bool IsGrey(const CItemState& item)
{
    return (item.state & MFS_GRAYED) != 0;
}

// One open pop-up window. items and rowTops have an entry for each item the menu had when the
// window was sized, and hot is an index into them, -1 for no highlight.
struct CLevel
{
    HMENU menu = nullptr;
    HWND window = nullptr;
    int hot = -1;
    std::vector<CItemState> items; // as when the level opened; states are read again when drawing
    std::vector<int> rowTops;
};

// The menu shown by the calling thread.
struct CTracking
{
    // The first level is the menu itself; each further one is the sub-menu of an item in the level
    // before it.
    std::vector<CLevel> levels;
    bool ended = false;
    bool recording = false; // a test's script answers it
    // Both stay -1 until Choose accepts an item.
    int choiceLevel = -1;
    int choicePosition = -1;
};

// Points at a local variable of TrackPopupMenu while its menu is open and is null otherwise, which
// is also how a second menu on the same thread is turned away.
thread_local CTracking* t_tracking = nullptr;

// An item as a shown menu draws it: its state, and what is shown of its label and its shortcut.
struct CShownItem
{
    CItemState state;
    std::u16string label;
    std::u16string shortcut;
};

// At most count units of text from from on, and never more than is shown nor half a surrogate pair.
std::u16string ShownPart(const std::u16string& text, size_t from, size_t count)
{
    if (from >= text.size())
        return {};
    // Callers pass npos for "the rest"; the minimum turns it into a real count.
    count = std::min({count, text.size() - from, kMaxShownUnits});
    // Only a cut in the middle of the text can split a pair: if 600 units are cut to 512 and the
    // last one kept is 0xD83D, 511 are returned.
    if (count < text.size() - from && count > 0 && text[from + count - 1] >= 0xD800 &&
        text[from + count - 1] < 0xDC00)
        --count;
    return text.substr(from, count);
}

// Copies what is shown under the lock, so measuring and painting run without holding it. Empty
// when the menu is gone.
std::vector<CShownItem> ShownItems(HMENU handle)
{
    std::vector<CShownItem> shown;
    std::lock_guard lock(Table().lock);
    CMenu* menu = Find(handle);
    if (!menu)
        return shown;
    shown.reserve(menu->items.size());
    for (const CItem& item : menu->items) {
        // Without a tab, item.tab is npos and the label is the whole text, up to the limit.
        CShownItem row{item, ShownPart(item.text, 0, item.tab), {}};
        if (item.tab != std::u16string::npos)
            row.shortcut = ShownPart(item.text, item.tab + 1, std::u16string::npos);
        shown.push_back(std::move(row));
    }
    return shown;
}

void PaintPopup(HWND window, HDC dc)
{
    if (!t_tracking)
        return;
    const CLevel* level = nullptr;
    for (const auto& l : t_tracking->levels)
        if (l.window == window)
            level = &l;
    if (!level)
        return;
    const std::vector<CShownItem> shown = ShownItems(level->menu); // states may have changed meanwhile
    const RECT r = Controls::ClientRect(window);
    cairo_t* cr = Controls::BeginCairo(dc);
    if (!cr)
        return;
    Controls::SetSourceColour(cr, kBackground);
    cairo_paint(cr);
    Controls::SetSourceColour(cr, kBorder);
    cairo_set_line_width(cr, 1);
    // The half pixels put the line's centre in the middle of a pixel, so a line of width 1 fills
    // one row or column instead of blurring over two.
    cairo_rectangle(cr, 0.5, 0.5, r.right - 1, r.bottom - 1);
    cairo_stroke(cr);
    // The menu may have gained or lost items since its window was sized: added ones have no row
    // and are not drawn, and missing ones must not be read.
    for (size_t i = 0; i < shown.size() && i < level->rowTops.size(); ++i) {
        const CItemState& item = shown[i].state;
        const int top = level->rowTops[i];
        if (IsSeparator(item)) {
            Controls::SetSourceColour(cr, kSeparator);
            // 9 / 2 is 4, so the line has four rows above it and four below.
            cairo_rectangle(cr, kCheckColumn, top + kSeparatorHeight / 2, r.right - kCheckColumn - 4, 1);
            cairo_fill(cr);
            continue;
        }
        if (int(i) == level->hot) {
            Controls::SetSourceColour(cr, kHot);
            cairo_rectangle(cr, 2, top, r.right - 4, kItemHeight);
            cairo_fill(cr);
        }
        Controls::SetSourceColour(cr, IsGrey(item) ? kGreyText : kText);
        if (item.state & MFS_CHECKED) {
            cairo_set_line_width(cr, 1.6);
            cairo_move_to(cr, 9, top + 11);
            cairo_line_to(cr, 13, top + 15);
            cairo_line_to(cr, 20, top + 7);
            cairo_stroke(cr);
        }
        if (item.subMenu) {
            cairo_set_line_width(cr, 1.5);
            cairo_move_to(cr, r.right - 14, top + 7);
            cairo_line_to(cr, r.right - 10, top + 11);
            cairo_line_to(cr, r.right - 14, top + 15);
            cairo_stroke(cr);
        }
    }
    // The text is drawn with GDI over the highlight, so the cairo drawing is ended first.
    Controls::EndCairo(cr);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    for (size_t i = 0; i < shown.size() && i < level->rowTops.size(); ++i) {
        if (IsSeparator(shown[i].state))
            continue;
        const std::u16string& label = shown[i].label;
        const std::u16string& shortcut = shown[i].shortcut;
        SetTextColor(dc, IsGrey(shown[i].state) ? kGreyText : kText);
        RECT row{kCheckColumn, level->rowTops[i], r.right - kArrowColumn, level->rowTops[i] + kItemHeight};
        // DrawTextW handles the '&' marks of the label itself, while DT_NOPREFIX shows a shortcut
        // as it is; OpenLevel measures the two in the same way.
        DrawTextW(dc, label.c_str(), int(label.size()), &row, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (!shortcut.empty())
            DrawTextW(dc, shortcut.c_str(), int(shortcut.size()), &row,
                      DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old);
}

LRESULT PopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // PaintPopup fills the whole window, so erasing first would just flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        PaintPopup(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: PaintPopup(window, HDC(wParam)); return 0;
    case WM_NCHITTEST: return HTCLIENT;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterPopupClass()
{
    static std::once_flag once;
    // The class is registered for the process, and menus may open on several threads.
    std::call_once(once, [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = PopupProc;
        c.style = 0x00020000; // CS_DROPSHADOW: a pop-up the window manager leaves alone
        c.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
        c.lpszClassName = kPopupClass;
        RegisterClassExW(&c);
    });
}

// Adds one line for each item, indented two spaces a level: a checked "&Wrap\tF2" in a first
// sub-menu becomes "  [x] Wrap", a tab and "F2". Levels are appended as they open, so the record
// follows the path taken.
void Record(const std::vector<CShownItem>& items, size_t depth)
{
    std::vector<std::string> lines;
    for (const auto& shown : items) {
        const CItemState& item = shown.state;
        std::string line(depth * 2, ' ');
        if (IsSeparator(item)) {
            lines.push_back(line + "-");
            continue;
        }
        if (item.state & MFS_CHECKED)
            line += "[x] ";
        line += System::ToUTF8String(WithoutPrefixes(shown.label));
        if (!shown.shortcut.empty())
            line += "\t" + System::ToUTF8String(shown.shortcut);
        if (item.subMenu)
            line += " >";
        if (IsGrey(item))
            line += " (grey)";
        lines.push_back(line);
    }
    std::lock_guard lock(Table().lock);
    auto& shown = Table().lastShown;
    shown.insert(shown.end(), lines.begin(), lines.end());
}

// Opens a level at a screen point (a sub-menu: beside its parent's item), kept inside the screen.
bool OpenLevel(CTracking& tracking, HMENU menu, POINT at, HWND owner, const RECT* parentItem)
{
    CLevel level;
    level.menu = menu;
    const std::vector<CShownItem> shown = ShownItems(menu);
    level.items.reserve(shown.size());
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    // The widest label and the widest shortcut are found separately, so that they form two
    // columns. An item, a separator and an item get tops 2, 24 and 33, and y ends at 55.
    int labels = 0, shortcuts = 0, y = kPadding;
    for (const auto& item : shown) {
        level.items.push_back(item.state);
        level.rowTops.push_back(y);
        if (IsSeparator(item.state)) {
            y += kSeparatorHeight;
            continue;
        }
        labels = std::max(labels, TextWidth(dc, WithoutPrefixes(item.label)));
        shortcuts = std::max(shortcuts, TextWidth(dc, item.shortcut));
        y += kItemHeight;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // A label of 100 and a shortcut of 40 give 28 + 100 + 24 + 40 + 24 = 216; a label of 50 alone
    // gives 102 and is raised to 120.
    const int width = std::max(kMinWidth, kCheckColumn + labels + (shortcuts ? kShortcutGap + shortcuts : 0) +
                                              kArrowColumn);
    // An empty menu would be 4 high; the minimum makes it 15, so there is still something to see.
    const int height = std::max(y + kPadding, 2 * kPadding + kItemHeight / 2);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (parentItem) {
        // Overlaps the parent by two pixels, so the mouse crosses without a gap, and goes up by
        // the padding, so the first row lines up with the parent's item.
        at = {parentItem->right - 2, parentItem->top - kPadding};
        if (at.x + width > screenWidth)
            at.x = parentItem->left - width + 2; // no room on the right: open to the left
    } else if (at.x + width > screenWidth) {
        at.x -= width;
    }
    if (at.y + height > screenHeight)
        at.y = parentItem ? screenHeight - height : at.y - height;
    // A menu larger than the screen starts at 0. The inner maximum also keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow.
    at.x = std::clamp<int>(at.x, 0, std::max(0, screenWidth - width));
    at.y = std::clamp<int>(at.y, 0, std::max(0, screenHeight - height));
    RegisterPopupClass();
    level.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, u"", WS_POPUP, at.x, at.y, width,
                                   height, owner, nullptr, nullptr, nullptr);
    if (!level.window)
        return false;
    // Before the push, the number of open levels is the depth of the new one.
    if (tracking.recording)
        Record(shown, tracking.levels.size());
    // This may move the other levels in memory: a reference to a CLevel taken before the call must
    // not be used after it.
    tracking.levels.push_back(std::move(level));
    // Shown after the push, because PaintPopup looks for the window among the levels. SW_SHOWNA
    // does not activate it, so the active window stays as it was.
    ShowWindow(tracking.levels.back().window, SW_SHOWNA);
    return true;
}

void CloseLevelsAbove(CTracking& tracking, size_t keep)
{
    while (tracking.levels.size() > keep) {
        HWND window = tracking.levels.back().window;
        // Taken off the list before its window is destroyed, so messages sent during the
        // destruction find no level for it.
        tracking.levels.pop_back();
        DestroyWindow(window);
    }
}

void SetHot(CLevel& level, int hot)
{
    // Mouse moves within one item come here again and again; they need no repaint.
    if (level.hot == hot)
        return;
    level.hot = hot;
    InvalidateRect(level.window, nullptr, FALSE);
}

RECT ItemRectOnScreen(const CLevel& level, int position)
{
    RECT r{};
    GetWindowRect(level.window, &r);
    // position must be a valid index of an ordinary item: the height is that of an item, not of a
    // separator.
    const int top = r.top + level.rowTops[size_t(position)];
    return {r.left, top, r.right, top + kItemHeight};
}

// Highlights an item of a level and shows its sub-menu (closing deeper ones that are not it).
void Enter(CTracking& tracking, size_t depth, int position, HWND owner)
{
    CLevel& level = tracking.levels[depth];
    // The padding (-1) and separators clear the highlight, and with it close any sub-menu open
    // beside this level.
    const bool selectable = position >= 0 && !IsSeparator(level.items[size_t(position)]);
    SetHot(level, selectable ? position : -1);
    HMENU sub = selectable ? level.items[size_t(position)].subMenu : nullptr;
    // The sub-menu is open already and stays, with the levels below it, so moving within its item
    // does not reopen it.
    if (tracking.levels.size() > depth + 1 && tracking.levels[depth + 1].menu == sub)
        return;
    CloseLevelsAbove(tracking, depth + 1);
    // The item is a copy from when the level opened; its sub-menu may have been destroyed since.
    if (sub && IsMenu(sub)) {
        // Read through tracking again, as OpenLevel may move the levels.
        const RECT item = ItemRectOnScreen(tracking.levels[depth], position);
        OpenLevel(tracking, sub, {0, 0}, owner, &item);
    }
}

int NextSelectable(const CLevel& level, int from, int direction)
{
    const int count = int(level.items.size());
    for (int step = 1; step <= count; ++step) {
        // Wraps around the ends: among 3 items, 2 goes down to 0 and 0 goes up to 2. From -1
        // downwards the first step is 0.
        const int i = ((from + direction * step) % count + count) % count;
        // Greyed items can be highlighted, though Choosable refuses them.
        if (!IsSeparator(level.items[size_t(i)]))
            return i;
    }
    return -1;
}

// The deepest level and item under a screen point; false outside every level.
bool LevelAt(const CTracking& tracking, POINT screen, size_t& depth, int& position)
{
    // Deepest first, since a sub-menu overlaps its parent and lies over it.
    for (size_t d = tracking.levels.size(); d-- > 0;) {
        const CLevel& level = tracking.levels[d];
        RECT r{};
        GetWindowRect(level.window, &r);
        if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom)
            continue;
        depth = d;
        // Stays -1 over the padding, which still counts as inside the menu. Separators do get
        // their position; Enter and Choose sort them out.
        position = -1;
        const int y = screen.y - r.top;
        for (size_t i = 0; i < level.rowTops.size(); ++i) {
            const int height = IsSeparator(level.items[i]) ? kSeparatorHeight : kItemHeight;
            if (y >= level.rowTops[i] && y < level.rowTops[i] + height)
                position = int(i);
        }
        return true;
    }
    return false;
}

// Asks the table and not the level's copy, so an item greyed or removed while the menu was open
// cannot be chosen.
bool Choosable(HMENU menu, int position)
{
    std::lock_guard lock(Table().lock);
    CMenu* m = Find(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size())
        return false;
    const CItem& item = m->items[size_t(position)];
    return !IsSeparator(item) && !IsGrey(item) && !item.subMenu;
}

void Choose(CTracking& tracking, size_t depth, int position)
{
    // A refused item leaves the menu open.
    if (!Choosable(tracking.levels[depth].menu, position))
        return;
    tracking.choiceLevel = int(depth);
    tracking.choicePosition = position;
    tracking.ended = true;
}

// Answers the menu as a path of positions: {2, 0} opens the sub-menu of item 2 and chooses its
// item 0. A path that is empty or does not fit ends the menu without a choice.
void RunScript(CTracking& tracking, const std::vector<int>& path, HWND owner)
{
    // Set first, so that on each way out the caller's loop does not wait for input.
    tracking.ended = true;
    for (size_t depth = 0; depth < path.size(); ++depth) {
        // The step before opened no sub-menu.
        if (depth >= tracking.levels.size())
            return;
        // Taken anew at each depth, because Enter may move the levels.
        const CLevel& level = tracking.levels[depth];
        const int position = path[depth];
        if (position < 0 || size_t(position) >= level.items.size())
            return;
        if (depth + 1 < path.size()) {
            Enter(tracking, depth, position, owner);
            continue;
        }
        Choose(tracking, depth, position);
    }
}

void OnKey(CTracking& tracking, WPARAM key, HWND owner)
{
    // Keys act on the deepest level, and there must be at least one; TrackPopupMenu keeps the
    // first open until its loop is over.
    const size_t depth = tracking.levels.size() - 1;
    CLevel& level = tracking.levels[depth];
    switch (key) {
    case VK_UP:
    case VK_DOWN: {
        const int next = NextSelectable(level, level.hot < 0 && key == VK_DOWN ? -1 : level.hot,
                                        key == VK_DOWN ? 1 : -1);
        if (next >= 0) {
            CloseLevelsAbove(tracking, depth + 1);
            SetHot(level, next);
        }
        break;
    }
    case VK_RIGHT:
    case VK_RETURN:
        if (level.hot < 0)
            break;
        // Right and Return both enter a sub-menu and highlight its first item that is not a
        // separator. Without a sub-menu, Return chooses and Right does nothing.
        if (level.items[size_t(level.hot)].subMenu) {
            Enter(tracking, depth, level.hot, owner);
            if (tracking.levels.size() > depth + 1)
                SetHot(tracking.levels.back(), NextSelectable(tracking.levels.back(), -1, 1));
        } else if (key == VK_RETURN) {
            Choose(tracking, depth, level.hot);
        }
        break;
    // Left steps back one level but does not close the menu itself; Escape does both.
    case VK_LEFT:
        if (depth > 0)
            CloseLevelsAbove(tracking, depth);
        break;
    case VK_ESCAPE:
        if (depth > 0)
            CloseLevelsAbove(tracking, depth);
        else
            tracking.ended = true;
        break;
    case VK_MENU: tracking.ended = true; break;
    default: break;
    }
}

// One message of the menu's loop; true when the menu took it.
bool OnMessage(CTracking& tracking, const MSG& message, HWND owner)
{
    const UINT m = message.message;
    // Keys are taken whichever window they were sent to, so typing does not reach the program
    // while a menu is open.
    if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
        OnKey(tracking, message.wParam, owner);
        return true;
    }
    if (m == WM_KEYUP || m == WM_SYSKEYUP || m == WM_CHAR || m == WM_SYSCHAR || m == WM_DEADCHAR)
        return true;
    // With the capture, mouse messages come to the first level's window even when the pointer is
    // over a sub-menu. The rest goes back to the loop to be dispatched.
    if (m < WM_MOUSEMOVE || m > WM_MBUTTONDBLCLK || message.hwnd != tracking.levels.front().window)
        return false;
    // Positions left of or above the window are negative, so the signed macros are needed; the
    // screen point is then tested against each level.
    POINT screen{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
    ClientToScreen(message.hwnd, &screen);
    size_t depth = 0;
    int position = -1;
    const bool inside = LevelAt(tracking, screen, depth, position);
    switch (m) {
    case WM_MOUSEMOVE:
        if (inside)
            Enter(tracking, depth, position, owner);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (!inside)
            tracking.ended = true; // a press elsewhere closes the menu
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        // Choosing on the release serves a click as well as a drag from the press that opened the
        // menu. A release outside does nothing, so that first press cannot close the menu when it
        // ends.
        if (inside && position >= 0) {
            Enter(tracking, depth, position, owner);
            Choose(tracking, depth, position);
        }
        break;
    default: break;
    }
    return true;
}

} // namespace

HMENU CreateMenu()
{
    return Create(false);
}

HMENU CreatePopupMenu()
{
    return Create(true);
}

BOOL DestroyMenu(HMENU handle)
{
    // Collected under the lock and destroyed after it, as each call takes the lock itself.
    std::vector<HMENU> subMenus;
    {
        std::lock_guard lock(Table().lock);
        CMenu* menu = Find(handle);
        if (!menu)
            return FALSE;
        for (const auto& item : menu->items)
            if (item.subMenu)
                subMenus.push_back(item.subMenu);
        // Erased before its sub-menus are destroyed: a menu reached again through its own
        // sub-menus is no longer found, and the recursion ends.
        Table().menus.erase(uintptr_t(handle));
    }
    for (HMENU sub : subMenus)
        DestroyMenu(sub);
    return TRUE;
}

BOOL IsMenu(HMENU handle)
{
    std::lock_guard lock(Table().lock);
    return Find(handle) ? TRUE : FALSE;
}

BOOL SetMenuInfo(HMENU handle, const MENUINFO* info)
{
    std::lock_guard lock(Table().lock);
    CMenu* menu = Find(handle);
    if (!menu || !info)
        return FALSE;
    if (info->fMask & MIM_STYLE)
        menu->style = info->dwStyle;
    if (info->fMask & 0x8) // MIM_MENUDATA
        menu->menuData = info->dwMenuData;
    return TRUE;
}

BOOL GetMenuInfo(HMENU handle, MENUINFO* info)
{
    std::lock_guard lock(Table().lock);
    CMenu* menu = Find(handle);
    if (!menu || !info)
        return FALSE;
    if (info->fMask & MIM_STYLE)
        info->dwStyle = menu->style;
    if (info->fMask & 0x8)
        info->dwMenuData = menu->menuData;
    return TRUE;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info)
{
    if (!info)
        return FALSE;
    // Read whatever the mask says, so the pointer must be null or lead to a zero-terminated
    // string; cch is not consulted.
    std::u16string text = info->dwTypeData ? info->dwTypeData : u"";
    return Insert(menu, item, byPosition, *info, &text);
}

namespace {

// The wide form of an item record; a null record counts as an all-zero one. The text is
// converted only when the mask names it (MIIM_STRING or MIIM_TYPE).
MENUITEMINFOW WidenItem(const MENUITEMINFOA* info, std::u16string& text, bool& hasText)
{
    const MENUITEMINFOA zero{};
    const MENUITEMINFOA& narrow = info ? *info : zero;
    MENUITEMINFOW wide{};
    wide.cbSize = sizeof wide;
    wide.fMask = narrow.fMask;
    wide.fType = narrow.fType;
    wide.fState = narrow.fState;
    wide.wID = narrow.wID;
    wide.hSubMenu = narrow.hSubMenu;
    wide.hbmpChecked = narrow.hbmpChecked;
    wide.hbmpUnchecked = narrow.hbmpUnchecked;
    wide.dwItemData = narrow.dwItemData;
    wide.hbmpItem = narrow.hbmpItem;
    hasText = (narrow.fMask & (MIIM_STRING | MIIM_TYPE)) != 0;
    if (hasText) {
        text = System::ToUTF16String(narrow.dwTypeData ? narrow.dwTypeData : "");
        // Points into the caller's text, which must outlive the record and stay unchanged while
        // the record is used.
        wide.dwTypeData = text.data();
        wide.cch = UINT(text.size());
    }
    return wide;
}

} // namespace

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info)
{
    std::u16string text;
    bool hasText = false;
    const MENUITEMINFOW wide = WidenItem(info, text, hasText);
    return Insert(menu, item, byPosition, wide, hasText ? &text : nullptr);
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info)
{
    std::u16string text;
    bool hasText = false;
    // A null record has an empty mask, so it changes nothing and still tells whether the item
    // exists.
    const MENUITEMINFOW wide = WidenItem(info, text, hasText);
    return SetMenuItemInfoW(menu, item, byPosition, &wide);
}

BOOL GetMenuItemInfoW(HMENU handle, UINT position, BOOL byPosition, MENUITEMINFOW* info)
{
    std::lock_guard lock(Table().lock);
    CMenu* menu = Find(handle);
    CItem* item = menu && info ? ItemOf(*menu, position, byPosition) : nullptr;
    if (!item)
        return FALSE;
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE))
        info->fType = item->type;
    if (info->fMask & MIIM_STATE)
        info->fState = item->state;
    if (info->fMask & MIIM_ID)
        info->wID = item->id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = item->subMenu;
    if (info->fMask & MIIM_DATA)
        info->dwItemData = item->data;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        // cch is the buffer's size on entry and the text's full length on return: "Options" with
        // cch 4 copies "Opt" and a zero and sets cch to 7. A null buffer asks for the length
        // alone.
        if (info->dwTypeData && info->cch > 0) {
            const size_t n = std::min<size_t>(item->text.size(), info->cch - 1);
            std::copy_n(item->text.begin(), n, info->dwTypeData);
            info->dwTypeData[n] = 0;
        }
        info->cch = UINT(item->text.size());
    }
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU handle, UINT position, BOOL byPosition, const MENUITEMINFOW* info)
{
    std::u16string text;
    if (info && info->dwTypeData)
        text = info->dwTypeData;
    // A new text is charged where the item was (else as a new item is), before the table's lock.
    const bool newText =
        info && info->dwTypeData &&
        ((info->fMask & MIIM_STRING) || ((info->fMask & MIIM_TYPE) && !(info->fType & MFT_SEPARATOR)));
    std::unique_ptr<Core::CMemoryCharge> charge;
    if (newText) {
        std::shared_ptr<Core::CMemoryShare> share;
        {
            std::lock_guard lock(Table().lock);
            CMenu* menu = Find(handle);
            CItem* item = menu ? ItemOf(*menu, position, byPosition) : nullptr;
            if (!item)
                return FALSE;
            if (item->charge)
                share = item->charge->GetShare();
        }
        if (!ChargeItem(std::move(share), text.size(), charge))
            return FALSE;
    }
    {
        std::lock_guard lock(Table().lock);
        CMenu* menu = Find(handle);
        // Looked up a second time: the lock was released while the charge was taken, and the item
        // may have moved or gone.
        CItem* item = menu && info ? ItemOf(*menu, position, byPosition) : nullptr;
        if (!item)
            return FALSE;
        Apply(*item, *info, info->dwTypeData ? &text : nullptr);
        if (newText)
            std::swap(item->charge, charge); // the old charge gives back outside the lock
    }
    // A shown menu follows at once (an action greyed while the menu is open).
    if (t_tracking)
        for (const auto& level : t_tracking->levels)
            if (level.menu == handle)
                InvalidateRect(level.window, nullptr, FALSE);
    return TRUE;
}

int GetMenuItemCount(HMENU handle)
{
    std::lock_guard lock(Table().lock);
    CMenu* menu = Find(handle);
    return menu ? int(menu->items.size()) : -1;
}

HMENU GetSubMenu(HMENU handle, int position)
{
    std::lock_guard lock(Table().lock);
    CMenu* menu = Find(handle);
    // A negative position is refused here, before the cast to unsigned.
    CItem* item = menu && position >= 0 ? ItemOf(*menu, UINT(position), TRUE) : nullptr;
    return item ? item->subMenu : nullptr;
}

BOOL RemoveMenu(HMENU handle, UINT item, UINT flags)
{
    std::lock_guard lock(Table().lock);
    CMenu* menu = Find(handle);
    int position = -1;
    if (!menu || !ItemOf(*menu, item, (flags & MF_BYPOSITION) ? TRUE : FALSE, &position))
        return FALSE;
    // Takes the item out without destroying its sub-menu, which keeps its handle and can be used
    // again or destroyed separately.
    menu->items.erase(menu->items.begin() + position);
    return TRUE;
}

// Ends the calling thread's own menu. It sets the flag and closes nothing: TrackPopupMenu closes
// the windows when its loop next tests it.
BOOL EndMenu()
{
    if (!t_tracking)
        return FALSE;
    t_tracking->ended = true;
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    // One menu at a time for each thread: a handler that asks for another while the loop runs gets
    // FALSE.
    if (!IsMenu(menu) || t_tracking || (owner && !IsWindow(owner)))
        return FALSE;
    std::vector<int> script;
    bool scripted = false;
    {
        std::lock_guard lock(Table().lock);
        // Cleared for unscripted menus as well, so the record does not outlast the menu it
        // describes.
        Table().lastShown.clear();
        if (!Table().scripts.empty()) {
            script = std::move(Table().scripts.front());
            Table().scripts.pop_front();
            scripted = true;
        }
    }
    HWND popupOwner = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    CTracking tracking;
    tracking.recording = scripted;
    if (!OpenLevel(tracking, menu, {x, y}, popupOwner, nullptr))
        return FALSE;
    t_tracking = &tracking;
    HWND root = tracking.levels.front().window;
    // The loop below also ends when another window takes this capture.
    SetCapture(root); // the widget that held the capture loses it to the menu
    // The keys too: a host's window keeps the display's focus while our menu is open over it.
    Detail::GrabKeyboard(root);
    if (scripted)
        RunScript(tracking, script, popupOwner);
    // The menu's loop: the thread's other windows keep painting and their timers run.
    while (!tracking.ended && IsWindow(root) && GetCapture() == root) {
        MSG message;
        // Waited brings no message; going round tests the loop's conditions again, so a menu ended
        // in the meantime closes.
        const EModalMessage next = Detail::NextModalMessage(message);
        if (next == EModalMessage::Waited)
            continue;
        if (next == EModalMessage::Quit)
            break;
        if (OnMessage(tracking, message, popupOwner))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Read before the levels are closed, which empties the list.
    HMENU chosenMenu = tracking.choiceLevel >= 0 ? tracking.levels[size_t(tracking.choiceLevel)].menu : nullptr;
    const int chosen = tracking.choicePosition;
    Detail::GrabKeyboard(nullptr);
    if (GetCapture() == root)
        ReleaseCapture();
    CloseLevelsAbove(tracking, 0);
    // Cleared before the result is delivered; from here the thread can open another menu.
    t_tracking = nullptr;
    // The item is checked again, since the table may have changed after the choice was made.
    if (!chosenMenu || !Choosable(chosenMenu, chosen))
        return (flags & TPM_RETURNCMD) ? 0 : TRUE;
    MENUITEMINFOW info;
    info.fMask = MIIM_ID;
    GetMenuItemInfoW(chosenMenu, UINT(chosen), TRUE, &info);
    // The caller gets the id, and no message is posted; 0 means that nothing was chosen.
    if (flags & TPM_RETURNCMD)
        return BOOL(info.wID);
    MENUINFO style;
    style.fMask = MIM_STYLE;
    GetMenuInfo(chosenMenu, &style);
    // The owner may have been destroyed while the menu was open. The messages are posted, so it
    // handles them after this call and not within it.
    if (owner && IsWindow(owner)) {
        if (style.dwStyle & MNS_NOTIFYBYPOS)
            PostMessageW(owner, WM_MENUCOMMAND, WPARAM(chosen), LPARAM(chosenMenu));
        else
            PostMessageW(owner, WM_COMMAND, WPARAM(info.wID), 0);
    }
    return TRUE;
}

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

void ScriptMenuChoice(const std::vector<int>& path)
{
    std::lock_guard lock(Table().lock);
    // Queued: one path answers one TrackPopupMenu call, in the order given. A call whose window
    // cannot be opened uses its path up too.
    Table().scripts.push_back(path);
}

std::vector<std::string> GetLastMenuShown()
{
    std::lock_guard lock(Table().lock);
    return Table().lastShown;
}

} // namespace Orlo::Win32::Testing
