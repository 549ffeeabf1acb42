#include "core/scope_tree.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/work_clock.h"

namespace Orlo::Core {

namespace {
// The scope members join and the scope whose work runs.
struct SCurrentScopes
{
    CScope* building = nullptr;
    CScope* running = nullptr;
};
thread_local SCurrentScopes t_scopes;
thread_local uint64_t t_leaveSteps = 0;

struct SWalks
{
    int depth = 0;
    int spans = 0; // open CWalkSpans, which hold the guard for the walks inside
    std::vector<std::function<void()>> waits;
};
thread_local SWalks t_walks;

// A host's call made while a modal loop of ours waits on its own stack builds in no skin's scope
// and walks apart from the walks under way there.
SCurrentScopes& BuildingSlot()
{
    return t_scopes;
}
SWalks& WalksSlot()
{
    return t_walks;
}
[[maybe_unused]] const bool kBuildingInContext = TWorkContextPart<SCurrentScopes, &BuildingSlot>::Add();
[[maybe_unused]] const bool kWalksInContext = TWorkContextPart<SWalks, &WalksSlot>::Add();

std::function<std::shared_ptr<void>()>& WalkGuardMaker()
{
    static std::function<std::shared_ptr<void>()> make;
    return make;
}

// One walk of the tree, told whole whatever a skin's clock says (cut, members would stay half
// stopped or half started), but for what the skin hangs on it: a skin's listener a member's change
// reaches (the actions on a link a revive resumes) runs on its clock. The outermost runs the waits
// its members left, in the order they left them (by index: a wait may leave none, the walk being
// over), then lets its guard go.
class CWalk
{
    std::shared_ptr<void> m_guard; // let go last, outside the whole work
    std::optional<CWholeWork> m_whole;

public:
    CWalk()
    {
        if (t_walks.depth++ == 0 && t_walks.spans == 0 && WalkGuardMaker())
            m_guard = WalkGuardMaker()();
        m_whole.emplace(CWholeWork::kPluginsSide);
    }
    CWalk(const CWalk&) = delete;
    CWalk& operator=(const CWalk&) = delete;
    ~CWalk()
    {
        if (--t_walks.depth != 0)
            return;
        std::vector<std::function<void()>> waits = std::move(t_walks.waits);
        t_walks.waits.clear();
        for (std::function<void()>& wait : waits)
            wait();
        m_whole.reset();
    }
};
} // namespace

void SetWalkGuard(std::function<std::shared_ptr<void>()> make)
{
    WalkGuardMaker() = std::move(make);
}

CWalkSpan::CWalkSpan()
{
    if (t_walks.spans++ == 0 && t_walks.depth == 0 && WalkGuardMaker())
        m_guard = WalkGuardMaker()();
}

CWalkSpan::~CWalkSpan()
{
    --t_walks.spans;
    m_guard.reset(); // while this object is whole: what it runs may start a walk
}

void WaitAtWalkEnd(std::function<void()> wait)
{
    if (t_walks.depth > 0)
        t_walks.waits.push_back(std::move(wait));
    else
        wait();
}

CScopeMember::CScopeMember() : CScopeMember(CBuildingScope::Current()) {}

CScopeMember::CScopeMember(CScope* scope)
{
    // Not told here: a derived class is not made yet. A member made in a stopped scope reads
    // IsScopeRunning, and is told at the next change.
    if (scope) {
        m_scope = scope;
        m_suspended = !scope->IsRunning();
        m_ended = scope->IsEnded();
        m_slot = scope->m_members.size();
        scope->m_members.push_back(this);
    }
}

CScopeMember::~CScopeMember()
{
    if (m_scope)
        m_scope->Remove(this);
}

void CScopeMember::JoinScope(CScope* scope)
{
    if (scope == m_scope)
        return;
    if (m_scope)
        m_scope->Remove(this);
    m_scope = nullptr;
    if (scope)
        scope->Add(this);
}

bool CScopeMember::IsScopeRunning() const { return !m_scope || m_scope->IsRunning(); }

CScopeHooks::CScopeHooks(std::function<void()> suspend, std::function<void()> resume,
                         std::function<void()> end)
    : CScopeHooks(CBuildingScope::Current(), std::move(suspend), std::move(resume), std::move(end))
{
}

CScopeHooks::CScopeHooks(CScope* scope, std::function<void()> suspend, std::function<void()> resume,
                         std::function<void()> end)
    : CScopeMember(scope), m_suspend(std::move(suspend)), m_resume(std::move(resume)), m_end(std::move(end))
{
}

void CScopeHooks::OnScopeSuspend()
{
    if (m_suspend)
        m_suspend();
}

void CScopeHooks::OnScopeResume()
{
    if (m_resume)
        m_resume();
}

void CScopeHooks::OnScopeEnd()
{
    if (m_end)
        m_end();
    else
        OnScopeSuspend();
}

CScope::CScope(CScope* parent) { SetParent(parent); }

CScope::~CScope()
{
    SetParent(nullptr);
    for (CScope* child : std::exchange(m_children, {}))
        child->m_parent = nullptr;
    for (CScopeMember* member : std::exchange(m_members, {}))
        if (member)
            member->m_scope = nullptr;
}

void CScope::SetParent(CScope* parent)
{
    if (parent == m_parent)
        return;
    const CWalk walk;
    const bool wasRunning = IsRunning();
    if (m_parent)
        std::erase(m_parent->m_children, this);
    m_parent = parent;
    m_suspendedAbove = false;
    if (parent) {
        parent->m_children.push_back(this);
        m_suspendedAbove = !parent->IsRunning();
        if (parent->IsEnded() && !m_ended) {
            End();
            return;
        }
    }
    Update(wasRunning);
}

void CScope::Suspend()
{
    const CWalk walk;
    const bool wasRunning = IsRunning();
    ++m_suspendCount;
    Update(wasRunning);
}

void CScope::Resume()
{
    if (m_suspendCount == 0)
        return;
    const CWalk walk;
    const bool wasRunning = IsRunning();
    --m_suspendCount;
    Update(wasRunning);
}

void CScope::SetSuspendedAbove(bool suspended)
{
    const bool wasRunning = IsRunning();
    m_suspendedAbove = suspended;
    Update(wasRunning);
}

void CScope::Tell(CScopeMember* member)
{
    const bool suspend = !IsRunning();
    if (!member || member->m_ended || member->m_suspended == suspend)
        return;
    member->m_suspended = suspend;
    if (suspend)
        member->OnScopeSuspend();
    else
        member->OnScopeResume();
}

void CScope::Update(bool wasRunning)
{
    const bool running = IsRunning();
    if (running == wasRunning)
        return;
    // By index and against the live lists: a member's call may add members or scopes, or delete
    // some (a widget taken apart by what it stops). A member joining meanwhile was made knowing
    // the state.
    if (running) {
        for (size_t i = 0; i < m_members.size(); ++i)
            Tell(m_members[i]);
        for (size_t i = 0; i < m_children.size(); ++i)
            m_children[i]->SetSuspendedAbove(false);
    } else {
        for (size_t i = m_children.size(); i-- > 0;)
            if (i < m_children.size())
                m_children[i]->SetSuspendedAbove(true);
        for (size_t i = m_members.size(); i-- > 0;)
            if (i < m_members.size())
                Tell(m_members[i]);
    }
}

void CScope::End()
{
    if (m_ended)
        return;
    const CWalk walk;
    m_ended = true;
    for (size_t i = m_children.size(); i-- > 0;)
        if (i < m_children.size())
            m_children[i]->End();
    EndMembers();
}

void CScope::Reopen()
{
    if (!m_ended || (m_parent && m_parent->IsEnded()))
        return;
    m_ended = false;
    for (CScopeMember* member : m_members) {
        if (!member)
            continue;
        member->m_ended = false;
        member->m_suspended = !IsRunning();
    }
}

void CScope::EndMembers()
{
    for (size_t i = m_members.size(); i-- > 0;) {
        if (i >= m_members.size())
            continue;
        CScopeMember* member = m_members[i];
        if (!member || member->m_ended)
            continue;
        member->m_ended = true;
        member->m_suspended = true;
        member->OnScopeEnd();
    }
}

void CScope::Add(CScopeMember* member)
{
    member->m_scope = this;
    member->m_slot = m_members.size();
    m_members.push_back(member);
    if (m_ended) {
        if (!member->m_ended) {
            member->m_ended = true;
            member->m_suspended = true;
            member->OnScopeEnd();
        }
        return;
    }
    Tell(member);
}

uint64_t CScope::GetLeaveSteps() { return t_leaveSteps; }

void CScope::Remove(CScopeMember* member)
{
    ++t_leaveSteps;
    if (member->m_slot < m_members.size() && m_members[member->m_slot] == member) {
        m_members[member->m_slot] = nullptr;
        ++m_holes;
    }
    member->m_scope = nullptr;
    if (t_walks.depth == 0 && m_holes > 16 && m_holes * 2 > m_members.size())
        Compact();
}

void CScope::Compact()
{
    size_t kept = 0;
    t_leaveSteps += m_members.size();
    for (CScopeMember* member : m_members) {
        if (!member)
            continue;
        member->m_slot = kept;
        m_members[kept++] = member;
    }
    m_members.resize(kept);
    m_holes = 0;
}

CBuildingScope::CBuildingScope(CScope* scope)
    : m_previous(t_scopes.building), m_previousRunning(t_scopes.running)
{
    t_scopes.building = scope;
    t_scopes.running = scope;
}

CBuildingScope::~CBuildingScope()
{
    t_scopes.building = m_previous;
    t_scopes.running = m_previousRunning;
}

CScope* CBuildingScope::Current() { return t_scopes.building; }

CRunningScope::CRunningScope(CScope* scope) : m_previous(t_scopes.running) { t_scopes.running = scope; }

CRunningScope::~CRunningScope() { t_scopes.running = m_previous; }

CScope* CRunningScope::Current() { return t_scopes.running; }

namespace {
std::atomic<uint64_t (*)()> g_nextRun{nullptr};
std::atomic<void (*)(uint64_t, uint64_t)> g_abortRuns{nullptr};
struct SLoopMark
{
    uint64_t id;
    uint64_t to; // the number of the first run begun after the loop
};
// The open modal loops of this thread, innermost last. A loop may end out of order (an editor's
// loop suspended on a fiber while the host's loop opened another): each leaves by itself, and runs
// are told apart by their numbers, not their places.
thread_local std::vector<SLoopMark> t_loopMarks;
thread_local uint64_t t_loopIds = 0;
} // namespace

SWaitingRunsHooks SetWaitingRunsHooks(const SWaitingRunsHooks& hooks)
{
    return {g_nextRun.exchange(hooks.next), g_abortRuns.exchange(hooks.abort)};
}

CWaitingRunsMark::CWaitingRunsMark() : m_id(++t_loopIds)
{
    const auto next = g_nextRun.load();
    m_to = next ? next() : 0;
    m_from = t_loopMarks.empty() ? 0 : std::min(t_loopMarks.back().to, m_to);
    t_loopMarks.push_back({m_id, m_to});
}

CWaitingRunsMark::~CWaitingRunsMark()
{
    const auto at = std::find_if(t_loopMarks.rbegin(), t_loopMarks.rend(),
                                 [this](const SLoopMark& mark) { return mark.id == m_id; });
    if (at != t_loopMarks.rend())
        t_loopMarks.erase(std::next(at).base());
}

void CWaitingRunsMark::AbortWaitingRuns() const
{
    if (const auto abort = g_abortRuns.load())
        abort(m_from, m_to);
}

} // namespace Orlo::Core
