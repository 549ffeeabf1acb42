/*
 * Checks snapshots that are compared with a reference snapshot while they are being written. A
 * write equal to the reference's entry shares that entry, while a differing one stores its own and
 * marks the snapshot as changed. BuildDifference leaves out what two adjacent snapshots share,
 * which is why the tests look at buffer pointers and share counts and not just at values. CState
 * plays both sides: it writes itself into snapshots and, as a reader, applies a difference to its
 * fields.
 */
#include "core/incremental_data_object.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace Orlo::Serialization {
namespace {

// A small state: two values and a nested object of two values.
struct CState final : public virtual ISerializable
{
    int32_t a = 1;
    std::string b = "x";
    double innerX = 0.5;
    int32_t innerY = 7;
    bool writeB = true;

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        class CInner final : public virtual ISerialize
        {
        public:
            explicit CInner(const CState& state) : m_state(state) {}
            bool SerializeTo(IWriteDataStream& s) const override
            {
                return s.WriteDouble("x", m_state.innerX) && s.WriteInt("y", m_state.innerY);
            }

        private:
            const CState& m_state;
        };
        // The later writes stand before "&& ok", so they still run after an earlier one has
        // failed, and the result tells of any failure.
        bool ok = stream.WriteInt("a", a);
        if (writeB)
            ok = stream.WriteString("b", b.c_str()) && ok;
        return stream.WriteObject("inner", CInner(*this)) && ok;
    }

    // Reads follow the reading rule, counting what was read.
    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        class CInner final : public virtual IDeSerialize
        {
        public:
            explicit CInner(CState& state) : m_state(state) {}
            bool DeSerializeFrom(IReadDataStream& s) override
            {
                // A read that finds no value returns false and leaves the field as it was, so the
                // count grows by what the stream really held.
                m_state.reads += s.ReadDouble("x", &m_state.innerX) ? 1 : 0;
                m_state.reads += s.ReadInt("y", &m_state.innerY) ? 1 : 0;
                // A missing value is no failure, because an incremental stream leaves out what did
                // not change.
                return true;
            }

        private:
            CState& m_state;
        };
        reads += stream.ReadInt("a", &a) ? 1 : 0;
        // ReadString hands over an array that the caller must delete. Starting from null lets the
        // delete[] below run on the path where nothing was read too.
        char* text = nullptr;
        if (stream.ReadString("b", &text)) {
            b = text ? text : "";
            ++reads;
        }
        delete[] text;
        CInner inner(*this);
        stream.ReadObject("inner", inner);
        return true;
    }

    // Adds up the outer and the nested values and is not reset between calls, so a test that
    // checks it needs a fresh reader.
    int reads = 0;
};

TEST(IncrementalMemDataObject, SnapshotWithoutReferenceIsNeverUnchanged)
{
    // Without a reference there is nothing to be equal to, so even an empty snapshot counts as
    // changed. With one, a snapshot counts as unchanged until a differing value is written.
    CIncrementalMemDataObject snapshot(nullptr, false, nullptr);
    EXPECT_FALSE(snapshot.IsUnchanged());
    CIncrementalMemDataObject base(nullptr);
    CIncrementalMemDataObject next(&base, false, nullptr);
    EXPECT_TRUE(next.IsUnchanged());
}

TEST(IncrementalMemDataObject, EqualValuesShareTheReferencesEntries)
{
    CIncrementalMemDataObject base(nullptr);
    base.WriteInt("a", 1);
    base.WriteString("b", "x");

    CIncrementalMemDataObject same(&base, false, nullptr);
    same.WriteInt("a", 1);
    same.WriteString("b", "x");
    EXPECT_TRUE(same.IsUnchanged());
    // One share is held by base and one by same.
    EXPECT_EQ(same.GetShareCount("a"), 2);
    EXPECT_EQ(same.GetShareCount("b"), 2);
    EXPECT_EQ(same.GetBuffer("a"), base.GetBuffer("a"));

    CIncrementalMemDataObject changed(&base, false, nullptr);
    changed.WriteInt("a", 2);
    changed.WriteString("b", "x");
    EXPECT_FALSE(changed.IsUnchanged());
    EXPECT_NE(changed.GetBuffer("a"), base.GetBuffer("a"));
    EXPECT_EQ(changed.GetBuffer("b"), base.GetBuffer("b"));

    CIncrementalMemDataObject otherKind(&base, false, nullptr);
    // The number is equal, but the kind is part of the comparison: a 64-bit 1 does not match a
    // 32-bit 1.
    otherKind.WriteInt64("a", 1);
    EXPECT_FALSE(otherKind.IsUnchanged());
    EXPECT_NE(otherKind.GetBuffer("a"), base.GetBuffer("a"));
}

TEST(IncrementalMemDataObject, OmittedAndRemovedValuesDoNotCountAsChanges)
{
    CIncrementalMemDataObject base(nullptr);
    base.WriteInt("a", 1);
    base.WriteInt("b", 2);
    CIncrementalMemDataObject next(&base, false, nullptr);
    next.WriteInt("a", 1);
    // Only written values are compared: "a" was equal when written and "b" is never written at
    // all. IsUnchanged therefore does not prove that both snapshots hold the same names.
    next.Remove("a");
    EXPECT_TRUE(next.IsUnchanged());
    EXPECT_FALSE(next.HasValue("a"));
}

TEST(IncrementalMemDataObject, NestedObjectsAreSharedWholeOrValueByValue)
{
    CState state;
    CIncrementalMemDataObject base(nullptr);
    state.SerializeTo(base);

    CIncrementalMemDataObject same(&base, false, nullptr);
    state.SerializeTo(same);
    EXPECT_TRUE(same.IsUnchanged());
    EXPECT_EQ(same.GetBuffer("inner"), base.GetBuffer("inner"));

    // One differing inner value gives the snapshot a nested object of its own, yet the comparison
    // goes on inside it: x is still base's entry and only y is new.
    state.innerY = 8;
    CIncrementalMemDataObject changed(&base, false, nullptr);
    state.SerializeTo(changed);
    EXPECT_FALSE(changed.IsUnchanged());
    ASSERT_NE(changed.GetBuffer("inner"), base.GetBuffer("inner"));
    const CIncrementalMemDataObject* inner = changed.GetBuffer("inner")->GetObject();
    const CIncrementalMemDataObject* baseInner = base.GetBuffer("inner")->GetObject();
    EXPECT_EQ(inner->GetBuffer("x"), baseInner->GetBuffer("x"));
    EXPECT_NE(inner->GetBuffer("y"), baseInner->GetBuffer("y"));
    EXPECT_EQ(inner->GetReference(), nullptr); // the comparison is over; nothing points into base
}

TEST(IncrementalMemDataObject, NestedObjectThatFailsToWriteStoresNothing)
{
    class CFailing final : public virtual ISerialize
    {
    public:
        bool SerializeTo(IWriteDataStream& s) const override
        {
            // Written before the failure, so the test shows that a half-filled nested object is
            // dropped and not stored.
            s.WriteInt("partial", 1);
            return false;
        }
    };
    CIncrementalMemDataObject snapshot(nullptr);
    EXPECT_FALSE(snapshot.WriteObject("o", CFailing()));
    EXPECT_FALSE(snapshot.HasValue("o"));
}

TEST(IncrementalMemDataObject, DifferenceOfAdjacentSnapshots)
{
    CState state;
    CIncrementalMemDataObject base(nullptr);
    state.SerializeTo(base);

    // Everything shared: an empty, incremental difference.
    CIncrementalMemDataObject same(&base, false, nullptr);
    state.SerializeTo(same);
    CIncrementalMemDataObject none(nullptr);
    // The argument is the state to reach: the difference takes its values from there, and the
    // object it is called on is the starting point.
    EXPECT_TRUE(base.BuildDifference(same, none));
    EXPECT_EQ(none.GetCount(), 0);
    // The flag matters even with no entries: it tells a reader that absent names are unchanged,
    // whereas a complete stream without names would empty its target.
    EXPECT_TRUE(none.IsIncremental());

    // One inner value changed: only that value travels, nested in an incremental object.
    CState changedState;
    changedState.innerY = 9;
    CIncrementalMemDataObject changed(&base, false, nullptr);
    changedState.SerializeTo(changed);
    CIncrementalMemDataObject forward(nullptr);
    EXPECT_TRUE(base.BuildDifference(changed, forward));
    EXPECT_TRUE(forward.IsIncremental());
    EXPECT_EQ(forward.GetCount(), 1);
    const CIncrementalMemDataObject* inner = forward.GetBuffer("inner")->GetObject();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->IsIncremental());
    EXPECT_EQ(inner->GetCount(), 1);

    CState reader;
    // A value found in neither snapshot, so it would be overwritten if the difference carried "a".
    reader.a = 100;
    EXPECT_TRUE(reader.DeSerializeFrom(forward));
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(reader.innerY, 9);
    EXPECT_EQ(reader.a, 100); // not in the difference: left alone

    // Backwards (undo) works from either end of the pair.
    CIncrementalMemDataObject backward(nullptr);
    // Here the starting point is the one that refers to the target, while above it was the other
    // way round. One of the two must refer to the other.
    EXPECT_TRUE(changed.BuildDifference(base, backward));
    EXPECT_EQ(backward.GetBuffer("inner")->GetObject()->GetBuffer("y")->GetKind(), 3);
}

TEST(IncrementalMemDataObject, DifferenceOfSnapshotsSharingNothingIsComplete)
{
    CIncrementalMemDataObject base(nullptr);
    base.WriteInt("a", 1);
    base.WriteString("b", "x");
    // Both names of base get new values and "c" is new, so no entry is shared. Leaving something
    // out would gain nothing, and the result is a complete object with all 3 values.
    CIncrementalMemDataObject next(&base, false, nullptr);
    next.WriteInt("a", 2);
    next.WriteString("b", "y");
    next.WriteBool("c", true);
    CIncrementalMemDataObject out(nullptr);
    EXPECT_TRUE(base.BuildDifference(next, out));
    EXPECT_FALSE(out.IsIncremental());
    EXPECT_EQ(out.GetCount(), 3);
    EXPECT_EQ(out.GetBuffer("c"), next.GetBuffer("c")); // shared, not copied
    EXPECT_EQ(next.GetShareCount("c"), 2);
}

TEST(IncrementalMemDataObject, DifferenceNeedsAdjacentSnapshots)
{
    // The chain is first, second, third: third refers to second, so sharing says nothing about
    // first and third directly.
    CIncrementalMemDataObject first(nullptr);
    CIncrementalMemDataObject second(&first, false, nullptr);
    CIncrementalMemDataObject third(&second, false, nullptr);
    third.WriteInt("a", 1);
    CIncrementalMemDataObject out(nullptr);
    // A refused call must leave the output as it was, so this entry has to survive.
    out.WriteInt("kept", 1);
    EXPECT_FALSE(first.BuildDifference(third, out));
    EXPECT_EQ(out.GetCount(), 1);
}

TEST(IncrementalMemDataObject, SharedValuesOutliveTheSnapshotTheyCameFrom)
{
    CState state;
    auto oldest = std::make_unique<CIncrementalMemDataObject>(nullptr);
    state.SerializeTo(*oldest);
    // From here the snapshots differ step by step: middle has its own "a" but shares "b" and
    // "inner" with oldest, and newest differs from middle in the inner x alone.
    state.a = 2;
    auto middle = std::make_unique<CIncrementalMemDataObject>(oldest.get(), false, nullptr);
    state.SerializeTo(*middle);
    state.innerX = 0.25;
    CIncrementalMemDataObject newest(middle.get(), false, nullptr);
    state.SerializeTo(newest);

    // Trim the oldest as the undo history does: the next one becomes a full snapshot first.
    middle->SetReference(nullptr);
    oldest.reset();
    EXPECT_EQ(middle->GetShareCount("b"), 2); // middle and newest

    CIncrementalMemDataObject undo(nullptr);
    ASSERT_TRUE(newest.BuildDifference(*middle, undo));
    CState reader;
    // The reader starts with newest's value, so reading 0.5 afterwards proves that the difference
    // brought it back.
    reader.innerX = 0.25;
    EXPECT_TRUE(reader.DeSerializeFrom(undo));
    EXPECT_EQ(reader.innerX, 0.5);
    EXPECT_EQ(reader.a, 1); // the reader's own value: a was the same in both
}

TEST(IncrementalMemDataObject, ClearAndRestartRefillASnapshotInPlace)
{
    CIncrementalMemDataObject base(nullptr);
    base.WriteInt("a", 1);
    CIncrementalMemDataObject current(&base, false, nullptr);
    current.WriteInt("a", 2);
    EXPECT_FALSE(current.IsUnchanged());
    // Clear drops the entries but keeps the verdict of the earlier write of 2.
    current.Clear();
    EXPECT_FALSE(current.IsUnchanged());
    EXPECT_EQ(current.GetCount(), 0);
    // Forgets that verdict and keeps the reference, so the next write of 1 is compared with base
    // again. Without this call the refilled snapshot would still count as changed.
    current.RestartComparison();
    current.WriteInt("a", 1);
    EXPECT_TRUE(current.IsUnchanged());
}

} // namespace
} // namespace Orlo::Serialization
