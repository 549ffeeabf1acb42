#pragma once

#include <cstddef>
#include <list>
#include <memory>

#include "core/command.h"
#include "core/locks.h"
#include "core/work_clock.h"

namespace Orlo::Core {

// Where listeners attach to a change. The provider never owns its listeners: they detach
// before they die (RemoveListener with destroy hands one over for deletion).
class IEventProvider
{
public:
    virtual void Connect(ICommand* listener) = 0; // the same as AddListener
    virtual void AddListener(ICommand* listener) = 0;
    virtual void Disconnect(ICommand* listener) = 0; // RemoveListener without destroy
    // Removes the first entry of the listener; with destroy deletes it and nulls the pointer,
    // also when it was not registered.
    virtual void RemoveListener(ICommand*& listener, bool destroy) = 0;
    virtual ~IEventProvider() = default;
};

class INotify
{
public:
    virtual void Notify() = 0;
    virtual ~INotify() = default;
};

namespace Detail {

// The listener list behind the event providers. A walk runs each entry that is not already
// running; listeners may add entries (they run in the same walk) and remove any entry (one not
// yet reached does not run), and no walk touches a freed entry, nested walks included.
// An entry added inside a skin's turn is the skin's and keeps a weak hold of its clock: it always
// runs on that clock (CSkinListenerTurns): in the skin's turn, left out once the turn ran over;
// reached inside the plug-in's work or a gesture's whole work, in a turn of its own clock, checked.
// Any other entry is the plug-in's (its internals, the editor): it always runs, and inside a
// skin's turn it runs as the plug-in's work, neither cut nor charged to the skin.
template <class Listener> class TListenerList
{
public:
    TListenerList() = default;
    // Listeners belong to one object: a copy starts empty.
    TListenerList(const TListenerList&) {}
    TListenerList& operator=(const TListenerList&) { return *this; }
    // A listener may destroy the object that notifies (a click that closes its window): the
    // walks in progress then end without touching the list again.
    ~TListenerList()
    {
        for (Pass* pass = m_innermost; pass; pass = pass->outer)
            pass->listGone = true;
    }

    void Add(Listener* listener)
    {
        Entry& entry = m_entries.emplace_back();
        entry.listener = listener;
        entry.skins = CPluginWork::InSkinTurn();
        if (entry.skins)
            entry.clock = CWorkTurn::CurrentHold();
    }

    bool RemoveFirst(Listener* listener)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->listener == listener) {
                Unlink(it);
                return true;
            }
        }
        return false;
    }

    void RemoveAll(Listener* listener)
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            auto next = std::next(it);
            if (it->listener == listener)
                Unlink(it);
            it = next;
        }
    }

    std::size_t GetCount() const { return m_entries.size(); }

    // With sharedCursor a nested walk that reaches the end also ends the walks around it,
    // which the plain provider's listeners rely on; otherwise each walk keeps its own place.
    template <class Run> void Walk(Run&& run, bool sharedCursor)
    {
        Pass pass{m_entries.begin(), nullptr, m_innermost, false};
        m_innermost = &pass;
        struct Restore
        {
            TListenerList& list;
            Pass& pass;
            ~Restore()
            {
                if (!pass.listGone)
                    list.m_innermost = pass.outer;
            }
        } restore{*this, pass};

        CSkinListenerTurns skins;
        while (pass.cursor != m_entries.end()) {
            Entry& entry = *pass.cursor;
            ++pass.cursor;
            pass.current = &entry;
            if (entry.running)
                continue;
            // A fan-out a skin made too wide: its listeners past its turn's limit are left out.
            using ERun = CSkinListenerTurns::ERun;
            const ERun how = entry.skins ? skins.Admit(entry.clock) : ERun::kAsPlugins;
            if (how == ERun::kLeftOut)
                continue;
            entry.running = true;
            if (how == ERun::kOwnTurn) {
                const CSkinListenerTurns::CRun checked;
                run(entry.listener);
            } else if (how == ERun::kAsThreadStands || !CPluginWork::InSkinTurn()) {
                run(entry.listener);
            } else {
                const CPluginWork own;
                run(entry.listener);
            }
            if (pass.listGone)
                return;
            if (pass.current) // null when the listener's entry was removed meanwhile
                pass.current->running = false;
        }
        if (sharedCursor) {
            for (Pass* outer = pass.outer; outer; outer = outer->outer)
                outer->cursor = m_entries.end();
        }
    }

private:
    struct Entry
    {
        Listener* listener = nullptr;
        std::weak_ptr<CWorkClock> clock; // the skin's (empty: the plug-in's, or a clock gone)
        bool running = false;
        bool skins = false; // added inside a skin's turn
    };
    using List = std::list<Entry>;

    struct Pass
    {
        typename List::iterator cursor;
        Entry* current;
        Pass* outer;
        bool listGone;
    };

    void Unlink(typename List::iterator it)
    {
        for (Pass* pass = m_innermost; pass; pass = pass->outer) {
            if (pass->cursor == it)
                ++pass->cursor;
            if (pass->current == &*it)
                pass->current = nullptr;
        }
        m_entries.erase(it);
    }

    List m_entries;
    Pass* m_innermost = nullptr;
};

} // namespace Detail

// The event provider that objects embed for each of their changes. Events carry no data:
// listeners read the new state from the object. Not thread-safe (see CMTEventProvider).
// A listener that makes the provider notify again is not run twice; the nested walk runs the
// others and ends the outer walk when it reaches the end of the list.
class CEventProvider : public virtual IEventProvider, public virtual INotify
{
public:
    CEventProvider() = default;
    // A copy has no listeners: they registered with the original only.
    CEventProvider(const CEventProvider& other);
    CEventProvider& operator=(const CEventProvider& other);
    ~CEventProvider() override = default;

    // While disabled Notify does nothing; owners disable around a batch of changes.
    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    std::size_t GetListenerCount() const;

    // IEventProvider
    void Connect(ICommand* listener) override;
    void AddListener(ICommand* listener) override;
    void Disconnect(ICommand* listener) override;
    void RemoveListener(ICommand*& listener, bool destroy) override;

    // INotify
    void Notify() override;

private:
    Detail::TListenerList<ICommand> m_listeners;
    bool m_enabled = true;
};

// Provider whose notifications carry one argument. Disconnect removes every entry of the
// listener. A listener that notifies the same provider again is skipped while it runs.
template <class A> class TIArgEventProvider
{
public:
    virtual void Connect(TIArgCommand<A>* listener) = 0;
    virtual void AddListener(TIArgCommand<A>* listener) = 0;
    virtual void Disconnect(TIArgCommand<A>* listener) = 0;
    virtual void RemoveListener(TIArgCommand<A>*& listener, bool destroy) = 0;
    virtual ~TIArgEventProvider() = default;
};

template <class A> class TIArgNotify
{
public:
    virtual void Notify(A argument) = 0;
    virtual ~TIArgNotify() = default;
};

template <class A>
class TArgEventProvider : public virtual TIArgEventProvider<A>, public virtual TIArgNotify<A>
{
public:
    std::size_t GetListenerCount() const { return m_listeners.GetCount(); }

    // TIArgEventProvider
    void Connect(TIArgCommand<A>* listener) override { AddListener(listener); }
    void AddListener(TIArgCommand<A>* listener) override
    {
        if (listener)
            m_listeners.Add(listener);
    }
    void Disconnect(TIArgCommand<A>* listener) override { m_listeners.RemoveAll(listener); }
    void RemoveListener(TIArgCommand<A>*& listener, bool destroy) override
    {
        if (!listener)
            return;
        Disconnect(listener);
        if (destroy) {
            delete listener;
            listener = nullptr;
        }
    }

    // TIArgNotify
    void Notify(A argument) override
    {
        m_listeners.Walk(
            [&argument](TIArgCommand<A>* listener) { listener->Execute(static_cast<A>(argument)); }, false);
    }

private:
    Detail::TListenerList<TIArgCommand<A>> m_listeners;
};

// Re-publishes the events of an inner provider that may be swapped at any time; listeners
// connect to the wrapper and survive every swap. Set it to null or to another provider before
// the inner one dies.
class CEventProviderWrapper : public CEventProvider
{
public:
    CEventProviderWrapper();
    CEventProviderWrapper(const CEventProviderWrapper&) = delete;
    CEventProviderWrapper& operator=(const CEventProviderWrapper&) = delete;
    ~CEventProviderWrapper() override;

    void SetProvider(IEventProvider* provider);
    IEventProvider* GetProvider() const;

private:
    IEventProvider* m_provider = nullptr;
    TCommand<INotify> m_forward;
};

} // namespace Orlo::Core

namespace Orlo::CoreUtilities {

// Ties a listener's registration to the guard's lifetime: registers on construction,
// disconnects on destruction or at Disconnect, whichever comes first. The provider and the
// command must outlive the guard, or its Disconnect.
class CCallbackHelper : public virtual Core::IDisconnect
{
public:
    CCallbackHelper(Core::IEventProvider* provider, Core::ICommand* command);
    CCallbackHelper(const CCallbackHelper&) = delete;
    CCallbackHelper& operator=(const CCallbackHelper&) = delete;
    ~CCallbackHelper() override;

    // IDisconnect: the listener leaves the provider, which is never touched again.
    void Disconnect() override;

private:
    Core::IEventProvider* m_provider;
    Core::ICommand* m_command;
};

// Notifies its own listeners whenever either source notifies. Both sources must outlive it, or
// its Disconnect.
class CEventProviderMux : public Core::CEventProvider, public virtual Core::IDisconnect
{
public:
    CEventProviderMux(Core::IEventProvider* first, Core::IEventProvider* second);
    CEventProviderMux(const CEventProviderMux&) = delete;
    CEventProviderMux& operator=(const CEventProviderMux&) = delete;
    ~CEventProviderMux() override;

    // IDisconnect: both sources are let go; the mux stays silent afterwards.
    void Disconnect() override;

private:
    Core::TCommand<Core::INotify> m_forward;
    CCallbackHelper m_first; // declared after m_forward: guards detach before it dies
    CCallbackHelper m_second;
};

} // namespace Orlo::CoreUtilities

namespace Orlo::System {

// The thread-safe provider: every operation runs under a re-entrant lock, listeners included,
// so a listener may call back into the provider from its thread. Listeners of such providers
// only post work or set flags: waiting for a thread that uses the provider would deadlock.
class CMTEventProvider : public Core::CEventProvider
{
public:
    CMTEventProvider() = default;
    CMTEventProvider(const CMTEventProvider& other);
    CMTEventProvider& operator=(const CMTEventProvider& other);
    ~CMTEventProvider() override = default;

    // IEventProvider
    void Connect(Core::ICommand* listener) override;
    void AddListener(Core::ICommand* listener) override;
    void Disconnect(Core::ICommand* listener) override;
    void RemoveListener(Core::ICommand*& listener, bool destroy) override;

    // INotify
    void Notify() override;

private:
    CCriticalSection m_section;
};

} // namespace Orlo::System
