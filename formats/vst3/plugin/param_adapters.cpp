/*
 * Keeps each parameter twice in atomics, as a plain value and as the host's 0 to 1 position.
 * Changes from the plug-in's side go to the host at once on the main thread; on other threads they
 * leave their state behind and request an update, and FlushEdits later sends what waits. Values
 * from the host or the processor update the same pair and notify listeners, but are not sent back
 * to the handler. Until SetHandler gives a handler, no edit is reported.
 */
#include "formats/vst3/plugin/param_adapters.h"

#include <algorithm>
#include <cmath>

#include "audio/plugin/deferred_events.h"
#include "audio/plugin/midi_controller.h"

namespace OrloExt::VST3Plugin {

using namespace Orlo;

CVST3ParamAdapter::CVST3ParamAdapter(VST3::ParamID id, const DataModel::Objects::IConstParamInfo& info,
                                     Audio::Plugin::IMIDICCSetting* setting, const std::atomic<bool>* muted)
    : m_id(id), m_setting(setting), m_muted(muted), m_plain(info.GetDefault()), m_normalized(0.0)
{
    m_info.CopyFrom(info);
    m_normalized.store(ValueToPosition(info.GetDefault()));
}

CVST3ParamAdapter::~CVST3ParamAdapter() = default;

void CVST3ParamAdapter::SetHandler(VST3::IComponentHandler* handler, Audio::Plugin::IThreadUpdateNotifier* notifier)
{
    // Both pointers are kept without a reference, so the objects must outlive their use here or be
    // replaced by null first.
    m_handler.store(handler);
    m_notifier.store(notifier);
}

double CVST3ParamAdapter::ValueToPosition(double value) const
{
    if (m_setting)
        return Audio::Plugin::ParamValueToPosition(m_info, *m_setting, value);
    const double range = m_info.GetMax() - m_info.GetMin();
    // From -12 to 12, a value of 6 gives 18 / 24 = 0.75 and 20 is held at 1; equal ends give 0
    // instead of a division by zero.
    return range != 0.0 ? std::clamp((value - m_info.GetMin()) / range, 0.0, 1.0) : 0.0;
}

double CVST3ParamAdapter::PositionToValue(double position) const
{
    if (m_setting)
        return Audio::Plugin::ParamPositionToValue(m_info, *m_setting, position);
    return m_info.GetMin() + std::clamp(position, 0.0, 1.0) * (m_info.GetMax() - m_info.GetMin());
}

bool CVST3ParamAdapter::OnMainThread() const
{
    Audio::Plugin::IThreadUpdateNotifier* notifier = m_notifier.load();
    return !notifier || notifier->IsMainThread();
}

void CVST3ParamAdapter::SetValue(double value)
{
    const double previous = m_plain.exchange(value);
    m_normalized.store(ValueToPosition(value));
    const bool changed = !(previous == value);
    if (changed && !Muted()) {
        if (VST3::IComponentHandler* handler = m_handler.load()) {
            if (OnMainThread()) {
                // The direct edit carries the newest position, so a value still waiting from
                // another thread need not be flushed as well.
                m_valuePending.store(0);
                handler->performEdit(m_id, m_normalized.load());
            } else {
                // Only a flag waits, not the value: three changes before the flush become one
                // performEdit with the last position.
                m_valuePending.exchange(1);
                if (Audio::Plugin::IThreadUpdateNotifier* notifier = m_notifier.load())
                    notifier->RequestThreadUpdate();
            }
        }
    }
    if (changed)
        Audio::Plugin::NotifyAfterBlock(m_valueChanged);
}

void CVST3ParamAdapter::SendBegin()
{
    // Set before the host is called, so that a flush run from inside beginEdit does not send a
    // second begin.
    m_beginSent = 1;
    if (VST3::IComponentHandler* handler = m_handler.load())
        handler->beginEdit(m_id);
}

void CVST3ParamAdapter::SendEnd()
{
    m_beginSent = 0;
    if (VST3::IComponentHandler* handler = m_handler.load())
        handler->endEdit(m_id);
}

void CVST3ParamAdapter::BeginCapture()
{
    // Captures are not counted: a second begin is ignored, and the first end closes the gesture.
    if (m_capturing.exchange(1) == 1)
        return;
    if (m_handler.load() && !Muted()) {
        if (OnMainThread()) {
            SendBegin();
            m_beginPending.store(0);
        } else {
            // Kept apart from m_capturing, so that a gesture which starts and ends before the
            // flush still reaches the host.
            m_beginPending.exchange(1);
            if (Audio::Plugin::IThreadUpdateNotifier* notifier = m_notifier.load())
                notifier->RequestThreadUpdate();
        }
    }
    Audio::Plugin::NotifyAfterBlock(m_beginCapture);
}

void CVST3ParamAdapter::EndCapture()
{
    if (m_capturing.exchange(0) != 1)
        return;
    if (m_handler.load() && !Muted()) {
        if (OnMainThread()) {
            // Only a begin the host received is ended here: a begin still waiting for the flush
            // goes out there together with its end.
            if (m_beginSent)
                SendEnd();
        } else {
            // The flush ends it; the begin-pending flag stays as it is, so that an end after a
            // begin the host already has does not make the flush send a second begin.
            if (Audio::Plugin::IThreadUpdateNotifier* notifier = m_notifier.load())
                notifier->RequestThreadUpdate();
        }
    }
    Audio::Plugin::NotifyAfterBlock(m_endCapture);
}

void CVST3ParamAdapter::FlushBegin()
{
    // The flag is cleared whether or not a begin goes out. A capture still held gets its begin
    // even without the flag, for instance when the handler was set after it began.
    const bool pending = m_beginPending.exchange(0) == 1;
    if (m_beginSent == 0 && (m_capturing.load() == 1 || pending) && m_handler.load())
        SendBegin();
}

void CVST3ParamAdapter::FlushValue()
{
    // The flag is cleared before the position is read: a change landing in between sets it again
    // for the next flush, where the other order could lose it.
    if (m_valuePending.exchange(0) == 1)
        if (VST3::IComponentHandler* handler = m_handler.load())
            handler->performEdit(m_id, m_normalized.load());
}

void CVST3ParamAdapter::FlushEnd()
{
    if (m_beginSent == 1 && m_capturing.load() == 0)
        SendEnd();
}

void CVST3ParamAdapter::SetNormalized(double normalized)
{
    ApplyNormalized(normalized, nullptr);
}

void CVST3ParamAdapter::SetNormalizedInBlock(double normalized)
{
    ApplyNormalized(normalized, &m_blockRange);
}

void CVST3ParamAdapter::ApplyNormalized(double normalized, Audio::Plugin::CRangePositionsCache* cache)
{
    // A host's NaN changes nothing; a value past an end is that end, as the host reads it back.
    if (std::isnan(normalized))
        return;
    normalized = std::clamp(normalized, 0.0, 1.0);
    // Readers on other threads only load the values (relaxed): release stores serve, without the
    // full barrier of an ordinary atomic store on every automation point.
    const double stored = m_normalized.load(std::memory_order_relaxed);
    // Both halves must match: if stores from two threads left the pair in disagreement, the same
    // position sent again still corrects the plain value.
    if (normalized == stored && normalized == ValueToPosition(m_plain.load(std::memory_order_relaxed)))
        return;
    // Stored even when the plain value turns out unchanged, so the host reads back the position it
    // set.
    m_normalized.store(normalized, std::memory_order_release);
    const double value = cache && m_setting
                             ? Audio::Plugin::ParamPositionToValue(m_info, *m_setting, normalized, *cache)
                             : PositionToValue(normalized);
    if (value == m_plain.load(std::memory_order_relaxed))
        return;
    m_plain.store(value, std::memory_order_release);
    Audio::Plugin::NotifyAfterBlock(m_valueChanged);
}

void CVST3ParamAdapter::SetFromProcessor(double value)
{
    const double previous = m_plain.exchange(value);
    m_normalized.store(ValueToPosition(value));
    if (!(previous == value))
        Audio::Plugin::NotifyAfterBlock(m_valueChanged);
}

char* CVST3ParamAdapter::GetValueText() const
{
    return DataModel::Objects::CreateParamValueText(m_info, GetValue());
}

void CVST3ParamAdapter::SetValueText(const char* text)
{
    double value = 0.0;
    // Text that does not parse changes nothing; a parsed value goes through SetValue and so counts
    // as an edit to report.
    if (DataModel::Objects::ParseParamValueText(m_info, text, &value))
        SetValue(value);
}

CVST3ParamsAdapter::CVST3ParamsAdapter(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& infos,
                                       Containers::IVector<Audio::Plugin::IMIDICCSetting>* settings,
                                       VST3::ParamID firstId, const std::atomic<bool>* muted)
{
    const int count = infos.GetCount();
    m_adapters.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Audio::Plugin::IMIDICCSetting* setting =
            settings && i < settings->GetCount() ? settings->GetAt(i) : nullptr;
        m_adapters.push_back(std::make_unique<CVST3ParamAdapter>(firstId + VST3::ParamID(i), *infos.GetAt(i),
                                                                 setting, muted));
    }
}

void CVST3ParamsAdapter::SetHandler(VST3::IComponentHandler* handler, Audio::Plugin::IThreadUpdateNotifier* notifier)
{
    for (auto& adapter : m_adapters)
        adapter->SetHandler(handler, notifier);
}

void CVST3ParamsAdapter::FlushEdits()
{
    // Three passes keep each value inside its gesture: one begun, changed and ended on another
    // thread since the last flush goes out as beginEdit, performEdit, endEdit.
    for (auto& adapter : m_adapters)
        adapter->FlushBegin();
    for (auto& adapter : m_adapters)
        adapter->FlushValue();
    for (auto& adapter : m_adapters)
        adapter->FlushEnd();
}

} // namespace OrloExt::VST3Plugin
