#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_bitmap.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/system/temp_folder.h"
#include "win32/window_driver.h"

namespace Orlo::AppEngine::TestSupport {

// The light widgets directly under a parent, in order.
inline std::vector<GUI::ILightWidget*> ChildrenOf(GUI::ILightWidget& parent)
{
    std::vector<GUI::ILightWidget*> children;
    std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> it(parent.CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (it->GetValue() != &parent)
            children.push_back(it->GetValue());
    return children;
}

// The first widget of type W in the tree under parent, depth first.
template <class W> W* FindIn(GUI::ILightWidget& parent)
{
    for (GUI::ILightWidget* child : ChildrenOf(parent)) {
        if (auto* found = dynamic_cast<W*>(child))
            return found;
        if (W* found = FindIn<W>(*child))
            return found;
    }
    return nullptr;
}

template <class W> W* ChildAs(CGUISkinWidget& skin, size_t index)
{
    const auto children = ChildrenOf(*skin.GetRootLightWidget());
    return index < children.size() ? dynamic_cast<W*>(children[index]) : nullptr;
}

// A PNG film strip of frames stacked top to bottom (or side by side), frame i filled with a grey
// of 40 + 20 i, opaque.
inline std::string WriteStrip(const CTempFolder& folder, const std::string& name, int frames,
                              Core::C2DSize frame, bool horizontal = false)
{
    const Core::C2DSize size = horizontal ? Core::C2DSize(frame.width * frames, frame.height)
                                          : Core::C2DSize(frame.width, frame.height * frames);
    Graphics::CDIBBitmap strip(size, 32);
    auto* pixels = static_cast<uint32_t*>(strip.GetBits());
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const int i = horizontal ? x / frame.width : y / frame.height;
            const uint32_t grey = uint32_t(40 + 20 * i) & 0xFF;
            pixels[y * size.width + x] = 0xFF000000u | grey << 16 | grey << 8 | grey;
        }
    const std::string path = folder / name;
    EXPECT_TRUE(Graphics::WriteBitmapToPNG(strip, path.c_str()));
    return path;
}

// A skin of 200 x 150 around content.
inline std::string SkinOf(const std::string& content, const std::string& attributes = "")
{
    return "<SKIN width=\"200\" height=\"150\" " + attributes + ">" + content + "</SKIN>";
}

// Records what the handler's state is where a PROBE element stands.
struct SProbe
{
    GUI::ISystemObjectDestroy* sharedTooltip = nullptr;
    GUI::ILightWidget* parent = nullptr;
    size_t parentDepth = 0;
    GUI::IWidget* lastWidget = nullptr; // the native widget placed last on this level
    GUI::IWindow* window = nullptr;
};

inline void AddProbe(CGUISkinWidget& skin, std::vector<SProbe>& probes)
{
    skin.GetFactory().GetHandler().SetElementBuilder(
        "PROBE", [&probes](CSkinUIElementsHandler& h, const IConstNamedAttributes&) {
            probes.push_back(SProbe{h.GetSharedTooltip(), h.GetParentLightWidget(), h.GetParentDepth(),
                                    h.GetLastChildren().widget, h.GetParentWindow()});
            return true;
        });
}

// A skin that a test may show in a borderless 200 x 150 window at the screen's origin, on the
// manual clock.
class ShownSkinTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void TearDown() override
    {
        if (m_window) {
            m_skin.DestroyNativeWindow();
            m_window->SetContent(nullptr, 0);
            m_window->DestroyNativeWindow();
        }
        GUI::TestHelpers::Pump();
    }
    // A left click a few pixels inside a shown widget.
    static void ClickIn(GUI::ILightWidget& widget)
    {
        const Core::C2DPoint at = widget.GetPositionInHost();
        Win32::Testing::InjectPointerMove(at.x + 5, at.y + 5);
        GUI::TestHelpers::Pump();
        Win32::Testing::InjectButton(0, true);
        GUI::TestHelpers::Pump();
        Win32::Testing::InjectButton(0, false);
        GUI::TestHelpers::Pump();
    }
    // Content in a 200 x 150 skin, loaded without errors.
    bool Load(const std::string& content)
    {
        CBoxRecorder boxes;
        const bool loaded = m_skin.LoadSkin(SkinOf(content).c_str(), 1.0, false);
        EXPECT_TRUE(boxes.errors.empty()) << boxes.All();
        return loaded;
    }
    void Show()
    {
        m_window = std::make_unique<GUI::CGenericWindow>();
        m_window->flags = GUI::CGenericWindow::kBorderless;
        m_window->SetPosition({0, 0});
        m_window->SetSize({200, 150});
        ASSERT_TRUE(m_window->Create(nullptr));
        ASSERT_TRUE(m_skin.CreateIn(static_cast<GUI::IWindow&>(*m_window)));
        m_window->SetVisible(true);
        GUI::TestHelpers::Pump();
    }

    CGUISkinWidget m_skin; // outlives the window
    std::unique_ptr<GUI::CGenericWindow> m_window;
};

} // namespace Orlo::AppEngine::TestSupport
