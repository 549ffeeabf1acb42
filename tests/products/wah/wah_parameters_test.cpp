/*
 * Checks the wah's parameter descriptions against values written out by hand: names, types,
 * ranges, defaults, units, display texts, position mapping, metadata and outputs. Expected rows
 * are matched to GetWahInputParamsInfo() by index, so the order of the parameters is part of what
 * is checked. The last test builds two filters and renames a parameter in one, to show that
 * neither the other filter nor the shared list follows.
 */
#include "products/wah/wah_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "datamodel/object_metadata.h"
#include "datamodel/param_capture.h"
#include "datamodel/value_to_text.h"
#include "products/wah/pellow_wah.h"

namespace {

using namespace Orlo::Audio::DSP::Filters;
using Orlo::DataModel::Objects::IConstParamInfo;

// ValueToText hands its result back through the pointer argument. The unique_ptr takes the array
// over and releases it with delete[] once the characters are copied into the returned string; a
// pointer left null gives an empty string.
std::string Text(const IConstParamInfo& info, double value)
{
    char* text = nullptr;
    info.GetValueToText()->ValueToText(value, &text);
    std::unique_ptr<char[]> owned(text);
    return owned ? owned.get() : "";
}

struct Row
{
    const char* name;
    // In the rows below, 0 goes with on/off switches, 1 with lists of named steps and 2 with
    // continuous values.
    int type;
    double min, max, def;
    const char* unit;
    double sample;
    const char* sampleText; // null: the frequency format, checked by its settings
};

// The row order must follow the parameter indexes. Some samples test rounding: -2.25 lies exactly
// halfway between two one-decimal texts and ends on the even digit as "-2.2", while 42.4 is shown
// without decimals as "42".
constexpr Row kRows[] = {
    {"In Gain", 2, -20, 20, 0, "dB", 3, "+3.0"},
    {"Out Gain", 2, -20, 20, 0, "dB", -2.25, "-2.2"},
    {"Position", 2, 0, 100, 0, "%", 42.4, "42"},
    {"Auto Mode", 0, 0, 1, 0, "", 1, "On"},
    {"Depth", 2, -100, 100, 0, "%", -50, "-50"},
    {"Sensitivity", 2, 0, 100, 50, "%", 50, "50"},
    {"Attack", 2, 0.1, 1000, 10, "ms", 10, "10.0"},
    {"Release", 2, 30, 2000, 500, "ms", 500, "500.0"},
    {"Lo Freq", 2, 20, 22000, 400, "Hz", 2200, nullptr},
    {"Lo BW", 2, 0.01, 5, 1, "Oct", 1, nullptr},
    {"Lo Peak", 2, -40, 40, 0, "dB", 40, "+40.0"},
    {"Lo Gain", 2, -40, 40, 0, "dB", 0, "+0.0"},
    {"Hi Freq", 2, 20, 22000, 2200, "Hz", 400, nullptr},
    {"Hi BW", 2, 0.01, 5, 1, "Oct", 5, nullptr},
    {"Hi Peak", 2, -40, 40, 0, "dB", -40, "-40.0"},
    {"Hi Gain", 2, -40, 40, 0, "dB", 1.5, "+1.5"},
    {"Auto Type", 1, 0, 1, 0, "", 1, "LFO Wah"},
    {"Rate", 2, 0, 10, 0.5, "Hz", 0.5, "0.50"},
    {"Sync Rate", 1, 0, 23, 13, "", 13, "1/4"},
    {"Swing", 2, -100, 100, 0, "%", 10, "10"},
    {"Sync", 0, 0, 1, 0, "", 0, "Off"},
    {"Phase", 2, 0, 100, 0, "%", 100, "100"},
};

TEST(WahParameters, TableHoldsEveryNameRangeDefaultUnitAndText)
{
    const auto& params = GetWahInputParamsInfo();
    // A different count stops the test here, because the loop uses the same index for both lists
    // and could otherwise read past the end of kRows.
    ASSERT_EQ(params.size(), std::size(kRows));
    for (size_t i = 0; i < params.size(); ++i) {
        const Row& r = kRows[i];
        SCOPED_TRACE(r.name);
        const auto& p = params[i];
        EXPECT_STREQ(p.GetName(), r.name);
        EXPECT_EQ(p.GetType(), r.type);
        EXPECT_EQ(p.GetMin(), r.min);
        EXPECT_EQ(p.GetMax(), r.max);
        EXPECT_EQ(p.GetDefault(), r.def);
        EXPECT_STREQ(p.GetUnit(), r.unit);
        EXPECT_STREQ(p.GetDescription(), "");
        if (r.sampleText) {
            EXPECT_EQ(Text(p, r.sample), r.sampleText);
            continue;
        }
        // Rows without a sample text compare the formatter's settings instead of its output. The
        // cast result is asserted first because the lines after it dereference the pointer.
        const auto* format =
            dynamic_cast<const Orlo::DataModel::Objects::CParamValueToText*>(p.GetValueToText());
        ASSERT_TRUE(format);
        EXPECT_STREQ(format->GetFormat(), "%.2f");
        EXPECT_STREQ(format->GetPattern(), "{value}");
        EXPECT_TRUE(format->GetMetricPrefixes());
        EXPECT_EQ(format->GetRoundingDigits(), 3);
        EXPECT_TRUE(format->GetRemoveTrailingZeros());
        EXPECT_TRUE(format->GetSpaceBeforePrefix());
    }
}

TEST(WahParameters, SyncRateNamesTheTwentyFourNoteValues)
{
    const auto& syncRate = GetWahInputParamsInfo()[kWahSyncRate];
    // The position in this list is the parameter's value, so the default of 13 reads "1/4". Moving
    // an entry would change the meaning of stored values.
    const char* expected[] = {"1/64T",    "1/64", "1/32T",   "1/64 dot", "1/32", "1/16T",
                              "1/32 dot", "1/16", "1/8T",    "1/16 dot", "1/8",  "1/4T",
                              "1/8 dot",  "1/4",  "1/2T",    "1/4 dot",  "1/2",  "1/1T",
                              "1/2 Dot",  "1/1",  "1/1 Dot", "2x",       "3x",   "4x"};
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(Text(syncRate, i), expected[i]);
}

TEST(WahParameters, MappersKeepTheirEdgeCases)
{
    const auto& params = GetWahInputParamsInfo();
    struct Case
    {
        int param;
        double position, value;
    };
    // The expected attack values fit the curve 0.1 + 1999.9 * (101^p - 1) / 100. Position 1
    // therefore gives 2000 although the parameter's maximum is 1000, and the second case solves
    // the same curve for the position that gives exactly 1000.
    const Case cases[] = {
        {kWahAttack, 1.0, 2000}, // the mapper reaches beyond the range
        {kWahAttack, std::log(100 * (1000 - 0.1) / (2000 - 0.1) + 1) / std::log(101.0), 1000},
        {kWahRelease, 1.0, 2000},
        {kWahSyncRate, 0.0, 23}, // "4x" at the bottom
        {kWahSyncRate, 1.0, 0},  // "1/64T" at the top
        {kWahSyncRate, 0.5, 12}, // 11.5 rounds to 12, "1/8 dot"
        {kWahLoFreq, 0.5, std::sqrt(20.0 * 22000)},
        {kWahLoBW, 0.0, 0.01},
        {kWahRate, 0.5, 10 * (std::sqrt(101.0) - 1) / 100},
        {kWahPosition, 0.25, 25},
        {kWahAutoMode, 0.6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << params[c.param].GetName() << " at " << c.position);
        // The tolerance grows with the expected value; the small constant keeps it above zero for
        // the case that expects 0.
        EXPECT_NEAR(params[c.param].GetPositionMapper()->PositionToValue(c.position), c.value,
                    1e-9 * c.value + 1e-12);
    }
    // The reverse direction on a logarithmic scale: 400 is 20 times the minimum of 20 and the
    // maximum is 1100 times it, so the position is ln 20 / ln 1100, about 0.428.
    EXPECT_NEAR(params[kWahLoFreq].GetPositionMapper()->ValueToPosition(400),
                std::log(20.0) / std::log(1100.0), 1e-12);
}

TEST(WahParameters, MetadataLocksTheGainsAndLimitsThePositionSlope)
{
    const auto& params = GetWahInputParamsInfo();
    for (int i = 0; i < kWahParamCount; ++i) {
        SCOPED_TRACE(params[i].GetName());
        // Both start at -1, a value that neither attribute is expected to hold, so a read that
        // reports success without storing a number fails the checks below.
        double locked = -1, slope = -1;
        const bool hasLocked = Orlo::DataModel::ReadNumberAttribute(
            params[i].GetMetadata(), Orlo::DataModel::kLockedAttribute, &locked);
        const bool hasSlope =
            Orlo::DataModel::ReadNumberAttribute(params[i].GetMetadata(), "max_slope", &slope);
        // Compared as booleans for every parameter, so an attribute that turns up on a wrong
        // parameter fails as well as one that is missing.
        EXPECT_EQ(hasLocked, i == kWahInGain || i == kWahOutGain);
        EXPECT_EQ(hasSlope, i == kWahPosition);
        if (hasLocked) {
            EXPECT_EQ(locked, 1.0);
        }
        if (hasSlope) {
            EXPECT_EQ(slope, 1000.0);
        }
    }
    // The standard lock is fixed: readable, never offered as a switch.
    const auto* metadata = params[kWahInGain].GetMetadata();
    Orlo::DataModel::TMetadataItem<Orlo::DataModel::Objects::IConstCaptureParam> lock(
        metadata, Orlo::DataModel::kLockedAttribute);
    ASSERT_TRUE(lock);
    EXPECT_STREQ(lock.Get()->GetInfo().GetName(), "Locked");
    EXPECT_STREQ(lock.Get()->GetInfo().GetDescription(), "Item is Locked when loading presets");
    EXPECT_EQ(Orlo::DataModel::GetLockedAttribute(metadata), nullptr);
}

TEST(WahParameters, OutputsAreThePedalPositionAndThreeResponseCurves)
{
    const auto& outputs = GetWahPrivateOutputParamsInfo();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_STREQ(outputs[0].GetName(), "Pedal Position");
    EXPECT_EQ(outputs[0].GetMax(), 100);
    EXPECT_STREQ(outputs[0].GetUnit(), "%");
    const auto& curves = GetWahOutputCurvesInfo();
    const char* names[] = {"Min Pos Response", "Current Pos Response", "Max Pos Response"};
    ASSERT_EQ(curves.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(curves[i].GetName(), names[i]);
        EXPECT_STREQ(curves[i].GetXInfo()->GetName(), "Frequency");
        EXPECT_EQ(curves[i].GetXInfo()->GetMax(), 22000);
        EXPECT_STREQ(curves[i].GetYInfo()->GetUnit(), "dB");
        EXPECT_EQ(curves[i].GetYInfo()->GetMin(), -40);
    }
}

TEST(WahParameters, EachFilterOwnsItsCopiesOfTheDescriptions)
{
    CPellowWah a(2), b(2);
    ASSERT_EQ(a.GetInputParamsInfo().GetCount(), kWahParamCount);
    // The list gives read-only access, so the test casts const away to rename the parameter inside
    // filter a alone.
    const_cast<Orlo::DataModel::Objects::CParamInfo*>(
        dynamic_cast<const Orlo::DataModel::Objects::CParamInfo*>(a.GetInputParamsInfo().GetAt(kWahDepth)))
        ->SetName("Changed");
    EXPECT_STREQ(a.GetInputParamsInfo().GetAt(kWahDepth)->GetName(), "Changed");
    EXPECT_STREQ(b.GetInputParamsInfo().GetAt(kWahDepth)->GetName(), "Depth");
    EXPECT_STREQ(GetWahInputParamsInfo()[kWahDepth].GetName(), "Depth");
    double slope = 0;
    // Metadata must come along with the copy: filter b still has the slope limit on its position
    // parameter.
    EXPECT_TRUE(Orlo::DataModel::ReadNumberAttribute(
        b.GetInputParamsInfo().GetAt(kWahPosition)->GetMetadata(), "max_slope", &slope));
}

} // namespace
