/*
 * Drives CObjectClipboard through copying, matching, pasting and creating objects, with the
 * process clipboard underneath. An object is written as XML text and stored under a format name
 * that holds its object name and data type; lookups take that name apart again and, for an
 * interface id, ask the registry. CPedal supplies one value of each kind for the round trip, while
 * CSquare is registered and so can also be created from its id. The fixture empties the shared
 * clipboard around its tests, so they need no order among themselves. Later tests use damaged
 * texts, foreign formats, a failing serializer and a clipboard that refuses everything.
 */
#include "system/object_clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/named_attributes.h"
#include "core/object_registry.h"
#include "system/clipboard.h"

namespace Orlo::Serialization {
namespace {

// Expected at the very start of a stored text, with no line break after it. It is a plain pointer,
// so each sum that begins with it needs a std::string as its right operand.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// CopyTyped with a null data type files the pedal under this id, so the tests also use it as the
// data type to look for.
constexpr const char* kPedalType = "{9C2E53A1-5D0B-4F7E-8A61-2B7D4C0E9F13}";

// A model object with one value of each kind and a nested object.
class CPedal final : public virtual ITypeSerializable
{
public:
    static constexpr const char* kClassId = kPedalType;

    const char* GetTypeId() const override { return kClassId; }

    // Each write stands to the left of "&& ok", so one that fails does not stop the later ones,
    // yet the result stays false. With "ok && write" the first failure would skip the rest.
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        // Presents lo and hi, which are plain members of the pedal, as a nested object. It keeps
        // only a reference, so it must not outlive the pedal.
        class CRange final : public virtual ISerialize
        {
        public:
            explicit CRange(const CPedal& pedal) : m_pedal(pedal) {}
            bool SerializeTo(IWriteDataStream& s) const override
            {
                return s.WriteFloat("lo", m_pedal.lo) && s.WriteFloat("hi", m_pedal.hi);
            }

        private:
            const CPedal& m_pedal;
        };
        seenContext = stream.GetContext();
        bool ok = stream.WriteDouble("position", position);
        ok = stream.WriteInt("steps", steps) && ok;
        ok = stream.WriteInt64("frames", frames) && ok;
        ok = stream.WriteBool("on", on) && ok;
        ok = stream.WriteString("label", label.c_str()) && ok;
        ok = stream.WriteData("blob", blob.data(), blob.size()) && ok;
        // The temporary lives until the end of this statement, so the stream must have finished
        // with it when WriteObject returns.
        ok = stream.WriteObject("range", CRange(*this)) && ok;
        return ok;
    }

    // Reads the names that SerializeTo wrote, again trying each value whatever became of the ones
    // before. A name changed in one method has to change in the other.
    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        class CRange final : public virtual IDeSerialize
        {
        public:
            explicit CRange(CPedal& pedal) : m_pedal(pedal) {}
            bool DeSerializeFrom(IReadDataStream& s) override
            {
                return s.ReadFloat("lo", &m_pedal.lo) && s.ReadFloat("hi", &m_pedal.hi);
            }

        private:
            CPedal& m_pedal;
        };
        seenContext = stream.GetContext();
        bool ok = stream.ReadDouble("position", &position);
        ok = stream.ReadInt("steps", &steps) && ok;
        ok = stream.ReadInt64("frames", &frames) && ok;
        ok = stream.ReadBool("on", &on) && ok;
        char* text = nullptr;
        // A successful read hands over an array that the caller frees with delete[]. Success with
        // a null pointer counts as failure, and label then keeps its old value.
        if (stream.ReadString("label", &text) && text) {
            label = text;
            delete[] text;
        } else {
            ok = false;
        }
        void* data = nullptr;
        size_t size = 0;
        if (stream.ReadData("blob", &data, &size)) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            // The bytes are copied before the buffer goes back through ReleaseData, which is used
            // here where the string above takes delete[]. A size of 0 gives an empty blob.
            blob.assign(bytes, bytes + size);
            ReleaseData(data);
        } else {
            ok = false;
        }
        // DeSerializeFrom is not const, so the adapter is a named object here and not a temporary
        // as in SerializeTo.
        CRange range(*this);
        ok = stream.ReadObject("range", range) && ok;
        return ok;
    }

    double position = 0;
    int32_t steps = 0;
    int64_t frames = 0;
    bool on = false;
    std::string label;
    std::vector<unsigned char> blob;
    float lo = 0;
    float hi = 0;
    // Records which context the stream offered, so that a test can compare pointers. It is mutable
    // because SerializeTo is const but must still set it.
    mutable const Containers::IConstNamedAttributes* seenContext = nullptr;
};

// Builds values that are easily damaged on the way through text, so that a lossy conversion shows
// up in ExpectSamePedal.
CPedal MakePedal()
{
    CPedal pedal;
    // Has more digits than a double keeps. The text needs up to 17 significant digits to give back
    // the same double.
    pedal.position = 0.123456789012345678;
    pedal.steps = -7;
    // This is -(2^53 + 1), which a double cannot hold: a detour through one would return
    // -9007199254740992.
    pedal.frames = -9007199254740993LL;
    pedal.on = true;
    // Quotes, "&", "<" and ">" are markup in XML, and a bare line break in an attribute is read
    // back as a space, so these need escaping. The last two bytes are one UTF-8 letter.
    pedal.label = "Wah \"Lo\" & <Hi>\r\ncaf\xC3\xA9";
    // Includes a zero byte, which would end the data early if it were handled as a C string.
    pedal.blob = {0x00, 0x01, 0xFE, 0xFF};
    pedal.lo = 350.5f;
    pedal.hi = 2200.25f;
    return pedal;
}

// Compares floating values exactly, without tolerance, so dropped digits fail. seenContext is left
// out because it depends on the clipboard object that did the work and not on the stored data.
void ExpectSamePedal(const CPedal& actual, const CPedal& expected)
{
    EXPECT_EQ(actual.position, expected.position);
    EXPECT_EQ(actual.steps, expected.steps);
    EXPECT_EQ(actual.frames, expected.frames);
    EXPECT_EQ(actual.on, expected.on);
    EXPECT_EQ(actual.label, expected.label);
    EXPECT_EQ(actual.blob, expected.blob);
    EXPECT_EQ(actual.lo, expected.lo);
    EXPECT_EQ(actual.hi, expected.hi);
}

// A class that the registry creates for an interface, as function objects are.
class IShape : public virtual ITypeSerializable
{
public:
    static constexpr const char* kInterfaceId = "{0D4A7B8E-61C3-4E92-B5F0-7A3C9E1D2B46}";
    virtual double GetSide() const = 0;
};

class CSquare final : public IShape
{
public:
    static constexpr const char* kClassId = "{E8F1C6A2-3B7D-4A05-9C4E-D2B8F6A1037C}";

    // Names the concrete class even when the square is stored under the interface id. CopyTyped
    // puts it into the text as DataType, which is how CreateObject learns what to make.
    const char* GetTypeId() const override { return kClassId; }
    double GetSide() const override { return side; }
    bool SerializeTo(IWriteDataStream& stream) const override { return stream.WriteDouble("side", side); }
    bool DeSerializeFrom(IReadDataStream& stream) override { return stream.ReadDouble("side", &side); }

    double side = 0;
};

// Ties the class to the interface in the registry. Without it a square stored under its class id
// would not be found by a request for IShape.
ORLO_REGISTER_FACTORY(CSquare, IShape);

// Copies the names into strings, so they stay valid after the iterator is deleted. A null iterator
// gives an empty list, the same result as an empty clipboard.
std::vector<std::string> FormatNames(System::IClipboard& clipboard)
{
    std::unique_ptr<Containers::IConstValueIterator<const char*>> it(clipboard.CreateFormatsIterator());
    std::vector<std::string> names;
    if (it) {
        for (it->First(); !it->IsDone(); it->Next())
            names.push_back(it->GetValue());
    }
    return names;
}

// Builds the string from pointer and size, so NUL bytes are kept and compared. "(none)" tells an
// absent format from one with empty data.
std::string DataBytes(System::IClipboard& clipboard, const char* format)
{
    std::unique_ptr<Core::IConstBuffer> data(clipboard.GetData(format));
    if (!data)
        return "(none)";
    return std::string(static_cast<const char*>(data->GetBuffer()), data->GetSize());
}

// Every test starts from an empty process clipboard.
class ObjectClipboard : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on what
    // another left behind.
    void SetUp() override { ASSERT_TRUE(m_clipboard.Empty()); }
    void TearDown() override { m_clipboard.Empty(); }

    // Stores raw bytes without going through CObjectClipboard, and adds no NUL. The ASSERT returns
    // from Put alone: a failure is recorded, but the calling test goes on.
    void Put(const char* format, const std::string& bytes)
    {
        ASSERT_TRUE(m_clipboard.SetData(bytes.data(), int(bytes.size()), format));
    }

    // Must stay above m_objects, since members are initialised in order of declaration and
    // m_objects is built from this reference.
    System::IClipboard& m_clipboard = System::GetSystemClipboard();
    CObjectClipboard m_objects{m_clipboard};
};

TEST_F(ObjectClipboard, TypedObjectRoundTripsWithEveryValue)
{
    Containers::CNamedAttributes context;
    context.SetValue("ApplicativeContext", "Preset");
    // The test checks the identity of the context and not its values: the writing and the reading
    // stream must both hand out this very object.
    m_objects.SetContext(&context);

    const CPedal copied = MakePedal();
    ASSERT_TRUE(m_objects.CopyTyped(copied, nullptr, "dsp.pedal"));
    EXPECT_EQ(copied.seenContext, &context);
    EXPECT_TRUE(m_objects.HasData(kPedalType, "dsp.pedal"));

    CPedal pasted;
    ASSERT_TRUE(m_objects.Paste(pasted, kPedalType, "dsp.pedal"));
    ExpectSamePedal(pasted, copied);
    EXPECT_EQ(pasted.seenContext, &context);

    // Another program reads the same format and gets the same values.
    CObjectClipboard other(m_clipboard);
    CPedal again;
    // Null for data type and name accepts any stored object, and the pedal is the only one there.
    ASSERT_TRUE(other.Paste(again, nullptr, nullptr));
    ExpectSamePedal(again, copied);
}

TEST_F(ObjectClipboard, FormatNamesAndTextsAreTheSharedLayout)
{
    // Has no type id, so it goes through Copy, and its text carries no DataType.
    class CGain final : public virtual ISerialize
    {
    public:
        bool SerializeTo(IWriteDataStream& stream) const override { return stream.WriteDouble("gain", 0.5); }
    };
    ASSERT_TRUE(m_objects.Copy(CGain(), "{TYPE}", "dsp.gain"));
    CSquare square;
    square.side = 2;
    ASSERT_TRUE(m_objects.CopyTyped(square, IShape::kInterfaceId, ""));
    ASSERT_TRUE(m_objects.CopyTyped(square, nullptr, "sq"));

    // The layout is a fixed prefix, the name in brackets, a dash and the data type. An empty name
    // keeps its brackets, as the next line shows.
    const std::string gainFormat = "_TarvoAudio_-[dsp.gain]-{TYPE}";
    const std::string shapeFormat = std::string("_TarvoAudio_-[]-") + IShape::kInterfaceId;
    const std::string squareFormat = std::string("_TarvoAudio_-[sq]-") + CSquare::kClassId;
    // Comparing vectors checks the order too: formats are listed in the order in which they were
    // placed.
    EXPECT_EQ(FormatNames(m_clipboard), (std::vector<std::string>{gainFormat, shapeFormat, squareFormat}));
    EXPECT_EQ(MakeObjectFormatName("{TYPE}", "dsp.gain").GetString(), gainFormat);

    // The compact text with its NUL; only typed copies carry "DataType".
    using namespace std::string_literals;
    // The s suffix is needed for the closing \0: a std::string made from a plain literal would
    // stop before it, and the comparison would miss the last byte.
    EXPECT_EQ(DataBytes(m_clipboard, gainFormat.c_str()),
              kDeclaration + "<ClipboardData><Data gain=\"0.5\"/></ClipboardData>\0"s);
    EXPECT_EQ(DataBytes(m_clipboard, squareFormat.c_str()), kDeclaration + "<ClipboardData DataType=\""s +
                                                                CSquare::kClassId +
                                                                "\"><Data side=\"2\"/></ClipboardData>\0"s);
}

// One query and its expected answer. Null accepts anything, whereas an empty name matches only an
// object stored with an empty name.
struct MatchCase
{
    const char* dataType;
    const char* name;
    bool expected;
};

TEST_F(ObjectClipboard, FormatsMatchByNameAndDataType)
{
    const CPedal pedal = MakePedal();
    ASSERT_TRUE(m_objects.Copy(pedal, "T", "A"));
    ASSERT_TRUE(m_objects.Copy(pedal, "U", ""));
    // Both parts must match within one entry: "U" and "A" are both stored, but never together, so
    // that pair fails. The "t" and "a" rows show that case counts.
    const MatchCase cases[] = {
        {"T", "A", true},         {nullptr, "A", true},  {"T", "B", false}, {"T", nullptr, true},
        {nullptr, nullptr, true}, {"V", nullptr, false}, {"U", "", true},   {nullptr, "", true},
        {"T", "", false},         {"t", "A", false},     {"U", "A", false}, {"T", "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.dataType ? c.dataType : "(null)") << " / " << (c.name ? c.name : "(null)"));
        EXPECT_EQ(m_objects.HasData(c.dataType, c.name), c.expected);
        CPedal pasted;
        // Paste has to agree with HasData on each row.
        EXPECT_EQ(m_objects.Paste(pasted, c.dataType, c.name), c.expected);
    }
}

TEST_F(ObjectClipboard, TheFirstNameEndEndsTheName)
{
    // The name "a]-b" cannot be told from the name "a" with a data type beginning "b]-".
    const CPedal pedal = MakePedal();
    ASSERT_TRUE(m_objects.Copy(pedal, "T", "a]-b"));
    EXPECT_EQ(FormatNames(m_clipboard), (std::vector<std::string>{"_TarvoAudio_-[a]-b]-T"}));
    // Cut at the first "]-", the stored format reads as name "a" and data type "b]-T". The object
    // answers to that pair and no longer to the one it was copied with.
    const MatchCase cases[] = {
        {"T", "a]-b", false},
        {nullptr, "a]-b", false},
        {"b]-T", "a", true},
        {nullptr, "a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.dataType ? c.dataType : "(null)") << " / " << c.name);
        EXPECT_EQ(m_objects.HasData(c.dataType, c.name), c.expected);
    }
}

TEST_F(ObjectClipboard, WrongDataTypeIsRefused)
{
    const CPedal copied = MakePedal();
    ASSERT_TRUE(m_objects.CopyTyped(copied, nullptr, "dsp.pedal"));

    CPedal untouched;
    EXPECT_FALSE(m_objects.HasData(IShape::kInterfaceId, "dsp.pedal"));
    EXPECT_FALSE(m_objects.Paste(untouched, IShape::kInterfaceId, "dsp.pedal"));
    EXPECT_FALSE(m_objects.Paste(untouched, CSquare::kClassId, nullptr));
    // MakePedal fills the label, so an empty one shows that the refused calls read nothing into
    // the target.
    EXPECT_EQ(untouched.label, "");
    EXPECT_FALSE(m_objects.CanCreateObject(IShape::kInterfaceId, nullptr));
    EXPECT_EQ(m_objects.CreateObject(IShape::kInterfaceId, nullptr), nullptr);
    // The pedal class is stored but nothing registers it.
    EXPECT_FALSE(m_objects.CanCreateObject(kPedalType, nullptr));
    EXPECT_EQ(m_objects.CreateObject(kPedalType, nullptr), nullptr);
    // A null data type, which HasData takes as any type, yields no object here either.
    EXPECT_FALSE(m_objects.CanCreateObject(nullptr, nullptr));
    EXPECT_EQ(m_objects.CreateObject(nullptr, nullptr), nullptr);
}

TEST_F(ObjectClipboard, RegisteredClassesAreFoundThroughTheirInterface)
{
    CSquare square;
    square.side = 3.25;
    ASSERT_TRUE(m_objects.CopyTyped(square, nullptr, "curve"));

    // The format names the class; asking for the interface finds it through the registry.
    EXPECT_TRUE(m_objects.HasData(IShape::kInterfaceId, "curve"));
    EXPECT_TRUE(m_objects.CanCreateObject(IShape::kInterfaceId, "curve"));
    // The cast fits because the id passed in is that of IShape: the result must be read as the
    // interface asked for. The caller owns the new object.
    std::unique_ptr<IShape> created(
        static_cast<IShape*>(m_objects.CreateObject(IShape::kInterfaceId, "curve")));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetSide(), 0); // created only: the values come with Paste
    ASSERT_TRUE(m_objects.Paste(*created, IShape::kInterfaceId, "curve"));
    EXPECT_EQ(created->GetSide(), 3.25);

    // Stored under the interface itself: the class id inside the text decides.
    ASSERT_TRUE(m_clipboard.Empty());
    ASSERT_TRUE(m_objects.CopyTyped(square, IShape::kInterfaceId, "curve"));
    EXPECT_TRUE(m_objects.CanCreateObject(IShape::kInterfaceId, "curve"));
    created.reset(static_cast<IShape*>(m_objects.CreateObject(IShape::kInterfaceId, "curve")));
    EXPECT_NE(created, nullptr);

    // An untyped copy cannot be created, only pasted.
    ASSERT_TRUE(m_clipboard.Empty());
    ASSERT_TRUE(m_objects.Copy(square, IShape::kInterfaceId, "curve"));
    // Copy writes no DataType, and the format names only the interface, so nothing tells which
    // class to make.
    EXPECT_FALSE(m_objects.CanCreateObject(IShape::kInterfaceId, "curve"));
    EXPECT_EQ(m_objects.CreateObject(IShape::kInterfaceId, "curve"), nullptr);
    CSquare pasted;
    EXPECT_TRUE(m_objects.Paste(pasted, IShape::kInterfaceId, "curve"));
    EXPECT_EQ(pasted.side, 3.25);
}

TEST_F(ObjectClipboard, GarbageInTheClipboardIsRefused)
{
    using namespace std::string_literals;
    // The name is well formed and asks for a creatable interface, so a refusal below has to come
    // from the text.
    const std::string format = MakeObjectFormatName(IShape::kInterfaceId, "x").GetString();
    const std::string garbage[] = {
        "\xFF\xFE\x01\x80 no NUL and no XML",
        "<ClipboardData DataType=\"{E8F1C6A2-3B7D-4A05-9C4E-D2B8F6A1037C}\"><Data side=", // cut short
        "<ClipboardData><Other side=\"1\"/></ClipboardData>",                             // no "Data"
        "\0<ClipboardData><Data side=\"1\"/></ClipboardData>"s,                           // empty text
        std::string(5000, '<'),
        [] {
            // Ten thousand elements opened and none closed, 30000 bytes in all. A parser that
            // recursed once per level without a limit could run out of stack.
            std::string deep;
            for (int i = 0; i < 10000; ++i)
                deep += "<a>";
            return deep;
        }(),
    };
    for (const auto& bytes : garbage) {
        // Forty bytes are enough to tell the rows apart without flooding the output.
        SCOPED_TRACE(bytes.substr(0, 40));
        ASSERT_TRUE(m_clipboard.Empty());
        Put(format.c_str(), bytes);
        EXPECT_TRUE(m_objects.HasData(IShape::kInterfaceId, "x")); // the name alone says nothing
        CSquare square;
        // Neither the default nor a value from the rows, so finding 7 afterwards proves that Paste
        // wrote nothing.
        square.side = 7;
        EXPECT_FALSE(m_objects.Paste(square, nullptr, nullptr));
        EXPECT_EQ(square.side, 7);
        EXPECT_FALSE(m_objects.CanCreateObject(IShape::kInterfaceId, nullptr));
        EXPECT_EQ(m_objects.CreateObject(IShape::kInterfaceId, nullptr), nullptr);
    }

    // Formats of other programs, and names without their end, are not ours.
    ASSERT_TRUE(m_clipboard.Empty());
    Put("Orlo::Win32::CF_UNICODETEXT", "t\0e\0x\0t\0"s);
    // Here the closing "]-" is absent; the next name lacks the dash before its bracket.
    Put("_TarvoAudio_-[no end", "<ClipboardData><Data/></ClipboardData>");
    Put("_TarvoAudio_[x]-T", "<ClipboardData><Data/></ClipboardData>");
    // Null for both would match any recognised object, so false means that none of the three
    // formats was recognised.
    EXPECT_FALSE(m_objects.HasData(nullptr, nullptr));
    CSquare square;
    EXPECT_FALSE(m_objects.Paste(square, nullptr, nullptr));
}

TEST_F(ObjectClipboard, TextWithoutItsNulStillPastes)
{
    // Another program may leave the NUL out; the text ends with the data.
    Put("_TarvoAudio_-[x]-T", "<ClipboardData><Data side=\"1.5\"/></ClipboardData>");
    CSquare square;
    // The text has neither an XML declaration nor a DataType, and Paste needs neither.
    EXPECT_TRUE(m_objects.Paste(square, "T", "x"));
    EXPECT_EQ(square.side, 1.5);
}

TEST_F(ObjectClipboard, FailedSerializationPlacesNothing)
{
    class CBroken final : public virtual ISerialize
    {
    public:
        bool SerializeTo(IWriteDataStream& stream) const override
        {
            // Succeeds before the failure, so a half-written text exists that must not reach the
            // clipboard.
            stream.WriteInt("half", 1);
            return false;
        }
    };
    const CPedal pedal = MakePedal();
    ASSERT_TRUE(m_objects.Copy(pedal, "T", "kept"));
    // An equal number afterwards shows that the failed copies neither replaced the entry of the
    // same name nor added a new one.
    const uint32_t sequence = m_clipboard.GetSequenceNumber();
    EXPECT_FALSE(m_objects.Copy(CBroken(), "T", "kept"));
    EXPECT_FALSE(m_objects.Copy(CBroken(), "T", "new"));
    EXPECT_EQ(m_clipboard.GetSequenceNumber(), sequence);
    CPedal pasted;
    EXPECT_TRUE(m_objects.Paste(pasted, "T", "kept"));
    ExpectSamePedal(pasted, pedal);
}

// A clipboard that another program holds open: nothing can be listed.
class CBusyClipboard final : public System::IClipboard
{
public:
    bool Empty() override { return false; }
    bool SetData(const void*, int, const char*) override { return false; }
    bool IsFormatAvailable(const char*) override { return false; }
    uint32_t GetSequenceNumber() override { return 0; }
    Core::IConstBuffer* GetData(const char*) override { return nullptr; }
    // Null and not an empty iterator, so callers have to check before they walk the list.
    Containers::IConstValueIterator<const char*>* CreateFormatsIterator() override { return nullptr; }
    bool IsOwnContent() override { return false; }
};

// Stands outside the fixture because the clipboard under test is the refusing one. The square
// itself serialises well, so CopyTyped can fail only at the clipboard.
TEST(ObjectClipboardBusy, EveryOperationFails)
{
    CBusyClipboard busy;
    CObjectClipboard objects(busy);
    CSquare square;
    EXPECT_FALSE(objects.Empty());
    EXPECT_FALSE(objects.CopyTyped(square, nullptr, "x"));
    EXPECT_FALSE(objects.HasData(nullptr, nullptr));
    EXPECT_FALSE(objects.CanCreateObject(IShape::kInterfaceId, nullptr));
    EXPECT_FALSE(objects.Paste(square, nullptr, nullptr));
    EXPECT_EQ(objects.CreateObject(IShape::kInterfaceId, nullptr), nullptr);
}

} // namespace
} // namespace Orlo::Serialization
