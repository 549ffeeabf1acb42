#pragma once

#include <string>

// The per-user folders of the XDG base-directory and user-directory conventions. Read from the
// environment and the user's files on every call; empty when the home folder is unknown.
namespace Orlo::System::Platform {

// $HOME, else the home folder of the user's account entry.
std::string GetHomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else the home folder's ".config".
std::string GetConfigHomeFolder();
// XDG_DOCUMENTS_DIR of the config home's "user-dirs.dirs", else the home folder's "Documents".
std::string GetDocumentsFolder();

// The value of one entry of a user-dirs.dirs text (lines KEY="$HOME/dir" or KEY="/abs/dir"),
// with $HOME replaced by home; empty when the key is absent or its value is neither form.
std::string ParseUserDirsEntry(const std::string& text, const char* key, const std::string& home);

} // namespace Orlo::System::Platform
