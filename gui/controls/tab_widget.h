#pragma once

#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "gui/controls/native_control.h"
#include "gui/widget.h"
#include "win32/common_controls.h"

namespace Orlo::GUI::Widgets {

// The system tab control as a widget switching between pages: each tab's page is created, as a
// child of the tab control, when its tab is first selected, shown while selected and hidden
// otherwise. Tab moves the focus from the tab row into the selected page. The owner places the
// pages. Window thread only.
class CTabWidget : public CWidget
{
public:
    CTabWidget();
    ~CTabWidget() override;

    // Appends a tab (owned 1: the tab widget deletes the page). Tabs added before the window
    // exists, and all tabs of a window made again, are inserted when the window is created.
    void AddTab(ICreatableWidget* page, const char* label, int owned, Graphics::IBitmap* image = nullptr);
    void RemoveAllTabs();
    int GetSelection();
    void SetSelection(int index);
    void ShowSelectedPage();
    int GetTabCount() const { return m_tabCount; }

    bool CreateInWidget(IWidget& parent) override;
    void WindowProc(INativeEvent& event) override;

    // Gives the focus to the window or its first enabled, shown tab stop (children in creation
    // order); false when there is none.
    static bool FocusFirstTabStop(HWND window);

private:
    struct CPage
    {
        ICreatableWidget* page;
        int owned;
        std::u16string label;
        int image;
    };
    void InsertTab(const CPage& entry, int index);
    ICreatableWidget* PageAt(int index) const;
    bool OnTabKey();

    int m_tabCount = 0;
    Win32::HIMAGELIST m_imageList = nullptr;
    std::vector<CPage> m_pages;
    int m_selection = -1;
    CNativeControlFont m_font;
};

} // namespace Orlo::GUI::Widgets
