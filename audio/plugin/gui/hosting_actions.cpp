#include <cstdint>

#include "audio/plugin/gui/gui_makers.h"
#include "audio/plugin/gui/plugin_editor.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/pluginhost/actions/editor_window_control.h"
#include "audio/pluginhost/actions/load_plugin_action.h"
#include "audio/pluginhost/actions/plugin_skin_actions.h"
#include "win32/window.h"
#include "win32/window_driver.h"

// The skin action types through which the plug-in's skins host other plug-ins, and the generic
// editor those show for a plug-in without an editor of its own.
namespace Orlo::Audio::Plugin {

namespace {

using PluginHost::CAssignPluginParametersActionFactory;
using PluginHost::CLearnPluginParameterActionFactory;
using PluginHost::CListPluginParametersActionFactory;
using PluginHost::CLoadPluginPresetActionFactory;
using PluginHost::CLoadAudioPluginActionFactory;
using PluginHost::CPluginParameterStringToValueActionFactory;
using PluginHost::CPluginParameterValueToStringActionFactory;
using PluginHost::IGenericPluginEditor;

// A skin GUI object marked as hosted editor, showing the plug-in through a skin file. The editor
// window hands an editor the X window id of its window on X11 (what foreign editors take), its
// handle elsewhere: the skin opens in our handle for that window.
class CGenericEditor final : public IGenericPluginEditor, public IPluginEditor
{
public:
    CGenericEditor(IAudioPlugin& plugin, const char* skinPath, double scale) : m_editor(&plugin, scale)
    {
        m_editor.SetPresetSkinFile(skinPath);
    }
    IPluginEditor* GetEditor() override { return this; }

    Core::C2DSize GetSize() const override { return Inner().GetSize(); }
    Core::IEventProvider* GetSizeChangedEvent() override { return Inner().GetSizeChangedEvent(); }
    bool Open(void* parentWindow) override
    {
        auto parent = static_cast<Win32::HWND>(parentWindow);
        if (parent && !Win32::IsWindow(parent))
            parent = Win32::WrapForeignWindow(uint32_t(reinterpret_cast<uintptr_t>(parentWindow)));
        return Inner().Open(parent);
    }
    void Close() override { Inner().Close(); }
    bool SetScaleFactor(double factor) override { return Inner().SetScaleFactor(factor); }
    void Idle() override { Inner().Idle(); }

private:
    IPluginEditor& Inner() const { return const_cast<CPluginSkinEditor&>(m_editor).GetEditor(); }

    CPluginSkinEditor m_editor;
};

AppEngine::ICustomActionFactory* MakeLoadPluginFactory(CAudioPluginSkinGUI& gui)
{
    // The skin data offers no lock of its own: the GUI's is taken.
    return new CLoadAudioPluginActionFactory(&gui.GetLock(), &gui.GetPresetLoadedCommand(),
                                             gui.GetSkinRestoreRunner());
}

AppEngine::ICustomActionFactory* MakeLoadPluginPresetFactory(CAudioPluginSkinGUI& gui)
{
    return new CLoadPluginPresetActionFactory(gui.GetSkinRestoreRunner());
}

template <class Factory> AppEngine::ICustomActionFactory* Make(CAudioPluginSkinGUI&)
{
    return new Factory;
}

// Fills the table when the module loads (the library is linked whole).
struct CHostingActionsRegistration
{
    CHostingActionsRegistration()
    {
        CHostingActionType* types = GetHostingActionTypes();
        types[0].make = &MakeLoadPluginFactory; // "load_plugin_action"
        types[1].make = &MakeLoadPluginFactory; // "PluginHost::ShowPluginMenu"
        types[2].make = &MakeLoadPluginPresetFactory;                      // "PluginHost::LoadPluginPreset"
        types[3].make = &Make<CListPluginParametersActionFactory>;         // list parameters
        types[4].make = &Make<CPluginParameterValueToStringActionFactory>; // position to string
        types[5].make = &Make<CPluginParameterStringToValueActionFactory>; // string to position
        types[6].make = &Make<CLearnPluginParameterActionFactory>;         // learn
        types[7].make = &Make<CAssignPluginParametersActionFactory>;       // assign
        PluginHost::SetGenericEditorMaker([](IAudioPlugin& plugin, const char* skinPath, double scale) {
            return std::unique_ptr<IGenericPluginEditor>(new CGenericEditor(plugin, skinPath, scale));
        });
    }
};

const CHostingActionsRegistration g_hostingActions;

} // namespace

} // namespace Orlo::Audio::Plugin
