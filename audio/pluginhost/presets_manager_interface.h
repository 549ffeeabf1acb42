#pragma once

#include <memory>

#include "core/char_string.h"

namespace Orlo::Core {
class IEventProvider;
} // namespace Orlo::Core

// The presets of the framework's own plug-in as a host reaches them (IAudioPlugin's
// GetPresetsManager); the catalogue and the manager itself are the plug-in framework's.
namespace Orlo::Audio::Plugin {

// One scan of a presets folder (defined by the plug-in framework).
struct CPresetCatalogue;
using CPresetCatalogueRef = std::shared_ptr<const CPresetCatalogue>;

// The presets of an instance as the editor, the format adapter and a host see them. Factory
// presets have program indices 0 to F-1, user presets F to F+U-1. Any thread but the audio
// thread.
class IPresetsManager
{
public:
    virtual CPresetCatalogueRef GetFactoryPresets() const = 0;
    virtual CPresetCatalogueRef GetUserPresets() const = 0;
    virtual void RescanUserPresets() = 0;
    virtual Core::CCharString GetCurrentPresetName() const = 0;
    virtual Core::CCharString GetCurrentPresetFilePath() const = 0;
    // -1 when the current state is no preset of the catalogue.
    virtual int GetCurrentProgram() const = 0;
    virtual void SelectPreviousPreset() = 0;
    virtual void SelectNextPreset() = 0;
    // Fires after a preset was loaded, saved or selected, on the calling thread.
    virtual Core::IEventProvider* GetProgramChangedEvent() = 0;
    // A path from a skin becomes current only when it names a ".preset" file in the factory or
    // the user presets folder (or is empty); false, and the current path unchanged, otherwise.
    virtual bool SetCurrentPresetFilePath(const char* path) = 0;
    // Null context: "Init" for the user default (or the last preset loaded as "Init"), else
    // "Preset". False when the state or the file could not be written.
    virtual bool SavePresetFile(const char* path, const char* context) = 0;
    virtual bool LoadPresetFile(const char* path, const char* context) = 0;
    // True when path lies in the factory or the user presets folder, where a skin may read any
    // preset (elsewhere only its own folders).
    virtual bool IsInPresetFolders(const char* path) const
    {
        (void)path;
        return false;
    }
    // True when SavePresetFile would write path where it resolves: in the user presets folder, or
    // a file the user picked on this computer ("Save" is offered only then).
    virtual bool MaySavePresetFile(const char* path) const
    {
        (void)path;
        return false;
    }
    virtual bool SaveUserDefault() = 0;
    // The default preset with the context "Init", else every parameter at its default. False
    // when a default preset exists and cannot be loaded.
    virtual bool LoadInitialState() = 0;
    virtual void RemoveUserDefault() = 0;
    virtual ~IPresetsManager() = default;
};

} // namespace Orlo::Audio::Plugin
