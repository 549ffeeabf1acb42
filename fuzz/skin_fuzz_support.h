#pragma once

#include <initializer_list>

#include "appengine/skin/skin_parser.h"
#include "core/named_attributes.h"

namespace Orlo::Fuzz {

// Keeps a skin parser off the disk: INCLUDE reads only its "content" text, and INCLUDE_ONCE with
// the other named elements is refused. Register again after each handler registration that
// would replace these.
class CClosedSkinParser
{
public:
    explicit CClosedSkinParser(AppEngine::CSkinParser& parser) : m_parser(parser) {}

    void Register(std::initializer_list<const char*> refused = {})
    {
        m_parser.AddStartHandler("INCLUDE", this, &CClosedSkinParser::Include);
        m_parser.AddStartHandler("INCLUDE_ONCE", this, &CClosedSkinParser::Refuse);
        for (const char* name : refused)
            m_parser.AddStartHandler(name, this, &CClosedSkinParser::Refuse);
    }

private:
    bool Include(const Containers::IConstNamedAttributes& attributes)
    {
        const char* content = attributes.GetValue("content");
        return content != nullptr && m_parser.ParseXmlBuffer(content);
    }
    bool Refuse(const Containers::IConstNamedAttributes&) { return false; }

    AppEngine::CSkinParser& m_parser;
};

} // namespace Orlo::Fuzz
