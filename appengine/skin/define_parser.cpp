/*
 * Maps element names to private copies of attribute sets and uses them to turn a defined element
 * into its base type plus defaults. Define clears the name and passes through AddDefinition, which
 * validates and inserts. ApplyDefinition resolves one step only, so a base type that is itself
 * defined needs another call by the caller. CopyFrom and DeSerializeFrom insert into the map
 * directly, and there the definitions already present win.
 */
#include "appengine/skin/define_parser.h"

#include <vector>

#include "appengine/skin/named_record.h"
#include "core/message_log.h"
#include "core/named_attributes_serializer.h"
#include "core/text_utilities.h"

namespace Orlo::AppEngine {

namespace {

constexpr int kError = 0;
constexpr int kWarning = 1;

} // namespace

CDefineParser::CDefineParser(Core::IMessageLog* log) : m_log(log), m_definitions(16) {}

CDefineParser::~CDefineParser() = default;

void CDefineParser::Define(const char* name, const Containers::IConstNamedAttributes& attributes)
{
    // Has to come before AddDefinition, whose insert leaves an existing name untouched. The result
    // also tells whether a warning is due.
    const bool replaced = m_definitions.Erase(name);
    AddDefinition(name, attributes);
    if (replaced && m_log != nullptr) {
        Core::CCharString text(name);
        text.Append(
            ": this element has already been defined. The new definition overrides the previous one.");
        m_log->Log(kWarning, text.GetString(), 0);
    }
}

bool CDefineParser::AddDefinition(const char* name, const Containers::IConstNamedAttributes& attributes)
{
    if (name == nullptr)
        return false;
    const char* baseType = attributes.GetValue("base_type");
    const char* error = nullptr;
    // Both cases need a base type that leads elsewhere: an element based on its own name would
    // resolve to itself again.
    if (baseType == nullptr)
        error = ": invalid definition, the mandatory 'base_type' attribute is not defined";
    else if (CoreUtilities::StringsEqual(baseType, name))
        error = ": base_type cannot be the same as the defined element name.";
    if (error != nullptr) {
        if (m_log != nullptr) {
            Core::CCharString text(name);
            text.Append(error);
            m_log->Log(kError, text.GetString(), 0);
        }
        return false;
    }
    // An empty base_type is refused as well, but without a log entry.
    if (baseType[0] == '\0')
        return false;
    // Stores a copy, so the caller's set may go away afterwards. The result is false when the name
    // is already defined, and the stored definition then stays.
    return m_definitions.Insert(name, std::make_unique<Containers::CNamedAttributes>(attributes)).second;
}

// With "Knob" defined as base_type="Slider" size="10" color="red", an element with size="20" keeps
// its 20, gains color="red" and also base_type="Slider", and the call returns "Slider". The
// returned text lives only as long as the stored definition.
const char* CDefineParser::ApplyDefinition(const char* name, Containers::INamedAttributes& attributes) const
{
    auto found = m_definitions.Find(name);
    if (found == m_definitions.end())
        return nullptr;
    const Containers::CNamedAttributes& defaults = *found->second;
    // Collect first: the element's set may be the one iterated if a caller passes a definition.
    std::vector<std::pair<const char*, const char*>> missing;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(defaults.CreateNamesIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> values(defaults.CreateValuesIterator());
    // The two iterators advance together, so pairing a name with its value relies on both walking
    // the set in the same order.
    for (names->First(), values->First(); !names->IsDone() && !values->IsDone();
         names->Next(), values->Next()) {
        if (attributes.GetValue(names->GetValue()) == nullptr)
            missing.emplace_back(names->GetValue(), values->GetValue());
    }
    for (const auto& [attribute, value] : missing)
        attributes.SetValue(attribute, value);
    return defaults.GetValue("base_type");
}

const char* CDefineParser::GetBaseType(const char* name) const
{
    auto found = m_definitions.Find(name);
    return found == m_definitions.end() ? nullptr : found->second->GetValue("base_type");
}

bool CDefineParser::Undefine(const char* name)
{
    return m_definitions.Erase(name);
}

void CDefineParser::Clear()
{
    m_definitions.Clear();
}

void CDefineParser::CopyFrom(const CDefineParser& other)
{
    if (&other == this)
        return;
    for (const auto& [name, attributes] : other.m_definitions) {
        // Looked up first so that no attribute set is copied for a name that is already here.
        if (m_definitions.Find(name) == m_definitions.end())
            m_definitions.Insert(name, std::make_unique<Containers::CNamedAttributes>(*attributes));
    }
}

bool CDefineParser::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // The count goes first because reading uses it to know how many item keys to ask for.
    if (!stream.WriteInt("itemsCount", GetCount()))
        return false;
    int index = 0;
    for (const auto& [name, attributes] : m_definitions) {
        const Serialization::CNamedAttributesSerializer value(attributes.get());
        if (!stream.WriteObject(ItemKey(index++).GetString(), CNamedRecordWriter(name, value)))
            return false;
    }
    return true;
}

bool CDefineParser::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    int32_t count = 0;
    if (!stream.ReadInt("itemsCount", &count))
        return false;
    for (int index = 0; index < count; ++index) {
        auto attributes = std::make_unique<Containers::CNamedAttributes>();
        // Writes into the set that attributes owns, so the set may be moved into the map only
        // after ReadObject has filled it.
        Serialization::CNamedAttributesDeSerializer value(attributes.get());
        CNamedRecordReader item(value);
        // Items read before the failure stay in the map.
        if (!stream.ReadObject(ItemKey(index).GetString(), item))
            return false;
        // An item without a name is dropped and reading goes on; it does not make the load fail.
        if (!item.GetName().IsEmpty())
            m_definitions.Insert(item.GetName().GetString(), std::move(attributes));
    }
    return true;
}

} // namespace Orlo::AppEngine
