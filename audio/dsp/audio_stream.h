#pragma once

#include <cstdint>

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

private:
    int m_count;
    CAudioStream* m_streams;
    bool m_ownsArray;
};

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
// True when every stream is flagged silent or holds only samples whose magnitude is at most
// threshold (a constant stream must lie strictly below it). True for no streams.
bool AreStreamsSilent(const IConstAudioStreams& streams, float threshold);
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
