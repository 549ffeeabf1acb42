#pragma once

#include "audio/dsp/io_configuration.h"

// The buses of a filter's I/O configuration as the component announces and binds them.
namespace OrloExt::VST3Plugin::Detail {

// A configuration that lists no buses counts as one bus of all its channels per direction.
inline int BusCount(const Orlo::Audio::DSP::IIOConfiguration* configuration, bool input)
{
    if (!configuration)
        return 0;
    const auto& buses = input ? configuration->GetInputBuses() : configuration->GetOutputBuses();
    if (buses.GetCount() > 0)
        return buses.GetCount();
    return (input ? configuration->GetInputs().GetCount() : configuration->GetOutputs().GetCount()) > 0 ? 1 : 0;
}

inline int BusChannels(const Orlo::Audio::DSP::IIOConfiguration* configuration, bool input, int bus)
{
    if (!configuration)
        return 0;
    const auto& buses = input ? configuration->GetInputBuses() : configuration->GetOutputBuses();
    if (buses.GetCount() > 0)
        return bus < buses.GetCount() ? buses.GetAt(bus)->GetChannelCount() : 0;
    return bus == 0 ? (input ? configuration->GetInputs().GetCount() : configuration->GetOutputs().GetCount()) : 0;
}

inline int TotalChannels(const Orlo::Audio::DSP::IIOConfiguration* configuration, bool input)
{
    if (!configuration)
        return 0;
    return input ? configuration->GetInputs().GetCount() : configuration->GetOutputs().GetCount();
}

} // namespace OrloExt::VST3Plugin::Detail
