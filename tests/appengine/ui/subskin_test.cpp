/*
 * Checks how a skin nested in another one loads, shares objects with it, keeps its values and lets
 * go again. The fixture puts an enclosing skin into a window; most tests build a nested widget on
 * that skin's UI, hand it markup or a file, and pump the message queue before looking, because a
 * source set while a nested skin runs is only queued. Which object a name reaches is settled by
 * comparing pointers from the nested and the enclosing model. Error boxes are caught by a recorder
 * that must exist before the load it watches. The last test needs no window and works on the list
 * of release commands alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/ui/skin_data.h"
#include "appengine/ui/subskin_persistent.h"
#include "appengine/ui/subskin_widget.h"
#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "core/xml_data_object.h"
#include "datamodel/custom_property_init.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::CBoxRecorder;
using Orlo::AppEngine::TestSupport::ChildrenOf;

namespace {

// The string is exposed, which lets a nested skin reach it by its bare name.
constexpr const char* kOuter =
    R"(<SKIN><MODEL><STRING id="title" exposed="true" default="Outer"/></MODEL></SKIN>)";
// Uses "title" without declaring it, so the name has to come from the enclosing skin. The
// parameter is persistent and defaults to 0.5, so a test can tell a kept value from a fresh one.
constexpr const char* kInner =
    R"(<SKIN name="inner"><MODEL><PARAM id="depth" persistent="true" min="0" max="1" default="0.5"/></MODEL>
       <TEXT string_id="title"/></SKIN>)";

// Counts the stored property values it is asked to prepare.
class CCountingInitFactory final : public DataModel::Objects::ICustomPropertyInitFactory
{
public:
    // The object is handed out as a bare pointer and not kept here. It writes through the address
    // of runs, so the factory has to outlive every init it made.
    DataModel::Objects::ICustomPropertyInit* CreatePropertyInit() override { return new CInit(&runs); }
    int runs = 0;

private:
    class CInit final : public DataModel::Objects::ICustomPropertyInit
    {
    public:
        explicit CInit(int* runs) : m_runs(runs) {}
        bool Connect(const DataModel::Objects::IConstCustomPropertyInfo&) override { return true; }
        void Execute(DataModel::Objects::IDynamicPropertyValue* value) override
        {
            // A call without a value is not counted, so runs tells how many values were prepared,
            // not how often Execute was called.
            if (value)
                ++*m_runs;
        }

    private:
        int* m_runs;
    };
};

// Members are destroyed in reverse order: the folder first, then the host, then the window. A
// nested widget is a local of its test and so ends before TearDown, while the host it was built on
// still stands.
class NestedSkin : public testing::Test
{
protected:
    // The clock setting is global to the suite rather than held by a fixture, so it has to be
    // switched back when the suite ends.
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void SetUp() override
    {
        m_host.SetShowMessages(false);
        // The last argument tells markup text (false) from a file path (true). A failed ASSERT in
        // SetUp keeps the test body from running on a half-built host.
        ASSERT_TRUE(m_host.LoadSkin(kOuter, 1.0, false));
        ASSERT_TRUE(m_window.Create(nullptr));
        ASSERT_TRUE(m_host.CreateIn(static_cast<GUI::IWindow&>(m_window)));
    }
    void TearDown() override
    {
        // Work still queued runs first, while the host and the window exist. Then the host's own
        // window goes, the outer window drops its content, and only then is the outer window
        // destroyed.
        GUI::TestHelpers::Pump();
        m_host.DestroyNativeWindow();
        m_window.SetContent(nullptr, 0);
        m_window.DestroyNativeWindow();
    }

    // The widget is owned by the caller and is not added to the host's tree. It is tied to the
    // host's current skin UI, so a test that wants another enclosing skin loads that one before
    // calling this.
    std::unique_ptr<CGUISubSkinLightWidget> MakeNested()
    {
        return std::make_unique<CGUISubSkinLightWidget>(m_host.GetSkinUI(), nullptr,
                                                        CSkinUIElementsHandler::CHandlerState(), nullptr);
    }
    // Searches the nested skin's model, not the host's. Call it again after a reload instead of
    // keeping the pointer, since the model may have been built anew.
    static DataModel::Objects::ICaptureParam* Depth(CGUISubSkinLightWidget& nested)
    {
        return FindParamById(nested.GetSkinData().GetModel().GetObjects(), "depth", false);
    }

    GUI::CGenericWindow m_window;
    CGUISkinWidget m_host;
    CTempFolder m_folder;
};

TEST_F(NestedSkin, LoadsMarkupAndSeesTheEnclosingObjectsItNames)
{
    auto nested = MakeNested();
    nested->SetMarkupSource(kInner); // nothing runs yet: loads at once
    ASSERT_TRUE(nested->IsLoaded());
    EXPECT_TRUE(nested->IsAlive());
    EXPECT_STREQ(nested->GetSkinName(), "inner");
    ASSERT_NE(Depth(*nested), nullptr);
    // The same object, not a copy.
    EXPECT_EQ(FindConstStringById(nested->GetSkinData().GetModel().GetObjects(), "title", false),
              FindConstStringById(m_host.GetObjects(), "title", false));
    // Setting the same markup again does nothing.
    nested->SetMarkupSource(kInner);
    // Had the repeated markup counted as a new source, the running skin would have queued a load
    // and this would be 1, as it is after the next call.
    EXPECT_EQ(nested->GetQueuedRequestCount(), 0u);

    // Once running, a new source loads later on the GUI thread, never inside the caller.
    nested->SetMarkupSource("<SKIN name=\"next\"/>");
    EXPECT_EQ(nested->GetQueuedRequestCount(), 1u);
    // The old skin stays in service until the queued load has run.
    EXPECT_STREQ(nested->GetSkinName(), "inner");
    GUI::TestHelpers::Pump();
    EXPECT_EQ(nested->GetQueuedRequestCount(), 0u);
    EXPECT_STREQ(nested->GetSkinName(), "next");
}

// An enclosing object a nested skin names that belongs to a collection item leaves the nested
// skin's model (and what was bound to it there) when a lower count deletes the item, and comes back
// with the new item's object.
TEST_F(NestedSkin, AnEnclosingItemsObjectLeavesAndComesBack)
{
    m_host.UnloadSkin();
    // The collection holds one item at most, so taking the count to 0 and back to 1 removes and
    // remakes an object under the same name, col[0].s.
    ASSERT_TRUE(m_host.LoadSkin(R"(<SKIN><MODEL><COLLECTION id="col" count="1" max_count="1">)"
                                R"(<STRING id="$item_id$.s" exposed="true" default="item"/></COLLECTION>)"
                                R"(<EXPOSED_OBJECTS object_ids="col.count"/></MODEL></SKIN>)",
                                1.0, false));
    auto nested = MakeNested();
    nested->SetMarkupSource(R"(<SKIN name="inner"><TEXT string_id="col[0].s"/></SKIN>)");
    ASSERT_TRUE(nested->IsLoaded());
    const IAppObjectsDictionary& inner = nested->GetSkinData().GetModel().GetObjects();
    // The second round shows that an object which came back is tracked like the first one and can
    // leave again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(FindConstStringById(inner, "col[0].s", false),
                  FindConstStringById(m_host.GetObjects(), "col[0].s", false));
        FindParamById(m_host.GetObjects(), "col.count", false)->SetValue(0);
        GUI::TestHelpers::Pump(); // the removed item is deleted
        EXPECT_EQ(FindConstStringById(inner, "col[0].s", false), nullptr);
        FindParamById(m_host.GetObjects(), "col.count", false)->SetValue(1);
        GUI::TestHelpers::Pump();
        // The comparisons at the start of the next round and after the loop would also hold for
        // two nulls, so the host's object is checked here.
        ASSERT_NE(FindConstStringById(m_host.GetObjects(), "col[0].s", false), nullptr);
    }
    EXPECT_EQ(FindConstStringById(inner, "col[0].s", false),
              FindConstStringById(m_host.GetObjects(), "col[0].s", false));
    // The nested skin is then destroyed while the object it names is gone, the one state the
    // rounds above do not end in.
    FindParamById(m_host.GetObjects(), "col.count", false)->SetValue(0);
    GUI::TestHelpers::Pump();
    nested.reset();
}

// A nested skin runs on its enclosing skin's timers: it takes the enclosing refresh priority,
// whatever its own SKIN element asks for.
TEST_F(NestedSkin, TakesTheEnclosingSkinsRefreshPriority)
{
    // The nested skin asks for "high" (2) in each round. With 0 and 1 expected in the first two, a
    // nested skin following its own wish would be caught there; the third row alone could not tell
    // the two apart.
    for (const auto& [outer, expected] : {std::pair{"", 0}, std::pair{"normal", 1}, std::pair{"high", 2}}) {
        SCOPED_TRACE(outer);
        const std::string markup = std::string("<SKIN refresh_priority=\"") + outer + "\"/>";
        ASSERT_TRUE(m_host.LoadSkin(markup.c_str(), 1.0, false));
        EXPECT_EQ(m_host.GetSkinUI().GetRefreshPriority(), expected);
        // Made anew in each round and gone at its end, before the host loads the next enclosing
        // skin.
        auto nested = MakeNested();
        nested->SetMarkupSource(R"(<SKIN refresh_priority="high"/>)");
        GUI::TestHelpers::Pump();
        ASSERT_TRUE(nested->IsLoaded());
        EXPECT_EQ(nested->GetSkinData().GetRefreshPriority(), expected);
    }
}

// The enclosing skin's "window.opacity" is already in the nested model: naming it there again
// must use that one, not fail the load as a duplicate.
TEST_F(NestedSkin, NamingTheWindowOpacityUsesTheEnclosingOne)
{
    ASSERT_TRUE(m_host.LoadSkin("<SKIN><REQUIRED_OBJECTS object_ids=\"window.opacity\"/></SKIN>", 1.0, false));
    auto nested = MakeNested();
    nested->SetMarkupSource("<SKIN name=\"inner\"><REQUIRED_OBJECTS object_ids=\"window.opacity\"/></SKIN>");
    ASSERT_TRUE(nested->IsLoaded());
    EXPECT_STREQ(nested->GetSkinName(), "inner");
    auto* opacity = FindParamById(nested->GetSkinData().GetModel().GetObjects(), "window.opacity", false);
    // Checked before the comparison, since two failed lookups would be equal too.
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(opacity, FindParamById(m_host.GetObjects(), "window.opacity", false));
}

// A nested skin's "window.loaded" is its own (whether the nested skin runs); its own
// "window.opacity", with no enclosing one to see, follows its host, which has no window of its
// own: writes leave it at 1.
TEST_F(NestedSkin, WindowObjectsItNamesAloneAreItsOwn)
{
    // The enclosing skin names "window.loaded" but not "window.opacity", so one nested load covers
    // both a name the two skins share and one only the nested skin has.
    ASSERT_TRUE(m_host.LoadSkin("<SKIN><REQUIRED_OBJECTS object_ids=\"window.loaded\"/></SKIN>", 1.0, false));
    auto nested = MakeNested();
    nested->SetMarkupSource("<SKIN><REQUIRED_OBJECTS object_ids=\"window.loaded;window.opacity\"/></SKIN>");
    ASSERT_TRUE(nested->IsLoaded());
    const auto& objects = nested->GetSkinData().GetModel().GetObjects();
    auto* loaded = FindConstParamById(objects, "window.loaded", false);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, FindConstParamById(m_host.GetObjects(), "window.loaded", false));
    // Compared with the widget's own state instead of a fixed number, so the check holds whether
    // or not the nested skin is running here.
    EXPECT_EQ(loaded->GetValue(), nested->IsAlive() ? 1.0 : 0.0);
    EXPECT_EQ(FindParamById(m_host.GetObjects(), "window.opacity", false), nullptr);
    auto* opacity = FindParamById(objects, "window.opacity", false);
    ASSERT_NE(opacity, nullptr);
    // The write is dropped without an error: 0.25 goes in and 1.0 is read straight back.
    opacity->SetValue(0.25);
    EXPECT_EQ(opacity->GetValue(), 1.0);
}

// The value 0.9 is neither the default 0.5 nor a limit of the range, so it can only come from the
// state carried over the reload. Reload does its work inside the call, hence no pump before the
// value is read.
TEST_F(NestedSkin, AReloadKeepsTheNestedValues)
{
    auto nested = MakeNested();
    m_folder.MakeFile("inner.xml", kInner);
    nested->SetFileSource((m_folder / "inner.xml").c_str());
    GUI::TestHelpers::Pump();
    ASSERT_TRUE(nested->IsLoaded());
    Depth(*nested)->SetValue(0.9);
    ASSERT_TRUE(nested->Reload(nullptr));
    EXPECT_DOUBLE_EQ(Depth(*nested)->GetValue(), 0.9);
}

// With loading off, a source is remembered in a single place instead of being queued: "second"
// replaces "first", and switching loading on again starts the load of what is left.
TEST_F(NestedSkin, WhileLoadingIsDisabledOnlyTheLastSourceLoadsOnce)
{
    auto nested = MakeNested();
    nested->SetMarkupSource("<SKIN name=\"zero\"/>");
    ASSERT_TRUE(nested->IsLoaded());
    nested->SetLoadEnabled(false);
    nested->SetMarkupSource("<SKIN name=\"first\"/>");
    nested->SetMarkupSource("<SKIN name=\"second\"/>");
    EXPECT_TRUE(nested->HasDeferredRequest());
    EXPECT_EQ(nested->GetQueuedRequestCount(), 0u);
    GUI::TestHelpers::Pump();
    // The pump must not start the remembered load, and the skin "zero" is no longer loaded by now
    // either.
    EXPECT_FALSE(nested->IsLoaded());
    nested->SetLoadEnabled(true);
    GUI::TestHelpers::Pump();
    EXPECT_TRUE(nested->IsLoaded());
    EXPECT_STREQ(nested->GetSkinName(), "second");
}

// A default file alone is not enough when markup fails; SetFallback decides whether it is used.
// The failure is reported in both cases, so falling back does not hide the broken markup.
TEST_F(NestedSkin, FailedMarkupFallsBackToTheDeclaredFileOnlyWhenAsked)
{
    m_folder.MakeFile("default.xml", "<SKIN name=\"default\"/>");
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback);
        // A recorder for each round, so that the count of one is that round's own.
        CBoxRecorder boxes;
        auto nested = MakeNested();
        nested->SetDefaultFileSource((m_folder / "default.xml").c_str());
        nested->SetFallback(fallback);
        // MODEL is never closed, so the text cannot be parsed as XML.
        nested->SetMarkupSource("<SKIN><MODEL></SKIN>");
        GUI::TestHelpers::Pump();
        EXPECT_EQ(nested->IsLoaded(), fallback);
        EXPECT_STREQ(nested->GetSkinName(), fallback ? "default" : "");
        EXPECT_EQ(boxes.errors.size(), 1u); // the markup's failure, reported once
    }
}

// A nested skin holds its share of the enclosing skin's element budget only while it is loaded:
// each reload gives back what the previous load held, a load past the budget holds nothing and
// says so, and the nested skin's end gives back the rest.
TEST_F(NestedSkin, HoldsItsElementsOnlyWhileLoaded)
{
    using EPass = CSkinElementBudget::EPass;
    // The test holds the budget too, so it can still read it after the nested widget has gone.
    auto budget = std::make_shared<CSkinElementBudget>(100);
    auto nested = MakeNested();
    nested->SetElementBudget(budget);
    auto cells = [](int count) {
        return "<SKIN><COLUMN><REPEAT count='" + std::to_string(count) + "'><CELL/></REPEAT></COLUMN></SKIN>";
    };
    // Each load takes 62 of the 100 elements. If a reload did not first give back what the last
    // load held, the second round would need 124 and fail.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CBoxRecorder told;
        // Setting the same markup again does nothing, so each round adds one more trailing space
        // (0, 1, 2) to make the text differ and force a real reload.
        nested->SetMarkupSource((cells(60) + std::string(size_t(round), ' ')).c_str());
        GUI::TestHelpers::Pump();
        ASSERT_TRUE(nested->IsLoaded()) << told.All();
        EXPECT_EQ(budget->GetUsed(EPass::kFirstPass), 62);
        EXPECT_EQ(budget->GetUsed(EPass::kSecondPass), 62);
    }
    CBoxRecorder boxes;
    // Too large even for an empty budget, so this load fails by itself and not because of what the
    // previous one held.
    nested->SetMarkupSource(cells(200).c_str());
    GUI::TestHelpers::Pump();
    EXPECT_FALSE(nested->IsLoaded());
    EXPECT_EQ(budget->GetUsed(EPass::kFirstPass), 0);
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_NE(boxes.errors[0].find("CELL: the skin has more than 100 elements"), std::string::npos) << boxes.errors[0];

    // Loading again after the failure shows that the refused load left no share behind that would
    // block a later one.
    nested->SetMarkupSource(cells(60).c_str());
    GUI::TestHelpers::Pump();
    ASSERT_TRUE(nested->IsLoaded());
    nested.reset();
    EXPECT_EQ(budget->GetUsed(EPass::kFirstPass), 0);
    EXPECT_EQ(budget->GetUsed(EPass::kSecondPass), 0);
}

// Unlike failed markup, a missing file gives way to the default without SetFallback being called
// and without an error box.
TEST_F(NestedSkin, AMissingFileIsSilentWhenTheDefaultLoads)
{
    m_folder.MakeFile("default.xml", "<SKIN name=\"default\"/>");
    CBoxRecorder boxes;
    auto nested = MakeNested();
    nested->SetDefaultFileSource((m_folder / "default.xml").c_str());
    nested->SetFileSource((m_folder / "missing.xml").c_str());
    GUI::TestHelpers::Pump();
    EXPECT_TRUE(nested->IsLoaded());
    EXPECT_STREQ(nested->GetSkinName(), "default");
    EXPECT_TRUE(boxes.errors.empty());
}

// The first markup loads at once, which makes the second one a queued request. The widget then
// ends with that request still waiting.
TEST_F(NestedSkin, AWidgetGoneBeforeItsPostedLoadRanLeavesNothingBehind)
{
    auto nested = MakeNested();
    nested->SetMarkupSource(kInner);
    nested->SetMarkupSource("<SKIN name=\"next\"/>");
    EXPECT_EQ(nested->GetQueuedRequestCount(), 1u);
    nested.reset();
    // No expectation follows: the queue is run with the widget gone, and the test passes by
    // getting through it.
    GUI::TestHelpers::Pump();
}

TEST_F(NestedSkin, SkinsThatIncludeThemselvesOrNestTooDeeplyAreRefused)
{
    struct Case
    {
        const char* name;
        int files; // skin0.xml includes skin1.xml ... the last includes the one named by loop
        int loop;  // -1: the last includes nothing
        bool loads;
    };
    // A loop index of 0 sends the last file back to skin0.xml. The last two rows differ by a
    // single level, which fixes the limit at eight, the outermost skin included.
    const Case cases[] = {
        {"self", 1, 0, false},
        {"A to B to A", 2, 0, false},
        {"eight levels", 8, -1, true},
        {"nine levels", 9, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.files; ++i) {
            // For "A to B to A", file 0 gets next 1 and file 1 gets the loop index 0. For "eight
            // levels", files 0 to 6 name the one after them and file 7 gets -1, an empty skin that
            // ends the chain.
            const int next = i + 1 < c.files ? i + 1 : c.loop;
            const std::string content =
                next < 0 ? "<SKIN/>"
                         : "<SKIN><OUIML_WIDGET src=\"skin" + std::to_string(next) + ".xml\"/></SKIN>";
            // The names are reused from case to case. Each case rewrites all the files its own
            // chain reaches, so nothing left by an earlier one is read.
            m_folder.MakeFile("skin" + std::to_string(i) + ".xml", content);
        }
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        EXPECT_EQ(skin.LoadFile((m_folder / "skin0.xml").c_str(), 1.0), c.loads);
        if (!c.loads) {
            // A fault deep in the chain fails the outermost load too, yet it is told once and not
            // again at each level on the way out.
            ASSERT_EQ(boxes.errors.size(), 1u);
            EXPECT_NE(boxes.errors[0].find(c.loop >= 0 ? "includes itself" : "nested too deeply"),
                      std::string::npos)
                << boxes.errors[0];
        }
    }
}

// A nested skin's root folder and document stay inside the enclosing skin's folder.
TEST_F(NestedSkin, ANestedSkinStaysInsideItsEnclosingSkinsFolder)
{
    // "outside" lies next to "skin" and holds a real document, so a refusal comes from where the
    // file is and not from its being missing.
    m_folder.MakeFolder("skin");
    m_folder.MakeFolder("skin/sub");
    m_folder.MakeFolder("outside");
    m_folder.MakeFile("skin/sub/inner.xml", "<SKIN name=\"inner\"/>");
    m_folder.MakeFile("outside/inner.xml", "<SKIN name=\"outside\"/>");
    // The rows with inline markup name no file, which leaves root_path as the only possible reason
    // for a refusal. The accepted rows reach the same subfolder through root_path or through src.
    const struct
    {
        std::string widget;
        bool refused;
    } cases[] = {
        {"root_path=\"sub\" src=\"inner.xml\"", false},
        {"src=\"sub/inner.xml\"", false},
        {"root_path=\"sub\" innerOUIML=\"&lt;SKIN/&gt;\"", false},
        {"root_path=\"/\" innerOUIML=\"&lt;SKIN/&gt;\"", true},
        {"root_path=\"..\" innerOUIML=\"&lt;SKIN/&gt;\"", true},
        {"root_path=\"../outside\" src=\"inner.xml\"", true},
        {"src=\"../outside/inner.xml\"", true},
        {"src=\"" + (m_folder / "outside/inner.xml") + "\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget);
        m_folder.MakeFile("skin/outer.xml", "<SKIN><OUIML_WIDGET " + c.widget + "/></SKIN>");
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        skin.LoadFile((m_folder / "skin/outer.xml").c_str(), 1.0);
        GUI::TestHelpers::Pump();
        const std::string errors = boxes.All();
        // Compares in both directions: a refused row must give this message and an accepted one
        // must not. Other errors do not decide the result, and neither does what LoadFile
        // returned.
        EXPECT_EQ(errors.find("lies outside the skin's folder") != std::string::npos, c.refused) << errors;
    }
}

// Only the first pass runs; the skin is never loaded. Both identifiers are merely used, one in a
// nested file and one in inline markup, and the outer document itself mentions "inside" nowhere.
TEST_F(NestedSkin, TheFirstPassAnnouncesTheNestedSkinsIdentifiers)
{
    m_folder.MakeFile("inner.xml", "<SKIN><TEXT string_id=\"inside\"/></SKIN>");
    m_folder.MakeFile("outer.xml", "<SKIN><OUIML_WIDGET src=\"inner.xml\"/>"
                                   "<OUIML_WIDGET innerOUIML=\"&lt;SKIN&gt;&lt;TEXT string_id='markup'/&gt;"
                                   "&lt;/SKIN&gt;\"/></SKIN>");
    CGUISkinWidget skin;
    ISkinModelExposure* used = skin.PreParseSkin((m_folder / "outer.xml").c_str());
    ASSERT_NE(used, nullptr);
    EXPECT_TRUE(used->IsIdExposed("inside"));
    EXPECT_TRUE(used->IsIdExposed("markup"));
}

TEST_F(NestedSkin, PersistentDataRoundTripsAndRestoresOnlyAllowedFiles)
{
    CSubSkinPersistentData data;
    // 1 marks src as markup text, 0 as a file path.
    data.srcType = 1;
    data.src = "<SKIN/>";
    for (bool incremental : {false, true}) {
        Serialization::CXmlDataObject record("data", Serialization::CXmlDataObject::kAttributeMode,
                                             incremental);
        ASSERT_TRUE(data.SerializeTo(record));
        CSubSkinPersistentData read;
        EXPECT_TRUE(read.DeSerializeFrom(record));
        EXPECT_EQ(read.srcType, 1);
        EXPECT_EQ(read.src, "<SKIN/>");
        Serialization::CXmlDataObject partial("data", Serialization::CXmlDataObject::kAttributeMode,
                                              incremental);
        partial.WriteString("srcType", "File"); // another case keeps the kind
        partial.WriteString("src", "x");
        // A record with nothing but these two strings is accepted in incremental mode and refused
        // otherwise. The kind stays 1 either way, because "File" with a capital is not taken as a
        // kind.
        EXPECT_EQ(read.DeSerializeFrom(partial), incremental);
        EXPECT_EQ(read.srcType, 1);
    }
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> made(
        Runtime::CreateObject<DataModel::Objects::IDynamicPropertyValue>(CSubSkinPersistentData::kClassId));
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(Runtime::CreateObject<DataModel::Objects::IDynamicPropertyValue>("{00000000-0000-0000-0000-"
                                                                               "000000000000}"),
              nullptr);
    // The data is unequal even to itself, so IsEqual cannot be used to find out that a state has
    // not changed.
    EXPECT_FALSE(data.IsEqual(data));

    // The wrapper: reading captures the nested model; a restored file outside the allowed
    // folders shows the declared source instead.
    m_folder.MakeFile("declared.xml", "<SKIN name=\"declared\"/>");
    m_folder.MakeFile("other.xml", "<SKIN name=\"other\"/>");
    CTempFolder elsewhere;
    elsewhere.MakeFile("foreign.xml", "<SKIN name=\"foreign\"/>");
    auto nested = MakeNested();
    nested->SetDefaultFileSource((m_folder / "declared.xml").c_str());
    CoreUtilities::CMemMessageLog log;
    CSubSkinPersistentWrapper wrapper(*nested, &log);
    wrapper.AddAllowedFolder(m_folder.Path().c_str());

    CSubSkinPersistentData restore;
    // The file exists and would load; it only lies outside the one folder the wrapper was given.
    restore.src = elsewhere / "foreign.xml";
    wrapper.SetValue(restore);
    GUI::TestHelpers::Pump();
    EXPECT_STREQ(nested->GetSkinName(), "declared");
    EXPECT_EQ(log.GetCount(1), 1u);

    int changes = 0;
    // Connected after the first restore, so only changes from the second one are counted. The
    // command is a local and has to be disconnected before it goes.
    auto count = Core::MakeCommand([&] { ++changes; });
    wrapper.GetValueChangedEvent()->Connect(count.get());
    restore.src = m_folder / "other.xml";
    wrapper.SetValue(restore);
    GUI::TestHelpers::Pump();
    EXPECT_STREQ(nested->GetSkinName(), "other");
    // Loading the applied source is reported, yet the value stays the one applied.
    EXPECT_GE(changes, 1);
    EXPECT_FALSE(wrapper.IsDirty());
    wrapper.GetValueChangedEvent()->Disconnect(count.get());
    const auto& value = dynamic_cast<const CSubSkinPersistentData&>(wrapper.GetValue());
    EXPECT_EQ(value.src, m_folder / "other.xml");
    EXPECT_EQ(value.srcType, 0);
    wrapper.Disconnect();
}

// A state restored from a preset carries no item callback of its own: the nested model's one
// still prepares the custom properties it restores.
TEST_F(NestedSkin, RestoredPersistentDataInitsItsCustomProperties)
{
    CCountingInitFactory factory;
    // The host's model outlives this test body while the factory is a local, so the pointer is set
    // back to null at the end.
    m_host.GetSkinUI().GetModel().SetCustomPropertyInitFactory(&factory);
    const char* markup = "<SKIN><MODEL><PROPERTY id=\"map\" persistent=\"true\"/></MODEL>"
                         "<REQUIRED_OBJECTS object_ids=\"map\"/></SKIN>";
    auto nested = MakeNested();
    nested->SetMarkupSource(markup);
    ASSERT_TRUE(nested->IsLoaded());
    CSubSkinPersistentWrapper wrapper(*nested);

    CSubSkinPersistentData restore;
    restore.srcType = 1;
    restore.src = markup;
    restore.state.properties.emplace_back();
    restore.state.properties.back().name = "map";
    restore.state.properties.back().SetValue(new DataModel::Objects::CEmptyDynamicPropertyValue());
    // The load above may already have prepared values, so the check is for growth from this point
    // and not for a number above zero.
    const int before = factory.runs;
    wrapper.SetValue(restore);
    GUI::TestHelpers::Pump();
    EXPECT_GT(factory.runs, before);
    // The wrapper refers to the nested widget and is still in scope when that is reset below, so
    // it has to let go first.
    wrapper.Disconnect();
    nested.reset();
    m_host.GetSkinUI().GetModel().SetCustomPropertyInitFactory(nullptr);
}

// The skin's kept state sets a nested skin's source while the skin is built, its model disabled
// (the nested skin's persistent data): the nested skin loads once, from that source, when the
// enclosing model is built.
TEST_F(NestedSkin, ASourceSetWhileTheEnclosingSkinIsBuiltLoadsOnce)
{
    m_folder.MakeFile("first.xml", R"(<SKIN name="first"/>)");
    m_folder.MakeFile("second.xml", R"(<SKIN name="second"/>)");
    // The document declares "first" while the kept state set below asks for "second", so the name
    // of the loaded skin tells which source won.
    m_folder.MakeFile("outer.xml", R"(<SKIN><OUIML_WIDGET id="nest" src="first.xml" persistent="true"/></SKIN>)");
    m_host.UnloadSkin(); // keeps the running skin's state: the one set below comes after it
    auto* data = new CSubSkinPersistentData();
    data->srcType = 0;
    data->src = (m_folder / "second.xml").c_str();
    CModelState& kept = m_host.GetKeptState();
    kept.properties.emplace_back();
    // The key is the widget's id in the document, "nest", followed by the suffix for its
    // persistent data; with another id the state would not find its widget.
    kept.properties.back().name = "nest.persistent_data";
    kept.properties.back().SetValue(data);
    ASSERT_TRUE(m_host.LoadSkin((m_folder / "outer.xml").c_str(), 1.0, true));
    GUI::TestHelpers::Pump();
    const auto children = ChildrenOf(*m_host.GetRootLightWidget());
    std::vector<CGUISubSkinLightWidget*> found;
    // The widget's depth under the root is not taken for granted: children and grandchildren are
    // both searched, and exactly one hit is required.
    for (size_t i = 0; i < children.size(); ++i)
        for (auto* child : ChildrenOf(*children[i]))
            if (auto* nested = dynamic_cast<CGUISubSkinLightWidget*>(child))
                found.push_back(nested);
    for (auto* child : children)
        if (auto* nested = dynamic_cast<CGUISubSkinLightWidget*>(child))
            found.push_back(nested);
    ASSERT_EQ(found.size(), 1u);
    CGUISubSkinLightWidget& nested = *found[0];
    EXPECT_TRUE(nested.IsLoaded());
    EXPECT_STREQ(nested.GetSkinName(), "second");
    // One pump has to settle everything. A request still queued or deferred would mean that a
    // second load is to come.
    EXPECT_EQ(nested.GetQueuedRequestCount(), 0u);
    EXPECT_FALSE(nested.HasDeferredRequest());
}

// A release command that unregisters itself or a later sibling (a nested skin going with its
// enclosing one) leaves the others to run: none is skipped, none that went runs.
TEST(SkinReleaseCommands, RunEvenWhenOneUnregisters)
{
    std::vector<int> ran;
    std::unique_ptr<Core::ICommand> commands[4];
    CGUISkinData data(nullptr, nullptr, nullptr, nullptr, nullptr);
    // Takes itself off the list while the list is being run.
    commands[0] = Core::MakeCommand([&] {
        ran.push_back(0);
        data.RemoveReleaseCommand(commands[0].get());
    });
    // Unregisters a command that has not had its turn and destroys it at once, so the run must not
    // touch that entry again.
    commands[1] = Core::MakeCommand([&] {
        ran.push_back(1);
        data.RemoveReleaseCommand(commands[2].get());
        commands[2].reset();
    });
    commands[2] = Core::MakeCommand([&] { ran.push_back(2); });
    commands[3] = Core::MakeCommand([&] { ran.push_back(3); });
    for (auto& command : commands)
        data.AddReleaseCommand(command.get());
    data.RunReleaseCommands();
    // 0 runs and leaves, 1 runs and takes 2 away, and 3 still gets its turn although two entries
    // have gone before it.
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 3}));
    // 0 and 2 were unregistered during the run, which leaves these two to take off.
    data.RemoveReleaseCommand(commands[1].get());
    data.RemoveReleaseCommand(commands[3].get());
}

} // namespace
