#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "audio/pluginhost/actions/mapped_parameters.h"
#include "core/command.h"
#include "core/object_dictionary.h"
#include "core/ref_count.h"

namespace Orlo::Audio::Plugin {
class IAudioPlugin;
class IPresetsManager;
} // namespace Orlo::Audio::Plugin

namespace Orlo::DataModel::Objects {
class IConstAction;
} // namespace Orlo::DataModel::Objects

// The small skin actions on one hosted plug-in property: load a preset file into it, list its
// parameter names, convert one parameter's position to its text and back, and learn or assign
// parameters by touching them. Model thread only; learners and preset events post there.
namespace Orlo::Audio::PluginHost {

// The hosted input parameters of a property's value, or null.
Containers::IVector<DataModel::Objects::ICaptureParam>*
HostedInputParams(const Runtime::IConstCaptureCustomPropertyObject* property);
// An index parameter's value rounded half away from zero; -1 when it is not finite or beyond
// the int range.
int ParamIndex(double value);

using AppEngine::SkinRestoreRunner;

// "PluginHost::LoadPluginPreset": Execute loads the preset file a string names into a hosted
// plug-in that has the framework's presets manager (foreign plug-ins have none: nothing
// happens), through the runner when one is given. With "sync_path" the string follows the preset
// file the plug-in loaded last, written on the model's thread whatever thread the manager reports
// on. A skin loads only presets in its own folders and the plug-in's factory and user presets
// folders.
class CLoadPluginPresetAction final : public AppEngine::CBaseCustomAction
{
public:
    explicit CLoadPluginPresetAction(const Containers::IConstNamedAttributes& attributes,
                                     SkinRestoreRunner runner = nullptr);
    ~CLoadPluginPresetAction() override;
    void Execute() override;
    bool Connect(AppEngine::IAppModelConnect& model) override;
    void Disconnect() override;

    // The held plug-in's holder (one reference; null when none).
    Core::IRefCountItem<Plugin::IAudioPlugin*>* GetHeldPlugin() const { return m_holder; }

private:
    void OnPluginChanged();
    void OnPresetChanged();
    void UpdatePath();
    // Lets go of the held plug-in and the manager listener.
    void Release();
    Plugin::IPresetsManager* HeldManager() const;

    std::string m_propertyId, m_pathId;
    bool m_syncPath;
    SkinRestoreRunner m_runner;
    System::IThreadInvoker* m_invoker = nullptr;
    Runtime::IConstCaptureCustomPropertyObject* m_property = nullptr;
    Runtime::ICaptureStringObject* m_path = nullptr;
    Core::IRefCountItem<Plugin::IAudioPlugin*>* m_holder = nullptr;
    const System::CFileGate* m_gate = nullptr;
    // Posted path updates hold it weakly: they do nothing once the action went.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Core::TCommand<CLoadPluginPresetAction> m_pluginChanged{this, &CLoadPluginPresetAction::OnPluginChanged};
    Core::TCommand<CLoadPluginPresetAction> m_presetChanged{this, &CLoadPluginPresetAction::OnPresetChanged};
    Core::TCommand<CLoadPluginPresetAction> m_updatePath{this, &CLoadPluginPresetAction::UpdatePath};
};

// "PluginHost::ListPluginParameters": the names, ';' in a name made a space, joined by ';'.
class CListPluginParametersAction final : public AppEngine::CBaseCustomAction
{
public:
    explicit CListPluginParametersAction(const Containers::IConstNamedAttributes& attributes);
    ~CListPluginParametersAction() override;
    void Execute() override;
    bool Connect(AppEngine::IAppModelConnect& model) override;
    void Disconnect() override;

private:
    void Refresh();

    std::string m_propertyId, m_listId;
    bool m_sync;
    Runtime::IConstCaptureCustomPropertyObject* m_property = nullptr;
    Runtime::ICaptureStringObject* m_list = nullptr;
    Core::TCommand<CListPluginParametersAction> m_refresh{this, &CListPluginParametersAction::Refresh};
};

// "PluginHost::PluginParameterPositionToString" (toText) and
// "PluginHost::PluginParameterStringToPosition": one hosted parameter, chosen by an index
// parameter, between a skin parameter's position and a text.
class CPluginParameterConversionAction : public AppEngine::CBaseCustomAction
{
public:
    CPluginParameterConversionAction(const Containers::IConstNamedAttributes& attributes, bool toText);
    ~CPluginParameterConversionAction() override;
    void Execute() override;
    bool Connect(AppEngine::IAppModelConnect& model) override;
    void Disconnect() override;

private:
    void Refresh();
    void BeginEdit();
    void EndEdit();
    // The text of the position parameter's position for the hosted parameter (false: none).
    bool PositionText(DataModel::Objects::ICaptureParam& hosted, std::string& text) const;

    bool m_toText;
    std::string m_propertyId, m_indexId, m_positionId, m_valueId;
    bool m_sync;
    bool m_busy = false;
    Runtime::IConstCaptureCustomPropertyObject* m_property = nullptr;
    Runtime::IConstCaptureParamObject* m_index = nullptr;
    Runtime::IConstCaptureParamObject* m_position = nullptr;
    Runtime::ICaptureParamObject* m_writablePosition = nullptr;
    Runtime::ICaptureStringObject* m_value = nullptr;
    Core::TCommand<CPluginParameterConversionAction> m_refresh{this,
                                                               &CPluginParameterConversionAction::Refresh};
    Core::TCommand<CPluginParameterConversionAction> m_begin{this,
                                                             &CPluginParameterConversionAction::BeginEdit};
    Core::TCommand<CPluginParameterConversionAction> m_end{this, &CPluginParameterConversionAction::EndEdit};
};

class CPluginParameterValueToStringAction final : public CPluginParameterConversionAction
{
public:
    explicit CPluginParameterValueToStringAction(const Containers::IConstNamedAttributes& attributes)
        : CPluginParameterConversionAction(attributes, true)
    {
    }
};

class CPluginParameterStringToValueAction final : public CPluginParameterConversionAction
{
public:
    explicit CPluginParameterStringToValueAction(const Containers::IConstNamedAttributes& attributes)
        : CPluginParameterConversionAction(attributes, false)
    {
    }
};

// What the learn and assign actions share: Execute toggles learning; while learning, one learner
// per hosted parameter reports touches on the model's thread.
class CPluginParamLearningAction : public AppEngine::CBaseCustomAction
{
public:
    explicit CPluginParamLearningAction(const Containers::IConstNamedAttributes& attributes);
    ~CPluginParamLearningAction() override;

    void Execute() override;
    bool Connect(AppEngine::IAppModelConnect& model) override;
    void Disconnect() override;

    bool IsLearning() const { return m_learning; }
    int GetPluginMappingIndex() const { return m_pluginMappingIndex; }
    size_t GetLearnerCount() const;
    void StartLearning();
    void StopLearning();

protected:
    // A touch of hosted parameter paramIndex while learning.
    virtual void OnParamTouched(int paramIndex) = 0;
    // The action's own objects; true when the required ones were found.
    virtual bool ConnectOwn(AppEngine::IAppModelConnect& model, Core::IMessageLog* log) = 0;
    virtual void DisconnectOwn() = 0;
    void RunGuiAction(bool begin);
    static void SetParam(Runtime::ICaptureParamObject* param, double value);

    Runtime::IConstCaptureCustomPropertyObject* m_property = nullptr;
    Runtime::ICaptureParamObject* m_learningStatus = nullptr;
    std::string m_learningStatusId;

private:
    class CLearner final : public CParameterListener
    {
    public:
        CLearner(CPluginParamLearningAction& owner, DataModel::Objects::ICaptureParam* parameter, int index)
            : CParameterListener(owner.m_invoker, parameter), m_owner(owner), m_index(index)
        {
        }

    protected:
        void HandleBeginCapture() override { Touch(); }
        void HandleValueChanged() override { Touch(); }
        void HandleEndCapture() override { Touch(); }

    private:
        void Touch()
        {
            if (IsEnabled())
                m_owner.OnParamTouched(m_index);
        }
        CPluginParamLearningAction& m_owner;
        int m_index;
    };

    void OnPluginChanged();

    std::string m_propertyId;
    int m_pluginMappingIndex;
    bool m_learning = false;
    System::IThreadInvoker* m_invoker = nullptr;
    DataModel::Objects::IConstAction* m_beginCapture = nullptr;
    DataModel::Objects::IConstAction* m_endCapture = nullptr;
    Core::IRefCountItem<Plugin::IAudioPlugin*>* m_holder = nullptr;
    std::vector<std::unique_ptr<CLearner>> m_learners;
    Core::TCommand<CPluginParamLearningAction> m_pluginChanged{this,
                                                               &CPluginParamLearningAction::OnPluginChanged};
};

// "PluginHost::TogglePluginParamLearn": a touch writes the plug-in slot index and the parameter
// index into two skin parameters.
class CLearnPluginParameterAction final : public CPluginParamLearningAction
{
public:
    explicit CLearnPluginParameterAction(const Containers::IConstNamedAttributes& attributes);
    ~CLearnPluginParameterAction() override { Disconnect(); }

protected:
    void OnParamTouched(int paramIndex) override;
    bool ConnectOwn(AppEngine::IAppModelConnect& model, Core::IMessageLog* log) override;
    void DisconnectOwn() override;

private:
    std::string m_pluginIndexId, m_paramIndexId;
    Runtime::ICaptureParamObject* m_pluginIndex = nullptr;
    Runtime::ICaptureParamObject* m_paramIndex = nullptr;
};

// "PluginHost::TogglePluginParamsAssign": a touch adds the parameter to one mapping entry.
class CAssignPluginParametersAction final : public CPluginParamLearningAction
{
public:
    // Above it, "mapped_parameter_index" is refused.
    static constexpr int kMaxMappedIndex = 4095;

    explicit CAssignPluginParametersAction(const Containers::IConstNamedAttributes& attributes);
    ~CAssignPluginParametersAction() override { Disconnect(); }
    int GetMappedIndex() const { return m_mappedIndex; }

protected:
    void OnParamTouched(int paramIndex) override;
    bool ConnectOwn(AppEngine::IAppModelConnect& model, Core::IMessageLog* log) override;
    void DisconnectOwn() override;

private:
    std::string m_mappingId, m_learnOnceId;
    int m_mappedIndex;
    Runtime::ICaptureCustomPropertyObject* m_mapping = nullptr;
    Runtime::IConstCaptureParamObject* m_learnOnce = nullptr;
    // A capture on m_mapping is open: a Disconnect from one of its listeners ends it.
    bool m_mappingCaptured = false;
};

// The assign action's factory refuses a missing, fractional, negative or too large
// "mapped_parameter_index" with a message in the context's log.
class CAssignPluginParametersActionFactory final : public AppEngine::CBaseCustomActionFactory
{
public:
    AppEngine::ICustomActionFactory* Clone() const override
    {
        return new CAssignPluginParametersActionFactory;
    }
    AppEngine::ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) override;
};

class CLoadPluginPresetActionFactory final : public AppEngine::CBaseCustomActionFactory
{
public:
    explicit CLoadPluginPresetActionFactory(SkinRestoreRunner runner = nullptr) : m_runner(std::move(runner)) {}
    AppEngine::ICustomActionFactory* Clone() const override;
    AppEngine::ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) override
    {
        return new CLoadPluginPresetAction(attributes, m_runner);
    }

private:
    SkinRestoreRunner m_runner;
};

using CListPluginParametersActionFactory = AppEngine::TCustomActionFactory<CListPluginParametersAction>;
using CPluginParameterValueToStringActionFactory =
    AppEngine::TCustomActionFactory<CPluginParameterValueToStringAction>;
using CPluginParameterStringToValueActionFactory =
    AppEngine::TCustomActionFactory<CPluginParameterStringToValueAction>;
using CLearnPluginParameterActionFactory = AppEngine::TCustomActionFactory<CLearnPluginParameterAction>;

// A strictly read integer attribute: the whole text, "true" 1, "false" 0, else fallback.
int StrictAttributeInt(const char* text, int fallback);

} // namespace Orlo::Audio::PluginHost
