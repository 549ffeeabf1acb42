#include "products/wah/pellow_wah.h"

#include <cstring>
#include <new>

namespace Orlo::Audio::DSP::Filters {

namespace {

// A difference that also counts a NaN on either side.
bool Differs(double a, double b)
{
    return !(a == b);
}

// Stores the candidate in the gain object when any coefficient differs; true when it did.
bool StoreCurve(Functions::CBiquadGain& target, const CWahFilterStage& stage, double gain)
{
    const double candidate[5] = {stage.b0 * gain, stage.b1 * gain, stage.b2 * gain, stage.f1, stage.f2};
    double* fields[5] = {&target.m_b0, &target.m_b1, &target.m_b2, &target.m_a1, &target.m_a2};
    bool changed = false;
    for (int i = 0; i < 5; ++i)
        changed = changed || Differs(*fields[i], candidate[i]);
    if (!changed)
        return false;
    for (int i = 0; i < 5; ++i)
        *fields[i] = candidate[i];
    return true;
}

} // namespace

CPellowWah::CPellowWah(int channels) : m_engine(channels), m_processInfo(CreateProcessInfo(channels))
{
    const auto& inputs = GetWahInputParamsInfo();
    AssignDescriptions(m_inputParams, inputs.data(), static_cast<int>(inputs.size()));
    const auto& outputs = GetWahPrivateOutputParamsInfo();
    AssignDescriptions(m_privateOutputParams, outputs.data(), static_cast<int>(outputs.size()));
    const auto& curves = GetWahOutputCurvesInfo();
    AssignDescriptions(m_outputCurves, curves.data(), static_cast<int>(curves.size()));
    m_curveChanges.GetVector().SetSize(kWahCurveCount, false);
    SetupCurves();
}

CPellowWah::CPellowWah(const CPellowWah& other)
    : IFilter(), CBaseCoreDSPFilter(other), m_engine(other.m_engine), m_processInfo(other.m_processInfo),
      m_gains(other.m_gains), m_curveChanges(other.m_curveChanges), m_outputValues(other.m_outputValues)
{
    SetupCurves();
    for (int i = 0; i < kWahCurveCount; ++i)
        if (other.m_curveChanges.GetAt(i)->IsDirty())
            m_curveChanges.GetAt(i)->SetDirty();
}

CPellowWah::~CPellowWah() = default;

const IConstFilterProductInfo& CPellowWah::GetProductInfo() const
{
    static const CFilterProductInfo info("Tarvo Audio", "Pellow Wah", "1.0",
                                         "Copyright Tarvo Audio. All rights reserved.", "", 13, "");
    return info;
}

void CPellowWah::SetupCurves()
{
    for (int i = 0; i < kWahCurveCount; ++i) {
        m_curves.SetPointer(i, &m_compositions[i]);
        m_compositions[i].SetFunction(0, &m_gains[i]);
        m_compositions[i].SetFunction(1, &m_todB);
        m_curveChanges.GetAt(i)->ClearDirty();
    }
}

void CPellowWah::Initialize()
{
    m_engine.Initialize(m_sampleRate, m_connectedInputs, m_connectedOutputs);
}

void CPellowWah::OnInputParamsChanged(const Containers::IConstValueVector<double>& values)
{
    m_engine.OnInputParamsChanged(values);
}

void CPellowWah::ProcessBlock(const CProcessBlock& block)
{
    m_engine.ProcessBlock(block.inputs, block.outputs, block.sampleCount, block.variations, block.transport);
}

void CPellowWah::UpdateOutputParams()
{
    m_outputValues.SetAt(0, 100 * m_engine.GetCurrentPosition());
}

void CPellowWah::UpdateOutputObjects()
{
    UpdateCurves();
}

void CPellowWah::UpdateCurves()
{
    const bool settingsChanged = m_engine.HasSettingsChanged();
    if (!settingsChanged && !m_engine.IsAutoMode())
        return;
    for (Functions::CBiquadGain& gain : m_gains)
        gain.m_invSampleRate = m_engine.GetInvSampleRate();

    CWahFilterStage current = m_engine.GetStage();
    current.SetPosition(m_engine.GetCurrentPosition());
    if (StoreCurve(m_gains[1], current, current.gain))
        m_curveChanges.GetAt(1)->SetDirty();

    if (!m_engine.TakeSettingsChanged())
        return;
    CWahFilterStage ends = m_engine.GetStage();
    ends.ComputeCoefficients(ends.freqLo, ends.halfBwLo, ends.peakLo);
    if (StoreCurve(m_gains[0], ends, ends.gainLo))
        m_curveChanges.GetAt(0)->SetDirty();
    ends.ComputeCoefficients(ends.freqHi, ends.halfBwHi, ends.peakHi);
    if (StoreCurve(m_gains[2], ends, ends.gainHi))
        m_curveChanges.GetAt(2)->SetDirty();
}

} // namespace Orlo::Audio::DSP::Filters

namespace Orlo::Audio::Plugin {

DSP::IFilter* CreatePluginFilter()
{
    return new (std::nothrow) DSP::Filters::CStereoPellowWah();
}

double GetDefaultOutputRefreshRate()
{
    return 50.0;
}

} // namespace Orlo::Audio::Plugin

namespace OrloExt::VST3Plugin {

void GetPluginClassID(char* classId)
{
    static constexpr unsigned char kClassId[16] = {0x5A, 0x1E, 0x77, 0x0C, 0x93, 0x4B, 0x4E, 0x21,
                                                   0xB6, 0x0D, 0x2F, 0x51, 0x7A, 0xC4, 0x88, 0x13};
    if (classId)
        std::memcpy(classId, kClassId, sizeof kClassId);
}

} // namespace OrloExt::VST3Plugin
