#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "appengine/actions/object_actions_support.h"
#include "appengine/ui/subskin_persistent.h"
#include "core/memory_share.h"
#include "core/message_log.h"
#include "gui/window_classes.h"
#include "system/shell.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/support/model_lookups.h"
#include "win32/window.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;

namespace {

class WindowBuilders : public ShownSkinTest
{
protected:
    double Value(const char* id)
    {
        auto* param = FindConstParamById(m_skin.GetObjects(), id, false);
        EXPECT_NE(param, nullptr) << id;
        return param ? param->GetValue() : -1;
    }

    CTempFolder m_folder;
};

TEST_F(WindowBuilders, WindowOptionBitsFollowTheirWords)
{
    using W = GUI::CGenericWindow;
    const uint32_t defaults =
        W::kEnableClose | W::kEnableMinimize | W::kEnableMaximize | W::kEnableSysMenu | W::kEnableTitlebar;
    struct Case
    {
        const char* attributes;
        uint32_t flags;
    };
    const Case cases[] = {
        {"", defaults},
        {"enable_close=\"0\"", defaults & ~W::kEnableClose},
        {"enable_close=\"no\"", defaults},
        {"borderless=\"1\" floating=\"true\"", defaults | W::kBorderless | W::kFloating},
        {"enable_resize=\"yes\"", defaults},
        {"enable_resize=\"true\" enable_titlebar=\"false\"",
         (defaults & ~W::kEnableTitlebar) | W::kEnableResize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        std::vector<SProbe> probes;
        CGUISkinWidget skin;
        AddProbe(skin, probes);
        ASSERT_TRUE(skin.LoadSkin(
            SkinOf(std::string("<WINDOW ") + c.attributes + "><PROBE/></WINDOW>").c_str(), 1.0, false));
        ASSERT_EQ(probes.size(), 1u);
        auto* window = dynamic_cast<GUI::CGenericWindow*>(probes[0].window);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->flags, c.flags);
        // The content is the WIDGET inside the window.
        EXPECT_NE(probes[0].parent, nullptr);
    }
}

// A WINDOW is a top-level window owned by the skin's window that opens with it: shown and placed
// as its attributes say, or, with "visible" false, unmade until the model shows it (centred over
// its owner); a close request hides it and keeps it; closing the skin's window takes it away.
TEST_F(WindowBuilders, WindowsOpenWithTheSkinAtTheirPlaceAndHideOnClose)
{
    std::vector<SProbe> probes;
    AddProbe(m_skin, probes);
    ASSERT_TRUE(m_skin.LoadSkin(
        SkinOf("<WINDOW id=\"w\" visible=\"true\" h_position=\"40\" v_position=\"30\" title=\"Extra\" "
               "width=\"60\" height=\"50\"><PROBE/></WINDOW>"
               "<WINDOW id=\"h\" visible=\"false\" width=\"40\" height=\"30\"><PROBE/></WINDOW>"
               "<PARAM_TEXT param_id=\"w.visible\"/><PARAM_TEXT param_id=\"w.h_position\"/>"
               "<PARAM_TEXT param_id=\"h.visible\"/>")
            .c_str(),
        1.0, false));
    ASSERT_EQ(probes.size(), 2u);
    GUI::IWindow* shown = probes[0].window;
    GUI::IWindow* hidden = probes[1].window;
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(shown->GetNativeHandle(), nullptr); // nothing native during the parse

    Show();
    ASSERT_NE(shown->GetNativeHandle(), nullptr);
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_EQ(shown->GetPosition(), Core::C2DPoint(40, 30));
    EXPECT_EQ(Win32::GetWindowLongPtrW(shown->GetNativeHandle(), Win32::GWL_STYLE) & Win32::WS_CHILD, 0);
    EXPECT_STREQ(shown->GetTitle(), "Extra");
    EXPECT_EQ(Value("w.visible"), 1.0);
    EXPECT_EQ(hidden->GetNativeHandle(), nullptr);
    EXPECT_EQ(Value("h.visible"), 0.0);

    // Closing hides: the window, its content and its objects stay.
    EXPECT_EQ(Win32::SendMessageW(shown->GetNativeHandle(), Win32::WM_CLOSE, 0, 0), 1);
    GUI::TestHelpers::Pump();
    ASSERT_NE(shown->GetNativeHandle(), nullptr);
    EXPECT_FALSE(shown->IsVisible());
    EXPECT_EQ(Value("w.visible"), 0.0);
    // A position set while hidden is used at the next showing.
    FindParamById(m_skin.GetObjects(), "w.h_position", false)->SetValue(70);
    FindParamById(m_skin.GetObjects(), "w.visible", false)->SetValue(1);
    GUI::TestHelpers::Pump();
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_EQ(shown->GetPosition(), Core::C2DPoint(70, 30));

    // Shown through the model, the other window is made then, centred over the skin's window.
    FindParamById(m_skin.GetObjects(), "h.visible", false)->SetValue(1);
    GUI::TestHelpers::Pump();
    ASSERT_NE(hidden->GetNativeHandle(), nullptr);
    EXPECT_TRUE(hidden->IsVisible());
    const Core::C2DPoint owner = m_window->GetPosition();
    const Core::C2DSize ownerSize = m_window->GetSize();
    const Core::C2DPoint placed = hidden->GetPosition();
    const Core::C2DSize size = hidden->GetSize();
    EXPECT_NEAR(placed.x + size.width / 2, owner.x + ownerSize.width / 2, 1);
    EXPECT_NEAR(placed.y + size.height / 2, owner.y + ownerSize.height / 2, 1);

    m_skin.DestroyNativeWindow();
    GUI::TestHelpers::Pump();
    EXPECT_EQ(shown->GetNativeHandle(), nullptr);
    EXPECT_EQ(hidden->GetNativeHandle(), nullptr);
}

// A window of a collection item leaves the skin's windows with the item: closing the editor later
// reaches only the windows still there.
TEST_F(WindowBuilders, AnItemsWindowLeavesTheSkinsWindowsWithTheItem)
{
    ASSERT_TRUE(m_skin.LoadSkin(SkinOf("<REQUIRED_OBJECTS object_ids=\"col.count\"/><ROW><COLLECTION id=\"col\" "
                                       "count=\"2\"><WINDOW width=\"40\" height=\"30\" visible=\"true\">"
                                       "<WIDGET/></WINDOW></COLLECTION></ROW>")
                                    .c_str(),
                                1.0, false));
    Show();
    FindParamById(m_skin.GetObjects(), "col.count", false)->SetValue(1);
    GUI::TestHelpers::Pump();
    m_skin.DestroyNativeWindow();
    GUI::TestHelpers::Pump();
    FindParamById(m_skin.GetObjects(), "col.count", false)->SetValue(2);
    m_skin.UnloadSkin();
}

// A skin loaded into a host that is already open opens its window with the native controls
// inside it.
TEST_F(WindowBuilders, AWindowLoadedIntoAnOpenHostOpensWithItsNativeContent)
{
    ASSERT_TRUE(m_skin.LoadSkin(SkinOf("<WIDGET/>").c_str(), 1.0, false));
    Show();
    std::vector<SProbe> probes;
    AddProbe(m_skin, probes);
    ASSERT_TRUE(m_skin.LoadSkin(SkinOf("<PARAM id=\"p\" min=\"0\" max=\"1\"/>"
                                       "<WINDOW width=\"60\" height=\"40\"><SYSTEM_PARAM_CHECKBOX "
                                       "param_id=\"p\" width=\"40\" height=\"12\"/><PROBE/></WINDOW>")
                                    .c_str(),
                                1.0, false));
    GUI::TestHelpers::Pump();
    ASSERT_EQ(probes.size(), 1u);
    const Win32::HWND window = probes[0].window->GetNativeHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(Win32::IsWindowVisible(window));
    EXPECT_NE(Win32::GetWindow(window, Win32::GW_CHILD), nullptr); // the check box
}

TEST_F(WindowBuilders, NestedSkinsLoadAfterTheEnclosingModelAndFollowTheirSwitch)
{
    const std::string inner = m_folder / "inner.xml";
    {
        std::ofstream file(inner);
        file << "<SKIN name=\"file\"><PARAM id=\"depth\" min=\"0\" max=\"1\"/></SKIN>";
    }
    ASSERT_TRUE(m_skin.LoadSkin(
        SkinOf("<STRING id=\"title\" exposed=\"true\" default=\"Outer\"/>"
               "<OUIML_WIDGET id=\"a\" innerOUIML=\"&lt;SKIN&gt;&lt;TEXT "
               "string_id=&quot;title&quot;/&gt;&lt;/SKIN&gt;\"/>"
               "<OUIML_WIDGET id=\"b\" load_enabled=\"false\" innerOUIML=\"&lt;SKIN/&gt;\"/>"
               "<OUIML_WIDGET id=\"c\" src=\"" +
               inner +
               "\" innerOUIML=\"&lt;SKIN/&gt;\"/>"
               "<OUIML_WIDGET id=\"d\"/>"
               "<PARAM_TEXT param_id=\"a.loaded\"/><PARAM_TEXT param_id=\"b.loaded\"/>"
               "<PARAM_TEXT param_id=\"b.load_enabled\"/><PARAM_TEXT param_id=\"c.loaded\"/>"
               "<PARAM_TEXT param_id=\"d.loaded\"/>"
               "<TEXT string_id=\"c.src\"/><TEXT string_id=\"c.innerOUIML\"/><TEXT string_id=\"d.src\"/>")
            .c_str(),
        1.0, false));
    EXPECT_EQ(Value("a.loaded"), 1.0); // it linked to the enclosing string
    EXPECT_EQ(Value("b.loaded"), 0.0);
    EXPECT_EQ(Value("c.loaded"), 1.0);
    EXPECT_EQ(Value("d.loaded"), 0.0);
    auto* cSrc = FindStringById(m_skin.GetObjects(), "c.src", false);
    ASSERT_NE(cSrc, nullptr);
    EXPECT_EQ(std::string(cSrc->GetValue()), inner);
    EXPECT_STREQ(FindStringById(m_skin.GetObjects(), "c.innerOUIML", false)->GetValue(), "");
    FindParamById(m_skin.GetObjects(), "b.load_enabled", false)->SetValue(1.0);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("b.loaded"), 1.0);
    // A source set through the model loads.
    FindStringById(m_skin.GetObjects(), "d.src", false)->SetValue(inner.c_str());
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("d.loaded"), 1.0);
}

// What a reset of the exposed objects gives: each source's default is the element's own text
// of its kind (so a path is never read as markup), and ".load_enabled"'s is off, whatever the
// element's switch says.
TEST_F(WindowBuilders, NestedSkinObjectsDefaultToTheElementsTextsAndLoadingOff)
{
    const std::string inner = m_folder / "inner.xml";
    std::ofstream(inner) << "<SKIN/>";
    std::string used;
    for (const char* id : {"a", "b", "c", "d"})
        for (const char* word : {".src;", ".innerOUIML;", ".load_enabled;"})
            used += std::string(id) + word;
    ASSERT_TRUE(m_skin.LoadSkin(SkinOf("<REQUIRED_OBJECTS object_ids=\"" + used +
                                       "\"/>"
                                       "<OUIML_WIDGET id=\"a\" innerOUIML=\"&lt;SKIN/&gt;\"/>"
                                       "<OUIML_WIDGET id=\"b\" src=\"" +
                                       inner +
                                       "\" innerOUIML=\"&lt;SKIN name='m'/&gt;\"/>"
                                       "<OUIML_WIDGET id=\"c\"/>"
                                       "<OUIML_WIDGET id=\"d\" load_enabled=\"false\"/>")
                                    .c_str(),
                                1.0, false));
    struct Case
    {
        const char* id;
        std::string src;
        const char* markup;
        double enabled;
    };
    const Case cases[] = {
        {"a", "", "<SKIN/>", 1}, {"b", inner, "<SKIN name='m'/>", 1}, {"c", "", "", 1}, {"d", "", "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string id = c.id;
        auto* src = FindStringById(m_skin.GetObjects(), (id + ".src").c_str(), false);
        auto* markup = FindStringById(m_skin.GetObjects(), (id + ".innerOUIML").c_str(), false);
        auto* enabled = FindParamById(m_skin.GetObjects(), (id + ".load_enabled").c_str(), false);
        ASSERT_TRUE(src && markup && enabled);
        EXPECT_EQ(std::string(src->GetInfo().GetDefault()), c.src);
        EXPECT_STREQ(markup->GetInfo().GetDefault(), c.markup);
        EXPECT_EQ(enabled->GetInfo().GetDefault(), 0.0);
        EXPECT_EQ(enabled->GetValue(), c.enabled);
    }
}

// A nested skin's collection grows after its load: its items are built with the nested load's
// parser, which stays until the nested skin unloads.
TEST_F(WindowBuilders, ANestedSkinsCollectionGrowsAfterItsLoad)
{
    ASSERT_TRUE(m_skin.LoadSkin(
        SkinOf("<PARAM id=\"n\" exposed=\"true\" min=\"0\" max=\"3\" default=\"1\"/>"
               "<OUIML_WIDGET id=\"a\" innerOUIML=\"&lt;SKIN&gt;&lt;ROW&gt;&lt;COLLECTION id='col' count='1'&gt;"
               "&lt;BOX width='5' height='5'/&gt;&lt;/COLLECTION&gt;&lt;/ROW&gt;"
               "&lt;PARAM_LINK from='n' to='col.count'/&gt;&lt;/SKIN&gt;\"/>"
               "<PARAM_TEXT param_id=\"a.loaded\"/>")
            .c_str(),
        1.0, false));
    EXPECT_EQ(Value("a.loaded"), 1.0);
    FindParamById(m_skin.GetObjects(), "n", false)->SetValue(3.0);
    GUI::TestHelpers::Pump();
    FindParamById(m_skin.GetObjects(), "n", false)->SetValue(0.0);
    FindParamById(m_skin.GetObjects(), "n", false)->SetValue(2.0);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("a.loaded"), 1.0);
    m_skin.UnloadSkin();
}

// The nested skin's state is saved with the outer skin's model state.
TEST_F(WindowBuilders, PersistentDataJoinsTheModelsPersistentObjects)
{
    const std::string nested = m_folder / "nested.xml";
    std::ofstream(nested) << "<SKIN/>";
    ASSERT_TRUE(m_skin.LoadSkin(SkinOf("<OUIML_WIDGET id=\"n\" persistent=\"true\" src=\"" + nested + "\"/>"
                                       "<OUIML_WIDGET id=\"m\" src=\"" + nested + "\"/>")
                                    .c_str(),
                                1.0, false));
    EXPECT_NE(Orlo::TestLookups::GetObject(m_skin.GetModel().GetPersistentObjects(), "n.persistent_data"),
              nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(m_skin.GetModel().GetPersistentObjects(), "m.persistent_data"),
              nullptr);
}

TEST_F(WindowBuilders, PersistentDataRestoresOnlyFilesOfTheSkinsFolders)
{
    const std::string declared = m_folder / "declared.xml";
    const std::string other = m_folder / "other.xml";
    for (const auto& [path, name] : {std::pair{declared, "declared"}, std::pair{other, "other"}}) {
        std::ofstream file(path);
        file << "<SKIN name=\"" << name << "\"/>";
    }
    CTempFolder elsewhere;
    const std::string foreign = elsewhere / "foreign.xml";
    {
        std::ofstream file(foreign);
        file << "<SKIN name=\"foreign\"/>";
    }
    ASSERT_TRUE(m_skin.LoadSkin(SkinOf("<OUIML_WIDGET id=\"n\" persistent=\"true\" src=\"" + declared +
                                       "\"/><TEXT string_id=\"n.src\"/>")
                                    .c_str(),
                                1.0, false));
    auto* data = FindCustomPropertyById(m_skin.GetObjects(), "n.persistent_data", false);
    ASSERT_NE(data, nullptr);
    auto* src = FindStringById(m_skin.GetObjects(), "n.src", false);
    ASSERT_NE(src, nullptr);
    struct Case
    {
        std::string path;
        std::string loaded;
    };
    for (const Case& c : {Case{other, other}, Case{foreign, declared}}) {
        SCOPED_TRACE(c.path);
        CSubSkinPersistentData restore;
        restore.src = c.path;
        data->SetValue(restore);
        GUI::TestHelpers::Pump();
        EXPECT_EQ(std::string(src->GetValue()), c.loaded);
    }
}

// A state restored again and again (a preset a skin's timer loads) naming the nested skin's other
// file reloaded it each time: those reloads count among the skin's, a few until the user acts.
TEST_F(WindowBuilders, RestoredPersistentDataCountsAmongTheSkinsReloads)
{
    const std::string files[2] = {m_folder / "a.xml", m_folder / "b.xml"};
    for (const std::string& path : files)
        std::ofstream(path) << "<SKIN/>";
    ASSERT_TRUE(m_skin.LoadSkin(
        SkinOf("<OUIML_WIDGET id=\"n\" persistent=\"true\" src=\"" + files[0] + "\"/><TEXT string_id=\"n.src\"/>")
            .c_str(),
        1.0, false));
    auto* data = FindCustomPropertyById(m_skin.GetObjects(), "n.persistent_data", false);
    auto* src = FindStringById(m_skin.GetObjects(), "n.src", false);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(src, nullptr);
    { const System::CUserGestureScope acted; }
    constexpr int kMax = GUIActions::CSkinReloadGate::kMaxUnattended;
    int reloads = 0;
    for (int i = 0; i < 2 * kMax; ++i) {
        const std::string before = src->GetValue();
        CSubSkinPersistentData restore;
        restore.src = before == files[0] ? files[1] : files[0];
        data->SetValue(restore);
        GUI::TestHelpers::Pump();
        reloads += std::string(src->GetValue()) != before;
    }
    EXPECT_EQ(reloads, kMax);
}

TEST_F(WindowBuilders, ANestedSkinNamingItselfIsRefusedWithAnError)
{
    const std::string self = m_folder / "self.xml";
    {
        std::ofstream file(self);
        file << "<SKIN><OUIML_WIDGET src=\"" << self << "\" show_messages=\"false\"/></SKIN>";
    }
    CBoxRecorder boxes;
    // The document is refused once, by name, instead of nesting itself without end.
    EXPECT_FALSE(m_skin.LoadSkin(self.c_str(), 1.0, true));
    ASSERT_FALSE(boxes.errors.empty());
    EXPECT_NE(boxes.errors[0].find("the skin includes itself"), std::string::npos) << boxes.All();
}

// A skin may size its WINDOW 16384 pixels a side, and the window's image of all of it took a
// gigabyte. It holds what the screen shows, in the skin's memory share with the window's paint
// buffers; past the share the window has none, said once in the skin's log, and its paints go on.
TEST_F(WindowBuilders, AHugeWindowHoldsWhatTheScreenShowsInTheSkinsShare)
{
    const int screenWidth = Win32::GetSystemMetrics(Win32::SM_CXSCREEN);
    const int screenHeight = Win32::GetSystemMetrics(Win32::SM_CYSCREEN);
    const uint64_t imageBytes = uint64_t(screenWidth) * uint64_t(screenHeight) * 4;
    const uint64_t defaultLimit = Core::CMemoryShare::GetDefaultLimit();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "past the share" : "within the share");
        Core::CMemoryShare::SetDefaultLimit(refused ? imageBytes / 2 : defaultLimit);
        CGUISkinWidget skin;
        std::vector<SProbe> probes;
        AddProbe(skin, probes);
        ASSERT_TRUE(skin.LoadSkin(
            SkinOf("<WINDOW visible=\"true\" width=\"16384\" height=\"16384\"><PROBE/></WINDOW>").c_str(),
            1.0, false));
        GUI::CGenericWindow editor;
        editor.flags = GUI::CGenericWindow::kBorderless;
        editor.SetSize({200, 150});
        ASSERT_TRUE(editor.Create(nullptr));
        ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(editor)));
        editor.SetVisible(true);
        GUI::TestHelpers::Pump();

        ASSERT_EQ(probes.size(), 1u);
        const Win32::HWND window = probes[0].window->GetNativeHandle();
        ASSERT_NE(window, nullptr);
        Win32::RECT client{};
        Win32::GetClientRect(window, &client);
        EXPECT_EQ(client.right, 16384);
        EXPECT_FALSE(Win32::GetUpdateRect(window, nullptr, Win32::FALSE)); // painted
        const uint64_t used = skin.GetModel().GetMemoryShare()->GetUsed();
        int told = 0;
        for (const CoreUtilities::CMessageEntry& entry : skin.GetLog().GetEntries())
            told += std::string(entry.text.GetString()).find("a window of ") == 0;
        if (refused) {
            EXPECT_LT(used, imageBytes / 2);
            EXPECT_EQ(Win32::Testing::GetBackingPixel(window, 0, 0), 0u);
            EXPECT_EQ(told, 1);
        } else {
            // The image and the content's paint buffer, both of the screen's part.
            EXPECT_GE(used, imageBytes);
            EXPECT_LE(used, 2 * imageBytes);
            EXPECT_EQ(Win32::Testing::GetBackingPixel(window, 0, 0), 0xFFF0F0F0u);
            EXPECT_EQ(Win32::Testing::GetBackingPixel(window, screenWidth - 1, screenHeight - 1),
                      0xFFF0F0F0u);
            EXPECT_EQ(told, 0);
        }

        skin.DestroyNativeWindow();
        editor.SetContent(nullptr, 0);
        editor.DestroyNativeWindow();
        GUI::TestHelpers::Pump();
    }
    Core::CMemoryShare::SetDefaultLimit(defaultLimit);
}

} // namespace
