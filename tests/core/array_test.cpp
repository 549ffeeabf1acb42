/*
 * Checks the growable array's rules for count, capacity, element construction and storage, and the
 * adapters that show an array as a list of item pointers. The constructor's last argument chooses
 * what happens to elements beyond a reduced count: by default they are initialised again when the
 * count grows back, and with false they keep their values. A counting allocator shows that storage
 * is taken and returned in pairs.
 */
#include "core/array.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/collections.h"

namespace {

using Orlo::Core::Array;

template <class T> std::vector<T> Elements(const Array<T>& array)
{
    // A vector copy lets one EXPECT_EQ compare count and contents and print both on failure.
    return std::vector<T>(array.begin(), array.end());
}

TEST(Array, GrowingInitialisesOnlyTheNewElements)
{
    const double initial[] = {1.5, 2.5};
    Array<double> array(2, initial);
    array.SetCount(5);
    EXPECT_EQ(Elements(array), (std::vector<double>{1.5, 2.5, 0.0, 0.0, 0.0}));
    EXPECT_EQ(array.GetCapacity(), 5); // exactly what was asked

    // The 9.0 marks the slot that is dropped next. Reading 0.0 there after regrowing proves that
    // the old value was not simply uncovered again.
    array[1] = 9.0;
    array.SetCount(1);
    EXPECT_EQ(array.GetCapacity(), 5);
    array.SetCount(2); // within the capacity: the element is initialised again
    EXPECT_EQ(Elements(array), (std::vector<double>{1.5, 0.0}));
}

// Shrinking to 1 and growing back to 3 brings 5 and 6 back, where the default mode would give
// zeros.
TEST(Array, WithoutLiveCountKeepsValuesWithinTheCapacity)
{
    const int initial[] = {4, 5, 6};
    Array<int> array(3, initial, nullptr, false);
    array.SetCount(1);
    array.SetCount(3);
    EXPECT_EQ(Elements(array), (std::vector<int>{4, 5, 6}));
}

TEST(Array, WithoutLiveCountAGrownStorageHoldsConstructedElements)
{
    const std::string initial[] = {"a", "b"};
    Array<std::string> array(2, initial, nullptr, false);
    EXPECT_EQ(array.Reallocate(4), 2);
    array.SetCount(4); // within the capacity: the new elements must already be strings
    // Assigning a string that needs heap memory only works on a constructed std::string, so this
    // write would break on raw storage.
    array[3] = "long enough to live outside the small-string buffer";
    EXPECT_EQ(Elements(array), (std::vector<std::string>{"a", "b", "", array[3]}));
}

TEST(Array, ResizeFillsAndAppends)
{
    Array<std::string> names;
    names.Append("a");
    names.Append(names[0]); // the fill may sit in the storage being replaced
    names.Resize(4, "z");
    EXPECT_EQ(Elements(names), (std::vector<std::string>{"a", "a", "z", "z"}));

    // Shrunk elements are still constructed; destroying or regrowing must not leak them.
    names.SetCount(1);
    names.SetCount(3);
    // The regrown places hold empty strings, not the earlier "a" and "z".
    EXPECT_EQ(Elements(names), (std::vector<std::string>{"a", "", ""}));
    names.SetCount(0);
}

TEST(Array, PointerArrayStartsNullOrFromTheInitialPointers)
{
    int x = 1, y = 2;
    int* initial[] = {&x, &y};
    Array<int*> copied(2, initial);
    EXPECT_EQ(Elements(copied), (std::vector<int*>{&x, &y}));
    Array<int*> empty(3);
    EXPECT_EQ(Elements(empty), (std::vector<int*>{nullptr, nullptr, nullptr}));
    // A negative count is taken as zero.
    Array<int*> none(-1);
    EXPECT_EQ(none.GetCount(), 0);
}

// Counts what passes through it; the array owns the allocator it makes.
class CCountingAllocator final : public Orlo::Core::IArrayAllocator
{
public:
    // The counter is held by reference, so the prototype and the allocators made from it add to
    // the same balance. The counter must outlive them all.
    explicit CCountingAllocator(int& balance) : m_balance(balance) {}

    void* Allocate(std::size_t bytes) override
    {
        ++m_balance;
        return std::malloc(bytes);
    }
    void Free(void* storage, std::size_t) override
    {
        --m_balance;
        std::free(storage);
    }
    IArrayAllocator* Make() const override { return new CCountingAllocator(m_balance); }

private:
    int& m_balance;
};

TEST(Array, TakesItsStorageFromItsOwnAllocator)
{
    int balance = 0;
    {
        CCountingAllocator prototype(balance);
        // The prototype only serves to make the array's own allocator. If the array took its
        // storage elsewhere, the balance would stay 0 in the next check.
        Array<std::string> array(1, nullptr, &prototype);
        EXPECT_EQ(balance, 1);
        array.SetCount(3);
        EXPECT_EQ(balance, 1); // the old storage went back
        // Reallocate returns the 3 from before the call, while the count is cut to the new size of
        // 2.
        EXPECT_EQ(array.Reallocate(2), 3);
        EXPECT_EQ(array.GetCount(), 2);
    }
    // The array has been destroyed at the end of the inner scope, so a balance other than 0 means
    // a lost or doubly freed block.
    EXPECT_EQ(balance, 0);
}

struct CItem
{
    virtual ~CItem() = default;
    int value = 0;
};

// GetAt gives a CItem pointer in both cases: the address of the element for an array of objects,
// and the stored pointer itself for an array of pointers. Writing through the first adapter
// therefore changes the array.
TEST(VectorAdapter, ExposesObjectsAndPointersAsItems)
{
    Array<CItem> items(2);
    Orlo::Containers::TVectorAdapter<CItem, CItem> byValue(items);
    byValue.GetAt(1)->value = 4;
    EXPECT_EQ(items[1].value, 4);

    CItem* pointers[] = {&items[1]};
    Array<CItem*> list(1, pointers);
    Orlo::Containers::TConstVectorAdapter<CItem*, CItem> byPointer(list);
    EXPECT_EQ(byPointer.GetCount(), 1);
    EXPECT_EQ(byPointer.GetAt(0)->value, 4);
}

} // namespace
