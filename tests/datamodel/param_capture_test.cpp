/*
 * Checks how a captured parameter stores a number, clips it to its description's range, turns it
 * into text and back, and tells its listeners. MakeParam builds an object with a given range and
 * unit, and the tests then drive it through SetValue or SetValueText. CEventCounter counts
 * notifications, and Take hands over the count and starts again at zero, so each block of a test
 * sees its own events. Two events are kept apart throughout: one for a stored value that differs,
 * one for every accepted set.
 */
#include "datamodel/param_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "event_counter.h"

using Orlo::DataModel::Objects::CCaptureParam;
using Orlo::DataModel::Objects::CEnumToText;
using Orlo::DataModel::Objects::CParamInfo;
using Orlo::DataModel::Objects::ICaptureParam;
using Orlo::Tests::CEventCounter;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The range goes in through the description, which leaves the stored value alone, so the object
// still holds 0 even when 0 lies outside the range. A null unit leaves the value text without a
// suffix.
std::unique_ptr<CCaptureParam> MakeParam(double minimum, double maximum, const char* unit = nullptr)
{
    auto param = std::make_unique<CCaptureParam>();
    CParamInfo& info = param->GetEditableInfo();
    info.SetMin(minimum);
    info.SetMax(maximum);
    info.SetUnit(unit);
    return param;
}

// GetValueText hands over an array that the caller must free with delete[], hence the unique_ptr
// to char[]. A null result is spelled out, since a std::string must not be built from a null
// pointer.
std::string ValueText(const ICaptureParam& param)
{
    std::unique_ptr<char[]> text(param.GetValueText());
    return text ? text.get() : "(null)";
}

struct ClipCase
{
    double minimum;
    double maximum;
    bool clip;
    double input;
    double stored; // NaN: expect NaN
};

constexpr ClipCase kClipCases[] = {
    {0, 100, true, 150, 100},
    {0, 100, true, -5, 0},
    {0, 100, true, 42.5, 42.5},
    {0, 100, true, kNaN, 100}, // a NaN becomes the maximum
    {0, 100, true, -std::numeric_limits<double>::infinity(), 0},
    {10, 0, true, 5, 0}, // inverted range: always the maximum
    {10, 0, true, -50, 0},
    {10, 0, true, 50, 0},
    {10, 0, true, kNaN, 0},
    {0, 100, false, 150, 150},
    {0, 100, false, -5, -5},
    {0, 100, false, kNaN, 0}, // never replaces the stored 0
};

} // namespace

TEST(CaptureParam, StartsAtZeroWithTheDefaultText)
{
    CCaptureParam param;
    EXPECT_EQ(param.GetValue(), 0.0);
    EXPECT_EQ(ValueText(param), "0.00");
    // Clipping is on from the start, so tests that never touch the flag rely on it.
    EXPECT_TRUE(param.GetClipValue());
    EXPECT_FALSE(param.IsCaptured());
}

TEST(CaptureParam, SetValueClipsToTheRangeWhileTheClipFlagIsSet)
{
    for (const auto& c : kClipCases) {
        SCOPED_TRACE(testing::Message()
                     << "[" << c.minimum << ", " << c.maximum << "] clip " << c.clip << " <- " << c.input);
        auto param = MakeParam(c.minimum, c.maximum);
        param->SetClipValue(c.clip);
        param->SetValue(c.input);
        if (std::isnan(c.stored))
            EXPECT_TRUE(std::isnan(param->GetValue()));
        else
            EXPECT_EQ(param->GetValue(), c.stored);
    }
}

TEST(CaptureParam, ChangeEventOnlyOnARealChangeSetEventOnEverySet)
{
    auto param = MakeParam(0, 100);
    CEventCounter changed(param->GetValueChangedEvent());
    CEventCounter set(param->GetValueSetEvent());

    param->SetValue(150); // stores 100
    EXPECT_EQ(changed.Take(), 1);
    EXPECT_EQ(set.Take(), 1);

    param->SetValue(100);
    param->SetValue(250); // clipped to the stored 100 again
    EXPECT_EQ(changed.Take(), 0);
    EXPECT_EQ(set.Take(), 2);

    param->SetValue(kNaN); // clipped to 100: no change
    EXPECT_EQ(changed.Take(), 0);
    EXPECT_EQ(set.Take(), 1);

    // The stored value goes from 100 to 0, the minimum, so this time both events fire.
    param->SetValue(-5);
    EXPECT_EQ(changed.Take(), 1);
    EXPECT_EQ(set.Take(), 1);
    EXPECT_EQ(param->GetValue(), 0.0);
}

TEST(CaptureParam, ChangeListenersSeeTheNewValueBeforeSetListeners)
{
    auto param = MakeParam(0, 10);
    int order = 0;
    int changedAt = 0;
    int setAt = 0;
    // Reading the value inside the callback proves that it is stored before anyone is told. The
    // shared counter numbers the callbacks in the order they run, and a 0 left in either variable
    // would mean that its event never fired.
    CEventCounter changed(param->GetValueChangedEvent(), [&] {
        changedAt = ++order;
        EXPECT_EQ(param->GetValue(), 7.0);
    });
    CEventCounter set(param->GetValueSetEvent(), [&] { setAt = ++order; });
    param->SetValue(7);
    EXPECT_EQ(changedAt, 1);
    EXPECT_EQ(setAt, 2);
}

TEST(CaptureParam, SetValueTextParsesThroughTheConverterAndAlwaysClips)
{
    auto param = MakeParam(0, 100);
    param->SetClipValue(false);
    CEventCounter changed(param->GetValueChangedEvent());
    CEventCounter set(param->GetValueSetEvent());

    param->SetValueText("250"); // clipped although the flag is off
    EXPECT_EQ(param->GetValue(), 100.0);
    EXPECT_EQ(changed.Take(), 1);
    EXPECT_EQ(set.Take(), 1);

    param->SetValueText("-3");
    EXPECT_EQ(param->GetValue(), 0.0);

    // Exponents are read as well: 1000000 comes down to 100. The counts are then taken and dropped
    // so that the rejected texts below start from zero.
    param->SetValueText("1e6");
    EXPECT_EQ(param->GetValue(), 100.0);
    changed.Take();
    set.Take();

    // The cast is needed because a bare nullptr has a type of its own, and the list could not
    // settle on one element type. Text that holds no number, and no text at all, must leave the
    // value alone and fire neither event, not even the set event.
    for (const char* rejected : {"abc", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(rejected ? rejected : "(null)");
        param->SetValueText(rejected);
        EXPECT_EQ(param->GetValue(), 100.0);
        EXPECT_EQ(changed.Take(), 0);
        EXPECT_EQ(set.Take(), 0);
    }
}

// "nan" clips to the maximum like any value the range does not hold, also with clipping off, so no
// NaN is ever stored.
TEST(CaptureParam, TextThatReadsAsNaNClipsToTheMaximum)
{
    for (const bool clip : {true, false}) {
        SCOPED_TRACE(clip ? "clip on" : "clip off");
        auto param = MakeParam(0, 100);
        param->SetClipValue(clip);
        for (const char* text : {"nan", "-NaN", " nan(1)"}) {
            SCOPED_TRACE(text);
            // Moving back to 40 makes each step to 100 a real change. The counter is created after
            // this write and so does not count it.
            param->SetValue(40);
            CEventCounter changed(param->GetValueChangedEvent());
            param->SetValueText(text);
            EXPECT_EQ(param->GetValue(), 100.0);
            EXPECT_EQ(changed.Take(), 1);
        }
        // Infinity lies above the range and ends at the maximum by ordinary clipping.
        param->SetValueText("inf");
        EXPECT_EQ(param->GetValue(), 100.0);
    }
}

TEST(CaptureParam, SetValueTextUsesTheDescriptionsOwnConverter)
{
    auto param = MakeParam(0, 2);
    CParamInfo& info = param->GetEditableInfo();
    info.SetType(Orlo::DataModel::Objects::kParamTypeDiscrete);
    info.SetValueToText(new CEnumToText("Off;Low;High", 0, false), true);

    param->SetValueText("High");
    EXPECT_EQ(param->GetValue(), 2.0);
    EXPECT_EQ(ValueText(*param), "High");
    // Labels count up from 0, so "High" was 2. A plain number is accepted next to the labels, and
    // 1 reads back as "Low".
    param->SetValueText("1");
    EXPECT_EQ(ValueText(*param), "Low");
    // Values are not rounded to the type by the object.
    param->SetValue(1.5);
    EXPECT_EQ(param->GetValue(), 1.5);
}

TEST(CaptureParam, ValueTextAddsTheUnitAfterOneBlank)
{
    auto withUnit = MakeParam(0, 20000, "Hz");
    withUnit->SetValue(440);
    EXPECT_EQ(ValueText(*withUnit), "440.00 Hz");

    auto withoutUnit = MakeParam(0, 20000);
    withoutUnit->SetValue(440);
    EXPECT_EQ(ValueText(*withoutUnit), "440.00");

    // A fresh text on every call: freeing one does not touch the next.
    std::unique_ptr<char[]> first(withUnit->GetValueText());
    std::unique_ptr<char[]> second(withUnit->GetValueText());
    EXPECT_NE(first.get(), second.get());
    first.reset();
    EXPECT_STREQ(second.get(), "440.00 Hz");
}

TEST(CaptureParam, ADescriptionChangeNeitherMovesNorNotifiesTheValue)
{
    auto param = MakeParam(0, 100);
    param->SetValue(80);
    CEventCounter changed(param->GetValueChangedEvent());
    // Narrowing the range leaves 80 stored outside it until somebody sets a value again.
    param->GetEditableInfo().SetMax(50);
    EXPECT_EQ(param->GetValue(), 80.0);
    EXPECT_EQ(changed.Count(), 0);
    // The next set clips to the new range.
    param->SetValue(80);
    // The argument equals the stored 80, yet clipping makes it 50. The change is judged on the
    // clipped result, so it counts as one.
    EXPECT_EQ(param->GetValue(), 50.0);
    EXPECT_EQ(changed.Count(), 1);
}

TEST(CaptureParam, CopyingADescriptionInKeepsTheObjectListeningToIt)
{
    CCaptureParam param;
    const CParamInfo prepared(Orlo::DataModel::Objects::kParamTypeContinuous, -1, 1, 0.5, "Pan", "%");
    param.GetEditableInfo().CopyFrom(prepared);
    EXPECT_STREQ(param.GetInfo().GetName(), "Pan");
    // Clipping 3 to 1 shows that the copied range is in force, and the text below shows the same
    // for the unit.
    param.SetValue(3);
    EXPECT_EQ(param.GetValue(), 1.0);
    EXPECT_EQ(ValueText(param), "1.00 %");
}
