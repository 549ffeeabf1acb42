#pragma once

#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_description.h"
#include "audio/pluginhost/hosted_plugin.h"

// The format-neutral editor over a plug-in GUI object, and the skin editor that lets a skin file
// serve as the editor of a hosted plug-in without one of its own. Window thread only.
namespace Orlo::Audio::Plugin {

class CPluginEditor final : public IPluginEditor
{
public:
    // gui: borrowed, must outlive the editor.
    explicit CPluginEditor(IPluginGUI& gui) : m_gui(gui) {}

    // IPluginEditor
    Core::C2DSize GetSize() const override;
    Core::IEventProvider* GetSizeChangedEvent() override { return m_gui.GetResizeEvent(); }
    bool Open(void* parentWindow) override;
    void Close() override { m_gui.Close(); }
    bool SetScaleFactor(double factor) override;
    void Idle() override { m_gui.Idle(); }

private:
    IPluginGUI& m_gui;
};

// A skin GUI object marked as a hosted editor, its editor and the plug-in it shows.
class CPluginSkinEditor
{
public:
    // plugin: borrowed, may be null; scale: the GUI's scale factor.
    CPluginSkinEditor(IAudioPlugin* plugin, double scale);
    CPluginSkinEditor(const CPluginSkinEditor&) = delete;
    CPluginSkinEditor& operator=(const CPluginSkinEditor&) = delete;
    ~CPluginSkinEditor();

    // Connects the GUI to the plug-in's description, I/O and input parameters (null
    // disconnects); nothing when it is the plug-in already shown.
    void SetPlugin(IAudioPlugin* plugin);
    void SetPresetSkinFile(const char* path) { m_gui.SetPresetSkinFile(path); }

    IPluginEditor& GetEditor() { return m_editor; }
    CAudioPluginSkinGUI& GetGUI() { return m_gui; }
    IAudioPlugin* GetPlugin() const { return m_plugin; }

private:
    CAudioPluginSkinGUI m_gui;
    CPluginEditor m_editor{m_gui};
    IAudioPlugin* m_plugin = nullptr;
};

} // namespace Orlo::Audio::Plugin
