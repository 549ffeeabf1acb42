/*
 * Checks how a folder is asked for, through the desktop portal or through a dialog program, and
 * which answers are accepted. Shell scripts in a temporary folder play the program, and a fake
 * portal on its own bus records the calls it gets. The choice of program and bus is shared by the
 * whole process, so a test sets both before Run and clears them at its end.
 */
#include "gui/dialogs/folder_select_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../system/temp_folder.h"
#include "../fake_file_chooser_portal.h"
#include "gui/file_dialogs.h"
#include "win32/window_driver.h"

using namespace Orlo::GUI::Dialogs;

using CArgs = std::vector<std::string>;

// Titled as the portal's chooser is, not after the program ("zenity").
TEST(FolderSelectDialog, StartsInTheNormalisedInitialFolderUnderItsTitle)
{
    CFolderSelectDialog dialog;
    EXPECT_EQ(dialog.BuildArguments("zenity"),
              (CArgs{"zenity", "--file-selection", "--directory", "--title=Select Folder"}));
    // The dot and the "Presets/.." pair fall away, which leaves /home/x/Skins. The first program
    // gets it with a closing slash, so that it opens inside the folder; the second gets it
    // without.
    dialog.SetInitialFolder("/home/x/./Presets/../Skins/");
    // A full path selects the same argument style as the bare name.
    EXPECT_EQ(dialog.BuildArguments("/usr/bin/zenity"), (CArgs{"/usr/bin/zenity", "--file-selection", "--directory",
                                                               "--title=Select Folder", "--filename=/home/x/Skins/"}));
    EXPECT_EQ(dialog.BuildArguments("/usr/bin/kdialog"),
              (CArgs{"/usr/bin/kdialog", "--getexistingdirectory", "/home/x/Skins", "--title", "Select Folder"}));
    EXPECT_EQ(dialog.BuildPortalRequest().title, "Select Folder");
}

// A script stands in for the dialog program and answers from files.
TEST(FolderSelectDialog, ReturnsOnlyAChosenFolder)
{
    CTempFolder temp;
    temp.MakeFolder("chosen");
    const std::string script = temp / "dialog";
    // The script prints one file and exits with the code in another, so a case changes only those
    // files. The stream is a temporary that closes at the end of the statement, because a script
    // still open for writing cannot be started.
    std::ofstream(script) << "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\nexit $(cat \"$(dirname \"$0\")/exit\")\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    SetFileDialogProgram(script);
    // Keeps Run from asking a portal of the running desktop, so that the script is what answers.
    SetFileDialogPortalBus(kNoFileDialogPortal);
    const struct
    {
        std::string answer, exit;
        bool chosen;
    } cases[] = {
        {temp / "chosen", "0", true},
        {temp / "missing", "0", false}, // not a folder
        {temp / "chosen", "1", false},  // cancelled: silent
    };
    for (const auto& c : cases) {
        // The program's answer ends in a line break, which must not be part of the returned path.
        temp.MakeFile("answer", c.answer + "\n");
        temp.MakeFile("exit", c.exit);
        CFolderSelectDialog dialog;
        // A pointer that is not null shows that Run itself writes null when nothing was chosen.
        char* path = reinterpret_cast<char*>(1);
        // An answer that is no folder is refused in a box; Enter answers it.
        const Orlo::Win32::WatchId enter = Orlo::Win32::WatchTimer(50, [] {
            // Run blocks while the box is open, so the key has to come from a timer.
            Orlo::Win32::Testing::InjectKey(0xFF0D, true);
            Orlo::Win32::Testing::InjectKey(0xFF0D, false);
        });
        EXPECT_EQ(dialog.Run(nullptr, path), c.chosen) << c.answer;
        // Removed before the next case, so that no late Enter reaches another window.
        Orlo::Win32::Unwatch(enter);
        // The caller owns the returned array; for a refused answer this holds null.
        const std::unique_ptr<char[]> owned(path);
        if (c.chosen)
            EXPECT_EQ(std::string(path), c.answer);
        else
            EXPECT_EQ(path, nullptr);
    }
    SetFileDialogProgram("");
    SetFileDialogPortalBus("");
}

// The portal chooses folders from its third version on; an older one leaves it to the program.
TEST(FolderSelectDialog, AsksThePortalForAFolderWhenItCanChooseOne)
{
    CTempFolder temp;
    temp.MakeFolder("chosen one");
    temp.MakeFolder("from program");
    const std::string script = temp / "dialog";
    std::ofstream(script) << "#!/bin/sh\necho \"$(dirname \"$0\")/from program\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Version 3 can choose folders and version 2 cannot. The same reply is scripted for both, so
    // the path shows who answered.
    for (const uint32_t version : {3u, 2u}) {
        SCOPED_TRACE(version);
        CFakeFileChooserPortal portal;
        if (portal.Address().empty())
            GTEST_SKIP() << "dbus-daemon could not be started";
        SetFileDialogProgram(script);
        ASSERT_TRUE(portal.Start(version));
        // The folder name contains a space, which has to survive the way through a file URI.
        portal.Script({{0, {CFakeFileChooserPortal::FileUri(temp / "chosen one")}}});
        SetFileDialogPortalBus(portal.Address());
        CFolderSelectDialog dialog;
        // Normalised, this is the temporary folder itself, which the portal must receive as
        // current_folder.
        dialog.SetInitialFolder((temp / "./chosen one/../").c_str());
        char* path = nullptr;
        ASSERT_TRUE(dialog.Run(nullptr, path));
        const std::unique_ptr<char[]> owned(path);
        auto calls = portal.Calls();
        if (version < 3) {
            EXPECT_EQ(std::string(path), temp / "from program");
            // The older portal is not sent a request that it would have to refuse.
            EXPECT_TRUE(calls.empty());
            continue;
        }
        EXPECT_EQ(std::string(path), temp / "chosen one");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, "OpenFile");
        // The fake keeps arguments as printed values: strings in single quotes, and the folder as
        // a byte string with its closing zero.
        EXPECT_EQ(calls[0].title, "'Select Folder'");
        EXPECT_EQ(calls[0].options["directory"], "true");
        EXPECT_EQ(calls[0].options["multiple"], "false");
        EXPECT_EQ(calls[0].options["current_folder"], "b'" + temp.Path() + "\\0'");
    }
    SetFileDialogProgram("");
    SetFileDialogPortalBus("");
}

// Cancelling from another thread closes the portal's open request; the program is not tried.
TEST(FolderSelectDialog, CancelClosesThePortalRequest)
{
    CTempFolder temp;
    const std::string script = temp / "dialog";
    // Leaves a file behind if it is ever started, which is how the end of the test knows.
    std::ofstream(script) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    CFakeFileChooserPortal portal;
    if (portal.Address().empty())
        GTEST_SKIP() << "dbus-daemon could not be started";
    ASSERT_TRUE(portal.Start());
    CFakeFileChooserPortal::SReply held;
    // The portal withholds its reply, so Run keeps waiting until it is cancelled.
    held.hold = true;
    portal.Script({held});
    SetFileDialogProgram(script);
    SetFileDialogPortalBus(portal.Address());
    CFolderSelectDialog dialog;
    std::thread canceller([&] {
        // Cancels only after the request has arrived; before that there would be nothing to close.
        while (portal.Calls().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        dialog.Cancel();
    });
    char* path = reinterpret_cast<char*>(1);
    EXPECT_FALSE(dialog.Run(nullptr, path));
    canceller.join();
    EXPECT_EQ(path, nullptr);
    // The close call may reach the portal after Run has returned, so it is given up to 400 times 5
    // ms, two seconds.
    for (int i = 0; i < 400 && portal.Calls().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto calls = portal.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].method, "Close");
    EXPECT_FALSE(std::filesystem::exists(temp / "ran"));
    SetFileDialogProgram("");
    SetFileDialogPortalBus("");
}
