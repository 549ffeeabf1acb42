#include "appengine/ui/skin_data_folder.h"

#include <openssl/evp.h>

#include <filesystem>
#include <iterator>
#include <system_error>

#include "system/folder_access.h"

namespace Orlo::AppEngine {

namespace {

namespace fs = std::filesystem;

// A digest, not a shorter hash: a skin must not be able to pick a folder whose name comes out as
// another's.
std::string Sha256Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// The last component of the older layout: the stem, or the whole name when the stem is "." or
// ".." (a file named "...xml").
std::string OldLeaf(const fs::path& file)
{
    fs::path leaf = file.stem();
    if (leaf == "." || leaf == "..")
        leaf = file.filename();
    return leaf.string();
}

fs::path WithoutTrailingSeparator(const std::string& folder)
{
    fs::path path = fs::path(folder).lexically_normal();
    return path.has_filename() ? path : path.parent_path();
}

// How many installed skins could have kept their data in "Skin Data/<folder>/<leaf>" under the
// older layout: a skins folder's entry of that name, or a file of that leaf lying directly in a
// skins folder of that name.
int CountOldOwners(const SSkinsFolders& skins, const std::string& folder, const std::string& leaf)
{
    int count = 0;
    for (const std::string* given : {&skins.factory, &skins.user}) {
        if (given->empty())
            continue;
        const fs::path root = WithoutTrailingSeparator(*given);
        std::error_code error;
        if (fs::is_directory(root / folder, error))
            ++count;
        if (root.filename() != folder)
            continue;
        std::error_code entryError;
        for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
            if (!it->is_directory(entryError) && OldLeaf(it->path()) == leaf) {
                ++count;
                break;
            }
    }
    return count;
}

} // namespace

std::string FindSkinDataFolder(const std::string& base, const char* skinFile, const SSkinsFolders& skins)
{
    if (base.empty() || !skinFile || !*skinFile)
        return {};
    std::error_code error;
    const fs::path file = fs::absolute(skinFile, error).lexically_normal();
    if (error || !file.has_filename())
        return {};
    const fs::path folder = System::ResolvePathForAccess(file.parent_path().c_str());
    if (folder.empty())
        return {};

    // The deepest skins folder holding the file's folder names the installed skin.
    fs::path data;
    bool direct = false;
    size_t rootLength = 0;
    for (const auto& [given, place] : {std::pair{&skins.factory, "Factory"}, std::pair{&skins.user, "User"}}) {
        const std::string root = System::ResolvePathForAccess(given->c_str());
        if (root.empty() || root.size() < rootLength)
            continue;
        const fs::path below = folder.lexically_relative(root);
        if (below.empty() || *below.begin() == "..")
            continue;
        const bool inRoot = below == ".";
        rootLength = root.size();
        data = fs::path(base) / "Skin Storage" / place / (inRoot ? file.filename() : *below.begin());
        direct = inRoot || std::distance(below.begin(), below.end()) == 1;
    }
    const bool installed = !data.empty();
    if (!installed) {
        const std::string digest = Sha256Hex(folder.string());
        if (digest.empty())
            return {};
        data = fs::path(base) / "Skin Storage/Other" / digest;
    }

    // A file deeper inside an installed skin had its folder named after a sub-folder any skin
    // may have, and so has a skin elsewhere whose folder is named like an installed one.
    const std::string oldFolder = file.parent_path().filename().string();
    const std::string leaf = OldLeaf(file);
    const int owners = oldFolder.empty() ? -1 : CountOldOwners(skins, oldFolder, leaf);
    if (installed ? direct && owners == 1 : owners == 0) {
        const fs::path old = fs::path(base) / "Skin Data" / oldFolder / leaf;
        // What is already at the new place wins; rename replaces no folder that holds anything.
        if (!fs::exists(fs::symlink_status(data, error)) && fs::is_directory(fs::symlink_status(old, error))) {
            fs::create_directories(data.parent_path(), error);
            fs::rename(old, data, error);
        }
    }
    return data.string();
}

} // namespace Orlo::AppEngine
