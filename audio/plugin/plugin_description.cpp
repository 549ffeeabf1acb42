/*
 * Fills a connection record, cutting the host format name to its buffer and taking another
 * record's sources pointer by pointer, without owning them.
 */
#include "audio/plugin/plugin_description.h"

#include <cstring>

namespace Orlo::Audio::Plugin {

void CGUIConnections::SetHostFormatName(const char* name)
{
    // Zeroing the whole buffer keeps its last byte zero, so the name ends even when strncpy copies
    // all it may.
    std::memset(m_hostFormatName, 0, sizeof(m_hostFormatName));
    if (name)
        std::strncpy(m_hostFormatName, name, kHostFormatNameSize - 1);
}

void CGUIConnections::CopyFrom(const IPluginGUIConnections* other)
{
    // A self-copy would zero the name before reading it.
    if (other == this)
        return;
    m_productInfo = other ? other->GetProductInfo() : nullptr;
    m_packageInfo = other ? other->GetPackageInfo() : nullptr;
    m_ioDescription = other ? other->GetIODescription() : nullptr;
    m_options = other ? other->GetOptions() : nullptr;
    m_connectionContext = other ? other->GetConnectionContext() : nullptr;
    m_mainThreadJob = other ? other->GetMainThreadJob() : nullptr;
    SetHostFormatName(other ? other->GetHostFormatName() : nullptr);
    m_objects = other ? other->GetObjects() : CObjectConnections{};
}

} // namespace Orlo::Audio::Plugin
