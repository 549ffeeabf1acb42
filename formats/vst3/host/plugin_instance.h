#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "formats/vst3/component_interfaces.h"
#include "formats/vst3/controller_interfaces.h"
#include "formats/vst3/host_interfaces.h"
#include "formats/vst3/process_buffers.h"

namespace Orlo::Audio::VST3Host {

class CPluginModule;
struct ClassDescription;

struct ParameterDescription
{
    VST3::ParamID id;
    std::string title;
    std::string shortTitle;
    std::string units;
    int32_t stepCount;
    int32_t flags;
    double defaultNormalized;
    // Flagged as a program change, or the MIDI mapping's parameter for a channel's program change.
    bool programChange = false;
};

// One plug-in instance driven as a host drives it: the component and its controller (its own,
// or made from the controller class and connected), initialised with the host context; set up,
// activated and processed block by block; torn down in reverse. The module must outlive it.
// Main thread, except ProcessBlock (the host's audio thread, between Prepare and Unprepare).
class CPluginInstance final
{
public:
    CPluginInstance() = default;
    CPluginInstance(const CPluginInstance&) = delete;
    CPluginInstance& operator=(const CPluginInstance&) = delete;
    ~CPluginInstance() { Close(); }

    // Creates and initialises the component of the class, finds or creates its controller,
    // connects them, hands the controller the handler (may be null) and the component's state.
    // False with one line saying why.
    bool Open(const CPluginModule& module, const ClassDescription& description, VST3::FUnknown* hostContext,
              VST3::IComponentHandler* handler, std::string& error);
    // Everything in reverse; safe to call twice.
    void Close();

    VST3::IComponent* GetComponent() const { return m_component.Get(); }
    VST3::IAudioProcessor* GetProcessor() const { return m_processor.Get(); }
    VST3::IEditController* GetController() const { return m_controller.Get(); }

    std::vector<ParameterDescription> GetParameters() const;
    // The parameter titled name (case does not matter); false when there is none.
    bool FindParameter(const std::string& name, ParameterDescription& parameter) const;
    // Text as the parameter's own text (its units or item names, through the controller), or
    // as a plain value. False when neither reads it.
    bool ParseValue(const ParameterDescription& parameter, const std::string& text, double& normalized) const;
    std::string GetValueText(VST3::ParamID id, double normalized) const;
    // Sets a value as a host does: on the controller, and to the processor with the next block.
    void SetParameter(VST3::ParamID id, double normalized);

    // Gives the component a state blob and the controller the same component state, then the
    // controller its own state when one is given (as a preset file may hold).
    bool LoadState(const std::vector<char>& blob, std::string& error,
                   const std::vector<char>& controllerState = {});
    bool SaveState(std::vector<char>& blob) const;

    // Bus arrangements for channels in and out (falling back to what the plug-in proposes),
    // processing set-up, activation and start of processing. False with one line saying why.
    bool Prepare(double sampleRate, int32_t maxBlockSize, int32_t channels, std::string& error);
    void Unprepare();
    // The channel count the plug-in's main buses settled on.
    int32_t GetChannels() const { return m_channels; }
    // One block of GetChannels() channels; samples at most the prepared maximum, 0 to pass only
    // parameter changes. Input channels of zeros are flagged silent, as hosts do. Output
    // parameter values the plug-in reports reach the controller.
    bool ProcessBlock(float* const* inputs, float* const* outputs, int32_t samples,
                      VST3::ProcessContext* context);
    // The silence flags the plug-in set on its output in the last block.
    uint64_t GetOutputSilenceFlags() const { return m_outputSilenceFlags; }

private:
    void UseSeparateController(VST3::TPtr<VST3::IEditController> controller, VST3::FUnknown* hostContext);
    void Connect();
    void Disconnect();

    VST3::TPtr<VST3::IComponent> m_component;
    VST3::TPtr<VST3::IAudioProcessor> m_processor;
    VST3::TPtr<VST3::IEditController> m_controller;
    VST3::TPtr<VST3::IConnectionPoint> m_componentPoint;
    VST3::TPtr<VST3::IConnectionPoint> m_controllerPoint;
    bool m_separateController = false;
    bool m_active = false;
    bool m_processing = false;
    int32_t m_channels = 0;
    int32_t m_maxBlockSize = 0;
    uint64_t m_outputSilenceFlags = 0;
    std::vector<std::pair<VST3::ParamID, double>> m_pendingChanges;
    VST3::CParameterChanges m_inputChanges{256, 4};
    VST3::CParameterChanges m_outputChanges{256, 4};
    VST3::CEventList m_inputEvents{16};
    VST3::CEventList m_outputEvents{256};
};

// Audio held in memory: one vector of samples per channel, all of one length.
struct AudioData
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;

    int64_t GetLength() const { return channels.empty() ? 0 : static_cast<int64_t>(channels[0].size()); }
};

// Runs input through a prepared instance in blocks of blockSize (the last may be shorter) and
// gives output as many channels as input: each plug-in channel takes the input channel of its
// index (the last one when the input has fewer). transport, when given, is reported with every
// block and advanced after it. afterBlock, when given, runs after each block (a host's main
// thread work, such as its run loop). False with one line saying why.
bool Render(CPluginInstance& instance, const AudioData& input, AudioData& output, int32_t blockSize,
            VST3::CProcessContextBuilder* transport, std::string& error,
            const std::function<void()>& afterBlock = {});

} // namespace Orlo::Audio::VST3Host
