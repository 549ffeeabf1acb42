/*
 * Checks an in-memory IBStream whose reads, writes and seeks share one position. Short transfers
 * differ by direction: a read that meets the end still returns kResultOk, a write cut by the limit
 * returns kResultFalse, and in both cases the count tells how much was moved.
 */
#include "formats/vst3/memory_stream.h"

#include <gtest/gtest.h>

using namespace Orlo::VST3;

namespace {

TEST(CMemoryStream, ReadsBackWhatWasWrittenAndReportsShortReadsAtTheEnd)
{
    auto stream = MakeObject<CMemoryStream>();
    char data[] = "state";
    int32 count = 0;
    ASSERT_EQ(stream->write(data, 5, &count), kResultOk);
    EXPECT_EQ(count, 5);
    int64 position = -1;
    ASSERT_EQ(stream->seek(1, IBStream::kIBSeekSet, &position), kResultOk);
    EXPECT_EQ(position, 1);
    char buffer[8] = {};
    ASSERT_EQ(stream->read(buffer, 8, &count), kResultOk);
    // Four of the five bytes lie after position 1; the zeroed buffer supplies the NUL for the
    // comparison below.
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(buffer, "tate");
    EXPECT_EQ(stream->read(buffer, 8, &count), kResultOk);
    EXPECT_EQ(count, 0);
    // Six back from the end of five bytes would be position -1.
    EXPECT_EQ(stream->seek(-6, IBStream::kIBSeekEnd, nullptr), kInvalidArgument);
    EXPECT_EQ(stream->seek(0, 7, nullptr), kInvalidArgument);
}

TEST(CMemoryStream, SeekingPastTheEndThenWritingFillsTheGapWithZeros)
{
    auto stream = MakeObject<CMemoryStream>();
    char byte = 'x';
    // The seek alone is accepted past the end; the write then adds three zeros before its byte.
    ASSERT_EQ(stream->seek(3, IBStream::kIBSeekSet, nullptr), kResultOk);
    ASSERT_EQ(stream->write(&byte, 1, nullptr), kResultOk);
    EXPECT_EQ(stream->GetBytes(), (std::vector<char>{0, 0, 0, 'x'}));
}

TEST(CMemoryStream, AWriteBeyondTheLimitIsShortAndSaysSo)
{
    auto stream = MakeObject<CMemoryStream>();
    stream->SetWriteLimit(4);
    char data[] = "abcdef";
    int32 count = -1;
    EXPECT_EQ(stream->write(data, 6, &count), kResultFalse);
    EXPECT_EQ(count, 4);
    // The limit is already reached, so nothing fits.
    EXPECT_EQ(stream->write(data, 1, &count), kResultFalse);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stream->GetBytes().size(), 4u);
    // A seek far past the limit, then a write: nothing written, nothing allocated.
    ASSERT_EQ(stream->seek(int64(64) << 20, IBStream::kIBSeekSet, nullptr), kResultOk);
    EXPECT_EQ(stream->write(data, 1, &count), kResultFalse);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stream->GetBytes().size(), 4u);
}

} // namespace
