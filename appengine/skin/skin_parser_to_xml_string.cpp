/*
 * Collects XML text during a parse by overriding the base parser's start and end callbacks. Each
 * callback calls the base first and writes a tag only if the base left the element unhandled, then
 * reports it as handled. The tags gather in m_text in call order until the owner clears it.
 */
#include "appengine/skin/skin_parser_to_xml_string.h"

#include <memory>

namespace Orlo::AppEngine {

Core::CCharString EscapeXmlText(const char* text)
{
    Core::CCharString escaped;
    // Null text gives an empty result, the same as an empty string.
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        switch (*c) {
        case '&':
            escaped.Append("&amp;");
            break;
        case '<':
            escaped.Append("&lt;");
            break;
        case '>':
            escaped.Append("&gt;");
            break;
        case '"':
            escaped.Append("&quot;");
            break;
        case '\'':
            escaped.Append("&apos;");
            break;
        default:
            // The cast matters where char is signed: bytes from 0x80 up would compare below 32,
            // and UTF-8 sequences would be torn into references. A tab, byte 9, becomes "&#x09;".
            if (static_cast<unsigned char>(*c) < 32) {
                Core::CCharString reference;
                reference.Format("&#x%02X;", static_cast<unsigned>(static_cast<unsigned char>(*c)));
                escaped.Append(reference);
            } else {
                escaped.AppendN(c, 1);
            }
        }
    }
    return escaped;
}

bool CSkinParserToXmlString::CallStartHandler(const char* name,
                                              const Containers::IConstNamedAttributes& attributes,
                                              bool& handled)
{
    const bool result = CSkinParser::CallStartHandler(name, attributes, handled);
    if (handled)
        return result;
    m_text.Append("<");
    m_text.Append(name);
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(attributes.CreateNamesIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> values(attributes.CreateValuesIterator());
    // Names and values come from two separate iterators, so they must step together to keep the
    // pairs matched.
    for (names->First(), values->First(); !names->IsDone() && !values->IsDone();
         names->Next(), values->Next()) {
        m_text.Append(" ");
        m_text.Append(names->GetValue());
        m_text.Append("=\"");
        m_text.Append(EscapeXmlText(values->GetValue()));
        m_text.Append("\"");
    }
    m_text.Append(">\n");
    handled = true;
    return result;
}

bool CSkinParserToXmlString::CallEndHandler(const char* name, bool& handled)
{
    const bool result = CSkinParser::CallEndHandler(name, handled);
    if (handled)
        return result;
    m_text.Append("</");
    m_text.Append(name);
    m_text.Append(">\n");
    handled = true;
    return true;
}

} // namespace Orlo::AppEngine
