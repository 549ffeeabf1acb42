#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/pluginhost/actions/load_plugin_action.h"
#include "audio/pluginhost/actions/plugin_menu_items.h"
#include "audio/pluginhost/midi_routing_table.h"

// The "MIDI Input" and "MIDI Output" sub-menus of the plug-in menu, their commands on the routing
// table, and the editor's auto scale.
namespace Orlo::Audio::PluginHost {

namespace {

using MIDI::CMIDIRoutingTable;
using Connection = CMIDIRoutingTable::MIDIConnection;

// Connection kinds: a MIDI port of the host, a hosted plug-in slot.
constexpr int32_t kPort = 0;
constexpr int32_t kSlot = 1;

const CMIDIRoutingTable* TableOf(const Runtime::ICaptureCustomPropertyObject* property)
{
    return property ? static_cast<const CMIDIRoutingTable*>(
                          property->GetValue().GetInterface(CMIDIRoutingTable::kClassId))
                    : nullptr;
}

// Edits a copy of the property's table; sets it in one gesture only when edit changed it.
void EditRouting(Runtime::ICaptureCustomPropertyObject* property, int slot,
                 const std::function<bool(CMIDIRoutingTable&)>& edit)
{
    const CMIDIRoutingTable* table = TableOf(property);
    if (!table || slot < 0)
        return;
    CMIDIRoutingTable copy(*table);
    if (!edit(copy))
        return;
    property->BeginCapture();
    property->SetValue(copy);
    property->EndCapture();
}

// Adds connection for port, or for every one of count ports when port is -1.
bool AddForPorts(CMIDIRoutingTable& table, int port, int count, const std::function<Connection(int)>& make)
{
    bool added = false;
    if (port != -1)
        return table.AddConnection(make(port));
    for (int p = 0; p < count; ++p)
        added = table.AddConnection(make(p)) || added;
    return added;
}

} // namespace

void CLoadAudioPluginAction::ConnectMIDIInput(MIDIInSpec spec)
{
    const int slot = m_config.pluginMappingIndex;
    const int count = int(m_config.midiInputPorts.size());
    EditRouting(m_midiRoutingProperty, slot, [&](CMIDIRoutingTable& table) {
        return AddForPorts(table, spec.port, count,
                           [&](int port) { return Connection(kPort, port, kSlot, slot, spec.channel); });
    });
}

void CLoadAudioPluginAction::DisconnectMIDIInput(MIDIInSpec spec)
{
    const int slot = m_config.pluginMappingIndex;
    EditRouting(m_midiRoutingProperty, slot, [&](CMIDIRoutingTable& table) {
        return table.RemoveConnection(Connection(kPort, spec.port, kSlot, slot, spec.channel));
    });
}

void CLoadAudioPluginAction::ConnectMIDIOutput(int port)
{
    const int slot = m_config.pluginMappingIndex;
    const int count = int(m_config.midiOutputPorts.size());
    EditRouting(m_midiRoutingProperty, slot, [&](CMIDIRoutingTable& table) {
        return AddForPorts(table, port, count, [&](int p) { return Connection(kSlot, slot, kPort, p, 0); });
    });
}

void CLoadAudioPluginAction::DisconnectMIDIOutput(int port)
{
    const int slot = m_config.pluginMappingIndex;
    EditRouting(m_midiRoutingProperty, slot, [&](CMIDIRoutingTable& table) {
        return table.RemoveConnection(Connection(kSlot, slot, kPort, port, 0));
    });
}

void CLoadAudioPluginAction::AddMIDIMenus(GUI::IMenu& menu)
{
    const int slot = m_config.pluginMappingIndex;
    if (!m_midiRoutingProperty || slot == -1)
        return;
    const int inputs = int(m_config.midiInputPorts.size());
    const int outputs = int(m_config.midiOutputPorts.size());
    // What feeds this slot: per input port, all channels or channels 1 to 16; what it feeds.
    std::vector<std::vector<bool>> channels(size_t(inputs),
                                            std::vector<bool>(CMIDIRoutingTable::kMaxChannel + 1));
    std::vector<bool> inputRouted(static_cast<size_t>(inputs)), outputRouted(static_cast<size_t>(outputs));
    if (const CMIDIRoutingTable* table = TableOf(m_midiRoutingProperty))
        for (int i = 0; i < table->GetCount(); ++i) {
            const Connection& c = table->GetConnection(i);
            if (c.sourceType == kPort && c.destinationType == kSlot && c.destinationIndex == slot &&
                c.sourceIndex >= 0 && c.sourceIndex < inputs && c.channel >= 0 &&
                c.channel <= CMIDIRoutingTable::kMaxChannel) {
                channels[size_t(c.sourceIndex)][size_t(c.channel)] = true;
                inputRouted[size_t(c.sourceIndex)] = true;
            }
            if (c.sourceType == kSlot && c.sourceIndex == slot && c.destinationType == kPort &&
                c.destinationIndex >= 0 && c.destinationIndex < outputs)
                outputRouted[size_t(c.destinationIndex)] = true;
        }
    const auto count = [](const std::vector<bool>& routed) {
        return int(std::count(routed.begin(), routed.end(), true));
    };

    if (inputs > 0) {
        auto* input = new GUI::CMenu("MIDI Input");
        const int routed = count(inputRouted);
        AddItem(
            *input, "None",
            [this] {
                DisconnectMIDIInput({-1, 0});
            },
            true, routed == 0);
        AddItem(
            *input, "All Inputs",
            [this] {
                ConnectMIDIInput({-1, 0});
            },
            true, routed == inputs);
        input->AddSeparator();
        for (int p = 0; p < inputs; ++p) {
            auto* port = new GUI::CMenu(m_config.midiInputPorts[size_t(p)].c_str());
            const std::vector<bool>& on = channels[size_t(p)];
            AddItem(
                *port, "None",
                [this, p] {
                    DisconnectMIDIInput({p, 0});
                },
                true, !inputRouted[size_t(p)]);
            AddItem(
                *port, "All Channels",
                [this, p] {
                    ConnectMIDIInput({p, 0});
                },
                true, on[0]);
            port->AddSeparator();
            for (int c = 1; c <= CMIDIRoutingTable::kMaxChannel; ++c) {
                char text[32];
                std::snprintf(text, sizeof text, "Channel %d", c);
                const bool checked = on[size_t(c)];
                AddItem(
                    *port, text,
                    [this, p, c, checked] {
                        if (checked)
                            DisconnectMIDIInput({p, c});
                        else
                            ConnectMIDIInput({p, c});
                    },
                    true, checked);
            }
            const int index = input->AddSubMenu(port, true);
            input->SetItemChecked(index, inputRouted[size_t(p)]);
        }
        const int index = menu.AddSubMenu(input, true);
        menu.SetItemChecked(index, routed > 0);
    }
    if (outputs > 0) {
        auto* output = new GUI::CMenu("MIDI Output");
        const int routed = count(outputRouted);
        AddItem(
            *output, "None", [this] { DisconnectMIDIOutput(-1); }, true, routed == 0);
        AddItem(
            *output, "All Outputs", [this] { ConnectMIDIOutput(-1); }, true, routed == outputs);
        output->AddSeparator();
        for (int p = 0; p < outputs; ++p) {
            const bool checked = outputRouted[size_t(p)];
            AddItem(
                *output, m_config.midiOutputPorts[size_t(p)].c_str(),
                [this, p, checked] {
                    if (checked)
                        DisconnectMIDIOutput(p);
                    else
                        ConnectMIDIOutput(p);
                },
                true, checked);
        }
        const int index = menu.AddSubMenu(output, true);
        menu.SetItemChecked(index, routed > 0);
    }
}

bool CLoadAudioPluginAction::IsEditorAutoScaleOffered()
{
    // X11 has no per-monitor DPI awareness to follow: hosted editors are never scaled here.
    return false;
}

void CLoadAudioPluginAction::ToggleAutoScaleEditor()
{
    const auto* scaling =
        m_pluginProperty ? static_cast<const IPluginEditorScaling*>(
                               m_pluginProperty->GetValue().GetInterface(IPluginEditorScaling::kInterfaceId))
                         : nullptr;
    if (!scaling)
        return;
    // A clone will do here: the changed flag reloads the plug-in, so the copy gets an instance of
    // its own and the replaced value keeps its.
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> clone(m_pluginProperty->GetValue().Clone());
    auto* copy =
        clone ? static_cast<IPluginEditorScaling*>(clone->GetInterface(IPluginEditorScaling::kInterfaceId))
              : nullptr;
    if (!copy)
        return;
    copy->SetAutoScaleEditor(!scaling->GetAutoScaleEditor());
    ReplaceValue(clone.release(), true);
}

} // namespace Orlo::Audio::PluginHost
