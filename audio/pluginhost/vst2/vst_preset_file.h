#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/pluginhost/vst2/vst2_abi.h"
#include "core/char_string.h"
#include "system/file_loader.h"

namespace Orlo::Audio::VSTHost {

// The VST 2 program (".fxp") and bank (".fxb") files of one effect, in their chunk and parameter
// forms. Reading checks every header and record against the data before using it and refuses
// another effect's files; saving writes a temporary file beside the target and renames it, so a
// failed write leaves the old file. A file larger than a hosted preset file may be
// (PluginHost::GetMaxHostedPresetFileSize) is neither read nor written, nor an effect's chunk past
// the hosted chunk bound copied (told).
// An exception escaping the effect while it gives or takes the data fails the load or save. Runs on the
// thread of the file dialogs, directly on the effect.
class CVSTPresetFile final : public virtual System::IFileLoader, public virtual System::IFileSaver
{
public:
    explicit CVSTPresetFile(Vst2::AEffect* effect);

    bool LoadFromMemory(const uint8_t* bytes, size_t size);
    // The whole file; bank form for a path ending in ".fxb" (byte for byte), else program form.
    bool SaveToMemory(std::vector<uint8_t>& bytes, bool bankForm);

    // IFileLoader / IFileSaver
    const char* GetFileTypes() const override { return "*.fxp;*.fxb"; }
    const char* GetDefaultFolder() const override { return m_defaultFolder.GetString(); }
    bool LoadFile(const char* path) override;
    bool SaveFile(const char* path) override;

private:
    bool ReadFromMemory(const uint8_t* bytes, size_t size);
    bool WriteToMemory(std::vector<uint8_t>& bytes, bool bankForm);
    // A parameter program record of the effect's current program.
    void WriteProgram(std::vector<uint8_t>& out);
    // record..end: one "FxCk" record; false when it does not fit or is not one.
    bool ReadProgram(const uint8_t* record, size_t available);
    int32_t ParamsCount() const;

    Vst2::AEffect* m_effect;
    // Set when a call into the effect threw during the load or save in progress.
    bool m_threw = false;
    Core::CCharString m_defaultFolder;
};

} // namespace Orlo::Audio::VSTHost
