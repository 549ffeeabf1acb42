#pragma once

#include "appengine/model/custom_actions.h"
#include "core/char_string.h"
#include "core/object_dictionary.h"

namespace Orlo::Runtime {
class INamedObjectsFactory;
} // namespace Orlo::Runtime

namespace Orlo::Audio::Plugin {
class IAudioProcessor;
} // namespace Orlo::Audio::Plugin

namespace Orlo::Audio::PluginHost {

// Renders the impulse response of a processor into a WAV file of 32-bit floats: a second of
// silence, a one-sample impulse on every input, then blocks until the output has been silent for a
// second (at most thirty seconds plus the latency); trailing silence is trimmed and identical
// channels fold into one. The latency is not removed. False, and no file, for a sample rate
// outside 8 kHz to 768 kHz, a processor without outputs or a failed save. A block size below 1
// means 4096; one above 65,536 is refused.
bool RenderImpulseResponse(Plugin::IAudioProcessor& processor, double sampleRate, int blockSize,
                           const char* path);

// Creates "<folder>/IRCapture<n>.wav" for the first free n from first on, exclusively, so that no
// earlier capture is overwritten; the new empty file's path goes to path and n is returned, or 0
// when no file could be created.
int CreateCaptureFile(const char* folder, int first, Core::CCharString& path);

// The skin action that captures a hosted plug-in's impulse response: a copy of the plug-in value
// held by a custom property (made from its saved state, given the property's metadata, the model's
// "global" preferences and an audio context from the sample-rate and block-size parameters) renders
// into "IRCapture<n>.wav" in the user's documents folder. Runs on the thread that executes it.
class CCapturePluginAsImpulseAction final : public AppEngine::CBaseCustomAction
{
public:
    // blockSizeId may be null or empty (blocks of 4096 samples).
    CCapturePluginAsImpulseAction(const char* pluginPropertyId, const char* sampleRateId,
                                  const char* blockSizeId);

    // The ids the next Connect looks up (an owner hands over its own before connecting).
    void SetIds(const char* pluginPropertyId, const char* sampleRateId, const char* blockSizeId);
    // Where the files go; the documents folder when empty.
    void SetFolder(const char* folder) { m_folder = folder ? folder : ""; }

    // ICommand: nothing happens (and nothing is reported) when a step fails.
    void Execute() override;
    // ICustomAction: true when the plug-in property and the sample rate were found.
    bool Connect(AppEngine::IAppModelConnect& model) override;
    void Disconnect() override;

private:
    Core::CCharString m_pluginPropertyId;
    Core::CCharString m_sampleRateId;
    Core::CCharString m_blockSizeId;
    Core::CCharString m_folder;
    Runtime::IConstCaptureCustomPropertyObject* m_pluginProperty = nullptr;
    Runtime::IConstCaptureParamObject* m_sampleRate = nullptr;
    Runtime::IConstCaptureParamObject* m_blockSize = nullptr;
    Runtime::IConstCaptureParamObject* m_connectedInputs = nullptr;
    Runtime::IConstCaptureParamObject* m_connectedOutputs = nullptr;
    Runtime::IConstCaptureParamObject* m_inputBusses = nullptr;
    Runtime::IConstCaptureParamObject* m_outputBusses = nullptr;
    const Runtime::INamedObjectsFactory* m_global = nullptr;
};

} // namespace Orlo::Audio::PluginHost
