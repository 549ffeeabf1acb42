/*
 * Publishes the instance's state to its model and GUI, then wires up change notification.
 * ConnectModel fills one shared record with pointers into the instance, passes it to the plug-in
 * model and then to the GUI if there is one, and rebuilds the list of dirty callbacks.
 * ConnectCustomPropertyMetadata finishes the job from each custom input property's metadata,
 * appending trigger connections to that same list. The list therefore has to be emptied before
 * either kind of entry is added, and dropping an entry is what ends its subscription.
 */
#include "audio/plugin/plugin_internals.h"

#include <string>
#include <string_view>

#include "audio/plugin/plugin_core_wrapper.h"
#include "audio/pluginhost/builtin_plugin_property_value.h"
#include "datamodel/object_metadata.h"

namespace Orlo::Audio::Plugin {

namespace {

// Connects one "update_triggers" object to the changes-pending mark. Owns the object and gives
// it back to the metadata that made it; its notifications arrive on the shared thread.
class CTriggerConnection final : public Core::ICommand
{
public:
    CTriggerConnection(CAudioPluginInternalsBase& internals, const Runtime::INamedObjectsFactory& metadata,
                       Core::IValueChangedEventProvider* item)
        : m_internals(internals), m_metadata(metadata), m_item(item)
    {
        m_item->GetValueChangedEvent()->Connect(this);
    }
    // A copy would disconnect and destroy the same item a second time.
    CTriggerConnection(const CTriggerConnection&) = delete;
    CTriggerConnection& operator=(const CTriggerConnection&) = delete;
    ~CTriggerConnection() override
    {
        // The event belongs to the item, so disconnecting has to come before the item is
        // destroyed.
        m_item->GetValueChangedEvent()->Disconnect(this);
        // A false result means the factory did not take the object back, which leaves the delete
        // to this class. The interface id must match the one passed to CreateObject.
        if (!m_metadata.DestroyObject(
                m_item, Runtime::TInterfaceTraits<Core::IValueChangedEventProvider>::kInterfaceId))
            delete m_item;
    }

    void Execute() override { m_internals.MarkChangesPending(); }

private:
    CAudioPluginInternalsBase& m_internals;
    // Must outlive this connection, since the destructor returns the item through it.
    const Runtime::INamedObjectsFactory& m_metadata;
    Core::IValueChangedEventProvider* m_item;
};

template <class Factories>
void AddDirtyCallbacks(Factories& factories, Core::ICommand* dirty,
                       std::vector<std::unique_ptr<Core::ICommand>>& callbacks)
{
    for (int i = 0; i < factories.GetCount(); ++i) {
        auto& element = factories.GetElement(i);
        callbacks.push_back(std::make_unique<CItemDirtyCallback>(dirty, element, element.GetInfo()));
    }
}

} // namespace

void CAudioPluginInternalsBase::ConnectModel(CInputParamObjects* inputs, CInputParamObjects* outputs,
                                             Core::ICommand* itemDirty, Core::ICommand* outputsUpdated)
{
    ConnectParamObjects(inputs, outputs);
    // The record every skin and the plug-in model read; views only.
    CGUIConnectionFields& f = m_guiConnections.Fields();
    f.ioDescription = m_filter ? m_filter->GetProcessInfo() : nullptr;
    // Null tells readers of the record that there is no choice of configuration; the custom
    // property factory and CPU meter below follow the same pattern.
    f.selectedIOConfig = nullptr;
    if (m_options.ioConfigChoiceEnabled)
        f.selectedIOConfig = &m_selectedIOConfig;
    f.connectedInputs = &m_connectedInputs;
    f.connectedOutputs = &m_connectedOutputs;
    f.inputBuses = &m_inputBuses;
    f.outputBuses = &m_outputBuses;
    f.latency = &m_latency;
    f.sampleRate = &m_sampleRate;
    f.maxBlockSize = &m_maxBlockSize;
    // Takes the pointer held at this moment; a later store to m_inputParams does not reach the
    // record until this field is set again.
    f.inputParams = m_inputParams.load();
    m_outputParamsView.SetParams(m_outputParams.load());
    f.outputParams = &m_outputParamsView;
    f.privateOutputParams = &m_privateOutputsView;
    f.customPropertyFactory = nullptr;
    if (m_filterLockNeeded)
        f.customPropertyFactory = this;
    f.cpuMeter = nullptr;
    if (m_options.cpuTimingEnabled)
        f.cpuMeter = this;
    f.connectNotify = this;
    f.midiController = &m_midiController;
    f.midiControllerInfo = &m_midiControllerInfo;
    f.dataPaths = GetDataPaths();
    f.pluginModel = m_pluginModel.get();
    f.defaultSettings = &GetDefaultSettings();
    f.inputStrings = &m_inputStrings;
    f.inputCurves = &m_inputCurves;
    f.inputSurfaces = &m_inputSurfaces;
    f.inputCustomProperties = &m_inputCustomProperties;
    f.outputStrings = &m_outputStrings;
    f.outputCurves = &m_outputCurves;
    f.outputSurfaces = &m_outputSurfaces;
    f.outputCustomProperties = &m_outputCustomProperties;
    f.customPropertyInitFactory = &m_customPropInitFactory;
    f.state = this;
    f.undoHistory = &m_undoHistory;
    f.undoParams = &m_undoParams;
    f.presetsManager = m_presets.get();
    f.transport = m_connectionContext ? m_connectionContext->GetTransportControl() : nullptr;
    f.inputControlsUseGlobal = &m_midiInputDefault;
    f.outputControlsUseGlobal = &m_midiOutputDefault;
    f.programChangeChannel = &m_programChangeChannel;
    f.cycleInCurrentBank = &m_cyclePresetsInBank;

    // The record is complete by now, so Connect may read any field. The model is required here,
    // while the GUI is optional.
    m_pluginModel->Connect(&m_guiConnections);
    if (m_gui)
        m_gui->Connect(&m_guiConnections);
    // Destroys the entries of an earlier call, trigger connections included, so connecting again
    // does not notify twice.
    m_dirtyCallbacks.clear();
    m_itemDirty = itemDirty;
    if (itemDirty) {
        AddDirtyCallbacks(m_inputStrings, itemDirty, m_dirtyCallbacks);
        AddDirtyCallbacks(m_inputCurves, itemDirty, m_dirtyCallbacks);
        AddDirtyCallbacks(m_inputSurfaces, itemDirty, m_dirtyCallbacks);
        AddDirtyCallbacks(m_inputCustomProperties, itemDirty, m_dirtyCallbacks);
    }
    SetOutputsUpdatedCommand(outputsUpdated);
    // Runs even when itemDirty is null, because triggers mark changes through the instance and not
    // through that command.
    ConnectCustomPropertyMetadata();
}

void CAudioPluginInternalsBase::ConnectCustomPropertyMetadata()
{
    using DataModel::Objects::IConstCaptureParam;
    using DataModel::Objects::IConstCaptureString;
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
        auto& element = m_inputCustomProperties.GetElement(i);
        const Runtime::IClonableNamedObjectsFactory* metadata = element.GetInfo().GetMetadata();
        if (!metadata)
            continue;
        if (DataModel::TMetadataItem<IConstCaptureParam> self(metadata, "self_plugin");
            self && self->GetValue() != 0.0) {
            // The property holds this very instance, as a skin holds a hosted plug-in.
            if (!m_coreWrappers)
                m_coreWrappers = std::make_shared<CCoreWrapperRegistry>();
            // All wrappers of this instance share one registry, created when the first is needed.
            auto wrapper = std::make_unique<CAudioPluginCoreWrapper>(*this, m_coreWrappers);
            // Going through uintptr_t widens the pointer to 64 bits without sign extension on
            // 32-bit builds.
            const auto userData = uint64_t(reinterpret_cast<uintptr_t>(m_options.pointer));
            element.SetOwnedValue(new PluginHost::CBuiltInPluginPropertyValue(
                wrapper.release(), CAudioPluginCoreWrapper::kPluginID, userData));
        }
        DataModel::TMetadataItem<IConstCaptureString> triggers(metadata, "update_triggers");
        if (!triggers)
            continue;
        // A null value becomes empty text, as a string_view must not be built from null.
        const char* value = triggers->GetValue();
        const std::string_view text(value ? value : "");
        // Splits at semicolons without trimming spaces. For "a;;b" start goes 0, 2, 3, 5, giving
        // "a", an empty name that is skipped, and "b"; 5 exceeds the size of 4 and ends the loop.
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t end = text.find(';', start);
            if (end == std::string_view::npos)
                end = text.size();
            const std::string name(text.substr(start, end - start));
            // Advances before the empty-name check, otherwise its continue would repeat the same
            // position forever.
            start = end + 1;
            if (name.empty())
                continue;
            auto* item = static_cast<Core::IValueChangedEventProvider*>(metadata->CreateObject(
                name.c_str(), Runtime::TInterfaceTraits<Core::IValueChangedEventProvider>::kInterfaceId,
                AcquireLoop()));
            // A name the metadata cannot create is passed over silently. A name listed twice gets
            // two connections.
            if (item)
                m_dirtyCallbacks.push_back(std::make_unique<CTriggerConnection>(*this, *metadata, item));
        }
    }
}

} // namespace Orlo::Audio::Plugin
