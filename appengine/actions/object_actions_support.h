#pragma once

#include <string>

#include "appengine/model/custom_actions.h"
#include "core/data_stream.h"

namespace Orlo::Containers {
class IConstNamedAttributes;
} // namespace Orlo::Containers

namespace Orlo::Runtime {
class IDynamicObject;
} // namespace Orlo::Runtime

// What the GUI actions share: attribute texts, the error box, the default extension of a file
// type list, the writing and reading of a model object under "content", and the registration
// of the action types.
namespace Orlo::AppEngine::GUIActions {

// The attribute's text, "" when absent.
std::string AttributeText(const Containers::IConstNamedAttributes& attributes, const char* name);
// The attribute's text normalised as a path.
std::string AttributePath(const Containers::IConstNamedAttributes& attributes, const char* name);

// An error message box without owner: through the installed message box sink when there is one
// (tests), else the window layer's modal box.
void ShowActionError(const char* text, const char* caption);

// The default extension of a file type list: its first ';' piece with every "*." removed.
std::string GetDefaultExtension(const char* fileTypes);

// The model type of an object: the interface id of its read-only kind ("" for other objects).
std::string GetObjectDataType(const Runtime::IDynamicObject& object);

// Writes or reads object under "content" (with its qualifying metadata) through the default
// persistency policy and the stream's context.
class CObjectContent final : public virtual Serialization::ISerializable
{
public:
    explicit CObjectContent(Runtime::IDynamicObject& object) : m_object(object) {}
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    Runtime::IDynamicObject& m_object;
};

// The factory of one action type, made from the element's attributes.
template <class Action> class TObjectActionFactory final : public CBaseCustomActionFactory
{
public:
    ICustomActionFactory* Clone() const override
    {
        auto* copy = new TObjectActionFactory;
        copy->SetContext(GetContext());
        return copy;
    }
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) override
    {
        return new Action(attributes);
    }
};

// Registers "SaveObject", "LoadObject", "DisplayObjectSaveDialog", "DisplayObjectLoadDialog",
// "CopyObject" and "PasteObject" with the model factory (owned factories).
void AddObjectActionFactories(ICustomAppModel& model);

} // namespace Orlo::AppEngine::GUIActions
