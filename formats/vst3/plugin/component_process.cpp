// The component's processing call: one host block through the internals and the filter.
// Audio thread; nothing here allocates in the usual case.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/midi/event_sort.h"
#include "audio/midi/midi_messages.h"
#include "formats/vst3/plugin/component.h"
#include "formats/vst3/plugin/transport_info.h"

namespace OrloExt::VST3Plugin {

using namespace Orlo;
using namespace Orlo::VST3;
namespace DSP = Orlo::Audio::DSP;
namespace MIDI = Orlo::Audio::MIDI;

namespace {

constexpr float kSilenceThreshold = 1.0e-10f;

int ToSevenBits(double value)
{
    return std::clamp(int(value * 127.0 + 0.5), 0, 127);
}

} // namespace

void CVST3Plug::SilenceOutputs(ProcessData& data)
{
    if (!data.outputs || data.numSamples <= 0)
        return;
    for (int32 b = 0; b < data.numOutputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        if (!bus.channelBuffers32)
            continue;
        for (int32 c = 0; c < bus.numChannels; ++c)
            if (bus.channelBuffers32[c])
                std::fill_n(bus.channelBuffers32[c], data.numSamples, 0.0f);
        bus.silenceFlags = bus.numChannels >= 64 ? ~uint64(0) : (uint64(1) << bus.numChannels) - 1;
    }
}

void CVST3Plug::CopyInputsToOutputs(ProcessData& data)
{
    if (!data.outputs || data.numSamples <= 0)
        return;
    const int32 shared = data.inputs ? std::min(data.numInputs, data.numOutputs) : 0;
    for (int32 b = 0; b < data.numOutputs; ++b) {
        AudioBusBuffers& out = data.outputs[b];
        if (!out.channelBuffers32)
            continue;
        int32 copied = 0;
        if (b < shared && data.inputs[b].channelBuffers32) {
            const AudioBusBuffers& in = data.inputs[b];
            copied = std::min(in.numChannels, out.numChannels);
            for (int32 c = 0; c < copied; ++c)
                if (out.channelBuffers32[c] && in.channelBuffers32[c] &&
                    out.channelBuffers32[c] != in.channelBuffers32[c])
                    std::copy_n(in.channelBuffers32[c], data.numSamples, out.channelBuffers32[c]);
        }
        for (int32 c = copied; c < out.numChannels; ++c)
            if (out.channelBuffers32[c])
                std::fill_n(out.channelBuffers32[c], data.numSamples, 0.0f);
    }
}

void CVST3Plug::ApplyParameterChanges(IParameterChanges& changes, bool& sortNeeded, bool inBlock)
{
    CVST3ParamsAdapter& inputs = m_controller->GetInputAdapters();
    const int32 queues = changes.getParameterCount();
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes.getParameterData(q);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        int32 offset = 0;
        ParamValue value = 0.0;
        // Only the last point of an ordinary parameter is applied; the internals ramp to it.
        if (id < ParamID(inputs.GetCount())) {
            if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk) {
                inputs.GetAdapter(int(id))->SetNormalizedInBlock(value);
                // The adapter's listeners hear of it after the block; this block reads it now.
                if (inBlock)
                    m_internals.MarkParamWrittenInBlock(int(id));
                else
                    m_internals.MarkParamWritten(int(id));
            }
            continue;
        }
        if (id == m_controller->GetFactoryPresetId()) {
            // Loaded later on the main thread (see OnThreadUpdate); the block goes on as it is.
            // A NaN names no preset: it would load the first one over the user's settings.
            if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk && !std::isnan(value) &&
                m_controller->GetFactoryPresetCount() > 0)
                m_requestedFactoryPreset.store(m_controller->FactoryPresetOf(value));
            continue;
        }
        int channel = 0;
        int controller = 0;
        const bool isController = m_controller->DecodeMidiControllerId(id, channel, controller);
        const bool isProgram = !isController && m_controller->DecodeProgramChangeId(id, channel);
        if (!isController && !isProgram)
            continue;
        // Every point of a MIDI parameter is a MIDI event at its sample.
        for (int32 p = 0; p < points; ++p) {
            // A NaN point makes no event; one past an end is that end.
            if (queue->getPoint(p, offset, value) != kResultOk || std::isnan(value))
                continue;
            value = std::clamp(value, 0.0, 1.0);
            MIDI::CMIDIEvent& event = m_scratchEvent;
            event.SetSize(3);
            MIDI::ClearBytes(event);
            event.SetTime(double(offset));
            event.SetTag(-1);
            if (isProgram) {
                MIDI::SetMessageType(event, MIDI::kProgramChange);
                MIDI::SetChannel(event, channel + 1);
                MIDI::SetData1(event, ToSevenBits(value));
            } else if (controller < 128) {
                MIDI::SetMessageType(event, MIDI::kControlChange);
                MIDI::SetChannel(event, channel + 1);
                MIDI::SetData1(event, controller);
                MIDI::SetData2(event, ToSevenBits(value));
            } else if (controller == 128) {
                MIDI::SetMessageType(event, MIDI::kChannelAftertouch);
                MIDI::SetChannel(event, channel + 1);
                MIDI::SetData1(event, ToSevenBits(value));
            } else {
                MIDI::SetMessageType(event, MIDI::kPitchBend);
                MIDI::SetChannel(event, channel + 1);
                MIDI::SetPitchBend(event, int(value * 16383.0 + 0.5) - 8192);
            }
            if (!HasRoomForEvent())
                continue;
            m_blockEvents.Append(event);
            sortNeeded = true;
        }
    }
}

void CVST3Plug::TakeInputEvents(IEventList& events)
{
    const int32 count = events.getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event event;
        if (events.getEvent(i, event) != kResultOk)
            continue;
        if (event.type == Event::kDataEvent) {
            // System exclusive bytes travel in pieces of 4, within the events reserved for the
            // block: a dump whose pieces no longer fit is dropped whole (growing the list would
            // allocate here, and a dump cut short is no message).
            const uint8* bytes = event.data.bytes;
            const uint32 size = bytes ? event.data.size : 0;
            const int64_t room = int64_t(m_blockEvents.GetCapacity()) - m_blockEvents.GetCount();
            if ((int64_t(size) + 3) / 4 > room)
                continue;
            for (uint32 start = 0; start < size; start += 4) {
                MIDI::CMIDIEvent& piece = m_scratchEvent;
                piece.SetSize(4);
                std::memset(piece.GetBytes(), 0, 4);
                std::memcpy(piece.GetBytes(), bytes + start, std::min<uint32>(4, size - start));
                piece.SetTime(double(event.sampleOffset));
                piece.SetTag(-1);
                m_blockEvents.Append(piece);
            }
            continue;
        }
        m_scratchEvent.SetTag(-1);
        if (ConvertEventToMIDI(event, m_scratchEvent) && HasRoomForEvent())
            m_blockEvents.Append(m_scratchEvent);
    }
}

void CVST3Plug::BindStreams(const ProcessData& data)
{
    const int n = data.numSamples;
    m_zero = 0.0f;
    const bool sameLength = n == m_boundSamples;
    // A stream keeps its binding while the host keeps its buffer and the block its length; a
    // silent one is bound again, which clears what it points at as before. The loops work on
    // local copies of the vectors' data, which the binding calls leave alone.
    const auto bind = [n, sameLength](DSP::CAudioStream& stream, float*& bound, float* samples, int stride,
                                      bool silent) {
        if (samples == bound && sameLength && stream.IsSilent() == silent && (!silent || stride == 0))
            return;
        stream.Set(samples, n, 0, stride);
        stream.SetSilent(silent);
        bound = samples;
    };
    const auto hostBuffer = [](AudioBusBuffers* buses, int32 busCount, CStreamSource source, bool& silent) {
        silent = false;
        if (source.bus < 0 || !buses || source.bus >= busCount)
            return static_cast<float*>(nullptr);
        const AudioBusBuffers& bus = buses[source.bus];
        if (!bus.channelBuffers32 || source.channel >= bus.numChannels)
            return static_cast<float*>(nullptr);
        silent = source.channel < 64 && (bus.silenceFlags >> source.channel) & 1;
        return bus.channelBuffers32[source.channel];
    };

    DSP::CAudioStream* const inputs = m_inputStreams.data();
    const CStreamSource* const inputSources = m_inputSources.data();
    float** const boundInputs = m_boundInputs.data();
    const std::size_t inputCount = m_inputStreams.size();
    float* const zero = &m_zero;
    for (std::size_t d = 0; d < inputCount; ++d) {
        bool silent = false;
        if (float* samples = hostBuffer(data.inputs, data.numInputs, inputSources[d], silent))
            bind(inputs[d], boundInputs[d], samples, 1, silent);
        else
            bind(inputs[d], boundInputs[d], zero, 0, true);
    }
    DSP::CAudioStream* const outputs = m_outputStreams.data();
    const CStreamSource* const outputSources = m_outputSources.data();
    float** const boundOutputs = m_boundOutputs.data();
    const std::size_t outputCount = m_outputStreams.size();
    for (std::size_t d = 0; d < outputCount; ++d) {
        bool silent = false;
        if (float* samples = hostBuffer(data.outputs, data.numOutputs, outputSources[d], silent))
            bind(outputs[d], boundOutputs[d], samples, 1, silent);
        else
            bind(outputs[d], boundOutputs[d], m_scratchOutputs[d].data(), 1, false);
    }
    m_boundSamples = n;
}

void CVST3Plug::TakeFrame(const ProcessData& data)
{
    m_frameValid = false;
    m_frameBuses.clear();
    const auto take = [this, &data](bool input, const std::vector<CStreamSource>& sources,
                                    const std::vector<DSP::CAudioStream>& streams, const std::vector<float*>& bound) {
        const AudioBusBuffers* buses = input ? data.inputs : data.outputs;
        const int32 busCount = input ? data.numInputs : data.numOutputs;
        for (std::size_t d = 0; d < sources.size(); ++d) {
            const CStreamSource source = sources[d];
            if (source.bus < 0 || !buses || source.bus >= busCount || streams[d].IsSilent() || !bound[d])
                return false;
            const AudioBusBuffers& bus = buses[source.bus];
            if (!bus.channelBuffers32 || bus.silenceFlags != 0 || source.channel >= bus.numChannels ||
                source.channel >= 64 || bus.channelBuffers32[source.channel] != bound[d])
                return false;
            if (source.channel == 0) {
                // Reserved for every bus: the audio thread allocates nothing.
                if (m_frameBuses.size() == m_frameBuses.capacity())
                    return false;
                m_frameBuses.push_back({input, source.bus, bus.numChannels, bus.channelBuffers32, &streams[d], &bound[d], 1});
                continue;
            }
            CFrameBus* last = m_frameBuses.empty() ? nullptr : &m_frameBuses.back();
            if (!last || last->input != input || last->index != source.bus ||
                last->streams + source.channel != &streams[d])
                return false;
            ++last->used;
        }
        return true;
    };
    if (!take(true, m_inputSources, m_inputStreams, m_boundInputs) ||
        !take(false, m_outputSources, m_outputStreams, m_boundOutputs)) {
        m_frameBuses.clear();
        return;
    }
    // Every output bus the block finishes has exactly the configuration's channels: none is
    // left for the full finish to clear.
    const int buses = std::min(int(data.numOutputs), int(m_outputBusChannels.size()));
    for (int b = 0; b < buses; ++b) {
        if (data.outputs[b].numChannels != m_outputBusChannels[std::size_t(b)]) {
            m_frameBuses.clear();
            return;
        }
    }
    m_frameInputs = data.inputs;
    m_frameOutputs = data.outputs;
    m_frameNumInputs = data.numInputs;
    m_frameNumOutputs = data.numOutputs;
    m_frameValid = true;
}

bool CVST3Plug::FrameHolds(const ProcessData& data) const
{
    if (!m_frameValid || data.numSamples != m_boundSamples || data.inputs != m_frameInputs ||
        data.outputs != m_frameOutputs || data.numInputs != m_frameNumInputs || data.numOutputs != m_frameNumOutputs)
        return false;
    for (const CFrameBus& frame : m_frameBuses) {
        const AudioBusBuffers& bus = (frame.input ? data.inputs : data.outputs)[frame.index];
        if (bus.numChannels != frame.numChannels || bus.silenceFlags != 0 || bus.channelBuffers32 != frame.channels)
            return false;
        for (int c = 0; c < frame.used; ++c)
            if (frame.channels[c] != frame.bound[c] || frame.streams[c].IsSilent())
                return false;
    }
    return true;
}

bool CVST3Plug::AreInputsSilent()
{
    // Without inputs (a generator) the filter always processes.
    return !m_inputStreams.empty() &&
           DSP::AreStreamsSilent(m_inputStreams.data(), int(m_inputStreams.size()), kSilenceThreshold);
}

void CVST3Plug::WriteOutputs(bool force, MIDI::IMIDITarget* midiOutput)
{
    // The usual block has nothing due and nothing waiting: decided here, without the frame of the
    // work itself.
    const bool midiInputs = midiOutput && m_internals.GetMIDIController().IsMidiOutForInputParamsEnabled();
    const bool due = m_internals.GetFilter() && (force || m_outputSync->IsDue());
    if (midiInputs || due)
        WriteDueOutputs(midiInputs, due, midiOutput);
    else if (m_outputPending)
        m_outputPending = !m_internals.SyncOutputObjects(false);
}

[[gnu::noinline]] void CVST3Plug::WriteDueOutputs(bool midiInputs, bool due, MIDI::IMIDITarget* midiOutput)
{
    Audio::Plugin::CMIDIController& midi = m_internals.GetMIDIController();
    if (midiInputs) {
        const int inputs = m_controller->GetInputCount();
        for (int i = 0; i < inputs; ++i)
            for (int repeat = 0; m_internals.MakeInputParamMIDIEvent(i, m_scratchEvent, repeat); ++repeat)
                midiOutput->ProcessEvent(m_scratchEvent);
        for (int kind = 0; kind < 3; ++kind)
            for (int repeat = 0; m_internals.MakeProgramMIDIEvent(kind, m_scratchEvent, repeat); ++repeat)
                midiOutput->ProcessEvent(m_scratchEvent);
    }
    DSP::IFilter* filter = m_internals.GetFilter();
    if (due) {
        m_outputSync->Reset();
        filter->UpdateOutputParams();
        const auto& values = filter->GetOutputParamsValues();
        CConstVST3ParamsAdapter& outputs = m_controller->GetOutputAdapters();
        const auto& settings = midi.GetOutputSettings();
        const int count = std::min(values.GetCount(), outputs.GetCount());
        for (int i = 0; i < count; ++i) {
            CVST3ParamAdapter& adapter = *outputs.GetAdapter(i);
            const bool automated = i < settings.GetCount() && settings.GetAt(i)->IsAutomationEnabled();
            if (!automated) {
                adapter.SetFromProcessor(values.GetAt(i));
            } else {
                if (!adapter.IsCaptured())
                    adapter.BeginCapture();
                adapter.SetValue(values.GetAt(i));
            }
            if (midiOutput && m_internals.MakeOutputParamMIDIEvent(i, m_scratchEvent))
                midiOutput->ProcessEvent(m_scratchEvent);
        }
        // The adapters above are the internals' output parameter objects: only the private
        // outputs and the output objects are left to hand over.
        m_outputPending = !m_internals.SyncOutputObjects(false);
    }
    if (m_outputPending)
        m_outputPending = !m_internals.SyncOutputObjects(false);
}

void CVST3Plug::FinishHostOutputs(ProcessData& data)
{
    if (!data.outputs)
        return;
    const int buses = std::min(int(data.numOutputs), int(m_outputBusChannels.size()));
    const DSP::CAudioStream* const streams = m_outputStreams.data();
    const std::size_t streamCount = m_outputStreams.size();
    for (int b = 0; b < buses; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        float** const buffers = bus.channelBuffers32;
        if (!buffers)
            continue;
        const int channels = m_outputBusChannels[std::size_t(b)];
        const std::size_t first = m_outputBusFirst[std::size_t(b)];
        const int hostChannels = std::min(int(bus.numChannels), 64);
        uint64 flags = bus.silenceFlags;
        for (int c = 0; c < hostChannels; ++c) {
            const uint64 bit = uint64(1) << c;
            if (c >= channels) {
                // Channels the configuration does not produce.
                if (buffers[c] && data.numSamples > 0)
                    std::fill_n(buffers[c], data.numSamples, 0.0f);
                flags |= bit;
            } else if (first + std::size_t(c) < streamCount) {
                // The streams never defer a clear, so reading the buffer first changes nothing.
                const DSP::CAudioStream& stream = streams[first + std::size_t(c)];
                if (stream.IsSilent() && stream.GetReadBuffer() == buffers[c])
                    flags |= bit;
                else
                    flags &= ~bit;
            }
        }
        bus.silenceFlags = flags;
    }
}

void CVST3Plug::FinishFramedOutputs(ProcessData& data)
{
    // The frame's output buses came without flags, their channels are the configuration's and
    // their streams still point at them: a channel is silent when its stream is.
    for (const CFrameBus& frame : m_frameBuses) {
        if (frame.input)
            continue;
        uint64 flags = 0;
        for (int c = 0; c < frame.used; ++c)
            flags |= uint64(frame.streams[c].IsSilent()) << c;
        data.outputs[frame.index].silenceFlags = flags;
    }
}

void CVST3Plug::SkipBlock(ProcessData& data)
{
    if (data.inputParameterChanges) {
        bool sortNeeded = false;
        // Without the processing lock (a skipped block) or unprepared: the shared bits.
        ApplyParameterChanges(*data.inputParameterChanges, sortNeeded, false);
        m_blockEvents.SetCount(0);
    }
    if (data.symbolicSampleSize == kSample32)
        SilenceOutputs(data);
}

tresult CVST3Plug::process(ProcessData& data)
{
    if (data.numSamples < 0)
        return kInvalidArgument;
    // Waits only for a task being added to or removed from the pool; nothing here adds one.
    if (!m_workerPool)
        m_workerPool.emplace();
    m_workerPool->Get()->Sync();
    // Keeps the 20 ms tick running (one writer: a plain add).
    m_processCalls.store(m_processCalls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (!m_internals.TryBeginBlock()) {
        // Another thread prepares the instance or runs the watchdog's idle block: this block does
        // not wait for it.
        SkipBlock(data);
        m_internals.EndSkippedBlock();
        return kResultOk;
    }
    // Unprepared, or more samples than prepared for: nothing may run over the streams' ends.
    const bool fits = m_internals.IsPrepared() && data.numSamples <= m_preparedBlockSize &&
                      (data.numSamples == 0 || data.symbolicSampleSize == kSample32);
    if (!fits) {
        SkipBlock(data);
        m_internals.EndBlock(0);
        return data.numSamples == 0 ? kResultOk : kResultFalse;
    }
    const int numSamples = data.numSamples;

    bool sortNeeded = m_internals.PullBufferedMIDI(m_blockEvents, numSamples);
    if (data.inputParameterChanges && data.inputParameterChanges->getParameterCount() > 0)
        ApplyParameterChanges(*data.inputParameterChanges, sortNeeded, true);
    DSP::CFilterBypassManager& bypass = m_internals.GetBypassManager();
    bypass.SetBypass(m_controller->IsBypassed());
    if (data.inputEvents)
        TakeInputEvents(*data.inputEvents);
    if (sortNeeded)
        MIDI::SortEventsByTime(m_blockEvents.GetData(), m_blockEvents.GetCount());

    Audio::Plugin::CMIDICCMessageRecord lastMessage;
    bool midiChanged = false;
    for (int i = 0; i < m_blockEvents.GetCount(); ++i)
        midiChanged = m_internals.HandleMIDIEvent(m_blockEvents[i], lastMessage) || midiChanged;
    if (midiChanged)
        m_internals.GetMIDIController().GetEditableLastMessage().SetMessage(lastMessage, true);

    if (!FrameHolds(data)) {
        BindStreams(data);
        TakeFrame(data);
    }
    const DSP::IConstFilterPropertiesVariations* variations =
        m_internals.TakePendingChanges(numSamples, nullptr);
    const bool silent = AreInputsSilent();

    CVST3TransportInfo transport(data.processContext);
    MIDI::CMIDIEventsView events(m_blockEvents);
    DSP::CProcessBlock block;
    block.inputs = m_inputSet.get();
    block.outputs = m_outputSet.get();
    block.sampleCount = numSamples;
    block.variations = variations;
    block.midiInputEvents = &events;
    block.midiOutput = &m_midiOutput;
    block.deferredMidiTarget = &m_internals.GetBufferedMIDIInput();
    block.transport = data.processContext ? &transport : nullptr;
    block.editorConnected = 0;
    block.offline = data.processMode == kOffline;

    m_midiOutput.SetEventList(data.outputEvents);
    m_midiOutput.RecycleBuffers();
    if (silent)
        bypass.ProcessSilentInput(block);
    else
        bypass.Process(block);

    m_internals.PostBlock(numSamples);
    if (variations)
        m_internals.FinishBlockChanges();
    m_internals.FilterIdleAfterBlock();
    m_blockEvents.SetCount(0);
    WriteOutputs(numSamples == 0, data.outputEvents ? &m_midiOutput : nullptr);

    if (m_passInputs)
        CopyInputsToOutputs(data);
    if (DSP::IFilter* filter = m_internals.GetFilter())
        m_tailSamples.store(filter->GetTailSize(), std::memory_order_relaxed);
    // Written here and in the prepare step, under the processing lock: a changed value is rare.
    const int latency = bypass.GetLatency();
    if (m_latencySamples.load(std::memory_order_relaxed) != latency) {
        m_latencySamples.store(latency);
        m_latencyChanged.exchange(1);
    }
    if (m_frameValid)
        FinishFramedOutputs(data);
    else
        FinishHostOutputs(data);

    m_midiOutput.SetEventList(nullptr);
    m_internals.EndBlock(numSamples);
    return kResultOk;
}

} // namespace OrloExt::VST3Plugin
