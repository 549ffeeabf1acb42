#pragma once

#include <memory>

#include "core/char_string.h"
#include "datamodel/object_info.h"

namespace Orlo::DataModel::Objects {

// Which software product something is: name and comment (the object description), vendor,
// short name, version and copyright. The plug-in's own description answers it for the host's
// class factory; the about dialog shows a copy.
class IConstProductInfo : public virtual IConstObjectInfo
{
public:
    virtual const char* GetVendor() const = 0;
    // The name when no short name is set.
    virtual const char* GetShortName() const = 0;
    // May be null (no version set).
    virtual const char* GetVersion() const = 0;
    // May be null (no copyright set).
    virtual const char* GetCopyright() const = 0;
    // The maker's web pages for the product's updates and for its skins; "" when it has none.
    virtual const char* GetUpdatesAddress() const { return ""; }
    virtual const char* GetSkinsAddress() const { return ""; }
};

// The standard, changeable product description. Not thread-safe, like every description.
class CProductInfo : public CObjectInfo, public virtual IConstProductInfo
{
public:
    // Null version or copyright stores none; the short name starts empty.
    CProductInfo(const char* vendor, const char* name, const char* version, const char* copyright,
                 const char* description);
    // Takes the source's short name as it answers it, so a source without one gives its name.
    explicit CProductInfo(const IConstProductInfo& source);
    CProductInfo(const CProductInfo& other);
    CProductInfo& operator=(const CProductInfo& other);
    ~CProductInfo() override;

    // Store a copy (null: none) and notify, on every call.
    void SetVersion(const char* version);
    void SetCopyright(const char* copyright);
    // Store a copy and notify when the text changes.
    void SetVendor(const char* vendor);
    void SetShortName(const char* shortName);
    // Null stores "".
    void SetUpdatesAddress(const char* address) { m_updatesAddress = address ? address : ""; }
    void SetSkinsAddress(const char* address) { m_skinsAddress = address ? address : ""; }

    using CObjectInfo::CopyFrom;
    // Copies field by field through the setters: listeners run once per step that notifies
    // (version and copyright always do) and once more at the end, the earlier runs seeing a
    // partly updated description.
    void CopyFrom(const IConstProductInfo& source);

    // IConstProductInfo
    const char* GetVendor() const override { return m_vendor.GetString(); }
    const char* GetShortName() const override;
    const char* GetVersion() const override { return m_version.get(); }
    const char* GetCopyright() const override { return m_copyright.get(); }
    const char* GetUpdatesAddress() const override { return m_updatesAddress.GetString(); }
    const char* GetSkinsAddress() const override { return m_skinsAddress.GetString(); }

private:
    Core::CCharString m_vendor;
    std::unique_ptr<char[]> m_version;
    std::unique_ptr<char[]> m_copyright;
    Core::CCharString m_shortName;
    Core::CCharString m_updatesAddress;
    Core::CCharString m_skinsAddress;
};

} // namespace Orlo::DataModel::Objects
