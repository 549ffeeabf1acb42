/*
 * Checks how a parameter is turned into text and how enumeration texts shape a parameter. The
 * builder fills a pattern's placeholders from the parameter and its description, and refuses
 * results that are too large. The link keeps a string object equal to such a text and rewrites it
 * when the value, the description or the pattern changes. The enumeration builder goes the other
 * way: a list of labels sets the description's maximum and installs a converter that shows the
 * labels. Each test owns its objects on the stack and declares what is referred to before what
 * refers to it.
 */
#include "datamodel/param_text.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/memory_share.h"
#include "core/message_log.h"
#include "event_counter.h"
#include "link_test_support.h"
#include "model_object_doubles.h"

namespace {

using namespace Orlo::DataModel::Objects;
using Orlo::Tests::CEventCounter;
using Orlo::Tests::SetUpParam;

// ToText hands over an array through the out pointer, and the caller must free it. The returned
// string is built before the owner is destroyed, so the copy is made while the array still exists.
// A pointer left null reads as "(null)".
std::string Fill(const CParamDataToText& builder, const CCaptureParam& param)
{
    char* text = nullptr;
    builder.ToText(param, &text);
    std::unique_ptr<char[]> owner(text);
    return text ? text : "(null)";
}

struct PatternCase
{
    const char* pattern;
    const char* expected;
};

// Whatever is not a known, closed placeholder is copied as it stands, including a lone brace at
// the end. Percent signs in a pattern are plain text too and are never taken as a number format.
// Without metadata the display name falls back to the name. An empty pattern gives no text at all,
// not an empty one.
const PatternCase kPatternCases[] = {
    {"{name}: {value} {unit}", "Gain: 3.14 dB"},
    {"a{{b{value}c", "a{b3.14c"},
    {"{nothing}", "{nothing}"},
    {"50%{", "50%{"},
    {"x{unit", "x{unit"},
    {"{min}..{max} ({default})", "0.00..100.00 (1.00)"},
    {"{comment}|{display_name}", "Loud|Gain"},
    {"{text_value}", "3.14"},
    {"{as_string}", "3.14 dB"},
    {"", "(null)"},
    {"{comment}{comment}", "LoudLoud"},
    {"%s%s%n{name}", "%s%s%nGain"},
};

TEST(ParamDataToText, FillsPlaceholders)
{
    CCaptureParam param;
    SetUpParam(param, 0, 100, 3.14159, "Gain");
    param.GetEditableInfo().SetUnit("dB");
    param.GetEditableInfo().SetDefault(1);
    param.GetEditableInfo().SetDescription("Loud");
    for (const auto& c : kPatternCases) {
        SCOPED_TRACE(c.pattern);
        CParamDataToText builder("%.2f", 0, c.pattern);
        EXPECT_EQ(Fill(builder, param), c.expected);
    }
}

TEST(ParamDataToText, LongTextsAreNotCut)
{
    CCaptureParam param;
    const std::string name(5000, 'n');
    // The maximum is as large as the value, so that clipping does not shorten the number.
    SetUpParam(param, 0, 1e300, 1e300, name.c_str());
    CParamDataToText builder("%.1f", 0, "{name}{value}{name}");
    const std::string text = Fill(builder, param);
    EXPECT_EQ(text.size(), 2 * name.size() + 303); // 1e300 as "%.1f": 301 digits and ".0"
}

// A comment of 31 MiB named 70 times fills to 2.2 GB, past what a string holds: measured first
// and refused whole, and nothing of it is made.
TEST(ParamDataToText, ATextPastWhatAStringHoldsIsRefused)
{
    CCaptureParam param;
    SetUpParam(param, 0, 1, 0, "Gain");
    param.GetEditableInfo().SetDescription(std::string(size_t(31) << 20, 'c').c_str());
    std::string pattern;
    for (int i = 0; i < 70; ++i)
        pattern += "{comment}";
    CParamDataToText builder("%.1f", 0, pattern.c_str());
    EXPECT_EQ(Fill(builder, param), "(null)");
    // The string is filled beforehand to show that a refused fill leaves its target as it was.
    Orlo::Core::CCharString text("kept");
    EXPECT_FALSE(builder.Fill(param, text));
    EXPECT_EQ(text, "kept");
}

TEST(ParamDataToText, DisplayNameComesFromTheMetadata)
{
    CCaptureParam param;
    SetUpParam(param, 0, 1, 0, "gain_1");
    auto* metadata = new ModelObjectDoubles::CTestMetadata();
    metadata->AddString("display_name", "Input Gain");
    param.GetEditableInfo().AttachMetadata(metadata, true);
    CParamDataToText builder("%.1f", 0, "{display_name}");
    EXPECT_EQ(Fill(builder, param), "Input Gain");
    // The metadata can still be asked here because the parameter, whose description it is attached
    // to, is still alive.
    EXPECT_EQ(metadata->Outstanding(), 0);
}

TEST(ParamDataToText, NotifiesRealPatternAndFormatChanges)
{
    CParamDataToText builder("%.1f", 0, "{value}");
    CEventCounter changes(builder.GetChangedEvent());
    builder.SetPattern("{value}");
    EXPECT_EQ(changes.Take(), 0);
    builder.SetPattern("{name}");
    builder.GetNumberFormat().SetFormat("%.3f");
    // One for the pattern and one for the number format, whose own change is passed on through the
    // builder's event.
    EXPECT_EQ(changes.Take(), 2);
}

TEST(CaptureParamToStringLink, KeepsTheStringEqualToTheParametersText)
{
    CCaptureParam param;
    SetUpParam(param, 0, 10, 2.5, "Gain");
    param.GetEditableInfo().SetUnit("dB");
    CCaptureString text;
    CCaptureParamToStringLink link(&param, &text);
    EXPECT_STREQ(text.GetValue(), "2.50 dB"); // written while constructing, though disabled
    link.SetEnabled(true);
    param.SetValue(4);
    EXPECT_STREQ(text.GetValue(), "4.00 dB");

    link.SetEnabled(false);
    link.GetTextBuilder().SetPattern("{name}={value}");
    // Being disabled does not hold back changes of the pattern or the description. The number now
    // comes from the builder's own format with one decimal, while the text before was the
    // parameter's own "4.00 dB".
    EXPECT_STREQ(text.GetValue(), "Gain=4.0");
    param.GetEditableInfo().SetName("Level");
    EXPECT_STREQ(text.GetValue(), "Level=4.0");
    CEventCounter writes(text.GetValueChangedEvent());
    // The pattern is the same as before, so the string is not written again.
    link.GetTextBuilder().SetPattern("{name}={value}");
    EXPECT_EQ(writes.Take(), 0);
}

TEST(CaptureParamToStringLink, ATextPastTheMemoryShareIsRefusedAndToldOnce)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(1) << 20, &log);
    CCaptureParam param;
    SetUpParam(param, 0, 10, 1, "Gain");
    param.GetEditableInfo().SetDescription(std::string(size_t(64) << 10, 'c').c_str());
    CCaptureString text;
    CCaptureParamToStringLink link(&param, &text);
    link.GetTextBuilder().SetMemoryShare(share, "the text");
    // A short text goes in first, so that there is something to keep when the long one is refused.
    link.GetTextBuilder().SetPattern("{name}");
    ASSERT_STREQ(text.GetValue(), "Gain");
    std::string pattern;
    for (int i = 0; i < 20; ++i) // 1.25 MiB
        pattern += "{comment}";
    link.GetTextBuilder().SetPattern(pattern.c_str());
    // The new name makes the link try again. This is refused as well but adds no second message,
    // and the old text stays although the name has changed.
    param.GetEditableInfo().SetName("Level");
    EXPECT_STREQ(text.GetValue(), "Gain");
    ASSERT_EQ(log.GetTotalCount(), 1u);
    EXPECT_NE(std::string(log.GetEntries()[0].text.GetString()).find("the text"), std::string::npos);
    // A refused text may not leave any of the shared memory taken.
    EXPECT_EQ(share->GetUsed(), 0u);
}

// A list shows the start of each label: only that start is made, and no character is cut.
TEST(CaptureParamToStringLink, TheStartOfALongTextIsMadeAloneAndCutBetweenCharacters)
{
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(uint64_t(64) << 10, nullptr);
    CCaptureParam param;
    SetUpParam(param, 0, 10, 1, "Gain");
    std::string comment;
    while (comment.size() < (size_t(256) << 10))
        comment += "x\xc3\xa9"; // "xé": a two-byte character across every odd cut
    param.GetEditableInfo().SetDescription(comment.c_str());
    CParamDataToText builder("%.1f", 0, "{comment}{comment}");
    builder.SetMemoryShare(share, "the label");
    for (const uint64_t most : {uint64_t(2048), uint64_t(2047), uint64_t(1)}) {
        Orlo::Core::CCharString start;
        ASSERT_TRUE(builder.Fill(param, start, most)) << most; // 512 KiB whole, past the share
        // The repeated unit is three bytes, and a cut may fall before or after the "x" but not
        // inside the two-byte character. 2048 is 682 * 3 + 2, so the last two bytes have room for
        // the "x" only, and 2047 remain. 2047 is 682 * 3 + 1 and fits exactly, and a limit of 1
        // leaves a single "x".
        const std::string text = start.GetString();
        EXPECT_EQ(text, comment.substr(0, most / 3 * 3 + (most % 3 == 0 ? 0 : 1))) << most;
    }
    Orlo::Core::CCharString whole;
    EXPECT_FALSE(builder.Fill(param, whole));
    EXPECT_EQ(share->GetUsed(), 0u);
}

TEST(CaptureParamToStringLink, LateTargetIsWrittenWhenEnabled)
{
    CCaptureParam param;
    SetUpParam(param, 0, 10, 1);
    CCaptureString text("old");
    CCaptureParamToStringLink link(&param, nullptr);
    link.SetEnabled(true);
    // The link is already enabled, so the new target is written at once and loses its "old".
    link.SetTarget(&text);
    EXPECT_STREQ(text.GetValue(), "1.00");
    // The builder makes no text from an empty pattern, and the link then writes an empty string
    // instead of leaving the last text in place.
    link.GetTextBuilder().SetPattern("");
    EXPECT_STREQ(text.GetValue(), "");
}

struct EnumCase
{
    const char* text;
    double minimum;
    double expectedMax;
};

// The maximum is the first value plus the number of items minus 1, so three items from 1 end at 3.
// A trailing semicolon opens one more, empty item, which makes "a;b;" three. A fractional minimum
// is rounded first: -0.6 becomes -1 and two items end at 0, and 0.5 becomes 1 and they end at 2.
const EnumCase kEnumCases[] = {
    {"Off;Low;High", 0, 2}, {"Off;Low;High", 1, 3}, {"Solo", 0, 0},
    {"a;b;", 0, 2},         {"a;b", -0.6, 0},       {"a;b", 0.5, 2},
};

TEST(ParamTextEnumValueBuilderString, ResizesAndRelabelsTheParameter)
{
    for (const auto& c : kEnumCases) {
        SCOPED_TRACE(c.text);
        CParamInfo info(kParamTypeDiscrete, c.minimum, 99);
        CParamTextEnumValueBuilderString builder(&info, nullptr);
        builder.SetValue(c.text);
        EXPECT_EQ(info.GetMax(), c.expectedMax);
        EXPECT_EQ(info.GetValueToText(), &builder.GetEnumToText());
    }
}

TEST(ParamTextEnumValueBuilderString, EmptyTextInstallsTheFallbackAndKeepsTheMaximum)
{
    CParamInfo info(kParamTypeDiscrete, 0, 7);
    auto* fallback = new CParamValueToText("%.1f", false, "{value}");
    CParamTextEnumValueBuilderString builder(&info, fallback);
    // The fallback is in place from construction, before any text has been set.
    EXPECT_EQ(info.GetValueToText(), fallback);
    builder.SetValue("a;b");
    builder.SetValue("");
    EXPECT_EQ(info.GetValueToText(), fallback);
    // This is the 1 that the two items had set. Clearing the text does not bring back the 7 from
    // before.
    EXPECT_EQ(info.GetMax(), 1);
}

TEST(ParamTextEnumValueBuilderString, MinimumChangeRebasesTheItems)
{
    CParamInfo info(kParamTypeDiscrete, 0, 9);
    CParamTextEnumValueBuilderString builder(&info, nullptr);
    builder.SetValue("Off;On");
    // Only the items move with the minimum, and the maximum stays at the 1 set for two items. The
    // second item now stands for 5 + 1 = 6, which is why 6 reads as "On".
    info.SetMin(5);
    EXPECT_EQ(builder.GetEnumToText().GetFirstValue(), 5);
    EXPECT_EQ(info.GetMax(), 1);
    char* text = nullptr;
    info.GetValueToText()->ValueToText(6, &text);
    EXPECT_STREQ(text, "On");
    delete[] text;
}

// The description must not keep a converter that died with the builder.
TEST(ParamTextEnumValueBuilderString, DestructionGivesTheDescriptionItsOwnConverterBack)
{
    CParamInfo info(kParamTypeDiscrete, 0, 9);
    {
        CParamTextEnumValueBuilderString builder(&info, nullptr);
        builder.SetValue("Off;On");
    }
    char* text = nullptr;
    // The builder is destroyed and the description lives on, so 1 has to read as a plain number
    // again and no longer as "On".
    info.GetValueToText()->ValueToText(1, &text);
    EXPECT_STREQ(text, "1");
    delete[] text;
}

} // namespace
