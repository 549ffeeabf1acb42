/*
 * Checks the containers and iterators through the interfaces that callers see, with particular
 * attention to who owns the elements. The collections build their own items, the text vector
 * copies, the shared vector counts references, and the pointer vector only views. Reference counts
 * read before and after each step show when a slot takes or gives up an item. One common walk is
 * then run over an index iterator and a range iterator to hold both to the same protocol.
 */
#include "core/collections.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/dirty.h"

namespace {

using Orlo::Containers::CStringValueVector;
using Orlo::Containers::IConstValueIterator;
using Orlo::Containers::IConstVector;
using Orlo::Containers::IVector;
using Orlo::Containers::TIndexValueIterator;
using Orlo::Containers::TPointersValueVector;
using Orlo::Containers::TSharedValueVector;
using Orlo::Core::CDirty;
using Orlo::Core::IDirty;
using Orlo::Core::IRefCountItem;
using Orlo::Core::MakeRefCountItem;
using Orlo::Core::MTRefCountItem;
using Orlo::CoreUtilities::TCollection;
using Orlo::CoreUtilities::TDynamicCollection;

// Reads the flags through the const interface alone, so the same helper serves both the fixed and
// the dynamic collection and also exercises GetCount and GetAt.
std::vector<bool> DirtyFlags(const IConstVector<IDirty>& flags)
{
    std::vector<bool> result;
    for (int i = 0; i < flags.GetCount(); ++i)
        result.push_back(flags.GetAt(i)->IsDirty());
    return result;
}

TEST(Collection, CopiesItsItemsFromTheSourceOrDefaultConstructsThem)
{
    const CDirty source[] = {CDirty(false), CDirty(true), CDirty(false)};
    TCollection<CDirty, IDirty> copied(3, source);
    EXPECT_EQ(DirtyFlags(copied), (std::vector<bool>{false, true, false}));

    TCollection<CDirty, IDirty> fresh(3);
    EXPECT_EQ(DirtyFlags(fresh), (std::vector<bool>{false, false, false}));

    // Items can be changed only through the writable interface; the change then has to show in the
    // same collection when it is read as const.
    IVector<IDirty>& writable = fresh;
    writable.GetAt(2)->SetDirty();
    EXPECT_EQ(DirtyFlags(fresh), (std::vector<bool>{false, false, true}));
}

TEST(DynamicCollection, ExposesTheItemsItsOwnerAdds)
{
    TDynamicCollection<CDirty, IDirty, IConstVector<IDirty>> flags;
    EXPECT_EQ(flags.GetCount(), 0);
    // The second argument is the value given to new items, here not dirty. Only item 1 is then
    // marked, so the later growth to 3 must give false, true, false.
    flags.GetVector().SetSize(2, false);
    flags.GetVector()[1].SetDirty();
    flags.GetVector().SetSize(3, false); // the kept items survive the reallocation
    EXPECT_EQ(DirtyFlags(flags), (std::vector<bool>{false, true, false}));
}

TEST(StringValueVector, NeverGivesANullText)
{
    CStringValueVector texts;
    texts.SetCount(2);
    // A slot that was never set already reads as empty text, so callers need no null check.
    ASSERT_NE(texts.GetAt(1), nullptr);
    EXPECT_STREQ(texts.GetAt(1), "");

    char name[] = "cutoff";
    texts.SetAt(0, name);
    // Changing the caller's buffer after SetAt shows whether the vector kept the pointer or took
    // its own text.
    name[0] = 'x';
    EXPECT_STREQ(texts.GetAt(0), "cutoff"); // a copy, not the caller's buffer
    texts.SetAt(0, nullptr);
    ASSERT_NE(texts.GetAt(0), nullptr);
    EXPECT_STREQ(texts.GetAt(0), "");
}

// Holds one reference to each item for the length of a test, so a count of 1 means that no
// container still refers to it.
class SharedValueVector : public testing::Test
{
protected:
    using Item = IRefCountItem<const char*>;

    Orlo::Core::RefCountItemPtr<const char*> m_first = MakeRefCountItem<MTRefCountItem<const char*>>("first");
    Orlo::Core::RefCountItemPtr<const char*> m_second =
        MakeRefCountItem<MTRefCountItem<const char*>>("second");
};

TEST_F(SharedValueVector, HoldsOneReferencePerSlot)
{
    TSharedValueVector<const char*> values(3);
    EXPECT_EQ(values.GetAt(2), nullptr); // never set

    values.SetAt(0, m_first.GetItem());
    values.SetAt(1, m_first.GetItem());
    // One reference belongs to the fixture and one to each of the two slots, even though both
    // slots hold the same item.
    EXPECT_EQ(m_first->GetRefCount(), 3);
    EXPECT_EQ(values.GetAt(0), m_first.GetItem());

    // Overwriting a slot must release the old item and take the new one: the first count goes from
    // 3 to 2, the second from 1 to 2.
    values.SetAt(0, m_second.GetItem());
    EXPECT_EQ(m_first->GetRefCount(), 2);
    EXPECT_EQ(m_second->GetRefCount(), 2);

    // Shrinking to nothing drops the references still held in slots 0 and 1, which leaves the
    // fixture's own.
    values.SetCount(0);
    EXPECT_EQ(m_first->GetRefCount(), 1);
    EXPECT_EQ(m_second->GetRefCount(), 1);
}

TEST_F(SharedValueVector, ReleasesItsItemsWhenDestroyed)
{
    {
        // Slots store counting pointers while the interface deals in plain references, so SetAt
        // has to take a reference of its own. The inner scope ends the vector's life before the
        // counts are read again.
        Orlo::Containers::ValueVector<Item&, Orlo::Core::RefCountItemPtr<const char*>> byReference(2);
        byReference.SetAt(0, *m_first);
        byReference.SetAt(1, *m_second);
        EXPECT_STREQ(byReference.GetAt(1).Get(), "second");
        EXPECT_EQ(m_first->GetRefCount(), 2);
    }
    EXPECT_EQ(m_first->GetRefCount(), 1);
    EXPECT_EQ(m_second->GetRefCount(), 1);
}

TEST(PointersValueVector, ViewsObjectsWithoutOwningThem)
{
    std::string a = "a", b = "b";
    {
        TPointersValueVector<std::string> view(2);
        view.SetPointer(0, &a);
        view.SetPointer(1, &b);
        const Orlo::Containers::IConstValueVector<std::string&>& values = view;
        // Comparing addresses proves that the view gives the object itself and not an equal copy.
        EXPECT_EQ(&values.GetAt(1), &b);
    }
    EXPECT_EQ(a, "a"); // still alive: ASan would flag a delete of a stack object
    EXPECT_EQ(TPointersValueVector<std::string>::GetEmpty().GetCount(), 0);
}

// The protocol every iterator follows, checked on any iterator over the given values.
void ExpectIteratorWalks(IConstValueIterator<int>& it, const std::vector<int>& expected)
{
    // A new iterator stands on no item, so a caller must call First before the first GetValue.
    EXPECT_TRUE(it.IsDone()) << "no current item before First";
    it.Next();
    EXPECT_TRUE(it.IsDone()) << "Next without a current item does nothing";

    // The second pass shows that an iterator can be walked again after Reset, with nothing left
    // over from the first.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> seen;
        for (it.First(); !it.IsDone(); it.Next())
            seen.push_back(it.GetValue());
        EXPECT_EQ(seen, expected);
        it.Reset();
        EXPECT_TRUE(it.IsDone());
    }
}

// Smallest vector that an index iterator can walk. GetAt does no range check, so the index must
// lie between 0 and GetCount() - 1.
class CIntVector final : public Orlo::Containers::IConstValueVector<int>
{
public:
    explicit CIntVector(std::vector<int> values) : m_values(std::move(values)) {}
    int GetCount() const override { return static_cast<int>(m_values.size()); }
    int GetAt(int index) const override { return m_values[static_cast<std::size_t>(index)]; }

private:
    std::vector<int> m_values;
};

TEST(ValueIterator, WalksEveryValueOnceFromFirstToDone)
{
    // Covers no value, one value and several. The values 3, 1, 2 are unsorted, so an iterator that
    // changed their order would be caught.
    for (const std::vector<int>& values :
         {std::vector<int>{}, std::vector<int>{7}, std::vector<int>{3, 1, 2}}) {
        SCOPED_TRACE(values.size());
        CIntVector vector(values);
        TIndexValueIterator<int> byIndex(vector);
        ExpectIteratorWalks(byIndex, values);

        // The position is the key, and a map runs in ascending key order, so its values come out
        // in the order of the vector.
        std::map<int, int> byKey;
        for (std::size_t i = 0; i < values.size(); ++i)
            byKey[static_cast<int>(i)] = values[i];
        // The function picks the value out of each key and value pair. The iterator comes back as
        // a raw pointer that the caller must delete, hence the unique_ptr.
        std::unique_ptr<IConstValueIterator<int>> byRange(Orlo::Containers::NewRangeValueIterator<int>(
            byKey.begin(), byKey.end(), [](const auto& entry) { return entry.second; }));
        ExpectIteratorWalks(*byRange, values);
    }
}

} // namespace
