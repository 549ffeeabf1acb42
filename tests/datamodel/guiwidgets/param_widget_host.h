/*
 * Gives widget tests a window, synthetic input and recorders for what the widgets do to their
 * objects. The fixture stacks a top window, an adapter and a root light widget; tests put widgets
 * into the root, and each input helper injects an event and then pumps messages, so its effects
 * can be checked as soon as it returns. The parameter log and the counting action record the
 * results, while the image makers supply pictures with known pixels. A derived fixture calls the
 * base SetUp before placing anything and removes its widgets before the base TearDown.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/actions.h"
#include "datamodel/param_capture.h"
#include "graphics/bitmap.h"
#include "graphics/resources_manager.h"
#include "gui/light_widget_adapter.h"
#include "gui/widget_adapter.h"
#include "gui/window_layer.h"
#include "tests/gui/light_test_helpers.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

// A host window on the off-screen backend with a root light widget, for the parameter widgets'
// tests; input is injected through the window layer on the manual clock.
namespace Orlo::GUIWidgetsTests {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

// X key symbols of the keys the tests press.
namespace KeySym {
constexpr uint32_t kShift = 0xffe1;
constexpr uint32_t kControl = 0xffe3;
constexpr uint32_t kAlt = 0xffe9;
constexpr uint32_t kReturn = 0xff0d;
constexpr uint32_t kUp = 0xff52;
constexpr uint32_t kDown = 0xff54;
constexpr uint32_t kPageUp = 0xff55;
constexpr uint32_t kPlus = 0x2b;
constexpr uint32_t kMinus = 0x2d;
constexpr uint32_t kTab = 0xff09;
} // namespace KeySym

// Logs one parameter's gestures and values: "begin", "end", and each value with 4 digits.
class CParamLog
{
public:
    // Registers the addresses of its own members with the parameter, so the log must stay where it
    // was built and the parameter must outlive it.
    explicit CParamLog(DataModel::Objects::CCaptureParam& param) : m_param(param)
    {
        m_param.GetBeginCaptureEvent()->AddListener(&m_begin);
        m_param.GetEndCaptureEvent()->AddListener(&m_end);
        m_param.GetValueChangedEvent()->AddListener(&m_value);
    }
    ~CParamLog()
    {
        m_param.GetBeginCaptureEvent()->Disconnect(&m_begin);
        m_param.GetEndCaptureEvent()->Disconnect(&m_end);
        m_param.GetValueChangedEvent()->Disconnect(&m_value);
    }
    // Hands over the entries and leaves the log empty, so successive calls return separate
    // stretches of the test.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(entries);
        return taken;
    }
    // Formats to four significant digits, not four decimals: 3.66667 gives "3.667" and 3.5 stays
    // "3.5". Tests pass computed values through it too, so that both sides are rounded alike.
    static std::string Value(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.4g", v);
        return text;
    }

    // Gestures and values share one list, so a comparison also checks their order.
    std::vector<std::string> entries;

private:
    using CFunction = GUI::TestHelpers::CFunction;
    DataModel::Objects::CCaptureParam& m_param;
    CFunction m_begin{[this] { entries.push_back("begin"); }};
    CFunction m_end{[this] { entries.push_back("end"); }};
    // Reads the value at the time of the event, so several changes in one gesture give an entry
    // each.
    CFunction m_value{[this] { entries.push_back(Value(m_param.GetValue())); }};
};

// Counts its runs; enabled unless told otherwise.
class CCountingAction final : public DataModel::Objects::IConstAction
{
public:
    // Counts without looking at the enabled state, so a widget that ran a disabled action would
    // show up in the count.
    void Execute() override { ++runs; }
    bool IsEnabled() const override { return m_enable.IsEnabled(); }
    Core::IEventProvider* GetEnableChangedEvent() override { return m_enable.GetEnableChangedEvent(); }
    bool IsExecuting() const override { return false; }
    // Present for the interface only; this action never reports that it is executing.
    Core::IEventProvider* GetExecutingChangedEvent() override { return &m_executing; }
    const DataModel::Objects::IConstActionInfo* GetInfo() const override { return &m_info; }
    // Goes through the same object that supplies the enable event, which is how a bound button
    // hears of the change.
    void SetEnabled(bool enabled) { m_enable.SetEnabled(enabled); }

    int runs = 0;

private:
    Core::CEnable m_enable{true};
    Core::CEventProvider m_executing;
    DataModel::Objects::CActionInfo m_info;
};

// Sets up the parameter's type and range, then moves its value to the minimum. The default is only
// stored in the info, not applied as the value.
inline void Describe(DataModel::Objects::CCaptureParam& param, int type, double minimum, double maximum,
                     double defaultValue)
{
    DataModel::Objects::CParamInfo& info = param.GetEditableInfo();
    info.SetType(type);
    info.SetMin(minimum);
    info.SetMax(maximum);
    info.SetDefault(defaultValue);
    param.SetValue(minimum);
}

// A film strip of frames stacked top to bottom, frame i filled with (2i, 80, 255 - 2i) and a
// white bar whose height grows with i.
inline Graphics::ISharedImageResource* MakeStrip(int frames, C2DSize frame)
{
    // With 32 bits a pixel the rows have no padding, so a pixel's index is simply row times width
    // plus column.
    Graphics::CDIBBitmap strip({frame.width, frame.height * frames}, 32);
    auto* pixels = static_cast<uint32_t*>(strip.GetBits());
    for (int i = 0; i < frames; ++i) {
        // The layout is alpha, red, green, blue from the top byte down; frame 10 is (20, 80, 235).
        // The masks keep each channel in its byte, so from frame 128 on the colours repeat.
        const uint32_t fill =
            0xFF000000u | uint32_t((2 * i) & 0xFF) << 16 | 80u << 8 | uint32_t((255 - 2 * i) & 0xFF);
        // Integer division: four frames 100 high get bars of 0, 25, 50 and 75 rows, counted from
        // the bottom and four pixels wide. Frame 0 never has a bar, so a strip of one frame is
        // plain.
        const int bar = frame.height * i / frames;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                pixels[(i * frame.height + y) * frame.width + x] =
                    (x < 4 && frame.height - y <= bar) ? 0xFFFFFFFFu : fill;
    }
    return new Graphics::CSharedBitmapResource(strip.Share(), 1.0, false, nullptr, "", 1.0, false);
}

// One flat colour.
inline Graphics::ISharedImageResource* MakeImage(C2DSize size, uint32_t argb)
{
    // The colour's top byte is alpha, so callers pass 0xFF there for an opaque image.
    Graphics::CDIBBitmap image(size, 32);
    auto* pixels = static_cast<uint32_t*>(image.GetBits());
    for (int i = 0; i < size.width * size.height; ++i)
        pixels[i] = argb;
    return new Graphics::CSharedBitmapResource(image.Share(), 1.0, false, nullptr, "", 1.0, false);
}

// The window class needs a procedure; this one leaves every message to the default handling.
inline Win32::LRESULT CALLBACK_HostTop(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam,
                                       Win32::LPARAM lParam)
{
    return Win32::DefWindowProcW(window, message, wParam, lParam);
}

// A 200 x 150 top window at (0, 0) of the screen holding a light widget adapter whose grey root
// fills it. Widgets under test are children of the root; they are removed before teardown.
class ParamWidgetHost : public ::testing::Test
{
protected:
    // Runs once per test suite, before any SetUp creates a window of this class.
    static void SetUpTestSuite()
    {
        Win32::WNDCLASSEXA top{};
        top.cbSize = sizeof top;
        top.lpfnWndProc = CALLBACK_HostTop;
        top.lpszClassName = "ParamWidgetHostTop";
        Win32::RegisterClassExA(&top);
        // Time then moves only when a test calls Advance, which keeps double clicks and timers
        // repeatable.
        Win32::Testing::UseManualClock(true);
    }

    void SetUp() override
    {
        // At a scale of 1 the widgets' coordinates, the window's pixels and the injected positions
        // agree.
        Win32::Testing::SetScale(1.0);
        m_top = Win32::CreateWindowExA(0, "ParamWidgetHostTop", "top",
                                       Win32::WS_POPUP | Win32::WS_VISIBLE | Win32::WS_CLIPCHILDREN, 0, 0,
                                       200, 150, nullptr, nullptr, nullptr, nullptr);
        m_host = GUI::GetWidgetForWindow(m_top);
        ASSERT_NE(m_host, nullptr);
        // Handed to the adapter below; this class never deletes it itself.
        root = new GUI::TestHelpers::CTestLight("root", nullptr, {0, 0, 200, 150}, 0.5, 0.5, 0.5);
        adapter = std::make_unique<GUI::CLightWidgetAdapter>(root, 1);
        ASSERT_TRUE(adapter->CreateIn(*m_host));

        // Handles the messages left from creating the windows, so a test starts from a settled
        // state.
        Pump();
    }

    void TearDown() override
    {
        // The adapter goes before the window it was created in. The check after it covers a window
        // that was never created or is already gone.
        adapter.reset();
        if (Win32::IsWindow(m_top))
            Win32::DestroyWindow(m_top);
        Pump();
        Win32::Testing::SetScale(1.0);
    }

    // Puts the widget (not owned) into the root at a point.
    void Place(GUI::ILightWidget& widget, C2DPoint at)
    {
        // Positioned before it is added, so the widget is at its place from the first message it
        // gets as a child.
        widget.SetPosition(at);
        root->AddChild(&widget, 0, nullptr);
        Pump();
    }
    void Remove(GUI::ILightWidget& widget)
    {
        root->RemoveChild(&widget);
        // Pumps while the widget still exists; the caller may destroy it after this returns.
        Pump();
    }

    // Comes from the adapter, so it can be used only between SetUp and TearDown.
    System::ITimerProvider* Timers() { return adapter->GetTimerProvider(); }

    static void Pump() { GUI::TestHelpers::Pump(); }
    // Moves the clock first and pumps after, so that whatever became due is handled before the
    // call returns.
    static void Advance(uint32_t milliseconds)
    {
        Win32::Testing::AdvanceClock(milliseconds);
        Pump();
    }
    static void MoveTo(int x, int y)
    {
        Win32::Testing::InjectPointerMove(x, y);
        Pump();
    }
    static void Button(int button, bool down)
    {
        Win32::Testing::InjectButton(button, down);
        Pump();
    }
    // Press and release are pumped separately, so the widget handles the press before the release
    // is injected. Button 0 is the left one and 1 the right.
    static void Click(int button)
    {
        Button(button, true);
        Button(button, false);
    }
    static void Key(uint32_t symbol, bool down)
    {
        Win32::Testing::InjectKey(symbol, down);
        Pump();
    }
    static void Tap(uint32_t symbol)
    {
        Key(symbol, true);
        Key(symbol, false);
    }
    static void Wheel(int steps)
    {
        Win32::Testing::InjectWheel(steps);
        Pump();
    }

    // Drops the top byte, so results compare with plain 0xRRGGBB values.
    uint32_t Pixel(int x, int y) { return Win32::Testing::GetBackingPixel(m_top, x, y) & 0xFFFFFF; }
    void Repaint()
    {
        adapter->InvalidateAll();
        Pump();
    }
    // Compares the window with a golden picture (written instead when ORLO_WRITE_GOLDEN is set).
    void ExpectGolden(const std::string& name)
    {
        // Repaints everything first, so the picture does not depend on which parts earlier steps
        // had redrawn.
        Repaint();
        const char* data = std::getenv("ORLO_TEST_DATA");
        // The data directory is needed for writing as well as for comparing.
        ASSERT_NE(data, nullptr);
        const std::string golden = std::string(data) + "/guiwidgets/" + name + ".png";
        if (std::getenv("ORLO_WRITE_GOLDEN"))
            Win32::Testing::WriteScreenshot(m_top, golden);
        // Also runs after writing, so the new picture is read back and compared. The result is -1
        // when no row differs.
        EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(m_top, golden, 8), -1) << name;
    }

    Win32::HWND m_top = nullptr;
    GUI::CWidgetBase* m_host = nullptr;
    GUI::TestHelpers::CTestLight* root = nullptr;
    std::unique_ptr<GUI::CLightWidgetAdapter> adapter;
};

} // namespace Orlo::GUIWidgetsTests
