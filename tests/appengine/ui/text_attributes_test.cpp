/*
 * Loads small skins from text and checks both directions between a skin document and what it
 * draws: attributes must arrive in the drawers, and ids such as t.text_color.r must read and write
 * those same drawers. A test names the ids it wants in Load, takes the widget by its child index
 * and the parameter by its id, then changes one and reads the other. Tooltip fonts and 3D objects
 * are set up by calling the factory's handler directly with an attribute list. The manual clock
 * stays on from the first test of the suite to the last.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "appengine/model/model_lookup.h"
#include "core/named_attributes.h"
#include "core/value_holders.h"
#include "datamodel/guiwidgets/pushable_widgets.h"
#include "graphics/graphics_base.h"
#include "graphics/simple_drawers.h"
#include "graphics/svg_graphics.h"
#include "gui/controls/tooltip.h"
#include "gui/light_widgets.h"
#include "gui/opengl/objects_3d.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;
using Graphics::CTextDrawer;

namespace {

// gtest builds a new fixture for each test, so published ids do not carry over from one test to
// the next. Tests that load a skin per case use a local one instead of the member.
class TextAttributes : public testing::Test
{
protected:
    // The clock mode outlives a single test, so it is set once for the suite and must be switched
    // back afterwards, or later suites in the same program would start with it still on.
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    // TearDown runs before the fixture's members are destroyed, so the skin still exists while
    // this pumps.
    void TearDown() override { GUI::TestHelpers::Pump(); }

    // A skin whose document uses the names (so that they are exposed) around content.
    bool Load(const std::string& used, const std::string& content)
    {
        // The ids in used are separated by semicolons and go into the markup unescaped, so they
        // must not contain quotes. The false at the end says that the string is the document
        // itself and not the path of a skin file.
        return skin.LoadSkin(SkinOf("<REQUIRED_OBJECTS object_ids=\"" + used + "\"/>" + content).c_str(), 1.0,
                             false);
    }
    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        auto* param = FindParamById(skin.GetObjects(), id, false);
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so do
        // not compile in a function that returns a pointer. The id is streamed so that a failure
        // names the parameter.
        EXPECT_NE(param, nullptr) << id;
        return param;
    }

    CGUISkinWidget skin;
};

// Builds the list that the handler's methods take, so that a test can call them without parsing a
// document.
Containers::CNamedAttributes Attributes(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Containers::CNamedAttributes attributes;
    for (const auto& [name, value] : pairs)
        attributes.SetValue(name, value);
    return attributes;
}

TEST_F(TextAttributes, TextWidgetsTakeTheTextVocabulary)
{
    // The numbers are the drawer's raw values, so a renumbering in the drawer has to be followed
    // here. As the rows show, alignment runs 0, 1, 2 from left to right and from top to bottom,
    // with 1, the centre, as the default.
    struct Case
    {
        const char* attributes;
        bool transparent;
        int textCase, fit, flags, horizontal, vertical;
    };
    // Keywords must match exactly: "uppercase" gives text case 2 and "lowercase" gives 1, but
    // "Upper" is not recognised and leaves 0 without failing the load. The fit modes seen here are
    // 1 for truncate, 2 for ellipsis and 3 for abbreviate.
    const Case cases[] = {
        {"", true, 0, 0, 1, 1, 1},
        {"background_color=\"#102030\"", false, 0, 0, 1, 1, 1},
        {"background_color=\"\" text_transform=\"uppercase\" fit_text=\"ellipsis\"", true, 2, 2, 1, 1, 1},
        {"text_transform=\"lowercase\" fit_text=\"abbreviate\" text_h_align=\"left\" text_v_align=\"bottom\"",
         true, 1, 3, 1, 0, 2},
        {"text_transform=\"Upper\" fit_text=\"truncate\" text_h_align=\"right\" text_v_align=\"top\"", true,
         0, 1, 1, 2, 0},
        // Word break is kept only with a width: a text without one never wraps.
        {"multiline=\"true\" word_break=\"true\"", true, 0, 0, 0, 1, 1},
        {"multiline=\"true\" word_break=\"true\" width=\"50\"", true, 0, 0, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        CGUISkinWidget local;
        ASSERT_TRUE(local.LoadSkin(SkinOf(std::string("<TEXT value=\"Abc\" ") + c.attributes + "/>").c_str(),
                                   1.0, false));
        auto* text = ChildAs<GUI::LightWidgets::CTextLightWidget>(local, 0);
        ASSERT_NE(text, nullptr);
        CTextDrawer& drawer = text->GetTextDrawer();
        EXPECT_EQ(drawer.IsTransparentBackground(), c.transparent);
        EXPECT_EQ(drawer.GetTextCase(), c.textCase);
        EXPECT_EQ(drawer.GetFitMode(), c.fit);
        EXPECT_EQ(drawer.GetTextFormat().flags, c.flags);
        EXPECT_EQ(drawer.GetTextFormat().horizontalAlignment, c.horizontal);
        EXPECT_EQ(drawer.GetTextFormat().verticalAlignment, c.vertical);
    }
}

// Without a native parent the text is measured at the host's display scale.
TEST_F(TextAttributes, TextTakesTheDisplayScaleOfItsNearestParent)
{
    for (const double scale : {1.0, 1.5, 2.0}) {
        CGUISkinWidget local;
        // Set before the load, because the text takes its scale while it is built. The zoom passed
        // to LoadSkin stays at 1.0, so a drawer scale of 1.5 can only come from here.
        local.SetDPIScale(scale);
        ASSERT_TRUE(local.LoadSkin(SkinOf("<TEXT value=\"Abc\"/>").c_str(), 1.0, false));
        auto* text = ChildAs<GUI::LightWidgets::CTextLightWidget>(local, 0);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetTextDrawer().GetScale(), scale);
    }
}

// Channels are published as fractions from 0 to 1 of the byte in the colour. The 0x80 in #0080FF
// reads as 128 / 255, about 0.502, and writing 0 to it leaves the other two bytes alone, giving
// (0, 0, 255).
TEST_F(TextAttributes, TextColoursAndFontsArePublishedAndWritable)
{
    ASSERT_TRUE(Load("t.background_color.g;t.text_color.r;t.font_size;plain.background_color.r",
                     "<TEXT id=\"t\" value=\"x\" background_color=\"#0080FF\" text_color=\"#000000\" "
                     "font_size=\"14\"/>"
                     "<TEXT id=\"plain\" value=\"y\"/>"));
    auto* text = ChildAs<GUI::LightWidgets::CTextLightWidget>(skin, 0);
    ASSERT_NE(text, nullptr);
    CTextDrawer& drawer = text->GetTextDrawer();
    EXPECT_NEAR(Param("t.background_color.g")->GetValue(), 128 / 255.0, 1e-6);
    Param("t.background_color.g")->SetValue(0);
    EXPECT_EQ(drawer.GetBackgroundColor(), Core::CColor(0, 0, 255));
    Param("t.text_color.r")->SetValue(1);
    EXPECT_EQ(drawer.GetTextColor(), Core::CColor(255, 0, 0));
    EXPECT_EQ(Param("t.font_size")->GetValue(), 14);
    Param("t.font_size")->SetValue(20);
    EXPECT_EQ(drawer.GetFont().GetDescription().GetHeight(), 20);
    // Without a background there is none to publish.
    EXPECT_EQ(FindConstParamById(skin.GetObjects(), "plain.background_color.r", false), nullptr);
}

// The descriptions the skin's model sees, and what the style, weight and channel objects make of
// values that are not exactly 0 or 1.
TEST_F(TextAttributes, FontAndColourObjectsAreDescribedAndTakeAnyValue)
{
    // An attribute named after a parameter with .max, .min or .default added changes that
    // parameter's description. Colour channels are named by their letter alone, so r.max reaches
    // the text and the background alike.
    ASSERT_TRUE(Load(
        "t.text_color.g;t.text_color.r;t.text_color.b;t.background_color.r;t.font_size;t.font_style;"
        "t.font_weight;t.font_face",
        "<TEXT id=\"t\" value=\"x\" text_color=\"#108020\" background_color=\"#000000\" font_size=\"14\" "
        "font_weight=\"bold\" font_style.max=\"3\" font_weight.default=\"1\" r.max=\"2\" b.min=\"-1e300\" "
        "b.max=\"1e300\"/>"));
    auto* text = ChildAs<GUI::LightWidgets::CTextLightWidget>(skin, 0);
    ASSERT_NE(text, nullptr);
    // The drawer keeps a copy of each font it is given: read its description afresh.
    const auto font = [text]() -> const Graphics::IFontDescription& {
        return text->GetTextDrawer().GetFont().GetDescription();
    };
    struct Description
    {
        const char* id;
        const char* name;
        int type;
        double max;
        double defaultValue;
    };
    // The defaults are the values the document gave, except where .default overrides them. The
    // colour defaults are worked out in float on purpose: 128 / 255.0 in double differs by about
    // 3e-8, far more than the 1e-12 allowed below.
    const Description descriptions[] = {
        {"t.text_color.g", "g", DataModel::Objects::kParamTypeContinuous, 1, float(128) * (1.0f / 255)},
        // "r.max" ranges the red channel of both colours.
        {"t.text_color.r", "r", DataModel::Objects::kParamTypeContinuous, 2, float(16) * (1.0f / 255)},
        {"t.background_color.r", "r", DataModel::Objects::kParamTypeContinuous, 2, 0},
        {"t.font_size", "Font Size", DataModel::Objects::kParamTypeContinuous, 1638, 14},
        {"t.font_style", "Font Style", DataModel::Objects::kParamTypeDiscrete, 3, 0}, // ".max" read
        {"t.font_weight", "Font Weight", DataModel::Objects::kParamTypeDiscrete, 1, 1},
    };
    for (const Description& d : descriptions) {
        SCOPED_TRACE(d.id);
        const DataModel::Objects::IConstParamInfo& info = Param(d.id)->GetInfo();
        EXPECT_STREQ(info.GetName(), d.name);
        EXPECT_EQ(info.GetType(), d.type);
        EXPECT_EQ(info.GetMin(), 0);
        EXPECT_EQ(info.GetMax(), d.max);
        EXPECT_NEAR(info.GetDefault(), d.defaultValue, 1e-12);
    }
    const DataModel::Objects::IConstCaptureString* face =
        FindConstStringById(skin.GetObjects(), "t.font_face", false);
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->GetInfo().GetName(), "Font Name");

    Param("t.font_style")->SetValue(2);
    EXPECT_TRUE(font().IsItalic());
    Param("t.font_style")->SetValue(0.5); // taken as the whole number 0
    EXPECT_FALSE(font().IsItalic());
    // The weight began as bold, so -1 has to leave it at 700. Only the following 0 brings it down
    // to 400.
    Param("t.font_weight")->SetValue(-1);
    EXPECT_EQ(font().GetWeight(), 700);
    Param("t.font_weight")->SetValue(0);
    EXPECT_EQ(font().GetWeight(), 400);

    // A fraction is rounded to the nearest byte and kept within 0 to 255: 0.5 * 255 is 127.5 and
    // becomes 128, while 1.2 stops at 255 and -0.1 at 0. The last row leaves green at 0, which the
    // blue checks further down rely on.
    const struct
    {
        double value;
        uint8_t byte;
    } channels[] = {{0.5, 128}, {1.2, 255}, {-0.1, 0}};
    for (const auto& c : channels) {
        SCOPED_TRACE(c.value);
        Param("t.text_color.g")->SetValue(c.value);
        EXPECT_EQ(text->GetTextDrawer().GetTextColor(), Core::CColor(0x10, c.byte, 0x20));
    }
    // A range past float's: the value is clamped before it is narrowed.
    ASSERT_EQ(Param("t.text_color.b")->GetInfo().GetMax(), 1e300);
    for (const auto& c : {std::pair{1e300, uint8_t(255)}, std::pair{-1e300, uint8_t(0)}}) {
        SCOPED_TRACE(c.first);
        Param("t.text_color.b")->SetValue(c.first);
        EXPECT_EQ(text->GetTextDrawer().GetTextColor(), Core::CColor(0x10, 0, c.second));
    }
}

TEST_F(TextAttributes, WidgetCanvasAndSvgColoursArePublished)
{
    // Child indexes follow the order of the elements: w is 0, e is 1 and the svg is 2.
    ASSERT_TRUE(Load("w.background_color.b;e.background_color.r;v.currentcolor.r;v.innerSVG",
                     "<WIDGET id=\"w\" background_color=\"#000010\" width=\"4\" height=\"4\"/>"
                     "<WIDGET id=\"e\" width=\"4\" height=\"4\"/>"
                     "<svg id=\"v\" currentcolor=\"#FF0000\" width=\"8\" height=\"8\">"
                     "<rect width=\"8\" height=\"8\" fill=\"currentColor\"/></svg>"));
    auto* widget = ChildAs<GUI::LightWidgets::CGraphicsLightWidget>(skin, 0);
    ASSERT_NE(widget, nullptr);
    // A background colour turns the widget's graphics into a plain colour drawer, and the
    // published channel writes straight into it. The blue byte 0x10 reads as 16 / 255, and writing
    // 1 makes it 255.
    auto* fill = dynamic_cast<Graphics::CColorDrawer*>(widget->GetGraphics());
    ASSERT_NE(fill, nullptr);
    EXPECT_NEAR(Param("w.background_color.b")->GetValue(), 16 / 255.0, 1e-6);
    Param("w.background_color.b")->SetValue(1);
    EXPECT_EQ(fill->GetColor(), Core::CColor(0, 0, 255));
    // The id was asked for in the required list, yet without a background_color attribute there is
    // no colour to stand behind it, so the lookup finds nothing.
    EXPECT_EQ(FindConstParamById(skin.GetObjects(), "e.background_color.r", false), nullptr);

    auto* svgWidget = ChildAs<GUI::LightWidgets::CGraphicsLightWidget>(skin, 2);
    ASSERT_NE(svgWidget, nullptr);
    auto* svg = dynamic_cast<Graphics::CSVGSourceGraphics*>(svgWidget->GetGraphics());
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(Param("v.currentcolor.r")->GetValue(), 1);
    Param("v.currentcolor.r")->SetValue(0);
    EXPECT_EQ(svg->GetCurrentColor(), Core::CColor(0, 0, 0));
    auto* inner = FindStringById(skin.GetObjects(), "v.innerSVG", false);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(std::string(inner->GetValue()).find("rect"), std::string::npos) << inner->GetValue();
    // The string is writable, and a new value replaces the whole body: the rect is gone afterwards
    // and only the circle remains.
    inner->SetValue("<circle r=\"2\"/>");
    EXPECT_STREQ(svg->GetBody(), "<circle r=\"2\"/>");
}

TEST_F(TextAttributes, TooltipFontsStartFromTheSystemTooltipFont)
{
    auto& handler = skin.GetFactory().GetHandler();
    const int system = handler.GetDefaultTooltipFont().GetHeight();
    // A height of 0 would make the "+2" and "200%" rows meaningless, so the test stops here in
    // that case.
    ASSERT_GT(system, 0);
    // The skin font differs: relative sizes still count from the tooltip font.
    handler.PushTextStyle(Attributes({{"font_size", "40"}}), false);
    struct Case
    {
        const char* size;
        int height;
    };
    // With the pushed skin font of 40 as the base, "+2" would give 42 and "200%" would give 80.
    // The expected heights count from the system font instead, and a bare number such as 9 is
    // absolute.
    const Case cases[] = {{"+2", system + 2}, {"200%", system * 2}, {"9", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        DataModel::CCaptureText text("tip");
        GUI::Widgets::CTooltipBase tooltip(&text, 0, 0);
        handler.SetupTooltipFont(tooltip, Attributes({{"font_size", c.size}}));
        EXPECT_EQ(tooltip.GetFont().GetDescription().GetHeight(), c.height);
    }
}

// A 3D object that keeps what it is given.
class CFake3DObject final : public GUI::OpenGL::I3DObject
{
public:
    void SetVisible(bool value) override { visible = value; }
    bool IsVisible() const override { return visible; }
    void SetOpacity(float value) override { opacity = value; }
    float GetOpacity() const override { return opacity; }
    void SetPosition(float px, float py, float pz) override { x = px, y = py, z = pz; }
    void Draw() override {}
    // Takes ownership of the child and deletes it at once, since nothing here would draw it.
    void AddChild(I3DObject* child, I3DObject*) override { delete child; }
    Core::IEventProvider* GetChangedEvent() override { return nullptr; }

    // The start values differ from the defaults the handler applies, so a test can tell a written
    // default from a field that was never touched.
    bool visible = false;
    float opacity = -1, x = -1, y = -1, z = -1;
};

TEST_F(TextAttributes, ThreeDObjectsTakeTheirPlaceAndPublishOpacityAndVisibility)
{
    // The ids must be asked for before the object is set up. No element in the document carries
    // them, because the object is handed to the handler by the test.
    ASSERT_TRUE(Load("o.opacity;o.visible", ""));
    auto& handler = skin.GetFactory().GetHandler();
    CFake3DObject object;
    EXPECT_TRUE(handler.Setup3DObjectAttributes(
        object,
        Attributes({{"id", "o"}, {"opacity", "0.25"}, {"x_position", "1.5"}, {"z_position", "nan"}})));
    EXPECT_TRUE(object.visible);
    EXPECT_FLOAT_EQ(object.opacity, 0.25f);
    EXPECT_FLOAT_EQ(object.x, 1.5f);
    // No y_position is given, so the move from -1 to 0 shows that the handler sets a full position
    // with 0 for what is absent.
    EXPECT_FLOAT_EQ(object.y, 0.0f);
    EXPECT_FLOAT_EQ(object.z, 0.0f); // NaN keeps the default
    EXPECT_NEAR(Param("o.opacity")->GetValue(), 0.25, 1e-6);
    Param("o.visible")->SetValue(0);
    EXPECT_FALSE(object.visible);

    CFake3DObject hidden;
    handler.Setup3DObjectAttributes(hidden, Attributes({{"visible", "false"}}));
    EXPECT_FALSE(hidden.visible);
    // Opacity was not given either, and its default is 1, fully opaque.
    EXPECT_FLOAT_EQ(hidden.opacity, 1.0f);
}

TEST_F(TextAttributes, PushedIsPublishedReadOnly)
{
    ASSERT_TRUE(Load("b.pushed", "<INVISIBLE_ACTION_BUTTON id=\"b\" width=\"4\" height=\"4\"/>"));
    // The const lookup finds the parameter and the writable one does not, which is how a read-only
    // value shows itself to callers.
    auto* pushed = FindConstParamById(skin.GetObjects(), "b.pushed", false);
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->GetValue(), 0);
    EXPECT_EQ(FindParamById(skin.GetObjects(), "b.pushed", false), nullptr);
}

} // namespace
