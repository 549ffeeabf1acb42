#include "appengine/ui/skin_view_bindings.h"

#include "appengine/model/model_lookup.h"
#include "appengine/ui/skin_curve_views.h"

namespace Orlo::AppEngine::ViewBindings {

namespace Controls = DataModel::Controls;
using DataModel::Objects::CParamInfo;

namespace {

class CUnbindParamInfo final : public virtual Core::ICommand
{
public:
    explicit CUnbindParamInfo(Controls::CParamViewerConfig& config) : m_config(config) {}
    void Execute() override { m_config.SetParamInfo(nullptr); }

private:
    Controls::CParamViewerConfig& m_config;
};

// Gives the configuration the description of the parameter the id names.
class CParamInfoLink final : public virtual Core::TIReturnCommand<bool>
{
public:
    CParamInfoLink(CSkinModelFactory& factory, Controls::CParamViewerConfig& config, const char* id)
        : m_factory(factory), m_config(config), m_id(id ? id : "")
    {
    }
    bool Execute() override
    {
        auto* param = FindConstParamById(m_factory.GetObjects(), m_id.c_str(), true);
        if (!param)
            return false;
        m_config.SetParamInfo(&param->GetInfo());
        return true;
    }

private:
    CSkinModelFactory& m_factory;
    Controls::CParamViewerConfig& m_config;
    std::string m_id;
};

} // namespace

void Warn(CSkinUIElementsHandler& handler, const std::string& text)
{
    LogModelMessage(handler.GetModelFactory(), 1, text.c_str());
}

int ReadBoundedInt(CSkinUIElementsHandler& handler, const Attributes& attributes, const char* name,
                   int fallback, int low, int high)
{
    const int value = GetInt(attributes, name, fallback);
    if (value >= low && value <= high)
        return value;
    const int bounded = std::clamp(value, low, high);
    Warn(handler, std::string(name) + ": " + std::to_string(value) + " is out of range, " +
                      std::to_string(bounded) + " is used instead.");
    return bounded;
}

void ReadAxis(Controls::IParamViewerConfig& config, const Attributes& attributes, const std::string& prefix)
{
    auto name = [&prefix](const char* word) { return prefix + word; };
    const int count = GetInt(attributes, name("positions_count").c_str(), -1);
    if (count != -1)
        config.SetPositionsCount(std::min(count, kMaxPositionsCount));
    config.SetResponseCurve(
        DataModel::Objects::GetResponseCurveAttribute(attributes, name("response_curve").c_str()));
    if (IsTrue(attributes, name("reverse").c_str()))
        config.SetReverse(true);
    config.SetZoom(GetDouble(attributes, name("zoom").c_str(), 1.0));
    config.SetOffset(GetDouble(attributes, name("offset").c_str(), 0.0));
    config.SetPositionsZoomEnabled(IsTrue(attributes, name("enable_positions_zoom").c_str()));
    config.SetPositionsZoomBaseFactor(GetInt(attributes, name("positions_zoom_base_factor").c_str(), 1));
    config.SetMaxPositionsZoom(GetInt(attributes, name("max_positions_zoom").c_str(), -1));
    config.SetLogScale(HasValue(attributes, name("scale").c_str(), "log"));
    config.SetUseParameterCurve(!IsFalse(attributes, name("use_parameter_curve").c_str()));
}

void LinkParamInfo(CSkinUIElementsHandler& handler, Controls::CParamViewerConfig& config,
                   const Attributes& attributes, const char* name)
{
    handler.GetModelFactory().QueueLink(
        new CParamInfoLink(handler.GetModelFactory(), config, attributes.GetValue(name)));
    handler.GetHost().AddConnection(new CUnbindParamInfo(config));
}

std::string WantedName(CSkinUIElementsHandler& handler, const Attributes& attributes, const char* word)
{
    const std::string name = MakeExposedName(attributes, nullptr, word);
    return !name.empty() && IsWanted(handler.GetModelFactory(), name.c_str()) ? name : std::string();
}

CParamInfo Describe(const std::string& name, int type, double min, double max, double current,
                    const char* texts)
{
    CParamInfo description;
    description.SetName(name.c_str());
    description.SetType(type);
    description.SetMin(min);
    description.SetMax(max);
    description.SetDefault(current);
    if (texts)
        description.SetValueToText(new DataModel::Objects::CEnumToText(texts, 0, false), true);
    return description;
}

} // namespace Orlo::AppEngine::ViewBindings
