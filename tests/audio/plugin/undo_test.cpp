#include <memory>

#include <gtest/gtest.h>

#include "audio/plugin/plugin_internals.h"
#include "tests/audio/plugin/plugin_test_support.h"

using namespace Orlo;
using namespace Orlo::Audio::Plugin;

TEST(PluginUndo, StepsOfTheStateAreUndoneAndRedone)
{
    CAudioPluginOptions options;
    options.undoDepth = 3;
    Testing::CObjectsInstance instance(nullptr, nullptr, nullptr, options);
    instance.Prepare(48000.0);
    Serialization::CIncrementalHistoryManager& history = instance.internals->GetUndoHistory();
    EXPECT_EQ(history.GetDepth(), 3);
    auto& mix = *instance.inputs->GetAt(1);

    history.AddState();
    mix.SetValue(0.25);
    history.AddState();
    mix.SetValue(0.75);
    history.AddState();
    ASSERT_TRUE(history.CanUndo());
    history.Undo();
    EXPECT_DOUBLE_EQ(mix.GetValue(), 0.25);
    history.Undo();
    EXPECT_DOUBLE_EQ(mix.GetValue(), 0.0);
    EXPECT_FALSE(history.CanUndo());
    history.Redo();
    history.Redo();
    EXPECT_DOUBLE_EQ(mix.GetValue(), 0.75);
    // The depth bounds the snapshots kept.
    mix.SetValue(0.5);
    history.AddState();
    EXPECT_EQ(history.GetCount(), 3);
}

// An undo or redo writes back only what the step changed: an object it left alone keeps its very
// value (a full restore would read a new one from the snapshot).
TEST(PluginUndo, AStepRestoresOnlyWhatItChanged)
{
    Testing::CObjectsInstance instance;
    instance.Prepare(48000.0);
    Serialization::CIncrementalHistoryManager& history = instance.internals->GetUndoHistory();
    EXPECT_TRUE(history.GetDifferenceRestore());
    auto& mix = *instance.inputs->GetAt(1);
    auto& curve = *instance.internals->GetInputCurves().GetAt(0);

    history.AddState();
    mix.SetValue(0.25);
    history.AddState();
    const auto* shape = &curve.GetValue();
    history.Undo();
    EXPECT_DOUBLE_EQ(mix.GetValue(), 0.0);
    history.Redo();
    EXPECT_DOUBLE_EQ(mix.GetValue(), 0.25);
    EXPECT_EQ(&curve.GetValue(), shape);
}
