#include "audio/plugin/global_settings.h"

#include <atomic>

namespace Orlo::Audio::Plugin {

namespace {

class CStaticSettings final : public IStaticSettings
{
public:
    void
    InitGlobalDefaults(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& inputs,
                       const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& outputs) override
    {
        std::lock_guard<std::mutex> guard(m_initLock);
        if (m_initCount.load() > 0)
            return;
        m_settings.InitDefaults(inputs, outputs);
        m_initCount.store(1);
    }
    CAudioPluginDefaultSettings& GetDefaultSettings() override { return m_settings; }
    int GetInitCount() const override { return m_initCount.load(); }

private:
    std::mutex m_initLock;
    std::atomic<int> m_initCount{0};
    CAudioPluginDefaultSettings m_settings;
};

} // namespace

void CAudioPluginDefaultSettings::InitDefaults(
    const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& inputs,
    const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& outputs)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_inputSettings.GetVector().SetSize(inputs.GetCount(), true);
    m_outputSettings.GetVector().SetSize(outputs.GetCount(), true);
}

void CAudioPluginDefaultSettings::SetDefaultOutputRefreshRate(double rate)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_defaultOutputRefreshRate = rate;
}

double CAudioPluginDefaultSettings::GetDefaultOutputRefreshRate() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_defaultOutputRefreshRate;
}

void CAudioPluginDefaultSettings::CopyInputCCSettingsTo(Containers::IVector<IMIDICCSetting>& settings) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CMIDIController::CopySettings(m_inputSettings, settings);
}

void CAudioPluginDefaultSettings::CopyOutputCCSettingsTo(Containers::IVector<IMIDICCSetting>& settings) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CMIDIController::CopySettings(m_outputSettings, settings);
}

void CAudioPluginDefaultSettings::SetInputCCSettings(const Containers::IVector<IMIDICCSetting>& settings)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        CMIDIController::CopySettings(settings, m_inputSettings);
    }
    m_inputCCChanged.Notify();
}

void CAudioPluginDefaultSettings::SetOutputCCSettings(const Containers::IVector<IMIDICCSetting>& settings)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        CMIDIController::CopySettings(settings, m_outputSettings);
    }
    m_outputCCChanged.Notify();
}

IStaticSettings& GetStaticSettings(const IPackageInfo*)
{
    static CStaticSettings settings;
    return settings;
}

} // namespace Orlo::Audio::Plugin
