/*
 * Builds the escaped text in a string in one pass over the bytes, then copies it with its NUL into
 * a new[] array.
 */
#include "core/xml_escape.h"

#include <cctype>
#include <cstring>
#include <string>

namespace Orlo::Serialization {

namespace {

// Length of a hexadecimal character reference at text ("&#x" hex-digits ';'), else 0.
// Only a complete reference passes unescaped: anything looser would let '<' or a stray '&'
// through into the markup.
size_t ReferenceLength(const char* text)
{
    // The comparison stops at a NUL, so a lone '&' at the end of the text is not read past.
    if (std::strncmp(text, "&#x", 3) != 0)
        return 0;
    size_t i = 3;
    while (std::isxdigit(static_cast<unsigned char>(text[i])))
        ++i;
    // At least one digit is required: "&#x;" gives 0 and its '&' is escaped, while "&#x41;" stops
    // at i = 5 and gives 6.
    return (i > 3 && text[i] == ';') ? i + 1 : 0;
}

} // namespace

char* EscapeXml(const char* text)
{
    std::string out;
    if (text) {
        out.reserve(std::strlen(text));
        for (const char* p = text; *p;) {
            // Where char is signed, bytes from 0x80 up would be negative and pass the control byte
            // test below.
            const auto byte = static_cast<unsigned char>(*p);
            if (byte < 0x20) {
                static const char kHex[] = "0123456789ABCDEF";
                out += "&#x";
                // Two digits, so a line feed (10) becomes "&#x0A;", which a second escaping keeps.
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
                out += ';';
            } else if (byte == '"') {
                out += "&quot;";
            } else if (byte == '\'') {
                out += "&apos;";
            } else if (byte == '<') {
                out += "&lt;";
            } else if (byte == '>') {
                out += "&gt;";
            } else if (byte == '&') {
                const size_t reference = ReferenceLength(p);
                if (reference > 0) {
                    out.append(p, reference);
                    p += reference;
                    continue;
                }
                out += "&amp;";
            } else {
                out += *p;
            }
            ++p;
        }
    }
    char* result = new char[out.size() + 1];
    std::memcpy(result, out.c_str(), out.size() + 1);
    return result;
}

} // namespace Orlo::Serialization
