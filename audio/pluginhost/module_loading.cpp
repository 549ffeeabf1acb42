#include "audio/pluginhost/module_loading.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "system/paths.h"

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

} // namespace Orlo::Audio::PluginHost
