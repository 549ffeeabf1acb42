#pragma once

#include <atomic>
#include <memory>
#include <string>

// How many hosted plug-ins state restores may load. A project naming the same plug-in in
// hundreds of slots, or a hosted plug-in hosting itself from its own state, would otherwise load
// without bound; one restore's count takes in what its hosted plug-ins load from their states, and
// the module's count takes in every instance's restores.
namespace Orlo::Audio::PluginHost {

class CHostedRestoreMemo;

// The loads one state restore may make, its nested restores included.
constexpr int kMaxHostedPluginsPerRestore = 64;
// The hosted plug-ins loaded from states that may live at once in this module, all instances
// together (a plug-in the user loads by hand is not counted).
constexpr int kMaxHostedPluginsPerModule = 256;

// A place in the module's bound of hosted plug-ins loaded from states, from the load until the
// plug-in is let go (the value hands it to the plug-in's holder). Empty: not counted.
class CHostedPluginTicket
{
public:
    // A place held in the bound of the module hosting this one (another copy of it); destroyed,
    // it gives the place back there.
    class IForeignPlace
    {
    public:
        virtual ~IForeignPlace() = default;
    };

    CHostedPluginTicket() = default;
    explicit CHostedPluginTicket(std::unique_ptr<IForeignPlace> place);
    CHostedPluginTicket(CHostedPluginTicket&& other) noexcept;
    CHostedPluginTicket& operator=(CHostedPluginTicket&& other) noexcept;
    ~CHostedPluginTicket();

    bool IsHeld() const { return m_held || m_foreign; }
    // A place while the module holds fewer than the bound; empty when it is full.
    static CHostedPluginTicket TryTake();

private:
    void Release();

    bool m_held = false;
    std::unique_ptr<IForeignPlace> m_foreign;
};

// The count of one restore. Shared (by pointer) with the thread its model is read on; that
// thread is called synchronously, so the count outlives every use. A plug-in hosted by a host of
// this framework in another module stands in for that host's count with one that forwards to it,
// places in the module's bound included. A holder that keeps one across several restores (so that
// they share one bound) makes its own.
class CHostedLoadBudget
{
public:
    virtual ~CHostedLoadBudget() = default;
    virtual bool HasRoom() const { return m_loads.load() < kMaxHostedPluginsPerRestore; }
    virtual void Count() { m_loads.fetch_add(1); }
    // A place for one more plug-in in the bound of hosted plug-ins loaded from states that this
    // restore draws on: this module's, or its host's; empty when that bound is full.
    virtual CHostedPluginTicket TakePlace() { return CHostedPluginTicket::TryTake(); }

private:
    std::atomic<int> m_loads{0};
};

// The hosted plug-ins loaded from states that live now in this module (those whose places are held
// in a host's bound not included).
int GetLiveHostedPluginCount();

// The restore in progress on a thread: its count and what it learned once for all its slots.
struct CHostedRestore
{
    CHostedLoadBudget* budget = nullptr;
    CHostedRestoreMemo* memo = nullptr;
};

// Marks a restore on this thread for its lifetime. Scopes nest; what they count:
// - Instance: a plug-in instance's state restore. Its own count, unless a hosted plug-in's value
//   on this thread is reading its record: then this instance is that plug-in (or one it hosts)
//   and counts against the same restore.
// - Value: a hosted plug-in value reading its record; joins the restore in progress on this
//   thread, else counts alone.
// - Carried: continues the given restore (on another thread, or with a count its holder keeps
//   across restores); a null count: as Instance, a null memo: one of its own.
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
    explicit CHostedRestoreScope(const CHostedRestore& carried);
    explicit CHostedRestoreScope(CHosted hosted);
    ~CHostedRestoreScope();
    CHostedRestoreScope(const CHostedRestoreScope&) = delete;
    CHostedRestoreScope& operator=(const CHostedRestoreScope&) = delete;

private:
    // Starts a restore of this scope's own, counted by budget.
    void Begin(CHostedLoadBudget* budget);

    CHostedLoadBudget m_own;
    std::unique_ptr<CHostedRestoreMemo> m_ownMemo;
    CHostedRestore m_previous;
    int m_previousValueDepth;
};

// The restore in progress on this thread; null members outside restores.
CHostedRestore GetCurrentHostedRestore();
// The count of the restore in progress on this thread, null outside restores.
CHostedLoadBudget* GetCurrentHostedLoadBudget();
// One more hosted plug-in from the state the restore in progress on this thread reads. Outside
// restores always allowed, counted nowhere (a plug-in the user loads by hand). In a restore,
// refused with the reason when the restore has already tried its bound or the module holds its
// bound of plug-ins loaded from states; otherwise the try counts against the restore, loaded or
// not (a plug-in that is not installed is looked for in the plug-in folders), and ticket holds
// the place in the module's bound that the plug-in keeps once loaded.
bool AdmitHostedLoad(std::string& reason, CHostedPluginTicket& ticket);

} // namespace Orlo::Audio::PluginHost
