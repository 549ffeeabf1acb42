#include "core/circular_buffer.h"

#include <algorithm>
#include <new>

namespace Orlo::Audio::DSP::Algorithm {

namespace {

// The largest power of two an int holds; larger requests are refused.
constexpr int kMaxSize = 1 << 30;

} // namespace

CCircularAudioBuffer::CCircularAudioBuffer(int requestedSize)
{
    Allocate(requestedSize);
    Clear();
}

CCircularAudioBuffer::~CCircularAudioBuffer() = default;

bool CCircularAudioBuffer::Allocate(int requestedSize)
{
    if (requestedSize == 0)
        return false;
    if (requestedSize < 0 || requestedSize > kMaxSize)
        return !m_samples;
    // Replacing the array frees the previous one, so a second Allocate cannot leak it.
    m_samples.reset();
    m_size = 0;
    m_mask = 0;

    int size = 2;
    while (size < requestedSize)
        size *= 2;
    m_samples.reset(new (std::nothrow) float[static_cast<std::size_t>(size)]);
    if (!m_samples)
        return true;
    m_size = size;
    m_mask = size - 1;
    return false;
}

bool CCircularAudioBuffer::Resize(int requestedSize)
{
    if (requestedSize <= m_size)
        return false;
    return Allocate(requestedSize);
}

void CCircularAudioBuffer::Clear()
{
    if (m_samples)
        std::fill_n(m_samples.get(), m_size, 0.0f);
}

} // namespace Orlo::Audio::DSP::Algorithm
