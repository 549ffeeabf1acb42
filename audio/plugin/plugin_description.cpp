#include "audio/plugin/plugin_description.h"

#include <cstring>

namespace Orlo::Audio::Plugin {

void CGUIConnections::SetHostFormatName(const char* name)
{
    std::memset(m_hostFormatName, 0, sizeof(m_hostFormatName));
    if (name)
        std::strncpy(m_hostFormatName, name, kHostFormatNameSize - 1);
}

void CGUIConnections::CopyFrom(const IPluginGUIConnections* other)
{
    if (other == this)
        return;
    m_fields = other ? other->GetFields() : CGUIConnectionFields{};
    m_fields.productInfo = other ? other->GetProductInfo() : nullptr;
    m_fields.packageInfo = other ? other->GetPackageInfo() : nullptr;
    m_fields.ioDescription = other ? other->GetIODescription() : nullptr;
    m_fields.options = other ? other->GetOptions() : nullptr;
    m_fields.connectionContext = other ? other->GetConnectionContext() : nullptr;
    m_fields.mainThreadJob = other ? other->GetMainThreadJob() : nullptr;
    SetHostFormatName(other ? other->GetHostFormatName() : nullptr);
}

} // namespace Orlo::Audio::Plugin
