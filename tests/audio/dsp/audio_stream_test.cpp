/*
 * Exercises single-channel audio streams and the free functions that clear, copy, mix, compare and
 * crossfade them. A stream finds its samples by buffer, size, offset and stride and carries a
 * silence flag beside them; with deferred clearing, the zeros are written only at the next buffer
 * access. The tests therefore check the flag and the raw host memory separately, and the order of
 * accesses matters. Channels supplies ready-made containers for the multi-channel functions, while
 * Read gathers a stream's samples through its stride. The last test repeats the main operations
 * under an allocation guard.
 */
#include "audio/dsp/audio_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/allocation_guard.h"

using namespace Orlo::Audio::DSP;

namespace {

// A vector of views over caller-owned buffers, one per channel.
struct Channels
{
    explicit Channels(std::vector<std::vector<float>> data) : buffers(std::move(data))
    {
        streams = new CAudioStream[buffers.size()];
        // Each stream keeps a raw pointer into its buffer, so resizing an inner vector after this
        // point would leave the stream dangling.
        for (std::size_t i = 0; i < buffers.size(); ++i)
            streams[i].Set(buffers[i].data(), int(buffers[i].size()));
        // The final true hands the stream array to the container. Nothing in Channels deletes it,
        // whereas tests that pass false keep their streams on the stack or in another owner.
        vector = std::make_unique<CAudioStreams>(int(buffers.size()), streams, true);
    }
    CAudioStream& operator[](int i) { return streams[i]; }
    std::vector<std::vector<float>> buffers;
    CAudioStream* streams;
    // Declared last and so destroyed first, while the buffers its streams point into still exist.
    std::unique_ptr<CAudioStreams> vector;
};

// Sample k lies k * stride floats behind the read buffer, so a stride of 2 steps over the other
// channel and a stride of 0 repeats one value. Fetching the read buffer also carries out a pending
// clear, so a test that wants the untouched memory must look at it before calling this.
std::vector<float> Read(const IAudioStream& s)
{
    std::vector<float> out;
    const float* p = s.GetReadBuffer();
    for (int k = 0; k < s.GetSize(); ++k)
        out.push_back(p[std::ptrdiff_t(k) * s.GetStride()]);
    return out;
}

} // namespace

TEST(AudioStream, ClearStreamFlagsAFullLengthHostStreamAndZeroesIt)
{
    std::vector<float> host(64, 0.5f);
    CAudioStream stream(host.data(), 64);
    // The count covers the whole stream, so the flag can be set; without deferred clearing the
    // host's floats are zeroed right away as well.
    ClearStream(stream, 64);
    EXPECT_TRUE(stream.IsSilent());
    EXPECT_EQ(host, std::vector<float>(64, 0.0f));

    std::vector<float> other(64, 0.5f);
    CAudioStream partial(other.data(), 64);
    // Half of the stream is still 0.5 afterwards. Setting the flag here would declare those 32
    // loud samples silent.
    ClearStream(partial, 32);
    EXPECT_FALSE(partial.IsSilent());
    EXPECT_EQ(other[31], 0.0f);
    EXPECT_EQ(other[32], 0.5f);
}

TEST(AudioStream, InterleavedViewsTouchOnlyTheirChannel)
{
    std::vector<float> block = {1, 10, 2, 20, 3, 30};
    // The arguments are buffer, size, offset and stride: left owns indices 0, 2 and 4, right owns
    // 1, 3 and 5.
    CAudioStream left(block.data(), 3, 0, 2);
    CAudioStream right(block.data(), 3, 1, 2);
    EXPECT_EQ(Read(right), (std::vector<float>{10, 20, 30}));
    // Silencing must walk the stride. Zeroing three adjacent floats would wipe the 10 of the right
    // channel and leave the left channel's 3 standing.
    left.SetSilent(true);
    EXPECT_EQ(block, (std::vector<float>{0, 10, 0, 20, 0, 30}));
}

TEST(AudioStream, DeferredClearingWaitsForTheNextBufferAccess)
{
    CDynamicAudioStream stream(4, true);
    // The pointer is kept so that the memory can be inspected later without another buffer access,
    // which would trigger the clear.
    float* p = stream.GetWriteBuffer();
    for (int k = 0; k < 4; ++k)
        p[k] = 1.0f;
    stream.SetSilent(true);
    EXPECT_EQ(p[0], 1.0f); // not yet
    // Read asks for the read buffer, and that access performs the pending clear.
    EXPECT_EQ(Read(stream), std::vector<float>(4, 0.0f));
}

TEST(AudioStream, HostStreamClearsOnTheFirstAccessAndOnlyWritingEndsSilence)
{
    std::vector<float> samples = {1, 2, 3, 4};
    CAudioStream stream(samples.data(), 2, 1, 2); // samples 1 and 3 only
    stream.SetDeferredClearing(true);
    stream.SetSilent(true);
    EXPECT_EQ(samples, (std::vector<float>{1, 2, 3, 4})); // not yet
    // Reading carries out the clear but leaves the flag set, because the content is still silence.
    EXPECT_EQ(stream.GetReadBuffer(), samples.data() + 1);
    EXPECT_EQ(samples, (std::vector<float>{1, 0, 3, 0}));
    EXPECT_TRUE(stream.IsSilent());
    // Written behind the stream's back: if the next access cleared a second time, this 7 would be
    // lost.
    samples[1] = 7.0f;
    EXPECT_EQ(stream.GetWriteBuffer(), samples.data() + 1);
    EXPECT_EQ(samples[1], 7.0f); // the clear was done once
    EXPECT_FALSE(stream.IsSilent());
    EXPECT_EQ(CAudioStream().GetWriteBuffer(), nullptr);
}

TEST(AudioStream, WritingToASilentDynamicStreamStartsFromZerosAndKeepsTheWrite)
{
    // Immediate and deferred clearing must look the same to a writer.
    for (bool deferred : {false, true}) {
        SCOPED_TRACE(deferred);
        CDynamicAudioStream stream(3, deferred);
        stream.GetWriteBuffer()[1] = 7.0f;
        stream.SetSilent(true);
        // The pending clear has to happen before the pointer is handed out. Done later it would
        // erase the 5 written below, and not done at all it would expose the old 7.
        float* p = stream.GetWriteBuffer();
        EXPECT_FALSE(stream.IsSilent());
        EXPECT_EQ(p[1], 0.0f);
        p[2] = 5.0f;
        EXPECT_EQ(Read(stream), (std::vector<float>{0, 0, 5}));
    }
}

TEST(AudioStream, GrowingADynamicStreamKeepsItsSamples)
{
    CDynamicAudioStream stream(2);
    stream.GetWriteBuffer()[0] = 1.0f;
    stream.GetWriteBuffer()[1] = 2.0f;
    // Growing may move the samples to a new buffer, so pointers fetched before it should not be
    // used after it. The two old samples survive and the new tail reads as zeros.
    stream.SetSize(4);
    EXPECT_EQ(Read(stream), (std::vector<float>{1, 2, 0, 0}));

    CDynamicAudioStream silent(2);
    silent.SetSilent(true);
    silent.SetSize(3);
    // Resizing ends the silent state even though each sample still reads zero, so the flag being
    // off does not prove that there is sound.
    EXPECT_FALSE(silent.IsSilent());
    EXPECT_EQ(Read(silent), std::vector<float>(3, 0.0f));
}

TEST(AudioStream, DeepCopyOfOwnedSamplesReadsOnlyWhatTheStreamUses)
{
    // A constant stream owns exactly one value: the copy must not read beyond it (ASan checks).
    CAudioStream constant(new float[1]{0.25f}, 512, 0, 0, true);
    // Copying a stream that owns its memory allocates a second buffer, hence the different
    // address. Two owners of one array would free it twice.
    CAudioStream constantCopy(constant);
    EXPECT_NE(constantCopy.GetReadBuffer(), constant.GetReadBuffer());
    EXPECT_EQ(constantCopy.GetReadBuffer()[0], 0.25f);

    // The second channel of a two-channel block ends one float before the block does.
    float* block = new float[6]{1, 10, 2, 20, 3, 30};
    // The last sample sits at index 1 + 2 * 2 = 5, the end of the block. Copying size * stride = 6
    // floats from the offset would read index 6, one past it.
    CAudioStream interleaved(block, 3, 1, 2, true);
    CAudioStream interleavedCopy(interleaved);
    EXPECT_EQ(Read(interleavedCopy), (std::vector<float>{10, 20, 30}));

    std::vector<float> host = {1, 2};
    CAudioStream view(host.data(), 2);
    // A stream that does not own its memory copies only the view, so both streams refer to the
    // host's samples.
    CAudioStream viewCopy(view);
    EXPECT_EQ(viewCopy.GetReadBuffer(), host.data());
}

// What a host may hand a plug-in in place: plain samples, enough of them, no clear pending, and
// for reading not silent; taking them for writing ends silence.
TEST(AudioStream, PlainBuffersOnlyWhereSamplesLieInPlace)
{
    std::vector<float> data(8, 1.0f);
    const struct
    {
        const char* name;
        int size, offset, stride;
        bool silent, deferred;
        int count;
        bool readable, writable;
    } cases[] = {
        {"plain", 8, 0, 1, false, false, 8, true, true},
        {"offset, shorter block", 6, 2, 1, false, false, 4, true, true},
        {"too short", 4, 0, 1, false, false, 5, false, false},
        {"interleaved", 4, 0, 2, false, false, 4, false, false},
        {"constant", 8, 0, 0, false, false, 8, false, false},
        {"silent, cleared", 8, 0, 1, true, false, 8, false, true},
        {"silent, clear pending", 8, 0, 1, true, true, 8, false, false},
    };
    // The cases share one data array, and the silenced ones zero it. That does no harm, since only
    // addresses and flags are compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioStream stream(data.data(), c.size, c.offset, c.stride);
        // Set before the silence flag, which acts on this mode: with it the clear stays pending,
        // without it the zeros are written at once.
        stream.SetDeferredClearing(c.deferred);
        stream.SetSilent(c.silent);
        // Reading is checked before writing, because a granted write buffer ends silence and would
        // make the "silent, cleared" case readable.
        EXPECT_EQ(stream.GetPlainReadBuffer(c.count), c.readable ? data.data() + c.offset : nullptr);
        EXPECT_EQ(stream.GetPlainWriteBuffer(c.count), c.writable ? data.data() + c.offset : nullptr);
        EXPECT_EQ(stream.IsSilent(), c.silent && !c.writable);
    }
    EXPECT_EQ(CAudioStream().GetPlainReadBuffer(0), nullptr);
    EXPECT_EQ(CAudioStream().GetPlainWriteBuffer(0), nullptr);
}

// A container is resolved to CAudioStreams once; another address or another class is resolved
// again, and containers of other classes answer null.
TEST(AudioStream, BindingFollowsTheContainer)
{
    Channels a({{1, 2}, {3, 4}});
    Channels b({{5, 6}});
    CDynamicAudioStreams dynamic;
    CEmptyStreams empty(2, 16);
    CAudioStreamsBinding binding;
    EXPECT_EQ(binding.Bind(nullptr), nullptr);
    EXPECT_EQ(binding.Bind(a.vector.get()), a.vector.get());
    EXPECT_EQ(binding.Bind(a.vector.get()), a.vector.get());
    // The bound container gives access to the original stream objects, not to copies of them.
    EXPECT_EQ(&binding.Bind(a.vector.get())->GetStream(1), &a[1]);
    EXPECT_EQ(binding.Bind(b.vector.get()), b.vector.get());
    EXPECT_EQ(binding.Bind(&dynamic), nullptr);
    EXPECT_EQ(binding.Bind(&empty), nullptr);
    EXPECT_EQ(binding.Bind(a.vector.get()), a.vector.get());
    EXPECT_EQ(binding.Bind(nullptr), nullptr);
    // A container of another class in the memory a bound one had.
    alignas(CAudioStreams) alignas(
        CEmptyStreams) unsigned char place[std::max(sizeof(CAudioStreams), sizeof(CEmptyStreams))];
    // Built with false, so destroying this container leaves the stream that it borrows from a
    // intact.
    auto* streams = new (place) CAudioStreams(1, &a[0], false);
    EXPECT_EQ(binding.Bind(streams), streams);
    streams->~CAudioStreams();
    auto* other = new (place) CEmptyStreams(1, 4);
    // The address equals the one bound last, so comparing addresses alone would return the
    // container destroyed above.
    EXPECT_EQ(binding.Bind(other), nullptr);
    other->~CEmptyStreams();
}

TEST(StreamOperations, CopyOfASilentSourcePassesTheFlag)
{
    CDynamicAudioStream source(8);
    source.SetSilent(true);
    std::vector<float> host(8, 1.0f);
    CAudioStream destination(host.data(), 8);
    // The flag travels with the copy, and the host's ones must turn to zeros too, since the host
    // reads its memory and not the flag.
    CopyStream(source, destination, 8);
    EXPECT_TRUE(destination.IsSilent());
    EXPECT_EQ(host, std::vector<float>(8, 0.0f));
}

TEST(StreamOperations, CopyIntoAConstantStreamTakesOneValue)
{
    std::vector<float> src = {3, 4, 5};
    CAudioStream source(src.data(), 3);
    CEmptyStream constant(3);
    // A constant stream has room for one value, so the first sample, 3, is taken and 4 and 5 are
    // dropped.
    CopyStream(source, constant, 3);
    EXPECT_EQ(constant.GetReadBuffer()[0], 3.0f);
    EXPECT_FALSE(constant.IsSilent());
}

TEST(StreamOperations, CopyFromAConstantStreamFillsEverySample)
{
    float value = 0.5f;
    // With stride 0 all four samples are read from this single float.
    CAudioStream constant(&value, 4, 0, 0);
    std::vector<float> out(4, 0.0f);
    CAudioStream destination(out.data(), 4);
    CopyStream(constant, destination, 4);
    EXPECT_EQ(out, std::vector<float>(4, 0.5f));
}

TEST(StreamOperations, CopyAndAddNeverPassAStreamsSize)
{
    std::vector<float> src = {1, 2};
    CAudioStream source(src.data(), 2);
    std::vector<float> out(5, 9.0f);
    CAudioStream destination(out.data(), 4); // the fifth float is not the stream's
    // The source has two samples for a count of four: 1 and 2 are copied and the rest of the
    // destination is zeroed.
    CopyStream(source, destination, 4);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 0, 0, 9}));
    // The count of 8 exceeds both streams. Only the two samples that the source has are added,
    // giving 1 + 1 and 2 + 2.
    AddStream(source, destination, 8);
    EXPECT_EQ(out, (std::vector<float>{2, 4, 0, 0, 9}));
}

TEST(StreamOperations, VectorCopiesFillExtraDestinationsFromTheLastSourceOrWithSilence)
{
    Channels source({{1, 2}});
    Channels copies({{0, 0}, {0, 0}});
    CopyStreams(*source.vector, *copies.vector, 2);
    EXPECT_EQ(copies.buffers[0], (std::vector<float>{1, 2}));
    EXPECT_EQ(copies.buffers[1], (std::vector<float>{1, 2}));

    Channels orSilence({{7, 7}, {7, 7}});
    CopyStreamsOrSilence(*source.vector, *orSilence.vector, 2);
    EXPECT_EQ(orSilence.buffers[0], (std::vector<float>{1, 2}));
    EXPECT_TRUE(orSilence[1].IsSilent());
    EXPECT_EQ(orSilence.buffers[1], (std::vector<float>{0, 0}));

    Channels mixed({{1, 1}, {1, 1}});
    // Mixing also repeats the last source for extra destinations: both channels get 1 + 1 = 2 and
    // 1 + 2 = 3.
    MixStreams(*source.vector, *mixed.vector, 2);
    EXPECT_EQ(mixed.buffers[0], (std::vector<float>{2, 3}));
    EXPECT_EQ(mixed.buffers[1], (std::vector<float>{2, 3}));
}

TEST(StreamOperations, AddSkipsASilentSource)
{
    std::vector<float> src = {1, 1};
    CAudioStream source(src.data(), 2);
    source.SetDeferredClearing(true);
    source.SetSilent(true); // its buffer still holds ones until read
    std::vector<float> out = {5, 5};
    CAudioStream destination(out.data(), 2);
    AddStream(source, destination, 2);
    EXPECT_EQ(out, (std::vector<float>{5, 5}));
}

TEST(StreamOperations, SilenceTestUsesTheThresholdAsymmetrically)
{
    const float threshold = 1.0e-10f;
    struct Case
    {
        float value;
        int stride;
        bool silent;
    };
    // The negative value shows that magnitudes are compared: as a plain number -2.0e-10 lies below
    // the threshold, yet it is loud.
    const Case cases[] = {
        {1.0e-11f, 1, true},   {-2.0e-10f, 1, false},
        {threshold, 1, true},  // a sample at the threshold counts as silent
        {threshold, 0, false}, // a constant at the threshold does not
        {1.0e-11f, 0, true},
        {std::numeric_limits<float>::quiet_NaN(), 1, false}, // NaN is no silence
        {std::numeric_limits<float>::quiet_NaN(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " stride " << c.stride);
        std::vector<float> data(4, c.value);
        CAudioStream s(data.data(), 4, 0, c.stride);
        CAudioStreams v(1, &s, false);
        EXPECT_EQ(AreStreamsSilent(v, threshold), c.silent);
    }
    CAudioStreams none(0, nullptr, false);
    // With no channels there is nothing loud, so an empty container counts as silent.
    EXPECT_TRUE(AreStreamsSilent(none, threshold));
}

TEST(StreamOperations, NonSilentLengthEndsAtTheLastLoudSample)
{
    Channels a({{0.5f, 0, 0, 0}, {0, 0, 0.01f, 0.0001f}});
    // The longest channel decides. The second one has its last loud sample, 0.01, at index 2 and
    // so gives 3; 0.0001 is under the threshold.
    EXPECT_EQ(GetNonSilentLength(*a.vector, 0.001f), 3);
    a[1].SetSilent(true);
    EXPECT_EQ(GetNonSilentLength(*a.vector, 0.001f), 1);

    float loud = 0.5f;
    CAudioStream constant(&loud, 16, 0, 0);
    CAudioStreams c(1, &constant, false);
    // A constant above the threshold is loud through to its last sample, so the whole size counts.
    EXPECT_EQ(GetNonSilentLength(c, 0.001f), 16);
    EXPECT_EQ(GetNonSilentLength(c, 0.6f), 0);
}

TEST(StreamOperations, StreamsEqualComparesTheCommonLength)
{
    std::vector<float> x = {1, 2, 3};
    std::vector<float> y = {1, 2, 4};
    CAudioStream a(x.data(), 3);
    CAudioStream b(y.data(), 3);
    CAudioStream shortB(y.data(), 2);
    EXPECT_FALSE(StreamsEqual(a, b, -1));
    EXPECT_TRUE(StreamsEqual(a, b, 2));
    // Within three samples shortB ends after two, and that difference in length alone makes the
    // streams unequal.
    EXPECT_FALSE(StreamsEqual(a, shortB, 3)); // only one side is shorter than the count
    EXPECT_TRUE(StreamsEqual(a, shortB, 2));
    EXPECT_TRUE(StreamsEqual(a, a, -1));
}

TEST(StreamOperations, CrossfadeRampsTheGainAndReportsWhetherItGoesOn)
{
    Channels a({{0, 0, 0, 0}});
    Channels b({{1, 1, 1, 1}});
    Channels out({{9, 9, 9, 9}});
    float gain = 0.0f;
    // Each sample uses the gain before it is stepped, so the outputs are 0, 0.25, 0.5 and 0.75.
    // The gain then reaches 1, and the result is false because the ramp is over.
    EXPECT_FALSE(CrossfadeStreams(*a.vector, *b.vector, *out.vector, 4, gain, 0.25f));
    EXPECT_EQ(out.buffers[0], (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(gain, 1.0f);

    gain = 1.0f;
    EXPECT_TRUE(CrossfadeStreams(*a.vector, *b.vector, *out.vector, 2, gain, -0.25f));
    EXPECT_EQ(out.buffers[0][0], 1.0f);
    EXPECT_EQ(out.buffers[0][1], 0.75f);
    EXPECT_EQ(gain, 0.5f);
}

TEST(StreamOperations, CrossfadeTreatsMissingSourcesAsSilenceAndFlushesSubnormals)
{
    Channels a({{1, 1}});
    Channels b({{0, 0}});
    Channels out({{9, 9}, {9, 9}});
    float gain = 0.5f;
    // With a step of 0 the gain rests at 0.5, between the ends, so the ramp counts as still going
    // on.
    EXPECT_TRUE(CrossfadeStreams(*a.vector, *b.vector, *out.vector, 2, gain, 0.0f));
    EXPECT_EQ(out.buffers[0], (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(out.buffers[1], (std::vector<float>{0, 0}));

    // Four times the smallest subnormal is still subnormal. At gain 0 the first source passes at
    // full weight, so only the flush can turn it into zero.
    const float tiny = std::numeric_limits<float>::denorm_min() * 4;
    Channels quiet({{tiny, tiny}});
    gain = 0.0f;
    CrossfadeStreams(*quiet.vector, *b.vector, *out.vector, 2, gain, 0.0f, 1);
    EXPECT_EQ(out.buffers[0], (std::vector<float>{0, 0}));
    EXPECT_EQ(out.buffers[1], (std::vector<float>{0, 0})); // beyond the limit: untouched
}

TEST(StreamOperations, AllocateNothing)
{
    Channels a({std::vector<float>(64, 0.5f), std::vector<float>(64, 0.25f)});
    Channels b({std::vector<float>(64, 1.0f)});
    Channels out({std::vector<float>(64), std::vector<float>(64)});
    // The owned buffers get their size before the guard starts, so that the copy into them finds
    // enough room.
    CDynamicAudioStreams owned;
    owned.GetVector().SetSize(2, false);
    for (auto& s : owned.GetVector())
        s.SetSize(64);
    float gain = 0.0f;
    Orlo::Test::CAllocationGuard guard;
    CopyStreams(*a.vector, *out.vector, 64);
    MixStreams(*b.vector, *out.vector, 64);
    CopyStreamsOrSilence(*a.vector, owned, 64);
    CrossfadeStreams(*a.vector, *b.vector, *out.vector, 64, gain, 0.01f);
    // Created while the guard is counting, so constructing this container must not allocate
    // either.
    CEmptyStreams silence(2, 64);
    ClearStreams(silence, 64);
    ZeroStreams(owned);
    EXPECT_TRUE(AreStreamsSilent(owned, 1.0e-10f));
    EXPECT_EQ(guard.GetAllocations(), 0);
    EXPECT_EQ(guard.GetFrees(), 0);
}
