#pragma once

#include <cstdint>
#include <string>

#include "audio/pluginhost/plugin_property_value.h"
#include "audio/pluginhost/vst2/vst_plugin_adapter.h"
#include "core/char_string.h"
#include "core/item_iterator.h"
#include "system/paths.h"

// Where VST 2 modules are looked for: the default folders, the search for a module that moved,
// the process-wide memory of such finds, and the iterator over the plug-ins of one module.
namespace Orlo::Audio::VSTHost {

class CVSTPluginPropertyValue;

// The default folders that exist, separated by ';': those of VST_PATH (':'-separated), then
// ~/.vst, /usr/lib/vst, /usr/local/lib/vst, ~/.lxvst, /usr/lib/lxvst, /usr/local/lib/lxvst. Made
// on first use.
const char* GetDefaultVSTFolders();
// "so", without the dot.
const char* GetVSTPluginExtension();

// Accepts a candidate for a missing module: its name starts like the missing one's (more than
// half of its base name, three bytes at least), it has the same extension and it holds the plug-in.
class CVSTPluginFileChecker final : public System::IFindFileCheck
{
public:
    CVSTPluginFileChecker(const char* path, int32_t pluginID);
    bool Check(const char* folder, const char* name) override;

private:
    int32_t m_pluginID;
    Core::CCharString m_fileName;
    Core::CCharString m_extension;
    int m_threshold;
};

// Missing module path -> where it was found; the 64 most recently used. Locks itself.
class CVSTRelocationCache
{
public:
    static constexpr int kCapacity = 64;
    bool TryGet(const Core::CCharString& key, Core::CCharString& out);
    void Insert(const Core::CCharString& key, const Core::CCharString& value);
};
CVSTRelocationCache& GetVSTRelocationCache();

// Searches folders for the module path names that does not exist any more, with the unique ID
// id (the folders walked once per restore); path becomes the find. True when it changed;
// notFound (may be null) says why not when the walk stopped at its bound.
bool RelocateVSTModule(Core::CCharString& path, int32_t id, const System::CRootPathList& folders,
                       std::string* notFound = nullptr);

// Makes the value of one plug-in of one module.
class CVSTPluginPropertyValueFactory final : public PluginHost::IAudioPluginPropertyValueFactory
{
public:
    CVSTPluginPropertyValueFactory(const char* name, const char* path, int32_t pluginID)
        : m_name(name), m_path(path), m_pluginID(pluginID)
    {
    }
    void Set(const char* name, int32_t pluginID)
    {
        m_name = name;
        m_pluginID = pluginID;
    }
    int32_t GetPluginID() const { return m_pluginID; }

    const char* GetName() const override { return m_name.GetString(); }
    // Null for a negative ID or a failed load.
    PluginHost::IAudioPluginPropertyValue* CreatePropertyValue() const override;
    IAudioPluginPropertyValueFactory* Clone() const override
    {
        return new CVSTPluginPropertyValueFactory(m_name.GetString(), m_path.GetString(), m_pluginID);
    }

private:
    Core::CCharString m_name;
    Core::CCharString m_path;
    int32_t m_pluginID;
};

// The plug-ins one module offers, as value factories.
class CVSTPluginIterator final
    : public Containers::IConstIterator<PluginHost::IAudioPluginPropertyValueFactory>
{
public:
    explicit CVSTPluginIterator(const char* path) : m_factory("", path, 0), m_shell(path) {}

    const char* GetError() const { return m_shell.GetError(); }

    bool IsDone() const override { return m_shell.IsDone(); }
    void Reset() override { m_shell.Reset(); }
    void First() override { m_shell.First(); }
    void Next() override { m_shell.Next(); }
    // The same object each time, owned by the iterator.
    const PluginHost::IAudioPluginPropertyValueFactory* GetValue() const override;

private:
    mutable CVSTPluginPropertyValueFactory m_factory;
    CVSTPluginAdapter::CVSTShellIterator m_shell;
};

} // namespace Orlo::Audio::VSTHost
