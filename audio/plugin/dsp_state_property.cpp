/*
 * Moves a filter's internal state between the filter and an XML document that can be saved as
 * text. On a read, the property has the filter update its state and serialises that into the held
 * value's document. On a write, it feeds the incoming document to the filter, has the filter apply
 * it, then stores the value. The property finds the document through the value's two stream ids,
 * so both sides must agree on them.
 */
#include "audio/plugin/dsp_state_property.h"

#include <cstring>
#include <memory>

#include "audio/dsp/filter.h"
#include "core/object_registry.h"

namespace Orlo::Audio::Plugin {

ORLO_REGISTER_FACTORY(CDSPStatePropertyValue, DataModel::Objects::IDynamicPropertyValue);

CDSPStatePropertyValue::CDSPStatePropertyValue() : m_document("Root") {}

void* CDSPStatePropertyValue::GetInterface(const char* interfaceId)
{
    // The cast to const selects the other overload; without it this call would recurse forever.
    return const_cast<void*>(static_cast<const CDSPStatePropertyValue*>(this)->GetInterface(interfaceId));
}

const void* CDSPStatePropertyValue::GetInterface(const char* interfaceId) const
{
    if (!interfaceId)
        return nullptr;
    // The pointer is converted to the stream interface before it becomes void*, because callers
    // cast it straight back to that interface and a base may lie at a different address.
    if (std::strcmp(interfaceId, kWriteStreamId) == 0)
        return static_cast<const Serialization::IWriteDataStream*>(&m_document);
    if (std::strcmp(interfaceId, kReadStreamId) == 0)
        return static_cast<const Serialization::IReadDataStream*>(&m_document);
    return nullptr;
}

bool CDSPStatePropertyValue::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    char* text = nullptr;
    const bool rendered = m_document.ToString(&text);
    std::unique_ptr<char[]> owned(text);
    // A document that cannot be rendered is stored as "", and the result then reports only whether
    // the write succeeded.
    return stream.WriteString("data", rendered && text ? text : "");
}

bool CDSPStatePropertyValue::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    char* text = nullptr;
    if (!stream.ReadString("data", &text)) {
        // An incremental read may omit the item, which keeps the current document; a full read
        // resets it to an empty root and fails.
        if (stream.IsIncremental())
            return true;
        m_document.Parse("<Root/>");
        return false;
    }
    std::unique_ptr<char[]> owned(text);
    // Parse replaces the document: text that is not XML leaves it without content.
    if (m_document.Parse(text ? text : ""))
        return true;
    return stream.IsIncremental();
}

DataModel::Objects::IDynamicPropertyValue* CDSPStatePropertyValue::Clone() const
{
    return new CDSPStatePropertyValue(*this);
}

CDSPStateProperty::CDSPStateProperty(DSP::IFilter* filter, Core::ILock* lock)
    : m_filter(filter), m_filterLock(lock)
{
    Core::CScopedLock guard(m_filterLock);
    // The holder needs a value of this type from the start, since ReadValue fills the held
    // document instead of creating one.
    GetHolder().SetValue(CDSPStatePropertyValue());
}

const DataModel::Objects::IDynamicPropertyValue& CDSPStateProperty::ReadValue() const
{
    Core::CScopedLock guard(m_filterLock);
    const DataModel::Objects::IDynamicPropertyValue& value = GetHolder().GetValue();
    Serialization::ISerializable* state = m_filter ? m_filter->GetInternalDSPState() : nullptr;
    // The held value is this property's own copy: the read refreshes its document in place.
    auto* stream = static_cast<Serialization::IWriteDataStream*>(
        const_cast<DataModel::Objects::IDynamicPropertyValue&>(value).GetInterface(
            CDSPStatePropertyValue::kWriteStreamId));
    if (state && stream) {
        // The filter must refresh its state object first, or the document would receive what the
        // object held before.
        m_filter->UpdateInternalDSPState();
        state->SerializeTo(*stream);
    }
    return value;
}

void CDSPStateProperty::WriteValue(const DataModel::Objects::IDynamicPropertyValue& value)
{
    Core::CScopedLock guard(m_filterLock);
    Serialization::ISerializable* state = m_filter ? m_filter->GetInternalDSPState() : nullptr;
    auto* stream = static_cast<Serialization::IReadDataStream*>(
        const_cast<DataModel::Objects::IDynamicPropertyValue&>(value).GetInterface(
            CDSPStatePropertyValue::kReadStreamId));
    if (state && stream) {
        // The state object is filled before the filter is told to apply it; the reverse order
        // would apply the previous contents.
        state->DeSerializeFrom(*stream);
        m_filter->ApplyInternalDSPState();
    }
    // Runs even without a filter or state, so a later read can still return the value.
    GetHolder().SetValue(value);
}

} // namespace Orlo::Audio::Plugin
