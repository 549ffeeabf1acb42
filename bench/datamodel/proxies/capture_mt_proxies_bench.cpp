#include "datamodel/proxies/capture_mt_proxies.h"

#include <benchmark/benchmark.h>

#include "core/mutex_invoker.h"
#include "datamodel/proxies/mt_capture_objects.h"
#include "datamodel/proxies/timer_proxies.h"

namespace {

using Orlo::DataModel::Objects::CConstCaptureParamMTProxy;
using Orlo::DataModel::Objects::CConstCaptureParamTimerProxy;
using Orlo::DataModel::Objects::CMTCaptureParam;

// A timer provider that never ticks: the timer proxy is read between ticks.
class CIdleTimers final : public Orlo::System::ITimerProvider
{
public:
    void AddTimer(int, Orlo::Core::ICommand*) override {}
    void RemoveTimer(Orlo::Core::ICommand*, bool) override {}
};

// The baseline: reading the thread-safe parameter itself.
void BM_MTParamGetValue(benchmark::State& state)
{
    CMTCaptureParam param;
    param.GetEditableInfo().SetMax(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(param.GetValue());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MTParamGetValue);

// A proxy read while the source is unchanged is answered from the copy.
void BM_MTProxyGetValueUnchanged(benchmark::State& state)
{
    Orlo::System::CMutexThreadInvoker owner;
    CMTCaptureParam param(owner.GetLock());
    param.GetEditableInfo().SetMax(1);
    CConstCaptureParamMTProxy proxy(&param, nullptr, &owner);
    for (auto _ : state)
        benchmark::DoNotOptimize(proxy.GetValue());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MTProxyGetValueUnchanged);

// Every read after a change fetches the copy through the owner's invoker.
void BM_MTProxyGetValueAfterChange(benchmark::State& state)
{
    Orlo::System::CMutexThreadInvoker owner;
    CMTCaptureParam param(owner.GetLock());
    param.GetEditableInfo().SetMax(1);
    CConstCaptureParamMTProxy proxy(&param, nullptr, &owner);
    double value = 0;
    for (auto _ : state) {
        value = value > 0.5 ? 0.25 : 0.75;
        param.SetValue(value);
        benchmark::DoNotOptimize(proxy.GetValue());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MTProxyGetValueAfterChange);

// Widgets read a timer proxy's cached value, never the target.
void BM_TimerProxyGetValue(benchmark::State& state)
{
    CIdleTimers timers;
    CMTCaptureParam param;
    CConstCaptureParamTimerProxy proxy(&param, &timers);
    for (auto _ : state)
        benchmark::DoNotOptimize(proxy.GetValue());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimerProxyGetValue);

} // namespace
