/*
 * Exercises two time-stamped rings, one of numbers and one of functions, through recording, lookup
 * and storage. Reset gives a ring its capacity and has to come before points are added; lookups
 * then take an offset from the newest point, so 0 is the newest and -0.5 half a second earlier.
 * The storage tests write a small known ring to a memory stream, alter or remove keys there, read
 * it into another object and check what survived. Further tests bound the slots taken and the
 * times read per lookup, and check that copies sharing a recording stay independent.
 */
#include "math/swept_values.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/memory_data_object.h"
#include "core/xml_data_object.h"
#include "math/library_functions.h"
#include "tests/math/function_test_support.h"

namespace {

using namespace Orlo::Math;
using Orlo::Math::Testing::CIncrementalView;
using Orlo::Math::Testing::CReader;
using Orlo::Math::Testing::CWriter;
using Orlo::Math::Testing::WriteContent;
using Orlo::Math::Testing::WriteTyped;
using Orlo::Serialization::CMemDataObject;
using Orlo::Serialization::IReadDataStream;
using Orlo::Serialization::IWriteDataStream;

// NaN compares unequal to everything, itself included, so a result that may be NaN is tested with
// std::isnan rather than EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SweptValues, ResetRoundsTheCapacityUpToAPowerOfTwo)
{
    const struct
    {
        // Unsigned, so that 4000000000, which is above the largest 32-bit int, reaches Reset
        // unchanged; the capacity is then capped instead of wrapping to a negative number.
        unsigned n;
        int capacity;
    } cases[] = {{0, 2},   {1, 2},     {2, 2},     {3, 4},     {5, 8},
                 {64, 64}, {100, 128}, {128, 128}, {200, 256}, {4000000000u, kMaxSweptCapacity}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        CSweptValues values;
        values.Reset(c.n);
        EXPECT_EQ(values.GetCapacity(), c.capacity);
        EXPECT_EQ(values.GetMask(), c.capacity - 1);
        // -1 marks a ring without points: the first point then lands in slot 0.
        EXPECT_EQ(values.GetCurrentIndex(), -1);
        CSweptCurvesFunction curves;
        // The curves' Reset returns the mask, not the capacity: asking for 100 gives a ring of 128
        // and returns 127.
        EXPECT_EQ(curves.Reset(c.n), c.capacity - 1);
    }
}

TEST(SweptValues, AcceptsOnlyLaterTimes)
{
    CSweptValues values;
    EXPECT_FALSE(values.AddValue(1.0, 10.0)); // no capacity yet
    values.Reset(4);
    EXPECT_TRUE(values.AddValue(1.0, 10.0));
    // An equal time is refused just like an earlier one, so recorded times rise strictly.
    EXPECT_FALSE(values.AddValue(1.0, 20.0));
    EXPECT_FALSE(values.AddValue(0.5, 20.0));
    EXPECT_FALSE(values.AddValue(kNaN, 20.0));
    EXPECT_EQ(values.GetPointsCount(), 1);
    EXPECT_TRUE(values.AddValue(2.0, 20.0));
    // Two points a second apart give 1, not 2: the density counts the interval between them.
    EXPECT_EQ(values.GetPointsPerSecond(), 1.0);
}

// A NaN first time would make every later time "not after" it, and the ring would never record
// again.
TEST(SweptValues, RefusesANaNTimeAlsoAsTheFirstPoint)
{
    CSweptValues values;
    values.Reset(4);
    EXPECT_FALSE(values.AddValue(kNaN, 5.0));
    EXPECT_EQ(values.GetPointsCount(), 0);
    EXPECT_EQ(values.GetCurrentIndex(), -1);
    EXPECT_TRUE(values.AddValue(1.0, 10.0));
    // The refused point left no trace: the first valid one is the newest, at offset 0.
    EXPECT_EQ(values.Evaluate(0.0), 10.0);

    CSweptCurvesFunction curves;
    curves.Reset(4);
    EXPECT_FALSE(curves.AddFunction(kNaN, GetSquareFunction()));
    EXPECT_EQ(curves.GetPointsCount(), 0);
    EXPECT_TRUE(curves.AddFunction(1.0, GetSquareFunction()));
    EXPECT_EQ(curves.Evaluate(0.0, 3.0), 9.0);
}

TEST(SweptValues, InterpolatesBetweenRecordedPoints)
{
    CSweptValues values;
    values.Reset(4);
    // A default unlike any recorded value shows which lookups fell outside the recording.
    values.SetDefaultValue(-1.0);
    values.AddValue(1.0, 10.0);
    EXPECT_EQ(values.Evaluate(0.0), 10.0);
    // With a single point there is nothing earlier to interpolate towards, so even a slightly
    // negative offset gives the default.
    EXPECT_EQ(values.Evaluate(-0.1), -1.0);
    values.AddValue(2.0, 20.0);
    // The newest time is 2, so offset -0.5 means time 1.5, halfway between 10 and 20: 15. Offsets
    // past the newest point hold its value, while those before the oldest, and NaN, give the
    // default.
    const struct
    {
        double x;
        double expected;
    } cases[] = {{0.0, 20},  {5.0, 20},  {-0.0, 20},   {-0.5, 15},
                 {-1.0, 10}, {-3.0, -1}, {-1e300, -1}, {kNaN, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(values.Evaluate(c.x), c.expected);
    }
}

TEST(SweptValues, AFullRingOverwritesTheOldestPoints)
{
    CSweptValues values;
    values.Reset(4);
    // Six points go into four slots, so times 1 and 2 are overwritten and 3 to 6 remain. Offset
    // -2.5 from time 6 is 3.5, which lies between 30 and 40 and gives 35.
    for (int i = 1; i <= 6; ++i)
        values.AddValue(i, 10.0 * i);
    EXPECT_EQ(values.GetPointsCount(), 4);
    EXPECT_EQ(values.Evaluate(0.0), 60.0);
    EXPECT_EQ(values.Evaluate(-3.0), 30.0);
    EXPECT_EQ(values.Evaluate(-2.5), 35.0);
    EXPECT_EQ(values.Evaluate(-3.5), 0.0); // before the oldest kept point
    // An object that was never reset has no slots to look in, yet a lookup must still return the
    // default.
    EXPECT_EQ(CSweptValues().Evaluate(-1.0), 0.0);
}

TEST(SweptValues, SetDurationIgnoresNaN)
{
    CSweptValues values;
    values.SetDuration(2.0);
    values.SetDuration(kNaN);
    EXPECT_EQ(values.GetDuration(), 2.0);
    CSweptCurvesFunction curves;
    curves.SetDuration(kNaN);
    EXPECT_TRUE(std::isnan(curves.GetDuration()));
}

// Stored data may hold a NaN duration; any number differs from it and replaces it.
TEST(SweptValues, SetDurationReplacesAStoredNaN)
{
    CSweptValues values;
    // The record needs a ring: one written without Reset makes DeSerializeFrom return false, as
    // ANeverResetObjectComesBackEmpty shows.
    values.Reset(2);
    auto stream = WriteContent(values);
    // Writing an existing key replaces its value, which is how these tests damage a record that
    // was valid.
    stream->WriteDouble("duration", kNaN);
    CSweptValues read;
    ASSERT_TRUE(read.DeSerializeFrom(*stream));
    ASSERT_TRUE(std::isnan(read.GetDuration()));
    read.SetDuration(3.0);
    EXPECT_EQ(read.GetDuration(), 3.0);
}

// Shared fixture with uneven times and five unused slots. The newest time is 3, so offset -0.25 is
// time 2.75: from -5 at 1.5 to 7 at 3 the slope is 8 a second, giving -5 + 1.25 * 8 = 5. Several
// tests rely on that number, on the default of -2 and on the points sitting in slots 0 to 2.
CSweptValues MakeThreePoints()
{
    CSweptValues values;
    values.Reset(8);
    values.SetDefaultValue(-2.0);
    values.SetDuration(4.0);
    values.AddValue(1.0, 10.0);
    values.AddValue(1.5, -5.0);
    values.AddValue(3.0, 7.0);
    return values;
}

TEST(SweptValues, SavesTheWholeRing)
{
    auto stream = WriteContent(MakeThreePoints());
    int32_t version = 0;
    int32_t valueCount = 0;
    int32_t timeCount = 0;
    int32_t pointsCount = 0;
    // Starts at 1 so that the 0 expected below must have come from the stream; slot 7 was never
    // filled.
    double value7 = 1.0;
    EXPECT_TRUE(stream->ReadInt("version", &version));
    EXPECT_EQ(version, 1);
    CReader values([&](IReadDataStream& s) {
        return s.ReadInt("valueCount", &valueCount) && s.ReadDouble("value7", &value7);
    });
    CReader times([&](IReadDataStream& s) { return s.ReadInt("timeCount", &timeCount); });
    EXPECT_TRUE(stream->ReadObject("values", values));
    EXPECT_TRUE(stream->ReadObject("times", times));
    // The arrays are stored at the full capacity of 8, and pointsCount alone tells that three
    // slots are in use.
    EXPECT_EQ(valueCount, 8);
    EXPECT_EQ(timeCount, 8);
    EXPECT_EQ(value7, 0.0);
    EXPECT_TRUE(stream->ReadInt("pointsCount", &pointsCount));
    EXPECT_EQ(pointsCount, 3);
    for (const char* key : {"currentIndex", "mask", "duration", "pointsPerSecond", "defaultValue"})
        EXPECT_TRUE(stream->HasValue(key)) << key;
}

// A recorder's span at a short refresh asks for 2^20 slots: the ring takes them as points come,
// and its stored record is still the whole ring.
TEST(SweptValues, ARingHoldsTheSlotsItsPointsReached)
{
    CSweptValues values;
    values.Reset(unsigned(kMaxSweptCapacity));
    EXPECT_EQ(values.GetCapacity(), kMaxSweptCapacity);
    // Reset fixes the capacity but takes no slots yet; the first point brings 16.
    EXPECT_EQ(values.GetSlots(), 0);
    EXPECT_EQ(values.GetSlotsForNextPoint(), 16);
    // The seventeenth point no longer fits in 16 slots, so the ring doubles to 32.
    for (int i = 1; i <= 17; ++i)
        ASSERT_TRUE(values.AddValue(i, 10.0 * i));
    EXPECT_EQ(values.GetSlots(), 32);
    // Time 17 minus 16 is the very first point, so growing kept the earlier points in place.
    EXPECT_EQ(values.Evaluate(-16.0), 10.0);
    CSweptCurvesFunction curves;
    curves.Reset(unsigned(kMaxSweptCapacity));
    EXPECT_TRUE(curves.AddFunction(1.0, GetSquareFunction()));
    EXPECT_EQ(curves.GetSlots(), 16);

    CSweptValues small;
    small.Reset(4);
    // The first step of 16 is limited by the capacity, here 4.
    EXPECT_EQ(small.GetSlotsForNextPoint(), 4);

    auto stream = WriteContent(values);
    int32_t valueCount = 0;
    CReader counted([&](IReadDataStream& s) { return s.ReadInt("valueCount", &valueCount); });
    EXPECT_TRUE(stream->ReadObject("values", counted));
    EXPECT_EQ(valueCount, kMaxSweptCapacity);
    CSweptValues read;
    EXPECT_TRUE(read.DeSerializeFrom(*stream));
    EXPECT_EQ(read.GetCapacity(), kMaxSweptCapacity);
    EXPECT_EQ(read.Evaluate(-16.0), 10.0);
    // Time 18 is accepted because the newest time, 17, was restored with the ring.
    EXPECT_TRUE(read.AddValue(18.0, 1.0));
}

TEST(SweptValues, RoundTripEvaluatesTheSame)
{
    const CSweptValues written = MakeThreePoints();
    auto stream = WriteContent(written);
    CSweptValues read;
    EXPECT_TRUE(read.DeSerializeFrom(*stream));
    EXPECT_EQ(read.GetCapacity(), 8);
    EXPECT_EQ(read.GetDuration(), 4.0);
    // With the newest time at 3, these offsets cover a time past the end, recorded points (0,
    // -1.5, -2), times between points, and times before the oldest, which give the default.
    for (double x : {1.0, 0.0, -0.25, -1.5, -1.75, -2.0, -2.5, -10.0})
        EXPECT_EQ(read.Evaluate(x), written.Evaluate(x)) << x;
    EXPECT_TRUE(read.AddValue(4.0, 1.0));
}

// Stored rings are outside input: whatever they hold, the object stays inside its ring.
TEST(SweptValues, RefusesOrClampsDamagedRecords)
{
    const struct
    {
        const char* name;
        // Alters a valid record of MakeThreePoints before it is read back.
        std::function<void(CMemDataObject&)> damage;
        int capacity;    // after the read
        int pointsCount; // after the read
    } cases[] = {
        {"counts differ",
         [](CMemDataObject& s) {
             // The values still declare 8 slots, so the two arrays disagree and the whole record
             // is refused.
             s.WriteObject("times", CWriter([](IWriteDataStream& t) { return t.WriteInt("timeCount", 4); }));
         },
         0, 0},
        {"mask disagrees", [](CMemDataObject& s) { s.WriteInt("mask", 3); }, 0, 0},
        {"capacity not a power of two",
         [](CMemDataObject& s) {
             // Both counts and the mask are changed together to agree on 6, so that nothing but
             // the power-of-two rule can refuse the record.
             s.WriteObject("values",
                           CWriter([](IWriteDataStream& v) { return v.WriteInt("valueCount", 6); }));
             s.WriteObject("times", CWriter([](IWriteDataStream& t) { return t.WriteInt("timeCount", 6); }));
             s.WriteInt("mask", 5);
         },
         0, 0},
        {"forged count",
         [](CMemDataObject& s) {
             // Two billion doubles would take 16 GB, so the count has to be refused before it
             // sizes anything.
             s.WriteObject("values",
                           CWriter([](IWriteDataStream& v) { return v.WriteInt("valueCount", 2000000000); }));
         },
         0, 0},
        {"negative count",
         [](CMemDataObject& s) {
             s.WriteObject("values",
                           CWriter([](IWriteDataStream& v) { return v.WriteInt("valueCount", -8); }));
         },
         0, 0},
        {"index outside the ring", [](CMemDataObject& s) { s.WriteInt("currentIndex", 99); }, 8, 0},
        {"negative index", [](CMemDataObject& s) { s.WriteInt("currentIndex", -7); }, 8, 0},
        // Clamped to the slots whose times still rise: the three points and one unused slot (time 0).
        {"more points than slots", [](CMemDataObject& s) { s.WriteInt("pointsCount", 1000); }, 8, 4},
        {"negative points", [](CMemDataObject& s) { s.WriteInt("pointsCount", -3); }, 8, 0},
        {"times out of order",
         [](CMemDataObject& s) {
             // The times become 0, 5, 2, 3 and so on. The newest point is in slot 2 at time 2, and
             // the slot before it holds the later time 5, so the window ends there with one point.
             s.WriteObject("times", CWriter([](IWriteDataStream& t) {
                               bool ok = t.WriteInt("timeCount", 8);
                               for (int i = 0; i < 8; ++i)
                                   ok = t.WriteDouble(("time" + std::to_string(i)).c_str(),
                                                      i == 1 ? 5.0 : double(i)) &&
                                        ok;
                               return ok;
                           }));
         },
         8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = WriteContent(MakeThreePoints());
        c.damage(*stream);
        // The target starts out filled, so a refused record must clear the old ring and not just
        // leave it standing.
        CSweptValues read = MakeThreePoints();
        // A clamped record also returns false, although its ring stays usable.
        EXPECT_FALSE(read.DeSerializeFrom(*stream));
        EXPECT_EQ(read.GetCapacity(), c.capacity);
        EXPECT_EQ(read.GetPointsCount(), c.pointsCount);
        if (c.capacity == 0) {
            EXPECT_EQ(read.GetDefaultValue(), 0.0);
        }
        // The results are not compared: these calls make the lookup walk whatever window was
        // accepted, and a later point is then added to it.
        for (double x : {0.0, -0.5, -1.0, -2.0, -1e300, kNaN})
            read.Evaluate(x);
        read.AddValue(1e9, 1.0);
        read.Evaluate(-0.5);
    }
}

TEST(SweptValues, ADeclaredRingWithoutItsValuesDoesNotGrowFromAPartialState)
{
    // 272 bytes that declare the largest ring and hold none of its values.
    const char* const stored =
        "<Value version=\"1\" currentIndex=\"0\" mask=\"1048575\" pointsCount=\"0\" duration=\"1\" "
        "pointsPerSecond=\"0\" defaultValue=\"0\"><values valueCount=\"1048576\"/>"
        "<times timeCount=\"1048576\"/></Value>";
    // Read once into an empty object and once into one that already has 8 slots. Counts and mask
    // agree with each other, so the declaration alone looks consistent; the capacity must still
    // not rise to 1048576.
    for (bool filled : {false, true}) {
        SCOPED_TRACE(filled);
        Orlo::Serialization::CXmlDataObject partial("Value", Orlo::Serialization::CXmlDataObject::kAttributeMode, true);
        ASSERT_TRUE(partial.Parse(stored));
        CSweptValues read = filled ? MakeThreePoints() : CSweptValues();
        EXPECT_TRUE(read.DeSerializeFrom(partial));
        EXPECT_LE(read.GetCapacity(), 8);
    }
}

TEST(SweptValues, ANeverResetObjectComesBackEmpty)
{
    auto stream = WriteContent(CSweptValues());
    CSweptValues read = MakeThreePoints();
    // A record without a ring counts as a failed read, and the points the object held are dropped,
    // its default value too.
    EXPECT_FALSE(read.DeSerializeFrom(*stream));
    EXPECT_EQ(read.GetCapacity(), 0);
    EXPECT_EQ(read.GetDefaultValue(), 0.0);
    CIncrementalView incremental(*stream);
    // Seen as an incremental stream, the same record is accepted.
    EXPECT_TRUE(read.DeSerializeFrom(incremental));
}

// Huge offsets or a damaged density must not turn the first guess into an undefined conversion.
TEST(SweptValues, ExtremeOffsetsAndDensities)
{
    auto stream = WriteContent(MakeThreePoints());
    for (double density : {kNaN, -1e300, 1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(density);
        stream->WriteDouble("pointsPerSecond", density);
        CSweptValues read;
        EXPECT_TRUE(read.DeSerializeFrom(*stream));
        EXPECT_DOUBLE_EQ(read.Evaluate(-0.25), 5.0);
        // Converting a floating-point number to an integer type that cannot hold it is undefined
        // in C++, and 1e308 or infinity fits none, so such offsets have to be caught before any
        // conversion.
        EXPECT_EQ(read.Evaluate(-1e308), -2.0);
        EXPECT_EQ(read.Evaluate(-std::numeric_limits<double>::infinity()), -2.0);
    }
}

// A stored density is the points' own once read: lookups trusted it to start their scan.
TEST(SweptValues, ARecordsDensityIsTakenFromItsPoints)
{
    const CSweptValues written = MakeThreePoints();
    auto stream = WriteContent(written);
    stream->WriteDouble("pointsPerSecond", 1e-300);
    CSweptValues read;
    EXPECT_TRUE(read.DeSerializeFrom(*stream));
    EXPECT_EQ(read.GetPointsPerSecond(), written.GetPointsPerSecond());
}

namespace {

// The times read per lookup, the most of many lookups in a ring of count points a second apart,
// or with the newer half packed a thousandth of a second apart after the older half a thousand
// seconds apart.
uint64_t LookupProbes(int count, bool packed)
{
    CSweptValues values;
    // The counts passed in are powers of two, so the ring keeps all the points.
    values.Reset(unsigned(count));
    for (int i = 0; i < count; ++i) {
        const int half = count / 2;
        // Packed, 65536 points span about 32.8 million seconds, an average of 0.002 a second. An
        // offset of -32 s therefore suggests a slot right beside the newest, while the point is
        // really 32000 slots back.
        const double time = !packed ? double(i) : i < half ? i * 1e3 : half * 1e3 + (i - half) * 1e-3;
        values.AddValue(time, double(i));
    }
    uint64_t most = 0;
    // Offsets across the packed half, which spans count / 2000 seconds.
    for (int k = 1; k <= count / 2 - 8; k += 8) {
        // The probe counter is shared by all rings and keeps running, so the cost of one lookup is
        // the difference across it.
        const uint64_t before = Detail::CSweptRing::GetProbeCount();
        EXPECT_TRUE(std::isfinite(values.Evaluate(packed ? -k * 1e-3 : -double(k))));
        most = std::max(most, Detail::CSweptRing::GetProbeCount() - before);
    }
    return most;
}

} // namespace

// Points that the density does not describe (uneven times) were scanned one by one from its
// guess, up to the whole ring at every lookup: a lookup now halves its way there.
TEST(SweptValues, LookupsDoNotScanWhenTheDensityMisleads)
{
    // Evenly spaced points match their density, so the first guess lands next to the target and
    // four reads are enough.
    EXPECT_LE(LookupProbes(1 << 16, false), 4u);
    // A gallop and a halving: twice the logarithm of the points, where a scan reads thousands.
    EXPECT_LE(LookupProbes(1 << 16, true), 2u * 16 + 2);
    EXPECT_DOUBLE_EQ(MakeThreePoints().Evaluate(-0.25), 5.0);
}

TEST(SweptCurvesFunction, InterpolatesBetweenRecordedFunctions)
{
    CSweptCurvesFunction curves;
    EXPECT_EQ(curves.Evaluate(0.0, 3.0), 0.0);
    curves.SetDefaultFunction(GetNegateFunction());
    EXPECT_EQ(curves.Evaluate(-1.0, 3.0), -3.0); // no point: the default at y
    curves.Reset(4);
    // The function passed in is a temporary, gone by the time of the lookups below, so the ring
    // must keep a copy of its own.
    EXPECT_TRUE(curves.AddFunction(1.0, CConstantFunction(0.0)));
    EXPECT_TRUE(curves.AddFunction(2.0, GetIdentityFunction()));
    EXPECT_FALSE(curves.AddFunction(2.0, GetSquareFunction()));
    EXPECT_EQ(curves.Evaluate(0.0, 4.0), 4.0);
    // Halfway between the constant 0 and the identity, both taken at 4: (0 + 4) / 2 = 2.
    EXPECT_EQ(curves.Evaluate(-0.5, 4.0), 2.0);
    EXPECT_EQ(curves.Evaluate(-1.0, 4.0), 0.0);
    EXPECT_EQ(curves.Evaluate(-1.5, 4.0), -4.0);

    std::unique_ptr<IBinaryFunction> clone(curves.Clone());
    // Clear drops the points and the ring but keeps the default function: the lookup below gives
    // -4, and a later time is refused until the next Reset.
    curves.Clear();
    EXPECT_EQ(curves.GetPointsCount(), 0);
    EXPECT_EQ(curves.Evaluate(0.0, 4.0), -4.0);
    EXPECT_FALSE(curves.AddFunction(3.0, GetIdentityFunction()));
    // The clone owns its recording, so clearing the original does not reach it.
    EXPECT_EQ(clone->Evaluate(-0.5, 4.0), 2.0);
}

// Fixture with three differently shaped functions in slots 0 to 2 and a constant default of 7, so
// a lookup that picks the wrong slot shows in its result.
CSweptCurvesFunction MakeCurves()
{
    CSweptCurvesFunction curves;
    curves.Reset(8);
    curves.SetDefaultFunction(CConstantFunction(7.0));
    curves.AddFunction(1.0, GetSquareFunction());
    curves.AddFunction(2.0, CConstantFunction(4.0));
    curves.AddFunction(3.5, GetIdentityFunction());
    return curves;
}

TEST(SweptCurvesFunction, RoundTripEvaluatesTheSame)
{
    const CSweptCurvesFunction written = MakeCurves();
    auto stream = WriteContent(written);
    CSweptCurvesFunction read;
    EXPECT_TRUE(read.DeSerializeFrom(*stream));
    EXPECT_EQ(read.GetPointsCount(), 3);
    for (double x : {0.0, -0.5, -1.5, -2.0, -2.5, -4.0}) {
        for (double y : {-2.0, 0.5, 3.0})
            EXPECT_EQ(read.Evaluate(x, y), written.Evaluate(x, y)) << x << ", " << y;
    }
}

// The fault: a slot stored as null must not keep the function the object had there.
TEST(SweptCurvesFunction, AStoredNullSlotDropsTheOldFunction)
{
    // Despite its name it holds one point, in slot 0; the other seven slots are stored as null.
    CSweptCurvesFunction twoPoints;
    twoPoints.Reset(8);
    twoPoints.AddFunction(1.0, GetSquareFunction());
    auto stream = WriteContent(twoPoints);

    CSweptCurvesFunction read = MakeCurves(); // slots 0 to 2 hold functions
    EXPECT_TRUE(read.DeSerializeFrom(*stream));
    EXPECT_EQ(read.GetPointsCount(), 1);
    // Slot 1 lies outside the one-point window, so Evaluate cannot show what it holds; writing the
    // object again can.
    auto rewritten = WriteContent(read);
    bool slot1Null = false;
    CReader item([&](IReadDataStream& s) { return s.ReadBool("isNull", &slot1Null); });
    CReader values([&](IReadDataStream& s) { return s.ReadObject("value1", item); });
    EXPECT_TRUE(rewritten->ReadObject("values", values));
    EXPECT_TRUE(slot1Null);
}

TEST(SweptCurvesFunction, ANullFunctionInsideTheWindowEndsIt)
{
    auto stream = WriteContent(MakeCurves());
    stream->WriteObject(
        "values", CWriter([](IWriteDataStream& v) {
            bool ok = v.WriteInt("valueCount", 8);
            for (int i = 0; i < 8; ++i) {
                const CConstantFunction value(i);
                // The write stands before "&& ok" so that each slot is written even after an
                // earlier one failed. Slot i holds the constant i, except slot 1, which is null.
                ok = WriteTyped(v, ("value" + std::to_string(i)).c_str(), i == 1 ? nullptr : &value) && ok;
            }
            return ok;
        }));
    CSweptCurvesFunction read;
    EXPECT_FALSE(read.DeSerializeFrom(*stream));
    // The newest point is in slot 2 and the null comes right before it, so one point remains:
    // offset 0 gives the constant 2, and anything earlier the default of 7.
    EXPECT_EQ(read.GetPointsCount(), 1);
    EXPECT_EQ(read.Evaluate(-0.5, 1.0), 7.0);
    EXPECT_EQ(read.Evaluate(0.0, 1.0), 2.0);
}

TEST(SweptCurvesFunction, ReadsMissingPartsByTheStreamKind)
{
    auto stream = WriteContent(MakeCurves());
    stream->Remove("times");
    stream->Remove("defaultValue");
    {
        CSweptCurvesFunction read = MakeCurves();
        // In a complete stream a missing part is an error: the object ends up empty, and its
        // default goes back to 0.
        EXPECT_FALSE(read.DeSerializeFrom(*stream));
        EXPECT_EQ(read.GetCapacity(), 0);
        EXPECT_EQ(read.Evaluate(0.0, 5.0), 0.0);
    }
    {
        CSweptCurvesFunction read = MakeCurves();
        // The same stream seen as incremental means "unchanged" for what it lacks, so the object
        // keeps its own times and its default of 7.
        CIncrementalView incremental(*stream);
        EXPECT_TRUE(read.DeSerializeFrom(incremental));
        EXPECT_EQ(read.GetPointsCount(), 3);
        EXPECT_EQ(read.Evaluate(-10.0, 5.0), 7.0);
    }
}

} // namespace

// Copies share the recording until one of them changes it: whichever changes, the other keeps
// what it had.
TEST(SweptValues, ACopyKeepsItsPointsWhateverTheOriginalDoes)
{
    CSweptValues original;
    original.Reset(4);
    original.AddValue(1.0, 10.0);
    original.AddValue(2.0, 20.0);
    // One entry for each way of changing the object: adding, resetting, releasing, setting a field
    // and reading a record. The last reads a record without a ring, which empties the object.
    const std::function<void(CSweptValues&)> changes[] = {
        [](CSweptValues& v) { v.AddValue(3.0, 30.0); },
        [](CSweptValues& v) { v.Reset(8); },
        [](CSweptValues& v) { v.Release(); },
        [](CSweptValues& v) { v.SetDuration(9.0); },
        [](CSweptValues& v) {
            CSweptValues empty;
            CMemDataObject stored;
            empty.SerializeTo(stored);
            v.DeSerializeFrom(stored);
        },
    };
    for (const auto& change : changes) {
        // Both are copied from the same original, so three objects share one recording when the
        // change is made.
        CSweptValues copy(original);
        CSweptValues changed(original);
        change(changed);
        EXPECT_EQ(copy.Evaluate(0.0), 20.0);
        EXPECT_EQ(copy.Evaluate(-0.5), 15.0);
        EXPECT_EQ(copy.GetPointsCount(), 2);
        EXPECT_EQ(copy.GetDuration(), original.GetDuration());
        // Now the copy changes as well, and the original must stay as it was, which also gives the
        // next round the same starting point.
        copy.AddValue(4.0, 40.0);
        EXPECT_EQ(original.Evaluate(0.0), 20.0);
        EXPECT_EQ(original.GetPointsCount(), 2);
    }
}
