/*
 * Checks Base64 encoding in two alphabets and decoding of the standard one. One table of cases
 * drives both directions: the encoders must produce its texts, and the decoders must turn the
 * standard text back into the bytes. The decoders come in an allocating form and one that writes
 * into the caller's buffer, and both must agree with the length computed beforehand. Invalid text
 * gives a length of zero and leaves the caller's buffer untouched.
 */
#include "core/base64.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/data_stream.h"

namespace Orlo::Serialization {
namespace {

// The encoder returns an array that the caller must free, hence the unique_ptr. This alphabet
// writes '.' for '+' and '_' for '/', and leaves out the pads.
std::string KeySafe(const std::string& bytes)
{
    std::unique_ptr<char[]> text(Base64Encode(bytes.data(), bytes.size()));
    return text.get();
}

std::string Standard(const std::string& bytes)
{
    std::unique_ptr<char[]> text(Base64EncodeData(bytes.data(), bytes.size()));
    return text.get();
}

struct EncodeCase
{
    std::string bytes;
    const char* standard;
    const char* keySafe;
};

// The high-byte cases reach the two characters in which the alphabets differ. FB FF splits into
// the 6-bit values 62, 63 and 60, giving "+/8=" or "._8". The zero bytes need an explicit length,
// as a plain literal would end at the first NUL.
const EncodeCase kEncodeCases[] = {
    {"", "", ""},
    {"a", "YQ==", "YQ"},
    {"ab", "YWI=", "YWI"},
    {"abc", "YWJj", "YWJj"},
    {"content", "Y29udGVudA==", "Y29udGVudA"},
    {"\xFB\xFF", "+/8=", "._8"},
    {"\xFB\xEF\xBE", "++++", "...."},
    {"\xFF\xFF\xFF", "////", "____"},
    {std::string("\0\0\0", 3), "AAAA", "AAAA"},
};

TEST(Base64, EncodesInBothAlphabets)
{
    for (const auto& c : kEncodeCases) {
        SCOPED_TRACE(c.standard);
        EXPECT_EQ(Standard(c.bytes), c.standard);
        EXPECT_EQ(KeySafe(c.bytes), c.keySafe);
    }
}

TEST(Base64, DecodesWhatTheStandardEncoderWrote)
{
    for (const auto& c : kEncodeCases) {
        SCOPED_TRACE(c.standard);
        const size_t length = std::strlen(c.standard);
        EXPECT_EQ(Base64DecodedLength(c.standard, length), c.bytes.size());
        // The start value of 99 shows that the size is written even when the result is empty.
        size_t size = 99;
        void* data = Base64DecodeData(c.standard, &size);
        ASSERT_EQ(size, c.bytes.size());
        if (size > 0)
            EXPECT_EQ(std::memcmp(data, c.bytes.data(), size), 0);
        else
            EXPECT_EQ(data, nullptr);
        ReleaseData(data);

        // The spare last byte must still be '#' afterwards: the decoder writes exactly the decoded
        // bytes and no terminator.
        std::string into(c.bytes.size() + 1, '#');
        EXPECT_EQ(Base64DecodeDataInto(into.data(), c.standard), c.bytes.size());
        EXPECT_EQ(into.substr(0, c.bytes.size()), c.bytes);
        EXPECT_EQ(into.back(), '#');
    }
}

// Two encoded texts joined together decode as one: "YQ==" gives "a" and "YWI=" gives "ab", so
// three bytes come out.
TEST(Base64, PadsAreHonouredInEveryGroup)
{
    int size = 0;
    std::unique_ptr<char[]> data(static_cast<char*>(Base64DecodeData("YQ==YWI=", &size)));
    ASSERT_EQ(size, 3);
    EXPECT_EQ(std::string(data.get(), 3), "aab");
    EXPECT_EQ(Base64DecodedLength("YQ==YWI=", 8), 3u);
}

TEST(Base64, RejectsTextThatIsNotBase64)
{
    // Foreign bytes (0x80 and above) must fail rather than index past the decoding table.
    const char* const kInvalid[] = {
        "YWI",     // not a multiple of 4
        "YW I",    // space
        "YWI\xC3", // high byte
        "\xFF\xFF\xFF\xFF",
        "Y-I=", // key-safe alphabet is never decoded
        "Y._8",
        "=AAA", // pads only end a group
        "Y=AA",
        "YW=A",
    };
    for (const char* text : kInvalid) {
        SCOPED_TRACE(text);
        const size_t length = std::strlen(text);
        EXPECT_FALSE(IsBase64Data(text, length));
        EXPECT_EQ(Base64DecodedLength(text, length), 0u);
        size_t size = 7;
        EXPECT_EQ(Base64DecodeData(text, &size), nullptr);
        EXPECT_EQ(size, 0u);
        // The buffer must stay as it was even where the text begins with valid characters, so
        // nothing may be written before the whole text is accepted.
        char buffer[8] = "xxxxxxx";
        EXPECT_EQ(Base64DecodeDataInto(buffer, text), 0u);
        EXPECT_STREQ(buffer, "xxxxxxx");
    }
    // The casts are needed to pick one overload, since the size can be returned through an int or
    // a size_t pointer.
    EXPECT_EQ(Base64DecodeData(static_cast<const char*>(nullptr), static_cast<size_t*>(nullptr)), nullptr);
    EXPECT_EQ(Base64DecodedLength(nullptr, 4), 0u);
}

TEST(Base64, RoundTripsEveryByteValue)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // The three lengths leave 2, 0 and 1 bytes in the last group, which covers one pad, no pad and
    // two pads.
    for (size_t n : {size_t(254), size_t(255), size_t(256)}) {
        const std::string input = bytes.substr(0, n);
        const std::string text = Standard(input);
        size_t size = 0;
        std::unique_ptr<char[]> data(static_cast<char*>(Base64DecodeData(text.c_str(), &size)));
        ASSERT_EQ(size, n);
        EXPECT_EQ(std::string(data.get(), size), input);
    }
}

} // namespace
} // namespace Orlo::Serialization
