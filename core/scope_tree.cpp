#include "core/scope_tree.h"

#include <algorithm>
#include <utility>

namespace Orlo::Core {

namespace {
thread_local CScope* t_building = nullptr;
} // namespace

CScopeMember::CScopeMember() : CScopeMember(CBuildingScope::Current()) {}

CScopeMember::CScopeMember(CScope* scope)
{
    // Not told here: a derived class is not made yet. A member made in a stopped scope reads
    // IsScopeRunning, and is told at the next change.
    if (scope) {
        m_scope = scope;
        m_suspended = !scope->IsRunning();
        m_ended = scope->IsEnded();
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
        member->m_scope = nullptr;
}

void CScope::SetParent(CScope* parent)
{
    if (parent == m_parent)
        return;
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
    const bool wasRunning = IsRunning();
    ++m_suspendCount;
    Update(wasRunning);
}

void CScope::Resume()
{
    if (m_suspendCount == 0)
        return;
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
    if (member->m_ended || member->m_suspended == suspend)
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
        if (member->m_ended)
            continue;
        member->m_ended = true;
        member->m_suspended = true;
        member->OnScopeEnd();
    }
}

void CScope::Add(CScopeMember* member)
{
    member->m_scope = this;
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

void CScope::Remove(CScopeMember* member)
{
    std::erase(m_members, member);
    member->m_scope = nullptr;
}

CBuildingScope::CBuildingScope(CScope* scope) : m_previous(t_building) { t_building = scope; }

CBuildingScope::~CBuildingScope() { t_building = m_previous; }

CScope* CBuildingScope::Current() { return t_building; }

} // namespace Orlo::Core
