#include "appengine/actions/file_dialog_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appengine/actions/object_file_actions.h"
#include "appengine/ui/gui_action_factories.h"
#include "core/dynamic_object.h"
#include "core/ownership.h"
#include "core/scope_tree.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "gui/file_dialogs.h"
#include "gui/gui_objects.h"
#include "gui/widget_adapter.h"
#include "system/shell.h"
#include "tests/appengine/modelactions/model_actions_test_support.h"
#include "tests/gui/fake_file_chooser_portal.h"
#include "tests/support/model_lookups.h"
#include "win32/window.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;

namespace {

std::string FileBytes(const std::string& path)
{
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// A dialog program that notes where it was asked to open ("--filename=...") and answers the
// file "answer" with the exit code in "exit" (1: cancelled).
struct FileDialogActions : testing::Test, ModelActionsTest::SModelHarness
{
    FileDialogActions()
    {
        script = folder / "dialog";
        std::ofstream(script)
            << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
               "for a; do case \"$a\" in --filename=*) echo \"${a#--filename=}\" > \"$d/start\";; "
               "esac; done\n"
               "cat \"$d/answer\" 2>/dev/null\nexit $(cat \"$d/exit\")\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        GUI::Dialogs::SetFileDialogProgram(script);
        GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
        RegisterGUIActionFactories(factory); // the UI elements handler's table
        folder.MakeFile("exit", "0");
        a = folder / "A";
        b = folder / "B";
        folder.MakeFolder("A");
        folder.MakeFolder("B/Presets");
        path = AddString("path", "");
        name = AddString("name", "");
        root = AddParam("root", 5);
        result = AddParam("result", 5);
    }
    ~FileDialogActions() override
    {
        model.Clear();
        GUI::Dialogs::SetFileDialogProgram("");
        GUI::Dialogs::SetFileDialogPortalBus("");
    }
    CCaptureString* AddString(const char* id, const char* value)
    {
        auto* string = new CCaptureString(value);
        model.AddString(id, string, nullptr, 1);
        return string;
    }
    CCaptureParam* AddParam(const char* id, double value)
    {
        auto* param = new CCaptureParam;
        param->GetEditableInfo().SetMin(-1);
        param->GetEditableInfo().SetMax(10);
        param->SetValue(value);
        model.AddParam(id, param, nullptr, 1);
        return param;
    }
    // Runs the action answering with the chosen path ("" cancels); the start path it was given.
    std::string Choose(const char* id, const std::string& chosen)
    {
        std::filesystem::remove(folder / "start");
        folder.MakeFile("exit", chosen.empty() ? "1" : "0");
        folder.MakeFile("answer", chosen + "\n");
        Action(id)->Execute();
        std::stringstream start;
        start << std::ifstream(folder / "start").rdbuf();
        std::string text = start.str();
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    std::string Roots() const { return " root_path='" + a + ";" + b + "'"; }
    std::string Linked() const
    {
        return " file_path_string_id='path' file_name_string_id='name' root_path_index_param_id='root' "
               "result_param_id='result'";
    }

    std::string script, a, b;
    CCaptureString* path;
    CCaptureString* name;
    CCaptureParam* root;
    CCaptureParam* result;
};

} // namespace

// A relative current file is found under the root whose folder exists; the choice is written
// relative to the root holding it, or absolute with -1 outside every root.
TEST_F(FileDialogActions, OpenFindsTheCurrentFileUnderTheRootsAndWritesTheChoiceRelative)
{
    ASSERT_TRUE(Parse("<ACTION type='DisplayFileOpenDialog' id='open' file_types='*.preset'" + Linked() +
                      Roots() + "/>"))
        << testing::PrintToString(Messages(0));
    folder.MakeFile("B/Presets/B.preset");
    folder.MakeFile("elsewhere.preset");
    path->SetValue("Presets\\A.preset");
    EXPECT_EQ(Choose("open", b + "/Presets/B.preset"), b + "/Presets/A.preset");
    EXPECT_STREQ(path->GetValue(), "Presets/B.preset");
    EXPECT_STREQ(name->GetValue(), "B");
    EXPECT_EQ(root->GetValue(), 1);
    EXPECT_EQ(result->GetValue(), 1);

    Choose("open", folder / "elsewhere.preset");
    EXPECT_EQ(std::string(path->GetValue()), folder / "elsewhere.preset");
    EXPECT_EQ(root->GetValue(), -1);

    // An open dialog refuses a file that does not exist, in a box (Enter answers it): nothing
    // chosen.
    const Orlo::Win32::WatchId enter = Orlo::Win32::WatchTimer(50, [] {
        Orlo::Win32::Testing::InjectKey(0xFF0D, true);
        Orlo::Win32::Testing::InjectKey(0xFF0D, false);
    });
    Choose("open", b + "/Presets/missing.preset");
    Orlo::Win32::Unwatch(enter);
    EXPECT_EQ(std::string(path->GetValue()), folder / "elsewhere.preset");
    EXPECT_EQ(result->GetValue(), 0);

    // Cancel changes nothing but the result.
    result->SetValue(1);
    Choose("open", "");
    EXPECT_EQ(std::string(path->GetValue()), folder / "elsewhere.preset");
    EXPECT_EQ(result->GetValue(), 0);
}

// Without a known file, a save proposes the default folder (created) joined with the name
// string; a name typed without extension gets the first file type's.
TEST_F(FileDialogActions, SaveProposesTheNameInTheDefaultFolderAndAddsTheExtension)
{
    const std::string made = folder / "made/here";
    ASSERT_TRUE(
        Parse("<ACTION type='DisplayFileSaveDialog' id='save' file_types='*.preset;*.xml' default_path='" +
              made + "'" + Linked() + Roots() + "/>"));
    name->SetValue("My Sound");
    EXPECT_EQ(Choose("save", made + "/Mine"), made + "/My Sound");
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_STREQ(path->GetValue(), (made + "/Mine.preset").c_str());
    EXPECT_STREQ(name->GetValue(), "Mine");
    EXPECT_EQ(root->GetValue(), -1);

    // Without default folder: the preferred root; a path whose folder is missing keeps its name.
    model.Clear();
    path = AddString("path", "Nowhere/Old.preset");
    name = AddString("name", "");
    root = AddParam("root", 1);
    result = AddParam("result", 0);
    ASSERT_TRUE(Parse("<ACTION type='DisplayFileSaveDialog' id='save' file_types='*.preset'" + Linked() +
                      Roots() + "/>"));
    EXPECT_EQ(Choose("save", b + "/New"), b + "/Old.preset");
    EXPECT_STREQ(path->GetValue(), "New.preset");
    EXPECT_EQ(root->GetValue(), 1);
}

// Without a path string the dialog opens where the system chooses: "default_path" and the
// name string are ignored.
TEST_F(FileDialogActions, WithoutAPathStringTheDefaultFolderIsIgnored)
{
    const std::string made = folder / "never";
    ASSERT_TRUE(Parse("<ACTION type='DisplayFileSaveDialog' id='save' file_name_string_id='name' "
                      "result_param_id='result' default_path='" +
                      made + "'/>"));
    name->SetValue("Proposal");
    EXPECT_EQ(Choose("save", folder / "x"), "");
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_STREQ(name->GetValue(), "x");
    EXPECT_EQ(result->GetValue(), 1);
}

// A skin's dialog belongs to the skin's top-level window (inside a host, the host's, which the
// dialog program attaches to), so that a click on the host does not send it behind; without a
// "title" (or with an empty one) it gets the system's title, not none and not the program's name.
TEST_F(FileDialogActions, DialogsBelongToTheSkinsTopLevelWindowAndAreNamed)
{
    using namespace Orlo::Win32;
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\nexit 1\n";
    const uint32_t hostId = 0x6200001, viewId = 0x6200002;
    Testing::SetFakeForeignWindow(hostId, {100, 50, 500, 350}, 0, true);
    Testing::SetFakeForeignWindow(viewId, {110, 80, 410, 280}, hostId, true);
    WNDCLASSEXW plain{};
    plain.cbSize = sizeof plain;
    plain.lpfnWndProc = DefWindowProcW;
    plain.lpszClassName = u"FileDialogActionsEditor";
    RegisterClassExW(&plain);
    const HWND editor = CreateEmbeddedWindow(viewId, u"FileDialogActionsEditor", WS_VISIBLE, 100, 100, nullptr);
    ASSERT_NE(editor, nullptr);
    const HWND skin = CreateWindowExW(0, u"FileDialogActionsEditor", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50,
                                      editor, nullptr, nullptr, nullptr);
    ASSERT_NE(skin, nullptr);
    auto widget = std::make_unique<Runtime::CDynamicObject>();
    widget->AddChild(new Core::TOwnership<GUI::IWidget>(GUI::GetWidgetForWindow(skin), 0), GUI::kWidgetInterfaceId);
    model.GetObjects().Add("orloUI.widget", widget.release(), 1);
    const struct
    {
        const char* action;
        const char* attributes;
        const char* title;
    } cases[] = {
        {"DisplayFileOpenDialog", "", "--title=Open File"},
        {"DisplayFileSaveDialog", "title=''", "--title=Save File"},
        {"DisplayFileOpenDialog", "title='Load Preset'", "--title=Load Preset"},
        {"DisplayFolderSelectDialog", "", "--title=Select Folder"},
        {"DisplayObjectSaveDialog", "object_id='result' title=''", "--title=Save File"},
        {"DisplayObjectLoadDialog", "object_id='result'", "--title=Open File"},
    };
    std::string document;
    for (size_t i = 0; i < std::size(cases); ++i)
        document += "<ACTION id='d" + std::to_string(i) + "' type='" + cases[i].action + "' " + cases[i].attributes +
                    "/>";
    ASSERT_TRUE(Parse(document)) << testing::PrintToString(Messages(0));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].action) + " " + cases[i].attributes);
        std::filesystem::remove(folder / "args");
        {
            const System::CUserGestureScope click;
            Action(("d" + std::to_string(i)).c_str())->Execute();
        }
        std::vector<std::string> args;
        std::ifstream file(folder / "args");
        for (std::string line; std::getline(file, line);)
            args.push_back(line);
        ASSERT_GE(args.size(), 2u);
        EXPECT_EQ(args[0], "--attach=" + std::to_string(hostId));
        EXPECT_EQ(std::count(args.begin(), args.end(), cases[i].title), 1) << testing::PrintToString(args);
    }
    model.Clear();
    DestroyWindow(editor);
    Testing::DestroyFakeForeignWindow(viewId);
    Testing::DestroyFakeForeignWindow(hostId);
}

TEST_F(FileDialogActions, MissingObjectsFailTheConnection)
{
    EXPECT_FALSE(Parse("<ACTION type='DisplayFileOpenDialog' id='open' file_path_string_id='nothing'/>"));
    bool reported = false;
    for (const auto& text : Messages(0))
        reported = reported || text.find("nothing") != std::string::npos;
    EXPECT_TRUE(reported) << testing::PrintToString(Messages(0));
}

TEST_F(FileDialogActions, FolderSelectStartsAtTheResolvedFolderAndWritesItRelative)
{
    ASSERT_TRUE(Parse("<ACTION type='DisplayFolderSelectDialog' id='pick' file_path_string_id='path'" +
                      Roots() + "/>"));
    path->SetValue("Presets");
    folder.MakeFolder("A/Other");
    EXPECT_EQ(Choose("pick", a + "/Other"), b + "/Presets/");
    EXPECT_STREQ(path->GetValue(), "Other");
    Choose("pick", "");
    EXPECT_STREQ(path->GetValue(), "Other");
}

namespace {

constexpr Orlo::Win32::UINT kRunScript = Orlo::Win32::WM_APP + 10;
std::function<void()> g_whileOpen;

Orlo::Win32::LRESULT ScriptProc(Orlo::Win32::HWND window, Orlo::Win32::UINT message,
                                Orlo::Win32::WPARAM wParam, Orlo::Win32::LPARAM lParam)
{
    if (message == kRunScript && g_whileOpen)
        g_whileOpen();
    return Orlo::Win32::DefWindowProcW(window, message, wParam, lParam);
}

// A hidden window whose kRunScript message runs g_whileOpen inside the dialog's message loop.
Orlo::Win32::HWND MakeScriptRunner()
{
    using namespace Orlo::Win32;
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = ScriptProc;
    c.lpszClassName = u"FileActionScript";
    RegisterClassExW(&c);
    return CreateWindowExW(0, u"FileActionScript", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

// Runs the action; inside its dialog's loop whileOpen runs, then the action is deleted or
// disconnected.
void EndUnderItsDialog(Orlo::Win32::HWND runner, std::unique_ptr<CBaseCustomAction>& action, bool deleted,
                       const std::function<void()>& whileOpen)
{
    CBaseCustomAction* running = action.get();
    g_whileOpen = [&] {
        whileOpen();
        if (deleted)
            action.reset();
        else
            running->Disconnect();
    };
    Orlo::Win32::PostMessageW(runner, kRunScript, 0, 0);
    running->Execute();
    g_whileOpen = nullptr;
}

} // namespace

// Disconnected while its dialog is open (the skin going away): the answer that comes later
// writes nothing.
TEST_F(FileDialogActions, AnAnswerAfterADisconnectWritesNothing)
{
    using namespace Orlo::Win32;
    ASSERT_TRUE(Parse(""));
    Containers::CNamedAttributes attributes;
    attributes.SetValue("file_path_string_id", "path");
    attributes.SetValue("file_name_string_id", "name");
    attributes.SetValue("result_param_id", "result");
    attributes.SetValue("root_path_index_param_id", "root");
    GUIActions::CLaunchFileOpenDialogAction action(attributes);
    CLinkAppModel view(factory, Orlo::TestLookups::STestLink::LinkKey());
    ASSERT_TRUE(action.Connect(view));

    HWND runner = MakeScriptRunner();
    ASSERT_TRUE(runner);
    bool ran = false;
    g_whileOpen = [&] {
        ran = true;
        action.Disconnect();
    };
    PostMessageW(runner, kRunScript, 0, 0);
    folder.MakeFile("chosen.preset");
    std::ofstream(script) << "#!/bin/sh\nsleep 0.3\necho \"$(dirname \"$0\")/chosen.preset\"\n";
    action.Execute();
    g_whileOpen = nullptr;
    DestroyWindow(runner);
    EXPECT_TRUE(ran);
    EXPECT_STREQ(path->GetValue(), "");
    EXPECT_STREQ(name->GetValue(), "");
    EXPECT_EQ(result->GetValue(), 5);
    EXPECT_EQ(root->GetValue(), 5);
}

// Disconnected or deleted while its dialog program runs: the program ends at once (it never gets
// to answer) and the action writes nothing. An Execute re-entered meanwhile opens no second dialog.
// The object file dialogs end the same way: nothing saved or loaded, no result written.
TEST_F(FileDialogActions, ADisconnectOrDeletionEndsTheOpenDialogProgram)
{
    using namespace Orlo::Win32;
    ASSERT_TRUE(Parse(""));
    HWND runner = MakeScriptRunner();
    ASSERT_TRUE(runner);
    folder.MakeFile("chosen.preset", "<Export/>");
    std::ofstream(script) << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nsleep 30\ntouch \"$d/finished\"\n"
                             "echo \"$d/chosen.preset\"\n";
    Containers::CNamedAttributes attributes;
    attributes.SetValue("file_path_string_id", "path");
    attributes.SetValue("object_id", "path");
    attributes.SetValue("result_param_id", "result");
    enum EKind
    {
        kFile,
        kFolder,
        kObjectSave,
        kObjectLoad
    };
    for (const EKind kind : {kFile, kFolder, kObjectSave, kObjectLoad}) {
        for (const bool deleted : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (deleted ? ", deleted" : ""));
            std::unique_ptr<CBaseCustomAction> action;
            if (kind == kFolder)
                action = std::make_unique<GUIActions::CLaunchFolderSelectDialogAction>(attributes);
            else if (kind == kObjectSave)
                action = std::make_unique<GUIActions::CLaunchObjectSaveDialogAction>(attributes);
            else if (kind == kObjectLoad)
                action = std::make_unique<GUIActions::CLaunchObjectLoadDialogAction>(attributes);
            else
                action = std::make_unique<GUIActions::CLaunchFileOpenDialogAction>(attributes);
            CLinkAppModel view(factory, Orlo::TestLookups::STestLink::LinkKey());
            ASSERT_TRUE(action->Connect(view));
            CBaseCustomAction* running = action.get();
            // Re-entered under its own dialog: ignored (a second program would run its 30 s here
            // and leave "finished").
            EndUnderItsDialog(runner, action, deleted, [&] { running->Execute(); });
            EXPECT_FALSE(std::filesystem::exists(folder / "finished"));
            EXPECT_STREQ(path->GetValue(), "");
            EXPECT_EQ(result->GetValue(), 5);
            EXPECT_EQ(FileBytes(folder / "chosen.preset"), "<Export/>");
        }
    }
    DestroyWindow(runner);
}

// The item of a dialog's action retires while the dialog is up (its scope stops): the dialog
// program ends as a cancel, nothing is written, saved or loaded, and no dialog opens while the
// item is retired; back, the dialog answers.
TEST_F(FileDialogActions, AStopOfItsScopeEndsTheOpenDialogAsCancelled)
{
    using namespace Orlo::Win32;
    ASSERT_TRUE(Parse(""));
    HWND runner = MakeScriptRunner();
    ASSERT_TRUE(runner);
    std::ofstream(script) << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\ntouch \"$d/started\"\nsleep 0.5\n"
                             "echo \"$d/chosen.preset\"\n";
    Containers::CNamedAttributes attributes;
    attributes.SetValue("file_path_string_id", "path");
    attributes.SetValue("object_id", "path");
    attributes.SetValue("result_param_id", "result");
    enum EKind
    {
        kFile,
        kFolder,
        kObjectSave,
        kObjectLoad
    };
    for (const EKind kind : {kFile, kFolder, kObjectSave, kObjectLoad}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        folder.MakeFile("chosen.preset", "<Export/>");
        Core::CScope item;
        std::unique_ptr<CBaseCustomAction> action;
        {
            const Core::CBuildingScope building(&item);
            if (kind == kFolder)
                action = std::make_unique<GUIActions::CLaunchFolderSelectDialogAction>(attributes);
            else if (kind == kObjectSave)
                action = std::make_unique<GUIActions::CLaunchObjectSaveDialogAction>(attributes);
            else if (kind == kObjectLoad)
                action = std::make_unique<GUIActions::CLaunchObjectLoadDialogAction>(attributes);
            else
                action = std::make_unique<GUIActions::CLaunchFileOpenDialogAction>(attributes);
        }
        CLinkAppModel view(factory, Orlo::TestLookups::STestLink::LinkKey());
        ASSERT_TRUE(action->Connect(view));
        g_whileOpen = [&] { item.Suspend(); };
        PostMessageW(runner, kRunScript, 0, 0);
        action->Execute();
        g_whileOpen = nullptr;
        EXPECT_STREQ(path->GetValue(), "");
        EXPECT_EQ(result->GetValue(), 5);
        EXPECT_EQ(FileBytes(folder / "chosen.preset"), "<Export/>");
        std::filesystem::remove(folder / "started");
        action->Execute();
        EXPECT_FALSE(std::filesystem::exists(folder / "started"));
        item.Resume();
        if (kind == kFile || kind == kObjectSave) {
            action->Execute();
            EXPECT_EQ(result->GetValue(), 1);
            if (kind == kObjectSave) {
                EXPECT_NE(FileBytes(folder / "chosen.preset"), "<Export/>");
            }
            result->SetValue(5);
        }
        action->Disconnect();
        path->SetValue("");
    }
    DestroyWindow(runner);
}

// The desktop portal's chooser ends the same way: its request is closed and nothing is written.
TEST_F(FileDialogActions, ADisconnectOrDeletionClosesTheOpenPortalDialog)
{
    using namespace Orlo::Win32;
    CFakeFileChooserPortal portal;
    if (portal.Address().empty())
        GTEST_SKIP() << "dbus-daemon could not be started";
    ASSERT_TRUE(portal.Start());
    GUI::Dialogs::SetFileDialogPortalBus(portal.Address());
    ASSERT_TRUE(Parse(""));
    HWND runner = MakeScriptRunner();
    ASSERT_TRUE(runner);
    Containers::CNamedAttributes attributes;
    attributes.SetValue("file_path_string_id", "path");
    attributes.SetValue("result_param_id", "result");
    const auto closes = [&portal] {
        size_t count = 0;
        for (const auto& call : portal.Calls())
            count += call.method == "Close";
        return count;
    };
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "disconnected");
        CFakeFileChooserPortal::SReply held;
        held.hold = true;
        portal.Script({held});
        std::unique_ptr<CBaseCustomAction> action =
            std::make_unique<GUIActions::CLaunchFileOpenDialogAction>(attributes);
        CLinkAppModel view(factory, Orlo::TestLookups::STestLink::LinkKey());
        ASSERT_TRUE(action->Connect(view));
        const size_t asked = portal.Calls().size();
        const size_t closed = closes();
        EndUnderItsDialog(runner, action, deleted, [&] {
            // Once the portal has the call, its dialog is up.
            for (int i = 0; i < 400 && portal.Calls().size() == asked; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        for (int i = 0; i < 400 && closes() == closed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(closes(), closed + 1);
        EXPECT_STREQ(path->GetValue(), "");
        EXPECT_EQ(result->GetValue(), 5);
    }
    DestroyWindow(runner);
}
