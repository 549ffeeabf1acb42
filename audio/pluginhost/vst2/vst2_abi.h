/*
 * Describes the binary interface between the host and a VST 2.4 effect. An effect's entry function
 * receives the host callback and returns an AEffect; from then on the host calls through the
 * pointers in that record, and the effect calls back through the callback. Both directions pass an
 * opcode with index, value, ptr and opt, whose meaning depends on the opcode. The numbers, field
 * order and sizes are shared with separately built modules, so they must not change; the
 * static_asserts near the end stop the build when a layout shifts.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// The VST 2.4 plug-in interface as a C ABI: the effect record, the two call directions, and the
// opcodes, flags and records this host uses. Written from the interface's published facts (field
// order, numbers and sizes); on Linux x86-64 every function uses the platform's C convention.
namespace Orlo::Audio::VSTHost::Vst2 {

using VstIntPtr = intptr_t;

// Declared ahead of its definition because the function types below take it, while the record
// itself holds those function types.
struct AEffect;

using AudioMasterCallback = VstIntPtr (*)(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value,
                                          void* ptr, float opt);
using DispatcherProc = VstIntPtr (*)(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value,
                                     void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
// "VSTPluginMain" or "main".
using PluginEntryProc = AEffect* (*)(AudioMasterCallback host);

constexpr int32_t kEffectMagic = 0x56737450; // 'VstP'

struct AEffect
{
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process; // never called: accumulating processing is obsolete
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    VstIntPtr resvd1; // the host's: its adapter
    VstIntPtr resvd2;
    // The effect's latency in samples. The effect may change it while running, so
    // CVSTAudioProcessor reads it again for each block it handles the bypass for.
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    // Overwrites the output buffers, where process adds to them. An input and an output may share
    // one buffer.
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Fills the record up to its full size: the two pointers above end at byte 136, and 136 + 56 =
    // 192.
    char future[56];
};

enum EffectFlags : int32_t
{
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host to effect (dispatcher).
enum EffectOpcodes : int32_t
{
    // The numbers have gaps where the interface has opcodes that are not listed here, so a new
    // entry needs its published number, not the next free one.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // Value 1 resumes the effect and 0 suspends it. Sample rate and block size are set while it is
    // suspended.
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    // ptr is a VstEvents block, sent ahead of the audio call for the same samples.
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    // Carries two records: the input arrangement as an address in value, the output arrangement in
    // ptr.
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    // ptr is the name of a feature; 1 means yes, -1 no and 0 that the effect does not know.
    effCanDo = 51,
    // 0 means the effect gives no answer and 1 that it has no tail; other values are a length in
    // samples.
    effGetTailSize = 52,
    effIdle = 53,
    effGetVstVersion = 58,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
};

// Effect to host (the host callback).
enum AudioMasterOpcodes : int32_t
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    // The answer is the address of a VstTimeInfo, which the host has to keep alive after the call
    // returns.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
};

enum VstPlugCategory : int32_t
{
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugCategSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

constexpr int32_t kVstProcessLevelUnknown = 0;
constexpr int32_t kVstProcessLevelOffline = 4;
constexpr int32_t kVstLangEnglish = 1;
// The Cockos extension's answer for "handled" to its vendor-specific calls.
constexpr VstIntPtr kCockosHandled = 0xBEEF;

// Buffer sizes the interface fixes: names and texts the effect writes.
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxEffectNameLen = 32;

enum VstEventTypes : int32_t
{
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common head of the event records: MIDI and SysEx events start with the same four fields, so
// type can be read through this record before casting to the real one.
struct VstEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

struct VstMidiEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    // A short message takes up to three bytes; the fourth stays 0.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// At 48 bytes this is larger than the 32 of VstMidiEvent, so storage meant for either kind has to
// be sized by this record.
struct VstMidiSysexEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    VstIntPtr resvd1;
    // Points outside the record, so the bytes must stay in place until the effect has handled the
    // event.
    char* sysexDump;
    VstIntPtr resvd2;
};

// The header of an event block; the effect reads numEvents pointers from events on.
struct VstEvents
{
    int32_t numEvents;
    VstIntPtr reserved;
    // Two entries are only the declared size; a block for more events needs its own storage, and
    // sizeof(VstEvents) does not give its length.
    VstEvent* events[2];
};

// The low bits report the transport's state. Those named Valid say which VstTimeInfo fields hold
// real data, and an effect should look at them before using a field.
enum VstTimeInfoFlags : int32_t
{
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// Not in order of speed, and the values jump from 5 to 10, so another numbering has to be
// translated through a table.
enum VstSmpteFrameRate : int32_t
{
    kVstSmpte24fps = 0,
    kVstSmpte25fps = 1,
    kVstSmpte2997fps = 2,
    kVstSmpte30fps = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps = 5,
    kVstSmpte239fps = 10,
    kVstSmpte249fps = 11,
    kVstSmpte599fps = 12,
    kVstSmpte60fps = 13,
};

struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    // Counted in 1/80 of a frame.
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

struct VstPinProperties
{
    // The effect fills this in and may leave out the terminator, so a reader has to end it before
    // using it as text.
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

constexpr int32_t kSpeakerUndefined = 0x7fffffff;
// Used by SpeakerArrangementType for three channels and more, where no fixed layout is claimed.
constexpr int32_t kSpeakerArrUserDefined = -2;
constexpr int32_t kSpeakerArrEmpty = -1;
constexpr int32_t kSpeakerArrMono = 0;
constexpr int32_t kSpeakerArrStereo = 1;

struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

// Declared with 8 speakers; the host allocates room for more.
struct VstSpeakerArrangement
{
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

struct ERect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// Program and bank file magics, in reading order.
constexpr int32_t kCcnKMagic = 0x43636e4b;        // 'CcnK'
// The first character sits in the highest byte. Files store these big-endian, so on x86-64 an
// int32 read straight from a file must be byte-swapped before it is compared.
constexpr int32_t kFxProgramMagic = 0x4678436b;   // 'FxCk'
constexpr int32_t kFxBankMagic = 0x4678426b;      // 'FxBk'
constexpr int32_t kChunkPresetMagic = 0x46504368; // 'FPCh'
constexpr int32_t kChunkBankMagic = 0x46424368;   // 'FBCh'

static_assert(sizeof(void*) == 8, "the hosted modules are 64-bit");
static_assert(sizeof(AEffect) == 192);
// magic is padded to 8 bytes, four pointers reach 40, five int32 fields reach 60, and padding
// moves resvd1 to 64.
static_assert(offsetof(AEffect, resvd1) == 64 && offsetof(AEffect, uniqueID) == 112 &&
              offsetof(AEffect, processReplacing) == 120);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstMidiSysexEvent) == 48);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(sizeof(VstSpeakerArrangement) == 8 + 8 * 112);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(sizeof(ERect) == 8);

// Bytes of a speaker arrangement record for count speakers (8 at least).
constexpr size_t SpeakerArrangementBytes(int count)
{
    // 2 speakers still take 8 + 8 * 112 = 904 bytes; 10 take 8 + 10 * 112 = 1128.
    return 8 + 112 * size_t(count < 8 ? 8 : count);
}

} // namespace Orlo::Audio::VSTHost::Vst2
