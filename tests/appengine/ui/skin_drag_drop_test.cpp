/*
 * Checks that the drag and drop attributes of a skin's widgets carry model values from one object
 * to another, and that a dropped file's path reaches strings or loads an object. The fixture
 * builds a skin from text with Load, which records the placed BOX widgets, then Drag or DropFiles
 * calls the source and target interfaces in the order of a real drag. Tests read the outcome back
 * by object id, together with the returned operation and whether a gesture is still captured. Load
 * comes first, since the other helpers reach into the skin and the widget list it fills. Count
 * changes on a collection need a Pump before their effect is checked.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "appengine/actions/object_file_actions.h"
#include "appengine/model/model_action.h"
#include "appengine/model/model_lookup.h"
#include "appengine/ui/skin_drag_drop.h"
#include "gui/clipboard_formats.h"
#include "gui/widget.h"
#include "system/clipboard.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/gui/light_test_helpers.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::CBoxRecorder;
using Orlo::AppEngine::TestSupport::SPlacedBox;
using Orlo::GUI::TestHelpers::CFakeMouse;

namespace {

// Skins of BOX widgets that drag and drop the MODEL's objects; drags are run in-process, step by
// step as the window layer runs them.
class SkinDragDrop : public testing::Test
{
protected:
    // The manual clock is switched on for the whole suite and off again after it, so tests of
    // other suites in the same process do not inherit it.
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    // Runs while m_skin still exists, so work that was put off during the test is done before the
    // fixture's members are destroyed.
    void TearDown() override { GUI::TestHelpers::Pump(); }

    // Builds a fresh skin around the given widgets. The string model adds declarations inside
    // MODEL, and wanted is a semicolon-separated list of further ids to expose, such as
    // "b.dropping;b.dropped", because the tests look objects up by id afterwards. Returns what
    // LoadSkin returns, so a link error shows up as false.
    bool Load(const std::string& widgets, const std::string& model = "", const std::string& wanted = "")
    {
        // The assignment destroys the skin of an earlier Load, so a test may call this in a loop.
        // The widget pointers recorded from that skin are then stale, which is why m_placed is
        // cleared before new elements are registered.
        m_skin = std::make_unique<CGUISkinWidget>();
        m_skin->SetShowMessages(true);
        m_placed.clear();
        // BOX announces nothing in the first pass: the objects are named below.
        TestSupport::AddTestElements(*m_skin, &m_placed);
        // An action holds no value to carry, which makes "act" the object that the link error
        // cases name as a source or target that must be refused. It has to be in the model before
        // LoadSkin resolves the ids.
        m_skin->GetModel().AddAction("act", new DataModel::Objects::CAction(nullptr, false), nullptr, 1);
        // The defaults matter to the tests: p starts at 0.5 and s at "start", so a reset after a
        // move can be told from the value that was dragged. The id "name" is exposed even when no
        // such object is declared, and the load still succeeds.
        const std::string text = "<SKIN width=\"60\" height=\"40\"><MODEL>"
                                 "<PARAM id=\"p\" min=\"0\" max=\"1\" default=\"0.5\"/>"
                                 "<PARAM id=\"q\" min=\"0\" max=\"1\" default=\"0\"/>"
                                 "<STRING id=\"s\" default=\"start\"/><STRING id=\"t\"/>"
                                 "" +
                                 model + "<EXPOSED_OBJECTS object_ids=\"p;q;s;t;name;" + wanted +
                                 "\"/></MODEL>" + widgets + "</SKIN>";
        return m_skin->LoadSkin(text.c_str(), 1.0, false);
    }

    // Indexes follow the order in which the widgets were recorded. An index past the end throws
    // from at() and fails the test instead of reading past the vector.
    GUI::ILightWidget& Widget(size_t index) { return *m_placed.at(index).widget; }
    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        return FindParamById(m_skin->GetObjects(), id, false);
    }
    DataModel::Objects::ICaptureString* String(const char* id)
    {
        return FindStringById(m_skin->GetObjects(), id, false);
    }
    // A missing object is reported with its id and gives -99, a number none of these tests expect,
    // so the comparison at the caller fails too instead of crashing on a null pointer.
    double Value(const char* id)
    {
        auto* param = FindConstParamById(m_skin->GetObjects(), id, false);
        EXPECT_NE(param, nullptr) << id;
        return param ? param->GetValue() : -99;
    }
    // Dereferences the lookup unchecked: the id must name a string that exists at this moment, so
    // a collection item's string can be read only while the count includes the item.
    std::string Text(const char* id) { return String(id)->GetValue(); }

    // A drag from one widget dropped on another: the operation performed, or -1 when no drag starts.
    int Drag(GUI::ILightWidget& from, GUI::ILightWidget& to)
    {
        // Three outcomes are kept apart: -1 means no source was found or BeginDrag allowed
        // nothing, 0 means the drag ran but nothing took it, and other values are the operation
        // performed.
        GUI::IDragDropSource* source = from.FindDragSource({1, 1});
        if (!source)
            return -1;
        const CFakeMouse mouse(1, 1, true);
        // The mask returned here limits what the target may choose, so it is passed to each target
        // call below. When it is 0 the drag has not begun, and EndDrag is not called for it.
        const int allowed = source->BeginDrag({1, 1}, mouse);
        if (allowed == 0)
            return -1;
        System::CClipboard data;
        // The source writes its data once per type it offers, before any target is asked, so the
        // target sees just what was put in the data object and not the source's live objects.
        GUI::ForEachType(source->CreateTypesIterator(),
                         [&](const char* type) { source->SaveDataForType(data, type); });
        int operation = 0;
        // A missing target or a refused drop leaves operation at 0. After an accepted drop the
        // target is asked which operation it settled on, since OnDrop tells only whether the data
        // was taken.
        if (GUI::IDragDropTarget* target = to.FindDropTarget({1, 1})) {
            target->OnDragEnter(data, mouse, allowed);
            target->OnDragOver(data, mouse, allowed);
            if (target->OnDrop(data, mouse, allowed) != 0)
                operation = target->UpdateOperation(data, mouse, allowed);
        }
        // Called after an unsuccessful drop as well, with 0, because the source opened a gesture
        // in BeginDrag that has to be closed.
        source->EndDrag(operation);
        return operation;
    }

    // A file dropped from another program: the first of paths is used.
    int DropFiles(GUI::ILightWidget& to, const std::string& path)
    {
        GUI::IDragDropTarget* target = to.FindDropTarget({1, 1});
        if (!target)
            return -1;
        // The data object holds a path alone, with no skin source behind it, and copy is the one
        // operation allowed, so an accepted file drop is expected to return kDragDropCopy.
        System::CClipboard data;
        GUI::SetFilePathInDataObject(data, path.c_str());
        const CFakeMouse mouse(1, 1, true);
        target->OnDragEnter(data, mouse, GUI::kDragDropCopy);
        // A refusal is followed by OnDragLeave, which lets the target give up the state it took on
        // in OnDragEnter.
        if (target->OnDrop(data, mouse, GUI::kDragDropCopy) == 0) {
            target->OnDragLeave();
            return 0;
        }
        return target->UpdateOperation(data, mouse, GUI::kDragDropCopy);
    }

    std::unique_ptr<CGUISkinWidget> m_skin;
    // Points at widgets of the skin in m_skin, so the entries are valid no longer than that skin.
    std::vector<SPlacedBox> m_placed;
};

TEST_F(SkinDragDrop, ParametersAndStringsMoveBetweenTwoWidgets)
{
    for (const char* reset : {"", "reset_drag_source_on_move=\"false\""}) {
        SCOPED_TRACE(reset);
        CBoxRecorder boxes;
        ASSERT_TRUE(
            Load(std::string("<BOX drag_source_ids=\"p;s\" ") + reset + "/><BOX drop_target_ids=\"q;t\"/>"))
            << boxes.All();
        // Both values differ from their defaults. With p at 0.25 and s at "moved", a reset source
        // reads 0.5 and "start", while with the reset switched off it keeps 0.25 and "moved".
        Param("p")->SetValue(0.25);
        String("s")->SetValue("moved");
        EXPECT_EQ(Drag(Widget(0), Widget(1)), GUI::kDragDropMove);
        EXPECT_DOUBLE_EQ(Value("q"), 0.25);
        EXPECT_EQ(Text("t"), "moved");
        // The empty string stands for the attribute being left out, and then a move resets its
        // source.
        const bool resets = *reset == 0;
        EXPECT_DOUBLE_EQ(Value("p"), resets ? 0.5 : 0.25);
        EXPECT_EQ(Text("s"), resets ? "start" : "moved");
        EXPECT_FALSE(m_skin->GetSkinUI().IsCaptured());
    }
}

// Widgets of collection items drag and drop their items' parameters; an item a lower count took
// away and a higher one gave back drags its parameter again, as it was left.
TEST_F(SkinDragDrop, CollectionItemsDragAndDropTheirOwnParameters)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<ROW><COLLECTION id=\"col\" count=\"2\" max_count=\"2\">"
                     "<PARAM id=\"$item_id$.v\" max=\"1\" default=\"0.5\"/>"
                     "<BOX drag_source_ids=\"$item_id$.v\" drop_target_ids=\"$item_id$.v\"/>"
                     "</COLLECTION></ROW>",
                     "", "col.count;col[0].v;col[1].v"))
        << boxes.All();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Checked in both rounds: after an item was taken away and given back, the recorded list
        // must still have two entries, so the widget indexes keep their meaning.
        ASSERT_EQ(m_placed.size(), 2u);
        Param("col[0].v")->SetValue(0.25);
        EXPECT_EQ(Drag(Widget(0), Widget(m_placed.size() - 1)), GUI::kDragDropMove);
        EXPECT_DOUBLE_EQ(Value("col[1].v"), 0.25);
        EXPECT_DOUBLE_EQ(Value("col[0].v"), 0.5); // a move resets its source
        Param("col.count")->SetValue(1);
        GUI::TestHelpers::Pump();
        EXPECT_EQ(FindConstParamById(m_skin->GetObjects(), "col[1].v", false), nullptr);
        Param("col.count")->SetValue(2);
        GUI::TestHelpers::Pump();
        EXPECT_DOUBLE_EQ(Value("col[1].v"), 0.25);
        // The drag left 0.25 here. Going back to 0.5 ensures that the 0.25 expected in the second
        // round comes from that round's own drag and not from the first.
        Param("col[1].v")->SetValue(0.5);
    }
    EXPECT_TRUE(boxes.errors.empty()) << boxes.All();
}

TEST_F(SkinDragDrop, AMoveDroppedOnItsOwnWidgetKeepsTheValue)
{
    ASSERT_TRUE(Load("<BOX drag_source_ids=\"p\" drop_target_ids=\"p\"/>"));
    // The value must differ from the default 0.5. Source and target are the same object here, so a
    // reset after the drop would wipe out what was just dropped and leave 0.5 instead of 0.75.
    Param("p")->SetValue(0.75);
    EXPECT_EQ(Drag(Widget(0), Widget(0)), GUI::kDragDropMove);
    EXPECT_DOUBLE_EQ(Value("p"), 0.75);
}

TEST_F(SkinDragDrop, DragOperationsAllowTheWordsListed)
{
    struct Case
    {
        const char* attribute;
        int allowed;
    };
    // Without the attribute, copy and move are allowed. Words match in any of the letter cases
    // tried, but spaces are not trimmed: in "copy; move" the second word begins with a space and
    // is not recognised, leaving copy alone. A list with no known word gives 0, so the drag cannot
    // start.
    const Case cases[] = {
        {"", GUI::kDragDropCopy | GUI::kDragDropMove},
        {"drag_operations=\"copy; move\"", GUI::kDragDropCopy},
        {"drag_operations=\"COPY;LINK\"", GUI::kDragDropCopy | GUI::kDragDropLink},
        {"drag_operations=\"Move\"", GUI::kDragDropMove},
        {"drag_operations=\"drag\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        // The id "a" is what gives the box its a.dragging and a.drag_operation objects, and both
        // are exposed here so that Value can find them.
        ASSERT_TRUE(Load(std::string("<BOX id=\"a\" drag_source_ids=\"p\" ") + c.attribute + "/>", "",
                         "a.dragging;a.drag_operation"));
        GUI::IDragDropSource* source = Widget(0).FindDragSource({1, 1});
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->BeginDrag({1, 1}, CFakeMouse(1, 1, true)), c.allowed);
        // A drag that may not start leaves no gesture open and nothing dragging.
        EXPECT_EQ(m_skin->GetSkinUI().IsCaptured(), c.allowed != 0);
        EXPECT_EQ(Value("a.dragging"), c.allowed != 0 ? 1 : 0);
        // Feedback and EndDrag belong to a drag that has begun, so they are skipped when BeginDrag
        // returned 0. The checks after this block hold for both cases.
        if (c.allowed) {
            source->GiveFeedback(GUI::kDragDropCopy);
            EXPECT_EQ(Value("a.drag_operation"), GUI::kDragDropCopy);
            source->EndDrag(0);
        }
        EXPECT_EQ(Value("a.dragging"), 0);
        EXPECT_FALSE(m_skin->GetSkinUI().IsCaptured());
    }
}

// A native widget that keeps the drag sources its skin gives it.
class CSourceKeeper final : public GUI::CWidget
{
public:
    bool CreateInWidget(GUI::IWidget& parent) override
    {
        return CreateChildWindowIn(parent, false, false, 0);
    }
    bool AddDragSource(GUI::IDragDropSource* source) override
    {
        // Notes the pointer and still hands it to the base class, so the widget behaves as an
        // ordinary native drag source while the test can reach what it was given.
        sources.push_back(source);
        return GUI::CWidget::AddDragSource(source);
    }
    std::vector<GUI::IDragDropSource*> sources;
};

// A light widget drags its own picture; a native one its window drawn with its children.
TEST_F(SkinDragDrop, DragSourcesGetTheirWidgetsPictureAsDragImage)
{
    ASSERT_TRUE(Load("<BOX drag_source_ids=\"p\"/>"));
    GUI::IDragDropSource* light = Widget(0).FindDragSource({1, 1});
    ASSERT_NE(light, nullptr);
    // Compares pointers: the drag image is the widget's own graphics object, not a copy that looks
    // the same.
    EXPECT_EQ(light->GetDragImage(), Widget(0).GetGraphics());

    // Load is bypassed because the NATIVE builder has to be registered on the new skin before
    // LoadSkin meets that element.
    m_skin = std::make_unique<CGUISkinWidget>();
    m_skin->SetShowMessages(true);
    std::vector<CSourceKeeper*> natives;
    m_skin->GetFactory().GetHandler().SetElementBuilder(
        "NATIVE", [&natives](CSkinUIElementsHandler& h, const Containers::IConstNamedAttributes& a) {
            auto* widget = new CSourceKeeper;
            widget->SetSize({30, 20});
            natives.push_back(widget);
            // The shared attributes are applied first, and the widget is attached only if that
            // succeeds. A false result from either step fails the element.
            return h.SetupNativeWidgetAttributes(widget, a, true) &&
                   h.AttachHostWidget(widget, a, 0, 1, 1, true, true);
        });
    CBoxRecorder boxes;
    ASSERT_TRUE(m_skin->LoadSkin("<SKIN width=\"60\" height=\"40\"><MODEL><PARAM id=\"p\"/>"
                                 "<EXPOSED_OBJECTS object_ids=\"p\"/></MODEL>"
                                 "<NATIVE drag_source_ids=\"p\"/><NATIVE/></SKIN>",
                                 1.0, false))
        << boxes.All();
    ASSERT_EQ(natives.size(), 2u);
    // The first element names a source and gets one, the second names none and must get none, so
    // sources come from the attribute and not from being a native widget.
    ASSERT_EQ(natives[0]->sources.size(), 1u);
    Graphics::I2DGraphics* image = natives[0]->sources[0]->GetDragImage();
    ASSERT_NE(image, nullptr);
    // The builder gave the widget a size of 30 by 20, and the picture has to cover that whole
    // area.
    EXPECT_EQ(image->GetSize(), natives[0]->GetSize());
    EXPECT_TRUE(natives[1]->sources.empty());
}

TEST_F(SkinDragDrop, TheEnabledAttributesSwitchTheSourceAndTheTarget)
{
    // Covers two spellings of off, "false" and "0". A disabled side is not found at all, as
    // opposed to being found and then refusing. Only the source's switch is exposed and turned on
    // again here; the target's is covered by the next test.
    ASSERT_TRUE(Load("<BOX id=\"a\" drag_source_ids=\"p\" drag_enabled=\"false\"/>"
                     "<BOX id=\"b\" drop_target_ids=\"q\" drop_enabled=\"0\"/>",
                     "", "a.drag_enabled"));
    EXPECT_EQ(Widget(0).FindDragSource({1, 1}), nullptr);
    EXPECT_EQ(Widget(1).FindDropTarget({1, 1}), nullptr);
    Param("a.drag_enabled")->SetValue(1);
    EXPECT_NE(Widget(0).FindDragSource({1, 1}), nullptr);
}

TEST_F(SkinDragDrop, TheDropTargetExposesItsStateAndTheDrop)
{
    ASSERT_TRUE(
        Load("<BOX drag_source_ids=\"p\"/><BOX id=\"b\" drop_target_ids=\"q\" drop_enabled=\"true\"/>", "",
             "b.dropping;b.drop_operation;b.dropped;b.drop_enabled"));
    int dropped = 0;
    // Runs in the middle of the drop, which is the one moment to see that the dropping state and
    // operation are still set when the event fires. Both are back to 0 once Drag returns.
    GUI::TestHelpers::CFunction onDropped([&] {
        ++dropped;
        EXPECT_EQ(Value("b.dropping"), 1);
        EXPECT_EQ(Value("b.drop_operation"), GUI::kDragDropMove);
    });
    FindEventById(m_skin->GetObjects(), "b.dropped", false)->Connect(&onDropped);
    // The value 1 differs from q's starting 0, so the later check proves the transfer.
    Param("p")->SetValue(1);
    EXPECT_EQ(Drag(Widget(0), Widget(1)), GUI::kDragDropMove);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(Value("b.dropping"), 0);
    EXPECT_EQ(Value("b.drop_operation"), 0);
    EXPECT_DOUBLE_EQ(Value("q"), 1);

    // Disabled through its exposure, the target takes nothing.
    Param("b.drop_enabled")->SetValue(0);
    Param("p")->SetValue(0.5);
    // Returns 0 and not -1: the source still starts its drag, and it is the disabled target that
    // takes nothing. With p at 0.5, q staying at 1 shows that no value was written.
    EXPECT_EQ(Drag(Widget(0), Widget(1)), 0);
    EXPECT_DOUBLE_EQ(Value("q"), 1);
    // The handler is a local of this test while the skin lives on in the fixture, so it must be
    // disconnected before it goes out of scope.
    FindEventById(m_skin->GetObjects(), "b.dropped", false)->Disconnect(&onDropped);
}

TEST_F(SkinDragDrop, LinkErrorsAreReportedAndTheOtherIdsStillConnect)
{
    struct Case
    {
        const char* widgets;
        const char* message; // null: the load succeeds
        // Read only for cases that load, where it tells whether the box ends up with a drag
        // source.
        bool dragSource = true;
    };
    // A list of ";" names no object yet still makes the box a source, unlike the empty list. In
    // the failing cases the offending id comes first and a usable one follows, and the message
    // must begin with the id at fault.
    const Case cases[] = {
        {"<BOX drag_source_ids=\";\"/>", nullptr},
        {"<BOX drag_source_ids=\"\"/>", nullptr, false}, // an empty list names nothing to drag
        {"<BOX drag_source_ids=\"act;p\"/><BOX drop_target_ids=\"q\"/>",
         "act: cannot use as drag source, object is not serializable."},
        {"<BOX drag_source_ids=\"p\"/><BOX drop_target_ids=\"act;q\"/>",
         "act: cannot use as drop target, object is not deserializable."},
        {"<BOX drag_source_ids=\"nothing;p\"/><BOX drop_target_ids=\"q\"/>",
         "nothing: Unknown identifier (object does not exist)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widgets);
        CBoxRecorder boxes;
        const bool loaded = Load(c.widgets);
        EXPECT_EQ(loaded, c.message == nullptr) << boxes.All();
        if (c.message) {
            EXPECT_NE(boxes.All().find(c.message), std::string::npos) << boxes.All();
        } else if (loaded) {
            EXPECT_EQ(Widget(0).FindDragSource({1, 1}) != nullptr, c.dragSource);
        }
    }
}

TEST_F(SkinDragDrop, FileTypesCompareTheExtensionByteForByte)
{
    struct Case
    {
        const char* types;
        const char* path;
        bool accepted;
    };
    // The extension is what follows the last dot of the file name, compared whole and with its
    // case: ".WAV" and ".wave" do not match "*.wav", and a dot in a folder name, as in "/a.wav/x",
    // does not count. An empty type list accepts even a file without an extension.
    const Case cases[] = {
        {"*.wav,*.aif", "/a/x.wav", true},  {"*.wav,*.aif", "/a/x.aif", true},
        {"*.wav,*.aif", "/a/x.WAV", false}, {"*.wav,*.aif", "/a/x.wave", false},
        {"*.wav,*.aif", "/a.wav/x", false}, {"", "/a/x", true},
        {"*.*", "/a/x.bin", true},          {"*.wav", "/a/x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CObjectFileDataReceiver::AcceptsFile(c.types, c.path), c.accepted)
            << c.types << " " << c.path;
}

TEST_F(SkinDragDrop, ADroppedFilePathGoesIntoStringsRelativeToItsRootFolder)
{
    CTempFolder folder;
    std::filesystem::create_directories(folder / "root/sub");
    std::ofstream(folder / "root/sub/x y.wav") << "x";
    std::ofstream(folder / "out.wav") << "x";
    // The box feeds three strings from one drop: s takes the full path as its data, t the path
    // relative to the root folder, and "name" the file name without folder or extension. For
    // "root/sub/x y.wav" these end in "sub/x y.wav" and "x y".
    ASSERT_TRUE(Load("<BOX drop_target_ids=\"s\" drop_applicative_types=\"system::filepath\" "
                     "dropped_file_path_string_ids=\"t\" dropped_file_name_string_ids=\"name\" "
                     "dropped_file_root_paths=\"" +
                         folder / "root" + "\"/>",
                     "<STRING id=\"name\"/>"));
    EXPECT_EQ(DropFiles(Widget(0), folder / "root/sub/x y.wav"), GUI::kDragDropCopy);
    EXPECT_EQ(Text("s"), folder / "root/sub/x y.wav");
    EXPECT_EQ(Text("t"), "sub/x y.wav");
    EXPECT_EQ(Text("name"), "x y");
    // This file lies outside the root folder, so no relative form exists and t receives the full
    // path unchanged.
    EXPECT_EQ(DropFiles(Widget(0), folder / "out.wav"), GUI::kDragDropCopy);
    EXPECT_EQ(Text("t"), folder / "out.wav");
    EXPECT_EQ(Text("name"), "out");
}

TEST_F(SkinDragDrop, ADroppedObjectFileLoadsByItsFullPathNotADecoyInTheWorkingFolder)
{
    CTempFolder folder;
    std::filesystem::create_directories(folder / "root");
    std::filesystem::create_directories(folder / "cwd");
    ASSERT_TRUE(Load("<BOX drop_target_ids=\"q\" drop_file_types=\"*.preset\" dropped_file_root_paths=\"" +
                     folder / "root" + "\" dropped_file_path_string_ids=\"t\"/>"));
    // Two files share one name but hold different values, 0.25 under the root and 0.75 in the
    // folder about to become current. Setting q to 0 afterwards makes it visible which of them was
    // loaded, or that none was.
    Param("q")->SetValue(0.25);
    ASSERT_TRUE(GUIActions::SaveObjectToFile(*FindAnyObjectById(m_skin->GetObjects(), "q", false),
                                             (folder / "root/a.preset").c_str(), "", "", false));
    Param("q")->SetValue(0.75);
    ASSERT_TRUE(GUIActions::SaveObjectToFile(*FindAnyObjectById(m_skin->GetObjects(), "q", false),
                                             (folder / "cwd/a.preset").c_str(), "", "", false));
    Param("q")->SetValue(0);
    const std::filesystem::path previous = std::filesystem::current_path();
    // The string t receives the relative "a.preset", and from this folder that name leads to the
    // decoy. Loading through it would give 0.75, so 0.25 proves the full path was used.
    std::filesystem::current_path(folder / "cwd");
    const int operation = DropFiles(Widget(0), folder / "root/a.preset");
    // The working folder belongs to the whole process, so it is put back before anything is
    // checked and before the temporary folder is removed.
    std::filesystem::current_path(previous);
    EXPECT_EQ(operation, GUI::kDragDropCopy);
    EXPECT_DOUBLE_EQ(Value("q"), 0.25);
    EXPECT_EQ(Text("t"), "a.preset");
    // Another extension is refused: nothing changes.
    EXPECT_EQ(DropFiles(Widget(0), folder / "root/a.PRESET"), 0);
    // The refused drop went through OnDragEnter and OnDragLeave, and that pair must not leave the
    // skin captured.
    EXPECT_FALSE(m_skin->GetSkinUI().IsCaptured());
}

// Drag sources, drop targets, the after-move reset and a dropped file's strings naming a collection
// item's objects let go of them when a lower count deletes the item (a drag or drop then moves
// nothing) and follow the new item's once the count is back.
TEST_F(SkinDragDrop, SourcesAndTargetsFollowACollectionItemsObjects)
{
    CTempFolder folder;
    std::ofstream(folder / "x.wav") << "x";
    CBoxRecorder boxes;
    // The target's lists pair up by position. The leading empty entries in the type and path lists
    // belong to col[0].q, which takes a parameter, while the second entries make col[0].s accept a
    // file path and col[0].t receive it.
    ASSERT_TRUE(
        Load("<BOX drag_source_ids=\"col[0].p\"/><BOX drop_target_ids=\"col[0].q;col[0].s\" "
             "drop_applicative_types=\";system::filepath\" dropped_file_path_string_ids=\";col[0].t\"/>",
             "<COLLECTION id=\"col\" count=\"1\" max_count=\"1\">"
             "<PARAM id=\"$item_id$.p\" max=\"1\" default=\"0.5\"/><PARAM id=\"$item_id$.q\" max=\"1\"/>"
             "<STRING id=\"$item_id$.s\"/><STRING id=\"$item_id$.t\"/></COLLECTION>",
             "col.count;col[0].p;col[0].q;col[0].s;col[0].t"))
        << boxes.All();
    const TestSupport::CSkinInWindow shown(*m_skin);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Param("col.count")->SetValue(0);
        GUI::TestHelpers::Pump(); // the removed item is deleted
        // The result is 0 and not -1: the box is still a drag source after its object has gone,
        // but there is nothing to transfer.
        EXPECT_EQ(Drag(Widget(0), Widget(1)), 0);
        EXPECT_EQ(DropFiles(Widget(1), folder / "x.wav"), 0);
        EXPECT_FALSE(m_skin->GetSkinUI().IsCaptured());
        Param("col.count")->SetValue(1);
        GUI::TestHelpers::Pump();
        // The new value differs from the default 0.5, so the arrival of 0.25 in q and the return
        // of p to 0.5 show that both the transfer and the reset found the item's current objects.
        Param("col[0].p")->SetValue(0.25);
        EXPECT_EQ(Drag(Widget(0), Widget(1)), GUI::kDragDropMove);
        EXPECT_DOUBLE_EQ(Value("col[0].q"), 0.25);
        EXPECT_DOUBLE_EQ(Value("col[0].p"), 0.5); // reset after the move
        EXPECT_EQ(DropFiles(Widget(1), folder / "x.wav"), GUI::kDragDropCopy);
        EXPECT_EQ(Text("col[0].s"), folder / "x.wav");
        EXPECT_EQ(Text("col[0].t"), folder / "x.wav");
    }
    // The skin is unloaded with the item gone, so teardown meets links that have already let go of
    // their objects.
    Param("col.count")->SetValue(0);
    GUI::TestHelpers::Pump();
    m_skin->UnloadSkin();
}

} // namespace
