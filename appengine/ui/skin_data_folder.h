#pragma once

#include <string>

namespace Orlo::AppEngine {

// The folders the user's skins are installed in: each entry directly inside one (a folder, or a
// skin file lying there alone) is one installed skin. Either may be empty.
struct SSkinsFolders
{
    std::string factory;
    std::string user;
};

// The private data folder, below base, of the installed skin that skinFile belongs to:
// "Skin Storage/Factory/<entry>" or "Skin Storage/User/<entry>" when the file's resolved folder
// lies in a skins folder, else "Skin Storage/Other/<SHA-256 of that folder, in hex>". Every skin
// file of one installed skin, at any depth, gets the same folder, and no name another skin can
// take leads into it. "" when the file names no entry (a path ending in a separator).
// The folder the file had before ("Skin Data/<its folder's name>/<its stem>") is moved here once,
// when none exists here yet and no other installed skin could have used it.
std::string FindSkinDataFolder(const std::string& base, const char* skinFile, const SSkinsFolders& skins);

} // namespace Orlo::AppEngine
