/*
 * Finds special folders and hands each back as a text the caller owns. The documents, application
 * data and program folders go through GetCreatedFolder, which creates a missing one and pairs an
 * error number with an empty text. The program folder getters drop that number, so their callers
 * see only the empty text. The module data folder is worked out from the module's path alone and
 * is not created here.
 */
#include "system/special_folders.h"

#include "system/paths.h"
#include "system/platform/module_path.h"
#include "system/platform/user_folders.h"

#include <cerrno>
#include <string>

namespace Orlo::System {

namespace {

char* NewText(const std::string& text)
{
    return Core::CCharString(text.c_str()).Duplicate();
}

int GetCreatedFolder(const std::string& path, char** folder)
{
    if (folder == nullptr)
        return EINVAL;
    if (path.empty()) {
        *folder = NewText(std::string());
        return ENOENT;
    }
    // Cleared so that a value left by an earlier call is not reported as this failure.
    errno = 0;
    if (!CreateFolderPath(path.c_str()) || !IsFolder(path.c_str())) {
        // Saved before NewText, whose allocation may change errno. ENOTDIR stands in when the
        // failure left errno at 0.
        const int error = errno != 0 ? errno : ENOTDIR;
        *folder = NewText(std::string());
        return error;
    }
    *folder = NewText(path);
    return 0;
}

char* GetProgramFolder()
{
    char* folder = nullptr;
    GetCreatedFolder("/usr/local/lib", &folder);
    return folder;
}

} // namespace

CModuleFileInfo::CModuleFileInfo(const void* address)
{
    std::string path;
    if (Platform::GetModuleOfAddress(address, m_handle, path))
        m_path = path.c_str();
}

int GetUserDocumentsFolder(char** folder)
{
    return GetCreatedFolder(Platform::GetDocumentsFolder(), folder);
}

int GetUserAppDataFolder(char** folder)
{
    return GetCreatedFolder(Platform::GetConfigHomeFolder(), folder);
}

char* GetProgramFilesFolder()
{
    return GetProgramFolder();
}

char* GetProgramFilesX86Folder()
{
    return GetProgramFolder();
}

char* GetProgramFilesX64Folder()
{
    return GetProgramFolder();
}

char* GetModuleDataFolderPath()
{
    // The pointer's type picks the overload without parameters. Its address lies in the module
    // this code is linked into, whereas null would give the executable.
    char* (*const self)() = &GetModuleDataFolderPath;
    const CModuleFileInfo module(reinterpret_cast<const void*>(self));
    if (module.GetHandle() == nullptr)
        return nullptr;
    return GetModuleDataFolderPath(module.GetPath());
}

char* GetModuleDataFolderPath(const char* modulePath)
{
    if (modulePath == nullptr || modulePath[0] == '\0')
        return nullptr;
    Core::CCharString folder(GetFolderPath(modulePath), true);
    Core::CCharString name(GetFileNameWithoutExtension(modulePath), true);
    name.Append(" data");
    AppendToPath(folder, name.GetString());
    // The text outlives the local folder and is the caller's from here.
    return folder.Detach();
}

} // namespace Orlo::System
