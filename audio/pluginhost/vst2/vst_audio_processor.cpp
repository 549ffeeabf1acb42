/*
 * Runs a VST 2.4 effect inside the host's audio graph. Init suspends the effect, gives it rate,
 * block size and speaker layout, and resumes it. Process then turns transport and MIDI into the
 * effect's records, points m_inputs and m_outputs at host buffers or m_scratch, makes the audio
 * call and copies back what was not written in place. An exception from the effect's set-up or
 * block sets m_faulted, which keeps it from getting blocks until the next Init. m_lock guards the
 * MIDI output and the event buffer, which OnPluginEvents also uses.
 */
#include "audio/pluginhost/vst2/vst_audio_processor.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "audio/dsp/transport_info.h"
#include "audio/midi/midi_messages.h"
#include "audio/pluginhost/vst2/vst_plugin_call.h"

namespace Orlo::Audio::VSTHost {

namespace {

// Storage reserved up front, so that collecting SysEx during a block normally allocates nothing;
// more or longer dumps still grow it.
constexpr int kPoolBuffers = 64;
constexpr int kPoolBufferBytes = 4096;

// A double as an int32, clamped first (a NaN gives 0).
int32_t ClampToInt32(double value)
{
    if (!(value == value))
        return 0;
    // Tested before the cast because converting an out-of-range double to an integer is undefined
    // behaviour.
    if (value <= -2147483648.0)
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return int32_t(value);
}

int ClampCount(int32_t count, int maximum)
{
    return count < 0 ? 0 : (count > maximum ? maximum : count);
}

// Copies samplesCount samples of source (any stride; stride 0 repeats its value) into target.
void CopyStream(const DSP::IAudioStream& source, float* target, int samplesCount)
{
    const float* samples = source.GetReadBuffer();
    const int stride = source.GetStride();
    // A stream may be shorter than the block: with 512 samples wanted and 500 present, the last 12
    // are filled with zeros.
    const int available = std::min(samplesCount, source.GetSize());
    if (!samples || source.IsSilent()) {
        std::fill(target, target + samplesCount, 0.0f);
        return;
    }
    if (stride == 1) {
        std::memcpy(target, samples, size_t(std::max(available, 0)) * sizeof(float));
    } else {
        for (int i = 0; i < available; ++i)
            target[i] = samples[ptrdiff_t(i) * stride];
    }
    if (available < samplesCount)
        std::fill(target + std::max(available, 0), target + samplesCount, 0.0f);
}

// The effect reads consecutive floats, so only stride 1 will do. A silent stream is refused as
// well, which sends it through CopyStream, where zeros are written whatever its buffer holds.
template <class Stream> const float* InPlaceInputOf(const Stream& stream, int samplesCount)
{
    if (stream.GetStride() != 1)
        return nullptr;
    const float* samples = stream.GetReadBuffer();
    return samples && !stream.IsSilent() && stream.GetSize() >= samplesCount ? samples : nullptr;
}

// The write buffer is taken last, after the checks passed, because taking it ends the stream's
// silence.
template <class Stream> float* InPlaceOutputOf(Stream& stream, int samplesCount)
{
    return stream.GetStride() == 1 && stream.GetSize() >= samplesCount ? stream.GetWriteBuffer() : nullptr;
}

// A stream's samples when the effect can read them in place, else null. The host's channels
// nearly always come as CAudioStream (a final class): for it the same checks run through inline
// calls instead of virtual ones, which cost more than the rest of a short block.
const float* InPlaceInput(const DSP::IAudioStream& stream, int samplesCount)
{
    if (typeid(stream) == typeid(DSP::CAudioStream))
        return InPlaceInputOf(static_cast<const DSP::CAudioStream&>(stream), samplesCount);
    return InPlaceInputOf(stream, samplesCount);
}

// A stream's samples when the effect can write them in place (the stream then is no longer
// silent), else null.
float* InPlaceOutput(DSP::IAudioStream& stream, int samplesCount)
{
    if (typeid(stream) == typeid(DSP::CAudioStream))
        return InPlaceOutputOf(static_cast<DSP::CAudioStream&>(stream), samplesCount);
    return InPlaceOutputOf(stream, samplesCount);
}

// Chosen by overload resolution when the caller already has a CAudioStream, which saves the typeid
// test.
const float* InPlaceInput(const DSP::CAudioStream& stream, int samplesCount)
{
    return InPlaceInputOf(stream, samplesCount);
}

float* InPlaceOutput(DSP::CAudioStream& stream, int samplesCount)
{
    return InPlaceOutputOf(stream, samplesCount);
}

} // namespace

int32_t SpeakerArrangementType(int count)
{
    switch (count) {
    case 0:
        return Vst2::kSpeakerArrEmpty;
    case 1:
        return Vst2::kSpeakerArrMono;
    case 2:
        return Vst2::kSpeakerArrStereo;
    default:
        return Vst2::kSpeakerArrUserDefined;
    }
}

CVSTMIDITarget::CVSTMIDITarget(VSTEventBlock* block) : m_block(block)
{
    m_pool.resize(kPoolBuffers);
    for (auto& buffer : m_pool)
        buffer.reserve(kPoolBufferBytes);
}

// To be called once the effect is done with the event block, as its SysEx records point into the
// pool. A dump still waiting for its end moves to the first buffer and goes on in the next block:
// with three buffers in use and the third unfinished, the third is swapped to the front and m_used
// becomes 1.
void CVSTMIDITarget::ReleaseDumps()
{
    if (m_inDump && m_used > 0) {
        std::swap(m_pool[0], m_pool[size_t(m_used - 1)]);
        m_used = 1;
    } else {
        m_used = 0;
        m_inDump = false;
    }
}

bool CVSTMIDITarget::ProcessEvent(const MIDI::IConstMIDIEvent& event)
{
    // A full block refuses the event, which makes ProcessEvents stop there.
    if (m_block->numEvents >= VSTLimits::kMaxEvents)
        return false;
    const bool sysEx = MIDI::IsSysEx(event);
    const int size = std::clamp(event.GetSize(), 0, 4);
    if (event.GetSize() > 3 && !sysEx)
        return false;
    const int32_t deltaFrames = ClampToInt32(event.GetTime());
    // The next free slot. Its storage has the size of a SysEx record, the larger of the two kinds,
    // so a MIDI event fits as well.
    auto* record = reinterpret_cast<Vst2::VstMidiSysexEvent*>(m_block->events[m_block->numEvents]);
    if (!sysEx) {
        std::memset(record, 0, sizeof(Vst2::VstMidiSysexEvent));
        auto* midi = reinterpret_cast<Vst2::VstMidiEvent*>(record);
        midi->type = Vst2::kVstMidiType;
        midi->byteSize = int32_t(sizeof(Vst2::VstMidiEvent));
        midi->deltaFrames = deltaFrames;
        // The record was zeroed, so a two-byte message leaves the third data byte 0.
        std::memcpy(midi->midiData, event.GetBytes(), size_t(std::min(size, 3)));
        ++m_block->numEvents;
        return true;
    }
    const uint8_t* bytes = event.GetBytes();
    // 0xF0 starts a dump. If the previous one never ended, its buffer is cleared and reused;
    // otherwise the next buffer is taken.
    if (size > 0 && bytes[0] == 0xF0) {
        if (!m_inDump) {
            // Growing the pool leaves the bytes of finished dumps where they are, so pointers
            // already stored in the block stay valid.
            if (m_used == int(m_pool.size()))
                m_pool.emplace_back();
            ++m_used;
        }
        m_pool[size_t(m_used - 1)].clear();
        m_inDump = true;
    }
    // Bytes that continue a dump whose start was not seen are dropped without reporting a failure.
    if (!m_inDump || size == 0)
        return true;
    std::vector<char>& dump = m_pool[size_t(m_used - 1)];
    bool finished = false;
    // Takes bytes up to and including 0xF7. From the chunk 41 F7 00 00 (hex) two bytes are added
    // and the padding is left out.
    for (int i = 0; i < size && !finished; ++i) {
        dump.push_back(char(bytes[i]));
        finished = bytes[i] == 0xF7;
    }
    if (int(dump.size()) > VSTLimits::kMaxSysExBytes) {
        // A dump that never ends would grow without bound: drop it.
        dump.clear();
        m_inDump = false;
        --m_used;
        return false;
    }
    // An unfinished dump takes no slot in the event block; only the chunk that ends it creates the
    // record.
    if (!finished)
        return true;
    m_inDump = false;
    std::memset(record, 0, sizeof(Vst2::VstMidiSysexEvent));
    record->type = Vst2::kVstSysExType;
    record->byteSize = int32_t(sizeof(Vst2::VstMidiSysexEvent));
    // The dump gets the time of its last chunk, not of its first.
    record->deltaFrames = deltaFrames;
    record->dumpBytes = int32_t(dump.size());
    record->sysexDump = dump.data();
    ++m_block->numEvents;
    return true;
}

bool CVSTMIDITarget::ProcessEvents(const MIDI::IConstMIDIEvents& events)
{
    const int count = events.GetCount();
    for (int i = 0; i < count; ++i) {
        if (!ProcessEvent(*events.GetAt(i)))
            return false;
    }
    return true;
}

// m_midiTarget receives the raw pointer of m_eventBlock, so the block has to be declared before it
// in the class. The constructor only queries the effect; it is configured and resumed by Init.
CVSTAudioProcessor::CVSTAudioProcessor(Vst2::AEffect* effect, Vst2::AudioMasterCallback host)
    : m_params(effect, host), m_effect(effect),
      m_processInfo(ClampCount(effect->numInputs, VSTLimits::kMaxChannels),
                    ClampCount(effect->numOutputs, VSTLimits::kMaxChannels)),
      m_eventBlock(std::make_unique<VSTEventBlock>()), m_midiTarget(m_eventBlock.get())
{
    m_timeInfo.sampleRate = 44100.0;
    CompleteTimeInfo();
    const int inputs = ClampCount(effect->numInputs, VSTLimits::kMaxChannels);
    const int outputs = ClampCount(effect->numOutputs, VSTLimits::kMaxChannels);
    for (int i = 0; i < inputs; ++i) {
        Vst2::VstPinProperties pin{};
        if (SafeDispatch(effect, Vst2::effGetInputProperties, i, 0, &pin) != 0) {
            // Ends the text within the array even if the effect filled all 64 bytes. The name is
            // then made valid UTF-8 before the host gets it.
            pin.label[63] = 0;
            Core::CCharString label(pin.label);
            MakeValidUTF8(label);
            m_processInfo.GetEditableInputs().GetVector()[i].SetName(label.GetString());
        }
    }
    for (int i = 0; i < outputs; ++i) {
        Vst2::VstPinProperties pin{};
        if (SafeDispatch(effect, Vst2::effGetOutputProperties, i, 0, &pin) != 0) {
            pin.label[63] = 0;
            Core::CCharString label(pin.label);
            MakeValidUTF8(label);
            m_processInfo.GetEditableOutputs().GetVector()[i].SetName(label.GetString());
        }
    }
    m_ioConfiguration.CopyFrom(m_processInfo);
    // No delay lines yet: they are set up by Init, once the block size and the effect's latency
    // are settled.
    AllocateChannels(false);
    m_eventRecords.resize(VSTLimits::kMaxEvents);
    // The block keeps addresses of these records, so m_eventRecords must not be resized
    // afterwards.
    for (int i = 0; i < VSTLimits::kMaxEvents; ++i)
        m_eventBlock->events[i] = reinterpret_cast<Vst2::VstEvent*>(&m_eventRecords[size_t(i)]);
    // The effect receives the name through a non-const pointer, so it is copied into a writable
    // buffer instead of passing the literal.
    char canDo[32];
    std::strcpy(canDo, "bypass");
    m_canBypass = SafeDispatch(effect, Vst2::effCanDo, 0, 0, canDo) == 1;
    std::strcpy(canDo, "receiveTimeInfo");
    m_wantsTimeInfo = SafeDispatch(effect, Vst2::effCanDo, 0, 0, canDo) == 1;
    std::strcpy(canDo, "hasCockosExtensions");
    if (SafeDispatch(effect, Vst2::effCanDo, 0, 0, canDo) != 0)
        m_params.SetUseVendorDisplay(true);
}

CVSTAudioProcessor::~CVSTAudioProcessor() = default;

// Translates the effect's answer: 0 (none given) becomes -1, 1 (no tail) becomes 0, and 480 stays
// 480 samples.
int CVSTAudioProcessor::GetTailSize() const
{
    const Vst2::VstIntPtr answer = SafeDispatch(m_effect, Vst2::effGetTailSize);
    if (answer == 0)
        return -1;
    if (answer == 1)
        return 0;
    return int(std::clamp<Vst2::VstIntPtr>(answer, INT32_MIN, INT32_MAX));
}

Core::IEventProvider* CVSTAudioProcessor::GetBypassChangedEvent()
{
    // An effect that bypasses itself is told directly; the host side has nothing to report.
    if (m_canBypass)
        return nullptr;
    Core::IEventProvider* provider = &m_bypassChanged;
    return provider;
}

// Read from the effect's record on each call, so Process notices a change with its next block. A
// negative value counts as none.
int CVSTAudioProcessor::GetLatency() const
{
    return std::max(m_effect->initialDelay, 0);
}

// The order matters: the effect is suspended before its rate, block size and layout change, and
// resumed only after them.
void CVSTAudioProcessor::Init(double sampleRate, const Plugin::AudioProcessorSetup& setup)
{
    // Cleared before the suspend, because StopProcessing sets it again if the effect throws there.
    m_faulted = false;
    StopProcessing();
    m_processLevel = setup.offline ? Vst2::kVstProcessLevelOffline : Vst2::kVstProcessLevelUnknown;
    m_sampleRate = sampleRate;
    // A suspend that threw counts as a throw of this set-up.
    bool threw = m_faulted.load(std::memory_order_relaxed);
    SafeDispatch(m_effect, Vst2::effSetSampleRate, 0, 0, nullptr, float(sampleRate), &threw);
    m_announcedMaxBlock = setup.maxBlockSize > 0 ? setup.maxBlockSize : 0;
    const int blockSize = GetHostBlockSize();
    SafeDispatch(m_effect, Vst2::effSetBlockSize, 0, blockSize, nullptr, 0.0f, &threw);
    // Sized here so that blocks up to this length need no allocation in Process.
    for (auto& stream : m_scratch)
        stream.SetSize(blockSize);

    // No more channels are requested than the effect has pointers for.
    const int inputs =
        std::clamp(std::min(setup.inputsCount, int(m_inputs.size())), 0, VSTLimits::kMaxChannels);
    const int outputs =
        std::clamp(std::min(setup.outputsCount, int(m_outputs.size())), 0, VSTLimits::kMaxChannels);
    // Byte storage because the record's length depends on the channel count. The vector starts
    // zeroed, so fill sets only the fields that differ from 0.
    std::vector<char> inputRecord(Vst2::SpeakerArrangementBytes(inputs));
    std::vector<char> outputRecord(Vst2::SpeakerArrangementBytes(outputs));
    auto fill = [](std::vector<char>& bytes, int count) {
        auto* arrangement = reinterpret_cast<Vst2::VstSpeakerArrangement*>(bytes.data());
        arrangement->type = SpeakerArrangementType(count);
        arrangement->numChannels = count;
        // The speakers start 8 bytes in, after type and numChannels. Going by address allows more
        // than the 8 entries the type declares.
        auto* speakers = reinterpret_cast<Vst2::VstSpeakerProperties*>(bytes.data() + 8);
        for (int i = 0; i < std::max(count, 8); ++i)
            speakers[i].type = Vst2::kSpeakerUndefined;
    };
    fill(inputRecord, inputs);
    fill(outputRecord, outputs);
    // An effect that accepts the layout gets the requested counts as its configuration; one that
    // refuses keeps the counts and names it reported itself.
    if (SafeDispatch(m_effect, Vst2::effSetSpeakerArrangement, 0,
                     Vst2::VstIntPtr(reinterpret_cast<intptr_t>(inputRecord.data())), outputRecord.data(),
                     0.0f, &threw) != 0) {
        DSP::CIOConfiguration configuration(inputs, outputs);
        m_ioConfiguration.CopyFrom(configuration);
    } else {
        m_ioConfiguration.CopyFrom(m_processInfo);
    }
    // An effect that threw while it was set up is left stopped and gets no blocks (the fault is in
    // its adapter's log).
    if (!threw)
        threw = !Activate();
    m_faulted = threw;
    // Comes last because the effect may have changed its channel counts or latency during the
    // calls above, and both are read here.
    AllocateChannels(true);
}

void CVSTAudioProcessor::StartProcessing()
{
    // A faulted effect is resumed only by the next Init.
    if (!m_faulted.load(std::memory_order_relaxed) && !Activate())
        m_faulted = true;
}

bool CVSTAudioProcessor::Activate()
{
    if (m_active)
        return true;
    bool threw = false;
    // Set before the call, so that even a resume that throws is followed by a suspend in
    // StopProcessing.
    m_active = true;
    SafeDispatch(m_effect, Vst2::effMainsChanged, 0, 1, nullptr, 0.0f, &threw);
    return !threw;
}

void CVSTAudioProcessor::StopProcessing()
{
    if (!m_active)
        return;
    // Cleared before the call, so that a suspend that throws is not repeated by the next stop.
    m_active = false;
    bool threw = false;
    SafeDispatch(m_effect, Vst2::effMainsChanged, 0, 0, nullptr, 0.0f, &threw);
    if (threw)
        m_faulted = true;
}

// Runs inside Process's catch block and must not throw itself. The flag is set before the log is
// looked up, as there may be no log.
void CVSTAudioProcessor::ProcessFaulted(const char* call) noexcept
{
    m_faulted.store(true, std::memory_order_relaxed);
    if (PluginHost::CPluginFaultLog* faults = FaultLogOf(m_effect))
        faults->Note(call, nullptr);
}

// Writes zeros for up to samplesCount samples of each stream that has a buffer. Only the stream's
// own positions are touched: with stride 2 these are 0, 2, 4 and so on, which leaves interleaved
// neighbours as they are.
void CVSTAudioProcessor::SilenceOutputs(const Plugin::AudioProcessContext& context, int samplesCount)
{
    const int count = context.outputs ? context.outputs->GetCount() : 0;
    for (int k = 0; k < count; ++k) {
        auto* stream = const_cast<DSP::IAudioStream*>(context.outputs->GetAt(k));
        float* target = stream ? stream->GetWriteBuffer() : nullptr;
        if (!target || stream->GetStride() < 1)
            continue;
        const int n = std::min(samplesCount, stream->GetSize());
        for (int i = 0; i < n; ++i)
            target[ptrdiff_t(i) * stream->GetStride()] = 0.0f;
    }
}

// An effect that can bypass itself is told on each call, even if the state is unchanged; the event
// fires only on a change.
void CVSTAudioProcessor::SetBypass(bool bypassed)
{
    bool threw = false;
    if (m_canBypass)
        SafeDispatch(m_effect, Vst2::effSetBypass, 0, bypassed ? 1 : 0, nullptr, 0.0f, &threw);
    // An effect that threw here is in no known bypass state: silent until the next Init.
    if (threw)
        m_faulted = true;
    if (m_bypassed.exchange(bypassed) != bypassed)
        m_bypassChanged.Notify();
}

void CVSTAudioProcessor::SetInputParamValue(int index, double value)
{
    if (index >= 0 && index < m_params.GetCount())
        m_params.GetParam(index).SetPluginValue(value);
}

void CVSTAudioProcessor::AllocateChannels(bool withDelayLines)
{
    const int inputs = ClampCount(m_effect->numInputs, VSTLimits::kMaxChannels);
    const int outputs = ClampCount(m_effect->numOutputs, VSTLimits::kMaxChannels);
    if (inputs != int(m_inputs.size()) && inputs > 0)
        m_inputs.assign(size_t(inputs), nullptr);
    if (outputs != int(m_outputs.size()) && outputs > 0) {
        m_outputs.assign(size_t(outputs), nullptr);
        m_outputInPlace.assign(size_t(outputs), 0);
    }
    // One scratch buffer per channel number, shared by input and output of that number. When
    // neither can use the host's buffer, the effect reads and writes the same memory, which
    // processReplacing allows.
    const size_t scratch = std::max(m_inputs.size(), m_outputs.size());
    const int size = GetHostBlockSize();
    while (m_scratch.size() < scratch)
        m_scratch.emplace_back(size);
    m_scratch.resize(scratch);
    if (withDelayLines) {
        // Bypass passes input k to output k, so only the channels present on both sides need a
        // delay line.
        m_bypassDelay.Configure(size, int(std::min(m_inputs.size(), m_outputs.size())));
        m_bypassLatency = GetLatency();
        m_bypassDelay.SetDelay(m_bypassLatency);
    }
}

// Sets where the effect's MIDI goes and hands over what it sent between blocks. Without a target
// the waiting events are discarded. The lock covers the whole change, so an event arriving
// meanwhile goes entirely to the old or the new state.
void CVSTAudioProcessor::SetMidiOutput(MIDI::IMIDITarget* target, bool inBlock)
{
    std::lock_guard lock(m_lock);
    m_midiOutput = target;
    m_inBlock = inBlock;
    if (target && m_bufferedEvents.GetEvents().GetCount() > 0)
        target->ProcessEvents(m_bufferedEvents.GetEvents());
    m_bufferedEvents.RemoveAll();
    m_hasBuffered = false;
}

// Takes the effect's MIDI. With an output set, events go straight to it; outside a block they are
// kept for the next SetMidiOutput; inside a block without an output they are dropped and the
// answer is false.
bool CVSTAudioProcessor::OnPluginEvents(const Vst2::VstEvents* events)
{
    if (!events || events->numEvents < 1)
        return false;
    // Process does not hold this lock while the effect runs, so an effect may send events from
    // within its audio call.
    std::lock_guard lock(m_lock);
    MIDI::IMIDITarget* destination = m_midiOutput.load();
    const bool buffering = !destination && !m_inBlock;
    if (!destination && !buffering)
        return false;
    if (buffering) {
        destination = &m_bufferedEvents;
        m_hasBuffered = true;
    }
    // Limits only the buffer between blocks; a real output decides for itself what it accepts.
    auto room = [&]() {
        return !buffering || m_bufferedEvents.GetEvents().GetCount() < VSTLimits::kMaxEvents;
    };
    // Becomes false once an event is refused, but the later ones are still offered because the old
    // value stands last in each &&.
    bool all = true;
    const int count = std::min(events->numEvents, VSTLimits::kMaxEvents);
    for (int i = 0; i < count; ++i) {
        const Vst2::VstEvent* event = events->events[i];
        if (!event)
            continue;
        if (event->type == Vst2::kVstMidiType) {
            const auto* midi = reinterpret_cast<const Vst2::VstMidiEvent*>(event);
            MIDI::CMIDIEvent out({uint8_t(midi->midiData[0]), uint8_t(midi->midiData[1]),
                                  uint8_t(midi->midiData[2]), uint8_t(midi->midiData[3])},
                                 double(midi->deltaFrames));
            // The record does not say how long the message is, so three bytes are passed on
            // whatever its status byte.
            out.SetSize(3);
            all = room() && destination->ProcessEvent(out) && all;
        } else if (event->type == Vst2::kVstSysExType) {
            const auto* sysex = reinterpret_cast<const Vst2::VstMidiSysexEvent*>(event);
            if (!sysex->sysexDump || sysex->dumpBytes <= 0 || sysex->dumpBytes > VSTLimits::kMaxSysExBytes) {
                all = false;
                continue;
            }
            // Host events carry four bytes, so a dump is split: 10 bytes become three events, the
            // last with two bytes and two zeros. All have size 4 and the same time, and the dump's
            // own 0xF7 marks where it ends.
            for (int at = 0; at < sysex->dumpBytes; at += 4) {
                uint8_t bytes[4] = {0, 0, 0, 0};
                const int n = std::min(4, sysex->dumpBytes - at);
                std::memcpy(bytes, sysex->sysexDump + at, size_t(n));
                MIDI::CMIDIEvent out({bytes[0], bytes[1], bytes[2], bytes[3]}, double(sysex->deltaFrames));
                out.SetSize(4);
                all = room() && destination->ProcessEvent(out) && all;
            }
        }
    }
    return all;
}

void CVSTAudioProcessor::CompleteTimeInfo()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    m_timeInfo.nanoSeconds = double(now.tv_sec) * 1e9 + double(now.tv_nsec);
    m_timeInfo.flags |= Vst2::kVstNanosValid;
    // An unusable tempo is replaced by 100 with its valid flag cleared, so an effect that divides
    // by the tempo without looking at the flag still gets a usable number.
    if (m_timeInfo.tempo == 0.0 || !std::isfinite(m_timeInfo.tempo)) {
        m_timeInfo.tempo = 100.0;
        m_timeInfo.flags &= ~Vst2::kVstTempoValid;
    } else {
        m_timeInfo.flags |= Vst2::kVstTempoValid;
    }
    // A missing time signature becomes 4/4 in the same way, with only its own flag cleared.
    if (m_timeInfo.timeSigNumerator != 0 && m_timeInfo.timeSigDenominator != 0) {
        m_timeInfo.flags |= Vst2::kVstTimeSigValid | Vst2::kVstBarsValid | Vst2::kVstPpqPosValid;
    } else {
        m_timeInfo.timeSigNumerator = 4;
        m_timeInfo.timeSigDenominator = 4;
        m_timeInfo.flags &= ~Vst2::kVstTimeSigValid;
        m_timeInfo.flags |= Vst2::kVstBarsValid | Vst2::kVstPpqPosValid;
    }
}

void CVSTAudioProcessor::UpdateTimeInfo(const DSP::ITransportInfo* transport)
{
    // Starts from an empty record so that no position or flag of the previous block survives.
    // Without a transport only the sample rate and the values from CompleteTimeInfo are filled in.
    m_timeInfo = Vst2::VstTimeInfo{};
    m_timeInfo.sampleRate = m_sampleRate;
    if (transport) {
        m_timeInfo.samplePos = double(transport->GetPositionInSamples());
        m_timeInfo.tempo = transport->GetTempo();
        m_timeInfo.timeSigNumerator = transport->GetTimeSigNumerator();
        m_timeInfo.timeSigDenominator = transport->GetTimeSigDenominator();
        m_timeInfo.ppqPos = transport->GetPositionInQuarterNotes();
        m_timeInfo.barStartPos = transport->GetBarStartInQuarterNotes();
        int32_t state = 0;
        if (transport->IsPlaying())
            state |= Vst2::kVstTransportPlaying;
        if (transport->IsRecording())
            state |= Vst2::kVstTransportRecording;
        m_timeInfo.flags |= state;
        // Only playing and recording are compared, so switching the cycle does not count as a
        // change. The first transport seen has nothing to compare with and raises no flag.
        if (m_hadTransport && state != m_previousTransport)
            m_timeInfo.flags |= Vst2::kVstTransportChanged;
        m_previousTransport = state;
        m_hadTransport = true;
        if (transport->IsCycleActive()) {
            m_timeInfo.cycleStartPos = transport->GetCycleStartInQuarterNotes();
            m_timeInfo.cycleEndPos = transport->GetCycleEndInQuarterNotes();
            m_timeInfo.flags |= Vst2::kVstTransportCycleActive | Vst2::kVstCyclePosValid;
        }
        // From frames to 1/80 frames: an offset of 2.5 becomes 200.
        m_timeInfo.smpteOffset = ClampToInt32(transport->GetSMPTEOffsetFrames() * 80.0);
        // Indexed by the transport's own numbering, which differs from the VST one: 4 is 29.97
        // drop frame and 5 is 30, while 7 gives the VST value 10. Entry 0 only fills the place of
        // a rate that is not set.
        static constexpr int32_t kRates[] = {0,
                                             Vst2::kVstSmpte24fps,
                                             Vst2::kVstSmpte25fps,
                                             Vst2::kVstSmpte2997fps,
                                             Vst2::kVstSmpte2997dfps,
                                             Vst2::kVstSmpte30fps,
                                             Vst2::kVstSmpte30dfps,
                                             Vst2::kVstSmpte239fps,
                                             Vst2::kVstSmpte249fps,
                                             Vst2::kVstSmpte599fps,
                                             Vst2::kVstSmpte60fps};
        const int rate = transport->GetSMPTEFrameRate();
        // Any other number leaves the SMPTE flag clear, so the offset above is not announced as
        // valid.
        if (rate > 0 && rate <= 10) {
            m_timeInfo.smpteFrameRate = kRates[rate];
            m_timeInfo.flags |= Vst2::kVstSmpteValid;
        }
    }
    CompleteTimeInfo();
}

// Splits a block longer than announced: with a maximum of 512, 1200 samples go out as 512, 512 and
// 176. The channel pointers are moved along and not put back, so the next block has to bind them
// again.
void CVSTAudioProcessor::RunEffect(int samplesCount)
{
    if (m_inputs.empty() && m_outputs.empty())
        return;
    // Never more than the effect was told it would get.
    const int maximum = GetHostBlockSize();
    int done = 0;
    while (done < samplesCount) {
        const int n = std::min(maximum, samplesCount - done);
        m_effect->processReplacing(m_effect, m_inputs.data(), m_outputs.data(), n);
        done += n;
        if (done >= samplesCount)
            break;
        for (float*& p : m_inputs)
            p += n;
        for (float*& p : m_outputs)
            p += n;
    }
}

// Points each effect channel at the host's buffer where that is possible, else at scratch, and
// returns the number of host outputs for the copy back. It is a template so that the same steps
// serve both inline and virtual stream access.
template <class Inputs, class Outputs>
int CVSTAudioProcessor::BindChannels(const Inputs& inputs, const Outputs& outputs, int samplesCount)
{
    const int inputStreams = inputs.GetCount();
    for (int j = 0; j < int(m_inputs.size()); ++j) {
        const auto* stream = j < inputStreams ? inputs.At(j) : nullptr;
        if (stream) {
            if (const float* samples = InPlaceInput(*stream, samplesCount)) {
                // The interface takes non-const pointers for inputs too; the effect is expected
                // only to read them.
                DSP::StoreIfChanged(m_inputs[size_t(j)], const_cast<float*>(samples));
                continue;
            }
        } else if (inputStreams == 1) {
            // A single host channel feeds all inputs of the effect. Each further input gets its
            // own copy, because its scratch buffer may also be the effect's output.
            stream = inputs.At(0);
        }
        DSP::CDynamicAudioStream& scratch = m_scratch[size_t(j)];
        if (scratch.GetSize() < samplesCount)
            scratch.SetSize(samplesCount);
        float* target = scratch.GetWriteBuffer();
        if (stream)
            CopyStream(*stream, target, samplesCount);
        else
            std::fill(target, target + samplesCount, 0.0f);
        DSP::StoreIfChanged(m_inputs[size_t(j)], target);
    }
    const int outputStreams = outputs.GetCount();
    m_allOutputsInPlace = true;
    for (int j = 0; j < int(m_outputs.size()); ++j) {
        auto* stream = j < outputStreams ? outputs.At(j) : nullptr;
        float* samples = stream ? InPlaceOutput(*stream, samplesCount) : nullptr;
        // Remembered per channel, as the copy back must skip the ones the effect wrote directly.
        DSP::StoreIfChanged(m_outputInPlace[size_t(j)], uint8_t(samples != nullptr));
        if (samples) {
            DSP::StoreIfChanged(m_outputs[size_t(j)], samples);
            continue;
        }
        m_allOutputsInPlace = false;
        // May be the buffer that input j was just copied into. It is not cleared, since that would
        // wipe the input, and the effect overwrites it anyway.
        DSP::CDynamicAudioStream& scratch = m_scratch[size_t(j)];
        if (scratch.GetSize() < samplesCount)
            scratch.SetSize(samplesCount);
        DSP::StoreIfChanged(m_outputs[size_t(j)], scratch.GetWriteBuffer());
    }
    return outputStreams;
}

// Handles one block in a fixed order: time info and MIDI output first, then the host's bypass,
// then the effect's events and audio, and last the clean-up of events and MIDI output. The effect
// is skipped when the host does the bypass or after a fault, but the clean-up still runs.
void CVSTAudioProcessor::Process(const Plugin::AudioProcessContext& context)
{
    // Plain stores: a locked exchange per block costs more than the rest of a short block.
    m_processLevel.store(context.offline ? Vst2::kVstProcessLevelOffline : Vst2::kVstProcessLevelUnknown,
                         std::memory_order_relaxed);
    const int samplesCount = std::max(context.samplesCount, 0);
    const int effectInputs = ClampCount(m_effect->numInputs, VSTLimits::kMaxChannels);
    const int effectOutputs = ClampCount(m_effect->numOutputs, VSTLimits::kMaxChannels);
    // The effect indexes the pointer tables by its own counts, so they must grow before the call
    // if it gained channels since Init. This is a case in which a block allocates memory.
    if (effectInputs > int(m_inputs.size()) || effectOutputs > int(m_outputs.size()))
        AllocateChannels(true);
    if (m_wantsTimeInfo.load(std::memory_order_relaxed))
        UpdateTimeInfo(context.transport);
    // Without MIDI output and nothing waiting, the block needs no lock: the plug-in's events
    // are then dropped whatever it finds.
    const bool lockedMidi = context.midiOutput != nullptr || m_hasBuffered.load();
    if (lockedMidi)
        SetMidiOutput(context.midiOutput, true);
    else
        m_inBlock.store(true, std::memory_order_release);

    const bool bypassed = m_bypassed.load();
    if (!m_canBypass) {
        const int latency = GetLatency();
        // The effect may change its latency at any time; the bypass delay follows so that the
        // bypassed signal keeps the timing of the processed one.
        if (latency != m_bypassLatency) {
            // Lines that were not fed (no latency) hold nothing of the recent input.
            if (m_bypassLatency < 1)
                m_bypassDelay.ClearAll();
            m_bypassDelay.SetDelay(latency);
            m_bypassLatency = latency;
        }
        // The host's own bypass: the input comes out delayed by the effect's latency, and incoming
        // MIDI is passed through. While not bypassed, the lines are still fed, so that switching
        // over finds the recent input.
        if (bypassed) {
            m_bypassDelay.ProcessBypassed(context);
            if (context.midiOutput && context.midiInput)
                context.midiOutput->ProcessEvents(*context.midiInput);
        } else if (latency > 0) {
            // Without latency a bypass copies the block itself: nothing to keep.
            m_bypassDelay.Feed(context);
        }
    }
    // An effect that threw out of a block or its set-up is asked for no more blocks until the next
    // Init: its outputs are silent (or the host's bypass passes the input). The guard costs nothing
    // while nothing is thrown.
    const bool hostBypass = !m_canBypass && bypassed;
    if (m_faulted.load(std::memory_order_relaxed)) {
        if (!hostBypass)
            SilenceOutputs(context, samplesCount);
    } else if (!hostBypass) {
        try {
            // Events come before the audio call, because the effect applies them to the samples
            // that follow.
            if (context.midiInput) {
                m_midiTarget.ProcessEvents(*context.midiInput);
                if (m_eventBlock->numEvents > 0)
                    m_effect->dispatcher(m_effect, Vst2::effProcessEvents, 0, 0, m_eventBlock.get(), 0.0f);
            }
            // Containers of the framework's own streams are read inline; any other through its
            // virtual calls.
            const DSP::CAudioStreams* boundInputs = m_boundInputs.Bind(context.inputs);
            const DSP::CAudioStreams* boundOutputs = m_boundOutputs.Bind(context.outputs);
            int outputStreams = 0;
            // A missing list counts as readable. If either side has a container of another kind,
            // both go through the virtual calls.
            if ((boundInputs || !context.inputs) && (boundOutputs || !context.outputs)) {
                // The usual block: every channel in place.
                if (DSP::BindInPlace(boundInputs, int(m_inputs.size()), m_inputs.data(), boundOutputs,
                                     int(m_outputs.size()), m_outputs.data(), samplesCount))
                    DSP::StoreIfChanged(m_allOutputsInPlace, true);
                else
                    outputStreams = BindChannels(DSP::BoundStreams{boundInputs},
                                                 DSP::BoundStreams{boundOutputs}, samplesCount);
            } else {
                outputStreams = BindChannels(DSP::VirtualStreams{context.inputs},
                                             DSP::VirtualStreams{context.outputs}, samplesCount);
            }
            // The usual block takes one call, without the loop's bookkeeping.
            if (samplesCount <= GetHostBlockSize() && (!m_inputs.empty() || !m_outputs.empty())) {
                // An empty block still delivers its events above but makes no audio call.
                if (samplesCount > 0)
                    m_effect->processReplacing(m_effect, m_inputs.data(), m_outputs.data(), samplesCount);
            } else {
                RunEffect(samplesCount);
            }
            // 0 when all channels were in place, which skips the loop.
            const int written = m_allOutputsInPlace ? 0 : std::min(outputStreams, int(m_outputs.size()));
            for (int k = 0; k < written; ++k) {
                // Written in place: the effect wrote the samples and taking the buffer ended silence.
                if (m_outputInPlace[size_t(k)])
                    continue;
                auto* stream = const_cast<DSP::IAudioStream*>(context.outputs->GetAt(k));
                if (!stream)
                    continue;
                // With stride 1 and enough room, the stream was not used in place only because it
                // gave no write buffer, so there is nothing to copy to.
                if (stream->GetStride() != 1 || stream->GetSize() < samplesCount) {
                    float* target = stream->GetWriteBuffer();
                    const int stride = stream->GetStride();
                    // Read from the start of the scratch buffer and not through m_outputs, whose
                    // pointers RunEffect may have moved on.
                    const float* source = m_scratch[size_t(k)].GetReadBuffer();
                    const int n = std::min(samplesCount, stream->GetSize());
                    if (target && stride > 0) {
                        for (int i = 0; i < n; ++i)
                            target[ptrdiff_t(i) * stride] = source[i];
                    }
                }
                stream->SetSilent(false);
            }

        } catch (...) {
            // The effect may have written part of the block before it threw, so the outputs are
            // cleared as a whole.
            ProcessFaulted("processReplacing");
            SilenceOutputs(context, samplesCount);
        }
    }

    // Only now may the dumps be released, as the effect read them through the event block.
    // Resetting the count also keeps the events of a block that threw from being sent again.
    if (m_eventBlock->numEvents > 0) {
        m_eventBlock->numEvents = 0;
        m_midiTarget.ReleaseDumps();
    }
    // The buffer is tested again because an event may have been stored between the first test and
    // the setting of m_inBlock. In that case the locked path below removes it.
    if (!lockedMidi && !m_hasBuffered.load()) {
        m_inBlock.store(false, std::memory_order_release);
        return;
    }
    std::lock_guard lock(m_lock);
    // The output belongs to this call's context, so it must not be used after Process returns.
    // From here on, the effect's events are buffered for the next block.
    m_midiOutput = nullptr;
    m_inBlock = false;
    m_bufferedEvents.RemoveAll();
    m_hasBuffered = false;
}

} // namespace Orlo::Audio::VSTHost
