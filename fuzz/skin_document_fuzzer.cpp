// A skin or model document read from memory as a skin load reads it: the directives (DEFINE,
// UNDEFINE, TEMPLATE, VARIABLE, LOCAL_VARIABLE, REPEAT, INCLUDE of a "content" text), "$name$"
// variables, definitions and template instances, the handlers of a few elements reading their
// attributes through the typed readers, and unhandled elements written back as XML text.
// Nothing is looked up on disk: INCLUDE of a file and INCLUDE_ONCE are refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser_to_xml_string.h"
#include "core/message_log.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/skin_fuzz_support.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

class CElements
{
public:
    explicit CElements(CSkinParser& parser) : m_parser(parser), m_closed(parser)
    {
        for (const char* name : {"SKIN", "MODEL", "TEXT", "IMAGE", "PARAM"}) {
            parser.AddStartHandler(name, this, &CElements::Start);
            parser.AddEndHandler(name, this, &CElements::End);
        }
        m_closed.Register();
    }

private:
    // Every attribute through the typed readers, as element handlers read them.
    bool Start(const Containers::IConstNamedAttributes& attributes)
    {
        for (const char* name : {"width", "height", "value", "color", "visible", "name"}) {
            GetInt(attributes, name, 0);
            GetStrictInt(attributes, name, 0);
            GetDouble(attributes, name, 0.0);
            GetStrictDouble(attributes, name, 0.0);
            GetColorAttribute(attributes, name, SRGBColor{});
            IsTrue(attributes, name);
        }
        if (const char* name = attributes.GetValue("name"))
            m_parser.GetVariable(name);
        return !IsTrue(attributes, "fail");
    }
    bool End() { return true; }

    CSkinParser& m_parser;
    Fuzz::CClosedSkinParser m_closed;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::CInput input(data, size);
    const uint8_t flags = input.TakeByte();
    const std::string text = input.TakeRest();
    CoreUtilities::CMemMessageLog log;
    CSkinParserToXmlString parser(&log);
    CElements elements(parser);
    parser.reportUnknownTags = (flags & 1) != 0;
    if (flags & 2)
        parser.SetRootElementName((flags & 4) ? "MODEL" : "SKIN");
    parser.ParseString(text.c_str());
    return 0;
}
