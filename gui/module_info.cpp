/*
 * Works out where a module is loaded and which file it came from, by asking the dynamic loader and
 * /proc. Both factory functions end in the constructor, which settles the handle first because the
 * path lookup depends on it.
 */
#include "gui/module_info.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace Orlo::GUI {

namespace {

// The load address of the executable: the lowest segment of the first object the loader lists.
const void* ExecutableBase()
{
    const void* base = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            // Starts at the highest address so that the first loadable segment replaces it. With a
            // load bias of 0 and a lowest segment at 0x400000, the base is 0x400000.
            ElfW(Addr) lowest = ~ElfW(Addr)(0);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
                    lowest = info->dlpi_phdr[i].p_vaddr;
            }
            *static_cast<const void**>(data) = reinterpret_cast<const void*>(info->dlpi_addr + lowest);
            return 1; // the executable comes first
        },
        &base);
    return base;
}

std::string ExecutablePath()
{
    char buffer[2048];
    // readlink adds no terminating zero, so the returned length bounds the string; -1 on failure
    // gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, size_t(length)) : std::string();
}

const int kAnchor = 0; // an address inside this module

} // namespace

CModuleInfo::CModuleInfo(const void* moduleHandle) : m_handle(moduleHandle ? moduleHandle : ExecutableBase())
{
    if (m_handle == ExecutableBase()) {
        m_path = ExecutablePath();
        return;
    }
    Dl_info info{};
    // Only an exact load address gets a path: a pointer further inside a module leaves it empty.
    if (dladdr(m_handle, &info) && info.dli_fbase == m_handle && info.dli_fname) {
        char resolved[PATH_MAX];
        m_path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    }
}

CModuleInfo CModuleInfo::ForExecutable()
{
    return CModuleInfo(nullptr);
}

CModuleInfo CModuleInfo::ForAddress(const void* address)
{
    Dl_info info{};
    // An address in no loaded module falls back to the executable.
    if (!dladdr(address ? address : &kAnchor, &info) || !info.dli_fbase)
        return CModuleInfo(nullptr);
    return CModuleInfo(info.dli_fbase);
}

const char* CModuleInfo::GetFileName() const
{
    const char* slash = std::strrchr(m_path.c_str(), '/');
    return slash ? slash + 1 : m_path.c_str();
}

} // namespace Orlo::GUI
