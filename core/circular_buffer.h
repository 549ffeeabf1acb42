#pragma once

#include <cassert>
#include <memory>

namespace Orlo::Audio::DSP::Algorithm {

// Float samples whose count is always a power of two, so that any running index wraps into the
// buffer with a mask. The LFO keeps its wave table in one. Sized on the main thread; At and
// Clear are safe on the audio thread.
class CCircularAudioBuffer
{
public:
    // Allocates the requested size (rounded up to a power of two) and clears it.
    explicit CCircularAudioBuffer(int requestedSize);
    CCircularAudioBuffer(const CCircularAudioBuffer&) = delete;
    CCircularAudioBuffer& operator=(const CCircularAudioBuffer&) = delete;
    virtual ~CCircularAudioBuffer();

    // Replaces the samples by an uninitialised array of the requested size rounded up to a power
    // of two of at least 2. A requested size of 0, a negative one or one above 2^30 changes
    // nothing. Returns true on failure, that is when the buffer has no samples afterwards.
    bool Allocate(int requestedSize);
    // Grows only: a size not above the current one changes nothing and returns false. Otherwise
    // the content is lost until Clear; returns true on failure like Allocate.
    bool Resize(int requestedSize);
    // Audio thread.
    void Clear();

    int GetSize() const { return m_size; }
    int GetMask() const { return m_mask; }
    float* GetSamples() { return m_samples.get(); }
    const float* GetSamples() const { return m_samples.get(); }

    // Any index, also a negative one, wraps into the buffer. Needs samples. Audio thread.
    float& At(int index)
    {
        assert(m_samples);
        return m_samples[static_cast<unsigned>(index) & static_cast<unsigned>(m_mask)];
    }
    float At(int index) const
    {
        assert(m_samples);
        return m_samples[static_cast<unsigned>(index) & static_cast<unsigned>(m_mask)];
    }

private:
    std::unique_ptr<float[]> m_samples;
    int m_size = 0;
    int m_mask = 0;
};

} // namespace Orlo::Audio::DSP::Algorithm
