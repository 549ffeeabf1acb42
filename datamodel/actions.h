#pragma once

#include <atomic>

#include "core/event_provider.h"
#include "core/value_holders.h"
#include "datamodel/object_info.h"

namespace Orlo::Graphics {
class I2DGraphics;
} // namespace Orlo::Graphics

namespace Orlo::DataModel::Objects {

// The description of an action: name, description text, metadata and an optional icon.
class IConstActionInfo : public virtual IConstObjectInfo
{
public:
    // May be null.
    virtual const Graphics::I2DGraphics* GetIcon() const = 0;
};

class IActionInfo : public virtual IConstActionInfo, public virtual IObjectInfo
{
public:
    // owned hands the icon over; the changed event is not notified.
    virtual void SetIcon(const Graphics::I2DGraphics* icon, bool owned) = 0;
};

// The action description of the skin model's actions. Not thread-safe, like CObjectInfo.
// Owned icons are deleted through the deleter that gui installs (the data model cannot see the
// drawing classes); without one an owned icon is handed to nobody.
class CActionInfo : public CObjectInfo, public virtual IActionInfo
{
public:
    using IconDeleter = void (*)(const Graphics::I2DGraphics* icon);

    explicit CActionInfo(const char* name = nullptr, const char* description = nullptr,
                         const Graphics::I2DGraphics* icon = nullptr, bool owned = false);
    CActionInfo(const CActionInfo&) = delete;
    CActionInfo& operator=(const CActionInfo&) = delete;
    ~CActionInfo() override;

    // Installed once at start-up by the library that defines the icons.
    static void SetIconDeleter(IconDeleter deleter);

    // IConstActionInfo
    const Graphics::I2DGraphics* GetIcon() const override { return m_icon; }

    // IActionInfo
    void SetIcon(const Graphics::I2DGraphics* icon, bool owned) override;

private:
    void ReleaseIcon();

    const Graphics::I2DGraphics* m_icon = nullptr;
    bool m_ownsIcon = false;
};

// A command with an enabled state, an executing state and a description: what menus, buttons
// and skin triggers run. Listeners of its events re-read the state.
class IConstAction : public virtual Core::IConstEnable, public virtual Core::ICommand
{
public:
    virtual bool IsExecuting() const = 0;
    virtual Core::IEventProvider* GetExecutingChangedEvent() = 0;
    virtual const IConstActionInfo* GetInfo() const = 0;
};

class IAction : public virtual IConstAction, public virtual Core::IEnable
{
};

} // namespace Orlo::DataModel::Objects
