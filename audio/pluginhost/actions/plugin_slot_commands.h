#pragma once

#include <memory>
#include <string>
#include <utility>

#include "appengine/actions/directory_menu_builder.h"
#include "appengine/actions/object_clipboard_actions.h"
#include "audio/pluginhost/actions/impulse_capture_action.h"
#include "audio/pluginhost/actions/load_plugin_action.h"
#include "core/named_attributes.h"
#include "datamodel/string_capture.h"
#include "datamodel/text_controls.h"
#include "gui/controls/fine_edit_dialog.h"
#include "gui/dialogs/color_dialog.h"
#include "gui/menus.h"

// What the slot commands of the load-plug-in action keep (copy and paste, relocation, rename,
// colour, the files of a "load_save_" configuration): the nested load and save actions, the
// directory menu they share with other actions, the embedded impulse capture, the extra data's
// clipboard objects, the rename box and the state of an open colour dialog.
namespace Orlo::Audio::PluginHost {

// The "Select" menus of the load-plug-in actions, one per skin and list of folders, file types
// and root path, shared by the actions of that skin naming the same. Each is made with its skin's
// limits (file gate, memory share, walk budget): a menu shared between skins listed, for a skin,
// folders only another's gate let it read. Process-wide; the map is taken under one lock, so skins
// may be built and destroyed on several threads (a menu itself is used by the thread that shows
// it), and an entry leaves the map when its last holder lets go of it.
class CSharedDirectoryMenus
{
public:
    struct SEntry
    {
        SEntry(std::string key, AppEngine::SDirectoryMenuLimits limits)
            : key(std::move(key)), builder(&menu, std::move(limits))
        {
        }
        const std::string key;
        GUI::CMenu menu{"Select"};
        AppEngine::CDirectoryMenuBuilder builder;
    };

    // The entry of the configuration's key for the skin of limits (made and filled from the
    // configuration when there is none); the caller holds it as long as it uses it.
    static std::shared_ptr<SEntry> Acquire(const std::string& key,
                                           const Containers::IConstNamedAttributes& configuration,
                                           const AppEngine::SDirectoryMenuLimits& limits);
    // How many menus are held now.
    static size_t GetCount();
};

class CLoadAudioPluginAction::CSlotObjects
{
public:
    explicit CSlotObjects(CLoadAudioPluginAction& action)
        : loadSelected(&action, &CLoadAudioPluginAction::LoadSelectedFile)
    {
    }

    // A "load_save_" configuration: the nested actions and, while connected, the skin's shared
    // menu of its folders (made from menuConfiguration under menuKey).
    std::unique_ptr<AppEngine::ICustomAction> saveDialog;
    std::unique_ptr<AppEngine::ICustomAction> loadObject;
    std::string menuKey;
    std::unique_ptr<Containers::CNamedAttributes> menuConfiguration;
    std::shared_ptr<CSharedDirectoryMenus::SEntry> menu;
    // The menu the plug-in menu shows, held until its pop-up has ended (a disconnection inside
    // the pop-up lets go of menu).
    std::shared_ptr<CSharedDirectoryMenus::SEntry> shownMenu;
    // What the directory menu writes when a file is chosen in it.
    DataModel::Objects::CCaptureString loadPath;
    Core::TCommand<CLoadAudioPluginAction> loadSelected;

    // Renders the slot's plug-in as an impulse response; given this action's ids at Connect.
    CCapturePluginAsImpulseAction impulseCapture{"", "", ""};

    // The extra data copied and pasted with the plug-in ("copy_paste_extra_object_id").
    std::unique_ptr<AppEngine::GUIActions::CObjectDataProvider> provider;
    std::unique_ptr<AppEngine::GUIActions::CObjectDataReceiver> receiver;

    // The rename box on a binding of its own to the custom-name string, declared first so that
    // it outlives the box. The Disconnect lets go of the string through it: a running Rename keeps
    // the box until its loop has ended, which may be after the string has gone.
    struct SRenameBox
    {
        explicit SRenameBox(DataModel::Objects::ICaptureString* name) : binding(name) {}
        DataModel::Controls::CStringControl binding;
        DataModel::GUIWidgets::CGUISysStringFineEditDialog dialog{&binding};
    };
    // Shared with a running Rename.
    std::shared_ptr<SRenameBox> renameBox;

    // While the colour dialog is open: the colour to restore when it ends under a Disconnect.
    bool colorOpen = false;
    GUI::Dialogs::CRGBColor initialColor;
};

} // namespace Orlo::Audio::PluginHost
