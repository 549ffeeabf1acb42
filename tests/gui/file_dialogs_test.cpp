#include "gui/file_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../system/temp_folder.h"

using namespace Orlo::GUI::Dialogs;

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

    CFileOpenDialog open; // no file types: no filter at all; the file name wins over the folder
    open.SetInitialDirectory("/home/u");
    open.SetFileName("/home/u/a b;rm -rf x.xml");
    EXPECT_EQ(open.BuildArguments("zenity"),
              (CArgs{"zenity", "--file-selection", "--filename=/home/u/a b;rm -rf x.xml"}));
    open.SetTitle(nullptr);
    open.SetFileName(nullptr);
    open.SetInitialDirectory(nullptr);
    EXPECT_EQ(open.BuildArguments("kdialog"), (CArgs{"kdialog", "--getopenfilename", "."}));
}

TEST(FileDialogs, ChoicesGetTheDefaultExtensionAndOpenedFilesMustExist)
{
    CTempFolder temp;
    temp.MakeFile("there.xml");
    CFileSaveDialog save;
    save.SetDefaultExtension("xml");
    EXPECT_EQ(save.AcceptChoice("Gtk-WARNING: no theme\n/a.b/skin\n"), "/a.b/skin.xml");
    EXPECT_EQ(save.AcceptChoice("/a/skin.v2\n"), "/a/skin.v2");
    EXPECT_EQ(save.AcceptChoice("\n"), "");

    CFileOpenDialog open;
    EXPECT_EQ(open.AcceptChoice(temp / "there.xml"), temp / "there.xml");
    EXPECT_EQ(open.AcceptChoice(temp / "missing.xml"), "");
    open.SetFileMustExist(false);
    EXPECT_EQ(open.AcceptChoice(temp / "missing.xml"), temp / "missing.xml");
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
    EXPECT_EQ(log.str(), "--file-selection\n--save\n--confirm-overwrite\n--file-filter=Skin Files (*.xml) | *.xml\n");

    temp.MakeFile("exit", "1");
    CFileOpenDialog open;
    EXPECT_FALSE(open.Run(nullptr, path));
    EXPECT_EQ(path, nullptr);
    SetFileDialogProgram("");
}
