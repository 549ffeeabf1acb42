/*
 * Implements float sample streams read and written at a stride, and the block operations on them:
 * copy, add, clear, compare, measure and crossfade. A stride of 0 means one value standing for the
 * whole stream. Silence is a flag next to the samples; raising it queues a clear that
 * DoPendingClear runs at once or, with deferred clearing, later. The operations use the
 * IAudioStream interface, with WritableCount bounding what is written and SourceView what is read;
 * multichannel copy, mix and clear pair up channels and call the single-stream versions.
 */
#include "audio/dsp/audio_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace Orlo::Audio::DSP {

namespace {

const float kZero = 0.0f;

void FillZeros(float* samples, int count, int stride)
{
    if (!samples || count < 1)
        return;
    if (stride == 0) {
        samples[0] = 0.0f;
        return;
    }
    if (stride == 1) {
        std::memset(samples, 0, sizeof(float) * std::size_t(count));
        return;
    }
    for (int k = 0; k < count; ++k)
        samples[std::ptrdiff_t(k) * stride] = 0.0f;
}

// Samples a caller may touch: a constant stream has one value, others their size.
int WritableCount(const IAudioStream& stream, int count)
{
    if (count < 1)
        return 0;
    return stream.GetStride() == 0 ? 1 : std::min(count, stream.GetSize());
}

// A read position that never passes the source: k below limit reads p[k * stride], beyond it 0.
struct SourceView
{
    const float* p;
    int stride;
    int limit; // samples that may be read at the stride

    // A null stream or buffer turns into a constant zero, so a missing channel needs no case of
    // its own. With count 5 and a source of size 3 at stride 2, At reads p[0], p[2] and p[4], then
    // gives 0 twice.
    SourceView(const IAudioStream* stream, int count)
    {
        p = stream ? stream->GetReadBuffer() : nullptr;
        stride = stream ? stream->GetStride() : 0;
        if (!p) {
            p = &kZero;
            stride = 0;
        }
        limit = stride == 0 ? count : std::min(count, stream->GetSize());
    }

    float At(int k) const { return k < limit ? p[std::ptrdiff_t(k) * stride] : 0.0f; }
};

float FlushSubnormal(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // The exponent bits are all zero just for zeros and subnormals, so 1e-40f becomes 0, as does
    // -0.0f. Subnormals can slow arithmetic greatly.
    return (bits & 0x7F800000u) == 0 ? 0.0f : x;
}

} // namespace

// CDynamicAudioStream

CDynamicAudioStream::CDynamicAudioStream(int size, bool deferredClearing)
    : m_deferredClearing(deferredClearing), m_samples(std::max(size, 0))
{
}

CDynamicAudioStream::CDynamicAudioStream(const CDynamicAudioStream& other)
    : IAudioStream(), m_deferredClearing(other.m_deferredClearing), m_samples(other.m_samples),
      m_silent(other.m_silent), m_clearPending(other.m_clearPending)
{
}

// Assignment keeps this object's own deferred-clearing setting, unlike the copy constructor, which
// takes over the other's.
CDynamicAudioStream& CDynamicAudioStream::operator=(const CDynamicAudioStream& other)
{
    if (this != &other) {
        const int count = other.m_samples.GetCount();
        m_samples.SetSize(count, false);
        if (count > 0)
            std::memcpy(m_samples.GetData(), other.m_samples.GetData(), sizeof(float) * std::size_t(count));
        m_silent = other.m_silent;
        m_clearPending = other.m_clearPending;
    }
    return *this;
}

void CDynamicAudioStream::SetSize(int size, bool shrink)
{
    // Growth adds samples that the clear below does not touch, so a silent stream first gives up
    // its flag and has its old samples zeroed.
    if (size > m_samples.GetCount()) {
        SetSilent(false);
        DoPendingClear();
    }
    m_samples.SetSize(size, shrink);
}

void CDynamicAudioStream::Clear()
{
    FillZeros(m_samples.GetData(), m_samples.GetCount(), 1);
    m_clearPending = false;
}

float* CDynamicAudioStream::GetWriteBuffer()
{
    // Leave silence first: its clear must land before the caller writes, not after.
    SetSilent(false);
    DoPendingClear();
    return m_samples.GetData();
}

const float* CDynamicAudioStream::GetReadBuffer() const
{
    // A const read may write: the queued clear has to land before the caller sees old samples.
    DoPendingClear();
    return m_samples.GetData();
}

void CDynamicAudioStream::SetSilent(bool silent)
{
    if (silent == m_silent)
        return;
    m_silent = silent;
    // A change either way queues a clear, so samples left under the flag do not come back when
    // silence ends.
    m_clearPending = true;
    if (!m_deferredClearing)
        DoPendingClear();
}

void CDynamicAudioStream::DoPendingClear() const
{
    if (!m_clearPending)
        return;
    FillZeros(m_samples.GetData(), m_samples.GetCount(), 1);
    m_clearPending = false;
}

// CAudioStream

CAudioStream::CAudioStream(float* samples, int size, int offset, int stride, bool owns)
    : m_samples(samples), m_offset(offset), m_size(size), m_stride(stride), m_owns(owns)
{
}

CAudioStream::CAudioStream(const CAudioStream& other)
    : IAudioStream(), m_samples(other.m_samples), m_offset(other.m_offset), m_size(other.m_size),
      m_stride(other.m_stride), m_owns(other.m_owns), m_silent(other.m_silent),
      m_clearPending(other.m_clearPending), m_deferredClearing(other.m_deferredClearing)
{
    // A borrowed buffer is shared by the copy; an owned one must be duplicated, or both objects
    // would delete it.
    if (!other.m_owns || !other.m_samples)
        return;
    // Copy only what the source reads: up to its last sample at the stride, or its one value
    // when the stride is 0 (offset + stride * size would read past a constant stream).
    std::size_t span = std::size_t(std::max(m_offset, 0));
    // Offset 2, size 4 and stride 2 give 2 + 3 * 2 + 1 = 9 floats.
    if (m_stride == 0)
        span += 1;
    else if (m_size > 0)
        span += std::size_t(m_size - 1) * std::size_t(m_stride) + 1;
    auto copy = std::make_unique<float[]>(std::max<std::size_t>(span, 1));
    std::copy(other.m_samples, other.m_samples + span, copy.get());
    m_samples = copy.release();
}

CAudioStream& CAudioStream::operator=(const CAudioStream& other)
{
    if (this != &other) {
        // The copy is made before anything changes, so a failed allocation leaves this stream
        // intact; after the swaps its destructor frees the old samples if they were owned.
        CAudioStream copy(other);
        std::swap(m_samples, copy.m_samples);
        std::swap(m_offset, copy.m_offset);
        std::swap(m_size, copy.m_size);
        std::swap(m_stride, copy.m_stride);
        std::swap(m_owns, copy.m_owns);
        std::swap(m_silent, copy.m_silent);
        std::swap(m_clearPending, copy.m_clearPending);
        std::swap(m_deferredClearing, copy.m_deferredClearing);
    }
    return *this;
}

CAudioStream::~CAudioStream()
{
    Release();
}

void CAudioStream::Release()
{
    if (m_owns)
        delete[] m_samples;
    m_samples = nullptr;
    m_offset = 0;
    m_size = 0;
    m_stride = 1;
    m_owns = false;
    m_silent = false;
    m_clearPending = false;
}

void CAudioStream::Set(float* samples, int size, int offset, int stride)
{
    // Frees an owned buffer, so samples must not point into it, and leaves m_owns false: the new
    // buffer is borrowed and the caller must keep it alive.
    Release();
    m_samples = samples;
    m_size = size;
    m_offset = offset;
    m_stride = stride;
}

void CAudioStream::SetSilent(bool silent)
{
    if (silent == m_silent)
        return;
    m_silent = silent;
    if (!silent)
        return;
    m_clearPending = true;
    if (!m_deferredClearing)
        DoPendingClear();
}

void CAudioStream::DoPendingClear() const
{
    if (!m_clearPending)
        return;
    m_clearPending = false;
    if (m_samples)
        FillZeros(m_samples + m_offset, m_stride == 0 ? 1 : m_size, m_stride);
}

// CAudioStreams

CAudioStreams::CAudioStreams(int count, CAudioStream* streams, bool ownsArray)
    : m_count(count), m_streams(streams), m_ownsArray(ownsArray)
{
}

CAudioStreams::~CAudioStreams()
{
    if (m_ownsArray)
        delete[] m_streams;
}

// The cast result is kept together with the container and its dynamic type. Null, or a container
// that is not a CAudioStreams, gives null.
const CAudioStreams* CAudioStreamsBinding::Rebind(const IConstAudioStreams* streams)
{
    m_container = streams;
    m_type = streams ? &typeid(*streams) : nullptr;
    m_bound = dynamic_cast<const CAudioStreams*>(streams);
    return m_bound;
}

// Operations

void CopyStream(const IAudioStream& source, IAudioStream& destination, int count)
{
    if (&source == &destination)
        return;
    // The usual block first, with the fewest stream calls: two plain buffers with room for it.
    if (count > 0 && !source.IsSilent() && source.GetStride() == 1 && destination.GetStride() == 1 &&
        source.GetSize() >= count && destination.GetSize() >= count) {
        if (const float* p = source.GetReadBuffer()) {
            if (p == destination.GetReadBuffer())
                return;
            if (float* out = destination.GetWriteBuffer())
                std::memmove(out, p, sizeof(float) * std::size_t(count));
            return;
        }
    }
    if (source.GetReadBuffer() == destination.GetReadBuffer() && source.GetStride() == destination.GetStride())
        return;
    // Silence is passed on as a flag only if count covers the destination exactly, because the
    // flag speaks for the whole stream.
    if (source.GetSize() >= count && destination.GetSize() == count && source.IsSilent()) {
        destination.SetSilent(true);
        return;
    }
    const float* p = source.GetReadBuffer();
    const int ps = source.GetStride();
    const int os = destination.GetStride();
    const int n = WritableCount(destination, count);
    float* out = destination.GetWriteBuffer();
    if (!out || (p == out && ps == os) || n < 1)
        return;
    // The view pads with zeros: a source of 3 samples copied with count 5 into 5 places gives 3
    // values and 2 zeros.
    const SourceView src(p ? &source : nullptr, n);
    if (src.stride == 1 && os == 1 && src.limit == n) {
        std::memmove(out, src.p, sizeof(float) * std::size_t(n));
        return;
    }
    for (int k = 0; k < n; ++k)
        out[std::ptrdiff_t(k) * os] = src.At(k);
}

void AddStream(const IAudioStream& source, IAudioStream& destination, int count)
{
    // Returning before GetWriteBuffer matters, since asking for that buffer can end the
    // destination's silence for nothing.
    if (source.IsSilent() || count < 1)
        return;
    const int n = WritableCount(destination, count);
    if (!source.GetReadBuffer() || n < 1)
        return;
    float* out = destination.GetWriteBuffer();
    if (!out)
        return;
    const SourceView src(&source, n);
    const int os = destination.GetStride();
    const int direct = src.limit;
    int k = 0;
    if (src.stride == 1 && os == 1) {
        // Takes four samples a turn and leaves the rest to the loop below: of 10 samples, 8 and 9
        // are added there.
        for (; k + 4 <= direct; k += 4) {
            out[k] += src.p[k];
            out[k + 1] += src.p[k + 1];
            out[k + 2] += src.p[k + 2];
            out[k + 3] += src.p[k + 3];
        }
    }
    for (; k < direct; ++k)
        out[std::ptrdiff_t(k) * os] += src.p[std::ptrdiff_t(k) * src.stride];
}

void ClearStream(IAudioStream& stream, int count)
{
    // Clearing exactly the whole stream needs the flag alone. With size 512 and count 128 the flag
    // would claim too much, so 128 zeros are written.
    if (count == stream.GetSize()) {
        stream.SetSilent(true);
        return;
    }
    const int n = WritableCount(stream, count);
    if (n < 1)
        return;
    FillZeros(stream.GetWriteBuffer(), n, stream.GetStride());
}

// Unlike ClearStream, writes the zeros even if the stream is already flagged silent. The flag
// comes last because GetWriteBuffer can drop it.
void ZeroStream(IAudioStream& stream)
{
    const int n = WritableCount(stream, stream.GetSize());
    if (n > 0)
        FillZeros(stream.GetWriteBuffer(), n, stream.GetStride());
    stream.SetSilent(true);
}

void CopyStreams(const IConstAudioStreams& sources, IAudioStreams& destinations, int count)
{
    // Destinations past the last pair repeat its source: one source and two destinations give both
    // channels source 0. Surplus sources are ignored, and with no source the destinations stay
    // untouched.
    const int n = std::min(sources.GetCount(), destinations.GetCount());
    if (n < 1)
        return;
    for (int i = 0; i < destinations.GetCount(); ++i)
        CopyStream(*sources.GetAt(std::min(i, n - 1)), *destinations.GetAt(i), count);
}

// Extra destinations are cleared instead of repeating the last source, so without sources every
// destination is cleared.
void CopyStreamsOrSilence(const IConstAudioStreams& sources, IAudioStreams& destinations, int count)
{
    const int n = std::min(sources.GetCount(), destinations.GetCount());
    for (int i = 0; i < destinations.GetCount(); ++i) {
        if (i < n)
            CopyStream(*sources.GetAt(i), *destinations.GetAt(i), count);
        else
            ClearStream(*destinations.GetAt(i), count);
    }
}

void MixStreams(const IConstAudioStreams& sources, IAudioStreams& destinations, int count)
{
    // Pairs channels as CopyStreams does, so a mono source is added to both sides of a stereo
    // destination.
    const int n = std::min(sources.GetCount(), destinations.GetCount());
    if (count < 1 || n < 1)
        return;
    for (int i = 0; i < destinations.GetCount(); ++i)
        AddStream(*sources.GetAt(std::min(i, n - 1)), *destinations.GetAt(i), count);
}

void ClearStreams(IAudioStreams& streams, int count)
{
    for (int i = 0; i < streams.GetCount(); ++i)
        ClearStream(*streams.GetAt(i), count);
}

void ZeroStreams(IAudioStreams& streams)
{
    for (int i = 0; i < streams.GetCount(); ++i)
        ZeroStream(*streams.GetAt(i));
}

namespace {

int NonSilentLength(const IAudioStream& stream, float threshold)
{
    if (stream.IsSilent())
        return 0;
    int n = stream.GetSize();
    const float* p = stream.GetReadBuffer();
    const int stride = stream.GetStride();
    if (!p || n <= 0)
        return 0;
    if (stride == 0)
        return std::fabs(p[0]) < threshold ? 0 : n;
    // Walks back from the end, so quiet samples between loud ones still count: 0.5, 0, 0.2, 0 with
    // threshold 0.1 gives 3. A NaN fails the comparison and counts as sound.
    while (n > 0 && std::fabs(p[std::ptrdiff_t(n - 1) * stride]) <= threshold)
        --n;
    return n;
}

} // namespace

bool AreStreamsSilent(const IConstAudioStreams& streams, float threshold)
{
    for (int i = 0; i < streams.GetCount(); ++i) {
        if (!IsStreamSilent(*streams.GetAt(i), threshold))
            return false;
    }
    return true;
}

// The channel that sounds longest decides; no channels give 0.
int GetNonSilentLength(const IConstAudioStreams& streams, float threshold)
{
    int length = 0;
    for (int i = 0; i < streams.GetCount(); ++i)
        length = std::max(length, NonSilentLength(*streams.GetAt(i), threshold));
    return length;
}

bool StreamsEqual(const IAudioStream& a, const IAudioStream& b, int64_t count)
{
    const int64_t sizeA = a.GetSize();
    const int64_t sizeB = b.GetSize();
    // A negative count asks for the longer stream's full size, so streams of different sizes then
    // compare unequal.
    if (count < 0)
        count = std::max(sizeA, sizeB);
    // A count that only one stream can supply means a difference: sizes 100 and 80 differ at count
    // 90, while at 70 the first 70 samples decide.
    if ((sizeA < count) != (sizeB < count))
        return false;
    count = std::min({count, sizeA, sizeB});
    const float* pa = a.GetReadBuffer();
    const float* pb = b.GetReadBuffer();
    const int sa = a.GetStride();
    const int sb = b.GetStride();
    if ((pa == pb && sa == sb) || !pa || !pb)
        return true;
    for (int64_t k = 0; k < count; ++k) {
        if (pa[k * sa] != pb[k * sb])
            return false;
    }
    return true;
}

namespace {

// Shared loop of the crossfades: every destination restarts from the stored gain, which moves by
// step per sample within [0, 1]; mix(x, y, g) gives the sample from source a's x and b's y.
// All destinations follow the same gain trajectory, so it is worked out once per chunk of
// samples (the recurrence is serial) and the channel loops then run without it.
template <class Mix>
bool Crossfade(const IConstAudioStreams& a, const IConstAudioStreams& b, IAudioStreams& destinations, int count,
               float& gain, float step, int limit, Mix mix)
{
    int n = destinations.GetCount();
    if (limit >= 0)
        n = std::min(n, limit);
    // With nothing to write, the gain stays where it is.
    if (n <= 0)
        return gain > 0.0f && gain < 1.0f;

    constexpr int kChunk = 256;
    float gains[kChunk];
    float g = gain;
    for (int first = 0; first < count; first += kChunk) {
        const int chunk = std::min(kChunk, count - first);
        for (int k = 0; k < chunk; ++k) {
            // The gain is stored before it moves, so the first sample uses the caller's value: 0.5
            // with step 0.25 gives 0.5, 0.75, 1, 1.
            gains[k] = g;
            g = std::min(std::max(g + step, 0.0f), 1.0f);
        }
        for (int i = 0; i < n; ++i) {
            IAudioStream& destination = *destinations.GetAt(i);
            const int samples = WritableCount(destination, count);
            const int end = std::min(samples, first + chunk);
            // A shorter destination drops out of later chunks, while the gain goes on over the
            // full count.
            if (end <= first)
                continue;
            float* out = destination.GetWriteBuffer();
            if (!out)
                continue;
            // A channel that a source lacks is mixed as silence, so the other source fades to or
            // from zero.
            const SourceView sa(i < a.GetCount() ? a.GetAt(i) : nullptr, samples);
            const SourceView sb(i < b.GetCount() ? b.GetAt(i) : nullptr, samples);
            const std::ptrdiff_t os = destination.GetStride();
            if (sa.limit >= end && sb.limit >= end) {
                const std::ptrdiff_t as = sa.stride;
                const std::ptrdiff_t bs = sb.stride;
                if (os == 1 && as == 1 && bs == 1) {
                    for (int k = first; k < end; ++k)
                        out[k] = FlushSubnormal(mix(sa.p[k], sb.p[k], gains[k - first]));
                } else {
                    for (int k = first; k < end; ++k)
                        out[k * os] = FlushSubnormal(mix(sa.p[k * as], sb.p[k * bs], gains[k - first]));
                }
            } else {
                for (int k = first; k < end; ++k)
                    out[k * os] = FlushSubnormal(mix(sa.At(k), sb.At(k), gains[k - first]));
            }
        }
    }
    // Handed back so the next block continues from here. The result is true while the fade is
    // between its ends, so 0 and 1 both give false.
    gain = g;
    return gain > 0.0f && gain < 1.0f;
}

} // namespace

// Linear fade from a to b: gain 0 gives a, 1 gives b, and 0.25 between samples 2 and 6 gives 3.
bool CrossfadeStreams(const IConstAudioStreams& a, const IConstAudioStreams& b, IAudioStreams& destinations,
                      int count, float& gain, float step, int limit)
{
    return Crossfade(a, b, destinations, count, gain, step, limit,
                     [](float x, float y, float g) { return x + g * (y - x); });
}

// The dry part falls with the square of the gain: 0.5 gives half the wet plus three quarters of
// the dry signal, and the ends are dry alone and wet alone.
bool CrossfadeStreamsWetDry(const IConstAudioStreams& dry, const IConstAudioStreams& wet,
                            IAudioStreams& destinations, int count, float& gain, float step, int limit)
{
    return Crossfade(dry, wet, destinations, count, gain, step, limit,
                     [](float x, float y, float g) { return g * y + (1.0f - g * g) * x; });
}

} // namespace Orlo::Audio::DSP
