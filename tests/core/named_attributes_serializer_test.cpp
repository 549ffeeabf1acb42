/*
 * Checks how a set of name and value pairs is written to a data object and read back. The pairs go
 * under namedValues as item0, item1 and so on, with their number in itemCount. Reading a complete
 * state replaces the whole set, while a partial state, chosen by the last constructor argument of
 * CXmlDataObject, changes only what it contains.
 */
#include "core/named_attributes_serializer.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/memory_data_object.h"
#include "core/named_attributes.h"
#include "core/xml_data_object.h"

namespace Orlo::Serialization {
namespace {

std::string CompactText(const CXmlDataObject& xml)
{
    char* text = nullptr;
    // ToString hands over an array that the caller must release with delete[], so the text is
    // copied first.
    xml.ToString(&text);
    std::string result = text;
    delete[] text;
    return result;
}

TEST(NamedAttributesSerializer, WritesThePairsSortedByName)
{
    Containers::CNamedAttributes attributes;
    attributes.SetValue("b", "2");
    attributes.SetValue("a", "1");
    // A null value is written as an empty one, so the XML does not tell the two apart.
    attributes.SetValue("n", nullptr);
    CXmlDataObject xml("Root");
    EXPECT_TRUE(CNamedAttributesSerializer(&attributes).SerializeTo(xml));
    EXPECT_EQ(CompactText(xml),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><namedValues itemCount=\"3\">"
              "<item0 name=\"a\" value=\"1\"/><item1 name=\"b\" value=\"2\"/>"
              "<item2 name=\"n\" value=\"\"/></namedValues></Root>");
}

TEST(NamedAttributesSerializer, RoundTripsASet)
{
    Containers::CNamedAttributes source;
    source.SetValue("width", "10");
    source.SetValue("label", "a \"quoted\" & <marked> text\r\n");
    CMemDataObject stream;
    CNamedAttributesSerializer(&source).SerializeTo(stream);

    Containers::CNamedAttributes target;
    target.SetValue("stale", "1");
    EXPECT_TRUE(CNamedAttributesDeSerializer(&target).DeSerializeFrom(stream));
    // Two pairs, not three: the stale one is gone after a complete read.
    EXPECT_EQ(target.GetCount(), 2);
    EXPECT_STREQ(target.GetValue("width"), "10");
    EXPECT_STREQ(target.GetValue("label"), "a \"quoted\" & <marked> text\r\n");
}

// The same absence of pairs gives two results: a complete state returns false and empties the set,
// a partial one returns true and leaves it alone.
TEST(NamedAttributesDeSerializer, MissingPairsEmptyOrKeepByTheIncrementalRule)
{
    Containers::CNamedAttributes target;
    target.SetValue("a", "1");
    CMemDataObject complete;
    EXPECT_FALSE(CNamedAttributesDeSerializer(&target).DeSerializeFrom(complete));
    EXPECT_EQ(target.GetCount(), 0);

    target.SetValue("a", "1");
    CXmlDataObject partial("Root", CXmlDataObject::kAttributeMode, true);
    EXPECT_TRUE(CNamedAttributesDeSerializer(&target).DeSerializeFrom(partial));
    EXPECT_EQ(target.GetCount(), 1);
    EXPECT_STREQ(target.GetValue("a"), "1");
}

// Items address pairs by sorted position. Although "a" is set second, it sorts first, so item0
// without a name gives "a" the value "new". A stored count of 1 then drops "b", while no count
// leaves both pairs.
TEST(NamedAttributesDeSerializer, PartialItemUpdatesThePairAtItsPosition)
{
    struct Case
    {
        const char* stored;
        int32_t expectedCount;
    };
    const Case cases[] = {
        // Without a count the pairs keep their number; a stored count trims the surplus.
        {"<Root><namedValues><item0 value=\"new\"/></namedValues></Root>", 2},
        {"<Root><namedValues itemCount=\"1\"><item0 value=\"new\"/></namedValues></Root>", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Containers::CNamedAttributes target;
        target.SetValue("b", "2");
        target.SetValue("a", "1");
        CXmlDataObject partial("Root", CXmlDataObject::kAttributeMode, true);
        ASSERT_TRUE(partial.Parse(c.stored));
        EXPECT_TRUE(CNamedAttributesDeSerializer(&target).DeSerializeFrom(partial));
        EXPECT_STREQ(target.GetValue("a"), "new");
        EXPECT_EQ(target.GetCount(), c.expectedCount);
    }
}

// A count with no items under it must not create pairs, however large it is. The root element is
// called Value here rather than Root, and Parse still accepts it.
TEST(NamedAttributesDeSerializer, AForgedCountOnAPartialStateAddsNoPairs)
{
    Containers::CNamedAttributes target;
    target.SetValue("a", "1");
    CXmlDataObject partial("Root", CXmlDataObject::kAttributeMode, true);
    ASSERT_TRUE(partial.Parse("<Value><namedValues itemCount=\"2000000000\"/></Value>"));
    EXPECT_TRUE(CNamedAttributesDeSerializer(&target).DeSerializeFrom(partial));
    EXPECT_EQ(target.GetCount(), 1);
    EXPECT_STREQ(target.GetValue("a"), "1");
}

} // namespace
} // namespace Orlo::Serialization
