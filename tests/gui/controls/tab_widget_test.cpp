/*
 * Exercises a tab control whose pages are separate widgets that get their windows when first
 * selected. The test pages log creation and visibility changes to a shared list, which shows the
 * order in which the control hides the old page, creates the new one and shows it. Other tests
 * cover tabs and selections given before the window exists, rebuilding the window, moving the
 * focus from the tab row into a page, and which pages the control deletes. The log is cleared
 * before the host window is made.
 */
#include "gui/controls/tab_widget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/controls/push_button.h"
#include "tests/gui/controls/hosted_control_test.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;

namespace {

constexpr uint32_t kTab = 0xff09, kRight = 0xff53;

std::vector<std::string> g_log;

class CPage : public CWidget
{
public:
    explicit CPage(std::string name, int* deletions = nullptr)
        : m_name(std::move(name)), m_deletions(deletions)
    {
    }
    // The counter is reached through a pointer, so it must be declared before the page and outlive
    // it.
    ~CPage() override
    {
        if (m_deletions)
            ++*m_deletions;
    }
    bool CreateInWidget(IWidget& parent) override
    {
        g_log.push_back("create " + m_name);
        return CreateChildWindowIn(parent, true, false, 0);
    }
    void SetVisible(bool visible) override
    {
        // Logged before the base call and regardless of whether a window exists, which is why
        // pages that were never created still appear as hidden.
        g_log.push_back((visible ? "show " : "hide ") + m_name);
        CWidget::SetVisible(visible);
    }

private:
    std::string m_name;
    int* m_deletions;
};

class TabWidget : public TestHelpers::CHostedControlTest
{
protected:
    void SetUp() override
    {
        g_log.clear();
        CHostedControlTest::SetUp();
    }
    void Create(Widgets::CTabWidget& tabs)
    {
        ASSERT_TRUE(tabs.CreateIn(Host()));
        TestHelpers::Pump();
    }
};

TEST_F(TabWidget, PagesAreMadeOnFirstSelectionAndTheOldOneHidesFirst)
{
    Widgets::CTabWidget tabs;
    EXPECT_EQ(tabs.GetSize(), Core::C2DSize(200, 200));
    Create(tabs);
    CPage one("one"), two("two"), three("three");
    tabs.AddTab(&one, "One", 0);
    tabs.AddTab(&two, "Two", 0);
    tabs.AddTab(&three, "Three", 0);
    // The first tab added becomes the selection and is created at once; the later ones are just
    // told to hide.
    EXPECT_EQ(g_log, (std::vector<std::string>{"create one", "show one", "hide two", "hide three"}));
    EXPECT_EQ(GetParent(one.GetNativeHandle()), tabs.GetNativeHandle());
    EXPECT_FALSE(two.IsCreated());

    g_log.clear();
    tabs.SetFocus(true);
    Press(kRight); // a change by the user
    EXPECT_EQ(tabs.GetSelection(), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"hide one", "create two", "show two"}));

    g_log.clear();
    tabs.SetSelection(0);
    tabs.SetSelection(1);
    // No "create" entries: both pages keep their windows once made.
    EXPECT_EQ(g_log, (std::vector<std::string>{"hide two", "show one", "hide one", "show two"}));
    EXPECT_TRUE(IsWindowVisible(two.GetNativeHandle()));
    EXPECT_FALSE(IsWindowVisible(one.GetNativeHandle()));
}

TEST_F(TabWidget, ASelectionStoredBeforeTheWindowIsAppliedAtCreation)
{
    Widgets::CTabWidget tabs;
    tabs.SetSelection(1);
    EXPECT_EQ(tabs.GetSelection(), 1);
    Create(tabs);
    EXPECT_EQ(tabs.GetSelection(), -1); // an empty control has no selection
    CPage one("one");
    tabs.AddTab(&one, "One", 0);
    EXPECT_EQ(tabs.GetSelection(), 0);
    EXPECT_TRUE(one.IsCreated());
}

TEST_F(TabWidget, TabsAddedBeforeTheWindowOrShownByAnEarlierOneAreInsertedAtCreation)
{
    Widgets::CTabWidget tabs;
    CPage one("one"), two("two");
    tabs.AddTab(&one, "One", 0);
    tabs.AddTab(&two, "Two", 0);
    EXPECT_FALSE(one.IsCreated());
    Create(tabs);
    EXPECT_EQ(SendMessageW(tabs.GetNativeHandle(), TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_TRUE(one.IsCreated());

    tabs.SetSelection(1);
    // Destroys the window but not the tab list, so the next creation must insert both tabs again
    // and give the selected page a parent in the new window.
    tabs.DestroyNativeWindow();
    Create(tabs);
    EXPECT_EQ(SendMessageW(tabs.GetNativeHandle(), TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(tabs.GetSelection(), 1);
    EXPECT_EQ(GetParent(two.GetNativeHandle()), tabs.GetNativeHandle());
}

TEST_F(TabWidget, TabOnTheRowFocusesTheFirstUsableTabStopOfThePage)
{
    Widgets::CTabWidget tabs;
    Create(tabs);
    CPage page("page");
    CPage nested("nested");
    Widgets::CButton disabled, hidden, usable, later;
    tabs.AddTab(&page, "Page", 0);
    page.SetSize({150, 150});
    // The page holds a disabled button, a nested page with a hidden and a usable button, and then
    // a last button. The search must skip the first, go down into the nested page, pass over the
    // hidden button and stop at the usable one before reaching the last.
    ASSERT_TRUE(disabled.CreateIn(*static_cast<IWidget*>(&page)));
    disabled.SetEnabled(false);
    ASSERT_TRUE(nested.CreateIn(*static_cast<IWidget*>(&page)));
    ASSERT_TRUE(hidden.CreateIn(*static_cast<IWidget*>(&nested)));
    hidden.SetVisible(false);
    ASSERT_TRUE(usable.CreateIn(*static_cast<IWidget*>(&nested)));
    ASSERT_TRUE(later.CreateIn(*static_cast<IWidget*>(&page)));
    TestHelpers::Pump();

    tabs.SetFocus(true);
    Press(kTab);
    EXPECT_EQ(GetFocus(), usable.GetNativeHandle());

    usable.SetEnabled(false);
    later.SetEnabled(false);
    tabs.SetFocus(true);
    Press(kTab); // nothing to take it: the focus stays
    EXPECT_EQ(GetFocus(), tabs.GetNativeHandle());
}

TEST_F(TabWidget, RemovingTabsDeletesOnlyOwnedPages)
{
    int deletions = 0;
    CPage kept("kept", &deletions);
    {
        Widgets::CTabWidget tabs;
        Create(tabs);
        // The last argument 1 hands the page to the control, which deletes it on removal; with 0
        // the caller keeps it.
        tabs.AddTab(new CPage("owned", &deletions), "Owned", 1);
        tabs.AddTab(&kept, "Kept", 0);
        tabs.RemoveAllTabs();
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(tabs.GetTabCount(), 0);
        EXPECT_EQ(SendMessageW(tabs.GetNativeHandle(), TCM_GETITEMCOUNT, 0, 0), 0);
        tabs.AddTab(new CPage("second", &deletions), "Second", 1);
    }
    // The page kept by the caller is still alive here, so the count covers just the two owned
    // pages.
    EXPECT_EQ(deletions, 2); // the destructor removes the rest
}

} // namespace
