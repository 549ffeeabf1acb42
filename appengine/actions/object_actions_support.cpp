#include "appengine/actions/object_actions_support.h"

#include "appengine/actions/object_clipboard_actions.h"
#include "appengine/actions/object_file_actions.h"
#include "appengine/model/custom_actions.h"
#include "appengine/skin/load_report.h"
#include "core/named_attributes.h"
#include "core/object_dictionary.h"
#include "datamodel/object_metadata.h"
#include "datamodel/persistency_policy.h"
#include "gui/window_facade.h"
#include "system/paths.h"

namespace Orlo::AppEngine::GUIActions {

std::string AttributeText(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* value = attributes.GetValue(name);
    return value ? value : "";
}

std::string AttributePath(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    Core::CCharString path(AttributeText(attributes, name).c_str());
    if (!path.IsEmpty())
        System::NormalizePath(path);
    return path.GetString();
}

void ShowActionError(const char* text, const char* caption)
{
    if (IMessageBoxSink* sink = GetMessageBoxSink())
        sink->ShowErrorMessage(nullptr, text, caption);
    else
        GUI::ShowErrorMessage(nullptr, text, caption);
}

std::string GetDefaultExtension(const char* fileTypes)
{
    std::string first(fileTypes ? fileTypes : "");
    first = first.substr(0, first.find(';'));
    for (size_t at = first.find("*."); at != std::string::npos; at = first.find("*."))
        first.erase(at, 2);
    return first;
}

std::string GetObjectDataType(const Runtime::IDynamicObject& object)
{
    const char* type = DataModel::GetConstTypeId(object);
    return type ? type : "";
}

namespace {

// The object alone in a dictionary under "content", as the model's serializers expect it.
class COneObject final
{
public:
    explicit COneObject(Runtime::IDynamicObject& object) { m_objects.Add("content", &object, 0); }
    const Runtime::IConstDynamicObjectsDictionary& Get() const { return m_objects; }

private:
    Runtime::CDynamicObjectsDictionary m_objects;
};

} // namespace

bool CObjectContent::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    COneObject one(m_object);
    return DataModel::SerializeObjects(stream, one.Get(),
                                       &DataModel::CDataModelPersistencyPolicy::GetDefault());
}

bool CObjectContent::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    COneObject one(m_object);
    return DataModel::DeSerializeObjects(stream, one.Get(),
                                         &DataModel::CDataModelPersistencyPolicy::GetDefault());
}

void AddObjectActionFactories(ICustomAppModel& model)
{
    model.AddActionFactory("SaveObject", new CSaveObjectActionFactory, 1);
    model.AddActionFactory("LoadObject", new CLoadObjectActionFactory, 1);
    model.AddActionFactory("DisplayObjectSaveDialog", new CLaunchObjectSaveDialogActionFactory, 1);
    model.AddActionFactory("DisplayObjectLoadDialog", new CLaunchObjectLoadDialogActionFactory, 1);
    model.AddActionFactory("CopyObject", new CCopyObjectActionFactory, 1);
    model.AddActionFactory("PasteObject", new CPasteObjectActionFactory, 1);
}

} // namespace Orlo::AppEngine::GUIActions
