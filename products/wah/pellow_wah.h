#pragma once

#include <array>

#include "audio/dsp/biquad_response.h"
#include "audio/dsp/filter.h"
#include "audio/dsp/filter_properties.h"
#include "audio/dsp/io_configuration.h"
#include "math/compositions.h"
#include "math/library_functions.h"
#include "products/wah/product_info.h"
#include "products/wah/wah_engine.h"

namespace Orlo::Audio::DSP::Filters {

// The "Pellow Wah": a peaking filter swept between its Lo and Hi settings by a pedal that is set
// by hand, by an envelope follower or by a tempo-synced LFO. Reports the pedal position and three
// response curves for the editor. Owned by the plug-in framework; one thread at a time, the
// processing hooks on the audio thread.
class CPellowWah : public CBaseCoreDSPFilter
{
public:
    explicit CPellowWah(int channels);
    CPellowWah(const CPellowWah& other);
    CPellowWah& operator=(const CPellowWah&) = delete;
    ~CPellowWah() override;

    // The effective pedal position, 0 to 1.
    double GetCurrentPosition() const { return m_engine.GetCurrentPosition(); }

    // IFilter
    IFilter* Clone() const override { return new CPellowWah(*this); }
    const IConstFilterProductInfo& GetProductInfo() const override;
    const IProcessInfo* GetProcessInfo() const override { return &m_processInfo; }
    int GetTailSize() const override { return m_engine.GetTailSize(); }
    void UpdateOutputParams() override;
    void UpdateOutputObjects() override;
    const Containers::IConstValueVector<double>& GetPrivateOutputParamsValues() const override
    {
        return m_outputValues;
    }
    const Containers::IConstValueVector<const Math::IFunction&>& GetOutputCurvesValues() const override
    {
        return m_curves;
    }
    const Containers::IConstVector<Core::IDirty>& GetOutputCurvesChanges() const override
    {
        return m_curveChanges;
    }

    // CBaseCoreDSPFilter
    void OnInputParamsChanged(const Containers::IConstValueVector<double>& values) override;
    void SkipSamples(int count) override { m_engine.SkipSamples(count); }
    void Initialize() override;
    void OnReset() override { m_engine.Reset(); }
    void ProcessBlock(const CProcessBlock& block) override;

private:
    void SetupCurves();
    void UpdateCurves();

    CWahEngine m_engine;
    CProcessInfo m_processInfo;
    std::array<Functions::CBiquadGain, kWahCurveCount> m_gains;
    Math::TFunction<&Math::FunctionsLibrary::TodB> m_todB;
    std::array<Math::CFunctionsComposition, kWahCurveCount> m_compositions{Math::CFunctionsComposition(2, 0),
                                                                           Math::CFunctionsComposition(2, 0),
                                                                           Math::CFunctionsComposition(2, 0)};
    Containers::TPointersValueVector<const Math::IFunction> m_curves{kWahCurveCount};
    CChangeFlags m_curveChanges;
    CParamsValues m_outputValues{1};
};

// The product's instance: the wah for two channels.
class CStereoPellowWah final : public CPellowWah
{
public:
    CStereoPellowWah() : CPellowWah(2) {}
    CStereoPellowWah(const CStereoPellowWah&) = default;

    IFilter* Clone() const override { return new CStereoPellowWah(*this); }
};

} // namespace Orlo::Audio::DSP::Filters

namespace Orlo::Audio::Plugin {

// A new stereo wah for one plug-in instance, owned by the caller; null when allocation fails.
DSP::IFilter* CreatePluginFilter();
double GetDefaultOutputRefreshRate();

} // namespace Orlo::Audio::Plugin

namespace OrloExt::VST3Plugin {

// The 16-byte class identifier under which the VST 3 factory registers the effect.
void GetPluginClassID(char* classId);

} // namespace OrloExt::VST3Plugin
