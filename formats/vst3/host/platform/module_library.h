#pragma once

#include <string>

// A shared library loaded into the process: opened with its symbols bound at once and kept local
// (a plug-in's symbols must not satisfy another module's), closed when the object goes. Main
// thread.
namespace Orlo::Audio::VST3Host::Platform {

class CModuleLibrary final
{
public:
    CModuleLibrary() = default;
    CModuleLibrary(const CModuleLibrary&) = delete;
    CModuleLibrary& operator=(const CModuleLibrary&) = delete;
    ~CModuleLibrary() { Close(); }

    // False with the loader's reason when the file cannot be loaded.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }
    // Null when the library does not export name.
    void* GetSymbol(const char* name) const;
    // What the module's entry function receives.
    void* GetHandle() const { return m_handle; }

private:
    void* m_handle = nullptr;
};

} // namespace Orlo::Audio::VST3Host::Platform
