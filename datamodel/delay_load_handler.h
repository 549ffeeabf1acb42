#pragma once

#include <memory>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/locks.h"
#include "core/ownership.h"
#include "datamodel/custom_property_capture.h"

namespace Orlo::System {
class IThreadInvoker;
} // namespace Orlo::System

namespace Orlo::DataModel::Objects {

// Offered by custom property values that finish loading in the background (a hosted plug-in
// read from a preset). Clones of such a value share its loading, so a handler connected to a
// value stays valid after the capture replaced that value by its own clone.
class IDelayedLoadValue
{
public:
    static constexpr const char* kInterfaceId = "{E798CCC4-918C-4C8F-8FF1-13D2242030A7}";
    static constexpr const char* kTypeName = "IDelayedLoadValue";

    // Connects handler, which the value runs once with the loaded value (handed over) when it is
    // done. Returns a new connection owned by the caller, whose deletion disconnects, or null.
    // The handler deletes its connection from inside that run.
    virtual Core::IDestroy* ConnectLoadHandler(Core::TIArgCommand<IDynamicPropertyValue*>* handler) = 0;
    virtual bool IsLoading() const = 0;
    virtual ~IDelayedLoadValue() = default;
};

// Follows a custom property value that loads in the background and, when it is done, sets the
// loaded value into the bound property and fires its change event. Embedded in the readers and
// file loaders of custom properties, and in the actions that load hosted plug-ins. The property
// is borrowed and must stay bound only while it lives. Execute may run on any thread: with an
// invoker the value is set on the invoker's thread.
class CCustomPropertyDelayLoadHandler : public virtual Core::TIArgCommand<IDynamicPropertyValue*>
{
public:
    explicit CCustomPropertyDelayLoadHandler(ICaptureCustomProperty* property = nullptr, int option = 0);
    CCustomPropertyDelayLoadHandler(const CCustomPropertyDelayLoadHandler&) = delete;
    CCustomPropertyDelayLoadHandler& operator=(const CCustomPropertyDelayLoadHandler&) = delete;
    // Disconnects from the value it follows.
    ~CCustomPropertyDelayLoadHandler() override;

    // Null unbinds (and the handler then only drops what it receives).
    void Bind(ICaptureCustomProperty* property);
    // The thread on which loaded values are set; null: the thread that runs Execute.
    void SetInvoker(System::IThreadInvoker* invoker);
    // Stops following the previous value, then follows value when it is still loading (null
    // only stops).
    void Attach(IDynamicPropertyValue* value);

    // True while it follows a value that has not finished loading.
    bool IsFollowing() const;
    // Whether the last completed load delivered a value.
    bool IsApplied() const;
    int GetOption() const { return m_option; }
    // Fires after a loaded value was applied, on the thread that applied it.
    Core::IEventProvider* GetChangedEvent() { return &m_changedEvent; }

    // TIArgCommand: takes loaded over (null is accepted) and applies it.
    void Execute(IDynamicPropertyValue* loaded) override;

private:
    void Apply();

    ICaptureCustomProperty* m_property;
    System::CMTEventProvider m_changedEvent;
    mutable System::CCriticalSection m_section; // guards the fields below
    std::unique_ptr<IDynamicPropertyValue> m_pending;
    std::unique_ptr<Core::IDestroy> m_connection;
    bool m_applied = false;
    System::IThreadInvoker* m_invoker = nullptr;
    int m_option;
};

} // namespace Orlo::DataModel::Objects
