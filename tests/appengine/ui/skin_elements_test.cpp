/*
 * Drives CGUISkinWidget with small skin documents and checks what comes out: host settings, the
 * right-click action, the tree of nested widgets, the element handler's stacks, exposed ids, GUI
 * actions and worker limits. A typical test prepares the widget first (elements, params, actions,
 * opacity), then loads a string or a file, then inspects the result, because names in the document
 * are resolved during the load. A few tests work without a document, on the handler, the scale
 * text or the graphics wrapper. Recorders and counters are declared before the skin that reports
 * to them, so they are destroyed after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_action.h"
#include "appengine/model/model_lookup.h"
#include "appengine/ui/gui_action_factories.h"
#include "datamodel/param_capture.h"
#include "gui/clipboard_formats.h"
#include "gui/file_dialogs.h"
#include "system/clipboard.h"
#include "system/shell.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::AddTestElements;
using Orlo::AppEngine::TestSupport::CBoxRecorder;
using Orlo::AppEngine::TestSupport::SPlacedBox;

namespace {

// The manual clock is a process-wide switch, on for the whole suite and off again after it, so
// time does not run on its own while these tests execute. The pump in TearDown runs messages still
// queued by one test before the next one starts.
class SkinElements : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void TearDown() override { GUI::TestHelpers::Pump(); }

    // Wraps the arguments in a 40 by 30 root element. Both strings are pasted in unescaped, so
    // callers must pass well-formed XML: Skin("", "<BOX/>") gives a SKIN start tag with only its
    // size, then the BOX, then the end tag.
    static std::string Skin(const std::string& attributes, const std::string& content = "")
    {
        return "<SKIN width=\"40\" height=\"30\" " + attributes + ">" + content + "</SKIN>";
    }
};

// Refresh priority words are case sensitive, and an unknown word is not ignored: "High" replaces
// the 3 with 0, while an absent attribute keeps it. Opacity accepts a percentage or a plain number
// and is clamped to 0..1, so "2" becomes 1.0 and "-1" becomes 0.0. Empty text and "nan" leave the
// host's value alone.
TEST_F(SkinElements, SkinAttributesSetTheHost)
{
    struct Case
    {
        const char* attributes;
        int refreshPriority;
        double opacity;
    };
    // The host starts at refresh priority 3 and opacity 0.3: absent attributes keep them.
    const Case cases[] = {
        {"", 3, 0.3},
        {"refresh_priority=\"normal\"", 1, 0.3},
        {"refresh_priority=\"high\"", 2, 0.3},
        {"refresh_priority=\"High\"", 0, 0.3},
        {"window.opacity=\"50%\"", 3, 0.5},
        {"window.opacity=\"2\"", 3, 1.0},
        {"window.opacity=\"-1\"", 3, 0.0},
        {"window.opacity=\"\"", 3, 0.3},
        {"window.opacity=\"nan\"", 3, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        CGUISkinWidget skin;
        skin.SetShowMessages(false);
        // These are set before the load and differ from every value the attributes produce, so a
        // kept setting cannot be mistaken for a parsed one.
        skin.GetSkinUI().SetRefreshPriorityValue(3);
        skin.SetWindowOpacity(0.3);
        ASSERT_TRUE(skin.LoadSkin(Skin(c.attributes).c_str(), 1.0, false));
        EXPECT_EQ(skin.GetSkinUI().GetRefreshPriority(), c.refreshPriority);
        EXPECT_NEAR(skin.GetWindowOpacity(), c.opacity, 1e-6);
    }
}

TEST_F(SkinElements, TheSkinDescribesItselfAndSetsItsReports)
{
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    ASSERT_TRUE(skin.LoadSkin(Skin("name=\"Wah\" author=\"Tarvo\" comment=\"c\" language_version=\"1.0\" "
                                   "show_info=\"1\" show_warnings=\"0\" log_file_path=\"x.log\"")
                                  .c_str(),
                              1.0, false));
    EXPECT_STREQ(skin.GetSkinName(), "Wah");
    EXPECT_STREQ(skin.GetSkinAuthor(), "Tarvo");
    EXPECT_STREQ(skin.GetSkinComment(), "c");
    EXPECT_STREQ(skin.GetSkinLanguageVersion(), "1.0");
    // Unlike the language version above, this string is not taken from the document; it has to be
    // updated here when the engine's version changes.
    EXPECT_STREQ(skin.GetEngineVersion(), "2.7.4");
    EXPECT_TRUE(skin.GetShowInfo());
    EXPECT_FALSE(skin.GetShowWarnings());
    // The skin has no attribute for messages, so the value set before the load must survive it.
    EXPECT_FALSE(skin.GetShowMessages());
    EXPECT_STREQ(skin.GetLogFilePath(), "x.log");
}

// Four cases with different outcomes: no attribute gives a null action, an empty one gives an
// action that does nothing, a known id gives that action, and an unknown id fails the load with
// one error naming it.
TEST_F(SkinElements, RightClickActionAbsentEmptyNamedOrMissing)
{
    int runs = 0;
    // The lambda and the command both hold runs by reference, so the counter has to outlive each
    // skin given the action.
    auto addAction = [&runs](CGUISkinWidget& skin) {
        auto* command = new GUI::TestHelpers::CFunction([&runs] { ++runs; });
        skin.GetModel().AddAction("menu", new DataModel::Objects::CAction(command, true), nullptr, 1);
    };
    {
        CGUISkinWidget skin;
        ASSERT_TRUE(skin.LoadSkin(Skin("").c_str(), 1.0, false));
        EXPECT_EQ(skin.GetRightClickAction(), nullptr);
    }
    {
        CGUISkinWidget skin;
        ASSERT_TRUE(skin.LoadSkin(Skin("right_click_action=\"\"").c_str(), 1.0, false));
        ASSERT_NE(skin.GetRightClickAction(), nullptr);
        skin.GetRightClickAction()->Execute(); // does nothing
    }
    {
        CGUISkinWidget skin;
        // The action must be in the model before the load: the id is looked up while loading, and
        // an id that is not found makes LoadSkin fail.
        addAction(skin);
        ASSERT_TRUE(skin.LoadSkin(Skin("right_click_action=\"menu\"").c_str(), 1.0, false));
        ASSERT_NE(skin.GetRightClickAction(), nullptr);
        skin.GetRightClickAction()->Execute();
        EXPECT_EQ(runs, 1);
        // Unloading must clear the pointer as well, otherwise the host would keep an action
        // belonging to the skin that has gone.
        skin.UnloadSkin();
        EXPECT_EQ(skin.GetRightClickAction(), nullptr);
    }
    {
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        EXPECT_FALSE(skin.LoadSkin(Skin("right_click_action=\"nothing\"").c_str(), 1.0, false));
        ASSERT_EQ(boxes.errors.size(), 1u);
        EXPECT_NE(boxes.errors[0].find("nothing"), std::string::npos) << boxes.errors[0];
    }
}

// The skin's right-click action naming a collection item's action lets go of it when a lower count
// deletes the item (a click then does nothing) and follows the new item's once the count is back.
TEST_F(SkinElements, RightClickActionFollowsACollectionItemsAction)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(Skin("right_click_action=\"col[0].a\"",
                                   "<MODEL><COLLECTION id=\"col\" count=\"1\" max_count=\"1\">"
                                   "<ACTION type=\"OpenUrl\" id=\"$item_id$.a\" url=\"http://127.0.0.1/\" "
                                   "enabled=\"false\"/></COLLECTION>"
                                   "<EXPOSED_OBJECTS object_ids=\"col.count;col[0].a\"/></MODEL>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    const TestSupport::CSkinInWindow shown(skin);
    auto* count = FindParamById(skin.GetObjects(), "col.count", false);
    ASSERT_NE(count, nullptr);
    // Each round ends with the count back at 1, the state the load left, so the second round shows
    // that letting go and following again works repeatedly and not just for the first item.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        count->SetValue(0);
        GUI::TestHelpers::Pump(); // the removed item is deleted
        // The getter may return null at once or an action that has lost its target. In the second
        // case it is executed to show that this does no harm, and null is required afterwards
        // either way.
        if (Core::ICommand* action = skin.GetRightClickAction())
            action->Execute();
        EXPECT_EQ(skin.GetRightClickAction(), nullptr);
        count->SetValue(1);
        GUI::TestHelpers::Pump();
        // The item's action is looked up again in every round, because the one from the previous
        // round was deleted with its item.
        Core::ICommand* item = FindActionById(skin.GetObjects(), "col[0].a", false);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(skin.GetRightClickAction(), item);
        skin.GetRightClickAction()->Execute(); // disabled: does nothing
    }
    count->SetValue(0);
    GUI::TestHelpers::Pump();
    skin.UnloadSkin();
}

// Boxes are recorded in document order: the outer one, the one nested in it, then the sibling.
// Scaling multiplies down the levels, so the nested box gets 1.5 * 2 = 3.0.
TEST_F(SkinElements, WidgetsNestAsLightWidgetsScaledByTheirCells)
{
    // The recorder is given this vector's address, so it is declared ahead of the skin and filled
    // during the load.
    std::vector<SPlacedBox> boxes;
    CGUISkinWidget skin;
    AddTestElements(skin, &boxes);
    ASSERT_TRUE(skin.LoadSkin(
        Skin("", "<BOX width=\"10\" height=\"5\"><BOX scaling=\"2\"/></BOX><BOX/>").c_str(), 1.5, false));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].parent, skin.GetRootLightWidget());
    EXPECT_DOUBLE_EQ(boxes[0].scaling, 1.5);
    // 10 * 1.5 is 15 and 5 * 1.5 is 7.5, which is rounded up to 8.
    EXPECT_EQ(boxes[0].widget->GetSize(), Core::C2DSize(15, 8));
    EXPECT_EQ(boxes[1].parent, boxes[0].widget);
    EXPECT_DOUBLE_EQ(boxes[1].scaling, 3.0);
    // The sibling after a closed level goes back to the root.
    EXPECT_EQ(boxes[2].parent, skin.GetRootLightWidget());
    // Equal depths show that the closed level was taken off both the cell stack and the parent
    // stack; checking the parent alone would miss a leftover cell.
    EXPECT_EQ(boxes[2].cellDepth, boxes[0].cellDepth);
    EXPECT_EQ(boxes[2].parentDepth, boxes[0].parentDepth);
}

// Follows one widget's native handle through its life: null after the load, created along with the
// skin's own window, null again once that is destroyed. The widget object itself stays valid
// throughout, so it can still be asked for its handle at the end.
TEST_F(SkinElements, WithoutLightModeEachWidgetGetsANativeWindowWhenTheSkinOpens)
{
    std::vector<SPlacedBox> boxes;
    CGUISkinWidget skin;
    AddTestElements(skin, &boxes);
    ASSERT_TRUE(skin.LoadSkin(Skin("light_mode=\"false\"", "<BOX/><BOX/>").c_str(), 1.0, false));
    ASSERT_EQ(boxes.size(), 2u);
    GUI::IWidget* first = boxes[0].nativeParent;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, static_cast<GUI::IWidget*>(&skin));
    EXPECT_EQ(first->GetNativeHandle(), nullptr); // queued until the window opens

    GUI::CGenericWindow window;
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    EXPECT_NE(first->GetNativeHandle(), nullptr);
    // The new window must be a direct child of the skin's window, not of the generic window around
    // it.
    EXPECT_EQ(Win32::GetParent(first->GetNativeHandle()), skin.GetNativeHandle());
    skin.DestroyNativeWindow();
    EXPECT_EQ(first->GetNativeHandle(), nullptr);
    window.DestroyNativeWindow();
}

TEST_F(SkinElements, AnEndPopsOnlyWhatItsStartPushed)
{
    std::vector<SPlacedBox> boxes;
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    AddTestElements(skin, &boxes);
    // REFUSE fails without pushing anything: closing it must not close the enclosing BOX.
    EXPECT_FALSE(skin.LoadSkin(Skin("", "<BOX><REFUSE/><BOX/></BOX>").c_str(), 1.0, false));
    // Two boxes are recorded although the load fails: parsing goes on after the refused element,
    // and it is the second box's parent that shows whether a level was popped by mistake.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].parent, boxes[0].widget);
}

// A state saved inside an element is where a collection item or nested skin starts: applied to
// another handler it gives the same parent, cell, scaling and text style.
TEST_F(SkinElements, AStateSavedInsideAnElementCarriesItsLevelToAnotherHandler)
{
    std::vector<SPlacedBox> boxes;
    CGUISkinWidget skin;
    AddTestElements(skin, &boxes);
    CSkinUIElementsHandler::CHandlerState saved;
    double scalingThere = 0.0;
    const Graphics::CSharedFont* fontThere = nullptr;
    // The builder is registered before the load so that SNAP is a known element. It copies the
    // values out while the BOX is still open, since the handler leaves that level when the BOX
    // ends.
    skin.GetFactory().GetHandler().SetElementBuilder(
        "SNAP", [&](CSkinUIElementsHandler& h, const IConstNamedAttributes&) {
            h.SaveState(saved);
            scalingThere = h.GetScaling() / h.GetElementScaling(); // the cell's, not SNAP's own
            fontThere = h.GetCurrentFont().font.get();
            return true;
        });
    ASSERT_TRUE(skin.LoadSkin(
        Skin("", "<BOX scaling='2' font_face='DejaVu Serif' width='10' height='5'><SNAP/></BOX>").c_str(),
        1.5, false));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(saved.parent.lightWidget, boxes[0].widget);
    ASSERT_NE(fontThere, nullptr);
    // Makes sure the BOX really changed the font. Without this, the font comparison further down
    // could pass with the default one.
    EXPECT_NE(fontThere, skin.GetFactory().GetHandler().GetBaseState().font.font.get()); // the BOX's own

    // This second skin loads nothing, so what its handler returns after ApplyState can only come
    // from the saved state. The state refers to widgets of the first skin, which is declared
    // earlier and therefore outlives this one.
    CGUISkinWidget other;
    auto& handler = other.GetFactory().GetHandler();
    handler.ApplyState(saved);
    EXPECT_EQ(handler.GetParentLightWidget(), boxes[0].widget);
    EXPECT_EQ(handler.GetCurrentGroupCell(), saved.groupCell);
    EXPECT_DOUBLE_EQ(scalingThere, 3.0); // the BOX's cell: 2 at zoom 1.5
    EXPECT_DOUBLE_EQ(handler.GetScaling(), scalingThere);
    EXPECT_EQ(handler.GetCurrentFont().font.get(), fontThere);
    // Nothing was pushed: resetting leaves the applied level, emptying the base forgets it.
    handler.ResetStates();
    EXPECT_EQ(handler.GetParentLightWidget(), boxes[0].widget);
    handler.ResetBaseState();
    EXPECT_NE(handler.GetParentLightWidget(), boxes[0].widget);
}

// The two resets differ in how far they go: ResetStates leaves one level on each of these stacks,
// while ResetBaseState removes that one too.
TEST_F(SkinElements, ResettingTheBaseStateEmptiesEveryStack)
{
    CGUISkinWidget skin;
    auto& handler = skin.GetFactory().GetHandler();
    CWidgetOpenList list;
    // Only depths are checked, so the address of a plain int is enough for the 3D stack.
    int object = 0;
    handler.PushWindow(&list);
    handler.Push3DObject(&object);
    handler.ResetStates();
    EXPECT_EQ(handler.GetWindowDepth(), 1u);
    EXPECT_EQ(handler.Get3DDepth(), 1u);
    handler.ResetBaseState();
    EXPECT_EQ(handler.GetWindowDepth(), 0u);
    EXPECT_EQ(handler.Get3DDepth(), 0u);
}

TEST_F(SkinElements, TheScaleFactorTextHasTwentyDigitsInTheCLocale)
{
    EXPECT_EQ(FormatScaleFactor(1.0), "1");
    EXPECT_EQ(FormatScaleFactor(1.25), "1.25");
    EXPECT_EQ(FormatScaleFactor(2.0), "2");
    // 1.1 has no exact binary form, and twenty significant digits show the double nearest to it.
    // The values above are exact in binary, so they print without a tail or trailing zeros.
    EXPECT_EQ(FormatScaleFactor(1.1), "1.1000000000000000888");
}

// PreParseSkin reports ids without a full load. The rows cover single ids, lists split at
// semicolons, and ids derived from others: a persistent VIEW_3D called "v" announces
// "v.transform.tx" and its like, but an empty id announces none. An empty drop_target_ids still
// announces "alive", and FILE_SELECT_MENU does not announce its drag_source_ids.
TEST_F(SkinElements, TheFirstPassAnnouncesWhatEachElementNames)
{
    struct Case
    {
        const char* element;
        std::vector<const char*> announced;
        std::vector<const char*> notAnnounced;
    };
    const Case cases[] = {
        {"<TEXT string_id=\"s\"/>", {"s"}, {}},
        {"<IMAGE_PARAM_KNOB param_id=\"p\" drag_source_ids=\"a;b\"/>", {"p", "a", "b"}, {"alive"}},
        {"<IMAGE drop_target_ids=\"\" dropped_file_name_string_ids=\"n\"/>", {"alive", "n"}, {}},
        {"<XY_ZOOM_SELECT_PAD x_param_id=\"x\" y_offset_param_id=\"yo\"/>", {"x", "yo"}, {}},
        {"<MENU_ITEM action=\"go\" checked_param_id=\"c\"/>", {"go", "c"}, {}},
        {"<FILE_SELECT_MENU file_path_string_id=\"f\" drag_source_ids=\"d\"/>", {"f"}, {"d"}},
        {"<VIEW_3D id=\"v\" persistent_viewpoint=\"1\"/>", {"v.transform.tx", "v.transform.rz"}, {}},
        {"<VIEW_3D id=\"\" persistent_viewpoint=\"1\"/>", {}, {".transform.tx"}},
        {"<CANVAS requires=\"r1;r2\"/>", {"r1", "r2"}, {}},
        {"<GRID x_param_info_id=\"gx\"/>", {"gx"}, {}},
    };
    CTempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        folder.MakeFile("skin.xml", (std::string("<SKIN>") + c.element + "</SKIN>").c_str());
        CGUISkinWidget skin;
        ISkinModelExposure* used = skin.PreParseSkin((folder / "skin.xml").c_str());
        ASSERT_NE(used, nullptr);
        for (const char* id : c.announced)
            EXPECT_TRUE(used->IsIdExposed(id)) << id;
        for (const char* id : c.notAnnounced)
            EXPECT_FALSE(used->IsIdExposed(id)) << id;
    }
}

// The skin UI defines a variable a skin can test: nothing of ours needs blended widgets buffered.
TEST_F(SkinElements, TheSkinSeesTheBlendModeBufferingVariable)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(Skin("", "<REQUIRED_OBJECTS object_ids=\"s\"/><STRING id=\"s\" "
                                       "default=\"$_blend_mode_requires_buffering_$\"/>")
                                  .c_str(),
                              1.0, false))
        << boxes.All();
    auto* text = FindConstStringById(skin.GetObjects(), "s", false);
    ASSERT_NE(text, nullptr);
    // The variable is expanded during the load, so the string holds the text "false" and not the
    // name between dollar signs.
    EXPECT_STREQ(text->GetValue(), "false");
}

TEST_F(SkinElements, GuiActionTypesAreListedInOrderAndEveryOneRegisters)
{
    size_t count = 0;
    const SGUIActionType* types = GetGUIActionTypes(count);
    // This has to be an assertion that stops the test, because the index 12 below is valid only
    // with 13 entries.
    ASSERT_EQ(count, 13u);
    EXPECT_STREQ(types[0].typeName, "DisplayColorDialog");
    EXPECT_STREQ(types[12].typeName, "SaveObject");
    CGUISkinWidget skin;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_NE(types[i].make, nullptr) << types[i].typeName;
        // The skin is freshly constructed and has loaded nothing, so the factories must be
        // registered by construction alone.
        EXPECT_NE(skin.GetFactory().GetModelFactory().FindActionFactory(types[i].typeName), nullptr)
            << types[i].typeName;
    }
}

// The object actions come from the handler's table: a skin file's ACTION elements of those types
// are made and run (kept because an element requires them), the save dialog answered by a
// scripted program. The skin saves into its data folder and where the user chose; its own folder
// and the rest stay as they were.
TEST_F(SkinElements, ObjectActionsOfASkinFileCopyAndSave)
{
    CTempFolder folder;
    // The script prints the file called "answer" that lies beside it, so the path written there is
    // what the dialog returns as the user's choice. It needs execute permission before it can be
    // run.
    const std::string script = folder / "dialog";
    std::ofstream(script) << "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    folder.MakeFile("answer", folder / "chosen\n");
    GUI::Dialogs::SetFileDialogProgram(script);
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    // Emptied first, so that text found later can only come from the copy action.
    System::GetSystemClipboard().Empty();

    CBoxRecorder boxes;
    CGUISkinWidget skin;
    skin.SetUserDataFolder((folder / "user").c_str());
    // The model receives the raw pointer, and the test goes on using it to work out the expected
    // text, so the param must stay in the model until then.
    auto* p = new DataModel::Objects::CCaptureParam;
    p->GetEditableInfo().SetMax(10);
    p->SetValue(3);
    skin.GetModel().AddParam("p", p, nullptr, 1);
    // The folder is created in advance so that a missing file in it means the save was refused,
    // not that the directory did not exist.
    folder.MakeFolder("outside");
    // Builds one SaveObject element. The three uses differ only in id and target: the data folder,
    // the folder holding skin.xml, and a folder unrelated to both.
    auto save = [](const char* id, const std::string& path) {
        return "<ACTION type=\"SaveObject\" id=\"" + std::string(id) +
               "\" object_id=\"p\" applicative_type=\"preset\" file_path=\"" + path + "\"/>";
    };
    folder.MakeFile("skin.xml",
                    Skin("", "<ACTION type=\"CopyObject\" id=\"copy\" object_id=\"p\" "
                             "applicative_type=\"system::text\"/>" +
                                 save("save", "$SKIN_DATA_PATH$/p.preset") +
                                 save("intoSkin", folder / "p.preset") +
                                 save("outside", folder / "outside/p.preset") +
                                 "<ACTION type=\"DisplayObjectSaveDialog\" id=\"saveAs\" object_id=\"p\" "
                                 "file_types=\"*.preset\"/>"
                                 "<CANVAS requires=\"copy;save;intoSkin;outside;saveAs\"/>"));
    ASSERT_TRUE(skin.LoadFile((folder / "skin.xml").c_str(), 1.0)) << boxes.All();
    auto run = [&skin](const char* id) {
        DataModel::Objects::IConstAction* action = FindActionById(skin.GetObjects(), id, false);
        // A failed assertion returns from this lambda only, not from the test, so the later steps
        // still run and report.
        ASSERT_NE(action, nullptr) << id;
        const System::CUserGestureScope click; // the copy runs only on one
        action->Execute();
    };

    run("copy");
    char* text = nullptr;
    ASSERT_TRUE(GUI::GetTextFromDataObject(System::GetSystemClipboard(), text));
    char* expected = nullptr;
    // The expected text comes from the param's own converter, so the test does not depend on how
    // the value 3 is formatted. Both buffers are arrays that the caller frees with delete[].
    p->GetInfo().GetValueToText()->ValueToText(3, &expected);
    EXPECT_STREQ(text, expected);
    delete[] text;
    delete[] expected;

    run("save");
    run("intoSkin");
    run("outside");
    run("saveAs");
    // The two refused saves leave no file, and the check for an empty error list further down
    // shows that they are refused without an error box.
    EXPECT_FALSE(std::filesystem::exists(folder / "p.preset"));
    EXPECT_FALSE(std::filesystem::exists(folder / "outside/p.preset"));
    const std::string data = skin.GetModel().GetFileGate()->GetDataFolder();
    // rfind with start position 0 can match only at the beginning, so this tests that the data
    // folder lies under the given user folder.
    EXPECT_EQ(data.rfind(folder / "user/Skin Storage/Other/", 0), 0u) << data;
    // The dialog answered "chosen", and the file is expected as "chosen.preset": the extension
    // follows from the action's file_types. A file that does not exist reads as empty text and
    // fails the search too.
    for (const std::string& name : {data + "/p.preset", folder / "chosen.preset"}) {
        std::ifstream file(name);
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(content.find("<Export"), std::string::npos) << name;
    }
    EXPECT_TRUE(boxes.errors.empty()) << boxes.All();
    // These settings belong to the process and not to the skin, so they are set again here before
    // other tests run.
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
}

// A name nobody registers fails the load with the type's name.
TEST_F(SkinElements, UnknownActionTypesFailTheLoad)
{
    // Each name is a registered type plus one letter, which shows that types are matched whole and
    // not by prefix.
    for (const char* type : {"CopyObjects", "SaveObjects"}) {
        SCOPED_TRACE(type);
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        EXPECT_FALSE(skin.LoadSkin(Skin("", std::string("<ACTION type=\"") + type + "\" id=\"a\"/>").c_str(),
                                   1.0, false));
        // The message is compared letter by letter, so its wording in the engine and here must
        // change together.
        EXPECT_NE(boxes.All().find(std::string(type) + ": unkown action type"), std::string::npos)
            << boxes.All();
    }
}

TEST_F(SkinElements, RightClicksAndControlClicksOnTheBackgroundRunTheAction)
{
    int runs = 0;
    CGUISkinWidget skin; // outlives the window that shows it
    auto* command = new GUI::TestHelpers::CFunction([&runs] { ++runs; });
    skin.GetModel().AddAction("menu", new DataModel::Objects::CAction(command, true), nullptr, 1);
    ASSERT_TRUE(
        skin.LoadSkin(Skin("right_click_action=\"menu\" background_color=\"#102030\"").c_str(), 1.0, false));
    GUI::CGenericWindow window;
    window.flags = GUI::CGenericWindow::kBorderless;
    window.SetSize({40, 30});
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    window.SetVisible(true);
    window.SetFocus(true); // keys go to the active window
    GUI::TestHelpers::Pump();
    // Injected pointer positions are in screen coordinates, so the skin's origin is added; (20,
    // 15) is the middle of the 40 by 30 skin. The move comes before the buttons, which carry no
    // position of their own.
    const Core::C2DPoint origin = skin.GetScreenPosition();
    Win32::Testing::InjectPointerMove(origin.x + 20, origin.y + 15);
    auto click = [](int button) {
        Win32::Testing::InjectButton(button, true);
        Win32::Testing::InjectButton(button, false);
        GUI::TestHelpers::Pump();
    };
    click(1);
    EXPECT_EQ(runs, 1);
    click(0); // a plain left click does nothing
    EXPECT_EQ(runs, 1);
    // Control held: a left click counts as a right click.
    class CControlClick final : public GUI::IMouseEvent
    {
    public:
        GUI::INativeEvent* GetNativeEvent() const override { return nullptr; }
        Core::C2DPoint GetPosition() const override { return {20, 15}; }
        bool IsModifierDown(int kind) const override { return kind == 3; }
        bool IsButtonDown(int) const override { return false; }
        bool IsAnyButtonDown() const override { return false; }
    } controlClick;
    skin.GetRootLightWidget()->GetMouseTarget().OnLeftClick(controlClick);
    EXPECT_EQ(runs, 2);
    // The skin's native window goes first, then the window lets go of its content, and only then
    // is it destroyed, so it holds no reference to the skin at the end.
    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

// SetGraphics returns the graphics it replaces and leaves the caller to delete it. That is why the
// first one ends up in a unique_ptr and the last one is deleted directly.
TEST_F(SkinElements, TheGraphicsWrapperRelaysOnlyItsCurrentInnerGraphics)
{
    GraphicsWrapper wrapper;
    // With nothing set, the wrapper must still answer: no hit and a size of zero.
    EXPECT_FALSE(wrapper.HitTest({1, 1}));
    EXPECT_EQ(wrapper.GetSize(), Core::C2DSize(0, 0));
    int redraws = 0;
    struct CCount final : public Core::TIArgCommand<const Core::C2DRectangle&>
    {
        explicit CCount(int& count) : count(count) {}
        void Execute(const Core::C2DRectangle&) override { ++count; }
        int& count;
    } count(redraws);
    wrapper.GetRedrawEvent().Connect(&count);
    auto* first = new Graphics::CColorDrawer(Core::CColor(1, 2, 3), true);
    EXPECT_EQ(wrapper.SetGraphics(first), nullptr);
    first->SetSize({4, 4});
    EXPECT_EQ(wrapper.GetSize(), Core::C2DSize(4, 4));
    EXPECT_TRUE(wrapper.HitTest({1, 1}));
    first->InvalidateAll();
    // Exactly one redraw also means that resizing the inner graphics just before did not send one.
    EXPECT_EQ(redraws, 1);
    auto* second = new Graphics::C2DEmptyGraphics(true, false);
    std::unique_ptr<Graphics::I2DGraphics> previous(wrapper.SetGraphics(second));
    EXPECT_EQ(previous.get(), first);
    first->InvalidateAll(); // the old graphics no longer reaches the widget
    EXPECT_EQ(redraws, 1);
    // The command is a local declared after the wrapper and so is destroyed before it;
    // disconnecting keeps the event from holding a dangling pointer.
    wrapper.GetRedrawEvent().Disconnect(&count);
    delete wrapper.SetGraphics(nullptr);
}

} // namespace

// The worker models of a skin's UI collection items and nested skins count with the skin's own:
// each collection's items and each nested skin started up to 16 of their own.
TEST_F(SkinElements, WorkersOfCollectionItemsAndNestedSkinsCountWithTheSkins)
{
    CTempFolder folder;
    folder.MakeFile("w.xml", "<MODEL/>");
    auto collection = [](const std::string& id) {
        return R"(<COLLECTION id=")" + id + R"(" count="6"><WORKER_MODEL src="w.xml"/></COLLECTION>)";
    };
    folder.MakeFile("inner.xml", Skin("", collection("n")));
    folder.MakeFile("skin.xml",
                    Skin("", collection("a") + collection("b") + R"(<OUIML_WIDGET src="inner.xml"/>)"));
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    // The return value is left unchecked, since the recorded message is what matters here.
    skin.LoadFile((folder / "skin.xml").c_str(), 1.0);
    GUI::TestHelpers::Pump();
    EXPECT_NE(
        boxes.All().find("cannot create worker model, the skin already runs 16 worker models (the limit)"),
        std::string::npos)
        << boxes.All();
    skin.UnloadSkin();
}
