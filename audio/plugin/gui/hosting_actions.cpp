#include "audio/plugin/gui/gui_makers.h"
#include "audio/plugin/gui/plugin_editor.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/pluginhost/actions/editor_window_control.h"
#include "audio/pluginhost/actions/load_plugin_action.h"
#include "audio/pluginhost/actions/plugin_skin_actions.h"

// The skin action types through which the plug-in's skins host other plug-ins, and the generic
// editor those show for a plug-in without an editor of its own.
namespace Orlo::Audio::Plugin {

namespace {

using namespace Orlo::Audio::PluginHost;

// A skin GUI object marked as hosted editor, showing the plug-in through a skin file.
class CGenericEditor final : public IGenericPluginEditor
{
public:
    CGenericEditor(IAudioPlugin& plugin, const char* skinPath, double scale) : m_editor(&plugin, scale)
    {
        m_editor.SetSkinFilePath(skinPath);
    }
    IPluginEditor* GetEditor() override { return &m_editor.GetEditor(); }

private:
    CPluginSkinEditor m_editor;
};

AppEngine::ICustomActionFactory* MakeLoadPluginFactory(CAudioPluginSkinGUI& gui)
{
    // The skin data offers no lock of its own: the GUI's is taken.
    return new CLoadAudioPluginActionFactory(&gui.GetLock(), &gui.GetPresetLoadedCommand());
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
        types[2].make = nullptr; // "PluginHost::LoadPluginPreset": set here once its factory exists
        types[3].make = &Make<CListPluginParametersActionFactory>;         // list parameters
        types[4].make = &Make<CPluginParameterValueToStringActionFactory>; // position to string
        types[5].make = &Make<CPluginParameterStringToValueActionFactory>; // string to position
        types[6].make = &Make<CLearnPluginParameterActionFactory>;         // learn
        types[7].make = &Make<CAssignPluginParametersActionFactory>;       // assign
        SetGenericEditorMaker([](IAudioPlugin& plugin, const char* skinPath, double scale) {
            return std::unique_ptr<IGenericPluginEditor>(new CGenericEditor(plugin, skinPath, scale));
        });
    }
};

const CHostingActionsRegistration g_hostingActions;

} // namespace

} // namespace Orlo::Audio::Plugin
