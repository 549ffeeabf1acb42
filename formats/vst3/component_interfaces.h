/*
 * Declares how a host configures and runs the processing side of a plug-in. It reads the buses and
 * negotiates their arrangements, calls setupProcessing while the component is inactive, then
 * setActive, setProcessing and finally process for each block; stopping goes in reverse. State
 * travels separately through IBStream. Optional interfaces are obtained through queryInterface,
 * and as in the factory interfaces, method order and record layout are fixed.
 */
#pragma once

#include <bit>

#include "formats/vst3/base_interfaces.h"
#include "formats/vst3/process_data.h"

// The processing side of a plug-in: the component with its buses and state, the audio processor,
// and the small interfaces hosts ask the processor for.
namespace Orlo::VST3 {

// A declaration is enough, since the list is only passed by pointer.
class IAttributeList;

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;

// kNumMediaTypes is the count, 2, and not a media type to pass to a bus call.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1, kNumMediaTypes };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

struct BusInfo
{
    // kDefaultActive is a hint to the host; the bus is still switched by activateBus.
    enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};
// Five 4-byte fields and 128 two-byte characters: 20 + 256.
static_assert(sizeof(BusInfo) == 276);

struct RoutingInfo
{
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};
static_assert(sizeof(RoutingInfo) == 12);

// Speaker bits and the common arrangements; an arrangement's channel count is its number of set bits.
namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
inline constexpr SpeakerArrangement kSpeakerC = 1 << 2;
inline constexpr SpeakerArrangement kSpeakerLfe = 1 << 3;
inline constexpr SpeakerArrangement kSpeakerLs = 1 << 4;
inline constexpr SpeakerArrangement kSpeakerRs = 1 << 5;
inline constexpr SpeakerArrangement kSpeakerM = 1 << 19;
// Mono has its own bit, so it differs from kSpeakerL although both count one channel. Compare
// arrangements by value, not by channel count.
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

inline constexpr int32 GetChannelCount(SpeakerArrangement arrangement)
{
    // kStereo is binary 11 and gives 2, kMono gives 1 and kEmpty 0. std::popcount accepts only
    // unsigned types, so SpeakerArrangement must stay unsigned.
    return std::popcount(arrangement);
}
} // namespace SpeakerArr

class IComponent : public IPluginBase
{
public:
    using Base = IPluginBase;
    static constexpr Uid iid = Uid::FromWords(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    // index counts within one media type and direction: the first audio input and the first audio
    // output are both 0.
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

// Derives from FUnknown separately from IComponent. An object implementing both has two FUnknown
// bases, so a cast to FUnknown must go through one of them.
class IAudioProcessor : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

    // The arrays hold numIns and numOuts entries, one per audio bus. When the proposal is refused,
    // the host can ask getBusArrangement for what the plug-in uses instead.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                       SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

    // Flags combine with |: tempo and transport state give 64 + 1024 = 1088.
    enum Flags : uint32 {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };

    virtual uint32 getProcessContextRequirements() = 0;
};

class IAudioPresentationLatency : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);

    // Latency is reported per bus, so one call covers only the bus named by dir and busIndex.
    virtual tresult setAudioPresentationLatencySamples(BusDirection dir, int32 busIndex,
                                                       uint32 latencyInSamples) = 0;
};

namespace ChannelContext {
// Receives the name, colour and position of the mixer channel the plug-in sits on.
class IInfoListener : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);

    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
};
// Key for looking up the name in the list given to setChannelContextInfos; it must match the
// host's spelling, space included.
inline constexpr const char8* kChannelNameKey = "channel name";
} // namespace ChannelContext

} // namespace Orlo::VST3
