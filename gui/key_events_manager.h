#pragma once

#include <memory>
#include <unordered_map>

#include "core/event_provider.h"
#include "gui/gui_events.h"

namespace Orlo::GUI {

// The key-down (or key-up) events of one widget: one provider per key filter, made on first
// request; a null filter takes every key. Entries whose provider lost its last listener are
// dropped lazily, at the next AcceptsKeyEvent or Notify. GUI thread only.
class CKeyEventsManager : public IKeyEventFilter, public virtual Core::TIArgNotify<const IKeyEvent&>
{
public:
    CKeyEventsManager() = default;
    CKeyEventsManager(const CKeyEventsManager&) = delete;
    CKeyEventsManager& operator=(const CKeyEventsManager&) = delete;
    ~CKeyEventsManager() override;

    // Never null. The provider stays valid while a listener is connected to it.
    virtual Core::TIArgEventProvider<const IKeyEvent&>* GetKeyEvent(const IKeyEventFilter* filter);

    // IKeyEventFilter: some live entry accepts the event.
    bool AcceptsKeyEvent(const IKeyEvent& event) const override;

    // TIArgNotify: every live entry that accepts the event is notified. Listeners may ask for
    // providers of other filters, disconnect, or raise nested key events meanwhile.
    void Notify(const IKeyEvent& event) override;

private:
    using CProvider = Core::TArgEventProvider<const IKeyEvent&>;
    // Drops the entries without listeners, unless a Notify is running.
    void Clean() const;
    static bool Accepts(const IKeyEventFilter* filter, const IKeyEvent& event);

    mutable std::unordered_map<const IKeyEventFilter*, std::unique_ptr<CProvider>> m_entries;
    int m_notifying = 0;
};

} // namespace Orlo::GUI
