#include "system/platform/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <memory>

namespace Orlo::System::Platform {

namespace {

std::string CanonicalPath(const char* path)
{
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path, nullptr), &::free);
    return resolved ? std::string(resolved.get()) : std::string(path);
}

std::string ExecutablePath()
{
    // The link map names the executable by the text it was started with (often relative to a
    // folder left long ago); the kernel knows its file.
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size())
        return std::string();
    path.resize(size_t(n));
    return path;
}

} // namespace

bool GetModuleOfAddress(const void* address, const void*& base, std::string& path)
{
    base = nullptr;
    path.clear();
    // The executable's program headers lie inside its image.
    if (address == nullptr)
        address = reinterpret_cast<const void*>(::getauxval(AT_PHDR));
    if (address == nullptr)
        return false;

    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return false;
    base = info.dli_fbase;
    if (map != nullptr && (map->l_name == nullptr || map->l_name[0] == '\0')) {
        path = ExecutablePath();
    } else if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        path = CanonicalPath(info.dli_fname);
    }
    if (path.empty()) {
        base = nullptr;
        return false;
    }
    return true;
}

} // namespace Orlo::System::Platform
