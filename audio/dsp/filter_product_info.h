#pragma once

#include <cstdint>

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
