#include "appengine/ui/paint_budget.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appengine/ui/skin_widget.h"
#include "graphics/bitmap.h"
#include "graphics/simple_drawers.h"
#include "gui/light_widgets.h"
#include "gui/sample_budget.h"
#include "layout/group_layout_cell.h"
#include "layout/layout_cell.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;

namespace {

// A light widget of one colour at rect, owned by parent when one is given.
GUI::ILightWidget* PaintedBox(GUI::ILightWidget* parent, const Core::C2DRectangle& rect)
{
    auto* graphics = new Graphics::CColorDrawer(Core::CColor(255, 0, 0), true);
    graphics->SetSize({rect.width, rect.height});
    auto* widget = new GUI::LightWidgets::CGraphicsLightWidget(graphics, 1);
    widget->SetPosition({rect.x, rect.y});
    if (parent)
        parent->AddChild(widget, 1, nullptr);
    return widget;
}

// Asks the paint's text budget for all of it, then for one byte more, at each drawing.
class CTextBudgetProbe final : public Graphics::C2DGraphicsBase
{
public:
    void Draw(Graphics::IDrawSurface&) override
    {
        taken.push_back(Graphics::CTextLayoutBudget::Take(AppEngine::PaintBudget::kTextBytes));
        taken.push_back(Graphics::CTextLayoutBudget::Take(1));
    }
    bool HitTest(const Core::C2DPoint&) override { return false; }
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return true;
    }

    std::vector<bool> taken;
};

// Asks the paint's budget of samples for all of it, then for one sample more, at each drawing.
class CSampleBudgetProbe final : public Graphics::C2DGraphicsBase
{
public:
    void Draw(Graphics::IDrawSurface&) override
    {
        taken.push_back(GUI::CSampleBudget::TakeUpTo(AppEngine::PaintBudget::kSampleSteps / 4, 4));
        taken.push_back(GUI::CSampleBudget::TakeUpTo(1, 1));
    }
    bool HitTest(const Core::C2DPoint&) override { return false; }
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return true;
    }

    std::vector<uint64_t> taken;
};

} // namespace

// A widget drawn through an off-screen bitmap paints its clipped area once more (the bitmap over
// what lies below): buffered, or translucent or in another draw mode over its children. A
// childless translucent one needs no bitmap when its graphics applies the opacity.
TEST(PaintBudget, CountsTheBitmapsWidgetsAreDrawnThrough)
{
    struct Case
    {
        const char* name;
        bool buffered;
        float opacity;
        int mode;
        bool withChild;
        int64_t extra; // beyond each widget's own area
    };
    // The middle widget stands half outside the 100 x 100 root: 50 x 100 of it is drawn.
    constexpr int64_t kDrawn = 50 * 100;
    const Case cases[] = {
        {"plain", false, 1.0f, 2, true, 0},
        {"buffered", true, 1.0f, 2, false, kDrawn},
        {"translucent over a child", false, 0.5f, 2, true, kDrawn},
        {"translucent alone", false, 0.5f, 2, false, 0},
        {"blended over a child", false, 1.0f, 14, true, kDrawn},
        {"blended alone", false, 1.0f, 14, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GUI::ILightWidget> root(PaintedBox(nullptr, {0, 0, 100, 100}));
        GUI::ILightWidget* middle = PaintedBox(root.get(), {50, 0, 16384, 16384});
        if (c.withChild)
            PaintedBox(middle, {0, 0, 10, 10});
        middle->SetBuffered(c.buffered);
        middle->SetOpacity(c.opacity);
        middle->SetDrawMode(c.mode);
        const int64_t child = c.withChild ? 10 * 10 : 0;
        EXPECT_EQ(AppEngine::PaintBudget::CountPixels(*root, INT64_MAX),
                  100 * 100 + kDrawn + child + c.extra);
        // Not laid out yet: by its own size within the bound.
        EXPECT_EQ(AppEngine::PaintBudget::CountPixelsWithin(*middle, {100, 100}, INT64_MAX),
                  100 * 100 + child + (c.extra ? 100 * 100 : 0));
    }
}

// Each paint of a skin lays out at most its text budget, whatever the area of the widgets that draw
// text (2,000 one-pixel texts of 256 KiB held a paint for 45 s), and lets its views evaluate
// kSampleSteps steps of their functions: the texts past it are not drawn, the views past it get
// fewer samples, and the skin's log says each once, however many paints go past it.
TEST(PaintBudget, APaintOfASkinLaysOutItsTextAndSamplesItsViewsWithinTheBudgets)
{
    AppEngine::CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin("<SKIN width='40' height='30'/>", 1.0, false));
    auto* probe = new CTextBudgetProbe;
    auto* samples = new CSampleBudgetProbe;
    for (Graphics::C2DGraphicsBase* graphics : {static_cast<Graphics::C2DGraphicsBase*>(probe),
                                                static_cast<Graphics::C2DGraphicsBase*>(samples)}) {
        graphics->SetSize({10, 10});
        skin.GetRootLightWidget()->AddChild(new GUI::LightWidgets::CGraphicsLightWidget(graphics, 1), 1,
                                            nullptr);
    }
    Graphics::CDIBBitmap bitmap({40, 30}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap.CreateDrawSurface());
    for (int paint = 0; paint < 2; ++paint)
        EXPECT_TRUE(skin.DrawToSurface(*surface));
    EXPECT_EQ(probe->taken, (std::vector<bool>{true, false, true, false}));
    const uint64_t all = AppEngine::PaintBudget::kSampleSteps / 4;
    EXPECT_EQ(samples->taken, (std::vector<uint64_t>{all, 0, all, 0}));
    for (const char* line : {"bytes of text", "views evaluate"}) {
        int told = 0;
        for (const CoreUtilities::CMessageEntry& entry : skin.GetLog().GetEntries())
            told += entry.kind == 0 && std::string(entry.text.GetString()).find(line) != std::string::npos;
        EXPECT_EQ(told, 1) << line;
    }
}

// The texts a load measures to size its widgets take from one text budget for the whole load (two
// thousand widgets fitted to one 256 KiB string held the load for seconds): those past it keep no
// size until they are drawn.
TEST(PaintBudget, ALoadMeasuresItsTextsWithinOneBudget)
{
    const std::string text(size_t(256) << 10, 'x');
    const std::string skinText = "<SKIN><MODEL><STRING id='s' default='" + text +
                                 "'/></MODEL><COLUMN><REPEAT count='100'><TEXT string_id='s'/></REPEAT></COLUMN></SKIN>";
    AppEngine::CGUISkinWidget skin;
    skin.SetShowMessages(false);
    skin.LoadSkin(skinText.c_str(), 1.0, false);
    int measured = 0;
    std::vector<GUI::ILightWidget*> widgets{skin.GetRootLightWidget()};
    while (!widgets.empty()) {
        GUI::ILightWidget* widget = widgets.back();
        widgets.pop_back();
        measured += widget->GetSize().width > 1000 && widget->GetSize().height < 1000;
        std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> it(widget->CreateChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            widgets.push_back(it->GetValue());
    }
    EXPECT_GT(measured, 0);
    EXPECT_LE(measured, AppEngine::PaintBudget::kTextBytes / int64_t(text.size()) + 1);
}

namespace {

// The layout's work (cells laid out and children measured) to load a column of count TEXTs of one
// 512-byte string, then to write another string of that length to it and paint.
std::pair<uint64_t, uint64_t> LoadAndWriteTexts(int count)
{
    const std::string text(512, 'x');
    const std::string skinText = "<SKIN width='200' height='100'><MODEL><STRING id='s' default='" + text +
                                 "'/></MODEL><COLUMN><REPEAT count='" + std::to_string(count) +
                                 "'><TEXT string_id='s'/></REPEAT></COLUMN></SKIN>";
    AppEngine::CGUISkinWidget skin;
    skin.SetShowMessages(false);
    const auto work = [] {
        return Layout::CLayoutBatch::GetPassCount() + Layout::CBaseGroupLayoutCell::GetMeasureCount();
    };
    const uint64_t start = work();
    EXPECT_TRUE(skin.LoadSkin(skinText.c_str(), 1.0, false));
    const uint64_t loaded = work();
    DataModel::Objects::ICaptureString* string = AppEngine::FindStringById(skin.GetObjects(), "s", false);
    EXPECT_NE(string, nullptr);
    if (!string)
        return {};
    string->SetValue(std::string(512, 'i').c_str()); // as a timer would, outside a paint
    Graphics::CDIBBitmap bitmap({200, 100}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap.CreateDrawSurface());
    EXPECT_TRUE(skin.DrawToSurface(*surface));
    return {loaded - start, work() - loaded};
}

} // namespace

// A column of TEXTs loads, and takes a new text written to all of them, in layout work linear in
// their count: each TEXT placed laid its column out again (9,000 took seconds to attach), and
// each new size did too (2,000 resized TEXTs 97 s).
TEST(PaintBudget, TextsLoadAndTakeNewTextsInLinearTime)
{
    const auto [load1, write1] = LoadAndWriteTexts(300);
    const auto [load8, write8] = LoadAndWriteTexts(2400);
    EXPECT_GT(load1, 0u);
    // Eight times the TEXTs within ten times the work: a quadratic would be x64.
    EXPECT_LE(load8, 10 * load1) << load1 << " steps, then " << load8;
    // A new text costs its own cell a step or so, and the column and the cells above it are laid
    // out once for all; the column laid out for each cost its length.
    EXPECT_GT(write1, 0u);
    EXPECT_LE(write1, 4u * 300 + 16);
    EXPECT_LE(write8, 4u * 2400 + 16);
}

// Texts changed outside a paint are fitted by the next paint, and the column they resize is laid
// out once for all of them, not once per text.
TEST(PaintBudget, TheNextPaintFitsChangedTextsAndLaysTheirColumnOutOnce)
{
    const std::string skinText = "<SKIN width='200' height='100'><MODEL><STRING id='s' default='a'/></MODEL>"
                                 "<COLUMN><REPEAT count='50'><TEXT string_id='s'/></REPEAT></COLUMN></SKIN>";
    AppEngine::CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(skinText.c_str(), 1.0, false));
    auto widest = [&skin] {
        int width = 0;
        std::vector<GUI::ILightWidget*> widgets{skin.GetRootLightWidget()};
        while (!widgets.empty()) {
            GUI::ILightWidget* widget = widgets.back();
            widgets.pop_back();
            if (widget != skin.GetRootLightWidget())
                width = std::max(width, widget->GetSize().width);
            std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> it(widget->CreateChildIterator());
            for (it->First(); !it->IsDone(); it->Next())
                widgets.push_back(it->GetValue());
        }
        return width;
    };
    const int before = widest();
    ASSERT_GT(before, 0);
    DataModel::Objects::ICaptureString* string = AppEngine::FindStringById(skin.GetObjects(), "s", false);
    ASSERT_NE(string, nullptr);
    string->SetValue("a much longer text than before");
    EXPECT_EQ(widest(), before); // not measured yet
    const uint64_t passes = Layout::CLayoutBatch::GetPassCount();
    Graphics::CDIBBitmap bitmap({200, 100}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap.CreateDrawSurface());
    EXPECT_TRUE(skin.DrawToSurface(*surface));
    EXPECT_GT(widest(), before);
    // Each text's cell once, and the column and what holds it once each.
    EXPECT_LE(Layout::CLayoutBatch::GetPassCount() - passes, 50u + 4u);
}

