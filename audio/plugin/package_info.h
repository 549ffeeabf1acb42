#pragma once

#include "core/char_string.h"

namespace Orlo::Audio::Plugin {

// The installed package: the plug-in framework derives its per-user folders from it. Defined
// here in full, so that a product library can state its package without linking the framework.
class IPackageInfo
{
public:
    virtual const char* GetVendorName() const = 0;
    virtual const char* GetProductName() const = 0;
    virtual const char* GetSubFolderName() const = 0;
    virtual ~IPackageInfo() = default;
};

class CPackageInfo final : public IPackageInfo
{
public:
    CPackageInfo(const char* vendorName, const char* productName, const char* subFolderName)
        : m_vendorName(vendorName), m_productName(productName), m_subFolderName(subFolderName)
    {
    }
    void Assign(const IPackageInfo& other)
    {
        m_vendorName = Core::CCharString(other.GetVendorName());
        m_productName = Core::CCharString(other.GetProductName());
        m_subFolderName = Core::CCharString(other.GetSubFolderName());
    }

    const char* GetVendorName() const override { return m_vendorName.GetString(); }
    const char* GetProductName() const override { return m_productName.GetString(); }
    const char* GetSubFolderName() const override { return m_subFolderName.GetString(); }

private:
    Core::CCharString m_vendorName;
    Core::CCharString m_productName;
    Core::CCharString m_subFolderName;
};

} // namespace Orlo::Audio::Plugin
