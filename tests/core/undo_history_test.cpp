/*
 * Drives the undo history with a small serializable state and checks both the restored values and
 * the notifications. AddState and UpdateCurrentState make the history serialize the state, while
 * Undo and Redo make it deserialize a snapshot back into the same object. Many tests run once with
 * full restore and once with difference restore, which must give the same values and differ only
 * in what is read. CState can call back in the middle of a read, so listeners that re-enter the
 * history are covered too. The tracked object and the history must outlive the counters attached
 * to them.
 */
#include "core/undo_history.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/command.h"

namespace {

using Orlo::Serialization::CIncrementalHistoryManager;
using Orlo::Serialization::IReadDataStream;
using Orlo::Serialization::ISerializable;
using Orlo::Serialization::IWriteDataStream;

// The position of a name is also the index into Values::values and CState::reads.
constexpr std::array<const char*, 3> kNames = {"a", "b", "c"};

// The nested part of the tracked state, so that snapshots hold objects as well as values.
class CInner final : public virtual ISerializable
{
public:
    bool SerializeTo(IWriteDataStream& stream) const override { return stream.WriteInt("x", x); }
    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        if (stream.ReadInt("x", &x))
            return true;
        // Missing from a partial stream means unchanged, so x keeps what the caller put there.
        // CState relies on this by filling in the current value before it reads.
        if (stream.IsIncremental())
            return true;
        x = 0;
        return false;
    }

    int32_t x = 0;
};

// Three values and one nested object. Reading follows the stream rules: a value missing from a
// complete stream returns to 0. Counts the values each read actually received.
class CState final : public virtual ISerializable
{
public:
    // Holds just the data that undo must bring back, apart from the bookkeeping members, so that
    // one comparison checks a complete restore.
    struct Values
    {
        std::array<int32_t, 3> values{};
        int32_t inner = 0;
        bool operator==(const Values&) const = default;
    };

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        seenContext = ContextOf(stream.GetContext());
        bool ok = true;
        // The write stands before the && so that a failed value does not stop the later ones from
        // being written.
        for (size_t i = 0; i < kNames.size(); ++i)
            ok = stream.WriteInt(kNames[i], state.values[i]) && ok;
        CInner inner;
        inner.x = state.inner;
        return stream.WriteObject("inner", inner) && ok;
    }

    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        seenContext = ContextOf(stream.GetContext());
        bool ok = true;
        for (size_t i = 0; i < kNames.size(); ++i) {
            // Reading into a local leaves the old value in place for Set to compare with, so an
            // unchanged value does not trigger onChange.
            int32_t value = 0;
            if (stream.ReadInt(kNames[i], &value)) {
                // Counted even when the value equals the current one. This is how a test tells a
                // full restore from a difference restore.
                ++reads[i];
                Set(state.values[i], value);
            } else if (!stream.IsIncremental()) {
                Set(state.values[i], 0);
                ok = false;
            }
        }
        CInner inner;
        // Starts from the current value, because a difference may hold the nested object without
        // x.
        inner.x = state.inner;
        if (stream.ReadObject("inner", inner))
            Set(state.inner, inner.x);
        else if (!stream.IsIncremental())
            Set(state.inner, 0);
        return ok;
    }

    Values state;
    std::array<int, 3> reads{};
    std::function<void()> onChange; // runs after each value that a read changed
    // Mutable because SerializeTo is const and still records the context it was called with.
    mutable std::string seenContext;

private:
    // Substitutes a marker when there is no context or no such attribute, since a std::string must
    // not be built from a null pointer.
    static std::string ContextOf(const Orlo::Containers::IConstNamedAttributes* context)
    {
        const char* value = context ? context->GetValue("ApplicativeContext") : nullptr;
        return value ? value : "(none)";
    }

    // The value is stored before the callback runs, so a listener that serializes the object sees
    // the new value together with those not yet restored.
    void Set(int32_t& target, int32_t value)
    {
        if (target == value)
            return;
        target = value;
        if (onChange)
            onChange();
    }
};

// Counts the notifications of one event.
class CCounter final : public Orlo::Core::ICommand
{
public:
    // Registers its own address, so a counter must stay where it was built and must be destroyed
    // before its provider.
    explicit CCounter(Orlo::Core::IEventProvider& provider) : m_provider(provider)
    {
        provider.AddListener(this);
    }
    ~CCounter() override { m_provider.Disconnect(this); }
    void Execute() override { ++count; }

    int count = 0;

private:
    Orlo::Core::IEventProvider& m_provider;
};

// Declared after the history in each test, so it is destroyed first and disconnects while the
// events still exist.
struct Counters
{
    explicit Counters(CIncrementalHistoryManager& history)
        : canUndo(history.GetCanUndoChangedEvent()), canRedo(history.GetCanRedoChangedEvent()),
          history(history.GetHistoryChangedEvent())
    {
    }
    CCounter canUndo;
    CCounter canRedo;
    CCounter history;
};

TEST(IncrementalHistoryManager, AnUnchangedStateAddsNoStep)
{
    CState state;
    CIncrementalHistoryManager history(&state);
    Counters counters(history);

    history.AddState();
    history.AddState();
    EXPECT_EQ(history.GetCount(), 1);
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
    // The first call records the base state and notifies; the second finds nothing changed and
    // stays silent.
    EXPECT_EQ(counters.history.count, 1);
    EXPECT_EQ(counters.canUndo.count, 0);
    EXPECT_EQ(state.seenContext, "Undo");
}

TEST(IncrementalHistoryManager, UndoThenANewStepDiscardsTheRedoBranch)
{
    for (const bool difference : {false, true}) {
        SCOPED_TRACE(difference ? "difference restore" : "full restore");
        CState state;
        CIncrementalHistoryManager history(&state);
        history.SetDifferenceRestore(difference);
        Counters counters(history);

        history.AddState(); // base state
        // Changing a plain value and the nested one in the same step shows that a single undo
        // restores both.
        state.state.values[0] = 1;
        state.state.inner = 4;
        history.AddState();
        EXPECT_TRUE(history.CanUndo());
        EXPECT_EQ(counters.canUndo.count, 1);

        history.Undo();
        EXPECT_EQ(state.state, CState::Values{});
        EXPECT_EQ(state.seenContext, "Undo");
        EXPECT_FALSE(history.CanUndo());
        EXPECT_TRUE(history.CanRedo());
        EXPECT_EQ(counters.canUndo.count, 2);
        EXPECT_EQ(counters.canRedo.count, 1);

        history.Redo();
        EXPECT_EQ(state.state.values[0], 1);
        EXPECT_EQ(state.state.inner, 4);
        EXPECT_EQ(counters.canRedo.count, 2);
        // The event fires on each flip of the flag: on with the second snapshot, off by the undo,
        // on again by the redo.
        EXPECT_EQ(counters.canUndo.count, 3);

        history.Undo();
        state.state.values[1] = 2;
        history.AddState();
        EXPECT_FALSE(history.CanRedo());
        EXPECT_EQ(counters.canRedo.count, 4); // on by the undo, off by the new step
        // The base state and the new step remain; the step that was undone is gone.
        EXPECT_EQ(history.GetCount(), 2);
        history.Redo(); // nothing left to redo
        EXPECT_EQ(state.state.values[1], 2);
        history.Undo();
        EXPECT_EQ(state.state, CState::Values{});
    }
}

TEST(IncrementalHistoryManager, DepthKeepsTheNewestSnapshots)
{
    CState state;
    CIncrementalHistoryManager history(&state);
    history.SetDepth(3);
    Counters counters(history);
    for (int32_t step = 1; step <= 4; ++step) {
        state.state.values[0] = step;
        history.AddState();
    }
    // Of the values 1 to 4 the oldest is dropped, leaving 2, 3 and 4. Two undos therefore end at
    // 2, and a third has no effect.
    EXPECT_EQ(history.GetCount(), 3);
    // Each of the four steps notifies once; dropping the oldest snapshot adds no notification of
    // its own.
    EXPECT_EQ(counters.history.count, 4);

    history.Undo();
    history.Undo();
    EXPECT_EQ(state.state.values[0], 2);
    EXPECT_FALSE(history.CanUndo());
    history.Undo();
    EXPECT_EQ(state.state.values[0], 2);
}

TEST(IncrementalHistoryManager, ALoweredDepthTrimsAtTheNextStep)
{
    CState state;
    CIncrementalHistoryManager history(&state);
    for (int32_t step = 1; step <= 6; ++step) {
        state.state.values[0] = step;
        history.AddState();
    }
    // Six snapshots exist at this point. Adding the seventh cuts the history down to 6 and 7, so
    // more than one may go at once.
    history.SetDepth(2);
    state.state.values[0] = 7;
    history.AddState();
    EXPECT_EQ(history.GetCount(), 2);
    history.Undo();
    EXPECT_EQ(state.state.values[0], 6);
    EXPECT_FALSE(history.CanUndo());
}

TEST(IncrementalHistoryManager, DepthZeroAndNoObjectRecordNothing)
{
    CState state;
    CIncrementalHistoryManager disabled(&state);
    // With depth 0 not even a base state is kept, and UpdateCurrentState does not create one
    // either.
    disabled.SetDepth(0);
    disabled.AddState();
    disabled.UpdateCurrentState();
    EXPECT_EQ(disabled.GetCount(), 0);

    CIncrementalHistoryManager empty(nullptr);
    Counters counters(empty);
    empty.AddState();
    empty.UpdateCurrentState();
    empty.Undo();
    empty.Redo();
    empty.Clear();
    EXPECT_EQ(empty.GetCount(), 0);
    // Summing the three counts checks that a history without an object raises none of the events.
    EXPECT_EQ(counters.history.count + counters.canUndo.count + counters.canRedo.count, 0);
}

TEST(IncrementalHistoryManager, ClearNotifiesOnlyWhatChanged)
{
    CState state;
    CIncrementalHistoryManager history(&state);
    Counters counters(history);
    history.Clear();
    EXPECT_EQ(counters.canUndo.count + counters.canRedo.count, 0);

    // The first pass leaves the state at its default and still adds a snapshot, because an empty
    // history takes its base state whatever it holds. That makes three.
    for (int32_t step = 0; step < 3; ++step) {
        state.state.values[2] = step;
        history.AddState();
    }
    history.Undo(); // in the middle: both undo and redo
    // Only the two flag counters restart. The history counter keeps running, so its final 3 shows
    // that neither Undo nor Clear raised that event.
    counters.canUndo.count = counters.canRedo.count = 0;
    history.Clear();
    EXPECT_EQ(counters.canUndo.count, 1);
    EXPECT_EQ(counters.canRedo.count, 1);
    EXPECT_EQ(counters.history.count, 3); // only the steps
    EXPECT_EQ(history.GetCount(), 0);
    EXPECT_FALSE(history.CanUndo());
}

TEST(IncrementalHistoryManager, DifferenceRestoreReadsOnlyTheChangedValues)
{
    CState state;
    CIncrementalHistoryManager history(&state);
    history.SetDifferenceRestore(true);
    state.state.values = {1, 2, 3};
    history.AddState();
    state.state.values[1] = 20;
    history.AddState();

    // Clears the counts so that they cover the coming restore alone.
    state.reads = {};
    history.Undo();
    EXPECT_EQ(state.state.values, (std::array<int32_t, 3>{1, 2, 3}));
    // Only b differs between the two snapshots, 2 against 20, so it is the only value the stream
    // delivers.
    EXPECT_EQ(state.reads, (std::array<int, 3>{0, 1, 0}));

    state.reads = {};
    history.Redo();
    EXPECT_EQ(state.state.values[1], 20);
    EXPECT_EQ(state.reads, (std::array<int, 3>{0, 1, 0}));

    // The full restore reads everything.
    history.SetDifferenceRestore(false);
    state.reads = {};
    history.Undo();
    EXPECT_EQ(state.reads, (std::array<int, 3>{1, 1, 1}));
}

TEST(IncrementalHistoryManager, UpdateCurrentStateRewritesWithoutAStep)
{
    CState state;
    CIncrementalHistoryManager history(&state);
    Counters counters(history);
    history.UpdateCurrentState(); // empty: records the base state
    EXPECT_EQ(history.GetCount(), 1);

    state.state.values[0] = 5;
    history.AddState();
    state.state.values[0] = 6; // folded into the current step
    history.UpdateCurrentState();
    EXPECT_EQ(history.GetCount(), 2);
    // One notification came from recording the base state and one from AddState. Folding 6 into
    // the current step raised none.
    EXPECT_EQ(counters.history.count, 2);

    history.Undo();
    EXPECT_EQ(state.state.values[0], 0);
    history.Redo();
    EXPECT_EQ(state.state.values[0], 6);

    // Rewriting a middle snapshot keeps the redo branch usable.
    history.Undo();
    // The base snapshot becomes {0, 9, 0} while the later one stays {6, 0, 0}. The redo must
    // therefore take the second value from 9 back to 0, which fails if the step is still applied
    // relative to the old base.
    state.state.values[1] = 9;
    history.UpdateCurrentState();
    EXPECT_TRUE(history.CanRedo());
    history.Redo();
    EXPECT_EQ(state.state.values[0], 6);
    EXPECT_EQ(state.state.values[1], 0);
    history.Undo();
    EXPECT_EQ(state.state.values[1], 9);
}

TEST(IncrementalHistoryManager, IsRestoringDuringUndoAndRedoOnly)
{
    CState state;
    CIncrementalHistoryManager history(&state);
    std::vector<bool> seen;
    // The callback runs from CState::Set alone. The direct assignments in this test bypass it, so
    // each entry in seen comes from a restore.
    state.onChange = [&] { seen.push_back(history.IsRestoring()); };
    history.AddState();
    state.state.values[0] = 1;
    history.AddState();
    EXPECT_FALSE(history.IsRestoring());

    history.Undo();
    history.Redo();
    // One value changes per restore, 1 to 0 and then 0 to 1, giving one entry each.
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_FALSE(history.IsRestoring());
}

// A listener of the restored object that rewrites the history while the restore still reads
// from it must not pull the snapshot away under the reader.
TEST(IncrementalHistoryManager, ListenersMayChangeTheHistoryDuringARestore)
{
    for (const bool difference : {false, true}) {
        SCOPED_TRACE(difference ? "difference restore" : "full restore");
        CState state;
        CIncrementalHistoryManager history(&state);
        history.SetDifferenceRestore(difference);
        for (int32_t step = 0; step < 3; ++step) {
            state.state.values = {step, step, step};
            history.AddState();
        }
        // The listener acts on the first change only. At that moment a is restored while b and c
        // still have to be read from the snapshot that Clear has just dropped.
        int calls = 0;
        state.onChange = [&] {
            if (++calls == 1)
                history.Clear();
        };
        history.Undo();
        // All three values arrive although the history was emptied after the first. The snapshot
        // being read must stay alive until the read ends.
        EXPECT_EQ(state.state.values, (std::array<int32_t, 3>{1, 1, 1}));
        EXPECT_EQ(history.GetCount(), 0);

        calls = 0;
        // Starts a new history from {1, 1, 1}. Adding states only serializes, so the earlier
        // listener does not run here.
        history.AddState();
        state.state.values = {7, 7, 7};
        history.AddState();
        state.onChange = [&] {
            if (++calls == 1) {
                // Written directly instead of through Set, so the listener does not call itself.
                // AddState then records a half-restored state, with a already 1 and the others
                // still 7.
                state.state.inner = 3;
                history.AddState(); // cuts the branch the restore came from
            }
        };
        history.Undo();
        EXPECT_EQ(state.state.values, (std::array<int32_t, 3>{1, 1, 1}));
        EXPECT_FALSE(history.IsRestoring());
    }
}

// The product's history: depth 128, many steps, walking the whole chain back and forth after
// the oldest snapshots were trimmed. Runs under AddressSanitizer in CI.
TEST(IncrementalHistoryManager, DeepHistoryRestoresEveryKeptState)
{
    constexpr int32_t kDepth = 128;
    for (const bool difference : {false, true}) {
        SCOPED_TRACE(difference ? "difference restore" : "full restore");
        CState state;
        CIncrementalHistoryManager history(&state);
        history.SetDepth(kDepth);
        history.SetDifferenceRestore(difference);
        Counters counters(history);

        // A fixed seed gives the same sequence on each run and for both restore modes.
        std::mt19937 random(12345);
        std::vector<CState::Values> recorded;
        history.AddState();
        recorded.push_back(state.state);
        for (int step = 0; step < 3 * kDepth; ++step) {
            // Change one or two things per step, sometimes only inside the nested object.
            const auto which = random() % 4;
            // Adding 1 keeps the values in 1 to 1000, so a changed value never falls back to the
            // initial 0.
            if (which < 3)
                state.state.values[which] = static_cast<int32_t>(random() % 1000) + 1;
            if (which == 3 || random() % 3 == 0)
                state.state.inner = static_cast<int32_t>(random() % 1000) + 1;
            history.AddState();
            recorded.push_back(state.state);
        }
        ASSERT_EQ(history.GetCount(), kDepth);
        // The flag turned on with the second snapshot and stayed on; trimming the oldest ones does
        // not toggle it.
        EXPECT_EQ(counters.canUndo.count, 1);

        for (int32_t back = 1; back < kDepth; ++back) {
            ASSERT_TRUE(history.CanUndo());
            history.Undo();
            // 385 states are recorded, the base and 3 * 128 steps. After 127 undos the index is
            // 385 - 1 - 127 = 257, the oldest of the 128 kept.
            ASSERT_EQ(state.state, recorded[recorded.size() - 1 - back]) << "after undo " << back;
        }
        EXPECT_FALSE(history.CanUndo());
        for (int32_t forward = 1; forward < kDepth; ++forward) {
            ASSERT_TRUE(history.CanRedo());
            history.Redo();
        }
        EXPECT_EQ(state.state, recorded.back());
        EXPECT_FALSE(history.CanRedo());
        // Undo availability went on while adding, off at the oldest snapshot and on with the first
        // redo. Redo availability went on with the first undo and off at the newest.
        EXPECT_EQ(counters.canUndo.count, 3);
        EXPECT_EQ(counters.canRedo.count, 2);
    }
}

} // namespace
