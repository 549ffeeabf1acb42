#pragma once

#include <memory>
#include <string>

#include "appengine/model/model_lookup.h"
#include "appengine/model/model_relinks.h"
#include "appengine/ui/skin_ui_handler.h"
#include "core/command.h"
#include "core/connect_commands.h"

// Connections of widget controls to model objects by id: queued while the element is built,
// made at the model build's link step (when every object exists, wherever the document declares
// it), cut again when the skin disconnects. A missing or wrong-kind object is reported in the
// load log and makes the build's result false; the control stays unbound. GUI thread only.
namespace Orlo::AppEngine {

// The attribute a connection reads: prefix + name, where the name "action_id" gives way to
// "action" when the element has that attribute.
std::string GetConnectionAttribute(const IConstNamedAttributes& attributes, const char* name,
                                   const char* prefix);

template <class Object, class Control>
void CSkinUIElementsHandler::ConnectByRef(const char* name, Control& control,
                                          const IConstNamedAttributes& attributes, const char* prefix)
{
    Core::TIConnect<Object>& connect = control;
    Core::IDisconnect& disconnect = control;
    const std::string attribute = GetConnectionAttribute(attributes, name, prefix);
    // Follows an object of a collection item out of the model and back.
    m_factory.QueueRelink(attributes.GetValue(attribute.c_str()),
                          std::make_unique<TConnectRelink<Object>>(connect, disconnect), true);
    m_host->AddConnection(new Core::TCommand<Core::IDisconnect>(&disconnect, &Core::IDisconnect::Disconnect));
}

// The parameter description of "<id>" for a viewer configuration (its SetParamInfo). It follows a
// collection item's parameter out of the model and back: the description goes with the item.
template <class Config> class TParamInfoRelink final : public IRelink
{
public:
    // The dictionary is borrowed: the model that owns it owns the relinks too.
    TParamInfoRelink(const IConstAppObjectsDictionary& dictionary, Config& target)
        : m_dictionary(dictionary), m_target(target)
    {
    }
    bool Link(IObjectResolver&, const char* id, bool report) override
    {
        const DataModel::Objects::IConstParamInfo* info =
            FindParamInfoById(m_dictionary, id, report, LinkKey());
        if (!info)
            return false;
        m_target.SetParamInfo(info);
        return true;
    }
    void Unlink() override { m_target.SetParamInfo(nullptr); }

private:
    const IConstAppObjectsDictionary& m_dictionary;
    Config& m_target;
};

template <class Config>
void CSkinUIElementsHandler::ConnectParamInfo(Config& configuration, const IConstNamedAttributes& attributes,
                                              const char* prefix)
{
    const std::string name = std::string(prefix ? prefix : "") + "param_info_id";
    m_factory.QueueRelink(attributes.GetValue(name.c_str()),
                          std::make_unique<TParamInfoRelink<Config>>(m_factory.GetObjects(), configuration), true);
    if (auto* disconnect = dynamic_cast<Core::IDisconnect*>(&configuration))
        m_host->AddConnection(
            new Core::TCommand<Core::IDisconnect>(disconnect, &Core::IDisconnect::Disconnect));
}

} // namespace Orlo::AppEngine
