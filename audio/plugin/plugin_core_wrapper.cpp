/*
 * Presents the running plug-in through the hosted plug-in interface by forwarding calls to the
 * plug-in internals or to their filter. The pointers sit in atomics that Detach sets to null, and
 * callers test them before they forward. A wrapper enters the registry at the end of its
 * construction and leaves at the start of its destruction, so DetachAll meets complete wrappers
 * only. Saving and loading state also go through a per-thread marker that stops a state from
 * nesting inside itself.
 */
#include "audio/plugin/plugin_core_wrapper.h"

#include <algorithm>

#include "audio/plugin/plugin_internals.h"

namespace Orlo::Audio::Plugin {

namespace {

// The instance whose state is being written or read through a wrapper on this thread.
thread_local const CAudioPluginInternalsBase* t_stateInProgress = nullptr;

// Marks an instance as busy for one scope and puts the earlier marker back on any exit. With A
// busy, a guard for B sets B, and its end restores A.
class CStateGuard
{
public:
    explicit CStateGuard(const CAudioPluginInternalsBase* internals) : m_previous(t_stateInProgress)
    {
        t_stateInProgress = internals;
    }
    CStateGuard(const CStateGuard&) = delete;
    CStateGuard& operator=(const CStateGuard&) = delete;
    ~CStateGuard() { t_stateInProgress = m_previous; }

private:
    const CAudioPluginInternalsBase* m_previous;
};

const DSP::IConstFilterProductInfo& EmptyProductInfo()
{
    // Built on the first call and kept until the program ends, so callers may hold its address.
    static const DSP::CFilterProductInfo info("", "", "", "", "", 0, "");
    return info;
}

} // namespace

CAudioPluginCoreWrapper::CAudioProcessor::CAudioProcessor(
    CAudioPluginInternalsBase& internals, Containers::IVector<DataModel::Objects::ICaptureParam>* params)
    : m_internals(&internals), m_params(params)
{
    if (params && params->GetCount() > 0)
        params->GetAt(0)->GetValueChangedEvent()->Connect(&m_bypassWatcher);
}

CAudioPluginCoreWrapper::CAudioProcessor::~CAudioProcessor()
{
    Detach();
}

// Runs through the registry and again from the destructor. The exchange hands the list to the
// first call alone, so the watcher is disconnected once.
void CAudioPluginCoreWrapper::CAudioProcessor::Detach()
{
    if (auto* params = m_params.exchange(nullptr); params && params->GetCount() > 0)
        params->GetAt(0)->GetValueChangedEvent()->Disconnect(&m_bypassWatcher);
    m_internals.store(nullptr);
}

DSP::IFilter* CAudioPluginCoreWrapper::CAudioProcessor::Filter() const
{
    // One load into a local, so the test and the call use the same pointer even if Detach stores
    // null in between.
    CAudioPluginInternalsBase* internals = m_internals.load();
    return internals ? internals->GetFilter() : nullptr;
}

const DSP::IProcessInfo* CAudioPluginCoreWrapper::CAudioProcessor::GetProcessInfo() const
{
    DSP::IFilter* filter = Filter();
    return filter ? filter->GetProcessInfo() : nullptr;
}

const DSP::IIOConfiguration* CAudioPluginCoreWrapper::CAudioProcessor::GetIOConfiguration() const
{
    DSP::IFilter* filter = Filter();
    return filter ? filter->GetCurrentIOConfiguration() : nullptr;
}

int CAudioPluginCoreWrapper::CAudioProcessor::GetTailSize() const
{
    DSP::IFilter* filter = Filter();
    return filter ? filter->GetTailSize() : 0;
}

int CAudioPluginCoreWrapper::CAudioProcessor::GetLatency() const
{
    DSP::IFilter* filter = Filter();
    return filter ? filter->GetLatency() : 0;
}

void CAudioPluginCoreWrapper::CAudioProcessor::OnBypassChanged()
{
    auto* params = m_params.load();
    if (!params || params->GetCount() == 0)
        return;
    // Exactly 0.5 is not bypassed. The exchange below returns the earlier flag, so a move from 0.7
    // to 0.9 raises no event.
    const bool bypassed = params->GetAt(0)->GetValue() > 0.5;
    if (m_bypassed.exchange(bypassed) != bypassed)
        m_bypassChangedEvent.Notify();
}

void CAudioPluginCoreWrapper::CAudioProcessor::SetBypass(bool bypassed)
{
    // Stored before the parameter is set, so that the watcher finds the flag already equal and
    // stays silent. From false to true, the parameter becomes 1.0, the watcher computes true
    // again, and the check below sends the single event.
    const bool old = m_bypassed.exchange(bypassed);
    // The watcher recomputes the flag from the parameter it sets.
    SetInputParamValue(0, bypassed ? 1.0 : 0.0);
    if (IsBypassed() != old)
        m_bypassChangedEvent.Notify();
}

const CHostedParams* CAudioPluginCoreWrapper::CAudioProcessor::GetOutputParams() const
{
    CAudioPluginInternalsBase* internals = m_internals.load();
    return internals ? internals->GetOutputParamObjects() : nullptr;
}

Containers::IVector<DataModel::Objects::ICaptureParam>*
CAudioPluginCoreWrapper::CAudioProcessor::GetOutputParams()
{
    CAudioPluginInternalsBase* internals = m_internals.load();
    return internals ? internals->GetOutputParamObjects() : nullptr;
}

void CAudioPluginCoreWrapper::CAudioProcessor::SetInputParamValue(int index, double value)
{
    auto* params = m_params.load();
    // With three inputs, 0 to 2 are accepted, while -1 and 3 are silently ignored.
    if (params && index >= 0 && index < params->GetCount())
        params->GetAt(index)->SetValue(value);
}

CAudioPluginCoreWrapper::CAudioPluginCoreWrapper(CAudioPluginInternalsBase& internals,
                                                 std::shared_ptr<CCoreWrapperRegistry> registry)
    : m_internals(&internals), m_processor(internals, internals.GetInputParamObjects()),
      m_registry(std::move(registry))
{
    m_registry->Add(this);
}

CAudioPluginCoreWrapper::~CAudioPluginCoreWrapper()
{
    // Must precede the destruction of the members: Remove waits for the registry lock, so a
    // DetachAll in progress is done with this wrapper first.
    m_registry->Remove(this);
}

void CAudioPluginCoreWrapper::Detach()
{
    m_processor.Detach();
    m_internals.store(nullptr);
}

// Tries the internals' own info, then the filter's, then the shared empty one, so the result is
// never null, even once detached.
const DSP::IConstFilterProductInfo* CAudioPluginCoreWrapper::GetProductInfo() const
{
    CAudioPluginInternalsBase* internals = m_internals.load();
    if (internals && internals->GetProductInfo())
        return internals->GetProductInfo();
    if (internals && internals->GetFilter())
        return &internals->GetFilter()->GetProductInfo();
    return &EmptyProductInfo();
}

IPresetsManager* CAudioPluginCoreWrapper::GetPresetsManager()
{
    CAudioPluginInternalsBase* internals = m_internals.load();
    return internals ? &internals->GetPresetsManager() : nullptr;
}

bool CAudioPluginCoreWrapper::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    CAudioPluginInternalsBase* internals = m_internals.load();
    // A nested call for the same instance returns false before it touches the stream. Saves on
    // other threads are not refused, as each thread has its own marker.
    if (!internals || t_stateInProgress == internals)
        return false;
    CStateGuard guard(internals);
    return internals->Serialize(stream);
}

bool CAudioPluginCoreWrapper::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    CAudioPluginInternalsBase* internals = m_internals.load();
    // The marker is shared with SerializeTo, so a load started inside a save of the same instance
    // is refused too.
    if (!internals || t_stateInProgress == internals)
        return false;
    CStateGuard guard(internals);
    return internals->DeSerialize(stream);
}

void CCoreWrapperRegistry::Add(CAudioPluginCoreWrapper* wrapper)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_wrappers.push_back(wrapper);
}

void CCoreWrapperRegistry::Remove(CAudioPluginCoreWrapper* wrapper)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Erases nothing if DetachAll has already emptied the list; the Detach below then changes
    // nothing more.
    m_wrappers.erase(std::remove(m_wrappers.begin(), m_wrappers.end(), wrapper), m_wrappers.end());
    wrapper->Detach();
}

void CCoreWrapperRegistry::DetachAll()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (CAudioPluginCoreWrapper* wrapper : m_wrappers)
        wrapper->Detach();
    // Only the pointers go. The wrappers belong to their holders and still call Remove later, on a
    // registry that their shared pointers keep alive.
    m_wrappers.clear();
}

int CCoreWrapperRegistry::GetCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_wrappers.size());
}

} // namespace Orlo::Audio::Plugin
