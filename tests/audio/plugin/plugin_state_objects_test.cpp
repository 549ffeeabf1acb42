/*
 * Tests how the plugin's state stores four groups of input objects: strings, curves, surfaces and
 * custom properties. An instance with changed values is written to XML text, the text is damaged
 * or aged where a case calls for it, and another instance reads it. The values are then compared
 * with the changed set or with the defaults. Further tests follow the same objects through undo
 * and redo, and through a custom property whose final value arrives only after the read has
 * finished.
 */
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "audio/plugin/plugin_internals.h"
#include "core/xml_data_object.h"
#include "math/binary_functions.h"
#include "tests/audio/plugin/plugin_test_support.h"

using namespace Orlo;
using namespace Orlo::Audio::Plugin;
using Testing::CObjectsInstance;
using ValueSerializerDoubles::CLoadJob;
using ValueSerializerDoubles::CNumberValue;
using ValueSerializerDoubles::CTaggedFunction;
using MaxFunction = Math::TBinaryFunction<&Math::FunctionsLibrary::Max>;

namespace {

std::string WriteState(CAudioPluginInternalsBase& internals)
{
    Serialization::CXmlDataObject document("Preset");
    EXPECT_TRUE(internals.Serialize(document));
    char* text = nullptr;
    EXPECT_TRUE(document.ToString(&text));
    // ToString hands over a character array that the caller must free with delete[], and the
    // unique_ptr does so on return. The pointer may still be null here, which the return turns
    // into an empty string.
    const std::unique_ptr<char[]> owned(text);
    return text ? text : "";
}

void ReadState(CAudioPluginInternalsBase& internals, const std::string& text)
{
    Serialization::CXmlDataObject document("Root");
    // A failed ASSERT leaves only this function, and the calling test goes on to its own checks.
    ASSERT_TRUE(document.Parse(text.c_str())) << text;
    EXPECT_TRUE(internals.DeSerialize(document));
}

// Replaces the first match only. A missing match is a test failure, because otherwise a change in
// the written format would turn a damaged case into an intact one without notice.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << text;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Gives -1 for a value of another class. The tests store only 0, 3, 7 and 8, so -1 can't pass for
// one of them.
int Number(const DataModel::Objects::IDynamicPropertyValue& value)
{
    const auto* number = dynamic_cast<const CNumberValue*>(&value);
    return number ? number->GetNumber() : -1;
}

// An instance whose four input objects all differ from their defaults.
struct CChangedInstance : CObjectsInstance
{
    CChangedInstance()
    {
        internals->GetInputStrings().GetAt(0)->SetValue("wide");
        // This function multiplies by its tag: 2.5 at 1.0 and 5.0 at 2.0. The default curve gives
        // 1.0 at 1.0, so one sample tells them apart.
        internals->GetInputCurves().GetAt(0)->SetValue(CTaggedFunction(2.5));
        internals->GetInputSurfaces().GetAt(0)->SetValue(MaxFunction());
        Blob().SetValue(CNumberValue(7, nullptr));
    }
};

void ExpectChanged(CAudioPluginInternalsBase& internals)
{
    EXPECT_STREQ(internals.GetInputStrings().GetAt(0)->GetValue(), "wide");
    EXPECT_DOUBLE_EQ(internals.GetInputCurves().GetAt(0)->GetValue().Evaluate(1.0), 2.5);
    // The larger of 1.0 and 3.0 is 3.0, while the default surface gives 0.0 at the same point.
    EXPECT_DOUBLE_EQ(internals.GetInputSurfaces().GetAt(0)->GetValue().Evaluate(1.0, 3.0), 3.0);
    EXPECT_EQ(Number(internals.GetInputCustomProperties().GetAt(0)->GetValue()), 7);
}

void ExpectDefaults(CAudioPluginInternalsBase& internals)
{
    EXPECT_STREQ(internals.GetInputStrings().GetAt(0)->GetValue(), "none");
    EXPECT_DOUBLE_EQ(internals.GetInputCurves().GetAt(0)->GetValue().Evaluate(1.0), 1.0);
    EXPECT_DOUBLE_EQ(internals.GetInputSurfaces().GetAt(0)->GetValue().Evaluate(1.0, 3.0), 0.0);
    EXPECT_EQ(Number(internals.GetInputCustomProperties().GetAt(0)->GetValue()), 0);
}

} // namespace

TEST(PluginStateObjects, TheFourGroupsFollowTheParametersAndRestoreAnotherInstance)
{
    CChangedInstance source;
    const std::string text = WriteState(*source.internals);
    const std::size_t params = text.find("<inputParams");
    // Searches for the count and the value too, so this also checks how the string group is
    // written.
    const std::size_t strings = text.find("<inputStrings count=\"1\" s0=\"wide\"");
    const std::size_t curves = text.find("<inputCurves");
    const std::size_t surfaces = text.find("<inputSurfaces");
    const std::size_t properties = text.find("<inputCustomProperties");
    // Checking the last group is enough. npos is the largest size_t, so if an earlier group were
    // missing, its "less than the next" comparison below would fail.
    ASSERT_NE(properties, std::string::npos) << text;
    EXPECT_LT(params, strings);
    EXPECT_LT(strings, curves);
    EXPECT_LT(curves, surfaces);
    EXPECT_LT(surfaces, properties);

    CObjectsInstance target;
    target.Prepare(48000.0);
    ReadState(*target.internals, text);
    ExpectChanged(*target.internals);
    // The filter takes the loaded values in the next block.
    target.Block();
    EXPECT_EQ(target.filter->GetLabel(), "wide");
    EXPECT_EQ(target.filter->GetBlobNumber(), 7);
    // 2.5 times 2.0. The filter holds the loaded function itself and not just a number sampled
    // from it.
    EXPECT_DOUBLE_EQ(target.filter->GetShape()->Evaluate(2.0), 5.0);
}

TEST(PluginStateObjects, OlderOrIncompleteStatesResetTheGroupsAndUndoKeepsThem)
{
    CChangedInstance source;
    const std::string text = WriteState(*source.internals);
    struct CCase
    {
        const char* name;
        std::string state;
    } cases[] = {
        // Version 2 kept these groups in another form, whatever the record holds.
        {"version 2", Replace(text, "version=\"4\"", "version=\"2\"")},
        {"no groups", "<Preset version=\"4\"/>"},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Starts with changed values, so finding defaults afterwards proves that the read reset
        // them. A fresh instance would have passed without any reset.
        CChangedInstance target;
        ReadState(*target.internals, test.state);
        ExpectDefaults(*target.internals);
    }

    // Undo snapshots are incremental: a step restores what it changed.
    CChangedInstance instance;
    auto& history = instance.internals->GetUndoHistory();
    // The first snapshot holds "wide" and 7, the second "narrow" and 3. The curve and the surface
    // do not change in between, so the check after Undo also shows that a step leaves untouched
    // groups alone.
    history.AddState();
    instance.internals->GetInputStrings().GetAt(0)->SetValue("narrow");
    instance.Blob().SetValue(CNumberValue(3, nullptr));
    history.AddState();
    history.Undo();
    ExpectChanged(*instance.internals);
    history.Redo();
    EXPECT_STREQ(instance.internals->GetInputStrings().GetAt(0)->GetValue(), "narrow");
    EXPECT_EQ(Number(instance.Blob().GetValue()), 3);
}

TEST(PluginStateObjects, DamagedGroupsFallBackToDefaultsItemByItem)
{
    CChangedInstance source;
    const std::string text = WriteState(*source.internals);
    const std::string curveType = CTaggedFunction::kClassId;
    const std::string numberType = CNumberValue::kClassId;
    // Each case does one kind of damage, and the three flags tell which objects must then show
    // their default. Counts of 2147483647 and -5 do no harm, because one object exists and its
    // item is still in the text. Swapping the class ids of the curve and the number tests a class
    // that is known but of the wrong kind.
    struct CCase
    {
        const char* name;
        std::string state;
        bool labelDefault;
        bool curveDefault;
        bool blobDefault;
    } cases[] = {
        {"huge counts", Replace(Replace(text, "count=\"1\" s0", "count=\"2147483647\" s0"), "<inputCurves count=\"1\"",
                                "<inputCurves count=\"-5\""),
         false, false, false},
        {"text missing", Replace(text, " s0=\"wide\"", ""), true, false, false},
        {"unknown class", Replace(text, curveType, "{00000000-0000-0000-0000-000000000000}"), false, true, false},
        {"class of another kind", Replace(text, curveType, numberType), false, true, false},
        {"function as a property", Replace(text, numberType, curveType), false, false, true},
        {"group not a record", Replace(text, "<inputStrings count=", "<inputStringsX count="), true, false, false},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh target holds the defaults, so an expected "wide", 2.5 or 7 must have been loaded
        // from the undamaged part of the text.
        CObjectsInstance target;
        ReadState(*target.internals, test.state);
        auto& internals = *target.internals;
        EXPECT_STREQ(internals.GetInputStrings().GetAt(0)->GetValue(), test.labelDefault ? "none" : "wide");
        EXPECT_DOUBLE_EQ(internals.GetInputCurves().GetAt(0)->GetValue().Evaluate(1.0), test.curveDefault ? 1.0 : 2.5);
        EXPECT_EQ(Number(internals.GetInputCustomProperties().GetAt(0)->GetValue()), test.blobDefault ? 0 : 7);
    }
}

TEST(PluginStateObjects, ACustomPropertyThatLoadsLaterArrivesAfterTheRead)
{
    CChangedInstance source;
    const std::string text = WriteState(*source.internals);
    CObjectsInstance target;
    target.Prepare(48000.0);
    auto job = std::make_shared<CLoadJob>();
    // A static hook that gives number values made during the read a job still to finish. It is
    // cleared right after the read so that values made later, such as the 8 below, do not get the
    // job.
    CNumberValue::s_jobForNewValues = job;
    ReadState(*target.internals, text);
    CNumberValue::s_jobForNewValues = nullptr;
    // The value as read first, then the loaded one.
    EXPECT_EQ(Number(target.Blob().GetValue()), 7);
    // Checked with ASSERT because the handler is used below and exists only if the property
    // connected to the job.
    ASSERT_EQ(job->connections, 1);
    // Lets the filter run with the value as read before the load ends, so the 8 it reports later
    // comes from the second value.
    target.Block();
    // Plays the part of the finished load by passing the new value to the handler the property
    // connected.
    job->handler->Execute(new CNumberValue(8, nullptr));
    EXPECT_EQ(Number(target.Blob().GetValue()), 8);
    // The late value must mark the property as changed, or the filter would not pick it up in the
    // next block.
    EXPECT_TRUE(target.internals->GetInputCustomProperties().GetElement(0).IsChanged());
    target.Block();
    EXPECT_EQ(target.filter->GetBlobNumber(), 8);
}
