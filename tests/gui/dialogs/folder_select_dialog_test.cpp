#include "gui/dialogs/folder_select_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../system/temp_folder.h"
#include "gui/file_dialogs.h"

using namespace Orlo::GUI::Dialogs;

using CArgs = std::vector<std::string>;

TEST(FolderSelectDialog, StartsInTheNormalisedInitialFolder)
{
    CFolderSelectDialog dialog;
    EXPECT_EQ(dialog.BuildArguments("zenity"), (CArgs{"zenity", "--file-selection", "--directory"}));
    dialog.SetInitialFolder("/home/x/./Presets/../Skins/");
    EXPECT_EQ(dialog.BuildArguments("/usr/bin/zenity"),
              (CArgs{"/usr/bin/zenity", "--file-selection", "--directory", "--filename=/home/x/Skins/"}));
    EXPECT_EQ(dialog.BuildArguments("/usr/bin/kdialog"),
              (CArgs{"/usr/bin/kdialog", "--getexistingdirectory", "/home/x/Skins"}));
}

// A script stands in for the dialog program and answers from files.
TEST(FolderSelectDialog, ReturnsOnlyAChosenFolder)
{
    CTempFolder temp;
    temp.MakeFolder("chosen");
    const std::string script = temp / "dialog";
    std::ofstream(script) << "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\nexit $(cat \"$(dirname \"$0\")/exit\")\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    SetFileDialogProgram(script);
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
        temp.MakeFile("answer", c.answer + "\n");
        temp.MakeFile("exit", c.exit);
        CFolderSelectDialog dialog;
        char* path = reinterpret_cast<char*>(1);
        EXPECT_EQ(dialog.Run(nullptr, path), c.chosen) << c.answer;
        const std::unique_ptr<char[]> owned(path);
        if (c.chosen)
            EXPECT_EQ(std::string(path), c.answer);
        else
            EXPECT_EQ(path, nullptr);
    }
    SetFileDialogProgram("");
}
