/*
 * Delivers change notifications from providers to registered commands. A provider keeps a list of
 * borrowed listeners and executes them on Notify while it is enabled. The wrapper, the callback
 * helper and the mux register a command with other providers and take it out again on destruction,
 * so a provider they are attached to must still exist then. The last class runs the same list
 * operations and Notify under its own section.
 */
#include "core/event_provider.h"

namespace Orlo::Core {

// Only the enabled flag is copied. Listeners registered with other stay with other, and assignment
// likewise leaves this provider's own list as it was.
CEventProvider::CEventProvider(const CEventProvider& other) : m_enabled(other.m_enabled) {}

CEventProvider& CEventProvider::operator=(const CEventProvider& other)
{
    m_enabled = other.m_enabled;
    return *this;
}

void CEventProvider::SetEnabled(bool enabled)
{
    m_enabled = enabled;
}

bool CEventProvider::IsEnabled() const
{
    return m_enabled;
}

std::size_t CEventProvider::GetListenerCount() const
{
    return m_listeners.GetCount();
}

void CEventProvider::Connect(ICommand* listener)
{
    // Goes through the virtual AddListener, so an override there also sees listeners added by
    // Connect.
    AddListener(listener);
}

void CEventProvider::AddListener(ICommand* listener)
{
    if (listener)
        m_listeners.Add(listener);
}

void CEventProvider::Disconnect(ICommand* listener)
{
    // RemoveListener gets the local parameter by reference, and with destroy false the command
    // itself survives.
    RemoveListener(listener, false);
}

void CEventProvider::RemoveListener(ICommand*& listener, bool destroy)
{
    if (!listener)
        return;
    // The entry leaves the list before the object is deleted, so the list is not left pointing at
    // freed memory through it.
    m_listeners.RemoveFirst(listener);
    if (destroy) {
        delete listener;
        listener = nullptr;
    }
}

void CEventProvider::Notify()
{
    if (!m_enabled)
        return;
    m_listeners.Walk([](ICommand* listener) { listener->Execute(); }, true);
}

// The command calls Notify on this object, which passes each notification of the wrapped provider
// on to the wrapper's own listeners.
CEventProviderWrapper::CEventProviderWrapper() : m_forward(this, &INotify::Notify) {}

CEventProviderWrapper::~CEventProviderWrapper()
{
    // The provider holds a pointer to m_forward, a member about to disappear, so it must be taken
    // out first.
    if (m_provider)
        m_provider->Disconnect(&m_forward);
}

void CEventProviderWrapper::SetProvider(IEventProvider* provider)
{
    // Leaving the old provider first means that setting the same one again still ends with a
    // single registration. Null just detaches.
    if (m_provider)
        m_provider->Disconnect(&m_forward);
    m_provider = provider;
    if (m_provider)
        m_provider->Connect(&m_forward);
}

IEventProvider* CEventProviderWrapper::GetProvider() const
{
    return m_provider;
}

} // namespace Orlo::Core

namespace Orlo::CoreUtilities {

CCallbackHelper::CCallbackHelper(Core::IEventProvider* provider, Core::ICommand* command)
    : m_provider(provider), m_command(command)
{
    if (m_provider && m_command)
        m_provider->AddListener(m_command);
}

CCallbackHelper::~CCallbackHelper()
{
    // The qualified name makes explicit that no override in a derived class runs during
    // destruction.
    CCallbackHelper::Disconnect();
}

void CCallbackHelper::Disconnect()
{
    if (m_provider && m_command)
        m_provider->Disconnect(m_command);
    // Forgetting the provider turns a later call into a no-op, so after an explicit Disconnect the
    // provider may go away before this helper.
    m_provider = nullptr;
}

// Both helpers register the same command, so a notification from either source ends in this
// object's Notify.
CEventProviderMux::CEventProviderMux(Core::IEventProvider* first, Core::IEventProvider* second)
    : m_forward(this, &Core::INotify::Notify), m_first(first, &m_forward), m_second(second, &m_forward)
{
}

CEventProviderMux::~CEventProviderMux() = default;

void CEventProviderMux::Disconnect()
{
    m_first.Disconnect();
    m_second.Disconnect();
}

} // namespace Orlo::CoreUtilities

namespace Orlo::System {

CMTEventProvider::CMTEventProvider(const CMTEventProvider& other) : Core::CEventProvider(other) {}

CMTEventProvider& CMTEventProvider::operator=(const CMTEventProvider& other)
{
    Core::CScopedLock lock(m_section);
    Core::CEventProvider::operator=(other);
    return *this;
}

void CMTEventProvider::Connect(Core::ICommand* listener)
{
    Core::CScopedLock lock(m_section);
    Core::CEventProvider::Connect(listener); // re-enters the lock through AddListener
}

void CMTEventProvider::AddListener(Core::ICommand* listener)
{
    Core::CScopedLock lock(m_section);
    Core::CEventProvider::AddListener(listener);
}

void CMTEventProvider::Disconnect(Core::ICommand* listener)
{
    Core::CScopedLock lock(m_section);
    // The base calls the virtual RemoveListener, which takes the section again on the same thread.
    Core::CEventProvider::Disconnect(listener);
}

void CMTEventProvider::RemoveListener(Core::ICommand*& listener, bool destroy)
{
    Core::CScopedLock lock(m_section);
    Core::CEventProvider::RemoveListener(listener, destroy);
}

void CMTEventProvider::Notify()
{
    // The section stays held while the listeners run, so adding or removing from another thread
    // waits until they return. A listener must not wait for a thread that needs this section.
    Core::CScopedLock lock(m_section);
    Core::CEventProvider::Notify();
}

} // namespace Orlo::System
