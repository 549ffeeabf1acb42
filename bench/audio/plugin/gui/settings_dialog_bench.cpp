/*
 * Measures how long the MIDI control settings page takes to open and close with 20 and 200 rows.
 * The parameters, settings and a visible host window are made once; each timed pass then creates
 * the page in the host, drains the message queue, destroys the page and drains again.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/plugin/gui/settings_dialog.h"
#include "gui/widget_adapter.h"
#include "win32/window.h"

using namespace Orlo;
using namespace Orlo::Audio::Plugin;

namespace {

void Pump()
{
    Win32::MSG message;
    // A null window takes messages for any window of this thread. PM_REMOVE is needed for the loop
    // to end, as a message left in the queue would be found again.
    while (Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE)) {
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageW(&message);
    }
}

// Opening and closing the "Control Input" page: every row's controls built, laid out and
// shown, then released. The goal: 200 rows within 12 times the cost of 20.
void BM_MIDICCPaneOpen(benchmark::State& state)
{
    const int rows = int(state.range(0));
    // Owns the parameters that params points to; growing this vector moves only the pointers, so
    // the addresses stay valid. Both are declared before the pane and outlive it.
    std::vector<std::unique_ptr<DataModel::Objects::CParamInfo>> infos;
    std::vector<const DataModel::Objects::IConstParamInfo*> params;
    for (int i = 0; i < rows; ++i) {
        infos.push_back(std::make_unique<DataModel::Objects::CParamInfo>(
            DataModel::Objects::kParamTypeContinuous, 0, 1, 0, ("Parameter " + std::to_string(i)).c_str()));
        params.push_back(infos.back().get());
    }
    CInputMIDICCSettings settings;
    settings.GetVector().SetSize(rows, true);
    CMIDICCMessage message;
    Core::TValue<bool> useGlobal(false);
    Core::TValue<bool> sendMIDIOut(false);
    CMIDICCSettingsPane pane(message, params, settings, &useGlobal, false);
    pane.SetSendMIDIOut(&sendMIDIOut);
    Win32::HWND top = Win32::CreateWindowExW(0, u"Static", u"", Win32::WS_POPUP | Win32::WS_VISIBLE, 0, 0,
                                             800, 600, nullptr, nullptr, nullptr, nullptr);
    GUI::IWidget* host = GUI::GetWidgetForWindow(top);
    if (!host) {
        state.SkipWithError("no host window");
        return;
    }
    pane.SetSize({735, 510});
    for (auto _ : state) {
        if (!pane.CreateIn(*host)) {
            state.SkipWithError("the page did not open");
            break;
        }
        // Inside the timing, so messages queued by the opening are handled and counted before the
        // page goes.
        Pump();
        pane.DestroyNativeWindow();
        Pump();
    }
    Win32::DestroyWindow(top);
    Pump();
    state.counters["rows"] = rows;
}

} // namespace

BENCHMARK(BM_MIDICCPaneOpen)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);
