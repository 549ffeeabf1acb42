#include "audio/dsp/filter_product_info.h"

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
    // Assigned directly, so SetProductType's comparison and its NotifyChanged do not run for this
    // step.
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
