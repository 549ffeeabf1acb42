/*
 * Loads skins holding text, images, group boxes, tooltips, fonts and inline SVG, and checks which
 * widgets they become, how large those are, which errors a bad element raises and how long shared
 * resources stay. Pictures are written into a temporary folder and named in a small document,
 * which LoadSkin then reads as text or as a file. Results are seen through the root's children,
 * through a recorder of error boxes, or through test elements that note their surroundings while
 * the skin is being built. Recorders and test elements therefore have to be in place before the
 * load.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appengine/ui/builder_support.h"
#include "core/memory_share.h"
#include "datamodel/guiwidgets/image_group_box.h"
#include "datamodel/guiwidgets/string_viewers.h"
#include "graphics/resources_proxy.h"
#include "graphics/svg_graphics.h"
#include "gui/controls/tooltip.h"
#include "gui/light_widgets.h"
#include "system/paths.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;

namespace {

class TextImageBuilders : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void TearDown() override { GUI::TestHelpers::Pump(); }

    // A member, so the files stay on disk until the skins local to a test body have been
    // destroyed.
    CTempFolder folder;
};

// STRING makes no widget, so the first TEXT is child 0. A TEXT that names a string becomes a
// string viewer instead of a plain text widget, and its value attribute is then ignored.
TEST_F(TextImageBuilders, TextShowsItsValueOrTheNamedString)
{
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(SkinOf("<STRING id=\"s\" default=\"hello\"/>"
                                     "<TEXT value=\"fixed\"/>"
                                     "<TEXT string_id=\"\" value=\"empty id\"/>"
                                     "<TEXT string_id=\"s\" value=\"ignored\"/>")
                                  .c_str(),
                              1.0, false));
    auto* fixed = ChildAs<GUI::LightWidgets::CTextLightWidget>(skin, 0);
    ASSERT_NE(fixed, nullptr);
    EXPECT_STREQ(fixed->GetText().GetValue(), "fixed");
    auto* emptyId = ChildAs<GUI::LightWidgets::CTextLightWidget>(skin, 1);
    ASSERT_NE(emptyId, nullptr);
    EXPECT_STREQ(emptyId->GetText().GetValue(), "empty id");
    auto* viewer = ChildAs<DataModel::GUIWidgets::CGUIStringViewer>(skin, 2);
    ASSERT_NE(viewer, nullptr);
    EXPECT_STREQ(viewer->GetViewer().GetValue(), "hello");
    // The string changes: the viewer follows; the unload lets it go.
    FindStringById(skin.GetObjects(), "s", false)->SetValue("changed");
    EXPECT_STREQ(viewer->GetViewer().GetValue(), "changed");
}

// The id is well formed but names nothing, so the load as a whole fails and raises exactly one
// error, which must contain the id for the skin's author to find it.
TEST_F(TextImageBuilders, AMissingStringIsReportedAtTheLinkStep)
{
    // Made before the skin, so it is already recording when the load starts and is destroyed only
    // after the skin.
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    EXPECT_FALSE(skin.LoadSkin(SkinOf("<TEXT string_id=\"nothing\"/>").c_str(), 1.0, false));
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_NE(boxes.errors[0].find("nothing"), std::string::npos) << boxes.errors[0];
}

TEST_F(TextImageBuilders, TextWithoutWidthKeepsOneLineAndGivenSizesAreScaled)
{
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(SkinOf("<TEXT value=\"a rather long line of text that would wrap\"/>"
                                     "<TEXT value=\"x\" width=\"40\" height=\"10\"/>")
                                  .c_str(),
                              1.5, false));
    auto* line = ChildAs<GUI::LightWidgets::CTextLightWidget>(skin, 0);
    auto* sized = ChildAs<GUI::LightWidgets::CTextLightWidget>(skin, 1);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(sized, nullptr);
    const Core::C2DSize lineSize = line->GetSize();
    // A wrapped text would be narrow and tall, so a width above four times the height stands for a
    // single line without depending on the font's exact measures.
    EXPECT_GT(lineSize.width, 4 * lineSize.height);
    // Sizes in the document are multiplied by the zoom: 40 * 1.5 is 60 and 10 * 1.5 is 15.
    EXPECT_EQ(sized->GetSize(), Core::C2DSize(60, 15));
}

// Pictures go through the host's own cache, kept there for the skin's memory share: once no skin
// holds one, the process-wide cache lets it go too, at the next load and when the host goes.
TEST_F(TextImageBuilders, ASkinsPicturesLeaveTheProcessWideCacheWithTheSkin)
{
    const std::string image = WriteStrip(folder, "pic.png", 1, {8, 6});
    Graphics::IGraphicResourcesManager& shared = *GUI::GetResourcesManager()->GetGraphicResources();
    std::shared_ptr<Core::CMemoryShare> share;
    // Looks the picture up under the share that is current at the moment of the call, hence the
    // capture by reference. The bitmap handed back is released on return, so that asking does not
    // itself keep the picture in use.
    const auto cached = [&] {
        const Core::CMemoryShareScope scope(share);
        const std::unique_ptr<Graphics::ISharedBitmap> bitmap(shared.GetScaledFromCache(image.c_str(), 1.0, false));
        return bitmap != nullptr;
    };
    const std::string withImage = SkinOf("<IMAGE image=\"" + image + "\"/>");
    {
        CGUISkinWidget skin;
        ASSERT_TRUE(skin.LoadSkin(withImage.c_str(), 1.0, false));
        share = skin.GetModel().GetMemoryShare();
        ASSERT_TRUE(share);
        EXPECT_TRUE(cached());
        {
            // The same file under a fresh share must miss, as entries are kept apart by share and
            // not only by path and scale.
            const Core::CMemoryShareScope other(std::make_shared<Core::CMemoryShare>());
            EXPECT_FALSE(shared.GetScaledFromCache(image.c_str(), 1.0, false)) << "another skin's copy";
        }
        skin.UnloadSkin();
        // Unloading alone is not enough to check: the picture is let go at the following load, so
        // a skin without images is loaded before the cache is asked.
        ASSERT_TRUE(skin.LoadSkin(SkinOf("<TEXT value=\"x\"/>").c_str(), 1.0, false));
        EXPECT_FALSE(cached());
        ASSERT_TRUE(skin.LoadSkin(withImage.c_str(), 1.0, false));
        // Taken again after the reload, so that the lookup uses the share the model has now.
        share = skin.GetModel().GetMemoryShare();
        EXPECT_TRUE(cached());
    }
    // The skin is gone but the test still holds the share, so this asks in the same place as
    // before and finds that the picture itself has left.
    EXPECT_FALSE(cached());
}

TEST_F(TextImageBuilders, ImagesTakeTheirPictureSizeAtTheScalingUnlessGivenOne)
{
    const std::string image = WriteStrip(folder, "pic.png", 1, {8, 6});
    struct Case
    {
        std::string attributes;
        double zoom;
        Core::C2DSize size;
    };
    // The picture is 8 by 6. A zoom of 1.5 makes it 12 by 9, and image_scaling="2" makes it 16 by
    // 12 without any zoom. With only a width given, 20 becomes 30 while the height still comes
    // from the picture, 6 * 1.5 = 9: the proportions are not kept.
    const Case cases[] = {
        {"", 1.0, {8, 6}},
        {"", 1.5, {12, 9}},
        {"width=\"20\"", 1.5, {30, 9}},
        {"image_scaling=\"2\"", 1.0, {16, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes + " at " + std::to_string(c.zoom));
        CGUISkinWidget skin;
        ASSERT_TRUE(skin.LoadSkin(SkinOf("<IMAGE image=\"" + image + "\" " + c.attributes + "/>").c_str(),
                                  c.zoom, false));
        auto* widget = ChildAs<GUI::LightWidgets::CBitmapLightWidget>(skin, 0);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->GetSize(), c.size);
    }
}

// A missing picture does not fail the load. The size comes from the attributes alone, so 5 by 4 at
// a zoom of 2 gives 10 by 8.
TEST_F(TextImageBuilders, AnImageWithoutItsFileShowsNothingAndKeepsItsGivenSize)
{
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(
        SkinOf("<IMAGE image=\"" + (folder / "none.png") + "\" width=\"5\" height=\"4\"/>").c_str(), 2.0,
        false));
    auto* widget = ChildAs<GUI::LightWidgets::CBitmapLightWidget>(skin, 0);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->GetSize(), Core::C2DSize(10, 8));
}

TEST_F(TextImageBuilders, GroupBoxesFindTheirNineImagesThroughTheBaseName)
{
    // Only the corners and the centre exist: the other parts stay empty.
    const std::string base = folder / "box.png";
    // The part's name goes between the base name and the extension, so box.png leads to
    // box_top_left.png. The file box.png itself is never written, and the load must succeed all
    // the same.
    for (const char* part : {"_top_left", "_top_right", "_bottom_left", "_bottom_right", "_center"})
        WriteStrip(folder, std::string("box") + part + ".png", 1, {4, 4});
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(
        SkinOf("<IMAGE_GROUP_BOX image=\"" + base + "\" width=\"30\" height=\"20\"/>").c_str(), 1.0, false));
    auto* box = ChildAs<DataModel::GUIWidgets::CGUIImageGroupBox>(skin, 0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetSize(), Core::C2DSize(30, 20));
}

// Each PROBE notes the shared tooltip in force where it stands, one inside each IMAGE, and the two
// notes are then compared. The first tooltip's balloon style does not stop a second one without a
// style from joining it.
TEST_F(TextImageBuilders, TooltipsOfOneLevelShareAControlUnlessTheyAskForTheirOwn)
{
    const std::string image = WriteStrip(folder, "pic.png", 1, {8, 6});
    const std::string img = "<IMAGE image=\"" + image + "\">";
    struct Case
    {
        const char* second;
        bool shared;
    };
    for (const Case c :
         {Case{"<TOOLTIP text=\"b\"/>", true}, Case{"<TOOLTIP text=\"b\" shared=\"false\"/>", false}}) {
        SCOPED_TRACE(c.second);
        // Declared before the skin, so the vector that the probe elements fill outlives them.
        std::vector<SProbe> probes;
        CGUISkinWidget skin;
        AddProbe(skin, probes);
        ASSERT_TRUE(skin.LoadSkin(SkinOf(img + "<TOOLTIP text=\"a\" tip_style=\"balloon\"/><PROBE/></IMAGE>" +
                                         img + c.second + "<PROBE/></IMAGE>")
                                      .c_str(),
                                  1.0, false));
        ASSERT_EQ(probes.size(), 2u);
        auto* first = dynamic_cast<GUI::Widgets::CTooltipBase*>(probes[0].sharedTooltip);
        auto* second = dynamic_cast<GUI::Widgets::CTooltipBase*>(probes[1].sharedTooltip);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first == second, c.shared);
        // A tooltip that joins an existing control adds an area to it, and the control's own first
        // text is not counted. That gives 1 when shared, and 0 when the second tooltip has its own
        // control.
        EXPECT_EQ(first->GetAreaCount(), c.shared ? 1u : 0u);
    }
}

TEST_F(TextImageBuilders, LoadFontRefusesAMissingAttributeOrFile)
{
    // An error is matched as a part of the message, and a null one means that the load must
    // succeed without a message.
    struct Case
    {
        std::string element;
        bool result;
        const char* error;
    };
    // Only the word "true" turns ignore_missing on: "1" still reports the file. A path that exists
    // but is a folder is refused like a missing file.
    const Case cases[] = {
        {"<LOAD_FONT/>", false, "Cannot load font. \"file\" attribute missing."},
        {"<LOAD_FONT file=\"" + (folder / "none.ttf") + "\"/>", false, "Could not load font "},
        {"<LOAD_FONT file=\"" + (folder / "none.ttf") + "\" ignore_missing=\"true\"/>", true, nullptr},
        {"<LOAD_FONT file=\"" + (folder / "none.ttf") + "\" ignore_missing=\"1\"/>", false,
         "Could not load font "},
        {"<LOAD_FONT file=\"" + folder.Path() + "\"/>", false, "Could not load font "}, // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        EXPECT_EQ(skin.LoadSkin(SkinOf(c.element).c_str(), 1.0, false), c.result);
        if (c.error) {
            ASSERT_EQ(boxes.errors.size(), 1u);
            EXPECT_NE(boxes.errors[0].find(c.error), std::string::npos) << boxes.errors[0];
        } else {
            EXPECT_TRUE(boxes.errors.empty()) << boxes.All();
        }
    }
}

// A skin file reads the pictures and fonts it names only inside the folders its gate allows (its
// own folder tree, its data folder, what the user picked): one naming a file elsewhere fails to
// load with an error naming that file. A skin made from text names its owner's files.
TEST_F(TextImageBuilders, ASkinFileReadsImagesAndFontsOnlyInsideItsFolders)
{
    folder.MakeFolder("skin/images");
    folder.MakeFolder("outside");
    WriteStrip(folder, "skin/images/pic.png", 1, {8, 6});
    const std::string outside = WriteStrip(folder, "outside/pic.png", 1, {8, 6});
    // The link lies in the skin's folder by name but leads out of it, so it checks that the real
    // location counts and not just the text of the path.
    std::filesystem::create_directory_symlink(folder / "outside", folder / "skin/link");
    struct Case
    {
        std::string element;
        const char* error; // null: loads
    };
    // Relative names start from the skin file's folder. The font file is never created, yet
    // ignore_missing does not silence the error: being outside the allowed folders is reported
    // whether or not the file exists.
    const Case cases[] = {
        {"<IMAGE image=\"images/pic.png\"/>", nullptr},
        {"<IMAGE image=\"" + outside + "\"/>", "Could not load image '"},
        {"<IMAGE image=\"../outside/pic.png\"/>", "Could not load image '"},
        {"<IMAGE image=\"link/pic.png\"/>", "Could not load image '"},
        {"<LOAD_FONT file=\"" + (folder / "outside/font.ttf") + "\" ignore_missing=\"true\"/>",
         "Could not load font '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // Written anew for each case, as the gate belongs to skins loaded from a file.
        folder.MakeFile("skin/skin.xml", SkinOf(c.element));
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        // Has to be known before the load, since the data folder is one of the places the skin may
        // read from.
        skin.SetUserDataFolder((folder / "user").c_str());
        // With true as the last argument the string is the path of the skin file and not its text.
        EXPECT_EQ(skin.LoadSkin((folder / "skin/skin.xml").c_str(), 1.0, true), c.error == nullptr);
        if (c.error) {
            ASSERT_EQ(boxes.errors.size(), 1u) << boxes.All();
            EXPECT_NE(boxes.errors[0].find(c.error), std::string::npos) << boxes.errors[0];
            EXPECT_NE(boxes.errors[0].find("outside the folders the skin may read"), std::string::npos)
                << boxes.errors[0];
        } else {
            EXPECT_TRUE(boxes.errors.empty()) << boxes.All();
            auto* widget = ChildAs<GUI::LightWidgets::CBitmapLightWidget>(skin, 0);
            ASSERT_NE(widget, nullptr);
            // An image that is merely missing also loads without an error, so the size is what
            // proves that the picture was really read.
            EXPECT_EQ(widget->GetSize(), Core::C2DSize(8, 6));
        }
    }
    CGUISkinWidget text;
    // The same outside picture that was refused above loads here, because this skin comes from
    // text and has no folder of its own to be held to.
    EXPECT_TRUE(text.LoadSkin(SkinOf("<IMAGE image=\"" + outside + "\"/>").c_str(), 1.0, false));
}

// Uses are counted per LOAD_FONT element and not per skin: two elements in the outer skin give 2,
// and the inner one makes it 3. Unloading a skin gives back as many uses as it took, so the count
// goes to 2 and then to 0.
TEST_F(TextImageBuilders, AFontLoadedByTwoSkinsStaysUntilTheLastOneGoes)
{
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    // The font comes from the system, so the test is skipped on machines that do not have it.
    if (!std::filesystem::exists(font))
        GTEST_SKIP() << "no DejaVu font";
    const std::string element = std::string("<LOAD_FONT file=\"") + font + "\"/>";
    CGUISkinWidget outer;
    CGUISkinWidget inner;
    ASSERT_TRUE(outer.LoadSkin(SkinOf(element + element).c_str(), 1.0, false));
    EXPECT_EQ(Builders::GetLoadedFontUseCount(font), 2);
    ASSERT_TRUE(inner.LoadSkin(SkinOf(element).c_str(), 1.0, false));
    EXPECT_EQ(Builders::GetLoadedFontUseCount(font), 3);
    inner.UnloadSkin();
    EXPECT_EQ(Builders::GetLoadedFontUseCount(font), 2);
    outer.UnloadSkin();
    EXPECT_EQ(Builders::GetLoadedFontUseCount(font), 0);
}

TEST_F(TextImageBuilders, InlineSvgBecomesAWidgetAndClosesItsLevels)
{
    std::vector<SPlacedBox> boxes;
    CGUISkinWidget skin;
    AddTestElements(skin, &boxes);
    ASSERT_TRUE(
        skin.LoadSkin(SkinOf("<svg width=\"20\" height=\"10\" viewBox=\"0 0 2 1\">"
                             "<rect x=\"0\" y=\"0\" width=\"2\" height=\"1\" fill=\"#00FF00\"/></svg><BOX/>")
                          .c_str(),
                      1.5, false));
    auto* widget = ChildAs<GUI::LightWidgets::CGraphicsLightWidget>(skin, 0);
    ASSERT_NE(widget, nullptr);
    auto* svg = dynamic_cast<Graphics::CSVGSourceGraphics*>(widget->GetGraphics());
    ASSERT_NE(svg, nullptr);
    EXPECT_NE(std::string(svg->GetBody()).find("<rect"), std::string::npos) << svg->GetBody();
    // The size comes from width and height times the zoom, 20 * 1.5 by 10 * 1.5. The viewBox of 2
    // by 1 only sets the drawing's inner coordinates.
    EXPECT_EQ(widget->GetSize(), Core::C2DSize(30, 15));
    ASSERT_EQ(boxes.size(), 1u);
    // If the svg left its level open, the BOX after it would be placed inside the svg's widget
    // instead of the root.
    EXPECT_EQ(boxes[0].parent, skin.GetRootLightWidget());
}

TEST_F(TextImageBuilders, ElementsWithoutLevelsLeaveTheEnclosingLevelsAlone)
{
    // LOAD_FONT and TOOLTIP close nothing: the BOX after them still nests in the first BOX, and
    // the last one goes back to the root.
    std::vector<SPlacedBox> boxes;
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    AddTestElements(skin, &boxes);
    ASSERT_TRUE(skin.LoadSkin(SkinOf("<BOX><LOAD_FONT file=\"" + (folder / "none.ttf") +
                                     "\" ignore_missing=\"true\"/><TOOLTIP text=\"t\"/><BOX/></BOX><BOX/>")
                                  .c_str(),
                              1.0, false));
    // Boxes are noted in document order: the outer one, the one nested in it, then the last one
    // beside them.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].parent, boxes[0].widget);
    EXPECT_EQ(boxes[2].parent, skin.GetRootLightWidget());
}

} // namespace
