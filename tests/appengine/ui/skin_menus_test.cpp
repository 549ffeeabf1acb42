#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_action.h"
#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/element_budget.h"
#include "core/event_provider.h"
#include "core/memory_share.h"
#include "datamodel/param_capture.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"
#include "win32/menu.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::CBoxRecorder;
using Lines = std::vector<std::string>;

namespace {

// A skin in a window, whose pop-up menus the test shows through their ".Popup" actions and
// answers with scripted choices.
class SkinMenus : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }

    void SetUp() override
    {
        m_skin = std::make_unique<CGUISkinWidget>();
        m_skin->SetShowMessages(false);
        m_skin->GetModel().AddAction("go", MakeAction("Go & Run", [this] { ++m_runs; }), nullptr, 1);
    }
    void TearDown() override
    {
        if (m_window) {
            m_skin->DestroyNativeWindow();
            m_window->SetContent(nullptr, 0);
            m_window->DestroyNativeWindow();
        }
        m_skin.reset();
        m_window.reset();
        GUI::TestHelpers::Pump();
    }

    static DataModel::Objects::CAction* MakeAction(const char* name, std::function<void()> run)
    {
        auto* action = new DataModel::Objects::CAction(new GUI::TestHelpers::CFunction(std::move(run)), true);
        action->GetEditableInfo().SetName(name);
        return action;
    }

    // From a file in skinFolder when one is given: a skin's file menus list only folders its file
    // gate lets it read, its own among them.
    bool Load(const std::string& body, const std::string& wanted, const std::string& model = "",
              const std::string& skinFolder = "")
    {
        const std::string text =
            "<SKIN width=\"60\" height=\"40\"><MODEL><PARAM id=\"p\" min=\"-1\" max=\"1\"/>" + model +
            "<EXPOSED_OBJECTS object_ids=\"" + wanted + "\"/></MODEL>" + body + "</SKIN>";
        if (skinFolder.empty())
            return m_skin->LoadSkin(text.c_str(), 1.0, false);
        const std::string path = skinFolder + "/skin.xml";
        std::ofstream(path) << text;
        return m_skin->LoadSkin(path.c_str(), 1.0, true);
    }

    void Open()
    {
        m_window = std::make_unique<GUI::CGenericWindow>();
        m_window->SetSize({60, 40});
        ASSERT_TRUE(m_window->Create(nullptr));
        ASSERT_TRUE(m_skin->CreateIn(static_cast<GUI::IWindow&>(*m_window)));
        m_window->SetVisible(true);
        GUI::TestHelpers::Pump();
    }

    // Shows the menu of the action and answers with path; the lines shown.
    Lines Show(const char* action, const std::vector<int>& path)
    {
        auto* popup = FindActionById(m_skin->GetObjects(), action, false);
        EXPECT_NE(popup, nullptr) << action;
        if (!popup)
            return {};
        Win32::Testing::ScriptMenuChoice(path);
        popup->Execute();
        return Win32::Testing::GetLastMenuShown();
    }

    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        return FindParamById(m_skin->GetObjects(), id, false);
    }

    std::unique_ptr<CGUISkinWidget> m_skin;
    std::unique_ptr<GUI::CGenericWindow> m_window;
    int m_runs = 0;
};

// A check mark following a collection item's parameter lets go of it when a lower count takes the
// item away and follows the new item's when the count comes back up.
TEST_F(SkinMenus, ACheckMarkFollowsACollectionItemsParameter)
{
    ASSERT_TRUE(Load("<POPUP_MENU id=\"m\"><MENU_ITEM name=\"Checked\" checked_param_id=\"col[0].v\"/></POPUP_MENU>",
                     "m.Popup;col.count",
                     "<COLLECTION id=\"col\" count=\"1\" max_count=\"1\"><PARAM id=\"$item_id$.v\" max=\"1\"/>"
                     "</COLLECTION>"));
    Open();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Param("col.count")->SetValue(0);
        GUI::TestHelpers::Pump();
        Param("col.count")->SetValue(1);
        GUI::TestHelpers::Pump();
        for (double value : {1.0, 0.0, 1.0}) {
            Param("col[0].v")->SetValue(value);
            EXPECT_EQ(Show("m.Popup", {}).back(), value != 0 ? "[x] Checked" : "Checked") << value;
        }
    }
    Param("col.count")->SetValue(0);
    GUI::TestHelpers::Pump();
    m_skin->UnloadSkin();
}

// An item naming a collection item's action greys out and does nothing while a lower count has
// taken the action away, and follows the new item's once the count comes back up.
TEST_F(SkinMenus, AnItemFollowsACollectionItemsAction)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<POPUP_MENU id=\"m\"><MENU_ITEM name=\"Act\" action_id=\"col[1].a\"/></POPUP_MENU>",
                     "m.Popup;col.count;col[1].a",
                     "<COLLECTION id=\"col\" count=\"2\" max_count=\"2\">"
                     "<ACTION type=\"OpenUrl\" id=\"$item_id$.a\" url=\"http://127.0.0.1/\" name=\"Act\" enabled=\"false\"/>"
                     "</COLLECTION>"))
        << boxes.All();
    Open();
    EXPECT_EQ(Show("m.Popup", {}), Lines{"Act (grey)"});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Param("col.count")->SetValue(0);
        GUI::TestHelpers::Pump();
        EXPECT_EQ(Show("m.Popup", {0}), Lines{"Act (grey)"});
        Param("col.count")->SetValue(2);
        GUI::TestHelpers::Pump();
        auto* action = dynamic_cast<DataModel::Objects::IAction*>(FindActionById(m_skin->GetObjects(), "col[1].a", false));
        ASSERT_NE(action, nullptr);
        action->SetEnabled(true);
        EXPECT_EQ(Show("m.Popup", {}), Lines{"Act"});
        action->SetEnabled(false);
        EXPECT_EQ(Show("m.Popup", {}), Lines{"Act (grey)"});
    }
    Param("col.count")->SetValue(0);
    GUI::TestHelpers::Pump();
    m_skin->UnloadSkin();
}

// A collection item's menu: open when the item retires, it closes before the user's pick reaches
// it (the pick would run a skin-wide action); while the item is retired it does not open; back,
// it opens and runs again.
TEST_F(SkinMenus, AMenuOfARetiredItemClosesAndRunsNothing)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<COLLECTION id=\"ui\" count=\"1\" max_count=\"1\"><POPUP_MENU id=\"$item_id$.m\">"
                     "<MENU_ITEM name=\"Go\" action_id=\"go\"/></POPUP_MENU></COLLECTION>",
                     "ui[0].m.Popup;ui.count"))
        << boxes.All();
    Open();
    DataModel::Objects::IConstAction* popup = FindActionById(m_skin->GetObjects(), "ui[0].m.Popup", false);
    ASSERT_NE(popup, nullptr);

    // Run inside the menu's loop: the item retires, then the user picks the entry by its keys.
    m_window->GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction([this] {
                                                  Param("ui.count")->SetValue(0);
                                                  for (uint32_t key : {0xff54u, 0xff0du}) { // Down, Return
                                                      Win32::Testing::InjectKey(key, true);
                                                      Win32::Testing::InjectKey(key, false);
                                                  }
                                              }),
                                              true);
    popup->Execute();
    GUI::TestHelpers::Pump();
    EXPECT_EQ(m_runs, 0);
    EXPECT_FALSE(m_skin->GetSkinUI().IsCaptured());

    // Retired: a late open shows nothing (a menu that did show is ended here, counted).
    bool shown = false;
    m_window->GetThreadInvoker()->InvokeAsync(
        new GUI::TestHelpers::CFunction([&shown] { shown = Win32::EndMenu() != 0; }), true);
    popup->Execute();
    GUI::TestHelpers::Pump();
    EXPECT_FALSE(shown);
    EXPECT_EQ(m_runs, 0);
    EXPECT_FALSE(m_skin->GetSkinUI().IsCaptured());

    Param("ui.count")->SetValue(1);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Show("ui[0].m.Popup", {0}), Lines{"Go & Run"});
    EXPECT_EQ(m_runs, 1);
}

TEST_F(SkinMenus, APopupMenuShowsItsItemsRunsActionsAndFollowsItsCheckParameter)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(Load(
        "<POPUP_MENU id=\"m\" name=\"Context\">"
        "<MENU_ITEM name=\"Save &amp; Quit\"/>"
        "<MENU_ITEM name=\"ignored\" action_id=\"go\"/>"
        "<MENU_ITEM name=\"only action attribute\" action=\"go\"/>"
        "<MENU_SEPARATOR/>"
        "<MENU_ITEM name=\"More\" action_id=\"go\"><MENU_ITEM name=\"Inner\"/><MENU_SEPARATOR/></MENU_ITEM>"
        "<MENU_ITEM name=\"Checked\" checked_param_id=\"p\"/>"
        "</POPUP_MENU>",
        "m.Popup;m.item_selected"))
        << boxes.All();
    Open();
    int selected = 0;
    GUI::TestHelpers::CFunction onSelected([&selected] { ++selected; });
    FindEventById(m_skin->GetObjects(), "m.item_selected", false)->Connect(&onSelected);

    EXPECT_EQ(Show("m.Popup", {4, 1}), (Lines{"Save & Quit", "Go & Run", "only action attribute", "-",
                                              "More >", "Checked", "  Inner", "  -"}));
    EXPECT_EQ(m_runs, 0);
    EXPECT_EQ(selected, 0);
    Show("m.Popup", {1});
    EXPECT_EQ(m_runs, 1);
    EXPECT_EQ(selected, 1);
    // The choice is one gesture of the skin, closed again.
    EXPECT_FALSE(m_skin->GetSkinUI().IsCaptured());

    for (double value : {0.5, -1.0, 0.0}) {
        Param("p")->SetValue(value);
        EXPECT_EQ(Show("m.Popup", {}).back(), value != 0 ? "[x] Checked" : "Checked") << value;
    }
    FindEventById(m_skin->GetObjects(), "m.item_selected", false)->Disconnect(&onSelected);
}

TEST_F(SkinMenus, MenuErrorsAreReportedAndTheRestIsBuilt)
{
    struct Case
    {
        const char* body;
        const char* message;
    };
    // Each fails the load; the rest of the document is still parsed and linked, and nothing leaks.
    const Case cases[] = {
        {"<POPUP_MENU id=\"m\"><MENU_ITEM name=\"a\"/><POPUP_MENU/><MENU_ITEM name=\"b\"/></POPUP_MENU>",
         "Cannot instantiate a popup menu within another"},
        {"<POPUP_MENU id=\"m\"><MENU_ITEM name=\"a\"/><POPUP_MENU/><MENU_ITEM name=\"b\"/></POPUP_MENU>",
         "Cannot instantiate a menu item outside of a menu"},
        {"<POPUP_MENU id=\"m\"/><MENU_ITEM name=\"a\"/>", "Cannot instantiate a menu item outside of a menu"},
        {"<POPUP_MENU id=\"m\"/><MENU_SEPARATOR/>", "Cannot instantiate a menu item outside of a menu"},
        {"<FILE_SELECT_MENU id=\"f\"/><MENU_ITEM name=\"a\"/>",
         "Cannot instantiate a menu item outside of a menu"},
        {"<POPUP_MENU id=\"m\"><MENU_ITEM name=\"a\" action_id=\"nothing\"/></POPUP_MENU>",
         "nothing: Unknown identifier (object does not exist)."},
        {"<POPUP_MENU id=\"m\"><MENU_ITEM name=\"a\" checked_param_id=\"nothing\"/></POPUP_MENU>",
         "nothing: Unknown identifier (object does not exist)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        TearDown();
        SetUp();
        m_skin->SetShowMessages(true);
        CBoxRecorder boxes;
        EXPECT_FALSE(Load(c.body, "m.Popup"));
        EXPECT_NE(boxes.All().find(c.message), std::string::npos) << boxes.All();
    }
}

TEST_F(SkinMenus, APopupWithoutIdHasNoActionAndOneNotOpenedOnlyOpensAndClosesItsGesture)
{
    ASSERT_TRUE(Load("<POPUP_MENU><MENU_ITEM name=\"a\"/></POPUP_MENU><POPUP_MENU id=\"m\"/>", "m.Popup"));
    EXPECT_EQ(FindActionById(m_skin->GetObjects(), ".Popup", false), nullptr);
    int begins = 0;
    GUI::TestHelpers::CFunction onBegin([&begins] { ++begins; });
    m_skin->GetSkinUI().GetBeginCaptureEvent()->Connect(&onBegin);
    FindActionById(m_skin->GetObjects(), "m.Popup", false)->Execute(); // shows nothing: no script used
    EXPECT_EQ(begins, 1);
    EXPECT_FALSE(m_skin->GetSkinUI().IsCaptured());
    m_skin->GetSkinUI().GetBeginCaptureEvent()->Disconnect(&onBegin);
    Open();
    EXPECT_EQ(Show("m.Popup", {}), Lines{});
}

TEST_F(SkinMenus, FileSelectMenusListTheirFoldersInsideAndOutsideAPopup)
{
    CTempFolder folder;
    for (const char* name : {"b.wav", "a.wav", "x.txt"})
        std::ofstream(folder / name) << "x";
    const std::string dir = folder.Path();
    struct Case
    {
        std::string body;
        const char* action;
        Lines shown;
        std::vector<int> path;
    };
    const Case cases[] = {
        {"<POPUP_MENU id=\"m\"><MENU_ITEM name=\"top\"/><FILE_SELECT_MENU id=\"f\" name=\"Files\" "
         "directories=\"" +
             dir + "\" file_types=\"*.wav\"><MENU_ITEM name=\"fixed\"/></FILE_SELECT_MENU></POPUP_MENU>",
         "m.Popup",
         {"top", "Files >", "  fixed", "  a", "  b"}, // without the attribute the fixed items lead
         {1, 2}},
        {"<FILE_SELECT_MENU id=\"f\" name=\"Files\" directories=\"" + dir +
             "\" file_types=\"*.wav\" show_subitems_before=\"true\"><MENU_ITEM name=\"fixed\"/>"
             "<MENU_SEPARATOR/></FILE_SELECT_MENU>",
         "f.Popup",
         {"fixed", "-", "a", "b"},
         {}},
        {"<FILE_SELECT_MENU id=\"f\" directories=\"" + dir +
             "\" file_types=\"*.wav\" show_subitems_before=\"TRUE\"><MENU_ITEM "
             "name=\"fixed\"/></FILE_SELECT_MENU>",
         "f.Popup",
         {"a", "b", "fixed"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        TearDown();
        SetUp();
        CBoxRecorder boxes;
        ASSERT_TRUE(Load(c.body, "m.Popup;f.Popup", "", dir)) << boxes.All();
        Open();
        EXPECT_EQ(Show(c.action, c.path), c.shown);
    }
}

TEST_F(SkinMenus, AFileMenuNotScannedOnLoadFillsOnRefreshAndKeepsItsSelection)
{
    CTempFolder folder;
    for (const char* name : {"a.wav", "b.wav"})
        std::ofstream(folder / name) << "x";
    ASSERT_TRUE(Load(
        "<FILE_SELECT_MENU id=\"f\" directories=\"" + folder.Path() +
            "\" file_types=\"*.wav\" scan_on_load=\"false\" file_path_string_id=\"path\" "
            "root_path=\"" +
            folder.Path() + "\" root_path_index_param_id=\"root\"/>",
        "f.Popup;f.Refresh;f.selected_file_index;f.item_selected",
        "<STRING id=\"path\" default=\"a.wav\"/><PARAM id=\"root\" min=\"-1\" max=\"3\" default=\"-1\"/>",
        folder.Path()));
    Open();
    int selected = 0;
    GUI::TestHelpers::CFunction onSelected([&selected] { ++selected; });
    FindEventById(m_skin->GetObjects(), "f.item_selected", false)->Connect(&onSelected);
    auto* index = Param("f.selected_file_index");
    ASSERT_NE(index, nullptr);
    // Not scanned: the string's file is not found yet.
    EXPECT_EQ(index->GetValue(), -1);
    FindActionById(m_skin->GetObjects(), "f.Refresh", false)->Execute();
    EXPECT_EQ(index->GetValue(), 0);
    EXPECT_EQ(Show("f.Popup", {1}), (Lines{"[x] a", "b"}));
    EXPECT_EQ(index->GetValue(), 1);
    EXPECT_STREQ(index->GetInfo().GetName(), "Selection");
    auto* path = FindConstStringById(m_skin->GetObjects(), "path", false);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path->GetValue()), "b.wav"); // relative to its root folder
    EXPECT_EQ(Param("root")->GetValue(), 0);
    EXPECT_EQ(Show("f.Popup", {}), (Lines{"a", "[x] b"}));
    EXPECT_EQ(selected, 1);
    // A selection through the index parameter is announced like a choice in the menu.
    index->SetValue(0);
    EXPECT_EQ(std::string(path->GetValue()), "a.wav");
    EXPECT_EQ(selected, 2);
    FindEventById(m_skin->GetObjects(), "f.item_selected", false)->Disconnect(&onSelected);
}

// A file menu whose string and root index are a collection item's lets go of them when a lower
// count retires the item (a refresh or a choice then writes nothing, the editor closes cleanly)
// and follows them again once the count gives the item back, as it was left.
TEST_F(SkinMenus, AFileMenuFollowsACollectionItemsStringAndIndex)
{
    CTempFolder folder;
    for (const char* name : {"a.wav", "b.wav"})
        std::ofstream(folder / name) << "x";
    ASSERT_TRUE(Load("<FILE_SELECT_MENU id=\"f\" directories=\"" + folder.Path() +
                         "\" file_types=\"*.wav\" file_path_string_id=\"col[0].path\" root_path=\"" +
                         folder.Path() + "\" root_path_index_param_id=\"col[0].root\"/>",
                     "f.Popup;f.Refresh;col.count",
                     "<COLLECTION id=\"col\" count=\"1\" max_count=\"1\"><STRING id=\"$item_id$.path\" "
                     "default=\"a.wav\"/><PARAM id=\"$item_id$.root\" min=\"-1\" max=\"3\" default=\"-1\"/>"
                     "</COLLECTION>",
                     folder.Path()));
    Open();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Param("col.count")->SetValue(0);
        GUI::TestHelpers::Pump();
        FindActionById(m_skin->GetObjects(), "f.Refresh", false)->Execute();
        EXPECT_EQ(Show("f.Popup", {1}).size(), 2u);
        Param("col.count")->SetValue(1);
        GUI::TestHelpers::Pump();
        FindActionById(m_skin->GetObjects(), "f.Refresh", false)->Execute();
        EXPECT_EQ(Show("f.Popup", {1}), round == 0 ? (Lines{"[x] a", "b"}) : (Lines{"a", "[x] b"}));
        EXPECT_STREQ(FindConstStringById(m_skin->GetObjects(), "col[0].path", false)->GetValue(), "b.wav");
        EXPECT_EQ(Param("col[0].root")->GetValue(), 0);
    }
    m_skin->UnloadSkin();
}

// A choice in a sub-folder whose action or event refreshes the menu: the refresh deletes the
// sub-menu, its items and the running action, which the choice still uses; it ends whole and
// still reaches the menu's event.
TEST_F(SkinMenus, AChoiceThatRefreshesItsOwnMenuIsDeliveredWhole)
{
    CTempFolder folder;
    folder.MakeFolder("sub");
    for (const char* name : {"a.wav", "sub/c.wav"})
        std::ofstream(folder / name) << "x";
    for (const char* event : {"f.item_selected", "path.value_changed"}) {
        SCOPED_TRACE(event);
        TearDown();
        SetUp();
        m_skin->SetShowMessages(true);
        CBoxRecorder boxes;
        // The trigger comes after the menu that makes the objects it names.
        ASSERT_TRUE(Load("<FILE_SELECT_MENU id=\"f\" directories=\"" + folder.Path() +
                             "\" file_types=\"*.wav\" file_path_string_id=\"path\" root_path=\"" +
                             folder.Path() + "\"/><ACTION_TRIGGER event_id=\"" + event +
                             "\" action_id=\"f.Refresh\"/>",
                         std::string("f.Popup;f.Refresh;f.item_selected;") + event,
                         "<STRING id=\"path\" default=\"\"/>", folder.Path()))
            << boxes.All();
        Open();
        int selected = 0;
        GUI::TestHelpers::CFunction onSelected([&selected] { ++selected; });
        FindEventById(m_skin->GetObjects(), "f.item_selected", false)->Connect(&onSelected);
        Show("f.Popup", {0, 0});
        EXPECT_EQ(selected, 1);
        auto* path = FindConstStringById(m_skin->GetObjects(), "path", false);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(std::string(path->GetValue()), "sub/c.wav");
        EXPECT_EQ(Show("f.Popup", {}), (Lines{"[x] sub >", "a"})); // the new scan found the file
        FindEventById(m_skin->GetObjects(), "f.item_selected", false)->Disconnect(&onSelected);
    }
}

TEST_F(SkinMenus, AChoiceThatUnloadsTheSkinEndsThePopupCleanly)
{
    // At the top and in a sub-menu the skin holds.
    for (const std::vector<int>& path : {std::vector<int>{0}, std::vector<int>{1, 0}}) {
        TearDown();
        SetUp();
        ASSERT_TRUE(Load("<POPUP_MENU id=\"m\"><MENU_ITEM name=\"a\"/><MENU_ITEM name=\"More\"><MENU_ITEM "
                         "name=\"Inner\"/></MENU_ITEM></POPUP_MENU>",
                         "m.Popup;m.item_selected"));
        Open();
        GUI::TestHelpers::CFunction unload([this] { m_skin->UnloadSkin(); });
        FindEventById(m_skin->GetObjects(), "m.item_selected", false)->Connect(&unload);
        Show("m.Popup", path);
        EXPECT_FALSE(m_skin->GetSkinUI().IsCaptured());
        EXPECT_EQ(FindActionById(m_skin->GetObjects(), "m.Popup", false), nullptr);
    }
}

// Ten file menus over one folder of forty files and the skin: its document (what a skin with a
// thousand menus over thousands of files stands for, scaled down).
class ManyFileMenus : public SkinMenus
{
protected:
    static constexpr int kMenus = 10, kFiles = 40;

    void SetUp() override
    {
        SkinMenus::SetUp();
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(m_folder / ("f" + std::to_string(i) + ".wav")) << "x";
    }
    bool LoadMenus(bool scan, CBoxRecorder& boxes)
    {
        m_skin->SetShowMessages(true);
        m_skin->SetShowWarnings(true);
        for (auto* list : {&boxes.errors, &boxes.warnings, &boxes.infos})
            list->clear();
        std::string body, wanted;
        for (int m = 0; m < kMenus; ++m) {
            body += "<FILE_SELECT_MENU id=\"f" + std::to_string(m) + "\" directories=\"" + m_folder.Path() +
                    "\" file_types=\"*.wav\" scan_on_load=\"" + (scan ? "true" : "false") + "\"/>";
            wanted += "f" + std::to_string(m) + ".Popup;";
        }
        return Load(body, wanted, "", m_folder.Path());
    }
    size_t CountListed()
    {
        size_t listed = 0;
        for (int m = 0; m < kMenus; ++m)
            listed += Show(("f" + std::to_string(m) + ".Popup").c_str(), {}).size();
        return listed;
    }
    static size_t Count(const std::string& text, const char* part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    CTempFolder m_folder;
};

// One bound of walk entries for the whole load, not one per menu: the first menus list the folder
// whole, the rest what remains, told once; the skin loads.
TEST_F(ManyFileMenus, ReadOneBoundOfEntriesForTheWholeLoad)
{
    const int64_t walkLimit = CSkinElementBudget::GetDefaultWalkLimit();
    CSkinElementBudget::SetDefaultWalkLimit(100);
    CBoxRecorder boxes;
    const bool loaded = LoadMenus(true, boxes);
    CSkinElementBudget::SetDefaultWalkLimit(walkLimit);
    ASSERT_TRUE(loaded) << boxes.All();
    EXPECT_EQ(Count(boxes.All(), "FILE_SELECT_MENU: the skin's file menus would read more than 100 "), 1u)
        << boxes.All();
    Open();
    const size_t listed = CountListed();
    EXPECT_GE(listed, size_t(2 * kFiles));
    EXPECT_LE(listed, 100u);
}

// What the menus keep of their scans counts in the skin's memory share; past it a scan stops,
// told once, and the skin does not load.
TEST_F(ManyFileMenus, WhatTheyKeepCountsInTheSkinsShare)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(LoadMenus(false, boxes)) << boxes.All();
    const uint64_t unscanned = m_skin->GetModel().GetMemoryShare()->GetUsed();
    ASSERT_TRUE(LoadMenus(true, boxes)) << boxes.All();
    Open();
    EXPECT_EQ(CountListed(), size_t(kMenus * kFiles));
    const uint64_t scanned = m_skin->GetModel().GetMemoryShare()->GetUsed();
    EXPECT_GE(scanned, unscanned + kMenus * kFiles * 300) << unscanned;

    const uint64_t limit = Core::CMemoryShare::GetDefaultLimit();
    Core::CMemoryShare::SetDefaultLimit(unscanned + (scanned - unscanned) / 2);
    const bool loaded = LoadMenus(true, boxes);
    Core::CMemoryShare::SetDefaultLimit(limit);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(Count(boxes.All(), "refused, the skin's objects would take more than"), 1u) << boxes.All();
}

TEST_F(SkinMenus, ASkinThatFailsToParseLeavesNoMenuBehind)
{
    // The parse stops inside the file menu: its sub-menu was never placed, and its items never linked.
    m_skin->SetShowMessages(false);
    EXPECT_FALSE(Load("<POPUP_MENU id=\"m\"><FILE_SELECT_MENU name=\"F\"><MENU_ITEM name=\"x\"></POPUP_MENU>",
                      "m.Popup"));
    m_skin->UnloadSkin();
}

} // namespace
