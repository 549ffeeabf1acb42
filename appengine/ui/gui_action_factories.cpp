#include "appengine/ui/gui_action_factories.h"

#include <iterator>

#include "appengine/model/skin_model_factory.h"

namespace Orlo::AppEngine {

namespace {

// The makers join as the skin actions land (each a `new GUIActions::C...ActionFactory`).
constexpr SGUIActionType kTypes[] = {
    {"DisplayColorDialog", nullptr},
    {"DisplayFileOpenDialog", nullptr},
    {"DisplayFileSaveDialog", nullptr},
    {"DisplayFolderSelectDialog", nullptr},
    {"DisplayMessageBox", nullptr},
    {"OpenUrl", nullptr},
    {"OpenDirectory", nullptr},
    {"DisplayObjectLoadDialog", nullptr},
    {"DisplayObjectSaveDialog", nullptr},
    {"CopyObject", nullptr},
    {"PasteObject", nullptr},
    {"LoadObject", nullptr},
    {"SaveObject", nullptr},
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
