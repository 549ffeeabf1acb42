#pragma once

#include "core/locks.h"
#include "core/xml_data_object.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/custom_property_info.h"

namespace Orlo::Audio::DSP {
class IFilter;
} // namespace Orlo::Audio::DSP

namespace Orlo::Audio::Plugin {

// A filter's internal processing state as an XML document, saved and restored with the plug-in
// state as one custom-property value. Any thread that owns it.
class CDSPStatePropertyValue final : public virtual DataModel::Objects::IDynamicPropertyValue
{
public:
    static constexpr const char* kClassId = "{05F50BE1-02C8-48A6-9340-CF3D48BBF570}";
    // The document to write a state into (a write stream), and to read one from (a read stream).
    static constexpr const char* kWriteStreamId = "{CD005E7F-EAE4-446C-9C58-0792258FEE3A}";
    static constexpr const char* kReadStreamId = "{1DADCCFF-B8D2-4C7D-9AAD-952FAAA2269E}";

    CDSPStatePropertyValue();
    CDSPStatePropertyValue(const CDSPStatePropertyValue& other) = default;

    Serialization::CXmlDataObject& GetDocument() { return m_document; }

    // IDynamicObject: the two document streams; null for any other id.
    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;

    // ISerialize, IDeSerialize: the document as the text item "data".
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }

    // IDynamicPropertyValue: never equal, so every set counts as a change.
    IDynamicPropertyValue* Clone() const override;
    bool IsEqual(const IDynamicPropertyValue&) const override { return false; }

private:
    Serialization::CXmlDataObject m_document;
};

// The custom property through which the plug-in state reads and restores a filter's internal
// state: a read lets the filter write its state into the value first, a write hands the new
// document to the filter. The filter and the lock are borrowed and must outlive the property;
// every exchange with the filter runs under the lock.
class CDSPStateProperty final : public DataModel::Objects::CCaptureCustomProperty
{
public:
    CDSPStateProperty(DSP::IFilter* filter, Core::ILock* lock);

    // TCaptureObject
    const DataModel::Objects::IDynamicPropertyValue& ReadValue() const override;
    void WriteValue(const DataModel::Objects::IDynamicPropertyValue& value) override;

private:
    DSP::IFilter* m_filter;
    Core::ILock* m_filterLock;
};

} // namespace Orlo::Audio::Plugin
