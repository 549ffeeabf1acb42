/*
 * Writes a set of named attributes as a list of name and value objects, and reads such a list back
 * into a set. Both directions pass through a temporary vector of CNamedPair, which the list
 * serializer moves to or from the stream. CollectSorted fills that vector from a set in name
 * order, so a pair's position does not depend on how the set iterates.
 */
#include "core/named_attributes_serializer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/list_serializer.h"
#include "core/named_attributes.h"

namespace Orlo::Serialization {

namespace {

// One stored pair; an item object of the list.
class CNamedPair final : public virtual ISerializable
{
public:
    CNamedPair() = default;
    CNamedPair(std::string name, std::string value) : m_name(std::move(name)), m_value(std::move(value)) {}

    const std::string& GetName() const { return m_name; }
    const std::string& GetValue() const { return m_value; }

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        // Both writes run before the results are combined, so a failed name does not keep the
        // value from being written.
        const bool nameWritten = stream.WriteString("name", m_name.c_str());
        const bool valueWritten = stream.WriteString("value", m_value.c_str());
        return nameWritten && valueWritten;
    }

    // Each text that was read replaces its field; the other stays.
    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        const bool nameRead = ReadText(stream, "name", m_name);
        const bool valueRead = ReadText(stream, "value", m_value);
        // An incremental stream may leave out either text, so a missing one is no failure there
        // and the field keeps what it held.
        return (nameRead && valueRead) || stream.IsIncremental();
    }

private:
    static bool ReadText(IReadDataStream& stream, const char* key, std::string& field)
    {
        char* text = nullptr;
        if (!stream.ReadString(key, &text))
            return false;
        // Takes over the array ReadString handed out, so it is freed on return; a null text that
        // was read becomes empty.
        std::unique_ptr<char[]> owned(text);
        field = owned ? owned.get() : "";
        return true;
    }

    std::string m_name;
    std::string m_value;
};

std::vector<CNamedPair> CollectSorted(const Containers::IConstNamedAttributes* attributes)
{
    std::vector<CNamedPair> pairs;
    if (!attributes)
        return pairs;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(attributes->CreateNamesIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> values(attributes->CreateValuesIterator());
    if (names && values) {
        names->First();
        values->First();
        for (; !names->IsDone() && !values->IsDone(); names->Next(), values->Next()) {
            const char* name = names->GetValue();
            const char* value = values->GetValue();
            // The pair holds no null, so a name stored with a null value is written with an empty
            // text and comes back that way.
            pairs.emplace_back(name ? name : "", value ? value : "");
        }
    }
    // std::string compares as unsigned bytes, the order of strcmp.
    std::sort(pairs.begin(), pairs.end(),
              [](const CNamedPair& a, const CNamedPair& b) { return a.GetName() < b.GetName(); });
    return pairs;
}

} // namespace

CNamedAttributesSerializer::CNamedAttributesSerializer(const Containers::IConstNamedAttributes* attributes)
    : m_attributes(attributes)
{
}

bool CNamedAttributesSerializer::SerializeTo(IWriteDataStream& stream) const
{
    const std::vector<CNamedPair> pairs = CollectSorted(m_attributes);
    return stream.WriteObject("namedValues", TStdContainerSerializer<std::vector<CNamedPair>>(pairs, "item"));
}

CNamedAttributesDeSerializer::CNamedAttributesDeSerializer(Containers::INamedAttributes* attributes)
    : m_attributes(attributes)
{
}

bool CNamedAttributesDeSerializer::DeSerializeFrom(IReadDataStream& stream)
{
    if (!m_attributes)
        return false;
    const bool incremental = stream.IsIncremental();
    std::vector<CNamedPair> pairs;
    // Incremental items are matched by position, so the vector starts with the current pairs: with
    // b=2 and a=1 in the set, position 0 is a and position 1 is b.
    if (incremental)
        pairs = CollectSorted(m_attributes);
    TStdContainerDeSerializer<std::vector<CNamedPair>> reader(pairs, "item");
    const bool read = stream.ReadObject("namedValues", reader);
    // The pairs hold their own copies, so the set can be emptied here. After a failed incremental
    // read the loop below puts them back, and the result is still true.
    m_attributes->Clear();
    if (!read && !incremental)
        return false;
    // A repeated name keeps its last value and an empty name is not stored, so the set can end up
    // smaller than the list.
    for (const CNamedPair& pair : pairs)
        m_attributes->SetValue(pair.GetName().c_str(), pair.GetValue().c_str());
    return true;
}

} // namespace Orlo::Serialization
