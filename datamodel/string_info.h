#pragma once

#include <memory>

#include "datamodel/object_info.h"

namespace Orlo::DataModel::Objects {

// Description of a string model object: the object description plus a default text.
class IConstStringInfo : public virtual IConstObjectInfo
{
public:
    // Never null: none reads as "".
    virtual const char* GetDefault() const = 0;
};

class IStringInfo : public virtual IConstStringInfo, public virtual IObjectInfo
{
public:
    using IObjectInfo::CopyFrom;

    // Stores a copy (null: none) and notifies.
    virtual void SetDefault(const char* text) = 0;
    // Name, description, a clone of the metadata and the default text; notifies once.
    virtual void CopyFrom(const IConstStringInfo* source) = 0;
};

// The standard string description. Not thread-safe, like every description.
class CStringInfo : public CObjectInfo, public virtual IStringInfo
{
public:
    explicit CStringInfo(const char* name = nullptr, const char* description = nullptr,
                         const char* defaultText = nullptr,
                         const Runtime::IClonableNamedObjectsFactory* metadata = nullptr);
    CStringInfo(const CStringInfo& other);
    CStringInfo& operator=(const CStringInfo& other);
    ~CStringInfo() override;

    using CObjectInfo::CopyFrom;
    void CopyFrom(const IConstStringInfo& source);

    // IConstStringInfo
    const char* GetDefault() const override;

    // IStringInfo
    void SetDefault(const char* text) override;
    void CopyFrom(const IConstStringInfo* source) override;

private:
    std::unique_ptr<char[]> m_default;
};

} // namespace Orlo::DataModel::Objects
