#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "core/collections.h"
#include "core/dynamic_vector.h"

namespace Orlo::Audio::DSP {

// One channel of 32-bit float samples. Sample k is buffer[k * stride]; with stride 0 one value
// stands for every sample. Silent means the samples are zeros; a stream may defer writing those
// zeros until someone reads or writes its buffer. A stream belongs to the thread that processes
// the block. Audio thread.
class IAudioStream
{
public:
    // First sample, for writing: a pending clear is done first and the stream stops being silent.
    virtual float* GetWriteBuffer() = 0;
    // First sample, for reading: a pending clear is done first; the silent flag stays.
    virtual const float* GetReadBuffer() const = 0;
    virtual int GetSize() const = 0;
    virtual int GetStride() const = 0;
    virtual bool IsSilent() const = 0;
    virtual void SetSilent(bool silent) = 0;
    virtual ~IAudioStream() = default;
};

using IConstAudioStreams = Containers::IConstVector<IAudioStream>;
using IAudioStreams = Containers::IVector<IAudioStream>;

// A silent channel: one value (0.0) standing for size samples.
class CEmptyStream final : public IAudioStream
{
public:
    explicit CEmptyStream(int size = 0) : m_size(size) {}

    void SetSize(int size) { m_size = size; }

    // IAudioStream
    float* GetWriteBuffer() override { return &m_value; }
    const float* GetReadBuffer() const override { return &m_value; }
    int GetSize() const override { return m_size; }
    int GetStride() const override { return 0; }
    bool IsSilent() const override { return m_value == 0.0f; }
    void SetSilent(bool silent) override
    {
        if (silent)
            m_value = 0.0f;
    }

private:
    float m_value = 0.0f;
    int m_size;
};

// count silent channels that all share one embedded CEmptyStream; allocates nothing, so it may
// live on the audio thread's stack.
class CEmptyStreams final : public virtual IAudioStreams, public virtual Containers::IConstCount
{
public:
    explicit CEmptyStreams(int count = 0, int size = 0) : m_stream(size), m_count(count) {}

    void SetCount(int count) { m_count = count; }
    void SetSize(int size) { m_stream.SetSize(size); }

    // IConstCount
    int GetCount() const override { return m_count; }

    // IConstVector, IVector: every index answers the shared stream.
    const IAudioStream* GetAt(int) const override { return &m_stream; }
    IAudioStream* GetAt(int) override { return &m_stream; }

private:
    CEmptyStream m_stream;
    int m_count;
};

// A stream owning its samples, stride 1. Sized outside the audio thread.
class CDynamicAudioStream final : public IAudioStream
{
public:
    explicit CDynamicAudioStream(int size = 0, bool deferredClearing = false);
    CDynamicAudioStream(const CDynamicAudioStream& other);
    // Copies the samples and both flags; allocates only when other is longer.
    CDynamicAudioStream& operator=(const CDynamicAudioStream& other);

    // Growing first makes the stream not silent (zero-filling it when it was); contents kept.
    void SetSize(int size, bool shrink = false);
    // Zeros over the whole buffer; drops a pending clear; the flag stays.
    void Clear();
    // When set, becoming silent zero-fills at the next buffer access instead of at once.
    void SetDeferredClearing(bool deferred) { m_deferredClearing = deferred; }

    // IAudioStream
    float* GetWriteBuffer() override;
    const float* GetReadBuffer() const override;
    int GetSize() const override { return m_samples.GetCount(); }
    int GetStride() const override { return 1; }
    bool IsSilent() const override { return m_silent; }
    void SetSilent(bool silent) override;

private:
    void DoPendingClear() const;

    bool m_deferredClearing;
    mutable Core::TDynamicVector<float, Core::CStepGrowthStrategy, Core::TMemoryCopier> m_samples;
    bool m_silent = false;
    mutable bool m_clearPending = false;
};

// A view on float memory it may own: host channels, channels of an interleaved block (offset k,
// stride c), or owned samples. The destructor frees owned samples.
class CAudioStream final : public IAudioStream
{
public:
    CAudioStream() = default;
    // owns: samples came from new float[] and this stream deletes them.
    CAudioStream(float* samples, int size, int offset = 0, int stride = 1, bool owns = false);
    // Shares the pointer, unless the source owns its samples: then copies the samples this
    // stream reads (a constant stream has one) into a buffer of its own.
    CAudioStream(const CAudioStream& other);
    // As the copy constructor; what this stream owned is freed.
    CAudioStream& operator=(const CAudioStream& other);
    ~CAudioStream() override;

    // Points the stream at other memory (not owned), as a host block wrapper does each block.
    void Set(float* samples, int size, int offset = 0, int stride = 1);
    void SetDeferredClearing(bool deferred) { m_deferredClearing = deferred; }
    bool OwnsSamples() const { return m_owns; }

    // IAudioStream. Inline: hosts resolve these per channel and block.
    float* GetWriteBuffer() override
    {
        if (m_clearPending)
            DoPendingClear();
        m_silent = false;
        return m_samples ? m_samples + m_offset : nullptr;
    }
    const float* GetReadBuffer() const override
    {
        if (m_clearPending)
            DoPendingClear();
        return m_samples ? m_samples + m_offset : nullptr;
    }
    int GetSize() const override { return m_size; }
    int GetStride() const override { return m_stride; }
    bool IsSilent() const override { return m_silent; }
    void SetSilent(bool silent) override;

    // What a host hands a plug-in in place: the first sample when count samples lie one after
    // another with no clear pending, else null (then the buffer calls above are the way). For
    // reading, a silent stream answers null as well; for writing, the stream stops being silent.
    const float* GetPlainReadBuffer(int count) const
    {
        const bool plain = (m_stride == 1) & (m_size >= count) & !m_clearPending & !m_silent;
        return plain && m_samples ? m_samples + m_offset : nullptr;
    }
    float* GetPlainWriteBuffer(int count)
    {
        if (!((m_stride == 1) & (m_size >= count) & !m_clearPending) || !m_samples)
            return nullptr;
        m_silent = false;
        return m_samples + m_offset;
    }

private:
    void DoPendingClear() const;
    void Release();

    float* m_samples = nullptr;
    int m_offset = 0;
    int m_size = 0;
    int m_stride = 1;
    bool m_owns = false;
    bool m_silent = false;
    mutable bool m_clearPending = false;
    bool m_deferredClearing = false;
};

// A vector over an array of CAudioStream given at construction.
class CAudioStreams final : public virtual IAudioStreams, public virtual Containers::IConstCount
{
public:
    // ownsArray: streams came from new CAudioStream[count] and this vector deletes them.
    CAudioStreams(int count, CAudioStream* streams, bool ownsArray);
    CAudioStreams(const CAudioStreams&) = delete;
    CAudioStreams& operator=(const CAudioStreams&) = delete;
    ~CAudioStreams() override;

    // IConstCount
    int GetCount() const override { return m_streams ? m_count : 0; }

    // IConstVector, IVector: index below the count.
    const IAudioStream* GetAt(int index) const override { return &m_streams[index]; }
    IAudioStream* GetAt(int index) override { return &m_streams[index]; }

    // The same streams as their own class: calls on them need no virtual dispatch.
    const CAudioStream& GetStream(int index) const { return m_streams[index]; }
    CAudioStream& GetStream(int index) { return m_streams[index]; }

private:
    int m_count;
    CAudioStream* m_streams;
    bool m_ownsArray;
};

// Resolves a host's stream container once instead of at every block: when it is a CAudioStreams,
// the block reaches its streams through inline calls rather than a virtual call per channel. A
// container at another address or of another class is resolved again. Audio thread.
class CAudioStreamsBinding
{
public:
    // The container as CAudioStreams; null when it is null or of another class.
    const CAudioStreams* Bind(const IConstAudioStreams* streams)
    {
        if (streams == m_container && streams && &typeid(*streams) == m_type)
            return m_bound;
        return Rebind(streams);
    }

private:
    const CAudioStreams* Rebind(const IConstAudioStreams* streams);

    const IConstAudioStreams* m_container = nullptr;
    const std::type_info* m_type = nullptr;
    const CAudioStreams* m_bound = nullptr;
};

// One face of a container for per-block code written once for both kinds: VirtualStreams reaches
// any container through virtual calls, BoundStreams a CAudioStreams inline. At gives the stream
// for writing too (hosts hand their output containers as const).
struct VirtualStreams
{
    const IConstAudioStreams* container;
    int GetCount() const { return container ? container->GetCount() : 0; }
    IAudioStream* At(int index) const { return const_cast<IAudioStream*>(container->GetAt(index)); }
};
struct BoundStreams
{
    const CAudioStreams* container;
    int GetCount() const { return container ? container->GetCount() : 0; }
    CAudioStream* At(int index) const { return const_cast<CAudioStream*>(&container->GetStream(index)); }
};

// Stores only a change: channel pointers handed to a plug-in rarely change between blocks, and an
// unchanged one is then only read, not written again before the plug-in reads it.
template <class T> void StoreIfChanged(T& slot, T value)
{
    if (slot != value)
        slot = value;
}

// Points a plug-in's channel pointers at the host's streams in place: inputCount inputs and
// outputCount outputs, each a plain stream of count samples (a container may be null when its
// count is 0). False when one is not, or a container has too few; pointers already set stay
// set, and outputs taken stopped being silent.
inline bool BindInPlace(const CAudioStreams* inputs, int inputCount, float** in, const CAudioStreams* outputs,
                        int outputCount, float** out, int count)
{
    if ((inputCount > 0 && (!inputs || inputs->GetCount() < inputCount)) ||
        (outputCount > 0 && (!outputs || outputs->GetCount() < outputCount)))
        return false;
    for (int j = 0; j < inputCount; ++j) {
        const float* samples = inputs->GetStream(j).GetPlainReadBuffer(count);
        if (!samples)
            return false;
        StoreIfChanged(in[j], const_cast<float*>(samples));
    }
    for (int j = 0; j < outputCount; ++j) {
        float* samples = const_cast<CAudioStream&>(outputs->GetStream(j)).GetPlainWriteBuffer(count);
        if (!samples)
            return false;
        StoreIfChanged(out[j], samples);
    }
    return true;
}

// A vector of streams that owns them; the count is set through GetVector().SetSize outside the
// audio thread.
using CDynamicAudioStreams = CoreUtilities::TDynamicCollection<CDynamicAudioStream, IAudioStream>;

// Stream operations. None allocates; silence travels as a flag wherever a whole stream would be
// zeroed. Audio thread.

// Copies count samples; a silent source long enough into a destination of exactly count samples
// only flags it silent. A constant destination (stride 0) takes one value.
void CopyStream(const IAudioStream& source, IAudioStream& destination, int count);
// destination[k] += source[k] for k < count; nothing when the source is silent.
void AddStream(const IAudioStream& source, IAudioStream& destination, int count);
// A count equal to the size flags the stream silent; otherwise zeros go into the first count
// samples.
void ClearStream(IAudioStream& stream, int count);
// Zeros into every sample, then flags the stream silent.
void ZeroStream(IAudioStream& stream);
// Destinations beyond the sources take the last source.
void CopyStreams(const IConstAudioStreams& sources, IAudioStreams& destinations, int count);
// Destinations beyond the sources are cleared over count samples.
void CopyStreamsOrSilence(const IConstAudioStreams& sources, IAudioStreams& destinations, int count);
// Adds; destinations beyond the sources take the last source added.
void MixStreams(const IConstAudioStreams& sources, IAudioStreams& destinations, int count);
void ClearStreams(IAudioStreams& streams, int count);
void ZeroStreams(IAudioStreams& streams);
// The silence rule of one stream: flagged silent, or holding only samples whose magnitude is at
// most threshold (a constant stream must lie strictly below it). NaN is never silent: a block of
// NaN must reach the filter, not be skipped. Stream: IAudioStream or the final CAudioStream,
// whose calls then need no virtual dispatch.
template <class Stream> bool IsStreamSilent(const Stream& stream, float threshold)
{
    if (stream.IsSilent())
        return true;
    const float* p = stream.GetReadBuffer();
    const int size = stream.GetSize();
    const int stride = stream.GetStride();
    if (stride == 0)
        return size == 0 || !p || threshold > std::fabs(p[0]);
    if (!p)
        return true;
    for (int k = 0; k < size; ++k) {
        if (!(std::fabs(p[std::ptrdiff_t(k) * stride]) <= threshold))
            return false;
    }
    return true;
}
// True when every stream is silent by that rule. True for no streams.
bool AreStreamsSilent(const IConstAudioStreams& streams, float threshold);
// The same over an array of concrete streams (a format adapter's own), called every block.
inline bool AreStreamsSilent(const CAudioStream* streams, int count, float threshold)
{
    for (int i = 0; i < count; ++i) {
        if (!IsStreamSilent(streams[i], threshold))
            return false;
    }
    return true;
}
// 1 + the index of the last sample above threshold, over all streams; 0 when all are silent.
int GetNonSilentLength(const IConstAudioStreams& streams, float threshold);
// Compares count samples (negative: the larger size); a stream shorter than count only on one
// side differs.
bool StreamsEqual(const IAudioStream& a, const IAudioStream& b, int64_t count);
// destination = a + gain * (b - a), gain moving by step per sample within [0, 1]; every
// destination starts from the stored gain, which then becomes the final one. Missing sources
// are silence; limit >= 0 caps the destinations. True while the fade goes on.
bool CrossfadeStreams(const IConstAudioStreams& a, const IConstAudioStreams& b, IAudioStreams& destinations,
                      int count, float& gain, float step, int limit = -1);
// The bypass law: destination = gain * wet + (1 - gain * gain) * dry, otherwise as
// CrossfadeStreams.
bool CrossfadeStreamsWetDry(const IConstAudioStreams& dry, const IConstAudioStreams& wet,
                            IAudioStreams& destinations, int count, float& gain, float step, int limit = -1);

} // namespace Orlo::Audio::DSP
