/*
 * Checks a map from case-sensitive names to values, in which a value may be null but a name may be
 * neither null nor empty. GetValue returns null both for an absent name and for a stored null, so
 * the tests turn to GetCount or Pairs to tell them apart. Pairs depends on the names and values
 * iterators running in the same order. The final test stores UTF-16 input and reads it back as
 * UTF-8.
 */
#include "core/named_attributes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using Orlo::Containers::CNamedAttributes;
using Orlo::Containers::IConstValueIterator;

// Pairs the names iterator with the values iterator, as CopyFrom does.
std::map<std::string, std::string> Pairs(const CNamedAttributes& attributes)
{
    std::map<std::string, std::string> pairs;
    // The Create calls give the caller an iterator to delete, hence the smart pointers.
    std::unique_ptr<IConstValueIterator<const char*>> names(attributes.CreateNamesIterator());
    std::unique_ptr<IConstValueIterator<const char*>> values(attributes.CreateValuesIterator());
    // A fresh iterator has no current item, so both need First() before the walk.
    for (names->First(), values->First(); !names->IsDone(); names->Next(), values->Next()) {
        EXPECT_FALSE(values->IsDone());
        // A std::string cannot be built from a null pointer, so null becomes a marker that also
        // stays distinct from an empty value.
        pairs[names->GetValue()] = values->GetValue() ? values->GetValue() : "(null)";
    }
    EXPECT_TRUE(values->IsDone());
    return pairs;
}

TEST(NamedAttributes, NullAndEmptyNamesAreNeverStored)
{
    CNamedAttributes attributes;
    attributes.SetValue(nullptr, "x");
    attributes.SetValue("", "x");
    EXPECT_EQ(attributes.GetCount(), 0);
    EXPECT_EQ(attributes.GetValue(nullptr), nullptr);
    EXPECT_EQ(attributes.GetValue(""), nullptr);
    // Removing a null or absent name does nothing.
    attributes.Remove(nullptr);
    attributes.Remove("absent");
}

TEST(NamedAttributes, NullValueIsStoredUnderItsName)
{
    CNamedAttributes attributes;
    attributes.SetValue("empty", nullptr);
    EXPECT_EQ(attributes.GetCount(), 1);
    EXPECT_EQ(attributes.GetValue("empty"), nullptr);
    EXPECT_EQ(Pairs(attributes), (std::map<std::string, std::string>{{"empty", "(null)"}}));
}

TEST(NamedAttributes, NamesAreCaseSensitiveAndValuesReplaced)
{
    CNamedAttributes attributes;
    attributes.SetValue("Width", "10");
    attributes.SetValue("width", "20");
    // Replaces the value from the first call, so three calls leave two pairs.
    attributes.SetValue("Width", "30");
    EXPECT_EQ(attributes.GetCount(), 2);
    EXPECT_STREQ(attributes.GetValue("Width"), "30");
    EXPECT_STREQ(attributes.GetValue("width"), "20");
    attributes.Remove("width");
    EXPECT_EQ(attributes.GetValue("width"), nullptr);
    EXPECT_EQ(attributes.GetCount(), 1);
}

TEST(NamedAttributes, IteratorsWalkTheSamePairs)
{
    CNamedAttributes attributes;
    for (int i = 0; i < 20; ++i) // enough to rehash
        attributes.SetValue(("name" + std::to_string(i)).c_str(), ("value" + std::to_string(i)).c_str());
    const auto pairs = Pairs(attributes);
    ASSERT_EQ(pairs.size(), 20u);
    for (const auto& [name, value] : pairs)
        EXPECT_EQ(name.substr(4), value.substr(5));
}

TEST(NamedAttributes, FreshOrResetIteratorIsDone)
{
    CNamedAttributes attributes;
    attributes.SetValue("a", "1");
    std::unique_ptr<IConstValueIterator<const char*>> names(attributes.CreateNamesIterator());
    EXPECT_TRUE(names->IsDone());
    names->First();
    EXPECT_FALSE(names->IsDone());
    names->Reset();
    EXPECT_TRUE(names->IsDone());

    CNamedAttributes empty;
    std::unique_ptr<IConstValueIterator<const char*>> none(empty.CreateNamesIterator());
    none->First();
    EXPECT_TRUE(none->IsDone());
}

TEST(NamedAttributes, CopyAndAssignmentTakeEveryPair)
{
    CNamedAttributes source;
    source.SetValue("a", "1");
    // The null value shows that a copy keeps the pair and does not drop it.
    source.SetValue("b", nullptr);

    CNamedAttributes copy(source);
    EXPECT_EQ(Pairs(copy), Pairs(source));

    CNamedAttributes assigned;
    assigned.SetValue("stale", "x");
    assigned = source;
    EXPECT_EQ(Pairs(assigned), Pairs(source));

    CNamedAttributes merged;
    merged.SetValue("kept", "k");
    merged.CopyFrom(source);
    // CopyFrom merges, giving 1 + 2 = 3 pairs, whereas assignment above discards "stale".
    EXPECT_EQ(merged.GetCount(), 3);
    EXPECT_STREQ(merged.GetValue("kept"), "k");

    assigned = assigned; // self-assignment keeps the pairs
    EXPECT_EQ(Pairs(assigned), Pairs(source));
}

TEST(XMLNamedAttributes, TakesUTF16NamesAndValues)
{
    Orlo::AppEngine::CXMLNamedAttributes attributes;
    attributes.SetXMLValue(u"label", u"first");
    attributes.SetXMLValue(u"label", u"Gr\u00FC\u00DFe \U0001F3B5");
    EXPECT_EQ(attributes.GetCount(), 1);
    // The literal is split after \x9F because the following "e" is a hex digit and would be read
    // as part of the escape. The last character is a surrogate pair in UTF-16 and four bytes in
    // UTF-8.
    EXPECT_STREQ(attributes.GetValue("label"), "Gr\xC3\xBC\xC3\x9F"
                                               "e \xF0\x9F\x8E\xB5");

    attributes.SetXMLValue(u"", u"ignored");
    attributes.SetXMLValue(nullptr, u"ignored");
    EXPECT_EQ(attributes.GetCount(), 1);

    // A high surrogate with no low one after it cannot be converted; it comes out as U+FFFD, the
    // bytes EF BF BD.
    const char16_t lone[] = {u'a', 0xD800, 0};
    attributes.SetXMLValue(u"broken", lone);
    EXPECT_STREQ(attributes.GetValue("broken"), "a\xEF\xBF\xBD");
}

} // namespace
