#include "products/wah/product_info.h"

namespace Orlo::Audio::DSP {

CFilterProductInfo::CFilterProductInfo(const char* vendor, const char* name, const char* version,
                                       const char* legalNotice, const char* description, int32_t productType,
                                       const char* shortName)
    : CProductInfo(vendor, name, version, legalNotice, description), m_productType(productType)
{
    SetShortName(shortName);
}

CFilterProductInfo::CFilterProductInfo(const IConstFilterProductInfo& source)
    : CProductInfo(source), m_productType(source.GetProductType())
{
}

void CFilterProductInfo::CopyFrom(const IConstFilterProductInfo& source)
{
    m_productType = source.GetProductType();
    CProductInfo::CopyFrom(static_cast<const DataModel::Objects::IConstProductInfo&>(source));
}

void CFilterProductInfo::SetLegalNotice(const char* legalNotice)
{
    SetCopyright(legalNotice);
}

void CFilterProductInfo::SetProductType(int32_t productType)
{
    if (productType == m_productType)
        return;
    m_productType = productType;
    NotifyChanged();
}

const char* CFilterProductInfo::GetLegalNotice() const
{
    const char* notice = GetCopyright();
    return notice ? notice : "";
}

} // namespace Orlo::Audio::DSP

namespace Orlo::Audio::Plugin {

namespace {

constexpr const char* kLegalNotice = "Copyright Tarvo Audio. All rights reserved.";

// Static storage: built with the module, before any host call.
const DSP::CFilterProductInfo gProductInfo("Tarvo Audio", "Tarvo's Pellow Wah", "1.01", kLegalNotice, "", 6,
                                           "QV Pellow Wah");
const CPackageInfo gPackageInfo("Tarvo Audio", "Tarvo's Pellow Wah", "");

} // namespace

CPackageInfo::CPackageInfo(const char* vendorName, const char* productName, const char* subFolderName)
    : m_vendorName(vendorName), m_productName(productName), m_subFolderName(subFolderName)
{
}

void CPackageInfo::Assign(const IPackageInfo& other)
{
    m_vendorName = Core::CCharString(other.GetVendorName());
    m_productName = Core::CCharString(other.GetProductName());
    m_subFolderName = Core::CCharString(other.GetSubFolderName());
}

const DSP::IConstFilterProductInfo& GetProductInfo()
{
    return gProductInfo;
}

const IPackageInfo& GetPackageInfo()
{
    return gPackageInfo;
}

} // namespace Orlo::Audio::Plugin
