#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appengine/skin/load_report.h"
#include "appengine/ui/skin_widget.h"
#include "graphics/simple_drawers.h"
#include "gui/light_widgets.h"
#include "gui/window_classes.h"
#include "tests/gui/gui_test_helpers.h"

namespace Orlo::AppEngine::TestSupport {

// Keeps the texts of the report boxes a load shows.
class CBoxRecorder final : public IMessageBoxSink
{
public:
    CBoxRecorder() { SetMessageBoxSink(this); }
    ~CBoxRecorder() override { SetMessageBoxSink(nullptr); }
    void ShowErrorMessage(void*, const char* text, const char*) override { errors.push_back(text); }
    void ShowWarningMessage(void*, const char* text, const char*) override { warnings.push_back(text); }
    void ShowInfoMessage(void*, const char* text, const char*) override { infos.push_back(text); }

    std::string All() const
    {
        std::string all;
        for (auto* list : {&errors, &warnings, &infos})
            for (const auto& text : *list)
                all += text + "\n";
        return all;
    }

    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> infos;
};

// Test elements placed as the builders place theirs: BOX is a light widget of "width" x "height"
// at scale 1 in "color"; REFUSE pushes nothing and fails.
struct SPlacedBox
{
    GUI::ILightWidget* widget = nullptr;
    double scaling = 0.0;
    size_t cellDepth = 0;
    size_t parentDepth = 0;
    GUI::ILightWidget* parent = nullptr;
    GUI::IWidget* nativeParent = nullptr; // after the attachment: the widget's own adapter or its host's
};

inline void AddTestElements(CGUISkinWidget& skin, std::vector<SPlacedBox>* placed = nullptr)
{
    auto& handler = skin.GetFactory().GetHandler();
    handler.SetElementBuilder("BOX", [placed](CSkinUIElementsHandler& h, const IConstNamedAttributes& a) {
        h.PushTextStyle(a, false);
        const double scaling = h.GetScaling();
        const SRGBColor rgb = GetColorAttribute(a, "color", SRGBColor{255, 0, 0});
        auto* graphics = new Graphics::CColorDrawer(Core::CColor(rgb.red, rgb.green, rgb.blue), true);
        graphics->SetSize(Core::C2DSize(int(GetInt(a, "width", 10) * scaling + 0.5),
                                        int(GetInt(a, "height", 10) * scaling + 0.5)));
        auto* widget = new GUI::LightWidgets::CGraphicsLightWidget(graphics, 1);
        SPlacedBox box;
        box.widget = widget;
        box.scaling = scaling;
        box.parent = h.GetParentLightWidget();
        const bool result = h.AttachWidget(widget, a, false, 0, 1, 1, 1);
        box.cellDepth = h.GetGroupCellDepth();
        box.parentDepth = h.GetParentDepth();
        box.nativeParent = h.GetParentWidget();
        if (placed)
            placed->push_back(box);
        return result;
    });
    handler.SetElementBuilder("REFUSE",
                              [](CSkinUIElementsHandler&, const IConstNamedAttributes&) { return false; });
}

// A loaded skin shown in a window for the scope: the skin's invoker runs (a collection item a
// lower count removes is deleted by it), and the skin's window goes before the window.
class CSkinInWindow
{
public:
    explicit CSkinInWindow(CGUISkinWidget& skin) : m_skin(skin)
    {
        EXPECT_TRUE(m_window.Create(nullptr));
        EXPECT_TRUE(m_skin.CreateIn(static_cast<GUI::IWindow&>(m_window)));
    }
    CSkinInWindow(const CSkinInWindow&) = delete;
    CSkinInWindow& operator=(const CSkinInWindow&) = delete;
    ~CSkinInWindow()
    {
        m_skin.DestroyNativeWindow();
        m_window.DestroyNativeWindow();
    }

private:
    CGUISkinWidget& m_skin;
    GUI::CGenericWindow m_window;
};

// The opening of a MODEL with a parameter, a curve and a surface for the views to show.
inline constexpr const char* kViewsModel =
    "<MODEL><PARAM id=\"p\" min=\"0\" max=\"10\"/>"
    "<FORMULA_CURVE id=\"c\" formula=\"x*x\" x_min=\"0\" x_max=\"1\" y_min=\"0\" y_max=\"1\"/>"
    "<FORMULA_SURFACE id=\"s\" formula=\"x*y\" x_max=\"1\" y_max=\"1\" z_max=\"1\"/>";

} // namespace Orlo::AppEngine::TestSupport
