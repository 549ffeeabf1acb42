#pragma once

#include <cstdint>

// The audio context the plug-in framework hands to custom-property values that process audio of
// their own (hosted plug-ins among them).
namespace Orlo::Audio::DSP {

// Copied as a whole and compared member by member.
struct AudioInitInfo
{
    double sampleRate = 0.0;
    int32_t maxBlockSize = 0;
    // -1: not known yet.
    int32_t connectedInputsCount = -1;
    int32_t connectedOutputsCount = -1;
    // The buses needed to carry the connected channels.
    int32_t inputBussesCount = 0;
    int32_t outputBussesCount = 0;

    friend bool operator==(const AudioInitInfo&, const AudioInitInfo&) = default;
};

// Offered by values that want the audio context.
class IAudioInit
{
public:
    static constexpr const char* kInterfaceId = "{8A9E5CCD-CA2F-4624-9AB6-BFC70768FEBE}";

    virtual void Init(const AudioInitInfo& info) = 0;
    virtual ~IAudioInit() = default;
};

} // namespace Orlo::Audio::DSP
