#pragma once

#include <cstdint>

#include "core/char_string.h"
#include "datamodel/product_description.h"

namespace Orlo::Audio::DSP {

// A product or filter description with its category code, from which the VST 3 adapter takes
// the class sub-category (6 is "Fx|Filter").
class IConstFilterProductInfo : public virtual DataModel::Objects::IConstProductInfo
{
public:
    // The maker's notice of rights; "" when none.
    virtual const char* GetLegalNotice() const = 0;
    virtual int32_t GetProductType() const = 0;
};

// The standard filter product description. Built once and then only read, from any thread.
class CFilterProductInfo final : public DataModel::Objects::CProductInfo,
                                 public virtual IConstFilterProductInfo
{
public:
    CFilterProductInfo(const char* vendor, const char* name, const char* version, const char* legalNotice,
                       const char* description, int32_t productType, const char* shortName);
    // Takes the source's short name as it answers it, so an empty one becomes the source's name.
    explicit CFilterProductInfo(const IConstFilterProductInfo& source);

    void CopyFrom(const IConstFilterProductInfo& source);
    void SetLegalNotice(const char* legalNotice);
    // Notifies only when the type changes.
    void SetProductType(int32_t productType);

    // IConstFilterProductInfo
    const char* GetLegalNotice() const override;
    int32_t GetProductType() const override { return m_productType; }

private:
    int32_t m_productType;
};

} // namespace Orlo::Audio::DSP

namespace Orlo::Audio::Plugin {

// The installed package: the plug-in framework derives its per-user folders from it.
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
    CPackageInfo(const char* vendorName, const char* productName, const char* subFolderName);
    void Assign(const IPackageInfo& other);

    const char* GetVendorName() const override { return m_vendorName.GetString(); }
    const char* GetProductName() const override { return m_productName.GetString(); }
    const char* GetSubFolderName() const override { return m_subFolderName.GetString(); }

private:
    Core::CCharString m_vendorName;
    Core::CCharString m_productName;
    Core::CCharString m_subFolderName;
};

// The module's descriptions of the plug-in, built when the module loads; never null.
const DSP::IConstFilterProductInfo& GetProductInfo();
const IPackageInfo& GetPackageInfo();

} // namespace Orlo::Audio::Plugin
