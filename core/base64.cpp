/*
 * Turns bytes into base64 text and back. Both public encoders share one routine and differ in
 * alphabet and padding; the decoders take the standard alphabet with padding, so key-safe text in
 * general does not decode here. Decoding validates the whole text before a byte is written,
 * because the inner decoder checks nothing itself. Returned buffers come from new[] and belong to
 * the caller.
 */
#include "core/base64.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace Orlo::Serialization {

namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kKeySafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";

// One past the largest 6-bit value and below kInvalid, so a single test for >= kPad rejects both
// padding and foreign characters.
constexpr uint8_t kPad = 64;
constexpr uint8_t kInvalid = 255;

// Indexed by unsigned byte, so bytes of 128 and above land on kInvalid instead of past the end.
struct DecodeTable
{
    uint8_t values[256];

    constexpr DecodeTable() : values()
    {
        for (auto& v : values)
            v = kInvalid;
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(kStandardAlphabet[i])] = uint8_t(i);
        values[static_cast<unsigned char>('=')] = kPad;
    }
};

constexpr DecodeTable kDecode;

uint8_t Lookup(char c)
{
    return kDecode.values[static_cast<unsigned char>(c)];
}

char* Encode(const void* data, size_t size, const char* alphabet, bool pad)
{
    // Rounded up to whole groups: 4 bytes make 2 groups, so 9 chars with the terminator. Without
    // padding the text is shorter (6 chars here) and the tail of the buffer stays unused.
    const size_t groups = (size + 2) / 3;
    auto text = std::make_unique<char[]>(groups * 4 + 1);
    const auto* in = static_cast<const unsigned char*>(data);
    char* out = text.get();
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        *out++ = alphabet[b0 >> 2];
        *out++ = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        *out++ = alphabet[b2 & 63];
    }
    const size_t rest = size - i;
    if (rest > 0) {
        const unsigned b0 = in[i];
        // A missing second byte counts as zero bits: the single byte 65 gives indices 16 and 16,
        // so "QQ==" padded or "QQ" unpadded.
        const unsigned b1 = rest == 2 ? in[i + 1] : 0;
        *out++ = alphabet[b0 >> 2];
        *out++ = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        if (rest == 2)
            *out++ = alphabet[(b1 & 15) << 2];
        else if (pad)
            *out++ = '=';
        if (pad)
            *out++ = '=';
    }
    *out = '\0';
    return text.release();
}

// Length of text when it is valid base64, else SIZE_MAX.
size_t ValidLength(const char* text)
{
    // SIZE_MAX marks failure because 0 is a valid length, that of the empty text.
    if (!text)
        return SIZE_MAX;
    const size_t length = std::strlen(text);
    return IsBase64Data(text, length) ? length : SIZE_MAX;
}

size_t GroupBytes(const char* group)
{
    if (group[2] == '=')
        return 1;
    if (group[3] == '=')
        return 2;
    return 3;
}

// Needs text that passed IsBase64Data, and room in out for Base64DecodedLength bytes. "TWE=" has
// values 19, 22, 4 and yields 2 bytes, 77 and 97.
size_t Decode(unsigned char* out, const char* text, size_t length)
{
    size_t written = 0;
    for (size_t i = 0; i < length; i += 4) {
        const char* g = text + i;
        const unsigned a = Lookup(g[0]), b = Lookup(g[1]);
        const size_t bytes = GroupBytes(g);
        const unsigned c = bytes > 1 ? Lookup(g[2]) : 0;
        const unsigned d = bytes > 2 ? Lookup(g[3]) : 0;
        out[written++] = static_cast<unsigned char>((a << 2) | (b >> 4));
        if (bytes > 1)
            out[written++] = static_cast<unsigned char>(((b & 15) << 4) | (c >> 2));
        if (bytes > 2)
            out[written++] = static_cast<unsigned char>(((c & 3) << 6) | d);
    }
    return written;
}

} // namespace

char* Base64Encode(const void* data, size_t size)
{
    // Null data encodes as zero bytes, giving an empty string rather than null.
    return Encode(data, data ? size : 0, kKeySafeAlphabet, false);
}

char* Base64EncodeData(const void* data, size_t size)
{
    return Encode(data, data ? size : 0, kStandardAlphabet, true);
}

bool IsBase64Data(const char* text, size_t length)
{
    // strnlen stops at length, so text needs no terminator there, while one that comes earlier
    // makes the text invalid.
    if (!text || length % 4 != 0 || ::strnlen(text, length) != length)
        return false;
    for (size_t i = 0; i < length; i += 4) {
        const char* g = text + i;
        if (Lookup(g[0]) >= kPad || Lookup(g[1]) >= kPad)
            return false;
        const uint8_t c = Lookup(g[2]), d = Lookup(g[3]);
        // Padding may fill the last place or the last two, never the third alone. This holds per
        // group, so padded texts joined together are valid: "QQ==QQ==" decodes to 2 bytes.
        if (c == kInvalid || d == kInvalid || (c == kPad && d != kPad))
            return false;
    }
    return true;
}

size_t Base64DecodedLength(const char* text, size_t length)
{
    if (!IsBase64Data(text, length))
        return 0;
    size_t total = 0;
    for (size_t i = 0; i < length; i += 4)
        total += GroupBytes(text + i);
    return total;
}

// Null, invalid and empty text all return null with a size of 0.
void* Base64DecodeData(const char* text, size_t* size)
{
    size_t dummy = 0;
    size_t& result = size ? *size : dummy;
    result = 0;
    const size_t length = ValidLength(text);
    if (length == SIZE_MAX || length == 0)
        return nullptr;
    const size_t decoded = Base64DecodedLength(text, length);
    auto data = std::make_unique<char[]>(decoded);
    result = Decode(reinterpret_cast<unsigned char*>(data.get()), text, length);
    return data.release();
}

void* Base64DecodeData(const char* text, int* size)
{
    size_t wide = 0;
    void* data = Base64DecodeData(text, &wide);
    if (size)
        *size = static_cast<int>(wide);
    return data;
}

// The buffer's size is not passed in: the caller must provide Base64DecodedLength bytes. On
// invalid text nothing is written.
size_t Base64DecodeDataInto(void* buffer, const char* text)
{
    const size_t length = ValidLength(text);
    if (!buffer || length == SIZE_MAX)
        return 0;
    return Decode(static_cast<unsigned char*>(buffer), text, length);
}

} // namespace Orlo::Serialization
