#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/collections.h"
#include "core/data_stream.h"
#include "core/memory_data_object.h"
#include "core/named_objects_factory.h"
#include "core/type_info.h"
#include "datamodel/custom_property_info.h"
#include "datamodel/delay_load_handler.h"
#include "datamodel/param_capture.h"
#include "math/function.h"

// Test doubles for the value serializers, the dynamic object builder and the custom property
// files: values with a class id of their own, metadata that hands out arbitrary named items, and
// an incremental view of a memory data object.
namespace ValueSerializerDoubles {

using Orlo::DataModel::Objects::IDynamicPropertyValue;

// A function y = slope * x whose tag is not stored: a tag that survives a read shows that the
// read went into a copy of an existing object instead of a new one.
class CTaggedFunction final : public virtual Orlo::Math::IFunction
{
public:
    static constexpr const char* kClassId = "{5E0C7A4C-3D0B-4B1F-9C55-7F6E00A1B001}";

    explicit CTaggedFunction(double slope = 0, int tag = 0) : m_slope(slope), m_tag(tag) {}
    CTaggedFunction(const CTaggedFunction&) = default;

    int GetTag() const { return m_tag; }
    double GetSlope() const { return m_slope; }

    double Evaluate(double x) const override { return m_slope * x; }
    IFunction* Clone() const override { return new CTaggedFunction(*this); }
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteDouble("slope", m_slope);
    }
    bool DeSerializeFrom(Orlo::Serialization::IReadDataStream& stream) override
    {
        if (stream.ReadDouble("slope", &m_slope))
            return true;
        if (!stream.IsIncremental())
            m_slope = 0;
        return stream.IsIncremental();
    }

private:
    double m_slope;
    int m_tag;
};

// A loading job that delayed values share with their clones.
struct CLoadJob
{
    Orlo::Core::TIArgCommand<IDynamicPropertyValue*>* handler = nullptr;
    int connections = 0;
};

// A custom property value holding a number, stored as "number". With a job it reports that it is
// still loading and lets one handler connect to the job.
class CNumberValue final : public virtual IDynamicPropertyValue,
                           public virtual Orlo::DataModel::Objects::IDelayedLoadValue
{
public:
    static constexpr const char* kClassId = "{5E0C7A4C-3D0B-4B1F-9C55-7F6E00A1B002}";
    // Values made by the registry join this job when it is set.
    static inline std::shared_ptr<CLoadJob> s_jobForNewValues;

    explicit CNumberValue(int number = 0) : m_number(number), m_job(s_jobForNewValues) {}
    CNumberValue(int number, std::shared_ptr<CLoadJob> job) : m_number(number), m_job(std::move(job)) {}

    int GetNumber() const { return m_number; }

    void* GetInterface(const char* id) override
    {
        return const_cast<void*>(static_cast<const CNumberValue*>(this)->GetInterface(id));
    }
    const void* GetInterface(const char* id) const override
    {
        if (!id)
            return nullptr;
        if (std::strcmp(id, kClassId) == 0)
            return static_cast<const IDynamicPropertyValue*>(this);
        if (m_job && std::strcmp(id, IDelayedLoadValue::kInterfaceId) == 0)
            return static_cast<const IDelayedLoadValue*>(this);
        return nullptr;
    }
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteInt("number", m_number);
    }
    bool DeSerializeFrom(Orlo::Serialization::IReadDataStream& stream) override
    {
        if (stream.ReadInt("number", &m_number))
            return true;
        if (!stream.IsIncremental())
            m_number = 0;
        return stream.IsIncremental();
    }
    IDynamicPropertyValue* Clone() const override { return new CNumberValue(m_number, m_job); }
    bool IsEqual(const IDynamicPropertyValue& other) const override
    {
        const auto* number = dynamic_cast<const CNumberValue*>(
            static_cast<const IDynamicPropertyValue*>(other.GetInterface(kClassId)));
        return number && number->m_number == m_number;
    }

    // IDelayedLoadValue
    Orlo::Core::IDestroy*
    ConnectLoadHandler(Orlo::Core::TIArgCommand<IDynamicPropertyValue*>* handler) override
    {
        if (!m_job)
            return nullptr;
        m_job->handler = handler;
        ++m_job->connections;
        return new CConnection(m_job);
    }
    bool IsLoading() const override { return m_job != nullptr; }

private:
    class CConnection final : public virtual Orlo::Core::IDestroy
    {
    public:
        explicit CConnection(std::shared_ptr<CLoadJob> job) : m_job(std::move(job)) {}
        ~CConnection() override
        {
            m_job->handler = nullptr;
            --m_job->connections;
        }

    private:
        std::shared_ptr<CLoadJob> m_job;
    };

    int m_number;
    std::shared_ptr<CLoadJob> m_job;
};

// Metadata whose items are made on request by functions of the interface id, so that each test
// names the attributes and formats it needs. Items are plain heap objects the caller deletes.
class CItemsMetadata final : public Orlo::Runtime::IClonableNamedObjectsFactory
{
public:
    using Maker = std::function<void*(const char* interfaceId)>;

    CItemsMetadata() : m_items(std::make_shared<std::map<std::string, Maker>>()) {}

    void Add(const char* name, Maker maker) { (*m_items)[name] = std::move(maker); }

    // A number attribute ("is_reference", "persistent") answered as a read-only parameter.
    void AddNumber(const char* name, double value)
    {
        using IConstCaptureParam = Orlo::DataModel::Objects::IConstCaptureParam;
        Add(name, [value](const char* id) -> void* {
            if (std::strcmp(id, Orlo::Runtime::TInterfaceTraits<IConstCaptureParam>::kInterfaceId) != 0)
                return nullptr;
            auto* param = new Orlo::DataModel::Objects::CCaptureParam();
            param->GetEditableInfo().SetMin(-1e9);
            param->GetEditableInfo().SetMax(1e9);
            param->SetValue(value);
            return static_cast<IConstCaptureParam*>(param);
        });
    }

    std::vector<std::string>& Asked() { return *m_asked; }

    void* CreateObject(const char* name, const char* interfaceId,
                       Orlo::System::IThreadInvoker*) const override
    {
        if (!name || !interfaceId)
            return nullptr;
        m_asked->push_back(name);
        auto found = m_items->find(name);
        return found == m_items->end() ? nullptr : found->second(interfaceId);
    }
    // The callers delete items through the interface they asked for.
    bool DestroyObject(void*, const char*) const override { return false; }
    Orlo::Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        return nullptr;
    }
    IClonableNamedObjectsFactory* Clone() const override { return new CItemsMetadata(*this); }

private:
    CItemsMetadata(const CItemsMetadata& other)
        : INamedObjectsFactory(), IClonableNamedObjectsFactory(), m_items(other.m_items),
          m_asked(other.m_asked)
    {
    }

    std::shared_ptr<std::map<std::string, Maker>> m_items;
    std::shared_ptr<std::vector<std::string>> m_asked = std::make_shared<std::vector<std::string>>();
};

// A memory data object read as an incremental stream, nested objects included.
class CIncrementalView final : public virtual Orlo::Serialization::IReadDataStream
{
public:
    explicit CIncrementalView(Orlo::Serialization::CMemDataObject& data) : m_data(data) {}

    bool IsIncremental() const override { return true; }
    bool ReadObject(const char* name, Orlo::Serialization::IDeSerialize& target) override
    {
        const Orlo::Serialization::CDataBuffer* buffer = m_data.GetBuffer(name);
        if (!buffer || !buffer->GetObject())
            return false;
        CIncrementalView nested(const_cast<Orlo::Serialization::CMemDataObject&>(*buffer->GetObject()));
        return target.DeSerializeFrom(nested);
    }
    bool ReadData(const char* name, void** data, size_t* size) override
    {
        return m_data.ReadData(name, data, size);
    }
    bool ReadData(const char* name, void** data, int* size) override
    {
        return m_data.ReadData(name, data, size);
    }
    bool ReadString(const char* name, char** text) override { return m_data.ReadString(name, text); }
    bool ReadDouble(const char* name, double* value) override { return m_data.ReadDouble(name, value); }
    bool ReadFloat(const char* name, float* value) override { return m_data.ReadFloat(name, value); }
    bool ReadInt64(const char* name, int64_t* value) override { return m_data.ReadInt64(name, value); }
    bool ReadInt(const char* name, int32_t* value) override { return m_data.ReadInt(name, value); }
    bool ReadBool(const char* name, bool* value) override { return m_data.ReadBool(name, value); }
    bool ReadDataBuffer(const char* name, void* buffer, size_t* size) override
    {
        return m_data.ReadDataBuffer(name, buffer, size);
    }
    const Orlo::Containers::IConstNamedAttributes* GetContext() const override { return m_data.GetContext(); }

private:
    Orlo::Serialization::CMemDataObject& m_data;
};

} // namespace ValueSerializerDoubles
