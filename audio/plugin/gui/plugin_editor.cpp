/*
 * Forwards a host's editor calls to a plug-in GUI object, and ties a skin GUI to a hosted plug-in
 * by handing it a record of that plug-in's description, I/O and input parameters.
 */
#include "audio/plugin/gui/plugin_editor.h"

namespace Orlo::Audio::Plugin {

Core::C2DSize CPluginEditor::GetSize() const
{
    int width = 0;
    int height = 0;
    m_gui.GetSize(width, height);
    return {width, height};
}

bool CPluginEditor::Open(void* parentWindow)
{
    const bool opened = m_gui.Open(parentWindow);
    m_gui.SetVisible(true);
    return opened;
}

bool CPluginEditor::SetScaleFactor(double factor)
{
    m_gui.SetScaleFactor(factor);
    return true;
}

CPluginSkinEditor::CPluginSkinEditor(IAudioPlugin* plugin, double scale)
{
    m_gui.SetHostedEditor(true);
    m_gui.SetScaleFactor(scale);
    SetPlugin(plugin);
}

CPluginSkinEditor::~CPluginSkinEditor()
{
    m_gui.Connect(nullptr);
}

void CPluginSkinEditor::SetPlugin(IAudioPlugin* plugin)
{
    // m_plugin starts as null, so constructing with no plug-in returns here and never reaches
    // Connect.
    if (plugin == m_plugin)
        return;
    m_plugin = plugin;
    if (!plugin) {
        m_gui.Connect(nullptr);
        return;
    }
    // The record lives for the call: the GUI takes its own copy.
    CGUIConnections connections;
    connections.SetProductInfo(plugin->GetProductInfo());
    // A plug-in without a processor still connects, with its product info alone.
    if (IAudioProcessor* processor = plugin->GetAudioProcessor()) {
        connections.SetIODescription(processor->GetProcessInfo());
        connections.Fields().inputParams = processor->GetInputParams();
    }
    m_gui.Connect(&connections);
}

} // namespace Orlo::Audio::Plugin
