#pragma once

#include "appengine/skin/skin_parser.h"
#include "core/char_string.h"

namespace Orlo::AppEngine {

// A skin parser that writes every element it has no handler for back out as XML text, so that
// foreign markup inside a skin (inline SVG) is processed as skin content (variables, templates,
// directives) and still reaches its own reader as XML. Each element gives a start tag and an end
// tag on lines of their own, attributes in the set's order, values escaped.
class CSkinParserToXmlString : public CSkinParser
{
public:
    // log is borrowed, must not be null and must outlive the parser.
    explicit CSkinParserToXmlString(Core::IMessageLog* log) : CSkinParser(log) {}

    const Core::CCharString& GetXmlText() const { return m_text; }
    void ClearXmlText() { m_text.Clear(); }

    // CSkinParser
    bool CallStartHandler(const char* name, const Containers::IConstNamedAttributes& attributes,
                          bool& handled) override;
    bool CallEndHandler(const char* name, bool& handled) override;

private:
    Core::CCharString m_text;
};

// Text escaped for an XML attribute value or character data: every '&' (character references
// included, since the text is what the reader delivered), '<', '>', both quotes, and bytes
// below 32 as character references.
Core::CCharString EscapeXmlText(const char* text);

} // namespace Orlo::AppEngine
