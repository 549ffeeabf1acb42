#include "gui/window_facade.h"

#include <gtest/gtest.h>

#include "gui/widget.h"
#include "gui/widget_adapter.h"
#include "gui/window_classes.h"
#include "gui_test_helpers.h"
#include "win32/message_box.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using Core::C2DSize;

namespace {

class CChild final : public CWidget
{
public:
    bool CreateInWidget(IWidget& parent) override { return CreateChildWindowIn(parent, true, false, 0); }
};

class CDialog final : public CFrameWindow
{
};

} // namespace

// fontconfig keeps its configuration for the life of the process (message boxes measure text).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

TEST(WindowFacade, PrefersTheFrameworkObjectAndFallsBackToTheWindow)
{
    CDialog dialog;
    dialog.SetSize({80, 60});
    ASSERT_TRUE(dialog.Create(nullptr));
    CChild child;
    child.SetSize({30, 20});
    ASSERT_TRUE(child.CreateIn(*GetWidgetForWindow(dialog.GetNativeHandle())));
    HWND window = child.GetNativeHandle();

    EXPECT_EQ(GetWindowOrWidgetSize(window), C2DSize(30, 20));
    EXPECT_EQ(GetWindowSize(window), C2DSize(30, 20));
    EXPECT_TRUE(IsWindowShown(window));
    child.SetVisible(false);
    EXPECT_FALSE(IsWindowShown(window));
    child.SetVisible(true);

    FocusWindow(window);
    EXPECT_TRUE(child.HasFocus());

    // Opacity goes through the window object, which stores it and notifies.
    int changes = 0;
    TestHelpers::CFunction count([&] { ++changes; });
    dialog.GetOpacityChangedEvent().Connect(&count);
    SetWindowOpacity(dialog.GetNativeHandle(), 0.5f);
    EXPECT_EQ(changes, 1);
    EXPECT_FLOAT_EQ(dialog.GetOpacity(), 0.5f);
    EXPECT_FALSE(IsWindowOpaque(dialog.GetNativeHandle()));
    SetWindowOpacity(dialog.GetNativeHandle(), 1.0f);
    EXPECT_TRUE(IsWindowOpaque(dialog.GetNativeHandle()));
    dialog.GetOpacityChangedEvent().Disconnect(&count);

    // Reparenting between two framework widgets goes through the widget.
    CChild other;
    ASSERT_TRUE(other.CreateIn(*GetWidgetForWindow(dialog.GetNativeHandle())));
    ReparentWidgetWindow(window, other.GetNativeHandle());
    EXPECT_EQ(Win32::GetParent(window), other.GetNativeHandle());

    EXPECT_EQ(GetActiveDialogParent(), dialog.GetNativeHandle());
    child.DestroyNativeWindow();
    TestHelpers::Pump();
}

// The boxes are the system's modal boxes: a key typed before one opens answers it.
TEST(WindowFacade, MessageBoxesAnswerWithTheButtonChosen)
{
    for (auto show : {&ShowErrorMessage, &ShowInfoMessage, &ShowWarningMessage}) {
        Win32::Testing::InjectKey(0xFF0D, true);
        Win32::Testing::InjectKey(0xFF0D, false);
        EXPECT_EQ(show(nullptr, "Nothing was saved.", "Report"), Win32::IDOK);
    }
}
