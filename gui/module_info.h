#pragma once

#include <string>

// The identity of a loaded module: its handle (the address it was loaded at) and its full path.
namespace Orlo::GUI {

class CModuleInfo
{
public:
    // A null handle stands for the process executable.
    explicit CModuleInfo(const void* moduleHandle);
    static CModuleInfo ForExecutable();
    // The module holding the address; null: the module holding this toolkit.
    static CModuleInfo ForAddress(const void* address = nullptr);

    const void* GetHandle() const { return m_handle; }
    const char* GetPath() const { return m_path.c_str(); }      // "" when unknown
    const char* GetFileName() const;                            // the part after the last separator

private:
    const void* m_handle = nullptr;
    std::string m_path;
};

} // namespace Orlo::GUI
