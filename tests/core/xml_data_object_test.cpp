/*
 * Checks that values written through CXmlDataObject in its attribute, element and typed layouts
 * give exact XML text and read back from memory, text and files. Expectations come from literal
 * texts, golden files, a std::map kept in step, printf and stream input, or tinyxml2's own
 * printer. CompactText, ReadText and FileBytes turn results into plain strings to compare, and
 * small ISerialize classes supply nested content. Some tests change state of the whole process,
 * namely the locale, the load size bound and the file size limit, and put it back before they end,
 * because later tests run in the same process.
 */
#include "core/xml_data_object.h"

#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include "core/memory_data_object.h"
#include "core/named_attributes.h"
#include "tests/system/temp_folder.h"

namespace Orlo::Serialization {
namespace {

// Expected texts in compact form start with this and go straight on to the root element; the file
// form has a line feed after it.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// ToString hands over a new[] array, which is copied and released here. A failed call is recorded
// but does not end the test; a null text becomes an empty string, so the caller's comparison still
// runs.
std::string CompactText(const CXmlDataObject& xml)
{
    char* text = nullptr;
    EXPECT_TRUE(xml.ToString(&text));
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

// Keeps three outcomes apart that a plain string would merge: a failed read gives "(absent)", a
// successful read of a null text gives "(null)", and an empty value gives "". The array from
// ReadString belongs to the caller and is released here.
std::string ReadText(IReadDataStream& stream, const char* name)
{
    char* text = nullptr;
    if (!stream.ReadString(name, &text))
        return "(absent)";
    std::string result = text ? text : "(null)";
    delete[] text;
    return result;
}

// Reads in binary mode so that line ends are compared as stored. A file that cannot be opened
// gives an empty string, not an error, so a caller for whom that matters has to check for it.
std::string FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Without ORLO_TEST_DATA the path is relative to the working directory, so the golden files are
// then found only when the program is started two levels below the source root.
std::string DataPath(const char* name)
{
    const char* root = std::getenv("ORLO_TEST_DATA");
    return std::string(root ? root : "../../tests/data") + "/core/" + name;
}

// Unique per test, in a folder of this run's own that goes when the program ends.
std::string TempPath(const char* name)
{
    // Made on the first call and destroyed at program exit, so the calls of different tests share
    // one folder.
    static const CTempFolder folder;
    // There is a current test only while one runs; outside of a test this pointer is null, so
    // TempPath must not be called from static initialisers.
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return folder / (std::string(test) + "_" + name);
}

TEST(XmlDataObject, FormatsNumbersInTheClassicLocale)
{
    CXmlDataObject xml("Preset");
    EXPECT_TRUE(xml.WriteDouble("d", 0.1));
    EXPECT_TRUE(xml.WriteFloat("f", 0.1f));
    EXPECT_TRUE(xml.WriteDouble("one", 1.0));
    EXPECT_TRUE(xml.WriteInt("i", -5));
    EXPECT_TRUE(xml.WriteBool("t", true));
    EXPECT_TRUE(xml.WriteBool("n", false));
    EXPECT_TRUE(xml.WriteInt64("l", INT64_MIN));
    EXPECT_TRUE(xml.WriteDouble("big", 1e300));
    // Doubles carry 20 significant digits and floats 11, which makes the rounding of 0.1 visible:
    // 0.10000000000000000555 as a double, 0.10000000149 as a float. Trailing zeros are dropped, so
    // 1.0 is "1". Attributes stand in the order of the writes.
    EXPECT_EQ(CompactText(xml),
              std::string(kDeclaration) +
                  "<Preset d=\"0.10000000000000000555\" f=\"0.10000000149\" one=\"1\" i=\"-5\" t=\"1\" "
                  "n=\"0\" l=\"-9223372036854775808\" big=\"1.0000000000000000525e+300\"/>");
}

// Sets the process locale to one with a decimal comma for the test's duration, as a host may.
class CCommaLocale
{
public:
    CCommaLocale()
    {
        // A null locale only asks for the current name. The string it returns may be overwritten
        // by the next setlocale call, so it is copied into m_previous before the locale changes.
        const char* current = std::setlocale(LC_ALL, nullptr);
        m_previous = current ? current : "C";
        // For a locale that is not installed setlocale returns null and changes nothing, so
        // IsActive tells whether the test can run; restoring in the destructor is then harmless.
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CCommaLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
    bool IsActive() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};

TEST(XmlDataObject, NumberTextsIgnoreACommaDecimalLocale)
{
    CCommaLocale locale;
    if (!locale.IsActive())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    // Proves that the C library really prints a comma now. Without this the test could pass in a
    // locale that never puts the number code to the trial.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");

    CXmlDataObject xml("Preset");
    xml.WriteDouble("d", 1234.5);
    xml.WriteFloat("f", 0.25f);
    EXPECT_EQ(CompactText(xml), std::string(kDeclaration) + "<Preset d=\"1234.5\" f=\"0.25\"/>");
    double d = 0;
    float f = 0;
    // Reading has to ignore the locale as well: a reader that expects a comma would stop at the
    // point and return 1234 for "1234.5".
    EXPECT_TRUE(xml.ReadDouble("d", &d));
    EXPECT_TRUE(xml.ReadFloat("f", &f));
    EXPECT_EQ(d, 1234.5);
    EXPECT_EQ(f, 0.25f);
    // The conversions switch only the calling thread, and only while they run.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
}

TEST(XmlDataObject, ReadsNumbersLikeFormattedStreamInput)
{
    // One stored text with the result expected from each typed read. The types are read
    // independently, so one text may be a good int and a bad double: "1.5e" gives 1 as an int,
    // which stops at the point, but 0 as a double.
    struct Case
    {
        const char* text;
        int32_t asInt;
        double asDouble;
        float asFloat;
        bool asBool;
    };
    constexpr double kDoubleMax = std::numeric_limits<double>::max();
    constexpr float kFloatMax = std::numeric_limits<float>::max();
    // Each read takes the longest numeric start and ignores the rest, so "12abc" is 12 and "1,5"
    // is 1. A text without such a start still counts as present and gives 0. Too large a value
    // takes the limit of its type: 99999999999 becomes INT32_MAX, while 3.5e38 fits a double but
    // ends at the largest float.
    const Case cases[] = {
        {"12abc", 12, 12.0, 12.0f, true},
        {"abc", 0, 0.0, 0.0f, false},
        {"1.5", 1, 1.5, 1.5f, true},
        {"2.5e3", 2, 2500.0, 2500.0f, true},
        {"1,5", 1, 1.0, 1.0f, true},
        {"  -7 ", -7, -7.0, -7.0f, true},
        {"true", 0, 0.0, 0.0f, false},
        {"0", 0, 0.0, 0.0f, false},
        {"", 0, 0.0, 0.0f, false},
        {"99999999999", INT32_MAX, 99999999999.0, 99999999999.0f, true},
        // Words and hexadecimal are no numbers to stream input: no NaN or infinity gets in.
        {"nan", 0, 0.0, 0.0f, false},
        {"-inf", 0, 0.0, 0.0f, false},
        {"infinity", 0, 0.0, 0.0f, false},
        {"0x1p3", 0, 0.0, 0.0f, false},
        // Beyond the type: the nearest finite limit.
        {"1e400", 1, kDoubleMax, kFloatMax, true},
        {"-1e400", -1, -kDoubleMax, -kFloatMax, true},
        {"3.5e38", 3, 3.5e38, kFloatMax, true},
        // An exponent without digits spoils the whole number.
        {"1.5e", 1, 0.0, 0.0f, true},
        {"2e+x", 2, 0.0, 0.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CXmlDataObject xml("Root");
        xml.WriteString("v", c.text);
        int32_t i = -1;
        double d = -1;
        float f = -1;
        // Starts as the opposite of the expected value, so a read that returns true without
        // storing a result is noticed.
        bool b = !c.asBool;
        EXPECT_TRUE(xml.ReadInt("v", &i));
        EXPECT_TRUE(xml.ReadDouble("v", &d));
        EXPECT_TRUE(xml.ReadFloat("v", &f));
        EXPECT_TRUE(xml.ReadBool("v", &b));
        EXPECT_EQ(i, c.asInt);
        EXPECT_EQ(d, c.asDouble);
        EXPECT_EQ(f, c.asFloat);
        EXPECT_EQ(b, c.asBool);
    }
    // A missing key differs from a text that is no number: the read returns false and leaves the
    // caller's variable alone, so a default set beforehand survives.
    CXmlDataObject xml("Root");
    int32_t untouched = 3;
    EXPECT_FALSE(xml.ReadInt("missing", &untouched));
    EXPECT_EQ(untouched, 3);
}

// Number texts are formatted and read without the C library's locale-bound calls on the common
// path; the bytes and values must stay those of printf and stream input in the "C" locale.
TEST(XmlDataObject, NumberTextsAreThoseOfPrintfAndStreamInput)
{
    // Chosen edges: both zeros, the smallest subnormal (5e-324) and smallest normal double, both
    // finite limits, and 9007199254740993, which is 2^53 + 1 and has no exact double.
    std::vector<double> doubles = {0.0, -0.0, 0.1, 1.0 / 3.0, 1e21, 1e-7, 123456789012345678.0, 5e-324,
                                   2.2250738585072014e-308, std::numeric_limits<double>::max(),
                                   -std::numeric_limits<double>::max(), 9007199254740993.0, 0.5, 1e300};
    uint64_t bits = 0x9E3779B97F4A7C15u; // every exponent and sign, arbitrary mantissas
    for (int i = 0; i < 2000; ++i) {
        // A xorshift step. It can be undone, so a start other than zero never reaches zero, where
        // the sequence would stand still. The fixed start gives the same values on each run, which
        // makes a failure repeatable.
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double value = 0;
        // Copying the bytes is the defined way to view the bits as a double; a pointer cast would
        // break the aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        // Patterns with all exponent bits set are infinities or NaNs and are dropped, so slightly
        // fewer than 2000 values may be added.
        if (std::isfinite(value))
            doubles.push_back(value);
    }
    auto classic = [](const char* format, auto value) { // the test runs in the "C" locale
        // Roomy enough: the longest "%.20g" text has a sign, 20 digits, a point and an exponent
        // such as e-308, 27 characters in all.
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    // The reference for reading. The argument "zero" only selects the type; the stream itself
    // stores 0 for a text that is no number and the limit for one out of range. The classic locale
    // keeps the decimal mark a point.
    auto streamed = [](const std::string& text, auto zero) {
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        auto value = zero;
        in >> value;
        return value;
    };
    // One document serves for all values, so each write also replaces the value before it under
    // the same key.
    CXmlDataObject xml("Root", CXmlDataObject::kElementMode);
    for (double value : doubles) {
        // A double beyond the range of float, such as 1e300, becomes infinity here. Its text must
        // then be "inf" as from printf, and reading that gives 0 as from a stream.
        const float single = static_cast<float>(value);
        xml.WriteDouble("d", value);
        xml.WriteFloat("f", single);
        const std::string doubleText = ReadText(xml, "d");
        const std::string floatText = ReadText(xml, "f");
        ASSERT_EQ(doubleText, classic("%.20g", value));
        ASSERT_EQ(floatText, classic("%.11g", static_cast<double>(single)));
        double d = 1;
        float f = 1;
        ASSERT_TRUE(xml.ReadDouble("d", &d));
        ASSERT_TRUE(xml.ReadFloat("f", &f));
        const double expectedDouble = streamed(doubleText, 0.0);
        const float expectedFloat = streamed(floatText, 0.0f);
        // Compares the bytes, since == takes -0.0 and 0.0 for equal and would miss a lost sign.
        ASSERT_EQ(std::memcmp(&d, &expectedDouble, sizeof d), 0) << doubleText;
        ASSERT_EQ(std::memcmp(&f, &expectedFloat, sizeof f), 0) << floatText;
    }
    // Integers at and beyond their limits, and texts of the long way round.
    const char* const texts[] = {"2147483647", "-2147483648", "2147483648", "-2147483649", "9223372036854775807",
                                 "-9223372036854775808", "9223372036854775808", "0001", "-0", "+5", "5.",
                                 ".5", "-.5e-3", "1e-400", "00000000000000000000000000001"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        xml.WriteString("v", text);
        int32_t i = 1;
        int64_t l = 1;
        double d = 1;
        bool b = false;
        ASSERT_TRUE(xml.ReadInt("v", &i));
        ASSERT_TRUE(xml.ReadInt64("v", &l));
        ASSERT_TRUE(xml.ReadDouble("v", &d));
        ASSERT_TRUE(xml.ReadBool("v", &b));
        EXPECT_EQ(i, streamed(text, int32_t(0)));
        EXPECT_EQ(l, streamed(text, int64_t(0)));
        EXPECT_EQ(d, streamed(text, 0.0));
        // Without boolalpha a stream reads a bool as an integer: 0 is false, 1 is true, and any
        // other number also stores true although the stream then reports failure.
        EXPECT_EQ(b, streamed(text, false));
    }
    xml.WriteInt64("l", std::numeric_limits<int64_t>::min());
    EXPECT_EQ(ReadText(xml, "l"), "-9223372036854775808");
}

TEST(XmlDataObject, NewestWriteOfANameComesLast)
{
    CXmlDataObject xml("Preset");
    xml.WriteInt("x", 1);
    xml.WriteInt("y", 2);
    xml.WriteInt("x", 3);
    // Replacing removes the old value and appends the new one, so x moves behind y instead of
    // keeping its first place.
    EXPECT_EQ(CompactText(xml), std::string(kDeclaration) + "<Preset y=\"2\" x=\"3\"/>");

    xml.WriteString("a", "text");
    // Writes nothing and succeeds, which leaves an element without content to see in the text.
    class CEmpty final : public virtual ISerialize
    {
    public:
        bool SerializeTo(IWriteDataStream&) const override { return true; }
    };
    // The key was an attribute until now. Writing an object under it has to drop that attribute,
    // or the key would exist twice in two forms.
    xml.WriteObject("a", CEmpty());
    EXPECT_EQ(CompactText(xml), std::string(kDeclaration) + "<Preset y=\"2\" x=\"3\"><a/></Preset>");
    // In attribute mode a key held only by a child element reads as an empty text.
    EXPECT_EQ(ReadText(xml, "a"), "");
    EXPECT_TRUE(xml.HasValue("a"));
    // One removal is enough although the key has been written in two forms, because the second
    // write had already taken out the first.
    EXPECT_TRUE(xml.Remove("a"));
    EXPECT_FALSE(xml.HasValue("a"));
}

TEST(XmlDataObject, LongListsInAttributeModeContinueAsChildElements)
{
    // The expected texts below fix kMaxAttributes at 2048. So v0 to v2047 fill the attributes, and
    // the three keys v2048 to v2050 become child elements.
    const int32_t count = CXmlBaseDataObject::kMaxAttributes + 3;
    CXmlDataObject xml("Root");
    for (int32_t i = 0; i < count; ++i)
        ASSERT_TRUE(xml.WriteInt(("v" + std::to_string(i)).c_str(), i));
    // A rewrite goes last among the attributes while one is free, else last among the children.
    ASSERT_TRUE(xml.WriteInt("v0", -1));
    // Rewriting v0 above freed one attribute slot and used it again, so the list is full here. The
    // new v2050 therefore has to stay among the children.
    ASSERT_TRUE(xml.WriteInt(("v" + std::to_string(count - 1)).c_str(), -2));
    const std::string text = CompactText(xml);
    // The first attribute is v1, which shows that the old v0 is gone and not merely repeated at
    // the end.
    EXPECT_NE(text.find("<Root v1=\"1\" "), std::string::npos);
    EXPECT_NE(text.find(" v2047=\"2047\" v0=\"-1\"><v2048>2048</v2048><v2049>2049</v2049><v2050>-2</v2050></Root>"),
              std::string::npos);

    // Parsing must find keys in both places without being told where one is stored, and printing
    // again must reproduce the same split.
    CXmlDataObject loaded("Root");
    ASSERT_TRUE(loaded.Parse(text.c_str()));
    for (int32_t i = 0; i < count; ++i) {
        int32_t value = 0;
        ASSERT_TRUE(loaded.ReadInt(("v" + std::to_string(i)).c_str(), &value)) << i;
        EXPECT_EQ(value, i == 0 ? -1 : i == count - 1 ? -2 : i);
    }
    EXPECT_EQ(CompactText(loaded), text);
}

TEST(XmlDataObject, IndexedElementsFollowTheirOwnChanges)
{
    // More keys than a plain scan serves, read and changed in every mode; the document from
    // elsewhere repeats a key, and the first one is the value until it is removed.
    const char* const documents[] = {
        "<Root k0=\"0\" k1=\"1\" k2=\"2\" k3=\"3\" k4=\"4\" k5=\"5\" k6=\"6\" k7=\"7\" k8=\"8\">"
        "<d>first</d><d>second</d></Root>",
        "<Root><k0>0</k0><k1>1</k1><k2>2</k2><k3>3</k3><k4>4</k4><k5>5</k5><k6>6</k6><k7>7</k7><k8>8</k8>"
        "<d>first</d><d>second</d></Root>",
        "<Root><INTEGER name=\"k0\">0</INTEGER><INTEGER name=\"k1\">1</INTEGER><INTEGER name=\"k2\">2</INTEGER>"
        "<INTEGER name=\"k3\">3</INTEGER><INTEGER name=\"k4\">4</INTEGER><INTEGER name=\"k5\">5</INTEGER>"
        "<INTEGER name=\"k6\">6</INTEGER><INTEGER name=\"k7\">7</INTEGER><INTEGER name=\"k8\">8</INTEGER>"
        "<STRING name=\"d\">first</STRING><OBJECT/><STRING name=\"d\">second</STRING></Root>",
    };
    for (int32_t mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        CXmlDataObject xml("Root", mode);
        ASSERT_TRUE(xml.Parse(documents[mode]));
        for (int i = 0; i < 9; ++i) {
            int32_t value = -1;
            EXPECT_TRUE(xml.ReadInt(("k" + std::to_string(i)).c_str(), &value));
            EXPECT_EQ(value, i);
        }
        EXPECT_EQ(ReadText(xml, "d"), "first");
        // Removes just the first d. Whatever finds keys quickly must then lead to the second one,
        // and after the next removal to none.
        EXPECT_TRUE(xml.Remove("d"));
        EXPECT_EQ(ReadText(xml, "d"), "second");
        EXPECT_TRUE(xml.Remove("d"));
        EXPECT_FALSE(xml.HasValue("d"));
        EXPECT_TRUE(xml.WriteString("d", "third"));
        EXPECT_TRUE(xml.WriteInt("k4", 4));
        EXPECT_TRUE(xml.Remove("k4")); // the newest value, last of the element
        EXPECT_TRUE(xml.WriteInt("k4", 44));
        EXPECT_TRUE(xml.WriteInt("k10", 10));
        EXPECT_TRUE(xml.Remove("k5"));
        int32_t value = 0;
        EXPECT_TRUE(xml.ReadInt("k4", &value));
        EXPECT_EQ(value, 44);
        EXPECT_TRUE(xml.ReadInt("k10", &value));
        EXPECT_EQ(value, 10);
        EXPECT_FALSE(xml.HasValue("k5"));
        EXPECT_EQ(ReadText(xml, "d"), "third");
        // Nothing remembered about the old elements may outlive Clear: k4 must be absent at first,
        // then found in its new element.
        xml.Clear();
        EXPECT_FALSE(xml.HasValue("k4"));
        EXPECT_TRUE(xml.WriteInt("k4", 4));
        EXPECT_TRUE(xml.ReadInt("k4", &value));
        EXPECT_EQ(value, 4);
    }
}

// A key written again after keys that rose in byte order or in list order ("k9", "k10") still
// replaces its value; keys that break the order, a removal and Clear end what the order tells.
TEST(XmlDataObject, RewritesAfterRisingKeysReplaceTheirValues)
{
    // The first list in full: a, b, c are written and a is removed after the third write; b, d and
    // a follow. What remains is c=2, b=3, d=4 and a=5, four children. In the list of three x the
    // removal comes last and leaves the element empty.
    const std::vector<std::vector<std::string>> sequences = {
        {"a", "b", "c", "b", "d", "a"},
        {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11", "k3", "k12", "k11"},
        {"b", "a", "c", "a", "b"},
        {"x", "x", "x"},
        {"a b", "a", "a c", "a b", "zz", "z", "zz"}, // keys stored escaped
        {"k1", "k20", "k3", "k20", "k300", "k3"},
    };
    // Starts at 1 because the test counts child elements; in mode 0 these values would be
    // attributes and the count would be 0.
    for (int32_t mode = 1; mode < 3; ++mode) {
        for (const auto& keys : sequences) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " from " << keys.front());
            CXmlDataObject xml("Root", mode);
            std::map<std::string, int32_t> model;
            for (size_t i = 0; i < keys.size(); ++i) {
                ASSERT_TRUE(xml.WriteInt(keys[i].c_str(), int32_t(i)));
                model[keys[i]] = int32_t(i);
                if (i == 2) { // a removal ends the order until the element is empty again
                    // Comes right after the third write, so the following writes meet an element
                    // whose order of keys can no longer be relied on.
                    xml.Remove(keys[0].c_str());
                    model.erase(keys[0]);
                }
            }
            // Counting the children finds what reading cannot: an old value left behind by a
            // rewrite would hide behind the value that is found first.
            int children = 0;
            for (const tinyxml2::XMLElement* child = xml.GetElement()->FirstChildElement(); child;
                 child = child->NextSiblingElement())
                ++children;
            EXPECT_EQ(children, int(model.size()));
            for (const auto& [key, value] : model) {
                int32_t read = -1;
                EXPECT_TRUE(xml.ReadInt(key.c_str(), &read)) << key;
                EXPECT_EQ(read, value) << key;
            }
            xml.Clear();
            // The keys fall and then rise again, and b is written twice. After Clear exactly two
            // children must remain, a and then b, which the check for a missing third child
            // confirms.
            for (const char* key : {"b", "a", "b"})
                xml.WriteString(key, key);
            EXPECT_EQ(ReadText(xml, "b"), "b");
            EXPECT_EQ(xml.GetElement()->FirstChildElement()->NextSiblingElement()->NextSiblingElement(), nullptr);
        }
    }
}

// Writes, removals and reads of a few hundred keys in random order, in every mode, agree with a
// plain map: the key index's probing, growth and removal, and reads in and out of document order.
TEST(XmlDataObject, RandomChangesAgreeWithAMap)
{
    for (int32_t mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        CXmlDataObject xml("Root", mode);
        std::map<std::string, int32_t> model;
        // A fixed start makes the sequence of changes the same on each run, so a failing step can
        // be found again.
        uint32_t state = 12345;
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            // The lowest bits of such a generator have very short cycles, the last one simply
            // alternating. Dropping eight bits keeps the choice of action from following a
            // pattern.
            return state >> 8;
        };
        for (int step = 0; step < 6000; ++step) {
            const std::string key = "k" + std::to_string(next() % 400);
            // Two of the four cases write, one removes and one reads, so on average about half of
            // the keys exist once the sequence has settled.
            switch (next() % 4) {
            case 0:
            case 1: {
                const int32_t value = int32_t(next() % 1000);
                ASSERT_TRUE(xml.WriteInt(key.c_str(), value));
                model[key] = value;
                break;
            }
            case 2:
                // Removing a key that is not there is a success too, so the result is true whether
                // or not the model has the key.
                ASSERT_TRUE(xml.Remove(key.c_str()));
                model.erase(key);
                break;
            default: {
                int32_t value = -1;
                const auto found = model.find(key);
                // The result of the read must match the model in both directions: a removed key
                // that is still found is as wrong as a lost one.
                ASSERT_EQ(xml.ReadInt(key.c_str(), &value), found != model.end()) << key;
                if (found != model.end()) {
                    ASSERT_EQ(value, found->second) << key;
                }
            }
            }
        }
        // Read back after a round trip through text, in key order (not the document's).
        CXmlDataObject loaded("Root", mode);
        ASSERT_TRUE(loaded.Parse(CompactText(xml).c_str()));
        for (const auto& [key, expected] : model) {
            int32_t value = -1;
            ASSERT_TRUE(loaded.ReadInt(key.c_str(), &value)) << key;
            EXPECT_EQ(value, expected) << key;
        }
        // The keys are drawn modulo 400 and end at k399, so this one was never written.
        EXPECT_FALSE(loaded.HasValue("k400"));
    }
}

// A document's own views keep the names and texts they write in an arena of the document; a
// view over a document of its own making has none. Both must print the same document through
// builds, removals, rewrites, clears and reparses (ASan sees a copy used after its arena went).
TEST(XmlDataObject, DocumentsBuiltInTheirArenaMatchPlainOnesThroughEveryChange)
{
    // Content that strains storage: one text of 300 KiB, a count of small numbers chosen by the
    // caller, a key with a space and a text with a character that needs a reference.
    class CList final : public virtual ISerialize
    {
    public:
        explicit CList(int count) : m_count(count) {}
        bool SerializeTo(IWriteDataStream& s) const override
        {
            bool ok = s.WriteString("long", std::string(300 * 1024, 'x').c_str()); // past a block
            // The write stands left of &&, so it runs even after an earlier failure and both
            // documents still receive the same sequence of calls.
            for (int i = 0; i < m_count; ++i)
                ok = s.WriteDouble(("v" + std::to_string(i)).c_str(), i * 0.25) && ok;
            return s.WriteString("last key", "a & b") && ok;
        }

    private:
        int m_count;
    };
    for (int32_t mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        CXmlDataObject xml("Root", mode);
        // Built by hand to match the other document: references are processed, white space is
        // kept, and the same declaration comes first. A difference here would show up in each
        // comparison below.
        tinyxml2::XMLDocument plainDocument(true, tinyxml2::PRESERVE_WHITESPACE);
        plainDocument.InsertEndChild(plainDocument.NewDeclaration());
        // Works on an element of plainDocument without owning it. It is declared after the
        // document, so it is destroyed before it.
        CXmlBaseDataObject plain(plainDocument.InsertEndChild(plainDocument.NewElement("Root"))->ToElement(), mode);
        // Applies one change to both views and compares at once, so the trace names the step where
        // they part. A failed ASSERT in here ends just this lambda, and the test goes on with its
        // next step.
        const auto both = [&](const char* step, const auto& change) {
            SCOPED_TRACE(step);
            change(static_cast<CXmlBaseDataObject&>(xml));
            change(plain);
            // Prints with tinyxml2's own printer on both sides, so a difference can come from the
            // document's content but not from the printing.
            tinyxml2::XMLPrinter printed(nullptr, true);
            tinyxml2::XMLPrinter expected(nullptr, true);
            xml.GetDocument().Print(&printed);
            plainDocument.Print(&expected);
            ASSERT_STREQ(printed.CStr(), expected.CStr());
        };
        both("built", [](CXmlBaseDataObject& s) {
            // In mode 0 a list of 3000 numbers exceeds the attribute limit of one element, so this
            // step also covers names and texts that continue as children.
            ASSERT_TRUE(s.WriteObject("list", CList(3000)));
            ASSERT_TRUE(s.WriteString("s", "one"));
        });
        both("rewritten", [](CXmlBaseDataObject& s) {
            ASSERT_TRUE(s.WriteString("s", "two"));
            ASSERT_TRUE(s.WriteObject("list", CList(10)));
            ASSERT_TRUE(s.WriteInt("i", 3));
        });
        // Taking out the last value leaves the root empty without a call of Clear, a separate way
        // to reach the same state before building again.
        both("emptied by removals, then built again", [](CXmlBaseDataObject& s) {
            ASSERT_TRUE(s.Remove("s"));
            ASSERT_TRUE(s.Remove("list"));
            ASSERT_TRUE(s.Remove("i"));
            ASSERT_TRUE(s.WriteObject("list", CList(20)));
            ASSERT_TRUE(s.WriteString("t", "three"));
        });
        both("cleared, then built again", [](CXmlBaseDataObject& s) {
            s.Clear();
            ASSERT_TRUE(s.WriteObject("list", CList(30)));
        });
        const std::string text = CompactText(xml);
        // Replaces the whole content by its own text and then writes again: the new strings must
        // belong to the new document and not to storage of the old one.
        ASSERT_TRUE(xml.Parse(text.c_str()));
        ASSERT_TRUE(xml.WriteObject("more", CList(5)));
        ASSERT_TRUE(xml.WriteString("s", "four"));
        // Copies a document that mixes parsed strings with ones written afterwards.
        CXmlDataObject copy(xml);
        EXPECT_EQ(CompactText(copy), CompactText(xml));
        EXPECT_EQ(ReadText(copy, "s"), "four");
    }
}

// Keys and texts are copied into the document's string blocks (1 KiB, doubling up to 1 MiB; a
// text over 256 KiB keeps its own): a text longer than the next block once ran past its end.
TEST(XmlDataObject, KeysAndTextsOfEveryLengthAroundTheStringBlocksReadBack)
{
    // Uses the same key and text for writing and for checking. The inner key can be read only from
    // within the nested object, so DeSerializeFrom compares the text itself and reports a
    // difference as a failed read.
    class CKeyed final : public virtual ISerialize, public virtual IDeSerialize
    {
    public:
        CKeyed(std::string key, std::string text) : m_key(std::move(key)), m_text(std::move(text)) {}
        bool SerializeTo(IWriteDataStream& s) const override
        {
            return s.WriteString(m_key.c_str(), m_text.c_str());
        }
        bool DeSerializeFrom(IReadDataStream& s) override { return ReadText(s, m_key.c_str()) == m_text; }

    private:
        std::string m_key, m_text;
    };
    // Lengths without their NUL, around each block size up to the longest text a block takes.
    std::vector<size_t> lengths = {1};
    // Nine block sizes from 1024 to 262144, three lengths each. A text of 1023 characters fills
    // 1024 bytes with its NUL, while one of 1024 needs a byte more than the block has.
    for (size_t block = 1024; block <= 256 * 1024; block *= 2)
        lengths.insert(lengths.end(), {block - 1, block, block + 1}); // the NUL fills it, or is past
    lengths.push_back(300 * 1024);
    for (int32_t mode = 0; mode < 3; ++mode) {
        // In a fresh document the long string meets the first small block; in a shared one it
        // meets blocks that have grown and are partly filled.
        for (const bool fresh : {true, false}) { // each length first in its document, or all in one
            SCOPED_TRACE(testing::Message()
                         << "mode " << mode << (fresh ? ", fresh documents" : ", one document"));
            auto xml = std::make_unique<CXmlDataObject>("Root", mode);
            for (size_t i = 0; i < lengths.size(); ++i) {
                SCOPED_TRACE(lengths[i]);
                if (fresh)
                    xml = std::make_unique<CXmlDataObject>("Root", mode);
                // A nested object's key, a key of the root and the texts under both.
                std::string key = "k" + std::to_string(i) + "_";
                // The number in front keeps the keys distinct. For length 1 the prefix "k0_" is
                // already longer and is kept whole, as cutting it would leave just "k".
                key.resize(std::max(lengths[i], key.size()), 'x');
                const std::string text(lengths[i], 't');
                ASSERT_TRUE(xml->WriteObject(key.c_str(), CKeyed(key, text)));
                // The added letter keeps this key apart from the object's and makes it one byte
                // longer, so the two fall differently around a block's end.
                ASSERT_TRUE(xml->WriteString(("s" + key).c_str(), text.c_str()));
                CKeyed nested(key, text);
                EXPECT_TRUE(xml->ReadObject(key.c_str(), nested));
                EXPECT_EQ(ReadText(*xml, ("s" + key).c_str()), text);
                // A shared document is printed and parsed once, after its last length; doing so
                // after each addition would repeat the work on ever larger texts.
                if (fresh || i + 1 == lengths.size()) {
                    CXmlDataObject parsed("Root", mode);
                    ASSERT_TRUE(parsed.Parse(CompactText(*xml).c_str()));
                    EXPECT_TRUE(parsed.ReadObject(key.c_str(), nested));
                }
            }
        }
    }
}

TEST(XmlDataObject, StoresEachModeInItsLayout)
{
    CXmlDataObject elements("Root", CXmlDataObject::kElementMode);
    elements.WriteInt("n", 42);
    elements.WriteString("s", "");
    CXmlDataObject typed("Root", CXmlDataObject::kTypedElementMode);
    typed.WriteString("n", "42");
    typed.WriteBool("b", true);
    typed.WriteData("d", "ab", 2);
    // In element mode the key is the tag. In typed mode the tag is the type and the key moves to
    // the name attribute. The two bytes of "ab" become "YWI=", with one sign of padding for the
    // missing third byte.
    EXPECT_EQ(CompactText(elements), std::string(kDeclaration) + "<Root><n>42</n><s/></Root>");
    EXPECT_EQ(CompactText(typed), std::string(kDeclaration) +
                                      "<Root><STRING name=\"n\">42</STRING><BOOL name=\"b\">1</BOOL>"
                                      "<DATA name=\"d\">YWI=</DATA></Root>");
    int32_t n = 0;
    EXPECT_TRUE(typed.ReadInt("n", &n)); // the tag is not a type when reading
    EXPECT_EQ(n, 42);
    EXPECT_TRUE(elements.ReadInt("n", &n));
    EXPECT_EQ(ReadText(elements, "s"), "");
    double d = 5;
    // In attribute mode an empty text reads as the number 0 with success. An empty element instead
    // refuses the number and leaves d at 5, although the same element still reads as an empty
    // string.
    EXPECT_FALSE(elements.ReadDouble("s", &d)); // an element without text holds no number
    EXPECT_EQ(d, 5);
}

TEST(XmlDataObject, DataBlocksAreStandardBase64)
{
    CXmlDataObject xml("Root");
    xml.WriteData("b", "\x01\x02\x03\x04\x05", 5);
    EXPECT_EQ(CompactText(xml), std::string(kDeclaration) + "<Root b=\"AQIDBAU=\"/>");
    size_t size = 0;
    // A null buffer asks for the size alone. Five bytes are stored as eight characters, and the
    // answer is the decoded 5, not the 8.
    EXPECT_TRUE(xml.ReadDataBuffer("b", nullptr, &size));
    EXPECT_EQ(size, 5u);
    char small[4] = {};
    // On entry size is the room in the buffer, on return the bytes needed. With room for 4 the
    // read fails but still reports 5, so a caller can allocate and try again.
    size = sizeof small;
    EXPECT_FALSE(xml.ReadDataBuffer("b", small, &size));
    EXPECT_EQ(size, 5u);
    char exact[5] = {};
    size = sizeof exact;
    EXPECT_TRUE(xml.ReadDataBuffer("b", exact, &size));
    EXPECT_EQ(std::memcmp(exact, "\x01\x02\x03\x04\x05", 5), 0);

    xml.WriteData("empty", nullptr, 0);
    // Starts as something other than null, so the test sees that reading an empty block stores
    // null and does not just leave the pointer as it was.
    void* data = reinterpret_cast<void*>(1);
    EXPECT_TRUE(xml.ReadData("empty", &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(XmlDataObject, TextThatIsNotBase64IsNoDataBlock)
{
    CXmlDataObject xml("Root");
    // Three ways to be wrong: three characters without the padding to four, four characters
    // outside the alphabet, and two good characters followed by the two bytes of one UTF-8 letter.
    for (const char* text : {"YWI", "!!!!", "YW\xC3\xA9"}) {
        SCOPED_TRACE(text);
        xml.WriteString("b", text);
        void* data = nullptr;
        size_t size = 77;
        EXPECT_FALSE(xml.ReadData("b", &data, &size));
        EXPECT_EQ(data, nullptr);
        // The same read with an int for the size, which has to refuse the text just as the size_t
        // form does.
        int narrow = 77;
        EXPECT_FALSE(xml.ReadData("b", &data, &narrow));
        char buffer[8];
        size = sizeof buffer;
        EXPECT_FALSE(xml.ReadDataBuffer("b", buffer, &size));
        // Asking for the size fails as well, so a caller does not allocate for data that cannot be
        // decoded.
        EXPECT_FALSE(xml.ReadDataBuffer("b", nullptr, &size));
    }
}

TEST(XmlDataObject, KeysThatAreNoXmlNamesStillReadBack)
{
    // Each breaks the rules for XML names in its own way: a space, a digit, point or dash in
    // front, no characters, markup, a quote, or bytes outside ASCII. The last is a lone first byte
    // of a UTF-8 pair and not even valid text.
    const char* const keys[] = {"my key", "1st", "", "a<b", "x\"y", ".dot", "-dash", "caf\xC3\xA9 au lait",
                                "\xC3"};
    // These are the two modes in which the key itself has to serve as an attribute or element
    // name.
    for (int32_t mode : {0, 1}) {
        CXmlDataObject xml("Root", mode);
        int32_t i = 0;
        for (const char* key : keys)
            EXPECT_TRUE(xml.WriteInt(key, i++));
        xml.WriteInt("valid_name-1.x", 99);
        const std::string text = CompactText(xml);
        EXPECT_NE(text.find("valid_name-1.x"), std::string::npos);
        // The stored form is "_-" followed by the key in Base64; the six bytes of "my key" give
        // the eight characters bXkga2V5.
        EXPECT_NE(text.find("_-bXkga2V5"), std::string::npos); // "my key"

        CXmlDataObject parsed("Root", mode);
        ASSERT_TRUE(parsed.Parse(text.c_str()));
        i = 0;
        for (const char* key : keys) {
            SCOPED_TRACE(key);
            int32_t value = -1;
            EXPECT_TRUE(parsed.ReadInt(key, &value));
            EXPECT_EQ(value, i++);
        }
    }
}

// "_-MWFi" is how "1ab" would be stored: a plain key of that form is escaped too, and the two
// keep their own values, also through a save and a load.
TEST(XmlDataObject, APlainKeyShapedLikeAnEscapedOneKeepsItsOwnValue)
{
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CXmlDataObject xml("Root", mode);
        EXPECT_TRUE(xml.WriteString("1ab", "first"));
        EXPECT_TRUE(xml.WriteString("_-MWFi", "second"));
        // Has the form of an escaped key with nothing behind the mark, which is exactly how the
        // empty key is stored. It has to be escaped in turn, or the write below would replace its
        // value.
        EXPECT_TRUE(xml.WriteString("_-", "third"));
        EXPECT_TRUE(xml.WriteString("", "empty")); // escaped, it is "_-"
        // Starts with an underscore but not with the two-character mark, so it marks the limit of
        // the rule: escaping it would change ordinary names.
        EXPECT_TRUE(xml.WriteString("_x-", "plain"));
        CXmlDataObject parsed("Root", mode);
        ASSERT_TRUE(parsed.Parse(CompactText(xml).c_str()));
        // Reads from the object that was built and from one that knows just the text, so the
        // mapping must agree for writes and for parsed names.
        for (CXmlDataObject* object : {&xml, &parsed}) {
            EXPECT_EQ(ReadText(*object, "1ab"), "first");
            EXPECT_EQ(ReadText(*object, "_-MWFi"), "second");
            EXPECT_EQ(ReadText(*object, "_-"), "third");
            EXPECT_EQ(ReadText(*object, ""), "empty");
            EXPECT_EQ(ReadText(*object, "_x-"), "plain");
        }
        EXPECT_NE(CompactText(xml).find("_x-"), std::string::npos); // other names stay as they are
    }
}

// The label is also the key under which the text is stored; several labels contain spaces, so
// escaped keys are covered along the way.
struct AwkwardText
{
    const char* what;
    const char* text;
};

// XML parsers turn a plain carriage return into a line feed and may drop text made of blanks, so
// such texts survive only if the printer writes them in another form. The markup text includes
// things that already look like references and must not be decoded once too often.
const AwkwardText kAwkwardTexts[] = {
    {"quotes", "say \"hi\" and 'bye'"},
    {"markup", "<tag attr=\"v\">&amp; & &#x41; ]]>"},
    {"line feeds", "one\ntwo\n"},
    {"carriage returns", "one\r\ntwo\rthree\n\r"},
    {"tabs", "\tcol\tcol"},
    {"non-ASCII", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB8"},
    {"blank", " \t\r\n "},
    {"leading and trailing spaces", "  padded  "},
    {"empty", ""},
};

TEST(XmlDataObject, AwkwardTextsRoundTripThroughTextAndFiles)
{
    for (int32_t mode : {0, 1, 2}) {
        CXmlDataObject xml("Root", mode);
        for (const auto& c : kAwkwardTexts)
            EXPECT_TRUE(xml.WriteString(c.what, c.text));
        const std::string path = TempPath("awkward.xml");
        ASSERT_TRUE(xml.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
        // Counted as each form is printed, references and indentation included.
        EXPECT_EQ(xml.GetTextLength(true), FileBytes(path).size());
        EXPECT_EQ(xml.GetTextLength(false), CompactText(xml).size());

        CXmlDataObject fromText("Root", mode);
        ASSERT_TRUE(fromText.Parse(CompactText(xml).c_str()));
        CXmlDataObject fromFile("Root", mode);
        ASSERT_TRUE(fromFile.LoadFile(path.c_str()));
        // The document is in memory by now, so the file can go before the checks, and the next
        // mode can use the same path.
        std::remove(path.c_str());
        for (const auto& c : kAwkwardTexts) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ": " << c.what);
            EXPECT_EQ(ReadText(fromText, c.what), c.text);
            EXPECT_EQ(ReadText(fromFile, c.what), c.text);
        }
    }
}

TEST(XmlDataObject, PrintsLikeTinyxml2ForOrdinaryTexts)
{
    // The printer differs from tinyxml2's own only for carriage returns and blank texts.
    for (int32_t mode : {0, 1}) {
        CXmlDataObject xml("Preset", mode);
        xml.WriteString("a", "x \"q\" 'a' <b> & c\n\td");
        xml.WriteDouble("d", 0.5);
        class CNested final : public virtual ISerialize
        {
        public:
            bool SerializeTo(IWriteDataStream& s) const override
            {
                return s.WriteString("t", "caf\xC3\xA9 & co");
            }
        };
        xml.WriteObject("n", CNested());
        // Compact is the form of ToString and the other the indented form of SaveFile, so each is
        // held against tinyxml2 printing in the same manner.
        for (bool compact : {true, false}) {
            tinyxml2::XMLPrinter printer(nullptr, compact);
            xml.GetDocument().Print(&printer);
            if (compact) {
                EXPECT_EQ(CompactText(xml), printer.CStr());
            } else {
                const std::string path = TempPath("print.xml");
                ASSERT_TRUE(xml.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
                EXPECT_EQ(FileBytes(path), printer.CStr());
                std::remove(path.c_str());
            }
        }
    }
}

TEST(XmlDataObject, LoadingTakesTheRootWhateverItsName)
{
    CXmlDataObject xml("Root");
    // The object was made with another root name. Parsing replaces the root, and keys are then
    // looked up in the new one.
    EXPECT_TRUE(xml.Parse("<GlobalSettings skin=\"dark.xml\"><midi channel=\"3\"/></GlobalSettings>"));
    EXPECT_EQ(ReadText(xml, "skin"), "dark.xml");
    class CMidi final : public virtual IDeSerialize
    {
    public:
        bool DeSerializeFrom(IReadDataStream& s) override { return s.ReadInt("channel", &channel); }
        int32_t channel = 0;
    };
    CMidi midi;
    EXPECT_TRUE(xml.ReadObject("midi", midi));
    EXPECT_EQ(midi.channel, 3);

    const char text[] = "<A x=\"1\"/><B/>";
    // The first element is exactly 10 characters long, so B and whatever follows are not part of
    // the parsed text.
    EXPECT_TRUE(xml.Parse(text, 10)); // a length stops the text early
    EXPECT_STREQ(xml.GetElement()->Name(), "A");
}

// Nests itself a number of levels deep, with a text at the bottom.
class CNested final : public virtual ISerialize
{
public:
    explicit CNested(int levels) : m_levels(levels) {}
    // Each level returns the result of the one below, so a refusal deep down can travel up to the
    // outermost WriteObject.
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        return m_levels == 0 ? stream.WriteString("leaf", "x")
                             : stream.WriteObject("n", CNested(m_levels - 1));
    }

private:
    int m_levels;
};

TEST(XmlDataObject, NestingTooDeepToReadBackFailsTheWrite)
{
    for (int32_t mode :
         {CXmlDataObject::kAttributeMode, CXmlDataObject::kElementMode, CXmlDataObject::kTypedElementMode}) {
        SCOPED_TRACE(mode);
        int deepest = -1;
        // Looks for the depth at which writing is refused and requires that every depth accepted
        // before it also parses. The exact limit may differ between modes, but it must accept 90
        // levels and refuse one by 99.
        for (int levels = 90; levels < 100; ++levels) {
            CXmlDataObject xml("Root", mode);
            if (!xml.WriteObject("n", CNested(levels)))
                break;
            deepest = levels;
            CXmlDataObject back("Root", mode);
            EXPECT_TRUE(back.Parse(CompactText(xml).c_str())) << levels << " levels saved but not loadable";
        }
        EXPECT_GE(deepest, 90);
        EXPECT_LT(deepest, 99);
    }
}

TEST(XmlDataObject, FailedLoadLeavesNoElement)
{
    // Declared before the object that points to it, so it is still alive when that object is
    // destroyed.
    Containers::CNamedAttributes context;
    CXmlDataObject xml("Root", CXmlDataObject::kAttributeMode, true);
    xml.SetContext(&context);
    // The same object takes one failure after another. Each must leave it without an element, so
    // that reads and writes just return false, while its incremental setting and its context stay
    // as they were.
    for (const char* text : {"<Root", "", "just text", "<a></b>"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(xml.Parse(text));
        EXPECT_EQ(xml.GetElement(), nullptr);
        EXPECT_FALSE(xml.HasValue("x"));
        EXPECT_FALSE(xml.WriteInt("x", 1));
        int32_t value = 0;
        EXPECT_FALSE(xml.ReadInt("x", &value));
        EXPECT_TRUE(xml.IsIncremental());
        EXPECT_EQ(xml.GetContext(), &context);
    }
    EXPECT_FALSE(xml.Parse(nullptr));
    EXPECT_FALSE(xml.LoadFile(TempPath("does-not-exist.xml").c_str()));

    // Saving what failed to load must not wipe the file it came from.
    const std::string path = TempPath("kept.xml");
    {
        // The block closes the stream, which puts the bytes on disk before LoadFile looks at them.
        std::ofstream file(path, std::ios::binary);
        file << "<Preset a=\"1\"";
    }
    EXPECT_FALSE(xml.LoadFile(path.c_str()));
    EXPECT_FALSE(xml.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
    EXPECT_EQ(FileBytes(path), "<Preset a=\"1\"");
    std::remove(path.c_str());
}

// Only regular files within the size limit are read: a FIFO fails at once instead of blocking,
// a folder fails, and a file one byte over the limit fails while one at the limit loads.
// A text is parsed whole only up to the bound files have: past it Parse fails before the text is
// copied or measured further, with a length or up to the NUL; a copy of a document this process
// built is not such a text and copies whatever its size.
TEST(XmlDataObject, ParseTakesNoTextPastTheBound)
{
    const std::string text = "<Export a=\"1\"/>";
    // The bound belongs to the class and not to an object. Nothing before the restoring call is an
    // ASSERT: leaving early would hand the tiny bound to the tests that follow.
    const size_t saved = CXmlDataObject::GetMaxLoadSize();
    CXmlDataObject::SetMaxLoadSize(text.size());
    CXmlDataObject xml("Root");
    EXPECT_TRUE(xml.Parse(text.c_str()));
    EXPECT_TRUE(xml.Parse(text.data(), text.size()));
    // One character longer than the bound of 15, the smallest text that has to be refused.
    const std::string longer = "<Export a=\"12\"/>";
    EXPECT_FALSE(xml.Parse(longer.c_str()));
    EXPECT_EQ(xml.GetElement(), nullptr);
    EXPECT_FALSE(xml.Parse(longer.data(), longer.size()));
    CXmlDataObject big("Export");
    // The text alone is far beyond the bound of 15, yet neither building nor copying is limited by
    // it.
    big.WriteString("b", std::string(100, 'x').c_str());
    CXmlDataObject copy(big);
    CXmlDataObject::SetMaxLoadSize(saved);
    EXPECT_EQ(ReadText(copy, "b"), std::string(100, 'x'));
}

TEST(XmlDataObject, LoadFileReadsOnlyBoundedRegularFiles)
{
    CXmlDataObject xml("Root");
    const std::string fifo = TempPath("pipe.xml");
    // mkfifo fails if the name exists, so a leftover is removed first.
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a loader that
    // simply opened it would hang the test.
    EXPECT_FALSE(xml.LoadFile(fifo.c_str()));
    std::remove(fifo.c_str());
    EXPECT_FALSE(xml.LoadFile(std::filesystem::temp_directory_path().c_str()));

    const std::string path = TempPath("bounded.xml");
    const std::string text = "<Export a=\"1\"/>";
    {
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    const size_t saved = CXmlDataObject::GetMaxLoadSize();
    // 16 MiB is the default. The check also notices an earlier test that did not put the bound
    // back.
    EXPECT_EQ(saved, size_t(16) << 20);
    CXmlDataObject::SetMaxLoadSize(text.size());
    EXPECT_TRUE(xml.LoadFile(path.c_str()));
    CXmlDataObject::SetMaxLoadSize(text.size() - 1);
    EXPECT_FALSE(xml.LoadFile(path.c_str()));
    EXPECT_EQ(xml.GetElement(), nullptr);
    CXmlDataObject::SetMaxLoadSize(saved);
    std::remove(path.c_str());
}

// A fresh folder, removed with its content at the end.
class CScratchFolder
{
public:
    CScratchFolder()
    {
        std::string pattern = ::testing::TempDir() + "orlo_xml_XXXXXX";
        // mkdtemp replaces the six X in place, so it needs the writable buffer of the string. If
        // it fails, m_path stays empty, which IsValid reports and the destructor respects.
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CScratchFolder()
    {
        // With an error_code remove_all reports a failure here instead of throwing, which must not
        // happen in a destructor.
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    // A copy would remove the same folder a second time, and possibly while the other object still
    // uses it.
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // A set makes the comparison independent of the order in which the folder is listed. Hidden
    // names are included, so a temporary file with a leading dot would be noticed too.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::string m_path;
};

// Lets no process write past limit bytes of any file, as a full disk would (root included).
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // The default action of this signal ends the process, so it is ignored before the limit
        // goes down.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG
        rlimit reduced = m_old;
        // Lowers just the soft limit. The hard limit stays, so the old value can be restored
        // without special rights.
        reduced.rlim_cur = limit;
        m_active = ::setrlimit(RLIMIT_FSIZE, &reduced) == 0;
    }
    // Raises the limit before the signal gets its handler back, so no write falls under the small
    // limit with the default action in force. The limit holds for any regular file the process
    // writes, possibly its own output, which is why the object should live briefly.
    ~CFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

    bool IsActive() const { return m_active; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_active = false;
};

TEST(XmlDataObject, FailedSaveKeepsThePreviousFile)
{
    CScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string previous = "<Preset old=\"1\"/>\n";
    const std::string path = folder / "preset.xml";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // for the following lines.
    std::ofstream(path, std::ios::binary) << previous;

    CXmlDataObject xml("Preset");
    // Far longer than the 64 bytes allowed below, so writing must break off within this text.
    xml.WriteString("big", std::string(20000, 'x').c_str());

    // Paths that fail for root too: a folder that is a file, a folder that does not exist.
    EXPECT_FALSE(xml.SaveFile((path + "/x.xml").c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
    EXPECT_FALSE(
        xml.SaveFile((folder / "missing/x.xml").c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
    EXPECT_FALSE(xml.SaveFile("", Orlo::CoreUtilities::CWritePlaces::Anywhere()));
    {
        // The disk fills up in the middle of the document.
        CFileSizeLimit limit(64);
        ASSERT_TRUE(limit.IsActive());
        EXPECT_FALSE(xml.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
    }
    // The old 18 bytes are still there in full, which rules out a save that empties or overwrites
    // the file in place.
    EXPECT_EQ(FileBytes(path), previous);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"preset.xml"}); // no temporary file left

    // The same object saves to the same path once the limit is gone, so the failures have left
    // neither it nor the folder in a state that prevents saving.
    ASSERT_TRUE(xml.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
    CXmlDataObject saved("Root");
    ASSERT_TRUE(saved.LoadFile(path.c_str()));
    EXPECT_EQ(ReadText(saved, "big"), std::string(20000, 'x'));
    EXPECT_EQ(folder.Names(), std::set<std::string>{"preset.xml"});

    // At the load bound a file saves and loads again; past it the save fails, as the load would.
    const size_t size = FileBytes(path).size();
    const size_t bound = CXmlDataObject::GetMaxLoadSize();
    CXmlDataObject::SetMaxLoadSize(size);
    EXPECT_TRUE(xml.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
    EXPECT_TRUE(saved.LoadFile(path.c_str()));
    // The added attribute makes the document longer than the bound, which was set to the exact
    // size of the file.
    xml.WriteInt("more", 1);
    EXPECT_FALSE(xml.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
    CXmlDataObject::SetMaxLoadSize(bound);
    EXPECT_EQ(FileBytes(path).size(), size);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"preset.xml"});
}

TEST(XmlDataObject, SavingKeepsTheFilesRightsAndLinks)
{
    CScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string target = folder / "settings.xml";
    const std::string link = folder / "link.xml";
    std::ofstream(target, std::ios::binary) << "old";
    // Set by chmod because the process's umask would alter rights given at creation. 0604 is an
    // uncommon value, so a newly created file with default rights would hardly match it.
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    // The link is relative and is resolved from the folder it lies in, so a save must follow it
    // from there and not from the working directory.
    ASSERT_EQ(::symlink("settings.xml", link.c_str()), 0);

    CXmlDataObject xml("GlobalSettings");
    xml.WriteInt("zoom", 2);
    ASSERT_TRUE(xml.SaveFile(link.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Shows the file form: unlike the compact one it has a line feed after the declaration and
    // another at the end.
    EXPECT_EQ(FileBytes(target), std::string(kDeclaration) + "\n<GlobalSettings zoom=\"2\"/>\n");
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the bits for the file type and keeps the permission and special bits.
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST(XmlDataObject, CopyHasItsOwnDocument)
{
    CXmlDataObject xml("Preset", CXmlDataObject::kElementMode, true);
    // The carriage return checks that copying does not run the text through a form that would
    // change line ends.
    xml.WriteString("a", "one\r\n");
    CXmlDataObject copy(xml);
    EXPECT_EQ(copy.GetMode(), CXmlDataObject::kElementMode);
    EXPECT_TRUE(copy.IsIncremental());
    EXPECT_NE(copy.GetElement(), xml.GetElement());
    EXPECT_EQ(CompactText(copy), CompactText(xml));
    // After this the original must still have its own text, which would fail if the two objects
    // shared nodes.
    copy.WriteString("a", "two");
    EXPECT_EQ(ReadText(xml, "a"), "one\r\n");
}

// The state of a plug-in as its objects write it: values, nested objects, a memory data object's
// saved form and awkward texts.
class CPresetState final : public virtual ISerialize
{
public:
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        class CGui final : public virtual ISerialize
        {
        public:
            bool SerializeTo(IWriteDataStream& s) const override
            {
                // A data object held in memory is itself written as a nested object, so its values
                // end up as XML below "model".
                CMemDataObject model;
                model.WriteDouble("pedal", 0.75);
                model.WriteString("label", "Lo & Hi");
                return s.WriteString("skin", "default.xml") && s.WriteDouble("zoom", 1.25) &&
                       s.WriteObject("model", model);
            }
        };
        bool ok = stream.WriteInt("version", 5);
        ok = stream.WriteDouble("dsp.frequency", 1234.5678) && ok;
        ok = stream.WriteFloat("dsp.gain", 0.1f) && ok;
        ok = stream.WriteBool("dsp.bypass", false) && ok;
        // This is -(2^53 + 1), which a double cannot hold; a number that took a detour through
        // double would come out as ...992.
        ok = stream.WriteInt64("position", -9007199254740993LL) && ok;
        ok = stream.WriteString("name", "Wah \"Deluxe\" <Lo & Hi>\r\nline 2 caf\xC3\xA9") && ok;
        // The length is given because the data starts with a NUL byte, at which a C string would
        // end.
        ok = stream.WriteData("blob", "\x00\x01\x02\xFF", 4) && ok;
        ok = stream.WriteString("my key", "stored under an escaped name") && ok;
        ok = stream.WriteObject("GUI", CGui()) && ok;
        return ok;
    }
};

struct GoldenCase
{
    int32_t mode;
    const char* file;
};

// Pairs each layout with the file that records it; the files hold the same state and differ in how
// it is stored.
const GoldenCase kGoldenCases[] = {
    {CXmlDataObject::kAttributeMode, "preset_attributes.xml"},
    {CXmlDataObject::kElementMode, "preset_elements.xml"},
    {CXmlDataObject::kTypedElementMode, "preset_typed.xml"},
};

TEST(XmlDataObject, SavesTheGoldenPresetFiles)
{
    for (const auto& c : kGoldenCases) {
        SCOPED_TRACE(c.file);
        CXmlDataObject xml("Preset", c.mode);
        // Writes straight into the root, so the state's values belong to Preset itself and not to
        // a nested object.
        EXPECT_TRUE(CPresetState().SerializeTo(xml));
        const std::string path = TempPath(c.file);
        ASSERT_TRUE(xml.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
        EXPECT_EQ(FileBytes(path), FileBytes(DataPath(c.file)));
        std::remove(path.c_str());
    }
}

TEST(XmlDataObject, PrintsTheGoldenStateText)
{
    CXmlDataObject xml("Preset");
    EXPECT_TRUE(CPresetState().SerializeTo(xml));
    const std::string golden = FileBytes(DataPath("preset_state.xml"));
    // A missing file reads as empty, so this tells absent test data from a wrong text.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(CompactText(xml), golden);
}

TEST(XmlDataObject, GoldenFilesReadAndWriteBackTheSameBytes)
{
    for (const auto& c : kGoldenCases) {
        SCOPED_TRACE(c.file);
        const std::string golden = FileBytes(DataPath(c.file));
        ASSERT_FALSE(golden.empty());
        CXmlDataObject loaded("Root", c.mode);
        // Here the values come from the file and not from CPresetState, so equal bytes after
        // saving mean that loading lost nothing that the printer shows.
        ASSERT_TRUE(loaded.LoadFile(DataPath(c.file).c_str()));
        const std::string path = TempPath(c.file);
        ASSERT_TRUE(loaded.SaveFile(path.c_str(), Orlo::CoreUtilities::CWritePlaces::Anywhere()));
        EXPECT_EQ(FileBytes(path), golden);
        std::remove(path.c_str());

        double frequency = 0;
        EXPECT_TRUE(loaded.ReadDouble("dsp.frequency", &frequency));
        // Exact equality is justified: 17 significant digits are enough to identify a double, and
        // the file holds up to 20.
        EXPECT_EQ(frequency, 1234.5678);
        EXPECT_EQ(ReadText(loaded, "name"), "Wah \"Deluxe\" <Lo & Hi>\r\nline 2 caf\xC3\xA9");
        EXPECT_EQ(ReadText(loaded, "my key"), "stored under an escaped name");
    }
    // The compact state text makes the same round trip through Parse and ToString, without a file
    // in between.
    const std::string text = FileBytes(DataPath("preset_state.xml"));
    CXmlDataObject parsed("Root");
    ASSERT_TRUE(parsed.Parse(text.c_str()));
    EXPECT_EQ(CompactText(parsed), text);
}

} // namespace
} // namespace Orlo::Serialization
