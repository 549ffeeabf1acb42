#include "products/wah/plugin/wah_editor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/locks.h"
#include "core/thread_invoker.h"

namespace Orlo::Audio::Plugin {

namespace {

// Before the host sets processing up the plug-in has no rate: the graph is drawn as at this one.
constexpr double kDefaultSampleRate = 48000.0;
constexpr int kUpdatePeriodMs = 50;

} // namespace

CWahResponseCurves::CWahResponseCurves() : m_wah(std::make_unique<DSP::Filters::CPellowWah>(2))
{
    const auto& infos = DSP::Filters::GetWahOutputCurvesInfo();
    for (std::size_t i = 0; i < m_curves.size() && i < infos.size(); ++i)
        m_curves[i].GetEditableInfo().CopyFrom(&infos[i]);
    m_values.Resize(*m_wah);
}

CWahResponseCurves::~CWahResponseCurves()
{
    Connect(nullptr, nullptr);
}

const DataModel::Objects::IConstCaptureCurve* CWahResponseCurves::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? &m_curves[std::size_t(index)] : nullptr;
}

DataModel::Objects::IConstCaptureCurve* CWahResponseCurves::GetAt(int index)
{
    return index >= 0 && index < GetCount() ? &m_curves[std::size_t(index)] : nullptr;
}

void CWahResponseCurves::Connect(const IPluginGUIConnections* connections, System::ITimerProvider* timers)
{
    if (m_timers)
        m_timers->RemoveTimer(&m_tick, false);
    if (m_outputs)
        for (int i = 0; i < m_outputs->GetCount(); ++i)
            m_outputs->GetAt(i)->GetValueChangedEvent()->Disconnect(&m_outputListener);
    m_params = connections ? connections->GetInputParams() : nullptr;
    m_outputs = connections ? connections->GetOutputCurves() : nullptr;
    m_sampleRate = connections ? connections->GetSampleRate() : nullptr;
    m_timers = connections ? timers : nullptr;
    FindParams();
    m_seen.clear();
    m_blockCurves.store(false, std::memory_order_release);
    if (m_outputs) {
        for (int i = 0; i < m_outputs->GetCount(); ++i)
            m_outputs->GetAt(i)->GetValueChangedEvent()->AddListener(&m_outputListener);
        // The output curves as they stand until the first look.
        TakeOutputCurves();
    }
    if (m_timers)
        m_timers->AddTimer(kUpdatePeriodMs, &m_tick);
}

void CWahResponseCurves::TakeOutputCurves()
{
    const int count = m_outputs ? std::min(m_outputs->GetCount(), GetCount()) : 0;
    for (int i = 0; i < count; ++i) {
        DataModel::Objects::IConstCaptureCurve* output = m_outputs->GetAt(i);
        std::unique_ptr<const Math::IFunction> copy;
        {
            // The filter rewrites its curve in place under the output objects lock (the audio
            // thread only tries it): the copy is taken under the same lock, the drawing reads the
            // copy.
            Core::CScopedLock guard(dynamic_cast<Core::ILock*>(output));
            copy.reset(output->GetValue().Clone());
        }
        if (copy)
            m_curves[std::size_t(i)].SetValue(*copy);
    }
}

void CWahResponseCurves::FindParams()
{
    // The plug-in's inputs begin with its own (Bypass): the wah's are found by name.
    m_paramIndexes.clear();
    const auto& infos = m_wah->GetInputParamsInfo();
    for (int i = 0; m_params && i < infos.GetCount(); ++i) {
        int found = -1;
        for (int j = 0; j < m_params->GetCount() && found < 0; ++j)
            if (std::strcmp(m_params->GetAt(j)->GetInfo().GetName(), infos.GetAt(i)->GetName()) == 0)
                found = j;
        m_paramIndexes.push_back(found);
    }
}

void CWahResponseCurves::Update()
{
    const bool blockCurves = m_blockCurves.exchange(false, std::memory_order_acq_rel);
    std::vector<double> values(m_paramIndexes.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = m_paramIndexes[i] >= 0 ? m_params->GetAt(m_paramIndexes[i])->GetValue()
                                           : m_wah->GetInputParamsInfo().GetAt(int(i))->GetDefault();
    const double hostRate = m_sampleRate ? m_sampleRate->GetValue() : 0.0;
    const double rate = hostRate > 0.0 ? hostRate : kDefaultSampleRate;
    // Parameters changed since the last look are newer than any block's curves; while blocks
    // run, their next curves follow within a look.
    if (m_params && (values != m_seen || rate != m_wahSampleRate)) {
        m_seen = values;
        ComputeCurves(values, rate);
    } else if (blockCurves) {
        TakeOutputCurves();
    }
}

void CWahResponseCurves::ComputeCurves(const std::vector<double>& values, double sampleRate)
{
    if (sampleRate != m_wahSampleRate) {
        DSP::CFilterSetup setup;
        setup.resetInputsToDefaults = false;
        setup.maxBlockSize = 64;
        m_wah->Prepare(sampleRate, setup);
        m_wahSampleRate = sampleRate;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        m_values.GetParamsValues().SetAt(int(i), values[i]);
        m_values.GetChanges(DSP::kKindParams).GetAt(int(i))->SetDirty();
    }
    m_wah->SetInputValues(m_values);
    m_values.ClearChanges();
    m_wah->UpdateOutputObjects();
    const auto& functions = m_wah->GetOutputCurvesValues();
    const auto& changes = m_wah->GetOutputCurvesChanges();
    const int count = std::min({GetCount(), functions.GetCount(), changes.GetCount()});
    // Every curve, also one the wah left as it was: the shown one may have come from a block.
    for (int i = 0; i < count; ++i) {
        const_cast<Core::IDirty*>(changes.GetAt(i))->ClearDirty();
        m_curves[std::size_t(i)].SetValue(functions.GetAt(i));
    }
}

CWahSkinGUI::~CWahSkinGUI()
{
    responseCurves.Connect(nullptr, nullptr);
}

void CWahSkinGUI::Connect(IPluginGUIConnections* connections)
{
    responseCurves.Connect(nullptr, nullptr);
    if (!connections || !connections->GetOutputCurves()) {
        CAudioPluginSkinGUI::Connect(connections);
        return;
    }
    // The skin's output curves are the response curves; the rest is the plug-in's.
    CGUIConnections shown;
    shown.CopyFrom(connections);
    shown.Fields().outputCurves = &responseCurves;
    CAudioPluginSkinGUI::Connect(&shown);
    responseCurves.Connect(connections, GetSkinHost().GetTimerProvider());
}

bool CWahSkinGUI::Open(void* nativeParent)
{
    responseCurves.Update();
    return CAudioPluginSkinGUI::Open(nativeParent);
}

} // namespace Orlo::Audio::Plugin
