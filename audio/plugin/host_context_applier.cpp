/*
 * Gives a plug-in instance's custom-property value its host context and takes it away again.
 * Connecting is delegated to the PluginHost function once the property that holds the instance
 * itself has been ruled out.
 */
#include "audio/plugin/host_context_applier.h"

#include "audio/pluginhost/plugin_property_value.h"
#include "datamodel/custom_property_info.h"

namespace Orlo::Audio::Plugin {

void CHostContextApplier::ApplyHostContext(DataModel::Objects::IDynamicPropertyValue& value,
                                           const DataModel::Objects::IConstCustomPropertyInfo& info,
                                           const PluginHost::HostSettings* settings,
                                           const AudioInitRecord* record)
{
    // The instance's own value would connect the instance to itself.
    if (HoldsTheInstance(info))
        return;
    PluginHost::ApplyHostContext(value, &info, settings, record);
}

void CHostContextApplier::DetachHostContext(DataModel::Objects::IDynamicPropertyValue& value)
{
    // A value may offer either interface, both or neither, so each is asked for by id and
    // disconnected on its own.
    if (auto* metadata = static_cast<IMetadataConnect*>(value.GetInterface(IMetadataConnect::kInterfaceId)))
        metadata->DisconnectMetadata();
    if (auto* preferences =
            static_cast<IPreferencesConnect*>(value.GetInterface(IPreferencesConnect::kInterfaceId)))
        preferences->DisconnectPreferences();
}

CHostContextApplier& GetDefaultHostContextApplier()
{
    // Built on the first call; the language runs this initialisation once even when several
    // threads arrive together.
    static CHostContextApplier applier;
    return applier;
}

} // namespace Orlo::Audio::Plugin
