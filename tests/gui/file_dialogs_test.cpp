#include "gui/file_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../system/temp_folder.h"
#include "fake_file_chooser_portal.h"
#include "gui/widget.h"
#include "gui/widget_adapter.h"
#include "gui/window_classes.h"
#include "gui_test_helpers.h"
#include "win32/window_driver.h"

using namespace Orlo::GUI::Dialogs;
using Orlo::GUI::TestHelpers::CFunction;

using CArgs = std::vector<std::string>;

TEST(FileDialogs, ArgumentsCarryFiltersTitleStartAndOverwriteRules)
{
    CFileSaveDialog save;
    save.AddFileType("Skin Files (*.xml)", "*.xml");
    save.AddFileType("Presets", "*.preset;*.fxp");
    save.SetTitle("Save Skin");
    save.SetInitialDirectory("/home/u/Skins/");
    EXPECT_EQ(save.BuildArguments("/usr/bin/zenity"),
              (CArgs{"/usr/bin/zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Save Skin",
                     "--filename=/home/u/Skins/", "--file-filter=Skin Files (*.xml) | *.xml",
                     "--file-filter=Presets | *.preset *.fxp"}));
    EXPECT_EQ(save.BuildArguments("/usr/bin/kdialog"),
              (CArgs{"/usr/bin/kdialog", "--getsavefilename", "/home/u/Skins/",
                     "*.xml|Skin Files (*.xml)\n*.preset *.fxp|Presets", "--title", "Save Skin"}));

    // No file types: no filter at all; the file name wins over the folder. Without a title of
    // its own the dialog is not named after the program ("zenity").
    CFileOpenDialog open;
    open.SetInitialDirectory("/home/u");
    open.SetFileName("/home/u/a b;rm -rf x.xml");
    EXPECT_EQ(open.BuildArguments("zenity"), (CArgs{"zenity", "--file-selection", "--title=Open File",
                                                    "--filename=/home/u/a b;rm -rf x.xml"}));
    // A file name ending in a separator is a folder: the dialog opens inside it.
    open.SetFileName("/home/u/./Presets/");
    EXPECT_EQ(open.BuildArguments("zenity"),
              (CArgs{"zenity", "--file-selection", "--title=Open File", "--filename=/home/u/Presets/"}));
    EXPECT_EQ(open.BuildPortalRequest().currentFolder, "/home/u/Presets");
    open.SetTitle(nullptr);
    open.SetFileName(nullptr);
    open.SetInitialDirectory(nullptr);
    EXPECT_EQ(open.BuildArguments("kdialog"),
              (CArgs{"kdialog", "--getopenfilename", ".", "--title", "Open File"}));
    CFileSaveDialog untitledSave;
    EXPECT_EQ(untitledSave.BuildArguments("zenity"),
              (CArgs{"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Save File"}));
    // An empty title is none: a skin's dialog without "title" is not left nameless.
    untitledSave.SetTitle("");
    EXPECT_EQ(untitledSave.BuildArguments("kdialog"),
              (CArgs{"kdialog", "--getsavefilename", ".", "--title", "Save File"}));
    EXPECT_EQ(untitledSave.BuildPortalRequest().title, "Save File");

    // Bundles are picked as folders, with no filter, which would hide the folders on the way.
    CFileOpenDialog bundles;
    bundles.SetTitle("Open VST3");
    bundles.AddFileType("VST3", "*.vst3");
    bundles.SetBundleExtension(".vst3");
    bundles.SetInitialDirectory("/home/u/.vst3");
    EXPECT_EQ(bundles.BuildArguments("zenity"), (CArgs{"zenity", "--file-selection", "--directory",
                                                       "--title=Open VST3", "--filename=/home/u/.vst3/"}));
    EXPECT_EQ(bundles.BuildArguments("kdialog"),
              (CArgs{"kdialog", "--getexistingdirectory", "/home/u/.vst3/", "--title", "Open VST3"}));
    const Orlo::GUI::Platform::SFileChooserRequest request = bundles.BuildPortalRequest();
    EXPECT_TRUE(request.directory);
    EXPECT_TRUE(request.filters.empty());
    EXPECT_FALSE(open.BuildPortalRequest().directory);
}

// An answer is a full path: of an existing file to open, in an existing folder to save. What
// is wrong with another answer is said.
TEST(FileDialogs, ChoicesGetTheDefaultExtensionAndMustNameAUsableFile)
{
    CTempFolder temp;
    temp.MakeFile("there.xml");
    temp.MakeFolder("sub");
    CFileSaveDialog save;
    save.SetDefaultExtension("xml");
    CFileOpenDialog open;
    CFileOpenDialog openAny;
    openAny.SetFileMustExist(false);
    temp.MakeFolder("Gain.vst3/Contents/x86_64-linux");
    temp.MakeFile("File.vst3");
    temp.MakeFolder("sub/.vst3");
    CFileOpenDialog bundle;
    bundle.SetBundleExtension(".vst3");
    const struct
    {
        const CFileDialog* dialog;
        std::string answer;
        std::string chosen;
        const char* why; // the start of the reason; null: none
    } cases[] = {
        {&save, temp / "skin", temp / "skin.xml", nullptr},
        {&save, temp / "skin.v2", temp / "skin.v2", nullptr},
        {&save, "", "", nullptr}, // nothing chosen
        {&save, "(zenity:14848): dconf-WARNING **: failed", "",
         "The file dialog did not answer with a file's"},
        {&save, temp / "missing/skin", "", "The folder to save in does not exist:\n"},
        {&save, temp / "sub", "", "This is a folder, not a file:\n"},
        {&save, temp / "sub/", "", "This is a folder, not a file:\n"},
        {&open, temp / "there.xml", temp / "there.xml", nullptr},
        {&open, temp / "missing.xml", "", "This is not an existing file:\n"},
        {&open, temp / "sub", "", "This is not an existing file:\n"},
        {&open, "there.xml", "", "The file dialog did not answer with a file's"},
        {&openAny, temp / "missing.xml", temp / "missing.xml", nullptr},
        {&bundle, temp / "Gain.vst3", temp / "Gain.vst3", nullptr},
        {&bundle, temp / "Gain.vst3/", temp / "Gain.vst3", nullptr},
        // What a folder chooser answers for a bundle's path typed into it, and paths inside it.
        {&bundle, temp / "Gain.vst3/Contents", temp / "Gain.vst3", nullptr},
        {&bundle, temp / "Gain.vst3/Contents/x86_64-linux/", temp / "Gain.vst3", nullptr},
        {&bundle, temp / "Gain.vst3/Contents/Missing", temp / "Gain.vst3", nullptr},
        {&bundle, temp / "File.vst3", "", "This is not a .vst3 bundle:\n"},
        {&bundle, temp / "sub", "", "This is not a .vst3 bundle:\n"},
        {&bundle, temp / "sub/.vst3", "", "This is not a .vst3 bundle:\n"},
        {&bundle, temp / "Missing.vst3", "", "This is not a .vst3 bundle:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::string why;
        EXPECT_EQ(c.dialog->AcceptChoice(c.answer, &why), c.chosen);
        if (c.why)
            EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
        else
            EXPECT_EQ(why, "");
    }
}

// A script stands in for the dialog program: it logs its arguments and answers from files.
TEST(FileDialogs, RunAnswersFromTheDialogProgramAndCancelIsSilent)
{
    CTempFolder temp;
    const std::string script = temp / "dialog";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/log\"\n"
                             "cat \"$(dirname \"$0\")/answer\" 2>/dev/null\n"
                             "exit $(cat \"$(dirname \"$0\")/exit\")\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    SetFileDialogProgram(script);
    SetFileDialogPortalBus(kNoFileDialogPortal);

    temp.MakeFile("answer", temp / "new skin\n");
    temp.MakeFile("exit", "0");
    CFileSaveDialog save;
    save.SetDefaultExtension("xml");
    save.AddFileType("Skin Files (*.xml)", "*.xml");
    char* path = nullptr;
    ASSERT_TRUE(save.Run(nullptr, path));
    const std::unique_ptr<char[]> owned(path);
    EXPECT_EQ(std::string(path), temp / "new skin.xml");
    std::stringstream log;
    log << std::ifstream(temp / "log").rdbuf();
    EXPECT_EQ(log.str(), "--file-selection\n--save\n--confirm-overwrite\n--title=Save "
                         "File\n--file-filter=Skin Files (*.xml) | *.xml\n");

    temp.MakeFile("exit", "1");
    CFileOpenDialog open;
    EXPECT_FALSE(open.Run(nullptr, path));
    EXPECT_EQ(path, nullptr);
    SetFileDialogProgram("");
    SetFileDialogPortalBus("");
}

// zenity found on PATH prints GLib and dconf warnings on standard error before and after its
// answer: they are never taken for the chosen file. It is made transient for the host's
// top-level window that holds the editor.
TEST(FileDialogs, WarningsOnStandardErrorAreNoAnswerAndTheDialogAttachesToTheHost)
{
    CTempFolder temp;
    temp.MakeFolder("bin");
    const std::string script = temp / "bin/zenity";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/log\"\n"
                             "echo '(zenity:14848): dconf-WARNING **: failed to commit changes to dconf' >&2\n"
                             "cat \"$(dirname \"$0\")/answer\"\n"
                             "echo '(zenity:14848): Gtk-WARNING **: cannot open display' >&2\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (temp / "bin:" + savedPath).c_str(), 1);
    SetFileDialogProgram("");
    SetFileDialogPortalBus(kNoFileDialogPortal);
    temp.MakeFile("preset.fxp");

    temp.MakeFile("bin/answer", temp / "preset.fxp\n");
    CFileOpenDialog open;
    char* path = nullptr;
    ASSERT_TRUE(open.Run(nullptr, path));
    std::unique_ptr<char[]> owned(path);
    EXPECT_EQ(std::string(path), temp / "preset.fxp");

    temp.MakeFile("bin/answer", temp / "new preset\n");
    CFileSaveDialog save;
    save.SetDefaultExtension("fxp");
    ASSERT_TRUE(save.Run(nullptr, path));
    owned.reset(path);
    EXPECT_EQ(std::string(path), temp / "new preset.fxp");

    // The editor inside a host's window: the dialog attaches to the host's top-level window.
    const uint32_t hostId = 0x6100001, viewId = 0x6100002;
    Orlo::Win32::Testing::SetFakeForeignWindow(hostId, {100, 50, 500, 350}, 0, true);
    Orlo::Win32::Testing::SetFakeForeignWindow(viewId, {110, 80, 410, 280}, hostId, true);
    Orlo::Win32::WNDCLASSEXW plain{};
    plain.cbSize = sizeof plain;
    plain.lpfnWndProc = Orlo::Win32::DefWindowProcW;
    plain.lpszClassName = u"FileDialogsEditor";
    Orlo::Win32::RegisterClassExW(&plain);
    const Orlo::Win32::HWND editor =
        Orlo::Win32::CreateEmbeddedWindow(viewId, u"FileDialogsEditor", Orlo::Win32::WS_VISIBLE, 100, 100, nullptr);
    ASSERT_NE(editor, nullptr);
    std::string answer;
    EXPECT_TRUE(RunChooser(editor, {}, [](const std::string& program) { return CArgs{program, "--file-selection"}; },
                           "none", answer));
    EXPECT_EQ(answer, temp / "new preset");
    std::stringstream log;
    log << std::ifstream(temp / "bin/log").rdbuf();
    EXPECT_EQ(log.str(), "--attach=" + std::to_string(hostId) + "\n--file-selection\n");
    Orlo::Win32::Testing::DestroyFakeForeignWindow(viewId);
    Orlo::Win32::Testing::DestroyFakeForeignWindow(hostId);
    Orlo::GUI::TestHelpers::Pump();

    setenv("PATH", savedPath.c_str(), 1);
    SetFileDialogPortalBus("");
}

TEST(FileDialogs, OnlyLocalFileUrisBecomePaths)
{
    const struct
    {
        const char* uri;
        const char* path; // null: refused
    } cases[] = {
        {"file:///home/u/a%20b%3Bc.xml", "/home/u/a b;c.xml"},
        {"FILE://localhost/x/%C3%A9t%c3%a9", "/x/\xC3\xA9t\xC3\xA9"}, // escaped UTF-8 stays bytes
        {"file:/single/slash", "/single/slash"},
        {"file://otherhost/x", nullptr},
        {"file://localhost.evil/x", nullptr},
        {"sftp://host/x.xml", nullptr},
        {"https://host/x.xml", nullptr},
        {"file:relative/x", nullptr},
        {"file:///a%2", nullptr},   // a cut escape
        {"file:///a%zz", nullptr},  // not hex
        {"file:///a%00b", nullptr}, // a zero byte would cut the path
        {"file:///a#frag", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string path = "stale";
        EXPECT_EQ(FileUriToPath(c.uri, path), c.path != nullptr);
        EXPECT_EQ(path, c.path ? c.path : "");
    }
}

namespace {

class COwnerWindow final : public Orlo::GUI::CFrameWindow
{
};

class CChild final : public Orlo::GUI::CWidget
{
public:
    bool CreateInWidget(Orlo::GUI::IWidget& parent) override { return CreateChildWindowIn(parent, true, false, 0); }
};

} // namespace

// The desktop portal answers from a script on a private bus; the dialog program, a script that
// leaves a log when it runs, is the fallback.
class FileDialogPortal : public testing::Test
{
protected:
    void SetUp() override
    {
        if (m_portal.Address().empty())
            GTEST_SKIP() << "dbus-daemon could not be started";
        const std::string script = m_temp / "dialog";
        std::ofstream(script) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n"
                                 "cat \"$(dirname \"$0\")/answer\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        m_temp.MakeFile("answer", m_temp / "from program\n");
        m_temp.MakeFile("from program");
        SetFileDialogProgram(script);
        SetFileDialogPortalBus(m_portal.Address());
    }
    void TearDown() override
    {
        SetFileDialogProgram("");
        SetFileDialogPortalBus("");
        child.DestroyNativeWindow();
        Orlo::GUI::TestHelpers::Pump();
    }
    bool ProgramRan() const { return std::filesystem::exists(m_temp / "ran"); }
    // A top-level window with a child: the dialogs' owner, the object whose top-level window the
    // boxes belong to (they disable it while they are up).
    bool MakeOwner()
    {
        owner.SetSize({80, 60});
        return owner.Create(nullptr) &&
               child.CreateIn(*Orlo::GUI::GetWidgetForWindow(owner.GetNativeHandle()));
    }

    static std::unique_ptr<CFileDialog> MakeXmlDialog(bool save)
    {
        std::unique_ptr<CFileDialog> dialog;
        if (save)
            dialog = std::make_unique<CFileSaveDialog>();
        else
            dialog = std::make_unique<CFileOpenDialog>();
        dialog->SetDefaultExtension("xml");
        return dialog;
    }

    CTempFolder m_temp;
    CFakeFileChooserPortal m_portal;
    COwnerWindow owner;
    CChild child;
};

TEST_F(FileDialogPortal, SaveSendsTheSettingsAndGetsTheDefaultExtension)
{
    ASSERT_TRUE(m_portal.Start());
    m_temp.MakeFolder("Skins");
    m_portal.Script({{0, {CFakeFileChooserPortal::FileUri(m_temp / "Skins/new skin"), "file:///ignored"}}});
    CFileSaveDialog save;
    save.AddFileType("Skin Files (*.xml)", "*.xml");
    save.AddFileType("Presets", " *.preset ; *.fxp");
    save.SetTitle("Save Skin");
    save.SetInitialDirectory("/elsewhere");
    save.SetFileName((m_temp / "Skins/old.xml").c_str()); // its folder wins over the initial one
    save.SetDefaultExtension("xml");
    char* path = nullptr;
    ASSERT_TRUE(save.Run(nullptr, path));
    const std::unique_ptr<char[]> owned(path);
    EXPECT_EQ(std::string(path), m_temp / "Skins/new skin.xml");
    EXPECT_FALSE(ProgramRan());

    auto calls = m_portal.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "SaveFile");
    EXPECT_EQ(calls[0].parent, "''");
    EXPECT_EQ(calls[0].title, "'Save Skin'");
    auto options = calls[0].options;
    EXPECT_EQ(options["filters"], "[('Skin Files (*.xml)', [(0, '*.xml')]), ('Presets', [(0, '*.preset'), (0, '*.fxp')])]");
    EXPECT_EQ(options["current_filter"], "('Skin Files (*.xml)', [(0, '*.xml')])");
    EXPECT_EQ(options["current_folder"], "b'" + m_temp / "Skins\\0'");
    EXPECT_EQ(options["current_name"], "'old.xml'");
    EXPECT_EQ(options["modal"], "true");
    EXPECT_EQ(options.count("current_file"), 0u); // only an existing file is proposed for replacing
    EXPECT_EQ(options.count("multiple"), 0u);
}

TEST_F(FileDialogPortal, OpenTakesTheAnswerOrFallsBackToTheProgramOnFailure)
{
    ASSERT_TRUE(m_portal.Start());
    m_temp.MakeFile("there.xml");
    const std::string there = m_temp / "there.xml";
    const struct
    {
        CFakeFileChooserPortal::SReply reply;
        const char* expected; // the chosen path's file name; null: nothing chosen
        bool programRan;
    } cases[] = {
        {{0, {CFakeFileChooserPortal::FileUri(there)}}, "there.xml", false},
        {{1, {}}, nullptr, false},                                                    // cancelled: silent
        {{0, {}}, nullptr, false},
        {{2, {}}, "from program", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "response " << c.reply.response);
        std::filesystem::remove(m_temp / "ran");
        m_portal.Script({c.reply});
        CFileOpenDialog open;
        open.SetInitialDirectory(m_temp.Path().c_str());
        open.SetFileMustExist(true);
        char* path = reinterpret_cast<char*>(1);
        EXPECT_EQ(open.Run(nullptr, path), c.expected != nullptr);
        const std::unique_ptr<char[]> owned(path);
        if (c.expected)
            EXPECT_EQ(std::string(path), m_temp / c.expected);
        else
            EXPECT_EQ(path, nullptr);
        EXPECT_EQ(ProgramRan(), c.programRan);
    }
    auto calls = m_portal.Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].method, "OpenFile");
    EXPECT_EQ(calls[0].title, "'Open File'");
    EXPECT_EQ(calls[0].options["multiple"], "false");
    EXPECT_EQ(calls[0].options["current_folder"], "b'" + m_temp.Path() + "\\0'");
    EXPECT_EQ(calls[0].options.count("filters"), 0u);
    EXPECT_EQ(calls[0].options.count("directory"), 0u);
}

TEST_F(FileDialogPortal, WithoutAPortalOrABusTheProgramAnswers)
{
    // The bus has no portal on it; then there is no bus at all.
    for (const std::string& bus : {m_portal.Address(), "unix:path=" + m_temp / "no-bus"}) {
        SCOPED_TRACE(bus);
        std::filesystem::remove(m_temp / "ran");
        SetFileDialogPortalBus(bus);
        CFileOpenDialog open;
        char* path = nullptr;
        ASSERT_TRUE(open.Run(nullptr, path));
        const std::unique_ptr<char[]> owned(path);
        EXPECT_EQ(std::string(path), m_temp / "from program");
        EXPECT_TRUE(ProgramRan());
    }
}

// A chosen item that is not a local file, or a file to open that does not exist, is refused in
// an error box; a name made by the default extension asks before it replaces a file. A box
// disables its owner while it is up.
TEST_F(FileDialogPortal, RemoteItemsAreRefusedAndAnExtendedNameAsksBeforeReplacing)
{
    ASSERT_TRUE(m_portal.Start());
    m_temp.MakeFile("taken.xml");
    ASSERT_TRUE(MakeOwner());
    // Enter answers the box once it is up (a key typed earlier would go to the owner while the
    // layer dispatches during the wait for the portal).
    int disabled = 0;
    CFunction count([&] {
        if (owner.IsEnabled())
            return;
        ++disabled;
        Orlo::Win32::Testing::InjectKey(0xFF0D, true);
        Orlo::Win32::Testing::InjectKey(0xFF0D, false);
    });
    owner.GetEnableChangedEvent()->Connect(&count);

    const struct
    {
        const char* uri;
        bool save;
        bool chosen;
    } cases[] = {
        {"sftp://host/skin.xml", false, false},
        {"smb://host/share/skin.xml", true, false},
        {"file://%TEMP%/taken", true, false}, // Enter answers No, the default button
        {"file://%TEMP%/gone.xml", false, false}, // a file to open must exist
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string uri = c.uri;
        if (const std::size_t at = uri.find("%TEMP%"); at != std::string::npos)
            uri = CFakeFileChooserPortal::FileUri(m_temp / uri.substr(at + 7));
        m_portal.Script({{0, {uri}}});
        const std::unique_ptr<CFileDialog> dialog = MakeXmlDialog(c.save);
        disabled = 0;
        char* path = reinterpret_cast<char*>(1);
        EXPECT_EQ(dialog->Run(&child, path), c.chosen);
        EXPECT_EQ(path, nullptr);
        EXPECT_EQ(disabled, 1); // one box was up
        EXPECT_FALSE(ProgramRan());
    }
    owner.GetEnableChangedEvent()->Disconnect(&count);
}

// A cancel that comes while the dialog asks in a box (a skin's scope stopped, an editor closing)
// ends the box unanswered and chooses nothing, from the window thread or another.
TEST_F(FileDialogPortal, ACancelWhileTheDialogAsksEndsTheBoxAndChoosesNothing)
{
    ASSERT_TRUE(m_portal.Start());
    m_temp.MakeFile("taken.xml");
    ASSERT_TRUE(MakeOwner());
    enum class EWhen
    {
        kInTheBox,
        kFromAnotherThread
    };
    const struct
    {
        const char* name;
        const char* uri;
        bool save;
        EWhen when;
    } cases[] = {
        {"Confirm Save As, in the box", "taken", true, EWhen::kInTheBox},
        {"Confirm Save As, another thread", "taken", true, EWhen::kFromAnotherThread},
        {"error box, in the box", "sftp://host/skin.xml", false, EWhen::kInTheBox},
        {"error box, another thread", "gone.xml", false, EWhen::kFromAnotherThread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uri = std::string(c.uri).find("://") == std::string::npos
                                    ? CFakeFileChooserPortal::FileUri(m_temp / c.uri)
                                    : std::string(c.uri);
        const std::unique_ptr<CFileDialog> dialog = MakeXmlDialog(c.save);
        int boxes = 0;
        std::thread canceller;
        CFunction onBox([&] {
            if (owner.IsEnabled())
                return;
            ++boxes;
            if (c.when == EWhen::kInTheBox)
                dialog->Cancel();
            else
                canceller = std::thread([&] { dialog->Cancel(); });
        });
        m_portal.Script({{0, {uri}}});
        owner.GetEnableChangedEvent()->Connect(&onBox);
        char* path = reinterpret_cast<char*>(1);
        EXPECT_FALSE(dialog->Run(&child, path));
        owner.GetEnableChangedEvent()->Disconnect(&onBox);
        if (canceller.joinable())
            canceller.join();
        EXPECT_EQ(path, nullptr);
        EXPECT_EQ(boxes, 1);
        EXPECT_TRUE(owner.IsEnabled()); // the box is gone
        EXPECT_FALSE(ProgramRan());
    }
}

// A cancel from another thread (an action disconnected, an editor closing) ends a portal dialog
// the user has not answered: the portal is asked to close the request, nothing is chosen and the
// program is not tried instead.
TEST_F(FileDialogPortal, CancelClosesTheOpenPortalRequest)
{
    ASSERT_TRUE(m_portal.Start());
    const auto closeCalls = [this] {
        std::vector<std::string> paths;
        for (const auto& call : m_portal.Calls())
            if (call.method == "Close")
                paths.push_back(call.parent);
        return paths;
    };
    CFileOpenDialog open;
    CFileSaveDialog save;
    const struct
    {
        const char* name;
        std::function<bool(char*&)> run;
        std::function<void()> cancel;
    } cases[] = {
        {"open", [&](char*& path) { return open.Run(nullptr, path); }, [&] { open.Cancel(); }},
        {"save", [&](char*& path) { return save.Run(nullptr, path); }, [&] { save.Cancel(); }},
    };
    std::size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeFileChooserPortal::SReply held;
        held.hold = true;
        m_portal.Script({held});
        ++asked;
        std::thread canceller([&] {
            // Once the portal has the call, the dialog is up.
            while (m_portal.Calls().size() < asked + closeCalls().size())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            c.cancel();
        });
        char* path = reinterpret_cast<char*>(1);
        EXPECT_FALSE(c.run(path));
        canceller.join();
        EXPECT_EQ(path, nullptr);
        EXPECT_FALSE(ProgramRan());
        // The Close is sent before the run returns; the portal may read it a little later.
        for (int i = 0; i < 400 && closeCalls().size() < asked; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto closed = closeCalls();
        ASSERT_EQ(closed.size(), asked);
        EXPECT_NE(closed.back().find("/org/freedesktop/portal/desktop/request/"), std::string::npos);
    }
}
