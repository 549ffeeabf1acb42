#include "appengine/ui/gui_action_factories.h"

#include <iterator>

#include "appengine/actions/color_dialog_action.h"
#include "appengine/actions/file_dialog_actions.h"
#include "appengine/actions/object_clipboard_actions.h"
#include "appengine/actions/object_file_actions.h"
#include "appengine/actions/shell_actions.h"
#include "appengine/model/skin_model_factory.h"

namespace Orlo::AppEngine {

namespace {

template <class Factory> ICustomActionFactory* Make()
{
    return new Factory;
}

// The one place the skin's GUI action types register.
constexpr SGUIActionType kTypes[] = {
    {"DisplayColorDialog", &Make<GUIActions::CLaunchColorDialogActionFactory>},
    {"DisplayFileOpenDialog", &Make<GUIActions::CLaunchFileOpenDialogActionFactory>},
    {"DisplayFileSaveDialog", &Make<GUIActions::CLaunchFileSaveDialogActionFactory>},
    {"DisplayFolderSelectDialog", &Make<GUIActions::CLaunchFolderSelectDialogActionFactory>},
    {"DisplayMessageBox", &Make<GUIActions::CShowMessageBoxActionFactory>},
    {"OpenUrl", &Make<GUIActions::COpenURLActionFactory>},
    {"OpenDirectory", &Make<GUIActions::COpenDirectoryActionFactory>},
    {"DisplayObjectLoadDialog", &Make<GUIActions::CLaunchObjectLoadDialogActionFactory>},
    {"DisplayObjectSaveDialog", &Make<GUIActions::CLaunchObjectSaveDialogActionFactory>},
    {"CopyObject", &Make<GUIActions::CCopyObjectActionFactory>},
    {"PasteObject", &Make<GUIActions::CPasteObjectActionFactory>},
    {"LoadObject", &Make<GUIActions::CLoadObjectActionFactory>},
    {"SaveObject", &Make<GUIActions::CSaveObjectActionFactory>},
};

} // namespace

const SGUIActionType* GetGUIActionTypes(std::size_t& count)
{
    count = std::size(kTypes);
    return kTypes;
}

void RegisterGUIActionFactories(CSkinModelFactory& factory)
{
    for (const SGUIActionType& type : kTypes)
        if (type.make)
            factory.RegisterBuiltinActionFactory(type.typeName, type.make(), 1);
}

} // namespace Orlo::AppEngine
