#pragma once

#include <memory>
#include <vector>

#include "audio/pluginhost/hosted_plugin.h"
#include "core/circular_buffer.h"

namespace Orlo::Audio::PluginHost {

// One channel's dry input, kept for as long as the plug-in's latency so that a host-side bypass
// stays in time with the processed signal.
struct BypassDelayLine
{
    DSP::Algorithm::CCircularAudioBuffer buffer{0};
    int writeIndex = 0;
    int delay = 0;
    // The buffer holds only zeros.
    bool cleared = true;

    void Clear();
};

// The delay lines a processor uses to bypass a plug-in that cannot bypass itself: while the
// plug-in processes, Feed records the dry input; while bypassed, ProcessBypassed outputs it
// delayed by the latency. Sized in Configure and SetDelay; the per-block calls allocate nothing
// as long as the latency does not change. One thread (the audio thread) at a time.
class BypassDelayLines
{
public:
    // Latencies beyond this are taken as this (about 87 s at 48 kHz).
    static constexpr int kMaxDelay = 1 << 22;

    // channels below 0 keeps the current lines. Clears every line.
    void Configure(int minimumLength, int channels);
    // Every line delays by latency (0 below 0, capped at kMaxDelay); lines grow to fit it.
    void SetDelay(int latency);
    // Every line's buffer becomes the power of two (2 at least) that holds the larger of length,
    // the minimum length and its delay; a resized buffer is cleared.
    void SetLengths(int length);
    void ClearAll();
    // Records the block's dry input.
    void Feed(const Plugin::AudioProcessContext& context);
    // Writes the delayed dry input to the outputs; without inputs, plays out what the lines hold.
    void ProcessBypassed(const Plugin::AudioProcessContext& context);

    int GetLinesCount() const { return int(m_lines.size()); }
    const BypassDelayLine& GetLine(int index) const { return *m_lines[size_t(index)]; }
    int GetMinimumLength() const { return m_minimumLength; }

private:
    // Delays one block through line; a null input feeds silence.
    static void Delay(BypassDelayLine& line, const DSP::IAudioStream* input, DSP::IAudioStream& output,
                      int samplesCount);

    std::vector<std::unique_ptr<BypassDelayLine>> m_lines;
    int m_minimumLength = 0;
    bool m_cappedTold = false; // a plug-in may report its latency on every block
};

} // namespace Orlo::Audio::PluginHost
