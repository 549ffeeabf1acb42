/*
 * Defines the memory layouts and interfaces through which a host and a plug-in exchange one block
 * of processing. ProcessData is the root: it points to the audio buses, the parameter changes, the
 * event lists and the transport, and owns none of them. Parameter changes lead on to one value
 * queue per parameter, and an event list yields tagged Event records. Both sides may be built
 * separately, so field order, padding and the order of virtual methods are a binary contract; the
 * assertions pin the struct sizes and some offsets, assuming 8-byte pointers.
 */
#pragma once

#include <cstddef>

#include "formats/vst3/funknown.h"

// What one process call carries: set-up, audio buffers, parameter changes, events and the host's
// transport (process context).
namespace Orlo::VST3 {

using ParamID = uint32;
using ParamValue = double;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using SpeakerArrangement = uint64;

// The int32 base matches the plain int32 fields that carry these values in ProcessSetup and
// ProcessData.
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
inline constexpr uint32 kNoTail = 0;
// The largest uint32, so test for it before doing arithmetic on a tail length: adding even 1 wraps
// to 0.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFF;

struct ProcessSetup
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};
// Three int32 fields take 12 bytes, and 4 bytes of padding align the double at 16.
static_assert(sizeof(ProcessSetup) == 24);

struct AudioBusBuffers
{
    int32 numChannels;
    // Bit c set: channel c is silent (all zeros).
    uint64 silenceFlags;
    // Both members share the same storage; symbolicSampleSize tells which one to read, since
    // nothing in this struct does.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24);

struct Chord
{
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};
static_assert(sizeof(Chord) == 4);

struct FrameRate
{
    enum FrameRateFlags : uint32 { kPullDownRate = 1 << 0, kDropRate = 1 << 1 };
    uint32 framesPerSecond;
    uint32 flags;
};
static_assert(sizeof(FrameRate) == 8);

struct ProcessContext
{
    // The Valid bits tell a reader which fields carry meaning, so set the bit together with its
    // field. The low bits (1 to 3) report transport states instead.
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };

    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};
static_assert(sizeof(ProcessContext) == 112);
// 4 bytes of state, 4 of padding and four 8-byte fields come before it: 8 + 32 = 40.
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, frameRate) == 96);

struct NoteOnEvent
{
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};
static_assert(sizeof(NoteOnEvent) == 20);

// The order differs from NoteOnEvent: velocity is at offset 4 here but at 8 there, where tuning
// comes first. Read each event through its own union member.
struct NoteOffEvent
{
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};
static_assert(sizeof(NoteOffEvent) == 16);

struct DataEvent
{
    enum DataTypes : uint32 { kMidiSysEx = 0 };
    uint32 size;
    uint32 type;
    // Borrowed: copying the event copies this pointer, not the size bytes behind it.
    const uint8* bytes;
};
static_assert(sizeof(DataEvent) == 16);

struct PolyPressureEvent
{
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};
static_assert(sizeof(PolyPressureEvent) == 12);

struct NoteExpressionValueEvent
{
    uint32 typeId;
    int32 noteId;
    double value;
};
static_assert(sizeof(NoteExpressionValueEvent) == 16);

struct NoteExpressionTextEvent
{
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};
static_assert(sizeof(NoteExpressionTextEvent) == 24);

struct ChordEvent
{
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};
static_assert(sizeof(ChordEvent) == 16);

struct ScaleEvent
{
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};
// Three 16-bit fields take 6 bytes, then 2 bytes of padding align the pointer at 8.
static_assert(sizeof(ScaleEvent) == 16);

struct LegacyMIDICCOutEvent
{
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};
static_assert(sizeof(LegacyMIDICCOutEvent) == 4);

// A common header followed by a payload whose kind is given by type. Set type and the matching
// union member together, as reading another member would misinterpret the bytes.
struct Event
{
    enum EventFlags : uint16 { kIsLive = 1 << 0, kUserReserved1 = 1 << 14, kUserReserved2 = 1 << 15 };
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535,
    };

    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};
// The header's 20 bytes are padded to 24 because the union holds 8-byte members; its largest
// member, NoteExpressionTextEvent, adds another 24.
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, noteOn) == 24);

class IEventList : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
};

class IParamValueQueue : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

// To write a change, call addParameterData for the parameter's queue, check it for null, then call
// addPoint on it. CParameterChanges returns a pointer to its own queue without adding a reference.
class IParameterChanges : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

// Buffers and interfaces are borrowed. numInputs and numOutputs count the buses in the two arrays,
// while the channel count is held in each bus.
struct ProcessData
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};
// Five int32 fields take 20 bytes, padded to 24, and seven pointers add 56.
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, inputs) == 24);

} // namespace Orlo::VST3
