/*
 * Checks the reader and writer that tie a stream to one name, mostly on an in-memory stream. A
 * temporary writer puts a value under its name, and a reader made later on the same stream with
 * the same name must return it. The cases cover each kind of value the writers are used for here,
 * a missing name, a wrong kind, and an object stored either as a nested entry or directly in the
 * stream.
 */
#include "core/stream_attributes.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/base64.h"
#include "core/memory_data_object.h"
#include "core/named_attributes.h"

namespace {

using Orlo::Serialization::CMemDataObject;
using Orlo::Serialization::CReadDataStreamAttribute;
using Orlo::Serialization::CWriteDataStreamAttribute;
using Orlo::Serialization::IDeSerialize;
using Orlo::Serialization::IReadDataStream;
using Orlo::Serialization::ISerialize;
using Orlo::Serialization::IWriteDataStream;

// Writes and reads two plain values, so that a nested level is visible in the stream.
class CPair final : public virtual ISerialize, public virtual IDeSerialize
{
public:
    // The second write is skipped when the first fails. On success the stream gains exactly two
    // entries, which the in-place test counts.
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        return stream.WriteInt("x", x) && stream.WriteString("label", "pair");
    }
    // Takes back x alone, so success does not depend on the label being present.
    bool DeSerializeFrom(IReadDataStream& stream) override { return stream.ReadInt("x", &x); }

    int32_t x = 0;
};

TEST(ReadDataStreamAttribute, ReadsTheValueOfItsNameOnly)
{
    CMemDataObject stream;
    ASSERT_TRUE(stream.WriteDouble("gain", 0.5));

    double value = 0;
    CReadDataStreamAttribute gain(stream, "gain");
    EXPECT_TRUE(gain.ReadDouble(&value));
    EXPECT_EQ(value, 0.5);

    // The 7 is a marker: a failed read must leave the caller's variable as it was, so a default
    // set beforehand survives.
    value = 7;
    CReadDataStreamAttribute absent(stream, "level");
    EXPECT_FALSE(absent.ReadDouble(&value));
    EXPECT_EQ(value, 7);
    // Memory streams do not convert between kinds.
    int32_t number = 3;
    EXPECT_FALSE(gain.ReadInt(&number));
    EXPECT_EQ(number, 3);
}

TEST(ReadDataStreamAttribute, ReportsTheStreamsContextAndIncrementalFlag)
{
    Orlo::Containers::CNamedAttributes context;
    context.SetValue("ApplicativeContext", "Preset");
    CMemDataObject stream(&context);
    CReadDataStreamAttribute attribute(stream, "gain");
    EXPECT_EQ(attribute.GetContext(), &context);
    EXPECT_FALSE(attribute.IsIncremental());

    // This stream differs from the one above in both answers, no context and incremental, so an
    // attribute returning fixed values would fail one half of the test.
    Orlo::Serialization::CEmptyDataObject incremental(nullptr, true);
    CReadDataStreamAttribute other(incremental, "gain");
    EXPECT_TRUE(other.IsIncremental());
    EXPECT_EQ(other.GetContext(), nullptr);
}

TEST(StreamAttributes, EveryKindRoundTripsUnderTheName)
{
    CMemDataObject stream;
    {
        const unsigned char bytes[] = {1, 2, 3};
        EXPECT_TRUE(CWriteDataStreamAttribute(stream, "d").WriteData(bytes, sizeof bytes));
        EXPECT_TRUE(CWriteDataStreamAttribute(stream, "s").WriteString("text"));
        EXPECT_TRUE(CWriteDataStreamAttribute(stream, "f").WriteFloat(1.5f));
        // 2 to the power 40 does not fit in 32 bits, so a path that narrows the value would show
        // up when it is read back.
        EXPECT_TRUE(CWriteDataStreamAttribute(stream, "l").WriteInt64(int64_t{1} << 40));
        EXPECT_TRUE(CWriteDataStreamAttribute(stream, "i").WriteInt(-4));
        EXPECT_TRUE(CWriteDataStreamAttribute(stream, "b").WriteBool(true));
        CPair pair;
        pair.x = 9;
        EXPECT_TRUE(CWriteDataStreamAttribute(stream, "o").WriteObject(pair));
    }
    // The nested pair counts as one entry, although it writes two values of its own.
    EXPECT_EQ(stream.GetCount(), 7);

    void* data = nullptr;
    size_t size = 0;
    // The reader hands out a buffer that the caller must give back with ReleaseData. The same
    // pointer is filled again below, so the first buffer has to go before the second read.
    ASSERT_TRUE(CReadDataStreamAttribute(stream, "d").ReadData(&data, &size));
    EXPECT_EQ(size, 3u);
    Orlo::Serialization::ReleaseData(data);
    int shortSize = 0;
    // The same read through the overload that reports the size as an int.
    ASSERT_TRUE(CReadDataStreamAttribute(stream, "d").ReadData(&data, &shortSize));
    EXPECT_EQ(shortSize, 3);
    Orlo::Serialization::ReleaseData(data);

    char* text = nullptr;
    ASSERT_TRUE(CReadDataStreamAttribute(stream, "s").ReadString(&text));
    EXPECT_STREQ(text, "text");
    // The text comes as an array the caller owns, hence the array form of delete.
    delete[] text;

    float f = 0;
    int64_t l = 0;
    int32_t i = 0;
    bool b = false;
    EXPECT_TRUE(CReadDataStreamAttribute(stream, "f").ReadFloat(&f));
    EXPECT_TRUE(CReadDataStreamAttribute(stream, "l").ReadInt64(&l));
    EXPECT_TRUE(CReadDataStreamAttribute(stream, "i").ReadInt(&i));
    EXPECT_TRUE(CReadDataStreamAttribute(stream, "b").ReadBool(&b));
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(l, int64_t{1} << 40);
    EXPECT_EQ(i, -4);
    EXPECT_TRUE(b);

    CPair pair;
    EXPECT_TRUE(CReadDataStreamAttribute(stream, "o").ReadObject(pair));
    EXPECT_EQ(pair.x, 9);
}

TEST(StreamAttributes, AnEmptyNameReadsAndWritesObjectsInPlace)
{
    CMemDataObject stream;
    CPair pair;
    pair.x = 5;
    for (const char* name : {"", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? "empty name" : "null name");
        // Without this the second round could pass on the values left by the first.
        stream.Clear();
        EXPECT_TRUE(CWriteDataStreamAttribute(stream, name).WriteObject(pair));
        // No nested object: the pair's values sit in the stream itself.
        EXPECT_EQ(stream.GetCount(), 2);
        int32_t x = 0;
        EXPECT_TRUE(stream.ReadInt("x", &x));
        EXPECT_EQ(x, 5);

        // A fresh pair holds 0, so the 5 can only come from the stream.
        CPair back;
        EXPECT_TRUE(CReadDataStreamAttribute(stream, name).ReadObject(back));
        EXPECT_EQ(back.x, 5);
    }
}

} // namespace
