// A small gain effect built on our VST 3 declarations, used as the plug-in under test by the host
// library and the render tool. Parameters: Bypass, Gain (dB), Mode (Clean, Invert, Transport) and
// the read-only output Level. In Transport mode the output carries what the host reports: the
// musical position on channel 0 and tempo / 1000 on channel 1 while playing.
// The module announces two component classes: one with a separate controller class reached
// through getControllerClassId and connection points, and one that hands out its own controller
// through queryInterface (getControllerClassId answers kNotImplemented).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "formats/vst3/component_interfaces.h"
#include "formats/vst3/controller_interfaces.h"
#include "formats/vst3/host_interfaces.h"
#include "formats/vst3/plugin_factory.h"
#include "formats/vst3/string128.h"
#include "formats/vst3/unknown_impl.h"
#include "tests/formats/vst3/gain_plugin/gain_view.h"

// Broken variants of the module are built from this file with ORLO_TEST_GAIN_FAULT set to one of
// these: no factory, a component that refuses to initialise, a controller that refuses to, an
// initialisation that throws, absurd bus and parameter counts.
#define ORLO_FAULT_NULL_FACTORY 1
#define ORLO_FAULT_COMPONENT_INIT 2
#define ORLO_FAULT_CONTROLLER_INIT 3
#define ORLO_FAULT_THROWS 4
#define ORLO_FAULT_ABSURD_COUNTS 5
#ifndef ORLO_TEST_GAIN_FAULT
#define ORLO_TEST_GAIN_FAULT 0
#endif

using namespace Orlo::VST3;

namespace {

constexpr Uid kComponentCid = Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000001);
constexpr Uid kControllerCid = Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000002);
constexpr Uid kJointCid = Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000003);

enum : ParamID { kBypassId = 0, kGainId = 1, kModeId = 2, kLevelId = 3, kParamCount = 4 };
enum Mode { kClean = 0, kInvert = 1, kTransport = 2 };
constexpr const char* kModeNames[] = {"Clean", "Invert", "Transport"};
constexpr double kMinGain = -24.0;
constexpr double kMaxGain = 24.0;
constexpr int32 kMaxStateBytes = 1 << 16;

int ModeOf(double normalized)
{
    return std::clamp(static_cast<int>(normalized * 2.0 + 0.5), 0, 2);
}

double ToPlain(ParamID id, double normalized)
{
    switch (id) {
    case kGainId: return kMinGain + normalized * (kMaxGain - kMinGain);
    case kModeId: return ModeOf(normalized);
    case kBypassId: return normalized >= 0.5 ? 1.0 : 0.0;
    default: return normalized;
    }
}

double ToNormalized(ParamID id, double plain)
{
    switch (id) {
    case kGainId: return std::clamp((plain - kMinGain) / (kMaxGain - kMinGain), 0.0, 1.0);
    case kModeId: return std::clamp(plain, 0.0, 2.0) / 2.0;
    default: return std::clamp(plain, 0.0, 1.0);
    }
}

std::string ToText(ParamID id, double normalized)
{
    char text[64];
    switch (id) {
    case kBypassId: return normalized >= 0.5 ? "On" : "Off";
    case kModeId: return kModeNames[ModeOf(normalized)];
    case kGainId: std::snprintf(text, sizeof(text), "%.1f", ToPlain(id, normalized)); return text;
    default: std::snprintf(text, sizeof(text), "%.3f", normalized); return text;
    }
}

// Reads Bypass ("Off", "On") and Gain (a number, optionally followed by "dB"). Like many plug-ins
// it shows Mode's item names but does not read them back: hosts fall back on matching the texts.
bool FromText(ParamID id, const std::string& text, double& normalized)
{
    if (id == kBypassId) {
        for (int i = 0; i < 2; ++i)
            if (strcasecmp(i ? "On" : "Off", text.c_str()) == 0) {
                normalized = i;
                return true;
            }
        return false;
    }
    if (id != kGainId)
        return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    while (*end == ' ')
        ++end;
    if (*end && strcasecmp(end, "dB") != 0)
        return false;
    normalized = ToNormalized(id, value);
    return true;
}

// The values a component keeps, shared by its state blob and its controller.
struct Values
{
    double normalized[kParamCount] = {0.0, 0.5, 0.0, 0.0};
};

std::string WriteStateText(const Values& values)
{
    std::ostringstream text;
    text.precision(17);
    text << "bypass=" << values.normalized[kBypassId] << "\ngain=" << values.normalized[kGainId]
         << "\nmode=" << values.normalized[kModeId] << "\n";
    return text.str();
}

bool ReadStateText(const std::string& text, Values& values)
{
    Values read = values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = line.substr(0, equals);
        const double value = std::strtod(line.c_str() + equals + 1, nullptr);
        if (!(value >= 0.0 && value <= 1.0))
            return false;
        if (key == "bypass")
            read.normalized[kBypassId] = value;
        else if (key == "gain")
            read.normalized[kGainId] = value;
        else if (key == "mode")
            read.normalized[kModeId] = value;
        else
            return false;
    }
    values = read;
    return true;
}

// State blob: int32 length (text + NUL), the text, a NUL.
tresult WriteState(IBStream* stream, const Values& values)
{
    if (!stream)
        return kInvalidArgument;
    std::string text = WriteStateText(values);
    int32 length = static_cast<int32>(text.size() + 1);
    int32 written = 0;
    if (stream->write(&length, 4, &written) != kResultOk || written != 4)
        return kResultFalse;
    if (stream->write(text.data(), length, &written) != kResultOk || written != length)
        return kResultFalse;
    return kResultOk;
}

tresult ReadState(IBStream* stream, Values& values)
{
    if (!stream)
        return kInvalidArgument;
    int32 length = 0;
    int32 read = 0;
    if (stream->read(&length, 4, &read) != kResultOk || read != 4 || length <= 0 || length > kMaxStateBytes)
        return kInvalidArgument;
    std::string text(static_cast<size_t>(length), '\0');
    if (stream->read(text.data(), length, &read) != kResultOk || read != length)
        return kInvalidArgument;
    text.resize(strnlen(text.c_str(), text.size()));
    return ReadStateText(text, values) ? kResultOk : kInvalidArgument;
}

// The connection between a component and its separate controller; messages are not used.
class CPeer : public IConnectionPoint
{
public:
    tresult connect(IConnectionPoint* other) override
    {
        if (!other)
            return kInvalidArgument;
        m_peer = TPtr<IConnectionPoint>::Share(other);
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint* other) override
    {
        if (!other || other != m_peer.Get())
            return kResultFalse;
        m_peer.Reset();
        return kResultOk;
    }
    tresult notify(IMessage* /*message*/) override { return kResultOk; }

protected:
    ~CPeer() = default;

private:
    TPtr<IConnectionPoint> m_peer;
};

class CGainController final : public TUnknownImpl<IEditController, CPeer>
{
public:
    // IPluginBase
    tresult initialize(FUnknown* /*context*/) override
    {
        return ORLO_TEST_GAIN_FAULT == ORLO_FAULT_CONTROLLER_INIT ? kResultFalse : kResultOk;
    }
    tresult terminate() override
    {
        m_handler.Reset();
        return kResultOk;
    }
    // IEditController
    tresult setComponentState(IBStream* state) override { return ReadState(state, m_values); }
    tresult setState(IBStream* /*state*/) override { return kResultOk; }
    tresult getState(IBStream* /*state*/) override { return kResultOk; }
    int32 getParameterCount() override
    {
        return ORLO_TEST_GAIN_FAULT == ORLO_FAULT_ABSURD_COUNTS ? int32(0x7FFFFFFF) : int32(kParamCount);
    }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override
    {
        if (index < 0 || index >= static_cast<int32>(kParamCount))
            return kResultFalse;
        std::memset(&info, 0, sizeof(info));
        info.id = static_cast<ParamID>(index);
        static constexpr const char* kTitles[] = {"Bypass", "Gain", "Mode", "Level"};
        CopyTitle(kTitles[index], info.title);
        CopyTitle(kTitles[index], info.shortTitle);
        info.flags = ParameterInfo::kCanAutomate;
        switch (info.id) {
        case kBypassId: info.stepCount = 1; info.flags |= ParameterInfo::kIsBypass; break;
        case kGainId: CopyTitle("dB", info.units); info.defaultNormalizedValue = 0.5; break;
        case kModeId: info.stepCount = 2; info.flags |= ParameterInfo::kIsList; break;
        default: info.flags = ParameterInfo::kIsReadOnly; break;
        }
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID id, ParamValue normalized, String128 string) override
    {
        if (id >= kParamCount || !string)
            return kResultFalse;
        CopyTitle(ToText(id, normalized).c_str(), string);
        return kResultOk;
    }
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& normalized) override
    {
        if (id >= kParamCount || !string)
            return kResultFalse;
        return FromText(id, ToUTF8(string), normalized) ? kResultOk : kResultFalse;
    }
    ParamValue normalizedParamToPlain(ParamID id, ParamValue normalized) override
    {
        return ToPlain(id, normalized);
    }
    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) override
    {
        return ToNormalized(id, plain);
    }
    ParamValue getParamNormalized(ParamID id) override
    {
        return id < kParamCount ? m_values.normalized[id] : 0.0;
    }
    tresult setParamNormalized(ParamID id, ParamValue value) override
    {
        if (id >= kParamCount)
            return kResultFalse;
        m_values.normalized[id] = value;
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler* handler) override
    {
        m_handler = TPtr<IComponentHandler>::Share(handler);
        return kResultOk;
    }
    IPlugView* createView(FIDString name) override { return CreateGainView(name); }

private:
    ~CGainController() override = default;

    Values m_values;
    TPtr<IComponentHandler> m_handler;
};

class CGainComponent final
    : public TUnknownImpl<IComponent, IAudioProcessor, IProcessContextRequirements, CPeer>
{
public:
    explicit CGainComponent(bool joint)
    {
        if (joint)
            m_ownController = MakeObject<CGainController>();
    }

    // IPluginBase
    tresult initialize(FUnknown* /*context*/) override
    {
        if (ORLO_TEST_GAIN_FAULT == ORLO_FAULT_THROWS)
            throw std::runtime_error("no component today");
        return ORLO_TEST_GAIN_FAULT == ORLO_FAULT_COMPONENT_INIT ? kResultFalse : kResultOk;
    }
    tresult terminate() override { return kResultOk; }
    // IComponent
    tresult getControllerClassId(TUID classId) override
    {
        if (m_ownController || !classId)
            return kNotImplemented;
        kControllerCid.CopyTo(classId);
        return kResultOk;
    }
    tresult setIoMode(IoMode /*mode*/) override { return kNotImplemented; }
    int32 getBusCount(MediaType type, BusDirection /*dir*/) override
    {
        if (ORLO_TEST_GAIN_FAULT == ORLO_FAULT_ABSURD_COUNTS)
            return 0x7FFFFFFF;
        return type == kAudio ? 1 : 0;
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput))
            return kResultFalse;
        std::memset(&bus, 0, sizeof(bus));
        bus.mediaType = kAudio;
        bus.direction = dir;
        bus.channelCount = m_channels;
        CopyTitle(dir == kInput ? "Input" : "Output", bus.name);
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType type, BusDirection /*dir*/, int32 index, TBool /*state*/) override
    {
        return type == kAudio && index == 0 ? kResultOk : kResultFalse;
    }
    tresult setActive(TBool state) override
    {
        m_active = state != 0;
        return kResultOk;
    }
    tresult setState(IBStream* state) override { return ReadState(state, m_values); }
    tresult getState(IBStream* state) override { return WriteState(state, m_values); }
    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override
    {
        if (numIns != 1 || numOuts != 1 || !inputs || !outputs)
            return kResultFalse;
        const int32 channels = SpeakerArr::GetChannelCount(inputs[0]);
        if (channels != SpeakerArr::GetChannelCount(outputs[0]) || channels < 1 || channels > 2)
            return kResultFalse;
        m_channels = channels;
        return kResultOk;
    }
    tresult getBusArrangement(BusDirection /*dir*/, int32 index, SpeakerArrangement& arr) override
    {
        if (index != 0)
            return kResultFalse;
        arr = m_channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
        return kResultOk;
    }
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultOk : kResultFalse; }
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup& setup) override
    {
        if (setup.symbolicSampleSize != kSample32 || setup.maxSamplesPerBlock <= 0)
            return kResultFalse;
        m_maxSamples = setup.maxSamplesPerBlock;
        return kResultOk;
    }
    tresult setProcessing(TBool /*state*/) override { return kResultOk; }
    tresult process(ProcessData& data) override
    {
        ApplyChanges(data.inputParameterChanges);
        if (data.numSamples == 0)
            return kResultOk; // a parameter flush
        if (!m_active || data.numSamples < 0 || data.numSamples > m_maxSamples)
            return kInvalidArgument;
        if (data.numOutputs < 1 || !data.outputs || !data.outputs[0].channelBuffers32)
            return kResultOk;
        AudioBusBuffers& out = data.outputs[0];
        const AudioBusBuffers* in = data.numInputs > 0 && data.inputs ? &data.inputs[0] : nullptr;
        const int mode = ModeOf(m_values.normalized[kModeId]);
        const bool bypass = m_values.normalized[kBypassId] >= 0.5;
        const float gain = static_cast<float>(std::pow(10.0, ToPlain(kGainId, m_values.normalized[kGainId]) / 20.0));
        float peak = 0.0f;
        out.silenceFlags = 0;
        for (int32 c = 0; c < out.numChannels; ++c) {
            float* target = out.channelBuffers32[c];
            if (!target)
                continue;
            const float* source = in && c < in->numChannels && in->channelBuffers32 ? in->channelBuffers32[c] : nullptr;
            const bool silentIn = !source || (in->silenceFlags >> c) & 1;
            for (int32 i = 0; i < data.numSamples; ++i) {
                float value = source ? source[i] : 0.0f;
                if (!bypass)
                    value = mode == kTransport ? TransportValue(data.processContext, c)
                                               : value * (mode == kInvert ? -gain : gain);
                target[i] = value;
                peak = std::max(peak, std::fabs(value));
            }
            if (silentIn && mode != kTransport)
                out.silenceFlags |= uint64{1} << c;
        }
        ReportLevel(data.outputParameterChanges, peak);
        return kResultOk;
    }
    uint32 getTailSamples() override { return kNoTail; }
    // IProcessContextRequirements
    uint32 getProcessContextRequirements() override
    {
        return IProcessContextRequirements::kNeedProjectTimeMusic | IProcessContextRequirements::kNeedTempo |
               IProcessContextRequirements::kNeedTransportState;
    }

private:
    ~CGainComponent() override = default;

    bool QueryMore(const char8* iid, void** obj) override
    {
        if (!m_ownController || !IEditController::iid.Equals(iid))
            return false;
        return m_ownController->queryInterface(iid, obj) == kResultOk;
    }

    void ApplyChanges(IParameterChanges* changes)
    {
        if (!changes)
            return;
        for (int32 i = 0; i < changes->getParameterCount(); ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            int32 offset = 0;
            double value = 0.0;
            if (queue && queue->getParameterId() < kLevelId &&
                queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
                m_values.normalized[queue->getParameterId()] = value;
        }
    }

    static float TransportValue(const ProcessContext* context, int32 channel)
    {
        if (!context || !(context->state & ProcessContext::kPlaying))
            return 0.0f;
        if (channel == 0)
            return context->state & ProcessContext::kProjectTimeMusicValid
                       ? static_cast<float>(context->projectTimeMusic)
                       : 0.0f;
        return context->state & ProcessContext::kTempoValid ? static_cast<float>(context->tempo / 1000.0) : 0.0f;
    }

    static void ReportLevel(IParameterChanges* changes, float peak)
    {
        int32 index = 0;
        if (IParamValueQueue* queue = changes ? changes->addParameterData(kLevelId, index) : nullptr)
            queue->addPoint(0, std::min(1.0f, peak), index);
    }

    Values m_values;
    int32 m_channels = 2;
    int32 m_maxSamples = 0;
    bool m_active = false;
    TPtr<CGainController> m_ownController;
};

FUnknown* CreateComponent(void* /*context*/)
{
    return static_cast<IComponent*>(new CGainComponent(false));
}

FUnknown* CreateJointComponent(void* /*context*/)
{
    return static_cast<IComponent*>(new CGainComponent(true));
}

FUnknown* CreateController(void* /*context*/)
{
    return static_cast<IEditController*>(new CGainController());
}

PClassInfo2 MakeClassInfo(const Uid& cid, const char* category, const char* name)
{
    PClassInfo2 info{};
    cid.CopyTo(info.cid);
    info.cardinality = PClassInfo::kManyInstances;
    CopyAscii(info.category, sizeof(info.category), category);
    CopyAscii(info.name, sizeof(info.name), name);
    CopyAscii(info.subCategories, sizeof(info.subCategories), "Fx");
    CopyAscii(info.vendor, sizeof(info.vendor), "Orlo Tests");
    CopyAscii(info.version, sizeof(info.version), "1.0.0");
    CopyAscii(info.sdkVersion, sizeof(info.sdkVersion), "VST 3.7.9");
    return info;
}

CPluginFactory* BuildFactory()
{
    PFactoryInfo info{};
    CopyAscii(info.vendor, sizeof(info.vendor), "Orlo Tests");
    info.flags = PFactoryInfo::kUnicode;
    auto factory = MakeObject<CPluginFactory>(info);
    factory->RegisterClass(MakeClassInfo(kComponentCid, "Audio Module Class", "Test Gain"), CreateComponent, nullptr);
    factory->RegisterClass(MakeClassInfo(kControllerCid, "Component Controller Class", "Test Gain Controller"),
                           CreateController, nullptr);
    factory->RegisterClass(MakeClassInfo(kJointCid, "Audio Module Class", "Test Gain Joint"), CreateJointComponent,
                           nullptr);
    CPluginFactory* result = factory.Get();
    result->addRef(); // the caller's reference; `factory` releases its own
    return result;
}

std::atomic<int> s_moduleEntries{0};

} // namespace

extern "C" {

__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory()
{
    if (ORLO_TEST_GAIN_FAULT == ORLO_FAULT_NULL_FACTORY)
        return nullptr;
    return GetModuleFactory(BuildFactory);
}

__attribute__((visibility("default"))) bool ModuleEntry(void* /*sharedLibraryHandle*/)
{
    ++s_moduleEntries;
    return true;
}

__attribute__((visibility("default"))) bool ModuleExit()
{
    return --s_moduleEntries >= 0;
}

} // extern "C"
