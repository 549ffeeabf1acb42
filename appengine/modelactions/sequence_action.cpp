#include "appengine/modelactions/sequence_action.h"

#include <set>
#include <utility>

#include "appengine/model/custom_action_wrapper.h"
#include "appengine/model/model_view_lookups.h"
#include "core/message_log.h"
#include "datamodel/actions.h"

namespace Orlo::AppEngine::ModelActions {

namespace {

const bool g_sequenceRegistered = AddBuiltinModelActionType(
    "Sequence", [] { return static_cast<ICustomActionFactory*>(new CSequenceActionFactory); });

// The sequence behind a model action, or null for any other action.
const CSequenceAction* AsSequence(Runtime::IDynamicObject* object)
{
    auto* action = object ? Runtime::GetInterface<DataModel::Objects::IConstAction>(*object) : nullptr;
    auto* wrapper = dynamic_cast<CCustomActionWrapper*>(action);
    return wrapper ? dynamic_cast<const CSequenceAction*>(&wrapper->GetAction()) : nullptr;
}

} // namespace

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(';', start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

CSequenceAction::CSequenceAction(const char* id, const char* actionIds)
    : m_id(id ? id : ""), m_actionIds(actionIds ? actionIds : "")
{
    (void)g_sequenceRegistered;
}

bool CSequenceAction::Connect(IAppModelConnect& model)
{
    Core::IMessageLog* log = ContextLog(GetContext());
    const std::vector<std::string> ids = SplitList(m_actionIds);
    m_actions.clear();
    m_actions.reserve(ids.size());
    bool ok = true;
    for (const std::string& id : ids) {
        DataModel::Objects::IConstAction* action =
            AppEngine::GetConstAction(model, id.c_str(), log, "action");
        ok = ok && action;
        m_actions.push_back(action);
    }
    if (log && !m_id.empty() && ReachesItself(model)) {
        const std::string text = m_id + ": the sequence contains itself; it is not run again while it runs.";
        log->Log(1, text.c_str(), 0);
    }
    return ok;
}

bool CSequenceAction::ReachesItself(IAppModelConnect& model) const
{
    // Depth-first over the identifiers of nested sequences; each is followed once.
    std::set<std::string> seen;
    std::vector<std::string> pending = SplitList(m_actionIds);
    while (!pending.empty()) {
        std::string id = std::move(pending.back());
        pending.pop_back();
        if (id.empty() || !seen.insert(id).second)
            continue;
        if (id == m_id)
            return true;
        if (const CSequenceAction* nested = AsSequence(model.GetObject(id.c_str()))) {
            for (std::string& next : SplitList(nested->GetActionIds()))
                pending.push_back(std::move(next));
        }
    }
    return false;
}

void CSequenceAction::Disconnect()
{
    m_actions.clear();
    ++m_links;
}

void CSequenceAction::Execute()
{
    if (m_running)
        return;
    m_running = true;
    // A copy: an action of the list may disconnect this one while it runs. The rest of the list
    // may then be gone with the model (a skin unloaded from one of its actions): the run ends.
    // So does a run whose scope an action stopped: the rest of the list belongs to a retired item.
    const std::vector<DataModel::Objects::IConstAction*> actions = m_actions;
    const unsigned links = m_links;
    for (DataModel::Objects::IConstAction* action : actions) {
        if (links != m_links || !IsScopeRunning())
            break;
        if (action)
            action->Execute();
    }
    m_running = false;
}

ICustomActionFactory* CSequenceActionFactory::Clone() const
{
    auto* copy = new CSequenceActionFactory;
    copy->SetContext(GetContext());
    return copy;
}

ICustomAction* CSequenceActionFactory::CreateAction(const Containers::IConstNamedAttributes& attributes)
{
    const char* ids = attributes.GetValue("action_ids");
    if (!ids || !*ids) {
        if (auto* log = ContextLog(GetContext()))
            log->Log(
                0, "cannot create action: action_ids attribute should be a valid list of actions identifiers",
                0);
        return nullptr;
    }
    return new CSequenceAction(attributes.GetValue("id"), ids);
}

} // namespace Orlo::AppEngine::ModelActions
