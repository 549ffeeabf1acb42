#pragma once

#include "core/object_dictionary.h"
#include "core/ref_count.h"

namespace Orlo::Audio::Plugin {
class IAudioPlugin;
} // namespace Orlo::Audio::Plugin

// A hosted plug-in kept alive across a call that runs the skin's listeners: a write of a skin
// object (a trigger on it may reset or replace the slot, letting the plug-in go), a modal loop, a
// call into the plug-in whose events reach the skin. What was found before the call stays valid,
// and IsStill says whether the slot still holds that plug-in, so work that belongs to it is
// skipped once it has gone. Model thread only.
namespace Orlo::Audio::PluginHost {

using PluginHolder = Core::IRefCountItem<Plugin::IAudioPlugin*>;

// The plug-in holder of a property's hosted value, or null (no property, no hosted value).
PluginHolder* HolderOf(const Runtime::IConstCaptureCustomPropertyObject* property);

class CHeldPlugin final
{
public:
    // holder may be null: nothing is held, and Get answers null.
    explicit CHeldPlugin(PluginHolder* holder) : m_holder(holder)
    {
        if (m_holder)
            m_holder->AddRef();
    }
    explicit CHeldPlugin(const Runtime::IConstCaptureCustomPropertyObject* property)
        : CHeldPlugin(HolderOf(property))
    {
    }
    CHeldPlugin(const CHeldPlugin&) = delete;
    CHeldPlugin& operator=(const CHeldPlugin&) = delete;
    ~CHeldPlugin()
    {
        if (m_holder)
            m_holder->Release();
    }

    PluginHolder* GetHolder() const { return m_holder; }
    Plugin::IAudioPlugin* Get() const { return m_holder ? m_holder->Get() : nullptr; }
    // Whether a plug-in is held and holder (what the slot holds now) is the same one.
    bool IsStill(const PluginHolder* holder) const { return m_holder && holder == m_holder; }
    bool IsStill(const Runtime::IConstCaptureCustomPropertyObject* property) const
    {
        return IsStill(HolderOf(property));
    }

private:
    PluginHolder* m_holder;
};

} // namespace Orlo::Audio::PluginHost
