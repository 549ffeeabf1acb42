#include "audio/plugin/undo_param_record.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/named_attributes.h"
#include "datamodel/persistency_policy.h"

namespace Orlo::Audio::Plugin {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A value a preset load leaves (the bypass, locked) is no part of any preset.
bool IsPresetValue(const DataModel::Objects::IConstParamInfo& info)
{
    static const Containers::CNamedAttributes preset = [] {
        Containers::CNamedAttributes context;
        context.SetValue(DataModel::kApplicativeContext, DataModel::kPresetContext);
        return context;
    }();
    return DataModel::CDataModelPersistencyPolicy::GetDefault().ShouldLoad(&preset, &info);
}

} // namespace

CUndoParamRecord::CEntry& CUndoParamRecord::At(int index)
{
    if (std::size_t(index) >= m_entries.size())
        m_entries.resize(std::size_t(index) + 1, CEntry{kNone, false, kNone});
    return m_entries[std::size_t(index)];
}

double CUndoParamRecord::StepValue(int index, double present)
{
    std::lock_guard lock(m_lock);
    CEntry& entry = At(index);
    if (entry.edited || std::isnan(entry.step))
        entry.step = present;
    entry.edited = false;
    entry.start = kNone;
    return entry.step;
}

void CUndoParamRecord::NoteStepValue(int index, double value)
{
    std::lock_guard lock(m_lock);
    At(index).step = value;
}

void CUndoParamRecord::NoteEditStart(int index, double value)
{
    if (index < 0)
        return;
    std::lock_guard lock(m_lock);
    CEntry& entry = At(index);
    // A second edit in the same gesture began from the first one's value.
    if (std::isnan(entry.start))
        entry.start = value;
}

void CUndoParamRecord::NoteParamEdited(int index)
{
    if (index < 0)
        return;
    std::lock_guard lock(m_lock);
    At(index).edited = true;
}

void CUndoParamRecord::RebaseEditStarts(const std::function<void()>& rewrite)
{
    std::vector<std::size_t> edited;
    {
        std::lock_guard lock(m_lock);
        // Where the host moved an edited value since the step, the step takes the value the
        // edit began from, so that the undo of the gesture brings that back.
        bool moved = false;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            CEntry& entry = m_entries[i];
            if (!entry.edited || std::isnan(entry.step))
                continue;
            if (!std::isnan(entry.start) && entry.step != entry.start) {
                entry.step = entry.start;
                moved = true;
            }
            edited.push_back(i);
        }
        if (!moved)
            return;
        // The rewrite keeps every edited value at the step's: the gesture's own step follows it.
        for (std::size_t i : edited)
            m_entries[i].edited = false;
    }
    rewrite();
    std::lock_guard lock(m_lock);
    for (std::size_t i : edited)
        m_entries[i].edited = true;
}

void CUndoParamRecord::TakePresentValues()
{
    std::lock_guard lock(m_lock);
    std::fill(m_entries.begin(), m_entries.end(), CEntry{kNone, false, kNone});
}

bool CUndoParamRecord::DiffersFromStep() const
{
    IParamObjects* params = m_params ? m_params() : nullptr;
    if (!params)
        return false;
    std::lock_guard lock(m_lock);
    const int count = std::min(params->GetCount(), int(m_entries.size()));
    for (int i = 0; i < count; ++i) {
        const CEntry& entry = m_entries[std::size_t(i)];
        if (entry.edited || std::isnan(entry.step))
            continue;
        // Hosts that keep values as single floats send them back rounded: a difference within
        // a float's precision over the range is the same value.
        const DataModel::Objects::IConstParamInfo& info = params->GetAt(i)->GetInfo();
        if (!IsPresetValue(info))
            continue;
        const double grain = std::abs(info.GetMax() - info.GetMin()) * 0x1p-22;
        if (std::abs(params->GetAt(i)->GetValue() - entry.step) > grain)
            return true;
    }
    return false;
}

} // namespace Orlo::Audio::Plugin
