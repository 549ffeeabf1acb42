/*
 * Keeps a list of pages beside the system tab control and shows the page whose tab is selected.
 * The list does not depend on the window: tabs are recorded first, and a window created later is
 * filled from it. Once there is a window its own selection counts, and m_selection is a copy
 * refreshed from it. Changes by the user arrive as two reflected notifications, one to hide the
 * old page and one to show the new, while SetSelection does both steps itself.
 */
#include "gui/controls/tab_widget.h"

#include <string>

#include "core/utf_conversion.h"
#include "gui/window_facade.h"
#include "gui/window_layer.h"

namespace Orlo::GUI::Widgets {

using namespace Win32;

namespace {

constexpr UINT kReflectedNotify = 0xBC00 + WM_NOTIFY;

} // namespace

CTabWidget::CTabWidget()
{
    SetSize({200, 200});
}

CTabWidget::~CTabWidget()
{
    RemoveAllTabs();
}

ICreatableWidget* CTabWidget::PageAt(int index) const
{
    return index >= 0 && index < int(m_pages.size()) ? m_pages[size_t(index)].page : nullptr;
}

void CTabWidget::AddTab(ICreatableWidget* page, const char* label, int owned, Graphics::IBitmap* image)
{
    // Stays -1, meaning no image, when there is no bitmap or the list cannot be made.
    int imageIndex = -1;
    if (image) {
        if (!m_imageList)
            m_imageList = ImageList_Create(16, 16, ILC_COLORDDB, 5, 4);
        if (m_imageList)
            imageIndex = ImageList_Add(m_imageList, image->GetHandle(), nullptr);
    }
    m_pages.push_back({page, owned, System::ToUTF16String(label ? label : ""), imageIndex});
    HWND window = GetNativeHandle();
    if (window) {
        InsertTab(m_pages.back(), m_tabCount);
        // The control selects the first tab it receives by itself, so the selection is read again
        // after the insertion.
        m_selection = int(SendMessageW(window, TCM_GETCURSEL, 0, 0));
    }
    // m_tabCount is still the new tab's index here, so it must be raised only after this test.
    if (m_selection == m_tabCount)
        ShowSelectedPage();
    else if (page)
        page->SetVisible(false);
    ++m_tabCount;
}

void CTabWidget::InsertTab(const CPage& entry, int index)
{
    // A copy, because pszText needs a writable buffer and the entry is const.
    std::u16string text = entry.label;
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = text.data();
    item.iImage = entry.image;
    SendMessageW(GetNativeHandle(), TCM_INSERTITEMW, WPARAM(index), reinterpret_cast<LPARAM>(&item));
}

void CTabWidget::RemoveAllTabs()
{
    if (HWND window = GetNativeHandle())
        SendMessageW(window, TCM_DELETEALLITEMS, 0, 0);
    m_tabCount = 0;
    if (m_imageList)
        ImageList_Destroy(m_imageList);
    m_imageList = nullptr;
    std::vector<CPage> pages;
    // The list is emptied before any page is deleted, so code that runs during a deletion finds no
    // half-removed pages. Pages with another ownership value than 1 are only forgotten.
    pages.swap(m_pages);
    for (const CPage& entry : pages) {
        if (entry.owned == 1)
            delete entry.page;
    }
}

int CTabWidget::GetSelection()
{
    if (HWND window = GetNativeHandle())
        m_selection = int(SendMessageW(window, TCM_GETCURSEL, 0, 0));
    return m_selection;
}

void CTabWidget::SetSelection(int index)
{
    m_selection = index;
    HWND window = GetNativeHandle();
    // Without a window the index is just remembered; CreateInWidget applies it.
    if (!window)
        return;
    // TCM_SETCURSEL sends no change notifications, so the old page is hidden and the new one shown
    // here. It returns the earlier index, or -1 when no tab was selected.
    const int previous = int(SendMessageW(window, TCM_SETCURSEL, WPARAM(index), 0));
    if (previous != -1 && previous != index) {
        if (ICreatableWidget* page = PageAt(previous))
            page->SetVisible(false);
    }
    ShowSelectedPage();
}

void CTabWidget::ShowSelectedPage()
{
    if (HWND window = GetNativeHandle())
        m_selection = int(SendMessageW(window, TCM_GETCURSEL, 0, 0));
    ICreatableWidget* page = PageAt(m_selection);
    if (!page)
        return;
    if (!page->IsCreated())
        page->CreateIn(*static_cast<IWidget*>(this));
    page->SetVisible(true);
}

bool CTabWidget::CreateInWidget(IWidget& parent)
{
    InitCommonControls();
    CreateSystemWindow(0, "SysTabControl32", nullptr, WS_CHILD | WS_TABSTOP, &parent);
    if (!GetNativeHandle())
        return false;
    m_font.ApplyTo(GetNativeHandle());
    // A new window starts without tabs: those added before (or shown by an earlier window) go in.
    for (size_t i = 0; i < m_pages.size(); ++i)
        InsertTab(m_pages[i], int(i));
    // Inserting the tabs has left the control with its own choice; this puts back the remembered
    // one and creates its page if needed.
    SetSelection(m_selection);
    return GetNativeHandle() != nullptr;
}

bool CTabWidget::FocusFirstTabStop(HWND window)
{
    if (!window)
        return false;
    if (IsTabStopWindow(window) && IsWindowShown(window) && IsWindowEnabled(window)) {
        FocusWindow(window);
        return true;
    }
    HWND child = GetWindow(window, GW_CHILD);
    // Searches depth first, from the last sibling in the z-order to the first.
    for (child = child ? GetWindow(child, GW_HWNDLAST) : nullptr; child;
         child = GetWindow(child, GW_HWNDPREV)) {
        if (FocusFirstTabStop(child))
            return true;
    }
    return false;
}

// Whether the key was consumed.
bool CTabWidget::OnTabKey()
{
    if (HasFocus()) {
        // GetSelection also refreshes m_selection, which the next line uses. The key counts as
        // consumed even when the page has no tab stop.
        if (GetSelection() != -1) {
            if (ICreatableWidget* page = PageAt(m_selection))
                FocusFirstTabStop(page->GetNativeHandle());
        }
        return true;
    }
    // With the focus elsewhere, the siblings before the focused window are tried first. If none
    // takes it, the tab row gets the focus and the key goes on to the base class.
    for (HWND window = GetWindow(GetFocus(), GW_HWNDPREV); window; window = GetWindow(window, GW_HWNDPREV)) {
        if (FocusFirstTabStop(window))
            return true;
    }
    SetFocus(true);
    return false;
}

void CTabWidget::WindowProc(INativeEvent& event)
{
    m_font.FollowDpi(GetNativeHandle(), event.GetMessage());
    switch (event.GetMessage()) {
    case kReflectedNotify:
        if (const auto* header = reinterpret_cast<const NMHDR*>(event.GetLParam())) {
            if (header->code == TCN_SELCHANGING) {
                // At this point the old tab is still the selected one, so this finds the page to
                // hide. The result 0 allows the change.
                if (ICreatableWidget* page = PageAt(GetSelection()))
                    page->SetVisible(false);
                event.SetResult(0);
                return;
            }
            if (header->code == TCN_SELCHANGE) {
                ShowSelectedPage();
                event.SetResult(0);
                return;
            }
        }
        break;
    case WM_KEYDOWN:
        if (event.GetWParam() == VK_TAB && OnTabKey())
            return;
        break;
    default:
        break;
    }
    CWidget::WindowProc(event);
}

} // namespace Orlo::GUI::Widgets
