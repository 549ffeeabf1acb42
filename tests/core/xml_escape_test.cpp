#include "core/xml_escape.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace Orlo::Serialization {
namespace {

std::string Escape(const char* text)
{
    std::unique_ptr<char[]> escaped(EscapeXml(text));
    return escaped.get();
}

struct EscapeCase
{
    const char* text;
    const char* expected;
};

const EscapeCase kEscapeCases[] = {
    {"plain", "plain"},
    {"a\tb & c &#x41;", "a&#x09;b &amp; c &#x41;"},
    {"\n\x1F", "&#x0A;&#x1F;"},
    {"<\"'>", "&lt;&quot;&apos;&gt;"},
    {"caf\xC3\xA9", "caf\xC3\xA9"},
    {"&amp;", "&amp;amp;"},
    {"&#65;", "&amp;#65;"}, // only hexadecimal references pass
    // A reference that is not complete is escaped like any ampersand: passing it through would
    // let markup into the output.
    {"&#x41", "&amp;#x41"},
    {"&#x<b>;", "&amp;#x&lt;b&gt;;"},
    {"&#x;", "&amp;#x;"},
    {"", ""},
};

TEST(EscapeXml, EscapesSpecialAndControlCharacters)
{
    for (const auto& c : kEscapeCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Escape(c.text), c.expected);
    }
    EXPECT_EQ(Escape(nullptr), "");
}

} // namespace
} // namespace Orlo::Serialization
