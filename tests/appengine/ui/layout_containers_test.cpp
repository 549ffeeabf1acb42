#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::AddTestElements;
using Orlo::AppEngine::TestSupport::CBoxRecorder;
using Orlo::AppEngine::TestSupport::SPlacedBox;

namespace {

class LayoutContainers : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void TearDown() override { GUI::TestHelpers::Pump(); }

    // Content at the top left of a 200 x 100 skin; used names are exposed.
    static std::string Skin(const std::string& used, const std::string& content)
    {
        return "<SKIN width=\"200\" height=\"100\" internal_h_align=\"left\" internal_v_align=\"top\" "
               "show_warnings=\"1\"><REQUIRED_OBJECTS object_ids=\"" +
               used + "\"/>" + content + "</SKIN>";
    }
    static std::vector<GUI::ILightWidget*> ChildrenOf(GUI::ILightWidget& parent)
    {
        std::vector<GUI::ILightWidget*> order;
        std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> it(parent.CreateChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            order.push_back(it->GetValue());
        return order;
    }
    static std::vector<int> PositionsOf(const std::vector<SPlacedBox>& placed)
    {
        std::vector<int> x;
        for (const SPlacedBox& box : placed)
            x.push_back(box.widget->GetPosition().x);
        return x;
    }
    static double Value(CGUISkinWidget& skin, const char* id)
    {
        auto* param = FindConstParamById(skin.GetObjects(), id, false);
        EXPECT_NE(param, nullptr) << id;
        return param ? param->GetValue() : -12345;
    }
};

TEST_F(LayoutContainers, GroupSizesFromTheirAttributes)
{
    struct Case
    {
        const char* attributes;
        double width;
    };
    const Case cases[] = {
        {"width=\"120\"", 120}, {"width=\"12.7\"", 12},
        {"width=\"\"", 10},     {"", 10},
        {"width=\"50%\"", 100}, {"width=\"1e300\"", 2147483647.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        AddTestElements(skin);
        ASSERT_TRUE(skin.LoadSkin(
            Skin("c.width", std::string("<COLUMN id=\"c\" ") + c.attributes + "><BOX/></COLUMN>").c_str(),
            1.0, false));
        EXPECT_EQ(Value(skin, "c.width"), c.width);
    }
}

TEST_F(LayoutContainers, SpacingsPlaceTheChildren)
{
    struct Case
    {
        const char* content;
        const char* name;
        double value;
    };
    const Case cases[] = {
        {"<ROW spacing=\"4\"><BOX/><BOX id=\"b\"/></ROW>", "b.h_position", 14},
        {"<COLUMN spacing=\"4\" margin=\"3\"><BOX/><BOX id=\"b\"/></COLUMN>", "b.v_position", 14},
        {"<TABLE spacing=\"4\" h_spacing=\"-1\"><TABLE_ROW><BOX/><BOX id=\"b\"/></TABLE_ROW></TABLE>",
         "b.h_position", 14},
        {"<TABLE spacing=\"4\" v_spacing=\"0\"><TABLE_ROW><BOX/></TABLE_ROW><TABLE_ROW><BOX id=\"b\"/>"
         "</TABLE_ROW></TABLE>",
         "b.v_position", 10},
        {"<TABLE height=\"100\"><TABLE_ROW height=\"25%\"><BOX/></TABLE_ROW><TABLE_ROW><BOX id=\"b\"/>"
         "</TABLE_ROW></TABLE>",
         "b.v_position", 25},
        {"<TABLE><TABLE_ROW height=\"40\"><BOX/></TABLE_ROW><TABLE_ROW><BOX id=\"b\"/></TABLE_ROW></TABLE>",
         "b.v_position", 40},
        {"<TABLE><TABLE_ROW height=\"abc%\"><BOX/></TABLE_ROW><TABLE_ROW><BOX id=\"b\"/></TABLE_ROW></TABLE>",
         "b.v_position", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        std::vector<SPlacedBox> placed;
        AddTestElements(skin, &placed);
        // Every cell at the top left of its slot: the positions are the spacings and sizes alone.
        const std::string content =
            std::regex_replace(c.content, std::regex("<(ROW|COLUMN|TABLE|BOX)([ />])"),
                               "<$1 h_align=\"left\" v_align=\"top\"$2");
        ASSERT_TRUE(skin.LoadSkin(Skin(c.name, content).c_str(), 1.0, false)) << boxes.All();
        ASSERT_EQ(placed.size(), 2u);
        // The distance between the two widgets: the first one's size and the spacing.
        const Core::C2DPoint first = placed[0].widget->GetPosition();
        const Core::C2DPoint second = placed[1].widget->GetPosition();
        EXPECT_EQ(std::string(c.name) == "b.h_position" ? second.x - first.x : second.y - first.y,
                  int(c.value));
    }
}

// A "spacing_flex" close to minus the children's weights leaves almost no total weight: the
// stretch per unit is enormous, and every position and size it gives is held to int's range.
TEST_F(LayoutContainers, AStretchSpacingCloseToMinusTheWeightsSaturates)
{
    for (const char* flex : {"-1.9999999999", "-2.0000000001", "-1e308", "1e308"}) {
        for (const char* group : {"COLUMN height=\"100\"", "ROW width=\"150\""}) {
            SCOPED_TRACE(std::string(group) + " " + flex);
            CBoxRecorder boxes;
            CGUISkinWidget skin;
            std::vector<SPlacedBox> placed;
            AddTestElements(skin, &placed);
            const std::string tag(group, std::string(group).find(' '));
            ASSERT_TRUE(
                skin.LoadSkin(Skin("b.v_position;b.h_position",
                                   "<" + std::string(group) + " spacing_flex=\"" + flex +
                                       "\"><BOX flex=\"1\"/><BOX id=\"b\" flex=\"1\"/><BOX/></" + tag + ">")
                                  .c_str(),
                              1.0, false))
                << boxes.All();
            EXPECT_EQ(placed.size(), 3u);
        }
    }
}

TEST_F(LayoutContainers, ATableRowOutsideATableFails)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    AddTestElements(skin);
    EXPECT_FALSE(skin.LoadSkin(Skin("", "<TABLE_ROW><BOX/></TABLE_ROW>").c_str(), 1.0, false));
    EXPECT_NE(boxes.All().find("Cannot TABLE_ROW element outside a TABLE element."), std::string::npos);
    // The innermost open table takes the row, whatever element is around it.
    boxes.errors.clear();
    EXPECT_TRUE(skin.LoadSkin(
        Skin("", "<TABLE><TABLE_ROW/><COLUMN><TABLE_ROW><BOX/></TABLE_ROW></COLUMN></TABLE>").c_str(), 1.0,
        false));
    EXPECT_TRUE(boxes.errors.empty()) << boxes.All();
    // A cell before the first row is not placed, and is freed with the skin.
    EXPECT_TRUE(skin.LoadSkin(Skin("", "<TABLE><COLUMN><BOX/></COLUMN></TABLE>").c_str(), 1.0, false));
    EXPECT_NE(boxes.All().find("COLUMN: the cells of a TABLE go inside a TABLE_ROW"), std::string::npos);
    // The same for the cells of collection items built straight in the table: each freed once.
    boxes.errors.clear();
    EXPECT_TRUE(skin.LoadSkin(
        Skin("", "<TABLE><COLLECTION id=\"col\" count=\"2\"><COLUMN><BOX/></COLUMN></COLLECTION></TABLE>")
            .c_str(),
        1.0, false));
    EXPECT_NE(boxes.All().find("COLUMN: the cells of a TABLE go inside a TABLE_ROW"), std::string::npos);
    skin.ReleaseSkin();
}

// A TABLE's size below -1 is declared as written, turning the automatic size off in its
// direction (-1 keeps it); the widgets the table holds are never given a negative extent.
TEST_F(LayoutContainers, NegativeTableSizes)
{
    struct Case
    {
        const char* attributes;
        double width, height;
    };
    const Case cases[] = {
        {"width=\"-50\" height=\"-7\"", -50, -7},
        {"width=\"-2\"", -2, 10},
        {"width=\"-1\" height=\"-1\"", 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        std::vector<SPlacedBox> placed;
        AddTestElements(skin, &placed);
        ASSERT_TRUE(skin.LoadSkin(Skin("t.width;t.height", std::string("<TABLE id=\"t\" ") + c.attributes +
                                                               "><TABLE_ROW><BOX/></TABLE_ROW></TABLE>")
                                      .c_str(),
                                  1.0, false));
        EXPECT_TRUE(boxes.errors.empty()) << boxes.All();
        EXPECT_EQ(Value(skin, "t.width"), c.width);
        EXPECT_EQ(Value(skin, "t.height"), c.height);
        ASSERT_EQ(placed.size(), 1u);
        const Core::C2DSize size = placed[0].widget->GetSize();
        EXPECT_GE(size.width, 0);
        EXPECT_GE(size.height, 0);
    }
}

TEST_F(LayoutContainers, GroupExposuresReadTheirRangesAfterTheElement)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    AddTestElements(skin);
    ASSERT_TRUE(
        skin.LoadSkin(Skin("r.spacing;r.layout_type;c.layout_type;r.reflow",
                           "<ROW id=\"r\" spacing=\"3\" min_spacing=\"-10\" spacing.min=\"0\" reflow=\"1\"/>"
                           "<CELL id=\"c\" layout_type=\"ROW\"/>")
                          .c_str(),
                      1.0, false));
    auto* spacing = FindParamById(skin.GetObjects(), "r.spacing", false);
    ASSERT_NE(spacing, nullptr);
    EXPECT_EQ(spacing->GetInfo().GetMin(), 0);
    EXPECT_EQ(spacing->GetValue(), 3);
    spacing->SetValue(2.9);
    EXPECT_EQ(spacing->GetValue(), 2);
    spacing->SetValue(-2.9);
    EXPECT_EQ(spacing->GetValue(), -2);
    EXPECT_EQ(Value(skin, "r.layout_type"), 0);
    EXPECT_EQ(Value(skin, "c.layout_type"), 1); // "ROW" in capitals is no word of CELL's
    EXPECT_EQ(Value(skin, "r.reflow"), 1);
}

TEST_F(LayoutContainers, CollectionItemsFollowEachOtherInTheirRow)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(
        skin.LoadSkin(Skin("col.count;last.h_position",
                           "<ROW><BOX/><COLLECTION id=\"col\" count=\"3\"><BOX width=\"$item_index$5\"/>"
                           "</COLLECTION><BOX id=\"last\"/></ROW>")
                          .c_str(),
                      1.0, false))
        << boxes.All();
    ASSERT_EQ(placed.size(), 5u);
    // The items come between the boxes around the collection, in order: 10 + 5 + 15 + 25.
    EXPECT_EQ(Value(skin, "last.h_position"), 55);
    std::vector<int> order;
    std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> it(
        placed[0].parent->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        for (size_t i = 0; i < placed.size(); ++i)
            if (it->GetValue() == placed[i].widget)
                order.push_back(int(i));
    EXPECT_EQ(order, (std::vector<int>{0, 2, 3, 4, 1}));
}

TEST_F(LayoutContainers, ShrinkingACollectionDetachesItsWidgetsBeforeItsObjects)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(
        skin.LoadSkin(Skin("col.count;col[].b.opacity",
                           "<ROW><COLLECTION id=\"col\" count=\"3\"><BOX id=\"b\"/></COLLECTION></ROW>")
                          .c_str(),
                      1.0, false))
        << boxes.All();
    auto* count = FindParamById(skin.GetObjects(), "col.count", false);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->GetValue(), 3);
    GUI::ILightWidget* parent = placed[0].parent;
    count->SetValue(1);
    int children = 0;
    std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> it(parent->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        ++children;
    EXPECT_EQ(children, 1);
    count->SetValue(2);
    // The second item comes back, not built again, after the first one.
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[1].widget->GetParent(), parent);
    EXPECT_GT(placed[1].widget->GetPosition().x, placed[0].widget->GetPosition().x);
    skin.UnloadSkin();
}

// A lowered count retires its items rather than freeing them: an object of the item still held
// (here its cell's exposed flex) is written after the count fell and the model's queue ran.
TEST_F(LayoutContainers, AnItemsObjectHeldAfterALowerCountStaysAlive)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(skin.LoadSkin(Skin("col.count;col[].k.flex",
                                   "<ROW><COLLECTION id=\"col\" count=\"2\"><CELL id=\"$item_id$.k\" "
                                   "flex=\"3\"><BOX/></CELL></COLLECTION></ROW>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    auto* count = FindParamById(skin.GetObjects(), "col.count", false);
    auto* flex = FindParamById(skin.GetObjects(), "col[1].k.flex", false);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(flex, nullptr);
    const TestSupport::CSkinInWindow shown(skin);
    count->SetValue(1);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(FindParamById(skin.GetObjects(), "col[1].k.flex", false), nullptr);
    flex->SetValue(5);
    EXPECT_EQ(flex->GetValue(), 5);
    // Back with the value it was left with.
    count->SetValue(2);
    EXPECT_EQ(FindParamById(skin.GetObjects(), "col[1].k.flex", false), flex);
    EXPECT_EQ(Value(skin, "col[1].k.flex"), 5);
    skin.UnloadSkin();
}

// A count cycled between its bounds builds each item once: each comes back whole, where it stood
// among its siblings, its links working again.
TEST_F(LayoutContainers, ACycledCountGivesEachIndexItsItemBack)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(skin.LoadSkin(Skin("col.count;q;last.h_position;col[].k.flex",
                                   "<MODEL><PARAM id=\"q\" max=\"10\"/></MODEL>"
                                   "<ROW><BOX/><COLLECTION id=\"col\" count=\"3\" max_count=\"3\">"
                                   "<CELL id=\"$item_id$.k\"><BOX width=\"$item_index$5\"/></CELL>"
                                   "<PARAM_LINK from=\"q\" to=\"$item_id$.k.flex\"/></COLLECTION>"
                                   "<BOX id=\"last\"/></ROW>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    auto* count = FindParamById(skin.GetObjects(), "col.count", false);
    auto* q = FindParamById(skin.GetObjects(), "q", false);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(placed.size(), 5u);
    GUI::ILightWidget* parent = placed[0].parent;
    const auto children = [&] { return ChildrenOf(*parent); };
    const auto positions = [&] { return PositionsOf(placed); };
    const std::vector<GUI::ILightWidget*> order = children();
    const std::vector<int> x = positions();
    EXPECT_EQ(Value(skin, "last.h_position"), 55);
    const TestSupport::CSkinInWindow shown(skin);
    for (int cycle = 0; cycle < 100; ++cycle) {
        count->SetValue(0);
        if (cycle == 0) {
            // The items are built after the load's other elements: placed[1] is the last box.
            EXPECT_EQ(children(), (std::vector<GUI::ILightWidget*>{placed[0].widget, placed[1].widget}));
            EXPECT_EQ(Value(skin, "last.h_position"), 10);
        }
        GUI::TestHelpers::Pump();
        count->SetValue(3);
    }
    EXPECT_EQ(placed.size(), 5u);
    EXPECT_EQ(children(), order);
    EXPECT_EQ(positions(), x);
    EXPECT_EQ(Value(skin, "last.h_position"), 55);
    q->SetValue(4);
    for (const char* id : {"col[0].k.flex", "col[1].k.flex", "col[2].k.flex"})
        EXPECT_EQ(Value(skin, id), 4) << id;
    skin.UnloadSkin();
}

// Two collections in one row, lowered and raised in every order: each item comes back where it
// stood, and so does the row's layout.
TEST_F(LayoutContainers, CollectionsSharingARowComeBackInPlaceInAnyOrder)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(skin.LoadSkin(Skin("a.count;b.count;last.h_position",
                                   "<ROW><BOX/><COLLECTION id=\"a\" count=\"2\"><BOX width=\"5\"/></COLLECTION>"
                                   "<BOX/><COLLECTION id=\"b\" count=\"2\"><BOX width=\"7\"/></COLLECTION>"
                                   "<BOX id=\"last\"/></ROW>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    auto* a = FindParamById(skin.GetObjects(), "a.count", false);
    auto* b = FindParamById(skin.GetObjects(), "b.count", false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(placed.size(), 7u);
    GUI::ILightWidget* parent = placed[0].parent;
    const auto children = [&] { return ChildrenOf(*parent); };
    const auto positions = [&] { return PositionsOf(placed); };
    const TestSupport::CSkinInWindow shown(skin);
    const std::vector<GUI::ILightWidget*> order = children();
    const std::vector<int> x = positions();
    const double last = Value(skin, "last.h_position");
    using Param = DataModel::Objects::ICaptureParam;
    const std::vector<std::vector<std::pair<Param*, double>>> orders = {
        {{a, 0}, {b, 0}, {a, 2}, {b, 2}}, {{a, 0}, {b, 0}, {b, 2}, {a, 2}}, {{b, 0}, {a, 0}, {a, 2}, {b, 2}},
        {{b, 0}, {a, 0}, {b, 2}, {a, 2}}, {{a, 1}, {b, 0}, {a, 0}, {b, 1}, {a, 2}, {b, 2}},
    };
    for (const auto& steps : orders) {
        for (const auto& [count, value] : steps) {
            count->SetValue(value);
            GUI::TestHelpers::Pump();
        }
        EXPECT_EQ(children(), order);
        EXPECT_EQ(positions(), x);
        EXPECT_EQ(Value(skin, "last.h_position"), last);
    }
    skin.UnloadSkin();
}

// A retired item's windows and native controls leave the screen and come back as they were.
TEST_F(LayoutContainers, ARetiredItemsWindowsAndNativeControlsLeaveTheScreen)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(skin.LoadSkin(Skin("col.count;col[].w.visible",
                                   "<ROW><COLLECTION id=\"col\" count=\"1\"><BOX system_widget=\"true\"/>"
                                   "<WINDOW id=\"$item_id$.w\" visible=\"true\" width=\"40\" height=\"30\">"
                                   "<BOX/></WINDOW></COLLECTION></ROW>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    auto* count = FindParamById(skin.GetObjects(), "col.count", false);
    auto* visible = FindParamById(skin.GetObjects(), "col[0].w.visible", false);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(visible, nullptr);
    const TestSupport::CSkinInWindow shown(skin);
    GUI::TestHelpers::Pump();
    const auto native = std::find_if(placed.begin(), placed.end(), [](const SPlacedBox& box) {
        return box.nativeParent && box.nativeParent->GetNativeHandle();
    });
    ASSERT_NE(native, placed.end());
    GUI::IWidget* control = native->nativeParent;
    ASSERT_TRUE(Win32::IsWindowVisible(control->GetNativeHandle()));
    ASSERT_EQ(visible->GetValue(), 1);
    for (int cycle = 0; cycle < 2; ++cycle) {
        count->SetValue(0);
        GUI::TestHelpers::Pump();
        EXPECT_FALSE(Win32::IsWindowVisible(control->GetNativeHandle()));
        EXPECT_EQ(visible->GetValue(), 0);
        count->SetValue(1);
        GUI::TestHelpers::Pump();
        EXPECT_TRUE(Win32::IsWindowVisible(control->GetNativeHandle()));
        EXPECT_EQ(visible->GetValue(), 1);
    }
    skin.UnloadSkin();
}

// What a window opening runs for the entries it holds, each failing (a tooltip of a window that is
// not made): the list tries them at every opening.
class CCountedOpen final : public virtual Core::TIReturnCommand<bool>
{
public:
    explicit CCountedOpen(int& runs) : m_runs(runs) {}
    bool Execute() override { return ++m_runs < 0; }

private:
    int& m_runs;
};

// A retired item's open list stays out of the editor's openings: its thousands of entries run at
// none of them, and run once the item comes back.
TEST_F(LayoutContainers, ARetiredItemOpensNothingWithTheEditor)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    AddTestElements(skin);
    constexpr int kEntries = 5000;
    int runs = 0;
    skin.GetFactory().GetHandler().SetElementBuilder(
        "OPENS", [&runs](CSkinUIElementsHandler& h, const IConstNamedAttributes&) {
            if (ISkinWidgetOpenList* list = h.GetCurrentWindow())
                for (int i = 0; i < kEntries; ++i)
                    list->AddCommand(new CCountedOpen(runs));
            return true;
        });
    ASSERT_TRUE(skin.LoadSkin(Skin("col.count", "<ROW><COLLECTION id=\"col\" count=\"1\"><BOX/><OPENS/>"
                                                "</COLLECTION></ROW>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    auto* count = FindParamById(skin.GetObjects(), "col.count", false);
    ASSERT_NE(count, nullptr);
    {
        const TestSupport::CSkinInWindow shown(skin);
        GUI::TestHelpers::Pump();
        EXPECT_GE(runs, kEntries);
        count->SetValue(0);
        GUI::TestHelpers::Pump();
    }
    runs = 0;
    const TestSupport::CSkinInWindow shown(skin);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(runs, 0);
    count->SetValue(1);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(runs, kEntries);
    skin.UnloadSkin();
}

// A WINDOW of an item retired across the editor's close and reopening is made again when the
// item comes back, shown as it was.
TEST_F(LayoutContainers, ARetiredItemsWindowComesBackAfterTheEditorReopened)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    AddTestElements(skin);
    GUI::IWindow* window = nullptr;
    skin.GetFactory().GetHandler().SetElementBuilder(
        "IN_WINDOW", [&window](CSkinUIElementsHandler& h, const IConstNamedAttributes&) {
            window = h.GetParentWindow();
            return true;
        });
    ASSERT_TRUE(skin.LoadSkin(Skin("col.count;col[].w.visible",
                                   "<ROW><COLLECTION id=\"col\" count=\"1\"><BOX/>"
                                   "<WINDOW id=\"$item_id$.w\" visible=\"true\" width=\"40\" height=\"30\">"
                                   "<IN_WINDOW/></WINDOW></COLLECTION></ROW>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    ASSERT_NE(window, nullptr);
    auto* count = FindParamById(skin.GetObjects(), "col.count", false);
    auto* visible = FindParamById(skin.GetObjects(), "col[0].w.visible", false);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(visible, nullptr);
    {
        const TestSupport::CSkinInWindow shown(skin);
        GUI::TestHelpers::Pump();
        ASSERT_NE(window->GetNativeHandle(), nullptr);
        count->SetValue(0);
        GUI::TestHelpers::Pump();
    }
    EXPECT_EQ(window->GetNativeHandle(), nullptr);
    const TestSupport::CSkinInWindow shown(skin);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(window->GetNativeHandle(), nullptr); // retired: not made
    count->SetValue(1);
    GUI::TestHelpers::Pump();
    ASSERT_NE(window->GetNativeHandle(), nullptr);
    EXPECT_TRUE(Win32::IsWindowVisible(window->GetNativeHandle()));
    EXPECT_EQ(visible->GetValue(), 1);
    skin.UnloadSkin();
}

// An item refused at the paint bound keeps its index: every later rise of the count tries that
// item again, never a new one (a count flipping across the bound built one at each rise).
TEST_F(LayoutContainers, AnItemRefusedAtThePaintBoundIsBuiltOnce)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    // Each item lays nine boxes the size of the skin over one another: two are past the bound.
    std::string layers;
    for (int i = 0; i < 9; ++i)
        layers += "<BOX width=\"4096\" height=\"4096\"/>";
    ASSERT_TRUE(skin.LoadSkin(("<SKIN width=\"4096\" height=\"4096\" show_warnings=\"1\"><REQUIRED_OBJECTS "
                               "object_ids=\"col.count\"/><LAYER_STACK><COLLECTION id=\"col\" count=\"1\" "
                               "max_count=\"2\"><LAYER_STACK>" +
                               layers + "</LAYER_STACK></COLLECTION></LAYER_STACK></SKIN>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    ASSERT_EQ(placed.size(), 9u);
    auto* count = FindParamById(skin.GetObjects(), "col.count", false);
    ASSERT_NE(count, nullptr);
    const auto refusals = [&skin] {
        int found = 0;
        for (const CoreUtilities::CMessageEntry& entry : skin.GetLog().GetEntries())
            found += std::string(entry.text.GetString()).find("draws more than") != std::string::npos;
        return found;
    };
    count->SetValue(2);
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(placed.size(), 18u);
    for (int rise = 0; rise < 5; ++rise) {
        count->SetValue(1);
        count->SetValue(2);
    }
    EXPECT_EQ(placed.size(), 18u);
    EXPECT_EQ(refusals(), 6);
    skin.UnloadSkin();
}

// A MODEL element in an item's content holds objects of the item, published once with the rest.
TEST_F(LayoutContainers, AnItemsContentMayHoldAModelElement)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(skin.LoadSkin(
        Skin("col.count;col[].x",
             "<ROW><COLLECTION id=\"col\" count=\"2\" max_count=\"3\"><MODEL><PARAM id=\"$item_id$.x\" "
             "max=\"10\" default=\"$item_index$\"/></MODEL><BOX/></COLLECTION></ROW>")
            .c_str(),
        1.0, false))
        << boxes.All();
    EXPECT_TRUE(boxes.All().empty()) << boxes.All();
    EXPECT_EQ(Value(skin, "col[1].x"), 1);
    auto* count = FindParamById(skin.GetObjects(), "col.count", false);
    ASSERT_NE(count, nullptr);
    count->SetValue(3);
    count->SetValue(1);
    count->SetValue(3);
    EXPECT_EQ(Value(skin, "col[2].x"), 2);
    EXPECT_EQ(placed.size(), 3u);
    EXPECT_EQ(boxes.All().find("already exists"), std::string::npos) << boxes.All();
    skin.UnloadSkin();
}

// A collection inside an item puts its items where the item stands: they leave with the item and
// come back with it, and one retired on its own stays out.
TEST_F(LayoutContainers, NestedItemsLeaveAndComeBackWithTheirItem)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(
        skin.LoadSkin(Skin("col.count;col[].in.count",
                           "<ROW><COLLECTION id=\"col\" count=\"2\"><COLLECTION id=\"in\" count=\"2\">"
                           "<BOX/></COLLECTION></COLLECTION><BOX id=\"last\"/></ROW>")
                          .c_str(),
                      1.0, false))
        << boxes.All();
    ASSERT_EQ(placed.size(), 5u);
    GUI::ILightWidget* parent = placed[0].parent;
    const auto children = [&] {
        std::vector<GUI::ILightWidget*> order;
        std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> it(parent->CreateChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            order.push_back(it->GetValue());
        return order;
    };
    const std::vector<GUI::ILightWidget*> all = children();
    ASSERT_EQ(all.size(), 5u);
    auto* count = FindParamById(skin.GetObjects(), "col.count", false);
    auto* inner = FindParamById(skin.GetObjects(), "col[1].in.count", false);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(inner, nullptr);
    inner->SetValue(1);
    const std::vector<GUI::ILightWidget*> oneInner = children();
    ASSERT_EQ(oneInner.size(), 4u);
    count->SetValue(1);
    // The second item's own inner item left with it; the rest keep their order.
    const std::vector<GUI::ILightWidget*> shown = children();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(std::includes(oneInner.begin(), oneInner.end(), shown.begin(), shown.end(),
                              [&](GUI::ILightWidget* a, GUI::ILightWidget* b) {
                                  return std::find(oneInner.begin(), oneInner.end(), a) <
                                         std::find(oneInner.begin(), oneInner.end(), b);
                              }));
    count->SetValue(2);
    EXPECT_EQ(children(), oneInner);
    inner->SetValue(2);
    EXPECT_EQ(children(), all);
    EXPECT_EQ(placed.size(), 5u);
    skin.UnloadSkin();
}

// The names an item published leave the skin before its cells go: a link from outside lets go of
// a cell's parameter while the cell is still there.
TEST_F(LayoutContainers, AShrunkItemsNamesLeaveBeforeItsCells)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    AddTestElements(skin);
    ASSERT_TRUE(skin.LoadSkin(Skin("col.count;q;col[].k.flex",
                                   "<MODEL><PARAM id=\"q\" max=\"10\"/></MODEL><ROW><COLLECTION id=\"col\" "
                                   "count=\"2\"><CELL id=\"$item_id$.k\" flex=\"3\"><BOX/></CELL></COLLECTION>"
                                   "</ROW><MODEL><PARAM_LINK from=\"col[1].k.flex\" to=\"q\"/></MODEL>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    EXPECT_EQ(Value(skin, "q"), 3);
    auto* count = FindParamById(skin.GetObjects(), "col.count", false);
    ASSERT_NE(count, nullptr);
    count->SetValue(1);
    count->SetValue(2);
    skin.UnloadSkin();
}

TEST_F(LayoutContainers, CollectionCountsAreHeldToTheLimit)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    skin.GetFactory().GetHandler().SetMaxUICollectionItems(5);
    ASSERT_TRUE(skin.LoadSkin(Skin("col.count", "<COLUMN><COLLECTION id=\"col\" count=\"1000000000\">"
                                                "<BOX/></COLLECTION></COLUMN>")
                                  .c_str(),
                              1.0, false));
    EXPECT_EQ(Value(skin, "col.count"), 5);
    EXPECT_EQ(placed.size(), 5u);
    EXPECT_NE(boxes.All().find("col: a UI collection has at most 5 items"), std::string::npos);
    FindParamById(skin.GetObjects(), "col.count", false)->SetValue(1e9); // a link or a script
    EXPECT_EQ(placed.size(), 5u);
}

TEST_F(LayoutContainers, ForEachFollowsTheShortestCollection)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(skin.LoadSkin(Skin("a.count;b.count;both.count",
                                   "<COLLECTION id=\"a\" count=\"2\"/><COLLECTION id=\"b\" count=\"3\"/>"
                                   "<ROW><FOREACH id=\"both\" collection_id=\"a;b\"><BOX/></FOREACH></ROW>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    EXPECT_EQ(placed.size(), 2u);
    FindParamById(skin.GetObjects(), "a.count", false)->SetValue(4);
    EXPECT_EQ(placed.size(), 3u);
}

// A FOREACH over a collection inside another collection's item lets go of it when a lower count
// retires the item (no items meanwhile, whatever its other source does) and follows the item's
// collection again once the count is back.
TEST_F(LayoutContainers, ForEachFollowsASourceInsideACollectionItem)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(
        skin.LoadSkin(Skin("outer.count;outer[0].inner.count;other.count;both.count",
                           "<MODEL><COLLECTION id=\"outer\" count=\"1\" max_count=\"1\">"
                           "<COLLECTION id=\"$item_id$.inner\" count=\"2\"/></COLLECTION>"
                           "<COLLECTION id=\"other\" count=\"3\"/></MODEL>"
                           "<ROW><FOREACH id=\"both\" collection_id=\"outer[0].inner;other\"><BOX/></FOREACH>"
                           "</ROW>")
                          .c_str(),
                      1.0, false))
        << boxes.All();
    const TestSupport::CSkinInWindow shown(skin);
    EXPECT_EQ(Value(skin, "both.count"), 2);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        FindParamById(skin.GetObjects(), "outer.count", false)->SetValue(0);
        GUI::TestHelpers::Pump();
        EXPECT_EQ(Value(skin, "both.count"), 0);
        FindParamById(skin.GetObjects(), "other.count", false)->SetValue(round == 0 ? 4 : 3);
        EXPECT_EQ(Value(skin, "both.count"), 0);
        FindParamById(skin.GetObjects(), "outer.count", false)->SetValue(1);
        GUI::TestHelpers::Pump();
        // The item comes back with its inner collection as it was left: 5 after the first round.
        EXPECT_EQ(Value(skin, "both.count"), round == 0 ? 2 : 3);
        FindParamById(skin.GetObjects(), "outer[0].inner.count", false)->SetValue(5);
        EXPECT_EQ(Value(skin, "both.count"), round == 0 ? 4 : 3);
    }
    FindParamById(skin.GetObjects(), "outer.count", false)->SetValue(0);
    GUI::TestHelpers::Pump();
    skin.UnloadSkin();
}

// One handler builds the items one after the other, each from where the previous one left the
// row, with its own parameters (an item's PARAM would clash with the previous item's otherwise).
TEST_F(LayoutContainers, ItemsBuiltInTurnFollowEachOther)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(
        skin.LoadSkin(Skin("col.count", "<ROW><COLLECTION id=\"col\" count=\"3\">"
                                        "<PARAM id=\"n\" min=\"0\" max=\"10\" default=\"$item_index$\"/>"
                                        "<BOX width=\"$item_index$5\"/></COLLECTION></ROW>")
                          .c_str(),
                      1.0, false))
        << boxes.All();
    ASSERT_EQ(placed.size(), 3u);
    // Widths 5, 15, 25, one after the other.
    EXPECT_EQ(placed[1].widget->GetPosition().x - placed[0].widget->GetPosition().x, 5);
    EXPECT_EQ(placed[2].widget->GetPosition().x - placed[1].widget->GetPosition().x, 15);
    // Shrunk and grown again: the retired item comes back where the first one left the row.
    FindParamById(skin.GetObjects(), "col.count", false)->SetValue(1);
    FindParamById(skin.GetObjects(), "col.count", false)->SetValue(2);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[1].widget->GetPosition().x - placed[0].widget->GetPosition().x, 5);
    skin.UnloadSkin();
}

// A collection with an id inside an item belongs to that item, like the item's other objects:
// every item has one of its own (its count exposed under the item's name), and each grows by itself.
TEST_F(LayoutContainers, ItemsHoldCollectionsOfTheirOwn)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(skin.LoadSkin(
        Skin("col.count",
             "<ROW><COLLECTION id=\"col\" count=\"3\"><COLLECTION id=\"in\" count=\"1\" exposed=\"true\">"
             "<BOX/></COLLECTION></COLLECTION></ROW>")
            .c_str(),
        1.0, false))
        << boxes.All();
    EXPECT_EQ(boxes.All().find("already exists"), std::string::npos) << boxes.All();
    EXPECT_EQ(placed.size(), 3u);
    for (const char* id : {"col[0].in.count", "col[1].in.count", "col[2].in.count"})
        EXPECT_EQ(Value(skin, id), 1);
    FindParamById(skin.GetObjects(), "col[1].in.count", false)->SetValue(3);
    EXPECT_EQ(placed.size(), 5u);
    EXPECT_EQ(Value(skin, "col[0].in.count"), 1);
    EXPECT_EQ(Value(skin, "col[1].in.count"), 3);
    skin.UnloadSkin();
}

// A link inside an item grows its own collection while the item is being built: the later items
// are built on the side, and their nested collections still grow once the load is over.
TEST_F(LayoutContainers, ItemsAddedWhileAnItemIsBuiltKeepWorking)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<SPlacedBox> placed;
    AddTestElements(skin, &placed);
    ASSERT_TRUE(skin.LoadSkin(Skin("col.count;col[].in.count",
                                   "<ROW><COLLECTION id=\"col\" count=\"1\">"
                                   "<PARAM id=\"$item_id$.n\" min=\"0\" max=\"10\" default=\"3\"/>"
                                   "<PARAM_LINK from=\"$item_id$.n\" to=\"col.count\"/>"
                                   "<COLLECTION id=\"in\" count=\"1\"><BOX/></COLLECTION></COLLECTION></ROW>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    EXPECT_EQ(Value(skin, "col.count"), 3);
    EXPECT_EQ(placed.size(), 3u);
    for (const char* id : {"col[1].in.count", "col[2].in.count"}) {
        FindParamById(skin.GetObjects(), id, false)->SetValue(2);
        EXPECT_EQ(Value(skin, id), 2);
    }
    EXPECT_EQ(placed.size(), 5u);
    skin.UnloadSkin();
}

} // namespace
