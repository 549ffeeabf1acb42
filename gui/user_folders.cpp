/*
 * Builds per-user folder paths from a base, an optional middle part and a leaf. The Get functions
 * pass a base lookup to UnderBase, which gives up without a base and otherwise leaves joining and
 * creation to BuildFolderPath.
 */
#include "gui/user_folders.h"

#include <memory>

#include "core/char_string.h"
#include "gui/module_info.h"
#include "system/paths.h"
#include "system/special_folders.h"

namespace Orlo::GUI {

namespace {

using CText = std::unique_ptr<char[]>;

CText ModuleName()
{
    return CText(System::GetFileNameWithoutExtension(CModuleInfo::ForAddress().GetPath()));
}

char* UnderBase(int (*getBase)(char**), const char* sub, const char* leaf, bool create)
{
    char* folder = nullptr;
    getBase(&folder);
    // Takes over the text the lookup wrote, so both returns free it; a lookup that wrote nothing
    // leaves null.
    const CText base(folder);
    // Without the user's folder the joined path would be relative: files meant for the user's
    // folder would land wherever the host happens to run.
    if (!base || base[0] == 0)
        return nullptr;
    return BuildFolderPath(base.get(), sub, leaf, create);
}

} // namespace

char* BuildFolderPath(const char* base, const char* sub, const char* leaf, bool create)
{
    // Folders are made from the top down, each inside the one before: "C:\Docs", "Presets" and
    // "Kick" make three levels. An empty sub is skipped, leaving two.
    Core::CCharString path(base ? base : "");
    if (create)
        System::CreateFolder(path.GetString());
    if (sub && *sub) {
        System::AppendToPath(path, sub);
        if (create)
            System::CreateFolder(path.GetString());
    }
    System::AppendToPath(path, leaf ? leaf : "");
    if (create)
        System::CreateFolder(path.GetString());
    return path.Duplicate();
}

char* GetUserAppDataModuleFolder(const char* sub, bool create)
{
    return UnderBase(&System::GetUserAppDataFolder, sub, ModuleName().get(), create);
}

char* GetUserDocumentsModuleFolder(const char* sub, bool create)
{
    return UnderBase(&System::GetUserDocumentsFolder, sub, ModuleName().get(), create);
}

char* GetUserDocumentsSubFolder(const char* sub, const char* leaf, bool create)
{
    return UnderBase(&System::GetUserDocumentsFolder, sub, leaf, create);
}

} // namespace Orlo::GUI
