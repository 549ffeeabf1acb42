#include "appengine/model/skin_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "appengine/model/model_action.h"
#include "core/object_dictionary.h"
#include "datamodel/function_captures.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"

using namespace Orlo::AppEngine;
using namespace Orlo::DataModel::Objects;
using Orlo::Runtime::IDynamicObject;

namespace {

std::set<std::string> Ids(CSkinModel& model)
{
    std::set<std::string> ids;
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> names(
        model.GetObjects().CreateNamesIterator());
    for (names->First(); !names->IsDone(); names->Next())
        ids.insert(names->GetValue());
    return ids;
}

template <class I> I* Find(CSkinModel& model, const char* id)
{
    IDynamicObject* object = model.GetObjects().GetObject(id);
    return object ? Orlo::Runtime::GetInterface<I>(*object) : nullptr;
}

std::unique_ptr<CCaptureParam> MakeGain()
{
    auto gain = std::make_unique<CCaptureParam>();
    gain->GetEditableInfo().SetName("Gain");
    gain->GetEditableInfo().SetMin(-60.0);
    gain->GetEditableInfo().SetMax(6.0);
    gain->GetEditableInfo().SetDefault(0.0);
    gain->GetEditableInfo().SetUnit("dB");
    gain->SetValue(-6.0);
    return gain;
}

const std::set<std::string> kReadOnlyParamIds = {
    "gain",          "gain.info",          "gain.default",        "gain.min",
    "gain.max",      "gain.unit",          "gain.name",           "gain.capturing",
    "gain.value_changed", "gain.default.value_changed", "gain.min.value_changed", "gain.max.value_changed",
    "gain.unit.value_changed", "gain.name.value_changed", "gain.capturing.value_changed",
    "gain.text_value", "gain.text_value.value_changed", "gain.text_value.length",
    "gain.text_value.length.value_changed", "gain.text_value.default", "gain.text_value.default.value_changed",
    "gain.text_value.capturing", "gain.text_value.capturing.value_changed"};

} // namespace

TEST(SkinModelSubObjects, ParameterSubObjectIdentifiers)
{
    auto gain = MakeGain();
    {
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(model.AddConstParam("gain", gain.get(), nullptr, 0));
        EXPECT_EQ(Ids(model), kReadOnlyParamIds);
    }
    {
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(model.AddParam("gain", gain.get(), nullptr, 0));
        std::set<std::string> expected = kReadOnlyParamIds;
        expected.insert({"gain.BeginCapture", "gain.EndCapture", "gain.ResetValue"});
        EXPECT_EQ(Ids(model), expected);
    }
    {
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        CSkinModelExposure filter(false);
        filter.AddExposedIdWithPrefixes("gain.unit");
        EXPECT_TRUE(model.AddParam("gain", gain.get(), &filter, 0));
        EXPECT_EQ(Ids(model), (std::set<std::string>{"gain.unit"}));
    }
    {
        // A wanted sub-object of an unwanted ".text_value" is not made.
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        CSkinModelExposure filter(false);
        filter.AddExposedIdWithPrefixes("gain.text_value.length");
        EXPECT_TRUE(model.AddParam("gain", gain.get(), &filter, 0));
        EXPECT_TRUE(Ids(model).empty());
    }
}

TEST(SkinModelSubObjects, ParameterSubObjectValues)
{
    auto gain = MakeGain();
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    model.AddParam("gain", gain.get(), nullptr, 0);

    auto* min = Find<IConstCaptureParam>(model, "gain.min");
    ASSERT_NE(min, nullptr);
    EXPECT_EQ(min->GetValue(), -60.0);
    EXPECT_EQ(min->GetInfo().GetMax(), -60.0);
    EXPECT_EQ(Find<IConstCaptureParam>(model, "gain.max")->GetInfo().GetMin(), 6.0);
    EXPECT_EQ(Find<IConstCaptureParam>(model, "gain.default")->GetInfo().GetMin(), -60.0);
    EXPECT_STREQ(Find<IConstCaptureString>(model, "gain.unit")->GetValue(), "dB");
    EXPECT_STREQ(Find<IConstCaptureString>(model, "gain.name")->GetValue(), "Gain");
    model.SetEnabled(true);
    gain->SetValue(-3.0);
    auto* text = Find<IConstCaptureString>(model, "gain.text_value");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->GetValue(), "-3.00");
    gain->GetEditableInfo().SetMin(-40.0); // read live, not cached
    EXPECT_EQ(min->GetValue(), -40.0);

    auto* capturing = Find<IConstCaptureParam>(model, "gain.capturing");
    ASSERT_NE(capturing, nullptr);
    EXPECT_STREQ(capturing->GetInfo().GetName(), "gain Capturing");
    Find<IConstAction>(model, "gain.BeginCapture")->Execute();
    EXPECT_EQ(capturing->GetValue(), 1.0);
    Find<IConstAction>(model, "gain.EndCapture")->Execute();
    EXPECT_EQ(capturing->GetValue(), 0.0);

    Find<IConstAction>(model, "gain.ResetValue")->Execute();
    EXPECT_EQ(gain->GetValue(), 0.0);
    EXPECT_FALSE(gain->IsCaptured());
}

TEST(SkinModelSubObjects, StringLengthCountsBytes)
{
    CCaptureString title;
    title.SetValue("caf\xc3\xa9!");
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    model.AddString("title", &title, nullptr, 0);
    auto* length = Find<IConstCaptureParam>(model, "title.length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->GetValue(), 6.0);
    title.SetValue(nullptr);
    EXPECT_EQ(length->GetValue(), 0.0);
}

TEST(SkinModelSubObjects, TakenAxisStopsTheCurveButKeepsOwnership)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    Orlo::Core::CEventProvider taken;
    model.AddEventProvider("shape.x_info", &taken, nullptr, 0);
    EXPECT_FALSE(model.AddCurve("shape", new CCaptureCurve(), nullptr, 1)); // ASan: owned until Clear
    const auto ids = Ids(model);
    EXPECT_TRUE(ids.count("shape"));
    EXPECT_FALSE(ids.count("shape.y_info") || ids.count("shape.capturing") || ids.count("shape.value_changed"));
}

TEST(SkinModelSubObjects, ActionRunningAndGroupResetOncePerMember)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    std::string shown;
    CAction* play = nullptr;
    CAction action(Orlo::Core::MakeCommand([&] {
                       std::unique_ptr<char[]> text(
                           Find<IConstCaptureParam>(model, "play.running")->GetValueText());
                       shown = text.get();
                   }).release(),
                   true);
    play = &action;
    model.AddAction("play", play, nullptr, 0);
    action.Execute();
    EXPECT_EQ(shown, "running");
    std::unique_ptr<char[]> idle(Find<IConstCaptureParam>(model, "play.running")->GetValueText());
    EXPECT_STREQ(idle.get(), "stopped");

    // A group that contains itself resets its members once.
    auto gain = MakeGain();
    model.AddParam("gain", gain.get(), nullptr, 0);
    Orlo::DataModel::CObjectsGroup group;
    model.AddGroup("all", &group, nullptr, 0);
    group.Add("self", model.GetObjects().GetObject("all"));
    group.Add("gain", model.GetObjects().GetObject("gain"));
    Find<IConstAction>(model, "all.ResetValue")->Execute();
    EXPECT_EQ(gain->GetValue(), 0.0);
    model.Clear();
}
