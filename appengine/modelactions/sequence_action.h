#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "appengine/model/custom_actions.h"

namespace Orlo::DataModel::Objects {
class IConstAction;
} // namespace Orlo::DataModel::Objects

namespace Orlo::AppEngine::ModelActions {

// "Sequence": runs other actions of the model one after the other ("action_ids", a ';' list).
// An identifier that does not resolve fails the link and is skipped at run time. A sequence that
// contains itself, directly or through other sequences, is reported once when linked and never
// re-entered while it runs. It belongs to the scope it was built in: a step that stops that scope
// (a collection item retired by its own list's first action) ends the run there; a step that
// stops another's scope leaves that one's actions, which refuse to run. Model thread only.
class CSequenceAction final : public CBaseCustomAction
{
public:
    CSequenceAction(const char* id, const char* actionIds);

    const std::string& GetActionIds() const { return m_actionIds; }

    // ICustomAction
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    // Whether following the lists of the sequences named leads back to this one. Every sequence
    // the walk reaches learns the answer for itself, kept while the model's lookups stay the
    // same: a link step walks each sequence once, however long the chains.
    bool ReachesItself(IAppModelConnect& model) const;
    // The sequences named by the list, each as often as it is named.
    std::vector<const CSequenceAction*> NestedSequences(IAppModelConnect& model) const;

    std::string m_id;
    std::string m_actionIds;
    std::vector<std::string> m_ids;
    std::vector<DataModel::Objects::IConstAction*> m_actions;
    mutable uint64_t m_loopStamp = 0; // the lookups' stamp m_inLoop was found under
    mutable bool m_inLoop = false;
    bool m_running = false;
    unsigned m_links = 0; // counts Disconnect, so that a run sees one happen under it
};

class CSequenceActionFactory final : public CBaseCustomActionFactory
{
public:
    ICustomActionFactory* Clone() const override;
    // Nothing without "action_ids", reported to the log held as the factory's context.
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) override;
};

// The pieces of a ';' list, empty ones included; an empty text gives none.
std::vector<std::string> SplitList(const std::string& text);

} // namespace Orlo::AppEngine::ModelActions
