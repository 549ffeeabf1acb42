#pragma once

#include <memory>

#include "audio/plugin/plugin_defines.h"
#include "audio/plugin/plugin_description.h"
#include "system/singleton_instance.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/data_stream.h"
#include "core/locks.h"
#include "core/value_holders.h"
#include "system/message_loop.h"

namespace Orlo::AppEngine {
class CSkinModel;
class ISkinModel;
} // namespace Orlo::AppEngine

namespace Orlo::System {
class IPerformanceCounter;
} // namespace Orlo::System

namespace Orlo::Audio::Plugin {

// The non-visual model of one instance and the shared and global models of the process.
class IAudioPluginModel
{
public:
    virtual AppEngine::ISkinModel* GetModel() = 0;
    virtual const AppEngine::ISkinModel* GetModel() const = 0;
    virtual AppEngine::ISkinModel* GetSharedModel() = 0;
    virtual const AppEngine::ISkinModel* GetSharedModel() const = 0;
    virtual AppEngine::ISkinModel* GetGlobalModel() = 0;
    virtual const AppEngine::ISkinModel* GetGlobalModel() const = 0;
    // Persistent and tracked changes of the model or the shared model; fire on the model thread.
    virtual Core::IEventProvider* GetModelChangeEvent() = 0;
    virtual Core::IEventProvider* GetModelSecondChangeEvent() = 0;
    virtual ~IAudioPluginModel() = default;
};

// A name the global model's state file may take: letters, digits, '.', '_' and '-', not
// starting with '.', 1 to 100 bytes.
bool IsSafeStateFileName(const char* name);

// Loads the instance's model ("model.model"), the shared model and the global model of the
// data folder when it is connected, and unloads them when it is disconnected. The shared and
// global models are loaded once per process and kept in a cache while an instance uses them;
// the global model's state persists in the per-user settings folder. Every operation on the
// models runs on one message-loop thread that all plug-in models of the process share; callers
// on any other thread wait for it. Do not call from inside a model command.
class CAudioPluginModel : public virtual IAudioPluginModel,
                          public virtual Core::IEnable,
                          public virtual Serialization::ISerializable
{
public:
    explicit CAudioPluginModel(ModelCallback callback = {});
    CAudioPluginModel(const CAudioPluginModel&) = delete;
    CAudioPluginModel& operator=(const CAudioPluginModel&) = delete;
    ~CAudioPluginModel() override;

    // A copy of the record (views only) and every model whose file exists and loads without an
    // error; null unloads the model, the shared model and the global model and clears the copy.
    void Connect(const IPluginGUIConnections* connections);
    // The instance's model and the shared model go; the global model stays until Connect(null).
    void UnloadModelAndSharedModel();

    // The files read; "" when the record holds no data paths.
    virtual void GetModelFile(Core::CCharString& path) const;
    virtual void GetSharedModelFile(Core::CCharString& path) const;
    virtual void GetGlobalModelFile(Core::CCharString& path) const;
    const CGUIConnections& GetConnections() const { return m_connections; }

    // IAudioPluginModel
    AppEngine::ISkinModel* GetModel() override;
    const AppEngine::ISkinModel* GetModel() const override;
    AppEngine::ISkinModel* GetSharedModel() override;
    const AppEngine::ISkinModel* GetSharedModel() const override;
    AppEngine::ISkinModel* GetGlobalModel() override;
    const AppEngine::ISkinModel* GetGlobalModel() const override;
    Core::IEventProvider* GetModelChangeEvent() override { return &m_changeEvent; }
    Core::IEventProvider* GetModelSecondChangeEvent() override { return &m_secondChangeEvent; }

    // IEnable: the model's enabled state, on the model thread; true without a model.
    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override;
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }

    // ISerializable: the model's state under its name ("model" without one); nothing without a
    // model. Both succeed whatever happens inside.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    // The counter that times the model thread's timers when it is created next (null: the
    // system's). Tests freeze it. Borrowed; must outlive the thread.
    static void SetModelLoopCounter(const System::IPerformanceCounter* counter);
    // The model thread, or null when no plug-in model holds it.
    static System::CMessageLoopThread* PeekModelLoop();
    // Shared and global models in the process cache (tests).
    static int GetCachedModelCount();

private:
    using CModelLoop = Core::TSingletonInstance<System::CMessageLoopThread, CAudioPluginModel, System::CCriticalSection>;

    static System::CMessageLoopThread* CreateModelLoop();
    System::CMessageLoopThread* Loop() const;
    // Runs function on the model thread and waits.
    template <class F> void RunOnModelThread(F function) const;
    void LoadCachedModel(bool global);
    void LoadModel();
    void UnloadCachedModel(bool global);
    void UnloadModel();
    // Runs on the model thread.
    AppEngine::CSkinModel* LoadCached(const Core::CCharString& path, bool global);
    void FireChange() { m_changeEvent.Notify(); }
    void FireSecondChange() { m_secondChangeEvent.Notify(); }
    void FireEnableChanged() { m_enableChangedEvent.Notify(); }

    CGUIConnections m_connections;
    AppEngine::CSkinModel* m_model = nullptr;
    AppEngine::CSkinModel* m_sharedModel = nullptr;
    AppEngine::CSkinModel* m_globalModel = nullptr;
    Core::CCharString m_modelPath;
    Core::CCharString m_sharedModelPath;
    Core::CCharString m_globalModelPath;
    // Other threads subscribe while the model thread fires.
    System::CMTEventProvider m_changeEvent;
    System::CMTEventProvider m_secondChangeEvent;
    System::CMTEventProvider m_enableChangedEvent;
    Core::TCommand<CAudioPluginModel> m_changeCommand{this, &CAudioPluginModel::FireChange};
    Core::TCommand<CAudioPluginModel> m_secondChangeCommand{this, &CAudioPluginModel::FireSecondChange};
    Core::TCommand<CAudioPluginModel> m_enableChangedCommand{this, &CAudioPluginModel::FireEnableChanged};
    ModelCallback m_callback;
    mutable CModelLoop m_loop;
};

} // namespace Orlo::Audio::Plugin
