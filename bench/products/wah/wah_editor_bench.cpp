// The wah's editor as a host shows it: the factory skin of a running instance loaded again and
// drawn in its window, at the same zoom (its pictures cached) and at a new zoom (what a zoom or
// content-scale change costs), in one run. Every zoom step is a scale not seen before, so that
// no picture cache helps.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "audio/plugin/gui/plugin_skin_gui.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/plugin/component.h"
#include "formats/vst3/view_interfaces.h"
#include "products/wah/vst3/wah_instance.h"
#include "win32/window_driver.h"

namespace {

using namespace Orlo;

const std::string kFactorySkin = std::string(ORLO_SOURCE_DIR) + "/products/wah/skin/Skins/default.xml";

// A wah instance whose editor window sits in a made-up host window.
class CShownWah
{
public:
    // A made-up window's wrapper goes only at the next read of input: every editor gets a host
    // window id of its own (the library runs each benchmark function more than once).
    CShownWah() : m_hostWindow(++s_lastHostWindow)
    {
        Win32::Testing::SetFakeForeignWindow(m_hostWindow, {0, 0, 1600, 1200}, 0, true);
        m_component = VST3::TPtr<VST3::IComponent>::Adopt(
            static_cast<VST3::IComponent*>(OrloExt::VST3Plugin::CreatePlugInstance(nullptr)));
        m_component->initialize(nullptr);
        m_plug = static_cast<OrloExt::VST3Plugin::CVST3Plug*>(m_component.Get());
        m_controller = VST3::TPtr<VST3::IEditController>::Query(m_component.Get());
        GUI().SetPresetSkinFile(kFactorySkin.c_str());
        m_runLoop = VST3::MakeObject<Audio::VST3Host::CHostRunLoop>();
        m_frame = VST3::MakeObject<Audio::VST3Host::CHostPlugFrame>(m_runLoop.Get());
    }
    ~CShownWah()
    {
        if (m_view) {
            m_view->removed();
            m_view->setFrame(nullptr);
        }
        m_view = VST3::TPtr<VST3::IPlugView>();
        m_controller->terminate();
        m_component->terminate();
        Win32::Testing::DestroyFakeForeignWindow(m_hostWindow);
    }

    Audio::Plugin::CAudioPluginSkinGUI& GUI()
    {
        return dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*m_plug->GetInternals().GetGUI());
    }
    // Opens the editor in the host window as a host does, painted whole.
    bool Open()
    {
        m_view = VST3::TPtr<VST3::IPlugView>::Adopt(m_controller->createView(VST3::kEditorViewName));
        const bool opened =
            m_view && m_view->setFrame(m_frame.Get()) == VST3::kResultOk &&
            m_view->attached(reinterpret_cast<void*>(uintptr_t(m_hostWindow)),
                                       VST3::kPlatformTypeX11EmbedWindowID) == VST3::kResultOk;
        for (int i = 0; i < 5; ++i)
            m_runLoop->RunOnce(1);
        return opened && GUI().GetNativeWindow();
    }
    // Loads the skin again at the GUI's scale, as a zoom change does, and paints it whole.
    bool Reload()
    {
        const bool loaded = GUI().LoadSkinWithFallback();
        m_runLoop->RunOnce(0);
        return loaded;
    }

private:
    static inline uint32_t s_lastHostWindow = 0x7300000;
    uint32_t m_hostWindow;
    VST3::TPtr<VST3::IComponent> m_component;
    VST3::TPtr<VST3::IEditController> m_controller;
    VST3::TPtr<VST3::IPlugView> m_view;
    VST3::TPtr<Audio::VST3Host::CHostRunLoop> m_runLoop;
    VST3::TPtr<Audio::VST3Host::CHostPlugFrame> m_frame;
    OrloExt::VST3Plugin::CVST3Plug* m_plug = nullptr;
};

// Baseline: the open editor's skin read again at the same zoom, its pictures cached.
void BM_WahEditorReload(benchmark::State& state)
{
    CShownWah wah;
    if (!wah.Open()) {
        state.SkipWithError("the factory skin did not load");
        return;
    }
    for (auto _ : state) {
        wah.GUI().ReloadSkin();
        if (!wah.Reload())
            state.SkipWithError("the factory skin did not reload");
    }
}
BENCHMARK(BM_WahEditorReload)->Unit(benchmark::kMillisecond);

// The open editor drawn again at a zoom it has not had before.
void BM_WahEditorZoom(benchmark::State& state)
{
    CShownWah wah;
    if (!wah.Open()) {
        state.SkipWithError("the factory skin did not load");
        return;
    }
    double zoom = 100.0;
    for (auto _ : state) {
        zoom = zoom >= 199.0 ? 70.5 : zoom + 1.0 + 1.0 / 64.0;
        wah.GUI().SetZoomPercent(zoom);
        if (!wah.Reload())
            state.SkipWithError("the factory skin did not reload");
    }
}
BENCHMARK(BM_WahEditorZoom)->Unit(benchmark::kMillisecond);

} // namespace
