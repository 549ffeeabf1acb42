/*
 * Keeps one dlopen handle, null whenever nothing is loaded, and closes it before opening another.
 */
#include "formats/vst3/host/platform/module_library.h"

#include <dlfcn.h>

namespace Orlo::Audio::VST3Host::Platform {

bool CModuleLibrary::Open(const std::string& path, std::string& error)
{
    Close();
    // Clears any older message, so that the dlerror() below reports on this dlopen.
    dlerror();
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = dlerror();
        error = reason ? reason : "cannot load " + path;
        return false;
    }
    return true;
}

void CModuleLibrary::Close()
{
    // The test makes repeated calls harmless.
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
}

void* CModuleLibrary::GetSymbol(const char* name) const
{
    return m_handle && name ? dlsym(m_handle, name) : nullptr;
}

} // namespace Orlo::Audio::VST3Host::Platform
