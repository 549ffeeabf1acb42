#pragma once

#include <atomic>
#include <string>

// How many hosted plug-ins one state restore may load. A project naming the same plug-in in
// hundreds of slots, or a hosted plug-in hosting itself from its own state, would otherwise load
// without bound; one restore's count takes in what its hosted plug-ins load from their states.
namespace Orlo::Audio::PluginHost {

// The loads one state restore may make, its nested restores included.
constexpr int kMaxHostedPluginsPerRestore = 64;

// The count of one restore. Shared (by pointer) with the thread its model is read on; that
// thread is called synchronously, so the count outlives every use. A plug-in hosted by a host of
// this framework in another module stands in for that host's count with one that forwards to it.
class CHostedLoadBudget
{
public:
    virtual ~CHostedLoadBudget() = default;
    virtual bool HasRoom() const { return m_loads.load() < kMaxHostedPluginsPerRestore; }
    virtual void Count() { m_loads.fetch_add(1); }

private:
    std::atomic<int> m_loads{0};
};

// Marks a restore on this thread for its lifetime. Scopes nest; what they count:
// - Instance: a plug-in instance's state restore. Its own count, unless a hosted plug-in's value
//   on this thread is reading its record: then this instance is that plug-in (or one it hosts)
//   and counts against the same restore.
// - Value: a hosted plug-in value reading its record; joins the restore in progress on this
//   thread, else counts alone.
// - Carried: continues on another thread the restore whose count is given (null: as Instance).
// - Hosted: this instance's state is read for its host's restore, whose count is given: the
//   instance's restore that follows joins it, as if a value of this module were reading its
//   record (null: no effect).
class CHostedRestoreScope
{
public:
    enum class EKind
    {
        Instance,
        Value
    };
    struct CHosted
    {
        CHostedLoadBudget* hosts;
    };
    explicit CHostedRestoreScope(EKind kind);
    explicit CHostedRestoreScope(CHostedLoadBudget* carried);
    explicit CHostedRestoreScope(CHosted hosted);
    ~CHostedRestoreScope();
    CHostedRestoreScope(const CHostedRestoreScope&) = delete;
    CHostedRestoreScope& operator=(const CHostedRestoreScope&) = delete;

private:
    CHostedLoadBudget m_own;
    CHostedLoadBudget* m_previous;
    int m_previousValueDepth;
};

// The count of the restore in progress on this thread, null outside restores.
CHostedLoadBudget* GetCurrentHostedLoadBudget();
// True when the restore in progress on this thread may load one more hosted plug-in (always
// outside restores: a plug-in the user loads by hand is not bounded); reason says why not.
bool HostedLoadAllowed(std::string& reason);
// Counts a hosted plug-in loaded, or looked for, from a state against the restore in progress, if
// any.
void CountHostedLoad();

} // namespace Orlo::Audio::PluginHost
