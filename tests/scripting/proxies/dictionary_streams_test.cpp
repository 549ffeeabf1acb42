/*
 * Checks the streams that store values in an AngelScript dictionary and read them back: number
 * conversion, raw data, nested objects and the context that nested readers see. The fixture holds
 * a script engine and one dictionary; tests fill the dictionary directly or through a write
 * stream, then open a read stream over the same dictionary. SPair is the serializable object
 * passed to WriteObject and ReadObject, so a refused write and the context seen while reading can
 * be observed from the test.
 */
#include "scripting/proxies/dictionary_streams.h"

#include <gtest/gtest.h>

#include <angelscript.h>
#include <scriptdictionary.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/data_stream.h"
#include "core/named_attributes.h"
#include "scripting/as_engine.h"

using namespace Orlo;
using namespace AngelScript;
using AngelScriptEngine::CASDictionaryReadDataStream;
using AngelScriptEngine::CASDictionaryWriteDataStream;

namespace {

// A value with a text and a number that may refuse to be written, and that remembers the
// context its reader saw.
struct SPair final : Serialization::ISerializable
{
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        // failWrite is tested first, so a refusing pair writes neither key.
        return !failWrite && stream.WriteString("text", text.c_str()) && stream.WriteInt("n", n);
    }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        const Containers::IConstNamedAttributes* context = stream.GetContext();
        // A missing context and a missing "who" both give an empty text, so a value left from an
        // earlier read cannot pass for a new one.
        seenContext = context && context->GetValue("who") ? context->GetValue("who") : "";
        char* value = nullptr;
        // The stream hands over an array that the caller must free, hence the copy and delete[]. A
        // failed read returns before text and n change, though seenContext is already set.
        if (!stream.ReadString("text", &value))
            return false;
        text = value;
        delete[] value;
        return stream.ReadInt("n", &n);
    }
    std::string text;
    int n = 0;
    bool failWrite = false;
    std::string seenContext;
};

struct DictionaryStreams : testing::Test
{
    DictionaryStreams()
    {
        engine.Init(nullptr, true, false);
        dictionary = CScriptDictionary::Create(engine.GetEngine());
    }
    ~DictionaryStreams() override
    {
        // The dictionary was created for this engine, so its reference is dropped while the engine
        // still exists.
        dictionary->Release();
        engine.Reset();
    }
    void SetText(const char* key, const std::string& text)
    {
        // Set takes the address of an object of the given type and copies from it, so a
        // std::string has to live through the call.
        std::string value = text;
        dictionary->Set(key, &value, engine.GetEngine()->GetTypeIdByDecl("string"));
    }

    AngelScriptEngine::CASEngine engine;
    CScriptDictionary* dictionary = nullptr;
};

} // namespace

TEST_F(DictionaryStreams, NumbersAndTextsRead)
{
    // "42" is a whole number, "4.5x" gives its leading 4.5, and "x4" has no leading number, so
    // reading it fails.
    SetText("gain", "42");
    SetText("mixed", "4.5x");
    SetText("bad", "x4");
    dictionary->Set("big", static_cast<asINT64>(std::numeric_limits<int64_t>::max()));
    dictionary->Set("whole", static_cast<asINT64>(7));
    CASDictionaryReadDataStream stream(engine.GetEngine(), dictionary);
    int i = -1;
    double d = -1;
    int64_t l = -1;
    EXPECT_TRUE(stream.ReadInt("gain", &i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(stream.ReadDouble("gain", &d));
    EXPECT_EQ(d, 42.0);
    EXPECT_TRUE(stream.ReadDouble("mixed", &d));
    EXPECT_EQ(d, 4.5);
    EXPECT_FALSE(stream.ReadDouble("bad", &d));
    EXPECT_FALSE(stream.ReadDouble("missing", &d));
    // Neither failed read touched the output: 4.5 is still the value from "mixed".
    EXPECT_EQ(d, 4.5);
    // A 64-bit value outside the int range fails instead of wrapping.
    EXPECT_FALSE(stream.ReadInt("big", &i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(stream.ReadInt64("big", &l));
    EXPECT_EQ(l, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(stream.ReadInt("whole", &i));
    EXPECT_EQ(i, 7);
}

TEST_F(DictionaryStreams, DoublesOutsideTheIntegerRangeSaturate)
{
    // A script stores any double; reading it as an integer must not wrap to the other end.
    dictionary->Set("huge", 1e300);
    dictionary->Set("tiny", -1e300);
    dictionary->Set("nan", std::numeric_limits<double>::quiet_NaN());
    dictionary->Set("half", 2.75);
    CASDictionaryReadDataStream stream(engine.GetEngine(), dictionary);
    int64_t l = -1;
    EXPECT_TRUE(stream.ReadInt64("huge", &l));
    EXPECT_EQ(l, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(stream.ReadInt64("tiny", &l));
    EXPECT_EQ(l, std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(stream.ReadInt64("half", &l));
    // The fraction is cut off, not rounded: 2.75 gives 2, where rounding would give 3.
    EXPECT_EQ(l, 2);
    // Back to a marker value, so that the check after the failed NaN read shows that nothing was
    // written.
    l = -1;
    EXPECT_FALSE(stream.ReadInt64("nan", &l));
    EXPECT_EQ(l, -1);
    int i = -1;
    // ReadInt does not saturate as ReadInt64 does: 1e300 is refused and the output keeps its -1.
    EXPECT_FALSE(stream.ReadInt("huge", &i));
    EXPECT_EQ(i, -1);
    // Read as a float, past its range: the largest float of the sign.
    struct Case
    {
        const char* name;
        float expected;
    };
    for (const Case& c : {Case{"huge", std::numeric_limits<float>::max()},
                          Case{"tiny", -std::numeric_limits<float>::max()}, Case{"half", 2.75f}}) {
        float f = 0;
        EXPECT_TRUE(stream.ReadFloat(c.name, &f)) << c.name;
        EXPECT_EQ(f, c.expected) << c.name;
    }
    // A float can hold NaN, so this read succeeds where the integer one fails. NaN never equals
    // itself, hence isnan.
    float f = 0;
    EXPECT_TRUE(stream.ReadFloat("nan", &f));
    EXPECT_TRUE(std::isnan(f));
}

TEST_F(DictionaryStreams, WritesReadBack)
{
    {
        CASDictionaryWriteDataStream out(engine.GetEngine(), dictionary);
        EXPECT_TRUE(out.WriteFloat("f", 0.1f));
        EXPECT_TRUE(out.WriteBool("b", true));
        EXPECT_TRUE(out.WriteData("data", "abcd", 4));
        EXPECT_TRUE(out.WriteString("s", "text"));
        SPair pair{};
        pair.text = "inner";
        pair.n = 5;
        EXPECT_TRUE(out.WriteObject("pair", pair));
        pair.failWrite = true;
        EXPECT_FALSE(out.WriteObject("failed", pair));
    }
    // A refused object leaves no key behind, not even an empty entry.
    EXPECT_FALSE(dictionary->Exists("failed"));
    double f = 0;
    ASSERT_TRUE(dictionary->Get("f", f));
    EXPECT_EQ(f, static_cast<double>(0.1f)); // the float's own value, widened

    CASDictionaryReadDataStream in(engine.GetEngine(), dictionary);
    bool b = false;
    EXPECT_TRUE(in.ReadBool("b", &b));
    EXPECT_TRUE(b);
    size_t size = 0;
    // With a null buffer the call only reports the size needed, here 4.
    EXPECT_TRUE(in.ReadDataBuffer("data", nullptr, &size));
    EXPECT_EQ(size, 4u);
    char buffer[4] = {};
    // One byte too few: the read fails and replaces the 3 with the required 4, so a caller can
    // retry with a larger buffer.
    size = 3;
    EXPECT_FALSE(in.ReadDataBuffer("data", buffer, &size));
    EXPECT_EQ(size, 4u);
    size = 4;
    EXPECT_TRUE(in.ReadDataBuffer("data", buffer, &size));
    EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
    SPair read;
    EXPECT_TRUE(in.ReadObject("pair", read));
    EXPECT_EQ(read.text, "inner");
    EXPECT_EQ(read.n, 5);
    // "s" holds plain text, which cannot be read as a nested object.
    EXPECT_FALSE(in.ReadObject("s", read));
}

TEST_F(DictionaryStreams, NestedReadersSeeTheOutermostContext)
{
    CScriptDictionary* metadata = CScriptDictionary::Create(engine.GetEngine());
    std::string who = "preset";
    metadata->Set("who", &who, engine.GetEngine()->GetTypeIdByDecl("string"));
    // For a handle type, Set expects the address of the pointer and takes its own reference, so
    // the one from Create can be released right after.
    dictionary->Set("[@METADATA]", &metadata, engine.GetEngine()->GetTypeIdByDecl("dictionary@"));
    metadata->Release();
    {
        SPair pair;
        pair.text = "x";
        CASDictionaryWriteDataStream out(engine.GetEngine(), dictionary);
        ASSERT_TRUE(out.WriteObject("pair", pair));
    }
    CASDictionaryReadDataStream in(engine.GetEngine(), dictionary);
    ASSERT_NE(in.GetContext(), nullptr);
    EXPECT_STREQ(in.GetContext()->GetValue("who"), "preset");
    SPair read;
    ASSERT_TRUE(in.ReadObject("pair", read));
    // SPair itself writes only "text" and "n", so the "preset" it saw came from the metadata of
    // the outer dictionary.
    EXPECT_EQ(read.seenContext, "preset");
}
