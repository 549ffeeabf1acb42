#pragma once

#include "core/char_string.h"
#include "core/data_stream.h"

// A named item of a keyed list: "name" (text) then "value" (the item's own record). The
// definition store and the templates map write their entries this way.
namespace Orlo::AppEngine {

class CNamedRecordWriter final : public virtual Serialization::ISerialize
{
public:
    // Both borrowed for the write.
    CNamedRecordWriter(const char* name, const Serialization::ISerialize& value)
        : m_name(name), m_value(value)
    {
    }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        const bool name = stream.WriteString("name", m_name);
        return stream.WriteObject("value", m_value) && name;
    }

private:
    const char* m_name;
    const Serialization::ISerialize& m_value;
};

class CNamedRecordReader final : public virtual Serialization::IDeSerialize
{
public:
    // value is borrowed for the read.
    explicit CNamedRecordReader(Serialization::IDeSerialize& value) : m_value(value) {}

    // Both parts read, or the stream is incremental.
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        char* text = nullptr;
        const bool name = stream.ReadString("name", &text);
        m_name.Adopt(text);
        const bool value = stream.ReadObject("value", m_value);
        return (name && value) || stream.IsIncremental();
    }

    const Core::CCharString& GetName() const { return m_name; }

private:
    Core::CCharString m_name;
    Serialization::IDeSerialize& m_value;
};

// "item" followed by the index in decimal.
inline Core::CCharString ItemKey(int index)
{
    Core::CCharString key;
    key.Format("item%d", index);
    return key;
}

} // namespace Orlo::AppEngine
