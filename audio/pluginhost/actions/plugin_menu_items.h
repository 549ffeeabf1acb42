#pragma once

#include <functional>
#include <utility>

#include "audio/pluginhost/plugin_property_value.h"
#include "core/type_info.h"
#include "datamodel/actions.h"
#include "gui/menus.h"

// What the plug-in menu's files share: its items and the hosted view of a property value.
namespace Orlo::Audio::PluginHost {

// A menu item: a named command, always enabled.
class CMenuAction final : public DataModel::Objects::IConstAction
{
public:
    CMenuAction(const char* name, std::function<void()> run) : m_info(name), m_run(std::move(run)) {}

    void Execute() override
    {
        if (m_run)
            m_run();
    }
    bool IsEnabled() const override { return true; }
    Core::IEventProvider* GetEnableChangedEvent() override { return nullptr; }
    bool IsExecuting() const override { return false; }
    Core::IEventProvider* GetExecutingChangedEvent() override { return nullptr; }
    const DataModel::Objects::IConstActionInfo* GetInfo() const override { return &m_info; }

private:
    DataModel::Objects::CActionInfo m_info;
    std::function<void()> m_run;
};

// Adds an owned item running run; returns its index.
inline int AddItem(GUI::IMenu& menu, const char* name, std::function<void()> run, bool enabled = true,
                   bool checked = false)
{
    const int index = menu.AddItem(new CMenuAction(name, std::move(run)), true, nullptr);
    if (!enabled)
        menu.SetItemEnabled(index, false);
    if (checked)
        menu.SetItemChecked(index, true);
    return index;
}

// The value as a hosted plug-in value, or null.
inline IAudioPluginPropertyValue* AsHosted(DataModel::Objects::IDynamicPropertyValue* value)
{
    return value ? static_cast<IAudioPluginPropertyValue*>(value->GetInterface(
                       Runtime::TInterfaceTraits<IAudioPluginPropertyValue>::kInterfaceId))
                 : nullptr;
}

inline const IAudioPluginPropertyValue* AsHosted(const DataModel::Objects::IDynamicPropertyValue* value)
{
    return AsHosted(const_cast<DataModel::Objects::IDynamicPropertyValue*>(value));
}

// Lists longer than this are cut in menus; longer than a page they go into groups.
constexpr int kMaxMenuListItems = 8000;
constexpr int kMenuPageSize = 20;

} // namespace Orlo::Audio::PluginHost
