#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "audio/dsp/filter_properties.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "core/command.h"
#include "datamodel/function_captures.h"
#include "products/wah/pellow_wah.h"

namespace Orlo::Audio::Plugin {

// The response curves the wah's editor shows. The audio thread makes the output curves after its
// blocks, so a host that has not processed yet (or does not while stopped) would leave them flat:
// when the parameters change, a wah of the GUI's own computes the curves from them with the same
// response functions; the output curves that blocks bring after that are shown as they come.
// GUI thread, but for the notice of new output curves.
class CWahResponseCurves final : public IConstCurveObjects
{
public:
    CWahResponseCurves();
    CWahResponseCurves(const CWahResponseCurves&) = delete;
    CWahResponseCurves& operator=(const CWahResponseCurves&) = delete;
    ~CWahResponseCurves() override;

    // Follows the plug-in's parameters and output curves from now on, looking every 50 ms on the
    // timers given; null stops. connections and timers must stay until the next call.
    void Connect(const IPluginGUIConnections* connections, System::ITimerProvider* timers);
    // Computes the curves from the parameters when they changed since the last look; else takes
    // the output curves when blocks brought new ones.
    void Update();

    // IConstCount, IVector
    int GetCount() const override { return int(m_curves.size()); }
    const DataModel::Objects::IConstCaptureCurve* GetAt(int index) const override;
    DataModel::Objects::IConstCaptureCurve* GetAt(int index) override;

private:
    void OnOutputCurveChanged() { m_blockCurves.store(true, std::memory_order_release); }
    void FindParams();
    void TakeOutputCurves();
    void ComputeCurves(const std::vector<double>& values, double sampleRate);

    std::array<DataModel::Objects::CCaptureCurve, DSP::Filters::kWahCurveCount> m_curves;
    IParamObjects* m_params = nullptr;
    // The plug-in's parameter of each of the wah's inputs; -1 for none.
    std::vector<int> m_paramIndexes;
    IConstCurveObjects* m_outputs = nullptr;
    Core::TIConstValue<double>* m_sampleRate = nullptr;
    System::ITimerProvider* m_timers = nullptr;
    std::unique_ptr<DSP::Filters::CPellowWah> m_wah;
    DSP::CFilterProperties m_values;
    double m_wahSampleRate = 0.0;
    std::vector<double> m_seen;
    // Set on the thread that hands the output curves over.
    std::atomic<bool> m_blockCurves{false};
    Core::TCommand<CWahResponseCurves> m_tick{this, &CWahResponseCurves::Update};
    Core::TCommand<CWahResponseCurves> m_outputListener{this, &CWahResponseCurves::OnOutputCurveChanged};
};

namespace Detail {

// The response curves in a base ahead of the skin GUI's, so that they are made before it and go
// after it: the skin it shows reads them to its end.
struct CWahResponseCurvesHolder
{
    CWahResponseCurves responseCurves;
};

} // namespace Detail

// The wah's editor object: the skin GUI, its output curves being the response curves.
class CWahSkinGUI final : private Detail::CWahResponseCurvesHolder, public CAudioPluginSkinGUI
{
public:
    CWahSkinGUI() = default;
    ~CWahSkinGUI() override;

    const CWahResponseCurves& GetResponseCurves() const { return responseCurves; }

    // IPluginGUI
    void Connect(IPluginGUIConnections* connections) override;
    // The curves follow the parameters before the skin first reads them.
    bool Open(void* nativeParent) override;
};

} // namespace Orlo::Audio::Plugin
