#include "audio/pluginhost/module_loading.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "system/folder_access.h"
#include "system/paths.h"
#include "system/special_folders.h"

namespace Orlo::Audio::PluginHost {

namespace {

struct ModuleTable
{
    std::mutex mutex;
    // dlopen handle -> references taken through LoadPluginModule.
    std::map<void*, uint32_t> counts;
};

ModuleTable& Table()
{
    static ModuleTable table;
    return table;
}

} // namespace

ModuleHandle LoadPluginModule(const char* path, bool* freshlyLoaded, Core::CCharString* error)
{
    if (freshlyLoaded)
        *freshlyLoaded = false;
    if (!path || !*path) {
        if (error)
            *error = "no module path";
        return nullptr;
    }
    ModuleTable& table = Table();
    std::lock_guard lock(table.mutex);
    void* present = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (present)
        dlclose(present);
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* reason = dlerror();
            *error = reason ? reason : "the module could not be loaded";
        }
        return nullptr;
    }
    if (freshlyLoaded)
        *freshlyLoaded = present == nullptr;
    ++table.counts[handle];
    return handle;
}

void ReleasePluginModule(ModuleHandle module)
{
    if (!module)
        return;
    ModuleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.counts.find(module);
    if (it == table.counts.end())
        return;
    if (--it->second == 0)
        table.counts.erase(it);
    dlclose(module);
}

void* GetModuleSymbol(ModuleHandle module, const char* name)
{
    if (!module || !name)
        return nullptr;
    return dlsym(module, name);
}

uint32_t GetModuleLoadCount(ModuleHandle module)
{
    ModuleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.counts.find(module);
    return it == table.counts.end() ? 0 : it->second;
}

bool ValidateModulePath(Core::CCharString& path, const char* extension, Core::CCharString& error)
{
    Core::CCharString normalized = path;
    System::NormalizePath(normalized);
    const std::string named = std::string("\"") + normalized.GetString() + "\"";
    auto fail = [&error](const std::string& why) {
        error = why.c_str();
        return false;
    };
    if (normalized.IsEmpty() || !System::IsAbsolutePath(normalized.GetString()))
        return fail("the module path \"" + std::string(path.GetString()) + "\" is not absolute");
    std::unique_ptr<char[]> ext(System::GetFileExtension(normalized.GetString()));
    if (!extension || std::strcmp(ext.get(), extension) != 0)
        return fail(named + " is not a " + (extension ? extension : "") + " module");
    struct stat info
    {
    };
    if (stat(normalized.GetString(), &info) != 0)
        return fail("the module file " + named + " does not exist");
    if (!S_ISREG(info.st_mode))
        return fail(named + " is not a regular file");
    path = normalized;
    return true;
}

namespace {

struct SUserPickedModules
{
    std::mutex mutex;
    std::string file;
    bool read = false;
    std::vector<std::string> modules; // resolved
};

SUserPickedModules& Picks()
{
    static SUserPickedModules picks;
    return picks;
}

// Under the lock.
std::string PicksFile(SUserPickedModules& picks)
{
    if (!picks.file.empty())
        return picks.file;
    char* folder = nullptr;
    System::GetUserAppDataFolder(&folder);
    const std::unique_ptr<char[]> owned(folder);
    return folder && *folder ? std::string(folder) + "/Orlo/picked plug-in modules" : std::string();
}

// Under the lock.
void ReadPicks(SUserPickedModules& picks)
{
    if (picks.read)
        return;
    picks.read = true;
    std::ifstream in(PicksFile(picks));
    for (std::string line; picks.modules.size() < 4096 && std::getline(in, line);)
        if (!line.empty())
            picks.modules.push_back(line);
}

} // namespace

bool IsModulePathTrusted(const char* path, const std::vector<std::string>& folders)
{
    const std::string resolved = System::ResolvePathForAccess(path);
    if (resolved.empty())
        return false;
    for (const std::string& folder : folders)
        if (!folder.empty() && System::IsPathInFolder(resolved.c_str(), folder.c_str()))
            return true;
    SUserPickedModules& picks = Picks();
    std::lock_guard lock(picks.mutex);
    ReadPicks(picks);
    for (const std::string& picked : picks.modules)
        if (resolved == picked)
            return true;
    return false;
}

void AddUserPickedModule(const char* path)
{
    const std::string resolved = System::ResolvePathForAccess(path);
    if (resolved.empty() || resolved.find('\n') != std::string::npos)
        return;
    SUserPickedModules& picks = Picks();
    std::lock_guard lock(picks.mutex);
    ReadPicks(picks);
    for (const std::string& picked : picks.modules)
        if (picked == resolved)
            return;
    picks.modules.push_back(resolved);
    const std::string file = PicksFile(picks);
    if (file.empty())
        return;
    Core::CCharString folder(System::GetFolderPath(file.c_str()), true);
    System::CreateFolderPath(folder.GetString());
    std::ofstream(file, std::ios::app) << resolved << '\n';
}

void SetUserPickedModulesFile(const char* path)
{
    SUserPickedModules& picks = Picks();
    std::lock_guard lock(picks.mutex);
    picks.file = path ? path : "";
    picks.read = false;
    picks.modules.clear();
}

} // namespace Orlo::Audio::PluginHost
