#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Orlo::Core {

class CScope;

// Something a scope runs: told when the scope (or one above it) stops running and starts again,
// and once before the scope's objects are freed. Joins a scope when it is made, the scope being
// built at the time (CBuildingScope) unless one is given, and leaves it when it is deleted; a
// scope deleted first lets its members go. One thread: the scope's.
class CScopeMember
{
public:
    CScopeMember();
    explicit CScopeMember(CScope* scope);
    CScopeMember(const CScopeMember&) = delete;
    CScopeMember& operator=(const CScopeMember&) = delete;
    virtual ~CScopeMember();

    CScope* GetScope() const { return m_scope; }
    // Moves the member (a widget given to another item, say); told at once if the running state
    // differs.
    void JoinScope(CScope* scope);
    // Whether the scope it belongs to runs (true without a scope).
    bool IsScopeRunning() const;

protected:
    // Stop everything that can run (timers, gestures, dialogs, requests); nothing is freed.
    virtual void OnScopeSuspend() = 0;
    virtual void OnScopeResume() = 0;
    // The scope's objects are about to be freed: stop for good (threads joined, scripts ended).
    // By default the same as a suspend.
    virtual void OnScopeEnd() { OnScopeSuspend(); }

private:
    friend class CScope;
    CScope* m_scope = nullptr;
    size_t m_slot = 0;        // its place in the scope's list
    bool m_suspended = false; // what the member was last told
    bool m_ended = false;
};

// A member made of two or three functions: for an object whose running parts are a few calls.
class CScopeHooks final : public CScopeMember
{
public:
    CScopeHooks(std::function<void()> suspend, std::function<void()> resume,
                std::function<void()> end = {});
    CScopeHooks(CScope* scope, std::function<void()> suspend, std::function<void()> resume,
                std::function<void()> end = {});

protected:
    void OnScopeSuspend() override;
    void OnScopeResume() override;
    void OnScopeEnd() override;

private:
    std::function<void()> m_suspend;
    std::function<void()> m_resume;
    std::function<void()> m_end;
};

// One node of the tree of what a skin builds: the skin, a collection item, a nested skin, a
// worker. A scope runs while neither it nor one above it is suspended. Suspends are counted per
// scope, so an item retired on its own stays stopped when its enclosing item comes back. The
// members of a scope are told before its children's on a resume, after them on a suspend and an
// end, so what an item holds stops from the leaves up. One thread: the skin's GUI thread.
class CScope final
{
public:
    explicit CScope(CScope* parent = nullptr);
    CScope(const CScope&) = delete;
    CScope& operator=(const CScope&) = delete;
    // Leaves its parent; its children become roots and its members belong to no scope.
    ~CScope();

    CScope* GetParent() const { return m_parent; }
    // Moves this scope under another (null: a root); its members are told if the running state
    // changes.
    void SetParent(CScope* parent);
    bool IsRunning() const { return !m_suspendedAbove && m_suspendCount == 0 && !m_ended; }
    bool IsEnded() const { return m_ended; }

    void Suspend();
    void Resume();
    // Ends every member of the tree below, children first; the scope stays suspended for good
    // (members joining later are ended at once).
    void End();
    // An ended scope that takes a new load (a skin's reload) runs again: the members still in it
    // are told from now on as if they had just joined. Nothing while the scope above is ended.
    void Reopen();

    size_t GetMemberCount() const { return m_members.size() - m_holes; }
    size_t GetChildCount() const { return m_children.size(); }
    // Member slots this thread's scopes have stepped over as members left (tests of their cost).
    static uint64_t GetLeaveSteps();

private:
    friend class CScopeMember;
    void Add(CScopeMember* member);
    void Remove(CScopeMember* member);
    // Closes the holes members that left made, outside every walk (a walk goes by index).
    void Compact();
    void SetSuspendedAbove(bool suspended);
    void Update(bool wasRunning);
    void Tell(CScopeMember* member);
    void EndMembers();

    CScope* m_parent = nullptr;
    std::vector<CScope*> m_children;
    // In the order they joined; a member that leaves leaves a hole (null), closed later, so that
    // leaving costs the same however many members the scope has (a skin's thousands of actions).
    std::vector<CScopeMember*> m_members;
    size_t m_holes = 0;
    int m_suspendCount = 0;
    bool m_suspendedAbove = false;
    bool m_ended = false;
};

// Waits that the members of a walk (a scope's suspend, resume or end) leave to the walk's end: each
// member starts its stop at once (a worker's message to its thread) and the outermost walk on this
// thread waits for them all together, so many busy workers cost their longest run, not the sum of
// their runs. Outside a walk the wait runs at once. The walking thread.
void WaitAtWalkEnd(std::function<void()> wait);

// What the outermost walk on a thread holds open around itself: made as it begins, let go after
// its waits, outside its whole work, where a skin's clock can cut what it runs then. The layer
// that lays cells out sets it once (a walk parks or puts back each item's cells in groups the
// items share; held, each group is laid out once after the walk, not once per cell).
void SetWalkGuard(std::function<std::shared_ptr<void>()> make);

// Holds the walks' guard over a span of walks: a collection's count change retires its items one
// walk each, and the groups they share are laid out once at the span's end, not once per item. Nested spans
// and walks inside share the outermost's. The walking thread.
class CWalkSpan final
{
public:
    CWalkSpan();
    CWalkSpan(const CWalkSpan&) = delete;
    CWalkSpan& operator=(const CWalkSpan&) = delete;
    ~CWalkSpan();

private:
    std::shared_ptr<void> m_guard;
};

// Makes a scope the one that members made on this thread join while it is alive (nested: the
// innermost wins). Its work is what runs meanwhile, too (CRunningScope::Current).
class CBuildingScope final
{
public:
    explicit CBuildingScope(CScope* scope);
    CBuildingScope(const CBuildingScope&) = delete;
    CBuildingScope& operator=(const CBuildingScope&) = delete;
    ~CBuildingScope();

    static CScope* Current();

private:
    CScope* m_previous;
    CScope* m_previousRunning;
};

// Makes a scope the one whose work runs on this thread while it is alive (an action's run: its
// own scope, null for one of no scope), without changing what members join: what that work
// starts to go on by itself (a script's thread) belongs to it. Nested with CBuildingScope: the
// innermost of either wins.
class CRunningScope final
{
public:
    explicit CRunningScope(CScope* scope);
    CRunningScope(const CRunningScope&) = delete;
    CRunningScope& operator=(const CRunningScope&) = delete;
    ~CRunningScope();

    static CScope* Current();

private:
    CScope* m_previous;
};

// The script runs in progress on this thread, and the modal loops among them: a box or dialog of a
// skin that returned into a scope that stopped, ended or was let go while it was up ends the runs
// that waited in it (the script that called the action, the script whose write ran the trigger that
// opened it, the scripts that called those, back to the loop that encloses it), and no other:
// nothing of them runs after the box. The script layer says how (its hooks); without it there are
// no runs. The calling thread.
struct SWaitingRunsHooks
{
    uint64_t (*next)() = nullptr;                        // the number the thread's next run takes
    void (*abort)(uint64_t from, uint64_t to) = nullptr; // ends those in progress numbered [from, to)
};
// Returns the hooks set before.
SWaitingRunsHooks SetWaitingRunsHooks(const SWaitingRunsHooks& hooks);

// Marks a modal loop among the runs in progress while it lives: the runs begun before it and after
// the loop enclosing it wait in it. Nests as the loops do; ends on the thread it began on.
class CWaitingRunsMark final
{
public:
    CWaitingRunsMark();
    CWaitingRunsMark(const CWaitingRunsMark&) = delete;
    CWaitingRunsMark& operator=(const CWaitingRunsMark&) = delete;
    ~CWaitingRunsMark();

    // Ends the runs that wait in this loop (each as its call returns).
    void AbortWaitingRuns() const;

private:
    uint64_t m_id = 0;
    uint64_t m_from = 0;
    uint64_t m_to = 0;
};

} // namespace Orlo::Core
