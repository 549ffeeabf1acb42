/*
 * Round-trips objects whose concrete class is known only at run time. CTypeSerializer stores a
 * null flag, a class id and the content, and TRuntimeDeSerializer reads them back through a
 * pointer slot. The slot's object is reused when its class matches the stored id; otherwise a new
 * one comes from the factories registered here. The reader never deletes what the slot pointed to,
 * so each test owns both the old and the created object. Two shape classes that differ only in
 * their id provide the matching and non-matching cases.
 */
#include "core/typed_value.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/data_buffer.h"
#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "core/xml_data_object.h"

namespace Orlo::Serialization {
namespace {

class ITestShape : public virtual ITypeSerializable
{
public:
    static constexpr const char* kTypeName = "ITestShape";
    static constexpr const char* kInterfaceId = "{5A0C1E3B-0B7D-4C0E-9F52-TESTSHAPE000}";
    virtual double GetSize() const = 0;
    virtual void SetSize(double size) = 0;
};

// The parameter is a reference to a pointer because a string literal cannot be a template
// argument, while a named constant with static storage can. Each id therefore yields a distinct
// class with its own kClassId and its own s_alive.
template <const char* const& Id> class TTestShape final : public ITestShape
{
public:
    static constexpr const char* kClassId = Id;

    TTestShape() { ++s_alive; }
    ~TTestShape() override { --s_alive; }

    const char* GetTypeId() const override { return kClassId; }
    double GetSize() const override { return m_size; }
    void SetSize(double size) override { m_size = size; }
    bool SerializeTo(IWriteDataStream& stream) const override { return stream.WriteDouble("size", m_size); }
    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        // A missing size is an error in a complete stream but acceptable in an incremental one,
        // where absence means unchanged.
        return stream.ReadDouble("size", &m_size) || stream.IsIncremental();
    }

    // Counts live instances per instantiation, so squares and circles are tallied separately and a
    // leaked square shows up in CSquare::s_alive alone.
    static inline int s_alive = 0;

private:
    double m_size = 0.0;
};

constexpr const char* kSquareId = "{11111111-2222-3333-4444-SQUARE000000}";
constexpr const char* kCircleId = "{11111111-2222-3333-4444-CIRCLE000000}";
using CSquare = TTestShape<kSquareId>;
using CCircle = TTestShape<kCircleId>;

// Both classes are registered under ITestShape, the interface the readers below are instantiated
// with. Without this, reading into an empty slot could not create them.
ORLO_REGISTER_FACTORY(CSquare, ITestShape);
ORLO_REGISTER_FACTORY(CCircle, ITestShape);

class CCountingPostCreate final : public Core::TIArgCommand<ITestShape*>
{
public:
    void Execute(ITestShape* shape) override
    {
        ++calls;
        shape->SetSize(-1.0); // proves it runs before the content is read
    }
    int calls = 0;
};

TEST(ContentName, IsTheKeySafeBase64OfContentAndTheClassId)
{
    EXPECT_STREQ(MakeContentName("{E39EF26D-BED5-40a7-8E3F-F563B4FC5CCE}").GetString(),
                 "Y29udGVudHtFMzlFRjI2RC1CRUQ1LTQwYTctOEUzRi1GNTYzQjRGQzVDQ0V9");
    // Nine base64 characters carry 54 bits, which stay inside the seven bytes of the prefix. The
    // tenth would already mix in bits of the class id, so it is left out of the comparison.
    EXPECT_EQ(std::strncmp(MakeContentName(kSquareId).GetString(), "Y29udGVud", 9), 0);
}

TEST(TypeSerializer, WritesANullValueAsIsNullOnly)
{
    CMemDataObject stream;
    EXPECT_TRUE(stream.WriteObject("shape", CTypeSerializer(nullptr)));
    const CMemDataObject* nested = stream.GetBuffer("shape")->GetObject();
    ASSERT_NE(nested, nullptr);
    // The single entry is the null flag; no type or content accompanies it.
    EXPECT_EQ(nested->GetCount(), 1);

    for (bool incremental : {false, true}) {
        CXmlDataObject copy("Root", CXmlDataObject::kAttributeMode, incremental);
        copy.WriteObject("shape", CTypeSerializer(nullptr));
        CSquare existing;
        // The slot points at a stack object, so the reader may only overwrite the pointer.
        // Deleting the old object here would corrupt memory.
        ITestShape* slot = &existing;
        TRuntimeDeSerializer<ITestShape> reader(&slot);
        EXPECT_TRUE(copy.ReadObject("shape", reader));
        EXPECT_EQ(slot, nullptr);
    }
}

TEST(TypeSerializer, StoresTheClassIdAndTheContentUnderItsName)
{
    CSquare square;
    square.SetSize(2.5);
    CXmlDataObject xml("Root");
    EXPECT_TRUE(xml.WriteObject("shape", CTypeSerializer(&square)));
    // ToString allocates the text and hands it over, hence the delete[] at the end.
    char* text = nullptr;
    ASSERT_TRUE(xml.ToString(&text));
    // Comparing the whole text also pins the order of the attributes and the place of the size,
    // which is an attribute of the content element and not of shape.
    const std::string expected =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><shape isNull=\"0\" type=\"") +
        kSquareId + "\"><" + MakeContentName(kSquareId).GetString() + " size=\"2.5\"/></shape></Root>";
    EXPECT_EQ(text, expected);
    delete[] text;
}

TEST(RuntimeDeSerializer, CreatesTheStoredClassThroughTheRegistry)
{
    CCircle circle;
    circle.SetSize(4.0);
    CMemDataObject stream;
    stream.WriteObject("shape", CTypeSerializer(&circle));

    ITestShape* slot = nullptr;
    CCountingPostCreate postCreate;
    TRuntimeDeSerializer<ITestShape> reader(&slot, &postCreate);
    ASSERT_TRUE(stream.ReadObject("shape", reader));
    // The caller owns an object the reader created, so it goes into a unique_ptr before any
    // further assertion can leave the test.
    std::unique_ptr<ITestShape> created(slot);
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->GetTypeId(), kCircleId);
    // The post-create command had set -1, so 4 shows that the content was read after it ran.
    EXPECT_EQ(created->GetSize(), 4.0);
    EXPECT_EQ(postCreate.calls, 1);
}

TEST(RuntimeDeSerializer, ReadsIntoTheExistingObjectOfTheSameClass)
{
    CSquare stored;
    stored.SetSize(3.0);
    CMemDataObject stream;
    stream.WriteObject("shape", CTypeSerializer(&stored));

    CSquare existing;
    ITestShape* slot = &existing;
    CCountingPostCreate postCreate;
    TRuntimeDeSerializer<ITestShape> reader(&slot, &postCreate);
    ASSERT_TRUE(stream.ReadObject("shape", reader));
    EXPECT_EQ(slot, &existing);
    EXPECT_EQ(existing.GetSize(), 3.0);
    // The command belongs to creation only. Reusing an object must not reset it through the hook.
    EXPECT_EQ(postCreate.calls, 0);
}

TEST(RuntimeDeSerializer, ReplacesAnObjectOfAnotherClassWithoutDeletingIt)
{
    CCircle stored;
    CMemDataObject stream;
    stream.WriteObject("shape", CTypeSerializer(&stored));

    // The old square stays owned here while the slot is replaced. Since both objects are alive at
    // the comparison below, different addresses prove that a new one was made.
    auto existing = std::make_unique<CSquare>();
    ITestShape* slot = existing.get();
    TRuntimeDeSerializer<ITestShape> reader(&slot);
    ASSERT_TRUE(stream.ReadObject("shape", reader));
    std::unique_ptr<ITestShape> created(slot);
    EXPECT_NE(slot, existing.get());
    EXPECT_STREQ(slot->GetTypeId(), kCircleId);
}

// The content of a typed value stored under the plain name "content".
class CPlainContentWriter final : public virtual ISerialize
{
public:
    // With withContent false the value names a class but carries nothing to read, which leads a
    // reader to create an object and then fail.
    explicit CPlainContentWriter(const char* type, bool withContent = true)
        : m_type(type), m_withContent(withContent)
    {
    }
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        CSquare square;
        square.SetSize(7.0);
        stream.WriteBool("isNull", false);
        stream.WriteString("type", m_type);
        return !m_withContent || stream.WriteObject("content", square);
    }

private:
    const char* m_type;
    bool m_withContent;
};

TEST(RuntimeDeSerializer, FallsBackToThePlainContentName)
{
    CMemDataObject stream;
    stream.WriteObject("shape", CPlainContentWriter(kSquareId));
    ITestShape* slot = nullptr;
    TRuntimeDeSerializer<ITestShape> reader(&slot);
    ASSERT_TRUE(stream.ReadObject("shape", reader));
    std::unique_ptr<ITestShape> created(slot);
    EXPECT_EQ(created->GetSize(), 7.0);
}

TEST(RuntimeDeSerializer, FailsWithANullSlotForUnknownClassesAndUnreadableContent)
{
    // The count is compared with its starting value, so squares alive elsewhere do not disturb the
    // check.
    const int aliveBefore = CSquare::s_alive;
    struct Case
    {
        const char* type;
        bool withContent;
    };
    // The first two cases fail at finding the class although content is present. The third finds
    // the class and fails at the content, after an object was made.
    const Case cases[] = {{"{00000000-0000-0000-0000-UNREGISTERED}", true},
                          {"{11111111-2222-3333-4444-square000000}", true}, // letter case counts
                          {kSquareId, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CMemDataObject stream;
        stream.WriteObject("shape", CPlainContentWriter(c.type, c.withContent));
        // A circle never matches the stored ids, so the square case has to go through creation
        // instead of reusing this object.
        CCircle existing;
        ITestShape* slot = &existing;
        TRuntimeDeSerializer<ITestShape> reader(&slot);
        EXPECT_FALSE(stream.ReadObject("shape", reader));
        // Failure clears the slot even though it held a valid object, so callers must keep their
        // own pointer to the old one.
        EXPECT_EQ(slot, nullptr);
    }
    EXPECT_EQ(CSquare::s_alive, aliveBefore); // the object made for unreadable content is gone
}

TEST(RuntimeDeSerializer, PartialValueWithoutTypeUpdatesTheObjectInPlace)
{
    // XML views pass their incremental flag on to nested objects.
    CXmlDataObject partial("Root", CXmlDataObject::kAttributeMode, true);
    // Writes only the content under its class-specific name, with neither null flag nor type. The
    // reader can find that name only by way of the object already in the slot.
    class CSizeOnly final : public virtual ISerialize
    {
    public:
        bool SerializeTo(IWriteDataStream& stream) const override
        {
            CSquare square;
            square.SetSize(9.0);
            return stream.WriteObject(MakeContentName(kSquareId).GetString(), square);
        }
    };
    partial.WriteObject("shape", CSizeOnly());

    CSquare existing;
    ITestShape* slot = &existing;
    TRuntimeDeSerializer<ITestShape> reader(&slot);
    EXPECT_TRUE(partial.ReadObject("shape", reader));
    EXPECT_EQ(slot, &existing);
    EXPECT_EQ(existing.GetSize(), 9.0);

    // The same value in a complete stream is not enough to read.
    CMemDataObject complete;
    complete.WriteObject("shape", CSizeOnly());
    EXPECT_FALSE(complete.ReadObject("shape", reader));
}

TEST(TypeDeSerializerTester, ReportsWhatAStoredValueHolds)
{
    CSquare square;
    CXmlDataObject incremental("Root", CXmlDataObject::kAttributeMode, true);
    incremental.WriteObject("full", CTypeSerializer(&square));
    CMemDataObject complete;
    complete.WriteObject("full", CTypeSerializer(&square));

    CTypeDeSerializerTester onIncremental;
    EXPECT_TRUE(incremental.ReadObject("full", onIncremental));
    EXPECT_TRUE(onIncremental.IsCalled());
    EXPECT_TRUE(onIncremental.IsIncremental());
    // This reports that the null flag was present, not that the value is null: the stored square
    // has its flag set to false.
    EXPECT_TRUE(onIncremental.IsNullFound());
    EXPECT_TRUE(onIncremental.IsTypeFound());

    CTypeDeSerializerTester onComplete;
    EXPECT_TRUE(complete.ReadObject("full", onComplete));
    EXPECT_TRUE(onComplete.IsCalled());
    EXPECT_FALSE(onComplete.IsIncremental());
    EXPECT_FALSE(onComplete.IsTypeFound()); // not probed on complete streams

    CTypeDeSerializerTester absent;
    EXPECT_FALSE(complete.ReadObject("missing", absent));
    // A missing entry never reaches the tester, which lets a caller tell absent from present but
    // incomplete.
    EXPECT_FALSE(absent.IsCalled());
}

} // namespace
} // namespace Orlo::Serialization
