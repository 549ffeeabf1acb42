#include "appengine/modelactions/sequence_action.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "appengine/model/custom_action_wrapper.h"
#include "appengine/model/model_view_lookups.h"
#include "core/message_log.h"
#include "core/work_clock.h"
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
    : m_id(id ? id : ""), m_actionIds(actionIds ? actionIds : ""), m_ids(SplitList(m_actionIds))
{
    (void)g_sequenceRegistered;
}

bool CSequenceAction::Connect(IAppModelConnect& model)
{
    Core::IMessageLog* log = ContextLog(GetContext());
    m_actions.clear();
    m_actions.reserve(m_ids.size());
    bool ok = true;
    for (const std::string& id : m_ids) {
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

std::vector<const CSequenceAction*> CSequenceAction::NestedSequences(IAppModelConnect& model) const
{
    std::vector<const CSequenceAction*> nested;
    for (const std::string& id : m_ids)
        if (const CSequenceAction* sequence = id.empty() ? nullptr : AsSequence(model.PeekObject(id.c_str())))
            nested.push_back(sequence);
    return nested;
}

bool CSequenceAction::ReachesItself(IAppModelConnect& model) const
{
    // The loops are the strongly connected parts of the graph of sequences (Tarjan's walk, without
    // recursion, so a long chain does not exhaust the stack). A sequence that already knows its
    // answer under the same lookups ends a branch: its part was complete when it learnt it.
    const uint64_t stamp = model.GetObjectsStamp();
    const auto known = [stamp](const CSequenceAction* sequence) {
        return stamp != 0 && sequence->m_loopStamp == stamp;
    };
    if (known(this))
        return m_inLoop;
    struct SNode
    {
        size_t index = 0;
        size_t low = 0;
        bool onStack = false;
        bool selfLoop = false;
    };
    struct SFrame
    {
        const CSequenceAction* sequence;
        std::vector<const CSequenceAction*> nested;
        size_t next = 0;
    };
    std::unordered_map<const CSequenceAction*, SNode> nodes;
    std::vector<const CSequenceAction*> stack;
    std::vector<SFrame> frames;
    bool result = false;
    const auto enter = [&](const CSequenceAction* sequence) {
        SNode& node = nodes[sequence];
        node.index = node.low = nodes.size();
        node.onStack = true;
        stack.push_back(sequence);
        frames.push_back({sequence, sequence->NestedSequences(model)});
    };
    enter(this);
    while (!frames.empty()) {
        SFrame& frame = frames.back();
        SNode& node = nodes[frame.sequence];
        if (frame.next < frame.nested.size()) {
            const CSequenceAction* next = frame.nested[frame.next++];
            if (next == frame.sequence) {
                node.selfLoop = true;
            } else if (known(next)) {
                continue; // a part found before: no loop through it comes back here
            } else if (auto found = nodes.find(next); found == nodes.end()) {
                enter(next); // invalidates frame and node
            } else if (found->second.onStack) {
                node.low = std::min(node.low, found->second.index);
            }
            continue;
        }
        const CSequenceAction* done = frame.sequence;
        const size_t low = node.low;
        if (low == node.index) {
            // done heads a part: it and the sequences above it on the stack are the part.
            const bool loop = node.selfLoop || stack.back() != done;
            for (;;) {
                const CSequenceAction* member = stack.back();
                stack.pop_back();
                nodes[member].onStack = false;
                member->m_loopStamp = stamp;
                member->m_inLoop = loop;
                if (member == this)
                    result = loop;
                if (member == done)
                    break;
            }
        }
        frames.pop_back();
        if (!frames.empty()) {
            SNode& parent = nodes[frames.back().sequence];
            parent.low = std::min(parent.low, low);
        }
    }
    return result;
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
        // A step may be cheap here and long elsewhere (a worker's action, waited for): the
        // clock counts both, and a turn that ran over ends the sequence where it is.
        if (links != m_links || !IsScopeRunning() || !Core::WorkCheck("a sequence's step"))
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
