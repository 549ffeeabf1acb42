#pragma once

// Stereo streams that a test host changes between blocks, as hosts do: memory moved under the
// same container, interleaved channels, another container class, an output whose clear is still
// pending, and back. Processors that bind the host's streams once must follow every change.

#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/pluginhost/hosted_plugin.h"

namespace Orlo::Test {

class CChangingStreams
{
public:
    enum Shape
    {
        kPlanar,
        kMoved,
        kInterleaved,
        kDynamic,
        kClearPending
    };
    static constexpr int kFrames = 32;

    CChangingStreams()
        : m_planarIn(2, m_planarInStreams, false), m_planarOut(2, m_planarOutStreams, false),
          m_interleavedIn(2, m_interleavedInStreams, false),
          m_interleavedOut(2, m_interleavedOutStreams, false)
    {
        for (int c = 0; c < 2; ++c) {
            m_interleavedInStreams[c].Set(m_interleaved[0].data(), kFrames, c, 2);
            m_interleavedOutStreams[c].Set(m_interleaved[1].data(), kFrames, c, 2);
        }
        m_dynamicIn.GetVector().SetSize(2, true);
        m_dynamicOut.GetVector().SetSize(2, true);
        for (int c = 0; c < 2; ++c) {
            m_dynamicIn.GetVector()[c].SetSize(kFrames);
            m_dynamicOut.GetVector()[c].SetSize(kFrames);
        }
        m_context.samplesCount = kFrames;
    }

    // Points the context at streams of the shape, with value * (channel + 1) in every input
    // sample and -9 in every output sample.
    const Audio::Plugin::AudioProcessContext& Prepare(Shape shape, float value)
    {
        m_shape = shape;
        m_context.inputs = &m_planarIn;
        m_context.outputs = &m_planarOut;
        if (shape == kInterleaved) {
            m_context.inputs = &m_interleavedIn;
            m_context.outputs = &m_interleavedOut;
        } else if (shape == kDynamic) {
            m_context.inputs = &m_dynamicIn;
            m_context.outputs = &m_dynamicOut;
        }
        for (int c = 0; c < 2; ++c) {
            const int set = shape == kMoved ? 1 : 0;
            m_planarInStreams[c].Set(m_planar[set][0].data() + c * kFrames, kFrames);
            m_planarOutStreams[c].Set(m_planar[set][1].data() + c * kFrames, kFrames);
            m_planarOutStreams[c].SetDeferredClearing(shape == kClearPending);
            m_planarOutStreams[c].SetSilent(shape == kClearPending);
        }
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < kFrames; ++k) {
                Sample(0, c, k) = value * float(c + 1);
                Sample(1, c, k) = -9.0f;
            }
        return m_context;
    }

    // Output channel c, frame k of the last prepared shape.
    float Output(int c, int k) { return Sample(1, c, k); }

private:
    float& Sample(int output, int c, int k)
    {
        switch (m_shape) {
        case kMoved:
            return m_planar[1][size_t(output)][size_t(c * kFrames + k)];
        case kInterleaved:
            return m_interleaved[size_t(output)][size_t(2 * k + c)];
        case kDynamic:
            return (output ? m_dynamicOut : m_dynamicIn).GetVector()[c].GetWriteBuffer()[k];
        default:
            return m_planar[0][size_t(output)][size_t(c * kFrames + k)];
        }
    }

    // [memory set][input, output], channels one after another.
    std::vector<float> m_planar[2][2] = {{std::vector<float>(2 * kFrames), std::vector<float>(2 * kFrames)},
                                         {std::vector<float>(2 * kFrames), std::vector<float>(2 * kFrames)}};
    std::vector<float> m_interleaved[2] = {std::vector<float>(2 * kFrames), std::vector<float>(2 * kFrames)};
    Audio::DSP::CAudioStream m_planarInStreams[2], m_planarOutStreams[2];
    Audio::DSP::CAudioStream m_interleavedInStreams[2], m_interleavedOutStreams[2];
    Audio::DSP::CAudioStreams m_planarIn, m_planarOut, m_interleavedIn, m_interleavedOut;
    Audio::DSP::CDynamicAudioStreams m_dynamicIn, m_dynamicOut;
    Audio::Plugin::AudioProcessContext m_context;
    Shape m_shape = kPlanar;
};

// Blocks through every shape and back, each after a different one.
inline constexpr CChangingStreams::Shape kChangingStreamsBlocks[] = {
    CChangingStreams::kPlanar,      CChangingStreams::kMoved,  CChangingStreams::kInterleaved,
    CChangingStreams::kDynamic,     CChangingStreams::kPlanar, CChangingStreams::kClearPending,
    CChangingStreams::kInterleaved, CChangingStreams::kPlanar};

} // namespace Orlo::Test
