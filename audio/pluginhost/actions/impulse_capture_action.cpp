#include "audio/pluginhost/actions/impulse_capture_action.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "appengine/model/model_view_lookups.h"
#include "audio/dsp/audio_data.h"
#include "audio/dsp/io_configuration.h"
#include "audio/pluginhost/plugin_property_value.h"
#include "audio/pluginhost/processor_io_map.h"
#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "core/ownership.h"
#include "system/special_folders.h"

namespace Orlo::Audio::PluginHost {

namespace {

// The rate, block and latency come from skin parameters and the plug-in and size the recording:
// outside these bounds nothing is captured.
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 768000.0;
constexpr int kDefaultBlock = 4096;
constexpr int kMaxBlock = 65536;
constexpr int kMaxLatency = 1 << 22;
constexpr int kMaxRecordSeconds = 30;
constexpr float kSilence = 1e-10f;
// Files tried past the counter before giving up.
constexpr int kMaxFileTries = 100000;
constexpr const char* kDynamicPropertyValueId = "{DED55871-A4C3-4ccf-856E-9EBFB0637FD9}";

// Numbers the captures of this process; the first free name from it on is taken, so that a
// capture never overwrites a file the user kept.
std::atomic<int> g_nextCapture{1};

// Streams over owned memory of one block each.
struct CBlockStreams
{
    CBlockStreams(int count, int block)
        : data(size_t(count) * size_t(block), 0.0f),
          streams(std::make_unique<DSP::CAudioStream[]>(size_t(count))), vector(count, streams.get(), false)
    {
        for (int i = 0; i < count; ++i)
            streams[size_t(i)].Set(data.data() + size_t(i) * size_t(block), block);
    }

    float* Channel(int index, int block) { return data.data() + size_t(index) * size_t(block); }

    std::vector<float> data;
    std::unique_ptr<DSP::CAudioStream[]> streams;
    DSP::CAudioStreams vector;
};

// A parameter's value as an integer, or fallback when unbound or outside [low, high].
int IntegerValue(const Runtime::IConstCaptureParamObject* param, int fallback, int low, int high)
{
    if (!param)
        return fallback;
    const double value = param->GetValue();
    return value >= low && value <= high ? int(value) : fallback;
}

} // namespace

bool RenderImpulseResponse(Plugin::IAudioProcessor& processor, double sampleRate, int blockSize,
                           const char* path)
{
    if (!path || !std::isfinite(sampleRate) || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate)
        return false;
    if (blockSize > kMaxBlock)
        return false;
    const int inputs = DSP::CountChannels(processor.GetIOConfiguration(), true);
    const int outputs = DSP::CountChannels(processor.GetIOConfiguration(), false);
    if (outputs < 1)
        return false;
    const int block = blockSize < 1 ? kDefaultBlock : blockSize;

    CBlockStreams in(inputs, block);
    CBlockStreams out(outputs, block);
    Plugin::AudioProcessContext context;
    context.inputs = &in.vector;
    context.outputs = &out.vector;
    context.samplesCount = block;
    context.reserved3 = -1;
    context.offline = false;

    processor.StartProcessing();
    const int preroll = std::max(1, int(std::lround(sampleRate / block)));
    for (int k = 0; k < preroll; ++k)
        processor.Process(context);

    const int latency = std::clamp(processor.GetLatency(), 0, kMaxLatency);
    const int maxBlocks = std::max(1, int(std::lround((sampleRate * kMaxRecordSeconds + latency) / block)));
    // Grown block by block: a short response never holds thirty seconds of memory.
    std::vector<std::vector<float>> recorded(static_cast<size_t>(outputs));
    auto record = [&]() {
        bool silent = true;
        for (int c = 0; c < outputs; ++c) {
            const DSP::IAudioStream& stream = *out.vector.GetAt(c);
            const float* samples = stream.GetReadBuffer();
            const int stride = stream.GetStride();
            for (int k = 0; k < block; ++k) {
                const float x = samples[k * stride];
                recorded[size_t(c)].push_back(x);
                silent = silent && std::fabs(x) <= kSilence;
            }
        }
        return silent;
    };
    for (int c = 0; c < inputs; ++c)
        in.Channel(c, block)[0] = 1.0f;
    processor.Process(context);
    record();
    for (int c = 0; c < inputs; ++c)
        in.Channel(c, block)[0] = 0.0f;
    int processed = 1;
    int silentBlocks = 0;
    while (processed < maxBlocks && silentBlocks < preroll) {
        processor.Process(context);
        ++processed;
        silentBlocks = record() ? silentBlocks + 1 : 0;
    }
    processor.StopProcessing();

    size_t length = 0;
    for (const auto& channel : recorded) {
        size_t end = channel.size();
        while (end > 0 && std::fabs(channel[end - 1]) <= kSilence)
            --end;
        length = std::max(length, end);
    }
    int channels = outputs;
    if (channels > 1 &&
        std::all_of(recorded.begin() + 1, recorded.end(), [&](const std::vector<float>& channel) {
            return std::equal(channel.begin(), channel.begin() + std::ptrdiff_t(length), recorded[0].begin());
        }))
        channels = 1;

    CAudioData audio;
    audio.SetSampleRate(sampleRate);
    audio.SetLength(int64_t(length));
    audio.GetChannelArray().SetCount(channels);
    for (int c = 0; c < channels; ++c)
        audio.GetChannelArray()[c].Set(recorded[size_t(c)].data(), int(length));
    return DSP::SaveToWAV(path, audio);
}

int CreateCaptureFile(const char* folder, int first, Core::CCharString& path)
{
    for (int n = std::max(first, 1), tries = 0; tries < kMaxFileTries && n > 0; ++n, ++tries) {
        Core::CCharString candidate;
        candidate.Format("%s/IRCapture%d.wav", folder ? folder : ".", n);
        const int fd = ::open(candidate.GetString(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            path = candidate;
            return n;
        }
        if (errno != EEXIST)
            return 0;
    }
    return 0;
}

CCapturePluginAsImpulseAction::CCapturePluginAsImpulseAction(const char* pluginPropertyId,
                                                             const char* sampleRateId,
                                                             const char* blockSizeId)
{
    SetIds(pluginPropertyId, sampleRateId, blockSizeId);
}

void CCapturePluginAsImpulseAction::SetIds(const char* pluginPropertyId, const char* sampleRateId,
                                           const char* blockSizeId)
{
    m_pluginPropertyId = pluginPropertyId ? pluginPropertyId : "";
    m_sampleRateId = sampleRateId ? sampleRateId : "";
    m_blockSizeId = blockSizeId ? blockSizeId : "";
}

bool CCapturePluginAsImpulseAction::Connect(AppEngine::IAppModelConnect& model)
{
    Disconnect();
    Core::IMessageLog* log = AppEngine::ContextLog(GetContext());
    using AppEngine::GetConstCaptureParam;
    m_pluginProperty = AppEngine::GetModelObject<Runtime::IConstCaptureCustomPropertyObject>(
        model, m_pluginPropertyId.GetString(), log, "object");
    m_sampleRate = GetConstCaptureParam(model, m_sampleRateId.GetString(), log, "object");
    if (m_blockSizeId.GetLength() > 0)
        m_blockSize = GetConstCaptureParam(model, m_blockSizeId.GetString(), log, "object");
    m_connectedInputs = GetConstCaptureParam(model, "dsp.connected_inputs_count", log, "object");
    m_connectedOutputs = GetConstCaptureParam(model, "dsp.connected_outputs_count", log, "object");
    m_inputBusses = GetConstCaptureParam(model, "dsp.input_busses_count", log, "object");
    m_outputBusses = GetConstCaptureParam(model, "dsp.output_busses_count", log, "object");
    if (auto* global = AppEngine::GetModelObject<Core::TOwnership<Runtime::INamedObjectsFactory>>(
            model, "global", nullptr, "object")) // optional: its absence fails no skin
        m_global = global->Get();
    return m_pluginProperty && m_sampleRate;
}

void CCapturePluginAsImpulseAction::Disconnect()
{
    m_pluginProperty = nullptr;
    m_sampleRate = nullptr;
    m_blockSize = nullptr;
    m_connectedInputs = nullptr;
    m_connectedOutputs = nullptr;
    m_inputBusses = nullptr;
    m_outputBusses = nullptr;
    m_global = nullptr;
}

void CCapturePluginAsImpulseAction::Execute()
{
    if (!m_pluginProperty || !m_sampleRate)
        return;
    const DataModel::Objects::IDynamicPropertyValue& value = m_pluginProperty->GetValue();
    if (!value.GetInterface(Plugin::IAudioPlugin::kInterfaceId))
        return;
    Serialization::CMemDataObject state;
    if (!value.SerializeTo(state))
        return;
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> copy(
        static_cast<DataModel::Objects::IDynamicPropertyValue*>(
            Runtime::CreateObject(value.GetTypeId(), kDynamicPropertyValueId)));
    if (!copy)
        return;

    DSP::AudioInitInfo info;
    info.sampleRate = m_sampleRate->GetValue();
    info.maxBlockSize = IntegerValue(m_blockSize, 0, 0, kMaxBlock);
    info.connectedInputsCount = IntegerValue(m_connectedInputs, -1, -1, 4096);
    info.connectedOutputsCount = IntegerValue(m_connectedOutputs, -1, -1, 4096);
    info.inputBussesCount = IntegerValue(m_inputBusses, 0, 0, 4096);
    info.outputBussesCount = IntegerValue(m_outputBusses, 0, 0, 4096);
    if (!std::isfinite(info.sampleRate) || info.sampleRate < kMinSampleRate ||
        info.sampleRate > kMaxSampleRate)
        return;
    ApplyHostContext(*copy, &m_pluginProperty->GetInfo(), m_global, &info);
    copy->DeSerializeFrom(state);

    auto* plugin = static_cast<Plugin::IAudioPlugin*>(copy->GetInterface(Plugin::IAudioPlugin::kInterfaceId));
    if (!plugin)
        return;
    Core::CCharString folder = m_folder;
    if (folder.GetLength() == 0) {
        char* documents = nullptr;
        System::GetUserDocumentsFolder(&documents);
        folder = Core::CCharString(documents, true);
        if (folder.GetLength() == 0)
            return;
    }
    Core::CCharString path;
    const int number = CreateCaptureFile(folder.GetString(), g_nextCapture.load(), path);
    if (number == 0)
        return;
    if (RenderImpulseResponse(*plugin->GetAudioProcessor(), info.sampleRate, info.maxBlockSize,
                              path.GetString()))
        g_nextCapture.store(number + 1);
    else
        std::remove(path.GetString());
}

} // namespace Orlo::Audio::PluginHost
