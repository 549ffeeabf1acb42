/*
 * Checks how a font holder keeps a font in unscaled size while the native edit window shows a copy
 * scaled to the display factor. Each test sets the scale first, then creates the window, hands
 * over a font through the holder or directly by WM_SETFONT, and compares the kept font, the
 * applied font and the handle the window reports. The fixture changes the thread's DPI awareness
 * and the global scale, so TearDown puts both back for the next test.
 */
#include "gui/controls/native_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "win32/standard_controls.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::Win32;

// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

class NativeControlFont : public testing::Test
{
protected:
    void SetUp() override
    {
        // The old context is remembered because the awareness belongs to the thread and would
        // otherwise carry over into other tests in the same process.
        m_previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        GUI::InitCommonControls();
    }
    void TearDown() override
    {
        if (m_edit)
            DestroyWindow(m_edit);
        Testing::SetScale(1.0);
        SetThreadDpiAwarenessContext(m_previous);
    }
    // Call this once per test: m_edit holds a single handle, and TearDown destroys just that
    // window.
    HWND MakeWindow()
    {
        m_edit = CreateWindowExW(0, u"Edit", u"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(m_edit);
        return m_edit;
    }
    static HFONT WindowFont(HWND window) { return HFONT(SendMessageW(window, WM_GETFONT, 0, 0)); }
    static Graphics::CFont Font(int height)
    {
        Graphics::CFontDescription description;
        description.SetFamilyName("DejaVu Sans");
        description.SetHeight(height, 1);
        return Graphics::CFont(description);
    }

    HWND m_edit = nullptr;
    DPI_AWARENESS_CONTEXT m_previous = nullptr;
};

TEST_F(NativeControlFont, AFontSetBeforeTheWindowIsAppliedUnscaledAtFactorOne)
{
    GUI::CNativeControlFont holder;
    holder.SetFont(Font(-13), nullptr); // no window yet: only kept
    ASSERT_NE(holder.GetKept(), nullptr);
    HWND window = MakeWindow();
    EXPECT_EQ(WindowFont(window), nullptr);
    holder.ApplyTo(window);
    // At factor 1 no scaled copy is made, so the window uses the kept font's own handle and the
    // holder has to outlive that use.
    EXPECT_EQ(holder.GetApplied(), nullptr);
    EXPECT_EQ(WindowFont(window), holder.GetKept()->GetHandle());
    EXPECT_EQ(holder.GetFont(window).GetDescription().GetHeight(), -13);
}

TEST_F(NativeControlFont, TheWindowGetsAScaledCopyAndReadsBackTheKeptSize)
{
    Testing::SetScale(1.5);
    HWND window = MakeWindow();
    GUI::CNativeControlFont holder;
    holder.SetFont(Font(-13), window);
    ASSERT_NE(holder.GetApplied(), nullptr);
    EXPECT_EQ(holder.GetApplied()->GetDescription().GetHeight(), -20); // -19.5: halves away from zero
    EXPECT_EQ(WindowFont(window), holder.GetApplied()->GetHandle());
    EXPECT_EQ(holder.GetFont(window).GetDescription().GetHeight(), -13);
}

TEST_F(NativeControlFont, WithoutAFontTheDefaultSystemFontIsShownScaled)
{
    Testing::SetScale(2.0);
    HWND window = MakeWindow();
    GUI::CNativeControlFont holder;
    holder.ApplyTo(window);
    ASSERT_NE(holder.GetKept(), nullptr);
    const int height = Graphics::GetDefaultFontDescription().GetHeight();
    EXPECT_EQ(holder.GetKept()->GetDescription().GetHeight(), height);
    ASSERT_NE(holder.GetApplied(), nullptr);
    EXPECT_EQ(holder.GetApplied()->GetDescription().GetHeight(), height * 2);
}

TEST_F(NativeControlFont, AFontGivenBehindTheHoldersBackBecomesTheKeptOne)
{
    Testing::SetScale(2.0);
    HWND window = MakeWindow();
    GUI::CNativeControlFont holder;
    holder.SetFont(Font(-12), window);
    auto other = Font(-30);
    // Sent straight to the window, so the holder learns of it when it next reads the window's
    // font: 30 pixels at scale 2 are kept as 15, and the applied copy is 30 again.
    SendMessageW(window, WM_SETFONT, WPARAM(other.GetHandle()), 0);
    // A font read from a handle describes its height as a positive character height.
    EXPECT_EQ(std::abs(holder.GetFont(window).GetDescription().GetHeight()), 15);
    // The window now has the holder's own equal font, so the caller's handle can go.
    EXPECT_EQ(WindowFont(window), holder.GetApplied()->GetHandle());
    EXPECT_EQ(std::abs(holder.GetApplied()->GetDescription().GetHeight()), 30);
}

TEST_F(NativeControlFont, RefreshReadsAFifteenPixelFontAtScaleOneAndAHalfAsTen)
{
    Testing::SetScale(1.5);
    HWND window = MakeWindow();
    GUI::CNativeControlFont holder;
    auto other = Font(-15);
    // 15 pixels divided by 1.5 give the kept height of 10.
    SendMessageW(window, WM_SETFONT, WPARAM(other.GetHandle()), 0);
    Graphics::IFont& kept = holder.RefreshFont(window);
    EXPECT_EQ(std::abs(kept.GetDescription().GetHeight()), 10);
    // Nothing changed since: the same font, still valid.
    EXPECT_EQ(&holder.RefreshFont(window), &kept);
    // Addresses are compared, not descriptions: a reference handed out earlier must not be
    // invalidated by a later read that finds nothing new.
    EXPECT_EQ(&holder.GetFont(window), &kept);
}

} // namespace
