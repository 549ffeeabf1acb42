/*
 * Runs one plug-in for offline rendering: creates its component and edit controller, brings them
 * to the processing state, feeds blocks and takes everything down again. The calls build on each
 * other: Open, then Prepare, then ProcessBlock, which Render drives over a whole recording.
 * Parameter edits go to the controller at once and wait in m_pendingChanges until the next block
 * takes them to the processor; what the processor reports returns to the controller after that
 * block. Open and Prepare first undo any earlier set-up, and Close copes with a half-opened
 * instance, so the failure paths in Open simply call it.
 */
#include "formats/vst3/host/plugin_instance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/utf_conversion.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/memory_stream.h"
#include "formats/vst3/string128.h"

namespace Orlo::Audio::VST3Host {

using namespace Orlo::VST3;

namespace {

// Above two channels the mask has one bit per channel: 6 gives (1 << 6) - 1 = 0x3F. From 64 on all
// bits are set directly, since a shift by the full width of the type is undefined. Prepare has
// already refused counts below 1.
SpeakerArrangement ArrangementFor(int32 channels)
{
    if (channels == 1)
        return SpeakerArr::kMono;
    if (channels == 2)
        return SpeakerArr::kStereo;
    return channels >= 64 ? ~SpeakerArrangement{0} : (SpeakerArrangement{1} << channels) - 1;
}

// Whether two interfaces belong to one object: the identity is the FUnknown each answers.
bool SameObject(FUnknown* first, FUnknown* second)
{
    // Interfaces of one object can sit at different addresses, so comparing first and second
    // directly would prove nothing.
    TPtr<FUnknown> a = TPtr<FUnknown>::Query(first);
    TPtr<FUnknown> b = TPtr<FUnknown>::Query(second);
    // Testing a keeps two failed queries, both null, from passing as the same object.
    return a && a.Get() == b.Get();
}

} // namespace

// The module must stay loaded until Close, because the plug-in's code runs from it. On every
// failure after the component is created, the instance is closed again and error says why.
bool CPluginInstance::Open(const CPluginModule& module, const ClassDescription& description,
                           FUnknown* hostContext, IComponentHandler* handler, std::string& error)
{
    Close();
    IPluginFactory* factory = module.GetFactory();
    if (!factory) {
        error = "no plug-in module loaded";
        return false;
    }
    void* object = nullptr;
    if (factory->createInstance(description.cid.bytes, IComponent::iid.bytes, &object) != kResultOk ||
        !object) {
        error = "cannot create the component of \"" + description.name + "\"";
        return false;
    }
    // createInstance hands over a reference the caller owns, so it is adopted; Share would add a
    // second one that nobody releases.
    m_component = TPtr<IComponent>::Adopt(static_cast<IComponent*>(object));
    if (m_component->initialize(hostContext) != kResultOk) {
        error = "the component of \"" + description.name + "\" refused to initialise";
        Close(); // terminated all the same: it may have set up part of itself
        return false;
    }
    m_processor = TPtr<IAudioProcessor>::Query(m_component.Get());
    if (!m_processor) {
        error = "\"" + description.name + "\" has no audio processor";
        Close();
        return false;
    }
    // The component itself as its controller (initialised and terminated once, as the component,
    // never connected to itself), a controller object it hands out, or one made from the
    // controller class it names. The last two are separate controllers.
    TPtr<IEditController> controller = TPtr<IEditController>::Query(m_component.Get());
    // A component that is its own controller is already initialised. Sent through
    // UseSeparateController, it would be initialised again here and terminated twice in Close.
    if (controller && !SameObject(m_component.Get(), controller.Get()))
        UseSeparateController(std::move(controller), hostContext);
    else
        m_controller = std::move(controller);
    TUID controllerCid{};
    // Also reached when a controller handed out above refused to initialise, as m_controller is
    // then still null.
    if (!m_controller && m_component->getControllerClassId(controllerCid) == kResultOk) {
        object = nullptr;
        if (factory->createInstance(controllerCid, IEditController::iid.bytes, &object) == kResultOk &&
            object)
            UseSeparateController(TPtr<IEditController>::Adopt(static_cast<IEditController*>(object)),
                                  hostContext);
    }
    if (!m_controller) {
        error = "\"" + description.name + "\" has no edit controller";
        Close();
        return false;
    }
    if (m_separateController)
        Connect();
    m_controller->setComponentHandler(handler);
    // The controller starts from the component's state, as after a project load.
    std::vector<char> blob;
    // A component that cannot save its state does not fail Open; the controller then just keeps
    // its initial values.
    if (SaveState(blob)) {
        auto stream = MakeObject<CMemoryStream>(std::move(blob));
        m_controller->setComponentState(stream.Get());
    }
    return true;
}

// Takes the reference by value, so a refused controller is released on return. The flag set here
// makes Open connect the two objects and Close terminate the controller by itself.
void CPluginInstance::UseSeparateController(TPtr<IEditController> controller, FUnknown* hostContext)
{
    // A controller that refuses to initialise is not used.
    if (controller->initialize(hostContext) != kResultOk)
        return;
    m_controller = std::move(controller);
    m_separateController = true;
}

void CPluginInstance::Connect()
{
    m_componentPoint = TPtr<IConnectionPoint>::Query(m_component.Get());
    m_controllerPoint = TPtr<IConnectionPoint>::Query(m_controller.Get());
    // Both ends are required; if either lacks a connection point, the two objects stay unconnected
    // and Open still succeeds.
    if (m_componentPoint && m_controllerPoint) {
        m_componentPoint->connect(m_controllerPoint.Get());
        m_controllerPoint->connect(m_componentPoint.Get());
    }
}

// Has to run before Close terminates the two objects. The points hold references of their own,
// which would keep the objects alive if they were not reset.
void CPluginInstance::Disconnect()
{
    if (m_componentPoint && m_controllerPoint) {
        m_componentPoint->disconnect(m_controllerPoint.Get());
        m_controllerPoint->disconnect(m_componentPoint.Get());
    }
    m_componentPoint.Reset();
    m_controllerPoint.Reset();
}

// Undoes Open and Prepare from the outside in: processing, connection, controller, component. Each
// step tests its pointer or flag, so an empty, half-opened or already closed instance is fine.
void CPluginInstance::Close()
{
    Unprepare();
    Disconnect();
    if (m_controller) {
        m_controller->setComponentHandler(nullptr);
        // Without a separate controller, the object is terminated once, further down, as the
        // component.
        if (m_separateController)
            m_controller->terminate();
    }
    m_controller.Reset();
    m_separateController = false;
    m_processor.Reset();
    if (m_component)
        m_component->terminate();
    m_component.Reset();
    // These ids belong to this plug-in; left in place, they would be sent to the next one opened.
    m_pendingChanges.clear();
}

std::vector<ParameterDescription> CPluginInstance::GetParameters() const
{
    std::vector<ParameterDescription> parameters;
    if (!m_controller)
        return parameters;
    // Collects the parameters assigned to MIDI program change on the 16 channels of bus 0. They
    // count as program parameters even without kIsProgramChange. One id may be collected for
    // several channels, which does not disturb the search below.
    std::vector<ParamID> mappedPrograms;
    if (TPtr<IMidiMapping> mapping = TPtr<IMidiMapping>::Query(m_controller.Get()))
        for (int16 channel = 0; channel < 16; ++channel) {
            ParamID id = 0;
            if (mapping->getMidiControllerAssignment(0, channel, kCtrlProgramChange, id) == kResultOk)
                mappedPrograms.push_back(id);
        }
    const int32 count = m_controller->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        // Skipping an entry shifts those after it, so a position in the result is not a
        // paramIndex; address parameters by id.
        if (m_controller->getParameterInfo(i, info) != kResultOk)
            continue;
        const bool program = (info.flags & ParameterInfo::kIsProgramChange) ||
                             std::find(mappedPrograms.begin(), mappedPrograms.end(), info.id) != mappedPrograms.end();
        parameters.push_back({info.id, ToUTF8(info.title), ToUTF8(info.shortTitle), ToUTF8(info.units),
                              info.stepCount, info.flags, info.defaultNormalizedValue, program});
    }
    return parameters;
}

// Reads the whole list from the plug-in on each call. Among equal titles the first wins, and
// parameter stays untouched when none matches.
bool CPluginInstance::FindParameter(const std::string& name, ParameterDescription& parameter) const
{
    for (const ParameterDescription& candidate : GetParameters())
        if (strcasecmp(candidate.title.c_str(), name.c_str()) == 0) {
            parameter = candidate;
            return true;
        }
    return false;
}

// Tries three readings in turn and takes the first that gives a value from 0 to 1: the
// controller's parser, the displayed step texts, a plain number. normalized is written only on
// success.
bool CPluginInstance::ParseValue(const ParameterDescription& parameter, const std::string& text,
                                 double& normalized) const
{
    if (!m_controller || text.empty())
        return false;
    std::u16string wide = System::ToUTF16String(text.c_str());
    // At most 127 units fit, which leaves the last zero of the buffer as terminator. Longer text
    // skips only this attempt.
    if (wide.size() < 128) {
        String128 buffer{};
        std::copy(wide.begin(), wide.end(), buffer);
        double value = 0.0;
        if (m_controller->getParamValueByString(parameter.id, buffer, value) == kResultOk && value >= 0.0 &&
            value <= 1.0) {
            normalized = value;
            return true;
        }
    }
    // Item texts, for plug-ins that show them but do not parse them.
    for (int32 step = 0; parameter.stepCount > 0 && step <= parameter.stepCount; ++step) {
        // A stepCount of 4 gives five values: 0, 0.25, 0.5, 0.75 and 1. With 0 steps the loop is
        // not entered, so this never divides by zero.
        const double value = static_cast<double>(step) / parameter.stepCount;
        if (strcasecmp(GetValueText(parameter.id, value).c_str(), text.c_str()) == 0) {
            normalized = value;
            return true;
        }
    }
    // A plain number in the parameter's own units.
    char* end = nullptr;
    const double plain = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "440" passes, while "440 Hz" stops at the space and is
    // refused.
    if (end == text.c_str() || *end != '\0')
        return false;
    const double value = m_controller->plainParamToNormalized(parameter.id, plain);
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(value >= 0.0 && value <= 1.0))
        return false;
    normalized = value;
    return true;
}

std::string CPluginInstance::GetValueText(ParamID id, double normalized) const
{
    String128 text{};
    // A failure gives an empty string, which ParseValue cannot take for a match because it refuses
    // empty text at the start.
    if (!m_controller || m_controller->getParamStringByValue(id, normalized, text) != kResultOk)
        return {};
    return ToUTF8(text);
}

// Queues one value per id, the latest: 0.2 and then 0.8 for the same id before a block leave a
// single change to 0.8, in the place of the first.
void CPluginInstance::SetParameter(ParamID id, double normalized)
{
    if (m_controller)
        m_controller->setParamNormalized(id, normalized);
    for (auto& [pendingId, value] : m_pendingChanges)
        if (pendingId == id) {
            value = normalized;
            return;
        }
    m_pendingChanges.emplace_back(id, normalized);
}

// The component gets the state first, then the controller gets the same bytes, then its own state
// if there is one. That order matters, since setComponentState may overwrite what setState would
// restore.
bool CPluginInstance::LoadState(const std::vector<char>& blob, std::string& error,
                                const std::vector<char>& controllerState)
{
    if (!m_component) {
        error = "no plug-in instance";
        return false;
    }
    auto stream = MakeObject<CMemoryStream>(blob);
    if (m_component->setState(stream.Get()) != kResultOk) {
        error = "the plug-in refused the state";
        return false;
    }
    // setState has moved the read position; without this the controller would start reading where
    // the component stopped.
    stream->Rewind();
    if (m_controller)
        m_controller->setComponentState(stream.Get());
    if (m_controller && !controllerState.empty()) {
        auto controllerStream = MakeObject<CMemoryStream>(controllerState);
        // The component already has its new state here, so false does not mean that nothing
        // changed.
        if (m_controller->setState(controllerStream.Get()) != kResultOk) {
            error = "the plug-in's controller refused its state";
            return false;
        }
    }
    return true;
}

// Covers the component only, not the controller's own state. blob is replaced on success and left
// alone otherwise.
bool CPluginInstance::SaveState(std::vector<char>& blob) const
{
    if (!m_component)
        return false;
    auto stream = MakeObject<CMemoryStream>();
    if (m_component->getState(stream.Get()) != kResultOk)
        return false;
    blob = stream->GetBytes();
    return true;
}

// Follows the order VST 3 asks for: arrangements, buses and set-up while inactive, then setActive,
// then setProcessing. The flags are set only once their step is reached, so Unprepare undoes just
// what was done.
bool CPluginInstance::Prepare(double sampleRate, int32_t maxBlockSize, int32_t channels, std::string& error)
{
    Unprepare();
    if (!m_processor) {
        error = "no plug-in instance";
        return false;
    }
    if (sampleRate <= 0.0 || maxBlockSize <= 0 || channels <= 0) {
        error = "invalid processing set-up";
        return false;
    }
    if (m_processor->canProcessSampleSize(kSample32) != kResultOk) {
        error = "the plug-in cannot process 32-bit samples";
        return false;
    }
    const int32 inputBuses = m_component->getBusCount(kAudio, kInput);
    const int32 outputBuses = m_component->getBusCount(kAudio, kOutput);
    if (outputBuses < 1) {
        error = "the plug-in has no audio output";
        return false;
    }
    std::vector<SpeakerArrangement> inputs(static_cast<size_t>(inputBuses), SpeakerArr::kEmpty);
    std::vector<SpeakerArrangement> outputs(static_cast<size_t>(outputBuses), SpeakerArr::kEmpty);
    if (inputBuses > 0)
        inputs[0] = ArrangementFor(channels);
    outputs[0] = ArrangementFor(channels);
    SpeakerArrangement settled = outputs[0];
    // A refusal is not final: the plug-in is then asked what its main output uses. If six channels
    // are requested and it answers stereo, m_channels becomes 2, so callers must use the settled
    // count and not the one they asked for.
    if (m_processor->setBusArrangements(inputs.data(), inputBuses, outputs.data(), outputBuses) !=
            kResultOk &&
        m_processor->getBusArrangement(kOutput, 0, settled) != kResultOk) {
        error = "the plug-in has no usable bus arrangement";
        return false;
    }
    m_channels = SpeakerArr::GetChannelCount(settled);
    if (m_channels < 1) {
        error = "the plug-in offers no output channels";
        return false;
    }
    // Only the first bus in each direction is switched on, matching the single input and output
    // that ProcessBlock passes.
    for (int32 bus = 0; bus < inputBuses; ++bus)
        m_component->activateBus(kAudio, kInput, bus, bus == 0);
    for (int32 bus = 0; bus < outputBuses; ++bus)
        m_component->activateBus(kAudio, kOutput, bus, bus == 0);
    ProcessSetup setup{kOffline, kSample32, maxBlockSize, sampleRate};
    if (m_processor->setupProcessing(setup) != kResultOk) {
        error = "the plug-in refused the processing set-up";
        return false;
    }
    if (m_component->setActive(true) != kResultOk) {
        error = "the plug-in refused to activate";
        return false;
    }
    // Set before processing starts, so that a later Unprepare deactivates the component.
    m_active = true;
    m_processor->setProcessing(true);
    m_processing = true;
    m_maxBlockSize = maxBlockSize;
    return true;
}

// Reverses the end of Prepare: processing stops before the component is deactivated. The flags
// make a second call do nothing.
void CPluginInstance::Unprepare()
{
    if (m_processing && m_processor)
        m_processor->setProcessing(false);
    m_processing = false;
    if (m_active && m_component)
        m_component->setActive(false);
    m_active = false;
}

// Accepts 0 to m_maxBlockSize samples. A block of 0 passes no audio buses but still delivers the
// queued parameter changes.
bool CPluginInstance::ProcessBlock(float* const* inputs, float* const* outputs, int32_t samples,
                                   ProcessContext* context)
{
    if (!m_processing || samples < 0 || samples > m_maxBlockSize)
        return false;
    m_inputChanges.Clear();
    for (const auto& [id, value] : m_pendingChanges) {
        int32 index = 0;
        // Every change lands at offset 0, so it holds from the first sample of the block.
        if (IParamValueQueue* queue = m_inputChanges.addParameterData(id, index))
            queue->addPoint(0, value, index);
    }
    // Emptied before process runs, so changes are not sent again if the block fails.
    m_pendingChanges.clear();
    m_outputChanges.Clear();
    m_inputEvents.Clear();
    m_outputEvents.Clear();

    AudioBusBuffers inputBus{};
    inputBus.numChannels = m_channels;
    inputBus.channelBuffers32 = const_cast<float**>(inputs);
    // Marks channels without a signal: in stereo, a silent second channel gives 1 << 1 = 2. The
    // flags have 64 bits, hence the limit on c.
    for (int32 c = 0; inputs && c < m_channels && c < 64; ++c)
        if (!inputs[c] || std::all_of(inputs[c], inputs[c] + samples, [](float x) { return x == 0.0f; }))
            inputBus.silenceFlags |= uint64_t{1} << c;
    AudioBusBuffers outputBus{};
    outputBus.numChannels = m_channels;
    outputBus.channelBuffers32 = const_cast<float**>(outputs);
    const bool hasInput = m_component->getBusCount(kAudio, kInput) > 0;

    ProcessData data{};
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.numSamples = samples;
    data.numInputs = hasInput && samples > 0 ? 1 : 0;
    data.numOutputs = samples > 0 ? 1 : 0;
    data.inputs = data.numInputs ? &inputBus : nullptr;
    data.outputs = data.numOutputs ? &outputBus : nullptr;
    data.inputParameterChanges = &m_inputChanges;
    data.outputParameterChanges = &m_outputChanges;
    data.inputEvents = &m_inputEvents;
    data.outputEvents = &m_outputEvents;
    data.processContext = context;
    if (m_processor->process(data) != kResultOk)
        return false;
    m_outputSilenceFlags = outputBus.silenceFlags;

    // What the plug-in reports reaches its controller, as a host relays output parameters.
    for (int32 i = 0; i < m_outputChanges.getParameterCount(); ++i) {
        IParamValueQueue* queue = m_outputChanges.getParameterData(i);
        int32 offset = 0;
        double value = 0.0;
        // Only the last point of each queue is relayed, the value in force at the end of the
        // block. m_controller needs no test: Open keeps no instance without one, and Close stops
        // processing before releasing it.
        if (queue && queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
            m_controller->setParamNormalized(queue->getParameterId(), value);
    }
    return true;
}

// Needs a prepared instance whose maximum block size is at least blockSize, or ProcessBlock
// refuses the first full block. The output is exactly as long as the input, and an empty input
// succeeds without processing. After a failure, output holds the blocks finished so far.
bool Render(CPluginInstance& instance, const AudioData& input, AudioData& output, int32_t blockSize,
            CProcessContextBuilder* transport, std::string& error, const std::function<void()>& afterBlock)
{
    const int32 channels = instance.GetChannels();
    const size_t fileChannels = input.channels.size();
    if (channels < 1 || fileChannels < 1 || blockSize < 1) {
        error = "nothing to render";
        return false;
    }
    if (fileChannels > static_cast<size_t>(channels)) {
        error = "the plug-in processes at most " + std::to_string(channels) + " channels, the input has " +
                std::to_string(fileChannels);
        return false;
    }
    const int64_t length = input.GetLength();
    output.sampleRate = input.sampleRate;
    output.channels.assign(fileChannels, std::vector<float>(static_cast<size_t>(length)));

    std::vector<std::vector<float>> inBlocks(static_cast<size_t>(channels),
                                             std::vector<float>(static_cast<size_t>(blockSize)));
    std::vector<std::vector<float>> outBlocks = inBlocks;
    std::vector<float*> inPointers;
    std::vector<float*> outPointers;
    for (int32 c = 0; c < channels; ++c) {
        inPointers.push_back(inBlocks[static_cast<size_t>(c)].data());
        outPointers.push_back(outBlocks[static_cast<size_t>(c)].data());
    }
    for (int64_t start = 0; start < length; start += blockSize) {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488.
        const int32 samples = static_cast<int32>(std::min<int64_t>(blockSize, length - start));
        for (int32 c = 0; c < channels; ++c) {
            // Surplus plug-in channels repeat the last input channel: with a mono file and a
            // stereo plug-in, c = 1 gives min(1, 0) = 0, so both sides hear the same signal.
            const std::vector<float>& source =
                input.channels[std::min(static_cast<size_t>(c), fileChannels - 1)];
            std::copy_n(source.begin() + start, samples, inBlocks[static_cast<size_t>(c)].begin());
        }
        if (!instance.ProcessBlock(inPointers.data(), outPointers.data(), samples,
                                   transport ? &transport->Get() : nullptr)) {
            error = "the plug-in failed to process the block at sample " + std::to_string(start);
            return false;
        }
        // Copies only as many channels as the input has; for that mono file the plug-in's second
        // output is dropped.
        for (size_t c = 0; c < fileChannels; ++c)
            std::copy_n(outBlocks[c].begin(), samples, output.channels[c].begin() + start);
        // Moves on only after the block, so the context passed to ProcessBlock describes its first
        // sample.
        if (transport)
            transport->Advance(samples);
        if (afterBlock)
            afterBlock();
    }
    return true;
}

} // namespace Orlo::Audio::VST3Host
