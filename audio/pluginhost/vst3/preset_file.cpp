#include "audio/pluginhost/vst3/preset_file.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "audio/pluginhost/hosted_chunk_bound.h"
#include "core/replacing_file.h"
#include "formats/vst3/host/preset_file.h"
#include "formats/vst3/memory_stream.h"
#include "system/special_folders.h"

namespace Orlo::Audio::VST3Host {

using namespace Orlo::VST3;

CVST3PresetFile::CVST3PresetFile(const Uid& classId, IComponent* component, IEditController* controller,
                                 PluginHost::CPluginFaultLog* faults)
    : m_classId(classId), m_component(component), m_controller(controller), m_faults(faults)
{
    char* documents = nullptr;
    System::GetUserDocumentsFolder(&documents);
    m_defaultFolder = documents ? documents : "";
    delete[] documents;
    std::error_code error;
    const std::filesystem::path presets = std::filesystem::path(m_defaultFolder) / "VST3 Presets";
    if (!m_defaultFolder.empty() && std::filesystem::is_directory(presets, error))
        m_defaultFolder = presets.string();
}

void CVST3PresetFile::Detach()
{
    m_beforeSave = nullptr;
    m_afterLoad = nullptr;
    m_component = nullptr;
    m_controller = nullptr;
}

bool CVST3PresetFile::LoadFile(const char* path)
{
    if (!m_component || !path)
        return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // The size is checked before anything is allocated for the file.
    if (error || !std::filesystem::is_regular_file(path, error) ||
        size > PluginHost::GetMaxHostedPresetFileSize())
        return false;
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes(size);
    if (!file || !file.read(bytes.data(), std::streamsize(size)))
        return false;
    VST3Preset preset;
    std::string reason;
    if (!ReadVST3Preset(bytes, preset, reason) || !(preset.classId == m_classId))
        return false;
    // States the instance's state could not carry are not handed over.
    if (preset.componentState.size() + preset.controllerState.size() > PluginHost::GetMaxHostedChunkSize()) {
        PluginHost::WarnHostedChunkTooLarge(preset.componentState.size() + preset.controllerState.size());
        return false;
    }
    auto state = MakeObject<CMemoryStream>(preset.componentState);
    const tresult failed = kResultFalse;
    if (PluginHost::CallPlugin(m_faults, "setState", failed,
                               [&] { return m_component->setState(state.Get()); }) != kResultOk)
        return false;
    bool threw = false;
    if (m_controller) {
        state->Rewind();
        PluginHost::CallPlugin(
            m_faults, "setComponentState", failed,
            [&] { return m_controller->setComponentState(state.Get()); }, &threw);
        if (!threw && !preset.controllerState.empty()) {
            auto controllerState = MakeObject<CMemoryStream>(preset.controllerState);
            PluginHost::CallPlugin(
                m_faults, "setState", failed, [&] { return m_controller->setState(controllerState.Get()); },
                &threw);
        }
    }
    // The component took the state: the host's values follow it, even when the controller threw.
    if (m_afterLoad)
        m_afterLoad();
    return !threw;
}

bool CVST3PresetFile::SaveFile(const char* path)
{
    if (!m_component || !path || !*path)
        return false;
    if (m_beforeSave)
        m_beforeSave();
    VST3Preset preset;
    preset.classId = m_classId;
    // A state past the bound is cut short there and refused below: nothing more is kept.
    const auto limit = int64(PluginHost::GetMaxHostedChunkSize()) + 1;
    auto state = MakeObject<CMemoryStream>();
    state->SetWriteLimit(limit);
    const tresult failed = kResultFalse;
    const auto tooLarge = [limit](size_t size) {
        if (size < size_t(limit))
            return false;
        PluginHost::WarnHostedChunkTooLarge(size);
        return true;
    };
    const tresult given = PluginHost::CallPlugin(m_faults, "getState", failed,
                                                 [&] { return m_component->getState(state.Get()); });
    if (tooLarge(state->GetBytes().size()) || given != kResultOk)
        return false;
    preset.componentState = state->GetBytes();
    if (m_controller) {
        auto controllerState = MakeObject<CMemoryStream>();
        controllerState->SetWriteLimit(limit);
        bool threw = false;
        const tresult answer = PluginHost::CallPlugin(
            m_faults, "getState", failed, [&] { return m_controller->getState(controllerState.Get()); },
            &threw);
        if (threw || tooLarge(controllerState->GetBytes().size()))
            return false;
        if (answer == kResultOk)
            preset.controllerState = controllerState->GetBytes();
    }
    if (preset.componentState.size() + preset.controllerState.size() > PluginHost::GetMaxHostedChunkSize()) {
        PluginHost::WarnHostedChunkTooLarge(preset.componentState.size() + preset.controllerState.size());
        return false;
    }
    const std::vector<char> bytes = WriteVST3Preset(preset);
    // A file LoadFile would refuse is not written.
    if (bytes.size() > PluginHost::GetMaxHostedPresetFileSize())
        return false;
    // Written whole beside the target and moved over it: a failed write keeps the old file, a
    // replaced file keeps its access rights and a link keeps pointing where it did.
    // The file the user picked in the dialog: written there, never through a link there to
    // somewhere else.
    return CoreUtilities::ReplaceFileContents(path, bytes.data(), bytes.size(),
                                              CoreUtilities::CWritePlaces().AddFile(path));
}

} // namespace Orlo::Audio::VST3Host
