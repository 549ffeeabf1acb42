#include "appengine/model/model_group_handlers.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_triggers.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "datamodel/object_groups.h"

namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;

namespace {

// Adds the object of an identifier, of any kind, to a group under a name at the link step.
// One named member of a group; it leaves the group when its object leaves the model (a
// collection item's, which is then deleted).
class CGroupMemberRelink final : public IRelink
{
public:
    CGroupMemberRelink(DataModel::IObjectsGroup& group, const char* alias) : m_group(group), m_alias(alias) {}
    bool Link(IObjectResolver& resolver, const char* id, bool report) override
    {
        Runtime::IDynamicObject* object =
            FindObjectById<Runtime::IDynamicObject>(resolver, id, report, LinkKey());
        if (!object)
            return false;
        m_group.Add(m_alias.c_str(), object);
        m_object = object;
        return true;
    }
    void Unlink() override
    {
        if (m_object && Runtime::HoldsObject(m_group.GetObjects(), m_alias.c_str(), m_object))
            m_group.Remove(m_alias.c_str());
        m_object = nullptr;
    }

private:
    DataModel::IObjectsGroup& m_group;
    std::string m_alias;
    Runtime::IDynamicObject* m_object = nullptr;
};

std::vector<std::string> SplitList(const char* list)
{
    std::vector<std::string> items;
    Detail::ForEachListItem(list, [&](const char* item) { items.emplace_back(item); });
    return items;
}

bool StartGroup(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetValue("id");
    if (!id || !*id) {
        LogModelMessage(factory, 0, "Cannot create group, id field is empty.");
        return false;
    }
    if (!IsWanted(factory, id))
        return true;
    ISkinModel& model = *factory.GetOwnerModel();
    auto* group = new DataModel::CObjectsGroup;
    bool result = ReadObjectInfo(factory, group->GetEditableInfo(), attributes, nullptr);
    // Registered before its listeners, so that they go first when the model is destroyed. The
    // model reports a refusal itself and keeps the group until it is cleared; a refused group is
    // unreachable, so it is given no members and the id stays with the object that holds it.
    if (!model.AddGroup(id, group, nullptr, 1))
        return result;
    factory.RegisterPersistentAndExposed(id, attributes);

    const std::vector<std::string> aliases = SplitList(attributes.GetValue("object_aliases"));
    size_t position = 0;
    Detail::ForEachListItem(attributes.GetValue("object_ids"), [&](const char* member) {
        const char* alias = nullptr;
        if (position < aliases.size()) {
            alias = aliases[position].c_str();
            if (!*alias) {
                LogModelMessage(factory, 0, "Cannot create group with empty alias.");
                result = false;
                alias = nullptr;
            }
        }
        ++position;
        if (std::strcmp(member, id) == 0) {
            // A group inside itself would walk itself for ever when saved or reset.
            LogModelMessage(factory, 1, (std::string(id) + ": a group cannot contain itself, entry skipped.").c_str());
            return;
        }
        if (!std::strchr(member, '*')) {
            factory.QueueRelink(member, std::make_unique<CGroupMemberRelink>(*group, alias ? alias : member), true);
            return;
        }
        auto* listener = new CGroupModelListener(&factory.GetObjects(), group, member, alias);
        model.AddDisconnectable(listener, 1);
        factory.QueueLink(new Core::TReturnCommand<CGroupModelListener, bool>(listener, &CGroupModelListener::Connect));
    });
    return result;
}

} // namespace

void RegisterModelGroupHandlers(CSkinModelFactory& factory, CSkinParser& parser)
{
    AddModelStartHandler(parser, "GROUP", factory, &StartGroup);
}

} // namespace Orlo::AppEngine
