/*
 * Turns element attributes into widget state and checks the result at two depths. Some tests load
 * a small skin from markup and read back the parameters and actions it exposes; others hand a list
 * of attributes straight to the skin's factory handler and look at the layout options, fonts or
 * widget settings that come out. Exposures exist for the names a document uses, so those tests
 * list the wanted ids in REQUIRED_OBJECTS and then find them by id in the skin's objects. The last
 * test calls the parsing functions without a skin.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/widget_attributes.h"
#include "core/memory_share.h"
#include "core/message_log.h"
#include "core/named_attributes.h"
#include "graphics/graphics_base.h"
#include "gui/widget.h"
#include "layout/layout_cell.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"
#include "tests/win32/cursor_file_builders.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::AddTestElements;

namespace {

using DataModel::Objects::IConstCaptureParam;

class WidgetAttributes : public testing::Test
{
protected:
    // The manual clock is a static switch, turned on once before the first test and off after the
    // last; left on, it would carry over to suites that run later in the same process.
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    // Runs once the test body has returned and its local skins are gone, so whatever they left
    // queued is handled before the next test starts.
    void TearDown() override { GUI::TestHelpers::Pump(); }

    // A skin whose document uses the names (so that they are exposed) around content.
    static std::string Skin(const std::string& used, const std::string& content)
    {
        // Both arguments are pasted in unescaped: used is a list of ids separated by semicolons
        // and must not hold a double quote, content must be well-formed markup.
        return "<SKIN width=\"200\" height=\"100\"><REQUIRED_OBJECTS object_ids=\"" + used + "\"/>" +
               content + "</SKIN>";
    }
    // Gives null for a name the skin does not expose, which the tests rely on to tell an unused
    // name from a used one.
    static IConstCaptureParam* Param(CGUISkinWidget& skin, const char* id)
    {
        return FindConstParamById(skin.GetObjects(), id, false);
    }
    // One line per log entry. The result is also empty when the handler's log is not a
    // CMemMessageLog, so an empty text alone does not prove that nothing was reported.
    static std::string Messages(CGUISkinWidget& skin)
    {
        std::string all;
        if (auto* log =
                dynamic_cast<CoreUtilities::CMemMessageLog*>(skin.GetFactory().GetHandler().GetMessageLog()))
            for (const auto& entry : log->GetEntries())
                all += std::string(entry.text.GetString()) + "\n";
        return all;
    }
};

// Counts how often an event runs it. A test keeps it on the stack, so it must be disconnected
// before it goes out of scope.
class CCounter final : public Core::ICommand
{
public:
    void Execute() override { ++count; }
    int count = 0;
};

// Stands in for the attributes of a parsed element, so that the handler's readers can be called
// without loading markup.
Containers::CNamedAttributes Attributes(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Containers::CNamedAttributes attributes;
    for (const auto& [name, value] : pairs)
        attributes.SetValue(name, value);
    return attributes;
}

TEST_F(WidgetAttributes, CellExposuresTakeTheirRangesFromTheCellAndTheElement)
{
    // One BOX with the id "b" per case: attributes goes into its tag, name is both the id the
    // document uses and the parameter looked up afterwards.
    struct Case
    {
        const char* attributes;
        const char* name;
        double minimum, maximum, value;
    };
    // A double holds this integer exactly, so the range ends can be compared with EXPECT_EQ.
    constexpr double kMaxInt = 2147483647.0;
    // A maximum of -1 means none, so the range runs up to kMaxInt. The exposed scaling range ends
    // at 100 unless the element's own value is higher: 2 gives 0 to 100, 150 gives 0 to 150. With
    // both spellings of a margin's maximum present, "h_margin.max" wins over "max_h_margin" (7,
    // not 50). Alignment words are case-sensitive: "right" is 2, while "Right" is not known and
    // gives 1, the center.
    const Case cases[] = {
        {"", "b.width", 0, kMaxInt, 10},                                 // no "min_width": minimum 0
        {"min_width=\"4\" max_width=\"-1\"", "b.width", 4, kMaxInt, 10}, // no maximum
        {"max_width=\"30\"", "b.width", 0, 30, 10},
        {"scaling=\"150\"", "b.scaling", 0, 150, 150},
        {"scaling=\"2\"", "b.scaling", 0, 100, 2},
        {"max_h_margin=\"50\" h_margin.max=\"7\"", "b.h_margin", -100, 7, 0},
        {"h_offset=\"10\"", "b.h_offset", 0, kMaxInt, 10},                     // reads the offset
        {"min_width=\"99999999999\"", "b.min_width", -1, kMaxInt, 2147483647}, // saturated
        {"display=\"0\"", "b.display", 0, 1, 0},
        {"internal_h_align=\"right\"", "b.internal_h_align", 0, 2, 2},
        {"internal_h_align=\"Right\"", "b.internal_h_align", 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attributes) + " " + c.name);
        CGUISkinWidget skin;
        skin.SetShowMessages(false);
        AddTestElements(skin);
        // A failed ASSERT leaves the whole test, not just this case, so the rows after it then go
        // unchecked.
        ASSERT_TRUE(skin.LoadSkin(Skin(c.name, std::string("<BOX id=\"b\" ") + c.attributes + "/>").c_str(),
                                  1.0, false));
        IConstCaptureParam* param = Param(skin, c.name);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->GetInfo().GetMin(), c.minimum);
        EXPECT_EQ(param->GetInfo().GetMax(), c.maximum);
        EXPECT_EQ(param->GetValue(), c.value);
    }
}

TEST_F(WidgetAttributes, UnusedNamesAndElementsWithoutIdExposeNothing)
{
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    AddTestElements(skin);
    // The first box exists with all its attributes, yet of its names just the one listed is
    // exposed. The second box has a width but no id to build a name from; the load must still
    // succeed.
    ASSERT_TRUE(skin.LoadSkin(Skin("b.width", "<BOX id=\"b\"/><BOX width=\"5\"/>").c_str(), 1.0, false));
    EXPECT_NE(Param(skin, "b.width"), nullptr);
    EXPECT_EQ(Param(skin, "b.height"), nullptr);
    EXPECT_EQ(Param(skin, "b.opacity"), nullptr);
}

// "<id>.BeginLayoutChange" holds the cell's layout back until "<id>.EndLayoutChange".
TEST_F(WidgetAttributes, LayoutChangeActionsHoldTheLayoutBetweenThem)
{
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    AddTestElements(skin);
    // Actions are exposed by use like parameters, so both are listed beside the spacing to write
    // and the position to read.
    ASSERT_TRUE(skin.LoadSkin(Skin("r.BeginLayoutChange;r.EndLayoutChange;r.spacing;b.h_position",
                                   "<ROW id=\"r\" spacing=\"4\"><BOX/><BOX id=\"b\"/></ROW>")
                                  .c_str(),
                              1.0, false))
        << Messages(skin);
    auto* begin = FindActionById(skin.GetObjects(), "r.BeginLayoutChange", false);
    auto* end = FindActionById(skin.GetObjects(), "r.EndLayoutChange", false);
    auto* spacing = FindParamById(skin.GetObjects(), "r.spacing", false);
    ASSERT_TRUE(begin && end && spacing);
    // Taken after the load, so it already includes the first box and the spacing of 4.
    const double before = Param(skin, "b.h_position")->GetValue();
    begin->Execute();
    spacing->SetValue(20);
    // The new spacing is written, but the cells have not been placed again.
    EXPECT_EQ(Param(skin, "b.h_position")->GetValue(), before);
    end->Execute();
    // One gap lies before the second box, so it moves by the change of the spacing: 20 - 4 = 16.
    EXPECT_EQ(Param(skin, "b.h_position")->GetValue(), before + 16);
}

// Only a scaling that is not a number above 0 is refused.
TEST_F(WidgetAttributes, ScalingNotAboveZeroIsWarnedAndTakenAsOne)
{
    struct Case
    {
        const char* text;
        double scaling;
        bool warned;
    };
    // The values 101 and 1000 pass unchanged: the 100 that ends the exposed scaling range in the
    // test of the cell exposures is no limit for the attribute itself.
    const Case cases[] = {{"0", 1, true}, {"-2", 1, true}, {"101", 101, false}, {"1000", 1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Declared before the skin, so it is in place when the load warns.
        TestSupport::CBoxRecorder boxes;
        CGUISkinWidget skin;
        std::vector<TestSupport::SPlacedBox> placed;
        AddTestElements(skin, &placed);
        ASSERT_TRUE(skin.LoadSkin(
            ("<SKIN show_warnings=\"1\"><BOX scaling=\"" + std::string(c.text) + "\"/></SKIN>").c_str(), 1.0,
            false));
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed[0].scaling, c.scaling);
        // Compares presence with the expectation, so a missing warning fails and so does one too
        // many.
        EXPECT_EQ(boxes.All().find("BOX: scaling must be a number above 0") != std::string::npos, c.warned)
            << boxes.All();
    }
}

// A native widget that tells which redraw priority it was given.
class CPriorityWidget final : public GUI::CWidget
{
public:
    // The widget is never given a native window; the test needs just the setters that the handler
    // calls on it.
    bool CreateInWidget(GUI::IWidget&) override { return false; }
    void SetAsyncRedraw(bool async) override { priority = async ? "normal" : "high"; }
    // Stays "default" as long as SetAsyncRedraw is not called, which tells a priority left alone
    // from one set to normal.
    std::string priority = "default";
};

// "buffered" wins over "anti_flicker", each only ever switching the buffering or the off-screen
// drawing off for a native widget; "redraw_priority" wins over the skin's refresh priority.
TEST_F(WidgetAttributes, BufferingOffscreenAndPriorityAttributesTakePrecedenceInTurn)
{
    struct Case
    {
        std::initializer_list<std::pair<const char*, const char*>> attributes;
        int skinPriority;
        bool lightBuffered;
        int offscreen;
        const char* priority;
    };
    // With no attributes the off-screen mode stays 2; "card" gives 1 and "none" gives 0. "Card" is
    // not recognized and leaves the 2. A skin priority of 1 leaves the widget's priority alone and
    // 2 asks for high, unless "redraw_priority" is present: "High" is not the word "high", so it
    // yields normal even under a skin priority of 2.
    const Case cases[] = {
        {{}, 1, false, 2, "default"},
        {{{"anti_flicker", "true"}}, 1, true, 2, "default"},
        {{{"buffered", "false"}, {"anti_flicker", "true"}}, 1, false, 0, "default"},
        {{{"buffered", "1"}, {"anti_flicker", "false"}}, 1, true, 0, "default"},
        {{{"offscreen_type", "card"}}, 1, false, 1, "default"},
        {{{"offscreen_type", "card"}, {"buffered", "false"}}, 1, false, 0, "default"},
        {{{"offscreen_type", "none"}, {"anti_flicker", "1"}}, 1, true, 0, "default"},
        {{{"offscreen_type", "Card"}}, 1, false, 2, "default"},
        {{}, 2, false, 2, "high"},
        {{{"redraw_priority", "normal"}}, 2, false, 2, "normal"},
        {{{"redraw_priority", "high"}}, 0, false, 2, "high"},
        {{{"redraw_priority", "High"}}, 2, false, 2, "normal"},
    };
    for (const Case& c : cases) {
        Containers::CNamedAttributes attributes;
        std::string trace;
        for (const auto& [name, value] : c.attributes) {
            attributes.SetValue(name, value);
            trace += std::string(name) + "=" + value + " ";
        }
        SCOPED_TRACE(trace + "skin priority " + std::to_string(c.skinPriority));
        CGUISkinWidget skin;
        // Set before the handler prepares the native widget, which takes the skin's priority when
        // the attributes name none.
        skin.GetSkinUI().SetRefreshPriorityValue(c.skinPriority);
        auto& handler = skin.GetFactory().GetHandler();
        GUI::LightWidgets::CGraphicsLightWidget light(new Graphics::C2DEmptyGraphics(true, true), 1);
        // The same attributes go to both kinds of widget because the effect differs: the light one
        // reports whether it is buffered, the native one its off-screen mode.
        handler.SetupLightWidgetAttributes(&light, attributes, false);
        EXPECT_EQ(light.IsBuffered(), c.lightBuffered);
        CPriorityWidget native;
        handler.SetupNativeWidgetAttributes(&native, attributes, false);
        EXPECT_EQ(native.GetOffscreenMode(), c.offscreen);
        EXPECT_EQ(native.priority, c.priority);
    }
}

TEST_F(WidgetAttributes, LayoutOptionsTakeOnlyPercentagesAsRelativeSizes)
{
    struct Case
    {
        const char* width;
        double relative;
    };
    // A relative width of -1 means that none is set. The number must come first and the percent
    // sign last: "50%" is 0.5, while "%50" and a plain "50" leave -1. "1e300%" is beyond the range
    // of a float and ends at the largest float instead of infinity.
    const Case cases[] = {{"50%", 0.5},
                          {"12.5%", 0.125},
                          {"%50", -1},
                          {"abc", -1},
                          {"50", -1},
                          {"", -1},
                          {"1e300%", double(std::numeric_limits<float>::max())}};
    CGUISkinWidget skin;
    auto& handler = skin.GetFactory().GetHandler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Layout::CLayoutOptions options;
        // Text that cannot be read as a size is no failure: the call returns true for each of the
        // cases.
        EXPECT_TRUE(handler.ReadLayoutOptions(&options, Attributes({{"width", c.width}})));
        EXPECT_FLOAT_EQ(float(options.GetRelativeWidthValue()), float(c.relative));
        // No alignment is given here, so this is the default, the center.
        EXPECT_EQ(options.GetHAlign(), 1);
    }
    Layout::CLayoutOptions options;
    // The presence of "h_position" is what marks the position as set; its unreadable text then
    // counts as 0. A flex of "nan" likewise ends as 0, so no NaN gets into the layout.
    handler.ReadLayoutOptions(
        &options,
        Attributes({{"h_align", "right"}, {"v_align", "center"}, {"h_position", "x"}, {"flex", "nan"}}));
    EXPECT_EQ(options.GetHAlign(), 2);
    EXPECT_EQ(options.GetVAlign(), 1);
    EXPECT_TRUE(options.IsHPositionSet());
    EXPECT_EQ(options.GetHPosition(), 0);
    EXPECT_EQ(options.GetFlex(), 0.0f);
}

TEST_F(WidgetAttributes, WrittenAlignmentNotifiesTheParentOnlyOnAChange)
{
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    AddTestElements(skin);
    ASSERT_TRUE(skin.LoadSkin(Skin("b.h_align;b.flex", "<BOX id=\"b\" flex=\"2\"/>").c_str(), 1.0, false));
    auto* align = FindParamById(skin.GetObjects(), "b.h_align", false);
    auto* flex = FindParamById(skin.GetObjects(), "b.flex", false);
    ASSERT_NE(align, nullptr);
    ASSERT_NE(flex, nullptr);
    EXPECT_EQ(flex->GetValue(), 2.0);
    CCounter counter;
    align->GetValueChangedEvent()->AddListener(&counter);
    // Writing the value the parameter already holds must raise no event.
    align->SetValue(1); // center already
    EXPECT_EQ(counter.count, 0);
    // The fraction is cut off, not rounded: 2.9 becomes 2, which differs from 1 and so notifies
    // once.
    align->SetValue(2.9);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(align->GetValue(), 2.0);
    flex->SetValue(std::numeric_limits<double>::quiet_NaN()); // ignored
    EXPECT_EQ(flex->GetValue(), 2.0);
    // The counter is declared after the skin and so destroyed before it; without this the event
    // would keep a pointer to a dead listener.
    align->GetValueChangedEvent()->Disconnect(&counter);
}

TEST_F(WidgetAttributes, FontSizesFollowTheScalingAndTheInheritedFont)
{
    struct Case
    {
        const char* outerSize;
        const char* scaling;
        const char* size;
        int height;
    };
    // An absolute size is multiplied by the scaling and rounded: 13 * 1.5 = 19.5 gives 20. A
    // percentage is cut off instead: 13 * 150 / 100 = 19.5 gives 19. "+2" adds to the inherited
    // size (12 + 2 = 14), and "-20" would give -8 and stops at 0. "1e300" ends as 1, and a size
    // that is not a number keeps the inherited 12.
    const Case cases[] = {
        {"12", "1.5", "", 18}, // the inherited 12 times the element's scaling
        {"", "1.5", "12", 18},   {"", "1.25", "12", 15}, {"", "1.5", "13", 20},
        {"12", "1", "+2", 14},   {"12", "1", "-20", 0},  {"13", "2", "150%", 39}, // 26 * 150 / 100
        {"13", "1", "150%", 19}, {"", "1", "1e300", 1},  {"12", "1", "x", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outerSize) + " " + c.scaling + " " + c.size);
        CGUISkinWidget skin;
        auto& handler = skin.GetFactory().GetHandler();
        // The order matters: the second style inherits from the first. Neither is popped, so each
        // case needs a skin of its own.
        handler.PushTextStyle(Attributes({{"font_size", c.outerSize}}), false);
        handler.PushTextStyle(Attributes({{"font_size", c.size}, {"scaling", c.scaling}}), false);
        EXPECT_EQ(handler.GetCurrentFont().font->GetDescription().GetHeight(), c.height);
    }
}

TEST_F(WidgetAttributes, MixingSizeModesWarnsForRelativeSizesOnly)
{
    struct Case
    {
        const char* size;
        bool warned;
    };
    // "+1" and "120%" are worked out from the inherited font, which has its own size mode, so
    // naming a mode beside them mixes two. "14" needs nothing from the inherited size and passes
    // without a warning.
    for (const Case& c : {Case{"+1", true}, Case{"120%", true}, Case{"14", false}}) {
        SCOPED_TRACE(c.size);
        CGUISkinWidget skin;
        auto& handler = skin.GetFactory().GetHandler();
        handler.PushTextStyle(Attributes({{"font_size_mode", "cell"}, {"font_size", c.size}}), false);
        EXPECT_EQ(Messages(skin).find("mixing font size modes") != std::string::npos, c.warned);
        // The warning does not change the outcome: the mode is the same for the relative sizes and
        // the absolute one.
        EXPECT_EQ(handler.GetCurrentFont().sizeMode, 0);
    }
}

TEST_F(WidgetAttributes, AWindowStartsFromTheSystemFontAtTheEffectiveScaling)
{
    CGUISkinWidget skin;
    auto& handler = skin.GetFactory().GetHandler();
    // An outer font and color that the window must not take over.
    handler.PushTextStyle(Attributes({{"font_size", "30"}, {"text_color", "#123456"}}), false);
    const int system = Graphics::GetDefaultFontDescription().GetHeight();
    // The second argument marks the style as that of a window. The scaling of 2 then counts twice,
    // once in the system font taken at the effective scaling and once as the element's scaling of
    // its starting font, hence system * 4 below.
    handler.PushTextStyle(Attributes({{"scaling", "2"}}), true);
    EXPECT_EQ(handler.GetCurrentFont().font->GetDescription().GetHeight(), system * 4);
    EXPECT_NE(handler.GetCurrentTextColor(), (SRGBColor{0x12, 0x34, 0x56}));
    EXPECT_STREQ(skin.GetFactory().GetHandler().GetParser()->GetVariable("PIXEL_SCALE_FACTOR"), "2");
}

TEST_F(WidgetAttributes, PixelScaleFactorIsWrittenInTheCLocale)
{
    // uselocale changes the locale of the calling thread alone, so the German one stays inside
    // this worker and cannot reach the other tests.
    std::thread worker([] {
        locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
        // The test then passes without having checked anything.
        if (!german)
            return; // the locale is not installed
        const locale_t previous = uselocale(german);
        {
            CGUISkinWidget skin;
            auto& handler = skin.GetFactory().GetHandler();
            handler.PushTextStyle(Attributes({{"scaling", "1.1"}}), false);
            // The double nearest to 1.1, written to 20 significant digits. German formatting would
            // put a comma where the point is. Trailing zeros are dropped, as the "2" in the test
            // before shows.
            EXPECT_STREQ(handler.GetParser()->GetVariable("PIXEL_SCALE_FACTOR"), "1.1000000000000000888");
        }
        // The skin is gone by now, and the thread has to leave the German locale before it is
        // freed: freeing a locale still in use is undefined.
        uselocale(previous);
        freelocale(german);
    });
    worker.join();
}

// Eight widgets name one animated cursor of 1,024 frames: its file is decoded once per load (each
// widget loaded it again, 256 MiB a widget for frames of 256 x 256), its pixels count in the
// skin's memory share, and a reload frees the last load's (every load's stayed for good). Past
// the share the cursor is refused, once in the skin's log, and the load with it.
TEST_F(WidgetAttributes, ACursorNamedByManyWidgetsIsDecodedOncePerLoadWithinTheShare)
{
    using namespace Win32::TestFiles;
    CTempFolder folder;
    const std::vector<std::vector<uint8_t>> frames(1024, CursorFile({Square(32)}));
    const std::vector<uint8_t> animation = AnimatedFile(frames, 1024, 1, 3, {}, {});
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the skin reads it.
    std::ofstream(folder / "walk.ani", std::ios::binary)
        .write(reinterpret_cast<const char*>(animation.data()), std::streamsize(animation.size()));
    std::string markup = "<SKIN width='200' height='100'><COLUMN>";
    for (int i = 0; i < 8; ++i)
        markup += "<WIDGET width='10' height='10' cursor='walk.ani'/>";
    folder.MakeFile("skin.xml", markup + "</COLUMN></SKIN>");
    // 1024 frames of 32 x 32 pixels at 4 bytes each: 4,194,304 bytes, or 4 MiB.
    constexpr uint64_t kPixelBytes = 1024 * 32 * 32 * 4;

    // The checks compare with this count, so cursors that exist already do not disturb them.
    const size_t before = Win32::Testing::CountFileCursors();
    CGUISkinWidget skin;
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        ASSERT_TRUE(skin.LoadFile((folder / "skin.xml").c_str(), 1.0)) << Messages(skin);
        // One decoding per widget would make this before + 8, and cursors kept from earlier loads
        // would let it grow with each round.
        EXPECT_EQ(Win32::Testing::CountFileCursors(), before + 1);
        const uint64_t used = skin.GetModel().GetMemoryShare()->GetUsed();
        EXPECT_GE(used, kPixelBytes);
        // Eight decodings would use at least 32 MiB; staying below 8 MiB shows that the pixels are
        // counted once.
        EXPECT_LT(used, 2 * kPixelBytes);
    }

    // The default limit is static, so it is saved here and put back right after the load. No
    // ASSERT may stand in between, as its early return would leave the small limit to later tests.
    const uint64_t limit = Core::CMemoryShare::GetDefaultLimit();
    // 2 MiB, half of what the frames need; set before the load that it has to bound.
    Core::CMemoryShare::SetDefaultLimit(kPixelBytes / 2);
    const TestSupport::CBoxRecorder report;
    EXPECT_FALSE(skin.LoadFile((folder / "skin.xml").c_str(), 1.0));
    Core::CMemoryShare::SetDefaultLimit(limit);
    // The cursor of the third load is gone as well, although the load that replaced it failed.
    EXPECT_EQ(Win32::Testing::CountFileCursors(), before);
    const std::string told = report.All();
    const std::string refusal = "cursor '" + (folder / "walk.ani") + "': refused";
    EXPECT_NE(told.find(refusal), std::string::npos) << told;
    // The first and the last match are the same one, so eight widgets produce a single message.
    EXPECT_EQ(told.find(refusal), told.rfind(refusal)) << told;
    skin.UnloadSkin();
    EXPECT_EQ(Win32::Testing::CountFileCursors(), before);
}

TEST_F(WidgetAttributes, SmallVocabularies)
{
    // Blend mode names are case-sensitive; an unknown name and a null pointer both give 2.
    EXPECT_EQ(ParseBlendMode("multiply"), 14);
    EXPECT_EQ(ParseBlendMode("value"), 28);
    EXPECT_EQ(ParseBlendMode("Multiply"), 2);
    EXPECT_EQ(ParseBlendMode(nullptr), 2);
    // The space after the semicolon belongs to the second word, which is then not recognized, so
    // copy (1) is left. Case does not matter here, unlike for blend modes and cursors: "COPY;LINK"
    // is 1 + 4 = 5.
    EXPECT_EQ(ParseDragOperations("copy; move"), 1);
    EXPECT_EQ(ParseDragOperations("COPY;LINK"), 5);
    EXPECT_EQ(ParseDragOperations("none"), 0);
    EXPECT_EQ(GetSystemCursorKind("open_hand"), 13);
    EXPECT_EQ(GetSystemCursorKind("Hand"), -1);
    // A start value that none of the cases expects, so an output left unwritten would show.
    double opacity = 0.3;
    EXPECT_TRUE(ParseOpacityText("50%", opacity));
    EXPECT_EQ(opacity, 0.5);
    // Values outside 0 to 1 are accepted and clamped, 150% to 1 and -2 to 0; text that is not a
    // number is refused.
    EXPECT_TRUE(ParseOpacityText("150%", opacity));
    EXPECT_EQ(opacity, 1.0);
    EXPECT_TRUE(ParseOpacityText("-2", opacity));
    EXPECT_EQ(opacity, 0.0);
    EXPECT_FALSE(ParseOpacityText("nan", opacity));
    EXPECT_EQ(SaturateToInt(1e300), std::numeric_limits<int>::max());
    // Cuts toward zero, where RoundToIntSaturated below takes a half away from zero: -2.5 gives
    // -3. For NaN the second argument is the result.
    EXPECT_EQ(SaturateToInt(-2.9), -2);
    EXPECT_EQ(SaturateToInt(std::nan(""), 7), 7);
    EXPECT_EQ(RoundToIntSaturated(-2.5), -3);
}

} // namespace
