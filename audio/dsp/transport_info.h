#pragma once

#include <cstdint>

namespace Orlo::Audio::DSP {

// The host's transport for the current block, as the plug-in adapter reads it. Each query gives
// 0 (or false) when the host does not mark the value valid. Lent for one block. Audio thread.
class ITransportInfo
{
public:
    // Beats per minute.
    virtual double GetTempo() const = 0;
    virtual int GetTimeSigNumerator() const = 0;
    virtual int GetTimeSigDenominator() const = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool IsCycleActive() const = 0;
    virtual bool IsRecording() const = 0;
    virtual int64_t GetPositionInSamples() const = 0;
    virtual double GetPositionInSeconds() const = 0;
    virtual double GetPositionInQuarterNotes() const = 0;
    virtual double GetBarStartInQuarterNotes() const = 0;
    virtual double GetCycleStartInQuarterNotes() const = 0;
    virtual double GetCycleEndInQuarterNotes() const = 0;
    // 1: 24 fps, 2: 25, 5: 30 (6 drop frame), 10: 60; 0 otherwise.
    virtual int GetSMPTEFrameRate() const = 0;
    virtual double GetSMPTEOffsetFrames() const = 0;
    virtual ~ITransportInfo() = default;

    int GetTimeSignatureDenominator() const { return GetTimeSigDenominator(); }
};

} // namespace Orlo::Audio::DSP
