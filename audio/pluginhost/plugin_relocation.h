#pragma once

// Offered by the values of foreign plug-ins named by a module file: a module that moved or was
// never found is looked for at a path the user chose.
namespace Orlo::Audio::PluginHost {

class IPluginModuleRelocation
{
public:
    static constexpr const char* kInterfaceId = "{6B2E9C41-58D3-4A7F-9E16-C0A4D3B7F285}";

    // Takes the module at path when it holds the value's own plug-in; false changes nothing.
    virtual bool RelocateModule(const char* path) = 0;

protected:
    ~IPluginModuleRelocation() = default;
};

} // namespace Orlo::Audio::PluginHost
