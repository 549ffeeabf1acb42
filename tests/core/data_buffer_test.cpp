/*
 * Checks a value holder that keeps a kind together with its bytes or a nested data object. A write
 * sets both, and a typed read or comparison succeeds only for the same kind. WriteTo passes the
 * value on under a name, while SerializeTo and DeSerializeFrom move it as a type name and a value
 * through a memory or an XML stream. Many tests reuse one buffer on purpose, so that each write
 * also has to replace what was there before.
 */
#include "core/data_buffer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "core/value_bytes.h"
#include "core/xml_data_object.h"

namespace Orlo::Serialization {
namespace {

// Source of nested objects for the tests. It writes 1 under the first name and 2 under the second,
// and a null name is skipped, so a rewrite can leave a name out.
class CPair final : public virtual ISerialize
{
public:
    CPair(const char* first, const char* second) : m_first(first), m_second(second) {}
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        bool ok = true;
        if (m_first)
            ok = stream.WriteInt(m_first, 1) && ok;
        if (m_second)
            ok = stream.WriteInt(m_second, 2) && ok;
        return ok;
    }

private:
    const char* m_first;
    const char* m_second;
};

TEST(DataBuffer, KindsHaveTheirStoredNames)
{
    // The position in this list is the kind number, so the order matters. Numbers on either side
    // of 0 to 8 have no name.
    const char* const names[] = {"None",    "Object", "Bool",  "Int32", "Float32",
                                 "Float64", "String", "Bytes", "Int64"};
    for (int32_t kind = 0; kind < 9; ++kind)
        EXPECT_STREQ(CDataBuffer::GetKindName(kind), names[kind]);
    EXPECT_EQ(CDataBuffer::GetKindName(9), nullptr);
    EXPECT_EQ(CDataBuffer::GetKindName(-1), nullptr);
}

TEST(DataBuffer, ReadsBackOnlyTheKindItWasWrittenWith)
{
    CDataBuffer buffer;
    EXPECT_EQ(buffer.GetKind(), CDataBuffer::kNone);
    EXPECT_TRUE(buffer.WriteInt(5));
    int32_t i = 0;
    EXPECT_TRUE(buffer.ReadInt(&i));
    EXPECT_EQ(i, 5);
    // These start values differ from the stored 5, so a failed read that still touched its target
    // would show.
    int64_t l = 9;
    float f = 9;
    double d = 9;
    bool b = false;
    char* text = nullptr;
    EXPECT_FALSE(buffer.ReadInt64(&l));
    EXPECT_FALSE(buffer.ReadFloat(&f));
    EXPECT_FALSE(buffer.ReadDouble(&d));
    EXPECT_FALSE(buffer.ReadBool(&b));
    EXPECT_FALSE(buffer.ReadString(&text));
    EXPECT_EQ(l, 9);
    EXPECT_EQ(d, 9);
    EXPECT_FALSE(b);

    // One write with the kind and byte count it must leave. The text "abc" counts 4 because its
    // terminator is stored too, while a null text has length 0 and can thus be told from an empty
    // one.
    struct Case
    {
        const char* what;
        bool (*write)(CDataBuffer&);
        int32_t kind;
        size_t length;
    };
    const Case cases[] = {
        {"bool", [](CDataBuffer& x) { return x.WriteBool(true); }, CDataBuffer::kBool, 1},
        {"int64", [](CDataBuffer& x) { return x.WriteInt64(-(int64_t(1) << 40)); }, CDataBuffer::kInt64, 8},
        {"float", [](CDataBuffer& x) { return x.WriteFloat(0.5f); }, CDataBuffer::kFloat32, 4},
        {"double", [](CDataBuffer& x) { return x.WriteDouble(0.25); }, CDataBuffer::kFloat64, 8},
        {"string", [](CDataBuffer& x) { return x.WriteString("abc"); }, CDataBuffer::kString, 4},
        {"bytes", [](CDataBuffer& x) { return x.WriteData("\0\1", 2); }, CDataBuffer::kBytes, 2},
        {"empty bytes", [](CDataBuffer& x) { return x.WriteData(nullptr, 0); }, CDataBuffer::kBytes, 0},
        {"null string", [](CDataBuffer& x) { return x.WriteString(nullptr); }, CDataBuffer::kString, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.write(buffer));
        EXPECT_EQ(buffer.GetKind(), c.kind);
        EXPECT_EQ(buffer.GetLength(), c.length);
        // The buffer held an integer at first; once another kind is written, none of it may be
        // readable as one.
        EXPECT_FALSE(buffer.ReadInt(&i));
    }
}

TEST(DataBuffer, NullTextsAndEmptyBlocksReadBackAsNull)
{
    CDataBuffer buffer;
    buffer.WriteString(nullptr);
    // A marker that is neither null nor a usable address. It is never followed; it only proves
    // that the read itself stored the null.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_TRUE(buffer.ReadString(&text));
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(buffer.IsEqual(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(buffer.IsEqual(""));

    buffer.WriteData(nullptr, 0);
    void* data = reinterpret_cast<void*>(1);
    size_t size = 5;
    EXPECT_TRUE(buffer.ReadData(&data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

// Values of up to eight bytes are kept in the object itself, longer ones on the heap: every
// change between the two, a value written from its own bytes and an exchange of values keep the
// bytes (ASan sees any read of a freed block).
TEST(ValueBytes, KeepTheirBytesAcrossInlineAndHeapStorage)
{
    CValueBytes value;
    value.SetString("a text of many bytes");
    // Offset 15 is where the word "bytes" starts. With its terminator it takes 6 bytes and moves
    // into the object, so the old block may be freed only after the copy.
    value.SetString(value.GetBytes() + 15); // from the heap block it replaces, into the object
    EXPECT_TRUE(value.IsEqual("bytes"));
    // Source and destination overlap by all but one byte, so the copy has to work like memmove.
    value.SetString(value.GetBytes() + 1); // overlapping, in the object
    EXPECT_TRUE(value.IsEqual("ytes"));
    value.SetData(value.GetBytes(), 3); // another kind from its own bytes
    EXPECT_TRUE(value.IsEqual("yte", 3));

    // "1234567" takes exactly 8 bytes with its terminator, the longest text that still fits in the
    // object. The longer ones need the heap, and null has no bytes at all.
    const char* const texts[] = {"", "1234567", "a text of many bytes", nullptr, "x", "another long text"};
    CValueBytes other;
    const int32_t five = 5;
    // After each exchange this value holds the text of that round, so the next round meets it. The
    // third round, for example, swaps a heap text with the 8 bytes of "1234567".
    other.Assign(CValueBytes::kInt32, &five, sizeof five);
    for (const char* text : texts) {
        SCOPED_TRACE(text ? text : "(null)");
        value.SetString(text);
        CValueBytes before;
        // An independent copy taken before the exchange, to compare with afterwards.
        before.Assign(other.GetKind(), other.GetBytes(), other.GetLength());
        value.Swap(other);
        EXPECT_TRUE(other.IsEqual(text));
        EXPECT_TRUE(value.IsEqual(before));
        // Exchanging a value with itself must not free or clear it.
        value.Swap(value);
        EXPECT_TRUE(value.IsEqual(before));
    }
    value.Reserve(4); // room in the object, kind None
    // Room counts as having bytes even though no kind is set yet.
    EXPECT_TRUE(value.HasBytes());
    EXPECT_EQ(value.GetKind(), CValueBytes::kNone);
    const double quarter = 0.25;
    value.Assign(CValueBytes::kFloat64, &quarter, sizeof quarter);
    double read = 0;
    EXPECT_TRUE(value.ReadDouble(&read));
    EXPECT_EQ(read, 0.25);
}

TEST(DataBuffer, ComparesValuesOfItsOwnKindOnly)
{
    CDataBuffer buffer;
    buffer.WriteDouble(0.5);
    EXPECT_TRUE(buffer.IsEqual(0.5));
    EXPECT_FALSE(buffer.IsEqual(0.25));
    EXPECT_FALSE(buffer.IsEqual(0.5f));
    // Equality is judged on the stored bits and not with ==, which would call 0.0 and -0.0 equal
    // and a NaN different from itself.
    buffer.WriteDouble(0.0);
    EXPECT_FALSE(buffer.IsEqual(-0.0)); // a change of sign is a change
    buffer.WriteDouble(std::nan(""));
    EXPECT_TRUE(buffer.IsEqual(std::nan(""))); // the same NaN is no change
    buffer.WriteBool(true);
    EXPECT_TRUE(buffer.IsEqual(true));
    // The kind is compared as well, so true does not equal the integer 1.
    EXPECT_FALSE(buffer.IsEqual(int32_t(1)));
    buffer.WriteString("x");
    EXPECT_TRUE(buffer.IsEqual("x"));
    EXPECT_FALSE(buffer.IsEqual("y"));
    buffer.WriteData("ab", 2);
    EXPECT_TRUE(buffer.IsEqual("ab", 2));
    // A matching beginning is not enough; the lengths must agree too.
    EXPECT_FALSE(buffer.IsEqual("a", 1));
    EXPECT_FALSE(buffer.IsEqual(nullptr, 0));
}

TEST(DataBuffer, CopiesBytesIntoTheCallersBuffer)
{
    CDataBuffer buffer;
    buffer.WriteData("12345", 5);
    size_t size = 0;
    // With no destination the call succeeds and only reports the size needed.
    EXPECT_TRUE(buffer.ReadDataBuffer(nullptr, &size));
    EXPECT_EQ(size, 5u);
    char small[4] = {'x', 'x', 'x', 'x'};
    // The size goes in as the room available and comes out as the room needed. With 4 bytes for 5
    // the call fails, reports 5 and copies nothing, not even a part.
    size = sizeof small;
    EXPECT_FALSE(buffer.ReadDataBuffer(small, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(small[0], 'x');
    char exact[5] = {};
    size = sizeof exact;
    EXPECT_TRUE(buffer.ReadDataBuffer(exact, &size));
    EXPECT_EQ(std::memcmp(exact, "12345", 5), 0);

    buffer.WriteString("12345");
    // A text is not a byte block, so even the question for its size is refused.
    EXPECT_FALSE(buffer.ReadDataBuffer(nullptr, &size));
}

TEST(DataBuffer, RewritingAnObjectKeepsNamesTheObjectDoesNotWriteAgain)
{
    CDataBuffer buffer;
    buffer.WriteObject(CPair("a", "b"));
    // The buffer owns this object, so the pointer is good only while the buffer keeps an object
    // value.
    const CMemDataObject* nested = buffer.GetObject();
    buffer.WriteObject(CPair("c", nullptr));
    EXPECT_EQ(buffer.GetObject(), nested);
    // The second write goes into the same nested object. The names a and b stay from the first one
    // and c is added, which makes 3.
    EXPECT_EQ(nested->GetCount(), 3);
    // Any other value frees the nested object (ASan checks it is not leaked).
    buffer.WriteString("now a text");
    EXPECT_EQ(buffer.GetObject(), nullptr);
    EXPECT_EQ(buffer.GetKind(), CDataBuffer::kString);
}

TEST(DataBuffer, WritesItsValueWithTheWriteOfItsKind)
{
    CMemDataObject target;
    CDataBuffer buffer;
    // A buffer without a value has nothing to write and answers false, and the name must not
    // appear in the target.
    EXPECT_FALSE(buffer.WriteTo(target, "none"));
    buffer.WriteString(nullptr);
    EXPECT_FALSE(buffer.WriteTo(target, "nullText")); // no data: nothing written
    // Unlike a null text, an empty block is a real value: it is written and keeps its kind.
    buffer.WriteData(nullptr, 0);
    EXPECT_TRUE(buffer.WriteTo(target, "emptyBytes"));
    buffer.WriteFloat(1.5f);
    EXPECT_TRUE(buffer.WriteTo(target, "f"));
    buffer.WriteObject(CPair("x", "y"));
    EXPECT_TRUE(buffer.WriteTo(target, "o"));

    EXPECT_FALSE(target.HasValue("none"));
    EXPECT_FALSE(target.HasValue("nullText"));
    EXPECT_EQ(target.GetBuffer("emptyBytes")->GetKind(), CDataBuffer::kBytes);
    float f = 0;
    EXPECT_TRUE(target.ReadFloat("f", &f));
    EXPECT_EQ(f, 1.5f);
    // The nested object arrives as an object of the target, with its integers still readable under
    // their names.
    const CMemDataObject* o = target.GetBuffer("o")->GetObject();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetBuffer("y")->GetKind(), CDataBuffer::kInt32);
}

// Gives the saved form as XML text, which lets a test compare two buffers of whatever kind, nested
// content included, with one string comparison.
std::string SavedText(const CDataBuffer& buffer)
{
    CXmlDataObject xml("Root");
    buffer.SerializeTo(xml);
    char* text = nullptr;
    xml.ToString(&text);
    // ToString hands over a new array, so the text is copied before the array is freed.
    std::string result = text;
    delete[] text;
    return result;
}

TEST(DataBuffer, SavesTypeAndValue)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    CDataBuffer buffer;
    EXPECT_EQ(SavedText(buffer), header + "<Root type=\"None\"/>");
    buffer.WriteDouble(0.5);
    EXPECT_EQ(SavedText(buffer), header + "<Root type=\"Float64\" value=\"0.5\"/>");
    buffer.WriteData("ab", 2);
    // Bytes are saved as Base64, and the two bytes of "ab" become YWI= with one padding sign.
    EXPECT_EQ(SavedText(buffer), header + "<Root type=\"Bytes\" value=\"YWI=\"/>");
    // A nested object is saved as a numbered list of its names, followed by the values under those
    // names. The null second name leaves a count of 1.
    buffer.WriteObject(CPair("k", nullptr));
    EXPECT_EQ(SavedText(buffer),
              header + "<Root type=\"Object\"><value><ids idCount=\"1\" id0=\"k\"/><data><k type=\"Int32\" "
                       "value=\"1\"/></data></value></Root>");
}

TEST(DataBuffer, ReadsItsSavedFormOverAnotherKind)
{
    const int32_t kinds[] = {CDataBuffer::kNone,    CDataBuffer::kBool,    CDataBuffer::kInt32,
                             CDataBuffer::kFloat32, CDataBuffer::kFloat64, CDataBuffer::kString,
                             CDataBuffer::kBytes,   CDataBuffer::kInt64,   CDataBuffer::kObject};
    for (int32_t kind : kinds) {
        SCOPED_TRACE(CDataBuffer::GetKindName(kind));
        CDataBuffer source;
        switch (kind) {
        case CDataBuffer::kBool:
            source.WriteBool(true);
            break;
        case CDataBuffer::kInt32:
            source.WriteInt(-7);
            break;
        case CDataBuffer::kFloat32:
            // 0.1 has no exact binary form, so the saved text needs enough digits to give back the
            // same value.
            source.WriteFloat(0.1f);
            break;
        case CDataBuffer::kFloat64:
            source.WriteDouble(0.1);
            break;
        case CDataBuffer::kString:
            // The quote, ampersand and less-than sign have to be escaped in XML and restored on
            // reading.
            source.WriteString("t\"e&x<t");
            break;
        case CDataBuffer::kBytes:
            // A zero byte and a byte above 127 would not survive as plain text, and the explicit
            // length keeps the zero from ending the block.
            source.WriteData("\0\xFF", 2);
            break;
        case CDataBuffer::kInt64:
            // The lowest value has no positive counterpart in 64 bits, so code that parsed the
            // digits first and negated afterwards would overflow.
            source.WriteInt64(INT64_MIN);
            break;
        case CDataBuffer::kObject:
            source.WriteObject(CPair("a", "b"));
            break;
        default:
            break;
        }
        for (bool throughXml : {false, true}) {
            CMemDataObject memory;
            CXmlDataObject xml("Root");
            // The cast gives both branches the common base type, without which the conditional
            // would not compile for two unrelated stream classes.
            IReadWriteDataStream& stream = throughXml ? static_cast<IReadWriteDataStream&>(xml) : memory;
            EXPECT_TRUE(source.SerializeTo(stream));
            CDataBuffer target;
            // Old content of 3 bytes, so a read that failed to replace the kind or the length
            // would be noticed.
            target.WriteData("old", 3);
            EXPECT_TRUE(target.DeSerializeFrom(stream));
            EXPECT_EQ(target.GetKind(), kind);
            EXPECT_EQ(target.GetLength(), source.GetLength());
            // Compares the content as saved text, since equal kinds and lengths do not yet prove
            // equal values.
            EXPECT_EQ(SavedText(target), SavedText(source));
        }
    }
}

TEST(DataBuffer, ANullStringSavesAndReadsBackAsNullAndAnEmptyOneAsEmpty)
{
    for (bool throughXml : {false, true}) {
        SCOPED_TRACE(throughXml ? "xml" : "memory");
        for (const char* text : {static_cast<const char*>(nullptr), ""}) {
            CMemDataObject memory;
            CXmlDataObject xml("Root");
            IReadWriteDataStream& stream = throughXml ? static_cast<IReadWriteDataStream&>(xml) : memory;
            CDataBuffer source;
            source.WriteString(text);
            EXPECT_TRUE(source.SerializeTo(stream));
            CDataBuffer target;
            target.WriteString("old");
            EXPECT_TRUE(target.DeSerializeFrom(stream));
            // Must be overwritten in both cases, with null for the null text and with a new array
            // for the empty one.
            char* read = reinterpret_cast<char*>(1);
            EXPECT_TRUE(target.ReadString(&read));
            // Frees the array that ReadString handed over; null is fine here.
            const std::unique_ptr<char[]> owned(read);
            EXPECT_EQ(read == nullptr, text == nullptr);
            EXPECT_TRUE(target.IsEqual(text));
        }
    }
    // A file saved before held the empty text: it still reads as empty.
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    CDataBuffer buffer;
    buffer.WriteString(nullptr);
    // Null is expressed by leaving the value out altogether, while an empty text is saved as an
    // empty value.
    EXPECT_EQ(SavedText(buffer), header + "<Root type=\"String\"/>");
    CXmlDataObject old("Root");
    old.WriteString("type", "String");
    old.WriteString("value", "");
    // The buffer holds null beforehand, so the empty text can only have come from the stream.
    EXPECT_TRUE(buffer.DeSerializeFrom(old));
    EXPECT_TRUE(buffer.IsEqual(""));
}

TEST(DataBuffer, UnknownTypeLeavesTheBufferAsItWas)
{
    CMemDataObject stream;
    stream.WriteString("type", "Unknown");
    stream.WriteInt("value", 3);
    CDataBuffer buffer;
    buffer.WriteString("kept");
    // The type name has to be recognised before the old value is given up, even though the stream
    // does hold a value.
    EXPECT_FALSE(buffer.DeSerializeFrom(stream));
    EXPECT_TRUE(buffer.IsEqual("kept"));
}

TEST(DataBuffer, MissingValueOfAnIncrementalStreamKeepsOnlyTheSameKind)
{
    struct Case
    {
        const char* savedType;
        int32_t expectedKind;
    };
    // The buffer holds the integer 4 and the stream names a type but no value. The same type keeps
    // the 4; with Float64 the buffer ends up empty, since the old bytes do not fit the new kind.
    const Case cases[] = {{"Int32", CDataBuffer::kInt32}, {"Float64", CDataBuffer::kNone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savedType);
        // The last argument makes the stream incremental, so a missing value means unchanged and
        // not absent.
        CXmlDataObject partial("Root", CXmlDataObject::kAttributeMode, true);
        partial.WriteString("type", c.savedType);
        CDataBuffer buffer;
        buffer.WriteInt(4);
        EXPECT_FALSE(buffer.DeSerializeFrom(partial));
        EXPECT_EQ(buffer.GetKind(), c.expectedKind);
    }
}

TEST(DataBuffer, TypedReadersClearOrKeepByTheIncrementalRule)
{
    CMemDataObject complete;
    CXmlDataObject partial("Root", CXmlDataObject::kAttributeMode, true);

    CDataBuffer buffer;
    buffer.WriteFloat(1.0f);
    // A complete stream without the name means that there is no value, so the old one is cleared
    // even though its kind matches.
    EXPECT_FALSE(buffer.ReadFloat32Value(complete, "value"));
    EXPECT_EQ(buffer.GetKind(), CDataBuffer::kNone);
    EXPECT_EQ(buffer.GetLength(), 0u);

    buffer.WriteInt64(8);
    // The read answers false because nothing was found, yet the 8 stays, since the stream is
    // incremental and the kind is the same.
    EXPECT_FALSE(buffer.ReadInt64Value(partial, "value"));
    EXPECT_TRUE(buffer.IsEqual(int64_t(8)));
    buffer.WriteInt(8);
    // The number is again 8 but held as a 32-bit integer, so it may not stand in for the missing
    // 64-bit one.
    EXPECT_FALSE(buffer.ReadInt64Value(partial, "value"));
    EXPECT_EQ(buffer.GetKind(), CDataBuffer::kNone);

    partial.WriteDouble("value", 2.5);
    // A value that is present replaces the empty state, whichever rule applies to missing ones.
    EXPECT_TRUE(buffer.ReadFloat64Value(partial, "value"));
    EXPECT_TRUE(buffer.IsEqual(2.5));
}

TEST(DataBuffer, IsCreatedByClassIdThroughTheRegistry)
{
    // The second id says as what the object is wanted. Asking for the class itself is what makes
    // the cast from the void pointer below valid.
    void* object = Runtime::CreateObject(CDataBuffer::kClassId, CDataBuffer::kClassId);
    ASSERT_NE(object, nullptr);
    std::unique_ptr<CDataBuffer> buffer(static_cast<CDataBuffer*>(object));
    EXPECT_EQ(buffer->GetKind(), CDataBuffer::kNone);
    EXPECT_STREQ(buffer->GetClassId(), "{E39EF26D-BED5-40a7-8E3F-F563B4FC5CCE}");
    // The class is known here, but it cannot be had under this other id, so the answer is null.
    EXPECT_EQ(Runtime::CreateObject(CDataBuffer::kClassId, "{EC7456EE-AA8C-421c-B49E-3E5CA6519665}"),
              nullptr);
}

} // namespace
} // namespace Orlo::Serialization
