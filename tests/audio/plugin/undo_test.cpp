#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "audio/plugin/plugin_internals.h"
#include "core/xml_data_object.h"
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
    CUndoParamRecord& edits = instance.internals->GetUndoParams();

    history.AddState();
    mix.SetValue(0.25);
    edits.NoteParamEdited(1);
    history.AddState();
    mix.SetValue(0.75);
    edits.NoteParamEdited(1);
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
    edits.NoteParamEdited(1);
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
    instance.internals->GetUndoParams().NoteParamEdited(1);
    history.AddState();
    const auto* shape = &curve.GetValue();
    history.Undo();
    EXPECT_DOUBLE_EQ(mix.GetValue(), 0.0);
    history.Redo();
    EXPECT_DOUBLE_EQ(mix.GetValue(), 0.25);
    EXPECT_EQ(&curve.GetValue(), shape);
}

// A step holds the values the user's gestures edited: what the host set meanwhile (automation,
// its own controls) is in no step, so an undo leaves it; a state the host loads is where the
// history starts again.
TEST(PluginUndo, StepsHoldTheUsersEditsAndNotTheHostsValues)
{
    Testing::CObjectsInstance instance;
    instance.Prepare(48000.0);
    Serialization::CIncrementalHistoryManager& history = instance.internals->GetUndoHistory();
    CUndoParamRecord& edits = instance.internals->GetUndoParams();
    auto& mix = *instance.inputs->GetAt(1);
    auto& bypass = *instance.inputs->GetAt(0);

    history.AddState();
    bypass.SetValue(1.0); // the host's
    // Preset loads leave the bypass: it makes no preset differ.
    EXPECT_FALSE(edits.DiffersFromStep());
    history.AddState();
    EXPECT_EQ(history.GetCount(), 1);
    mix.SetValue(0.25);
    edits.NoteParamEdited(1);
    history.AddState();
    ASSERT_EQ(history.GetCount(), 2);
    history.Undo();
    EXPECT_DOUBLE_EQ(mix.GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(bypass.GetValue(), 1.0);
    EXPECT_FALSE(edits.DiffersFromStep());
    mix.SetValue(0.5); // the host's
    EXPECT_TRUE(edits.DiffersFromStep());
    mix.SetValue(0.0);
    EXPECT_FALSE(edits.DiffersFromStep());

    // The host's state starts the history again: the undo of the next gesture leaves its values,
    // and no undo goes back across it.
    history.Redo();
    ASSERT_DOUBLE_EQ(mix.GetValue(), 0.25);
    Serialization::CXmlDataObject state("Preset");
    ASSERT_TRUE(instance.internals->SerializeForHost(state));
    bypass.SetValue(0.0);
    ASSERT_TRUE(instance.internals->DeSerializeForHost(state));
    EXPECT_FALSE(edits.DiffersFromStep());
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
    mix.SetValue(0.5);
    edits.NoteParamEdited(1);
    history.AddState();
    history.Undo();
    EXPECT_DOUBLE_EQ(mix.GetValue(), 0.25);
    EXPECT_DOUBLE_EQ(bypass.GetValue(), 1.0);
    EXPECT_FALSE(history.CanUndo());
}

// An undo or redo opens an edit (begin, set, end) of each parameter its step changes and of no
// other: a host's lane of a control the step leaves alone records nothing.
TEST(PluginUndo, AStepAnnouncesOnlyTheParametersItChanges)
{
    Testing::CObjectsInstance instance;
    instance.Prepare(48000.0);
    Serialization::CIncrementalHistoryManager& history = instance.internals->GetUndoHistory();
    CUndoParamRecord& edits = instance.internals->GetUndoParams();
    auto& mix = *instance.inputs->GetAt(1);

    history.AddState();
    mix.SetValue(0.25);
    edits.NoteParamEdited(1);
    history.AddState();

    std::vector<int> begun(std::size_t(instance.inputs->GetCount()), 0);
    std::vector<int> ended(begun.size(), 0);
    std::vector<std::unique_ptr<Core::ICommand>> listeners;
    for (int i = 0; i < instance.inputs->GetCount(); ++i) {
        listeners.push_back(Core::MakeCommand([&begun, &mix, &history, i] {
            ++begun[std::size_t(i)];
            // The edit opens before the step sets the value.
            if (i == 1 && history.IsRestoring()) {
                EXPECT_DOUBLE_EQ(mix.GetValue(), 0.25);
            }
        }));
        instance.inputs->GetAt(i)->GetBeginCaptureEvent()->Connect(listeners.back().get());
        listeners.push_back(Core::MakeCommand([&ended, i] { ++ended[std::size_t(i)]; }));
        instance.inputs->GetAt(i)->GetEndCaptureEvent()->Connect(listeners.back().get());
    }
    std::vector<int> once(begun.size(), 0);
    once[1] = 1;
    history.Undo();
    EXPECT_EQ(begun, once);
    EXPECT_EQ(ended, once);
    EXPECT_FALSE(mix.IsCaptured());

    // A host state still opens every parameter: each may hold another value.
    Serialization::CXmlDataObject state("Preset");
    ASSERT_TRUE(instance.internals->SerializeForHost(state));
    std::fill(begun.begin(), begun.end(), 0);
    ASSERT_TRUE(instance.internals->DeSerializeForHost(state));
    EXPECT_EQ(begun, std::vector<int>(begun.size(), 1));
    for (int i = 0; i < instance.inputs->GetCount(); ++i) {
        instance.inputs->GetAt(i)->GetBeginCaptureEvent()->Disconnect(listeners[2 * std::size_t(i)].get());
        instance.inputs->GetAt(i)->GetEndCaptureEvent()->Disconnect(listeners[2 * std::size_t(i) + 1].get());
    }
}

// Ardour keeps each value as a float and hands the user's edit back rounded: the step, which holds
// the value it gave, then differs from the parameter by that rounding alone, which changes
// nothing the host records; announcing it wrote a point into a Touch lane the user never touched.
TEST(PluginUndo, AValueTheHostHandedBackRoundedIsNotAnnouncedAgain)
{
    Testing::CObjectsInstance instance;
    instance.Prepare(48000.0);
    Serialization::CIncrementalHistoryManager& history = instance.internals->GetUndoHistory();
    CUndoParamRecord& edits = instance.internals->GetUndoParams();
    auto& bypass = *instance.inputs->GetAt(0);
    auto& gain = *instance.inputs->GetAt(1);

    history.AddState();
    gain.SetValue(0.3);
    edits.NoteParamEdited(1);
    history.AddState();
    bypass.SetValue(1.0);
    edits.NoteParamEdited(0);
    history.AddState();
    gain.SetValue(double(float(0.3)));
    ASSERT_NE(gain.GetValue(), 0.3);

    int gainBegun = 0;
    auto listener = Core::MakeCommand([&gainBegun] { ++gainBegun; });
    gain.GetBeginCaptureEvent()->Connect(listener.get());
    history.Undo();
    EXPECT_EQ(bypass.GetValue(), 0.0);
    EXPECT_EQ(gainBegun, 0);
    EXPECT_NEAR(gain.GetValue(), 0.3, 1e-6);
    // A step that changes it is announced.
    history.Undo();
    EXPECT_EQ(gainBegun, 1);
    EXPECT_EQ(gain.GetValue(), 0.0);
    gain.GetBeginCaptureEvent()->Disconnect(listener.get());
}

// The steps either side of an undo may hold a value and the host's float of it: the step the
// history began with holds the plug-in's own, a load's the one the host handed back. The undo
// leaves the parameter as the host holds it, and the step stays the history's, so a gesture that
// edits nothing adds no step and the load can still be redone.
TEST(PluginUndo, AnUndoToAValueTheHostHoldsRoundedKeepsRedo)
{
    Testing::CObjectsInstance instance;
    instance.Prepare(48000.0);
    Serialization::CIncrementalHistoryManager& history = instance.internals->GetUndoHistory();
    auto& gain = *instance.inputs->GetAt(1);
    const double rounded = double(float(0.3));

    gain.SetValue(0.3);
    history.AddState();
    gain.SetValue(rounded);
    instance.internals->GetUndoParams().TakePresentValues();
    history.AddState();
    ASSERT_EQ(history.GetCount(), 2);
    history.Undo();
    EXPECT_EQ(gain.GetValue(), rounded);
    history.AddState();
    EXPECT_EQ(history.GetCount(), 2);
    EXPECT_TRUE(history.CanRedo());
    history.Redo();
    history.AddState();
    EXPECT_EQ(history.GetCount(), 2);
    EXPECT_EQ(gain.GetValue(), rounded);
}
