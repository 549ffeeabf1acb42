/*
 * Keeps an action's icon with its ownership flag, and deletes an owned icon through one
 * process-wide function when it is replaced or its info destroyed.
 */
#include "datamodel/actions.h"

namespace Orlo::DataModel::Objects {

namespace {

std::atomic<CActionInfo::IconDeleter> g_iconDeleter{nullptr};

} // namespace

CActionInfo::CActionInfo(const char* name, const char* description, const Graphics::I2DGraphics* icon,
                         bool owned)
    : CObjectInfo(name, description), m_icon(icon), m_ownsIcon(owned && icon)
{
}

CActionInfo::~CActionInfo()
{
    ReleaseIcon();
}

void CActionInfo::SetIconDeleter(IconDeleter deleter)
{
    g_iconDeleter.store(deleter);
}

void CActionInfo::SetIcon(const Graphics::I2DGraphics* icon, bool owned)
{
    // Setting the same icon again must not delete it; only the ownership flag is then updated.
    if (icon != m_icon)
        ReleaseIcon();
    m_icon = icon;
    m_ownsIcon = owned && icon;
}

void CActionInfo::ReleaseIcon()
{
    const IconDeleter deleter = g_iconDeleter.load();
    if (m_ownsIcon && deleter)
        deleter(m_icon);
    m_icon = nullptr;
    m_ownsIcon = false;
}

} // namespace Orlo::DataModel::Objects
