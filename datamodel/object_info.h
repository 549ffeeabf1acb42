#pragma once

#include <memory>

#include "core/event_provider.h"
#include "core/named_objects_factory.h"
#include "core/ownership.h"
#include "datamodel/position_mappers.h"
#include "datamodel/value_to_text.h"

namespace Orlo::DataModel {

// Name, description text and metadata of a model object, with an event that fires after any
// change (listeners re-read the description). Texts are never null: none reads as "".
class IConstObjectInfo
{
public:
    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const = 0;
    // Null when there is none. Readers ask it for named items and delete what they receive.
    virtual const Runtime::IClonableNamedObjectsFactory* GetMetadata() const = 0;
    // Const so that holders of a read-only description can listen to it.
    virtual Core::IEventProvider& GetChangedEvent() const = 0;
    virtual ~IConstObjectInfo() = default;
};

class IObjectInfo : public virtual IConstObjectInfo
{
public:
    virtual void SetName(const char* name) = 0;
    virtual void SetDescription(const char* description) = 0;
    // Stores a clone of metadata; null removes it.
    virtual void SetMetadata(const Runtime::IClonableNamedObjectsFactory* metadata) = 0;
    // Name, description and a clone of the metadata of other; notifies once.
    virtual void CopyFrom(const IConstObjectInfo* other) = 0;
};

// The standard description, embedded by value in capture objects and kept in vectors by filters.
// Texts are private copies; getters return them until the next change. Not thread-safe: it
// belongs to the thread of its owner, and notifies synchronously inside the setters.
class CObjectInfo : public virtual IObjectInfo
{
public:
    // Copies both texts (null stays none) and clones metadata when given.
    explicit CObjectInfo(const char* name = nullptr, const char* description = nullptr,
                         const Runtime::IClonableNamedObjectsFactory* metadata = nullptr);
    // Copies the stored texts (none stays none) and clones the metadata. Listeners stay behind.
    CObjectInfo(const CObjectInfo& other);
    // Copies GetName and GetDescription and clones GetMetadata.
    explicit CObjectInfo(const IConstObjectInfo& other);
    CObjectInfo& operator=(const CObjectInfo& other) { return Assign(other); }
    ~CObjectInfo() override;

    // Name and description of other; the metadata stays. Notifies once.
    virtual void CopyTextsFrom(const IConstObjectInfo& other);
    // CopyFrom through the object description interface.
    virtual CObjectInfo& Assign(const CObjectInfo& other);
    // Stored texts against other's texts, byte by byte; a text never set (none) equals no text
    // of a description, since those read as "". Metadata is not compared.
    virtual bool IsEqual(const IConstObjectInfo& other) const;

    // Keeps metadata itself instead of a clone; owned hands it over. Notifies.
    void AttachMetadata(const Runtime::IClonableNamedObjectsFactory* metadata, bool owned);
    // CopyFrom and SetMetadata without the notification, for derived descriptions that notify
    // once at the end of their own copy.
    void CopyFromSilently(const IConstObjectInfo* other);
    void SetMetadataSilently(const Runtime::IClonableNamedObjectsFactory* metadata);

    // IConstObjectInfo
    const char* GetName() const override;
    const char* GetDescription() const override;
    const Runtime::IClonableNamedObjectsFactory* GetMetadata() const override;
    Core::IEventProvider& GetChangedEvent() const override;

    // IObjectInfo
    void SetName(const char* name) override;
    void SetDescription(const char* description) override;
    void SetMetadata(const Runtime::IClonableNamedObjectsFactory* metadata) override;
    void CopyFrom(const IConstObjectInfo* other) override;

protected:
    void NotifyChanged() const { m_changedEvent.Notify(); }
    // Name and description of other without notifying.
    void CopyTextsSilently(const IConstObjectInfo& other);

private:
    mutable Core::CEventProvider m_changedEvent;
    std::unique_ptr<char[]> m_name;
    std::unique_ptr<char[]> m_description;
    Core::TOwnership<const Runtime::IClonableNamedObjectsFactory> m_metadata;
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

// Parameter types.
constexpr int kParamTypeBoolean = 0;
constexpr int kParamTypeDiscrete = 1;   // integers and enumerations
constexpr int kParamTypeContinuous = 2; // also any value other than 0 to 3
constexpr int kParamTypeTwoState = 3;   // treated like boolean

// What a double value needs to be shown and edited: type, unit, range, default, converter and
// position mapper. GetValueToText and GetPositionMapper are never null.
class IConstParamInfo : public virtual IConstObjectInfo
{
public:
    virtual int GetType() const = 0;
    virtual const char* GetUnit() const = 0;
    virtual IParamValueToText* GetValueToText() const = 0;
    virtual IParamPositionMapper* GetPositionMapper() const = 0;
    virtual double GetMin() const = 0;
    virtual double GetDefault() const = 0;
    virtual double GetMax() const = 0;
};

class IParamInfo : public virtual IConstParamInfo, public virtual IObjectInfo
{
public:
    using IObjectInfo::CopyFrom;

    virtual void SetType(int type) = 0;
    virtual void SetUnit(const char* unit) = 0;
    virtual void SetMin(double minimum) = 0;
    virtual void SetDefault(double value) = 0;
    virtual void SetMax(double maximum) = 0;
    // owned hands the converter over. Null installs the standard converter of the type.
    virtual void SetValueToText(IParamValueToText* converter, bool owned) = 0;
    // owned hands the mapper over. Null returns to the built-in linear mapper.
    virtual void SetPositionMapper(IParamPositionMapper* mapper, bool owned) = 0;
    // Everything of source, the metadata cloned, converter and mapper cloned; notifies once.
    virtual void CopyFrom(const IConstParamInfo* source) = 0;
};

// The parameter description. Holds a built-in linear mapper kept in step with type and range,
// used while no other mapper is installed. Not thread-safe, like CObjectInfo.
class CParamInfo : public CObjectInfo, public virtual IParamInfo
{
public:
    // A null converter gets "{value}" with "%.0f" (types 0, 1, 3) or "%.2f"; a null mapper
    // means the built-in mapper. converter and mapper are taken over.
    explicit CParamInfo(int type = kParamTypeContinuous, double minimum = 0, double maximum = 0,
                        double defaultValue = 0, const char* name = nullptr, const char* unit = nullptr,
                        const char* description = nullptr, IParamValueToText* converter = nullptr,
                        IParamPositionMapper* mapper = nullptr,
                        const Runtime::IClonableNamedObjectsFactory* metadata = nullptr);
    // Owns clones of other's converter and mapper (also when that is other's built-in mapper).
    CParamInfo(const CParamInfo& other);
    explicit CParamInfo(const IConstParamInfo& source);
    CParamInfo& operator=(const CParamInfo& other) { return Assign(other); }
    ~CParamInfo() override;

    using CObjectInfo::Assign;
    using CObjectInfo::CopyFrom;
    // Both run the IParamInfo CopyFrom; for vectors and containers.
    CParamInfo& Assign(const CParamInfo& other);
    void CopyFrom(const IConstParamInfo& source);

    // CopyFrom without touching the metadata. Notifies once.
    virtual void CopyParamFrom(const IConstParamInfo& source);

    // IConstParamInfo
    int GetType() const override { return m_type; }
    const char* GetUnit() const override;
    IParamValueToText* GetValueToText() const override { return m_valueToText.Get(); }
    IParamPositionMapper* GetPositionMapper() const override { return m_positionMapper.Get(); }
    double GetMin() const override { return m_min; }
    double GetDefault() const override { return m_default; }
    double GetMax() const override { return m_max; }

    // IParamInfo
    void SetType(int type) override;
    void SetUnit(const char* unit) override;
    void SetMin(double minimum) override;
    void SetDefault(double value) override;
    void SetMax(double maximum) override;
    void SetValueToText(IParamValueToText* converter, bool owned) override;
    void SetPositionMapper(IParamPositionMapper* mapper, bool owned) override;
    void CopyFrom(const IConstParamInfo* source) override;

private:
    // Steps shared by CopyFrom and CopyParamFrom after the object description part.
    void CopyParamPartSilently(const IConstParamInfo& source);
    void AdoptClonesOf(const IConstParamInfo& source);

    int m_type;
    std::unique_ptr<char[]> m_unit;
    double m_min;
    double m_max;
    double m_default;
    CLinearPositionMapper m_builtInMapper;
    Core::TOwnership<IParamValueToText> m_valueToText;
    Core::TOwnership<IParamPositionMapper> m_positionMapper;
};

// The converter a description installs when it is given none: "{value}" printed with "%.0f"
// for boolean, discrete and two-state types and "%.2f" otherwise. Owned by the caller.
IParamValueToText* CreateDefaultValueToText(int type);

} // namespace Orlo::DataModel::Objects
