// The VST 2 modules installed on the machine (Debian installs them in /usr/lib/vst and
// /usr/lib/lxvst, some in sub-folders): each one opens, processes a second of noise, gives its
// state back to a second instance, lists its parameters and programs, and, on X11, opens and
// closes its editor. Skipped with a message when none is installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/pluginhost/gui/plugin_editor_window.h"
#include "audio/pluginhost/vst2/vst_plugin_adapter.h"
#include "core/memory_data_object.h"
#include "win32/window.h"
#include "win32/window_driver.h"

namespace Orlo::Audio::VSTHost {
namespace {

namespace fs = std::filesystem;

// ORLO_VST2_MODULE_FOLDERS (':'-separated) replaces the two folders.
std::vector<std::string> InstalledModules()
{
    std::vector<std::string> folders = {"/usr/lib/vst", "/usr/lib/lxvst"};
    // A variable that is set but empty leaves no folder at all, and the test is then skipped.
    if (const char* chosen = std::getenv("ORLO_VST2_MODULE_FOLDERS")) {
        folders.clear();
        std::string text(chosen);
        // Empty pieces are dropped: "/a::/b" gives "/a" for 0 to 2, nothing for 3 to 3, and "/b"
        // for 4 to 6. The last piece has no ':' behind it, so it ends at the end of the text, and
        // start then passes the size and stops the loop.
        for (size_t start = 0, end; start <= text.size(); start = end + 1) {
            end = text.find(':', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                folders.push_back(text.substr(start, end - start));
        }
    }
    std::vector<std::string> modules;
    for (const std::string& folder : folders) {
        std::error_code error;
        // The overload with an error code answers false for a folder that does not exist, where
        // the other one may throw.
        if (!fs::is_directory(folder, error))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
            if (entry.is_regular_file(error) && entry.path().extension() == ".so")
                modules.push_back(entry.path().string());
        }
    }
    return modules;
}

// Runs one second at 48 kHz through the effect. 48000 is no multiple of 512, so the loop makes 94
// whole blocks, 48128 samples. The same output buffers serve for every block, so the check for
// finite samples at the end sees the last one, which carries whatever the effect built up before
// it.
void ProcessNoise(CVSTPluginAdapter& adapter)
{
    constexpr int kBlock = 512;
    Plugin::IAudioProcessor* processor = adapter.GetAudioProcessor();
    const int inputs = adapter.GetEffect()->numInputs;
    const int outputs = adapter.GetEffect()->numOutputs;
    Plugin::AudioProcessorSetup setup;
    setup.maxBlockSize = kBlock;
    setup.inputsCount = inputs;
    setup.outputsCount = outputs;
    processor->Init(48000.0, setup);
    // The streams below are set on these buffers, so the vectors must neither be resized nor go
    // away while the processor runs.
    std::vector<std::vector<float>> in(static_cast<size_t>(inputs), std::vector<float>(kBlock));
    std::vector<std::vector<float>> out(static_cast<size_t>(outputs), std::vector<float>(kBlock));
    // At least one stream is allocated even for an effect without inputs, such as an instrument,
    // while the counts passed on below stay at zero.
    auto* inStreams = new DSP::CAudioStream[size_t(std::max(inputs, 1))];
    auto* outStreams = new DSP::CAudioStream[size_t(std::max(outputs, 1))];
    for (int c = 0; c < inputs; ++c)
        inStreams[c].Set(in[size_t(c)].data(), kBlock);
    for (int c = 0; c < outputs; ++c)
        outStreams[c].Set(out[size_t(c)].data(), kBlock);
    DSP::CAudioStreams inVector(inputs, inStreams, true);
    DSP::CAudioStreams outVector(outputs, outStreams, true);
    // The fixed seed gives every effect the same noise on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    Plugin::AudioProcessContext context;
    context.inputs = &inVector;
    context.outputs = &outVector;
    context.samplesCount = kBlock;
    for (int done = 0; done < 48000; done += kBlock) {
        for (auto& channel : in)
            for (float& sample : channel)
                sample = noise(random);
        processor->Process(context);
    }
    for (const auto& channel : out)
        for (float sample : channel)
            EXPECT_TRUE(std::isfinite(sample));
    processor->StopProcessing();
}

TEST(VSTInstalledModules, OpenProcessSaveAndShowEditors)
{
    const std::vector<std::string> modules = InstalledModules();
    if (modules.empty())
        GTEST_SKIP() << "no VST 2 modules in /usr/lib/vst or /usr/lib/lxvst (packages dpf-plugins-vst, "
                        "dragonfly-reverb-vst)";
    const bool x11 = std::strcmp(Win32::GetBackendName(), "x11") == 0;
    for (const std::string& module : modules) {
        SCOPED_TRACE(module);
        CVSTPluginAdapter::CVSTShellIterator plugins(module.c_str());
        // An ordinary module gives one plug-in here and a shell gives each of its sub-plug-ins,
        // which are then created by the ID listed.
        for (plugins.First(); !plugins.IsDone(); plugins.Next()) {
            Core::CCharString error;
            std::unique_ptr<CVSTPluginAdapter> adapter(
                CreateVSTPlugin(module.c_str(), plugins.GetCurrentID(), &error));
            // A plug-in that does not open ends the whole test, because the rest of the loop needs
            // the adapter; the EXPECT checks let it go on to the next one.
            ASSERT_TRUE(adapter) << error.GetString();
            ProcessNoise(*adapter);
            auto& params = adapter->GetProcessor().GetParams();
            for (int i = 0; i < params.GetCount(); ++i) {
                EXPECT_NE(params.GetParam(i).GetInfo().GetName(), nullptr);
                // The text is a new[] array that belongs to the caller. Its content differs
                // between effects, so only the call itself is tried.
                delete[] params.GetParam(i).GetValueText();
            }
            for (int i = 0; i < adapter->GetPresets()->GetCount(); ++i)
                EXPECT_NE(adapter->GetPresets()->GetAt(i)->GetName(), nullptr);
            Serialization::CMemDataObject state;
            adapter->SerializeTo(state);
            // Opened while the first instance is still alive, so the module also has to cope with
            // two effects at once.
            std::unique_ptr<CVSTPluginAdapter> second(
                CreateVSTPlugin(module.c_str(), plugins.GetCurrentID()));
            ASSERT_TRUE(second);
            EXPECT_TRUE(second->DeSerializeFrom(state));
            if (x11 && adapter->GetEditor()) {
                PluginHost::CPluginEditorWindow window;
                EXPECT_TRUE(
                    window.SetEditor(adapter->GetEditor(), adapter->GetProductInfo(), nullptr, false));
                for (int i = 0; i < 5; ++i)
                    Win32::DispatchPending();
                // Takes the editor out of the window while both the window and the adapter still
                // exist.
                window.SetEditor(nullptr, nullptr, nullptr, false);
            }
        }
    }
}

} // namespace
} // namespace Orlo::Audio::VSTHost
