#include "appengine/ui/gui_action_factories.h"

#include <iterator>

#include "appengine/actions/object_clipboard_actions.h"
#include "appengine/actions/object_file_actions.h"
#include "appengine/model/skin_model_factory.h"

namespace Orlo::AppEngine {

namespace {

template <class Factory> ICustomActionFactory* Make()
{
    return new Factory;
}

// The one place the skin's GUI action types register. The dialog, message box, URL and directory
// actions have no maker yet: ACTION elements of those types report an unknown type.
constexpr SGUIActionType kTypes[] = {
    {"DisplayColorDialog", nullptr},
    {"DisplayFileOpenDialog", nullptr},
    {"DisplayFileSaveDialog", nullptr},
    {"DisplayFolderSelectDialog", nullptr},
    {"DisplayMessageBox", nullptr},
    {"OpenUrl", nullptr},
    {"OpenDirectory", nullptr},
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
