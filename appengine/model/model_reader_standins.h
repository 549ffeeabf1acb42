/*
 * Binds element names of a skin parser to plain functions that work on a model factory, and gives
 * those functions small helpers for logging, filtering by identifier and copying attributes into
 * objects. A parsed element reaches its function through a command object that carries the factory
 * along. The attribute helpers build each attribute name from a caller's prefix, and the
 * sub-object variants put a dot after it before delegating.
 */
#pragma once
// TEMPORARY stand-ins for the shared readers, removed when they land.
#include <string>

#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "core/message_log.h"
#include "datamodel/object_info.h"
#include "datamodel/param_capture.h"

namespace Orlo::AppEngine {

using ModelStartHandler = bool (*)(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes);

class CStandInStartHandler final : public CSkinParser::StartCommand
{
public:
    CStandInStartHandler(CSkinModelFactory& factory, ModelStartHandler handler) : m_factory(factory), m_handler(handler) {}
    bool Execute(const Containers::IConstNamedAttributes& attributes) override { return m_handler(m_factory, attributes); }

private:
    // Held by reference, so the factory must outlive every parse that can still run this command.
    CSkinModelFactory& m_factory;
    ModelStartHandler m_handler;
};

inline void AddModelStartHandler(CSkinParser& parser, const char* element, CSkinModelFactory& factory,
                                 ModelStartHandler handler)
{
    parser.AddStartHandler(element, new CStandInStartHandler(factory, handler));
}
inline void LogModelMessage(const CSkinModelFactory& factory, int kind, const char* text)
{
    // Without a log the message is dropped, so callers need no check of their own.
    if (Core::IMessageLog* log = factory.GetMessageLog())
        log->Log(kind, text, 0);
}
inline bool IsWanted(const CSkinModelFactory& factory, const char* name)
{
    // A null name is looked up as the empty identifier.
    return factory.GetWantedIds().IsIdExposed(name ? name : "");
}
inline bool ReadObjectInfo(CSkinModelFactory&, DataModel::IObjectInfo& info,
                           const Containers::IConstNamedAttributes& attributes, const char* prefix)
{
    const std::string p = prefix ? prefix : "";
    // An absent attribute leaves the name as it was; only a present one overwrites it.
    if (const char* name = attributes.GetValue((p + "name").c_str()))
        info.SetName(name);
    if (const char* comment = attributes.GetValue((p + "comment").c_str()))
        info.SetDescription(comment);
    return true;
}
inline bool ReadSubObjectInfo(CSkinModelFactory& factory, DataModel::IObjectInfo& info,
                              const Containers::IConstNamedAttributes& attributes, const char* prefix)
{
    // Prefix "axis" reads "axis.name" and "axis.comment"; a null prefix still gets the dot and
    // reads ".name".
    return ReadObjectInfo(factory, info, attributes, (std::string(prefix ? prefix : "") + ".").c_str());
}
inline bool ReadSubParamInfo(CSkinModelFactory& factory, DataModel::Objects::IParamInfo& info,
                             const Containers::IConstNamedAttributes& attributes, const char* prefix)
{
    const bool result = ReadSubObjectInfo(factory, info, attributes, prefix);
    const std::string p = std::string(prefix ? prefix : "") + ".";
    // The current value is passed as the fallback for each of the three reads.
    info.SetMax(GetDouble(attributes, (p + "max").c_str(), info.GetMax()));
    info.SetMin(GetDouble(attributes, (p + "min").c_str(), info.GetMin()));
    info.SetDefault(GetDouble(attributes, (p + "default").c_str(), info.GetDefault()));
    return result;
}
inline bool ExposeEnabled(CSkinModelFactory& factory, Core::IEnable& object,
                          const Containers::IConstNamedAttributes& attributes, const char* prefix)
{
    // No dot is added here: prefix "axis." reads "axis.enabled", while "axis" would read
    // "axisenabled". The state is set before the factory exposes it.
    object.SetEnabled(!IsFalse(attributes, (std::string(prefix ? prefix : "") + "enabled").c_str()));
    return factory.ExposeEnabled(object, attributes, prefix);
}
inline bool ExposeRefreshTime(CSkinModelFactory&, Core::IRefreshTime& object,
                              const Containers::IConstNamedAttributes& attributes, const char* attribute)
{
    object.SetRefreshTime(GetInt(attributes, attribute ? attribute : "refresh_time_ms", object.GetRefreshTime()));
    return true;
}

} // namespace Orlo::AppEngine
