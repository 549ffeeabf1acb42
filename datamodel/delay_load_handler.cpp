/*
 * Carries a value that finished loading in the background into the bound property. Attach connects
 * to a value that offers delayed loading; the value later calls Execute, which parks the result
 * and runs Apply, directly or through the invoker. Shared fields are touched under the lock, but
 * disconnecting, invoking, setting and notifying happen after it is released.
 */
#include "datamodel/delay_load_handler.h"

#include <utility>

#include "core/thread_invoker.h"

namespace Orlo::DataModel::Objects {

CCustomPropertyDelayLoadHandler::CCustomPropertyDelayLoadHandler(ICaptureCustomProperty* property, int option)
    : m_property(property), m_option(option)
{
}

CCustomPropertyDelayLoadHandler::~CCustomPropertyDelayLoadHandler()
{
    Attach(nullptr);
}

void CCustomPropertyDelayLoadHandler::Bind(ICaptureCustomProperty* property)
{
    Core::CScopedLock guard(m_section);
    m_property = property;
}

void CCustomPropertyDelayLoadHandler::SetInvoker(System::IThreadInvoker* invoker)
{
    Core::CScopedLock guard(m_section);
    m_invoker = invoker;
}

void CCustomPropertyDelayLoadHandler::Attach(IDynamicPropertyValue* value)
{
    std::unique_ptr<Core::IDestroy> previous;
    {
        Core::CScopedLock guard(m_section);
        previous = std::move(m_connection);
    }
    // Disconnected outside the lock: a value may finish loading on its own thread meanwhile.
    previous.reset();
    if (!value)
        return;
    // The pointer comes back untyped, so the value must have answered this id with an
    // IDelayedLoadValue pointer. A value that does not know the id has nothing to wait for and is
    // not followed.
    auto* delayed = static_cast<IDelayedLoadValue*>(value->GetInterface(IDelayedLoadValue::kInterfaceId));
    if (!delayed)
        return;
    std::unique_ptr<Core::IDestroy> connection(delayed->ConnectLoadHandler(this));
    Core::CScopedLock guard(m_section);
    m_connection = std::move(connection);
}

bool CCustomPropertyDelayLoadHandler::IsFollowing() const
{
    Core::CScopedLock guard(m_section);
    return m_connection != nullptr;
}

bool CCustomPropertyDelayLoadHandler::IsApplied() const
{
    Core::CScopedLock guard(m_section);
    return m_applied;
}

void CCustomPropertyDelayLoadHandler::Execute(IDynamicPropertyValue* loaded)
{
    System::IThreadInvoker* invoker = nullptr;
    {
        // The lock ends before the invoker is called: Apply takes the same section on the other
        // thread, and holding it here while waiting would block both.
        Core::CScopedLock guard(m_section);
        // A result still parked from an earlier run is deleted here.
        m_pending.reset(loaded);
        invoker = m_invoker;
    }
    if (invoker && !invoker->IsInvokerThread()) {
        // The command lives on this stack frame, so the call below must not return before it has
        // run, and the invoker must not delete it.
        Core::TCommand<CCustomPropertyDelayLoadHandler> apply(this, &CCustomPropertyDelayLoadHandler::Apply);
        invoker->InvokeSync(&apply, false);
        return;
    }
    Apply();
}

void CCustomPropertyDelayLoadHandler::Apply()
{
    std::unique_ptr<IDynamicPropertyValue> pending;
    std::unique_ptr<Core::IDestroy> connection;
    ICaptureCustomProperty* property = nullptr;
    {
        Core::CScopedLock guard(m_section);
        // One load, one delivery: the handler stops listening to the value.
        connection = std::move(m_connection);
        pending = std::move(m_pending);
        // Records that a value arrived, even if no property is bound to take it. A null load gives
        // false.
        m_applied = pending != nullptr;
        property = m_property;
    }
    connection.reset();
    if (pending && property)
        property->SetValue(*pending); // the property keeps its own copy
    // Fires after a null load too; listeners tell the cases apart with IsApplied.
    m_changedEvent.Notify();
}

} // namespace Orlo::DataModel::Objects
