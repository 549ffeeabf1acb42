/*
 * Loads and releases plug-in modules through the dynamic loader, checks module paths, and decides
 * whether a path lies in a given folder or was picked by the user. Loads are counted per handle in
 * one process-wide table. The picks are a second process-wide list, read from its file on first
 * use and extended in memory and on disk together. Each of the two has its own mutex, and changing
 * where the picks are kept makes the next query read them again.
 */
#include "audio/pluginhost/module_loading.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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
    // Set before anything can fail, so the caller reads false after a failed load.
    if (freshlyLoaded)
        *freshlyLoaded = false;
    if (!path || !*path) {
        if (error)
            *error = "no module path";
        return nullptr;
    }
    ModuleTable& table = Table();
    // Held over both the probe and the load, so two threads loading the same module here cannot
    // both be told it was fresh.
    std::lock_guard lock(table.mutex);
    // RTLD_NOLOAD loads nothing and answers a handle only if the module is already in the process.
    // That handle is a reference of its own, so it is closed at once and only the real load below
    // stays counted.
    void* present = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (present)
        dlclose(present);
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            // Read once into a variable, because dlerror clears its message when called and a
            // second call would return null.
            const char* reason = dlerror();
            *error = reason ? reason : "the module could not be loaded";
        }
        return nullptr;
    }
    if (freshlyLoaded)
        *freshlyLoaded = present == nullptr;
    // Loading a module that is already present returns the same handle, so two loads give one
    // entry with count 2, and two releases are needed to undo them.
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
    // A handle that was not loaded through LoadPluginModule, or was already fully released, is
    // ignored and not closed.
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
    // Work is done on a copy: the caller's path is replaced by the normalized one only when every
    // check has passed.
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
    // The comparison is exact, case included, and a null extension fails for every path.
    if (!extension || std::strcmp(ext.get(), extension) != 0)
        return fail(named + " is not a " + (extension ? extension : "") + " module");
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a regular file passes and a link whose target is
    // gone counts as missing.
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
    std::string file;     // given outright (tests)
    std::string settings; // the product's per-user settings folder
    // Whether modules reflects the present place; SetPicksPlace clears it.
    bool read = false;
    std::vector<std::string> modules; // resolved
};

SUserPickedModules& Picks()
{
    static SUserPickedModules picks;
    return picks;
}

constexpr const char* kPicksFileName = "picked plug-in modules";

// Under the lock. Without a settings folder the picks last for the process only.
std::string PicksFile(SUserPickedModules& picks)
{
    // A file given outright wins over the settings folder.
    if (!picks.file.empty())
        return picks.file;
    if (picks.settings.empty())
        return {};
    std::string file = picks.settings;
    if (file.back() != '/')
        file += '/';
    return file + kPicksFileName;
}

// Where earlier versions kept the list, in a folder of no product: read once into the
// product's list so that no module the user picked is lost.
std::string EarlierPicksFile()
{
    char* folder = nullptr;
    System::GetUserAppDataFolder(&folder);
    const std::unique_ptr<char[]> owned(folder);
    return folder && *folder ? std::string(folder) + "/Orlo/" + kPicksFileName : std::string();
}

void ReadPicksFrom(const std::string& file, std::vector<std::string>& modules)
{
    std::ifstream in(file);
    // The limit applies to the whole list, so a second file read into the same list gets only the
    // room the first one left. Empty lines are skipped and not counted.
    for (std::string line; modules.size() < 4096 && std::getline(in, line);)
        if (!line.empty())
            modules.push_back(line);
}

void AppendPicks(const std::string& file, const std::vector<std::string>& modules)
{
    Core::CCharString folder(System::GetFolderPath(file.c_str()), true);
    System::CreateFolderPath(folder.GetString());
    // Appended in the settings folder; a link put at the list's name is not followed out of it.
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    std::string text;
    // One path per line, the form ReadPicksFrom reads back.
    for (const std::string& module : modules)
        text += module + '\n';
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0 && errno != EINTR)
            break;
        done += n > 0 ? size_t(n) : 0;
    }
    ::close(fd);
}

// Under the lock.
void ReadPicks(SUserPickedModules& picks)
{
    if (picks.read)
        return;
    // Set before reading, so a missing or unreadable file is not tried again on every query.
    picks.read = true;
    const std::string file = PicksFile(picks);
    if (file.empty())
        return;
    std::error_code error;
    // Asked before AppendPicks below can create the file; its existence is what marks the earlier
    // list as already taken over.
    const bool exists = std::filesystem::exists(file, error);
    ReadPicksFrom(file, picks.modules);
    if (exists || !picks.file.empty())
        return;
    // The product's list is new: it starts with what the earlier place holds.
    const std::string earlier = EarlierPicksFile();
    if (earlier.empty() || !std::filesystem::exists(earlier, error))
        return;
    ReadPicksFrom(earlier, picks.modules);
    if (!picks.modules.empty())
        AppendPicks(file, picks.modules);
}

} // namespace

bool IsModulePathTrusted(const char* path, const std::vector<std::string>& folders)
{
    // Links are resolved first, so a path is judged by where it really leads; one that cannot be
    // resolved is refused.
    const std::string resolved = System::ResolvePathForAccess(path);
    if (resolved.empty())
        return false;
    // The folders are tried first, so the lock and the list's file are needed only when none of
    // them holds the module.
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
    // A line break in the path would turn into two entries when the list is read back.
    if (resolved.empty() || resolved.find('\n') != std::string::npos)
        return;
    SUserPickedModules& picks = Picks();
    std::lock_guard lock(picks.mutex);
    // Must come before the append: appending first would create the file, and the earlier list
    // would then no longer be taken over.
    ReadPicks(picks);
    for (const std::string& picked : picks.modules)
        if (picked == resolved)
            return;
    // Added in memory whatever becomes of the file, so the pick holds for this process even when
    // it cannot be saved.
    picks.modules.push_back(resolved);
    const std::string file = PicksFile(picks);
    if (!file.empty())
        AppendPicks(file, {resolved});
}

namespace {

// Sets where the list is kept; it is read again from there when next asked.
void SetPicksPlace(std::string SUserPickedModules::*place, const char* value)
{
    SUserPickedModules& picks = Picks();
    std::lock_guard lock(picks.mutex);
    picks.*place = value ? value : "";
    picks.read = false;
    // Picks that were not written to a file are lost here; the others come back when their place
    // is read again.
    picks.modules.clear();
}

} // namespace

void SetUserPickedModulesFile(const char* path)
{
    // Giving a file also turns off the takeover of the earlier list, so only that file's own
    // entries are read.
    SetPicksPlace(&SUserPickedModules::file, path);
}

void SetUserSettingsFolder(const char* folder)
{
    // Null or empty unsets the folder; unless a file was given outright, later picks then stay in
    // memory only.
    SetPicksPlace(&SUserPickedModules::settings, folder);
}

} // namespace Orlo::Audio::PluginHost
