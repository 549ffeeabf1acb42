/*
 * Checks the in-memory data object: typed values stored under sorted names, its saved form, and
 * copies of it. The saved form has two parts, "ids" with the names by position and "data" with a
 * type and value for each name, and it can go through another memory object or through XML text.
 * CSample writes one value of every kind and ExpectSampleValues checks the same values, so the two
 * must change together. Further tests cover incomplete saved forms, where the result depends on
 * whether the stream is complete or incremental.
 */
#include "core/memory_data_object.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/named_attributes.h"
#include "core/xml_data_object.h"

namespace Orlo::Serialization {
namespace {

std::string ReadText(IReadDataStream& stream, const char* name)
{
    char* text = nullptr;
    // Absent and null come back as different texts, so a failed comparison shows which of the two
    // it was. The array from ReadString is the caller's to delete.
    if (!stream.ReadString(name, &text))
        return "(absent)";
    std::string result = text ? text : "(null)";
    delete[] text;
    return result;
}

std::string CompactText(const CXmlDataObject& xml)
{
    char* text = nullptr;
    // ToString allocates the text, and the caller frees it with delete[] after copying.
    xml.ToString(&text);
    std::string result = text;
    delete[] text;
    return result;
}

// Every kind of value, a nested object with a deeper level included.
class CSample final : public virtual ISerialize
{
public:
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        class CInner final : public virtual ISerialize
        {
        public:
            bool SerializeTo(IWriteDataStream& s) const override
            {
                class CDeep final : public virtual ISerialize
                {
                public:
                    bool SerializeTo(IWriteDataStream& d) const override
                    {
                        return d.WriteString("leaf", "deep");
                    }
                };
                return s.WriteInt("n", 42) && s.WriteObject("deep", CDeep());
            }
        };
        // The values are picked to expose a lossy path: INT64_MAX does not fit a double exactly,
        // 1e-300 would become 0 as a float, and the string holds characters XML must escape. The
        // bytes start with a zero, so their length has to be passed. The && chain stops at the
        // first failed write.
        return stream.WriteBool("flag", true) && stream.WriteInt("i", -3) &&
               stream.WriteInt64("l", INT64_MAX) && stream.WriteFloat("f", 0.1f) &&
               stream.WriteDouble("d", 1e-300) &&
               stream.WriteString("s", "quote\" amp& lt< crlf\r\n caf\xC3\xA9") &&
               stream.WriteData("b", "\0\1\2", 3) && stream.WriteData("empty", nullptr, 0) &&
               stream.WriteObject("inner", CInner());
    }
};

void ExpectSampleValues(CMemDataObject& object)
{
    // Counts the outer names alone: "n" and "deep" belong to the nested object.
    EXPECT_EQ(object.GetCount(), 9);
    bool flag = false;
    int32_t i = 0;
    int64_t l = 0;
    float f = 0;
    double d = 0;
    EXPECT_TRUE(object.ReadBool("flag", &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(object.ReadInt("i", &i));
    EXPECT_EQ(i, -3);
    EXPECT_TRUE(object.ReadInt64("l", &l));
    EXPECT_EQ(l, INT64_MAX);
    EXPECT_TRUE(object.ReadFloat("f", &f));
    // Compared exactly, so a saved form has to write enough digits to restore the same float.
    EXPECT_EQ(f, 0.1f);
    EXPECT_TRUE(object.ReadDouble("d", &d));
    EXPECT_EQ(d, 1e-300);
    EXPECT_EQ(ReadText(object, "s"), "quote\" amp& lt< crlf\r\n caf\xC3\xA9");
    void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(object.ReadData("b", &data, &size));
    // Stops here on a wrong size, since the comparison below reads 3 bytes. An ASSERT leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, "\0\1\2", 3), 0);
    ReleaseData(data);
    // A value of no bytes is still a byte value and must not turn into one of no kind.
    EXPECT_EQ(object.GetBuffer("empty")->GetKind(), CDataBuffer::kBytes);
    const CMemDataObject* inner = object.GetBuffer("inner")->GetObject();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetBuffer("n")->GetKind(), CDataBuffer::kInt32);
    const CMemDataObject* deep = inner->GetBuffer("deep")->GetObject();
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(deep->GetBuffer("leaf")->IsEqual("deep"));
}

TEST(MemDataObject, AWriteReplacesAValueOfAnyKind)
{
    CMemDataObject object;
    object.WriteInt("n", 1);
    object.WriteString("n", "a");
    EXPECT_EQ(object.GetCount(), 1);
    EXPECT_EQ(object.GetBuffer("n")->GetKind(), CDataBuffer::kString);
    int32_t value = 0;
    // The name now holds a string, so reading it as an integer fails just as for a missing name.
    EXPECT_FALSE(object.ReadInt("n", &value));
    EXPECT_FALSE(object.ReadInt("missing", &value));
    EXPECT_FALSE(object.WriteInt(nullptr, 1));
}

TEST(MemDataObject, GivesItsContextToNestedObjects)
{
    Containers::CNamedAttributes context;
    CMemDataObject object(&context);
    object.WriteObject("inner", CSample());
    EXPECT_EQ(object.GetContext(), &context);
    EXPECT_EQ(object.GetBuffer("inner")->GetObject()->GetContext(), &context);
}

TEST(MemDataObject, SavesSortedNamesAndTypedValues)
{
    CMemDataObject object;
    // Written in the order b, a, so the expected text shows that the saved order comes from
    // sorting.
    object.WriteInt("b", 7);
    object.WriteString("a", "x");
    CXmlDataObject xml("Root");
    EXPECT_TRUE(object.SerializeTo(xml));
    EXPECT_EQ(CompactText(xml),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><ids idCount=\"2\" id0=\"a\" id1=\"b\"/>"
              "<data><a type=\"String\" value=\"x\"/><b type=\"Int32\" value=\"7\"/></data></Root>");
}

TEST(MemDataObject, SavedFormRoundTripsEveryKindThroughMemoryAndXml)
{
    CMemDataObject source;
    EXPECT_TRUE(CSample().SerializeTo(source));
    ExpectSampleValues(source);

    CMemDataObject viaMemory;
    // Holds the saved form, with its names and typed entries, and not the plain values, so it has
    // to be read back through DeSerializeFrom.
    CMemDataObject saved;
    EXPECT_TRUE(source.SerializeTo(saved));
    EXPECT_TRUE(viaMemory.DeSerializeFrom(saved));
    ExpectSampleValues(viaMemory);

    CXmlDataObject xml("Root");
    EXPECT_TRUE(source.SerializeTo(xml));
    CXmlDataObject parsed("Root");
    // Reading from freshly parsed text and not from xml itself makes the escaping and number
    // formats part of the round trip.
    ASSERT_TRUE(parsed.Parse(CompactText(xml).c_str()));
    CMemDataObject viaXml;
    // A complete stream replaces the whole content, so this name must be gone afterwards.
    viaXml.WriteInt("stale", 1);
    EXPECT_TRUE(viaXml.DeSerializeFrom(parsed));
    EXPECT_FALSE(viaXml.HasValue("stale"));
    ExpectSampleValues(viaXml);
}

TEST(MemDataObject, ListedNameMissingFromDataBecomesNone)
{
    CMemDataObject source;
    source.WriteInt("a", 1);
    source.WriteInt("b", 2);
    CXmlDataObject xml("Root");
    source.SerializeTo(xml);
    CXmlDataObject parsed("Root");
    ASSERT_TRUE(parsed.Parse(CompactText(xml).c_str()));
    class CRemoveB final : public virtual IDeSerialize
    {
    public:
        bool DeSerializeFrom(IReadDataStream& stream) override
        {
            // Deletes the entry from "data" while "ids" goes on listing the name. The cast to a
            // reference throws if the nested stream is not an XML object.
            return dynamic_cast<CXmlBaseDataObject&>(stream).Remove("b");
        }
    };
    CRemoveB remover;
    parsed.ReadObject("data", remover);

    CMemDataObject target;
    EXPECT_TRUE(target.DeSerializeFrom(parsed));
    // The name list decides which names exist; "b" stays, without a value.
    EXPECT_EQ(target.GetCount(), 2);
    EXPECT_EQ(target.GetBuffer("b")->GetKind(), CDataBuffer::kNone);
}

TEST(MemDataObject, CompleteStreamWithoutNamesEmptiesTheObject)
{
    CMemDataObject target;
    target.WriteInt("a", 1);
    CMemDataObject empty;
    // The call returns false but has still removed "a", so a caller cannot count on the old
    // content after a failure.
    EXPECT_FALSE(target.DeSerializeFrom(empty));
    EXPECT_EQ(target.GetCount(), 0);
}

TEST(MemDataObject, IncrementalStreamWithoutNamesKeepsEveryName)
{
    CMemDataObject target;
    target.WriteInt("a", 1);
    target.WriteInt("b", 2);
    // The last argument makes the stream incremental, so a missing name list means "names
    // unchanged" and not "no names".
    CXmlDataObject partial("Root", CXmlDataObject::kAttributeMode, true);
    class CDataOnly final : public virtual ISerialize
    {
    public:
        bool SerializeTo(IWriteDataStream& stream) const override
        {
            class CB final : public virtual ISerialize
            {
            public:
                bool SerializeTo(IWriteDataStream& s) const override
                {
                    // The same type and value pair that the saved form holds for each name.
                    return s.WriteString("type", "Int32") && s.WriteInt("value", 5);
                }
            };
            return stream.WriteObject("b", CB());
        }
    };
    partial.WriteObject("data", CDataOnly());
    EXPECT_TRUE(target.DeSerializeFrom(partial));
    int32_t a = 0, b = 0;
    EXPECT_TRUE(target.ReadInt("a", &a));
    EXPECT_TRUE(target.ReadInt("b", &b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 5);
}

TEST(MemDataObject, APartialNameListUpdatesNamesByPositionAndGrowsOnlyByStoredNames)
{
    struct Case
    {
        const char* stored;
        std::vector<std::string> names;
    };
    // The target starts with a at position 0 and b at 1. With id0 "z" and id2 "c", position 1
    // keeps b, giving b, c, z once sorted. With a count of 9, id2 adds c, but position 3 has
    // neither a stored nor a current name, so the list ends there and id4 is not taken. A smaller
    // count shortens it: 1 leaves just a.
    const Case cases[] = {
        // A forged count adds nothing: the names stay (the reading took seconds and gigabytes).
        {"<Value><ids idCount=\"2000000000\"/></Value>", {"a", "b"}},
        {"<Value><ids idCount=\"-1\"/></Value>", {"a", "b"}},
        // A name the stream lacks keeps the current name at its position.
        {"<Value><ids idCount=\"3\" id0=\"z\" id2=\"c\"/><data/></Value>", {"b", "c", "z"}},
        {"<Value><ids idCount=\"9\" id2=\"c\" id4=\"e\"/><data/></Value>", {"a", "b", "c"}},
        {"<Value><ids idCount=\"1\"/></Value>", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        CMemDataObject target;
        target.WriteInt("a", 1);
        target.WriteInt("b", 2);
        CXmlDataObject partial("Root", CXmlDataObject::kAttributeMode, true);
        ASSERT_TRUE(partial.Parse(c.stored));
        EXPECT_TRUE(target.DeSerializeFrom(partial));
        std::vector<std::string> names;
        for (const char* name : target.GetSortedNames())
            names.emplace_back(name);
        EXPECT_EQ(names, c.names);
    }
}

TEST(MemDataObject, CopyHoldsEqualValuesInSeparateBuffers)
{
    CMemDataObject source;
    CSample().SerializeTo(source);
    CMemDataObject copy(source);
    ExpectSampleValues(copy);
    // Unlike snapshots that share entries, a copy has its own buffers, down to the nested object.
    // The changes below must therefore not show in source.
    EXPECT_NE(copy.GetBuffer("inner"), source.GetBuffer("inner"));
    EXPECT_NE(copy.GetBuffer("inner")->GetObject(), source.GetBuffer("inner")->GetObject());
    copy.WriteInt("i", 100);
    copy.Remove("s");
    ExpectSampleValues(source);
}

// Names sort by their bytes (unsigned) whatever their length: keys alike in their first eight
// bytes, keys that are prefixes of others, bytes above 0x7F; and the set stays right through
// many writes and removals.
TEST(MemDataObject, KeepsNamesInByteOrderThroughWritesAndRemovals)
{
    // "abcdefg\x80" must sort after "abcdefgz", which a signed comparison would reverse, and the
    // empty name is a valid key.
    const std::vector<std::string> tricky = {"abcdefgh", "abcdefg", "abcdefghi", "abcdefgh\x01", "abcdefgz",
                                             "\xC3\xA9", "z", "", "abcdefghij", "abcdefgha", "b", "abcdefg\x80"};
    // A std::set takes the same inserts and erases and serves as the model to compare with.
    std::set<std::string> expected(tricky.begin(), tricky.end());
    CMemDataObject object;
    for (const std::string& name : tricky)
        object.WriteInt(name.c_str(), 1);
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "value" + std::to_string(i);
        object.WriteInt(name.c_str(), i);
        expected.insert(name);
    }
    // Removes 0, 3, up to 1998, which is 667 names. With the 12 names above, 2000 - 667 + 12 =
    // 1345 remain.
    for (int i = 0; i < 2000; i += 3) {
        const std::string name = "value" + std::to_string(i);
        object.Remove(name.c_str());
        expected.erase(name);
    }
    EXPECT_EQ(object.GetCount(), int(expected.size()));
    const std::vector<std::string> sorted(expected.begin(), expected.end()); // std::string orders bytes unsigned
    const std::vector<const char*> names = object.GetSortedNames();
    ASSERT_EQ(names.size(), sorted.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], sorted[i]);
    for (int i = 0; i < 2000; ++i) {
        int32_t value = -1;
        const bool held = object.ReadInt(("value" + std::to_string(i)).c_str(), &value);
        // Lookup by name is checked apart from the listing: a name whose number divides by 3 must
        // be gone, and the others must still give their own value.
        EXPECT_EQ(held, i % 3 != 0);
        if (held) {
            EXPECT_EQ(value, i);
        }
    }
}

// The names GetSortedNames hands out are the object's own key copies; writing under one of them
// must not free it before the new value is stored under it.
TEST(MemDataObject, WritesUnderItsOwnKeyTexts)
{
    CMemDataObject object;
    object.WriteInt("a", 1);
    object.WriteString("b", "x");
    // The loop walks a separate list of pointers, but the texts belong to the object. Each write
    // replaces the entry its own name came from, and for "b" the kind changes as well.
    for (const char* name : object.GetSortedNames())
        EXPECT_TRUE(object.WriteInt(name, 7));
    EXPECT_EQ(object.GetCount(), 2);
    int32_t a = 0;
    int32_t b = 0;
    EXPECT_TRUE(object.ReadInt("a", &a));
    EXPECT_TRUE(object.ReadInt("b", &b));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 7);
}

// Writing an object's plain values back into the object itself rewrites each value from the
// buffer it replaces.
TEST(MemDataObjectWriter, CopiesAnObjectOntoItself)
{
    CMemDataObject object;
    CSample().SerializeTo(object);
    // Source and target are the same object, so a value has to outlive its own replacement, the
    // nested object included.
    EXPECT_TRUE(CMemDataObjectWriter(&object).SerializeTo(object));
    ExpectSampleValues(object);
}

TEST(MemDataObjectWriter, CopiesPlainValuesIntoAnotherStream)
{
    CMemDataObject source;
    CSample().SerializeTo(source);
    CMemDataObject target;
    // The writer gives the plain values without the "ids" and "data" layout, so the nested object
    // ends up with the same names as source.
    EXPECT_TRUE(target.WriteObject("copy", CMemDataObjectWriter(&source)));
    // ExpectSampleValues takes a non-const object, so it is given a copy of the nested one.
    CMemDataObject copy(*target.GetBuffer("copy")->GetObject());
    ExpectSampleValues(copy);
    // A writer without an object reports failure.
    EXPECT_FALSE(CMemDataObjectWriter(nullptr).SerializeTo(target));
}

} // namespace
} // namespace Orlo::Serialization
