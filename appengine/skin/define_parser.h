#pragma once

#include <memory>

#include "core/data_stream.h"
#include "core/named_attributes.h"
#include "core/string_hash.h"

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::AppEngine {

// The element definitions of one parse context: a new element name standing for its
// "base_type" element with default attributes. Belongs to the thread of its parser.
class CDefineParser : public virtual Serialization::ISerializable
{
public:
    // log is borrowed and may be null (nothing is reported then).
    explicit CDefineParser(Core::IMessageLog* log);
    CDefineParser(const CDefineParser&) = delete;
    CDefineParser& operator=(const CDefineParser&) = delete;
    ~CDefineParser() override;

    // DEFINE: replaces an existing definition of the name (with a warning after whatever
    // AddDefinition reported).
    virtual void Define(const char* name, const Containers::IConstNamedAttributes& attributes);
    // Validates and stores one definition; never replaces one.
    virtual bool AddDefinition(const char* name, const Containers::IConstNamedAttributes& attributes);

    // Null when the name is not defined; otherwise merges the defaults the element lacks into
    // attributes and returns the base type (owned by the store).
    const char* ApplyDefinition(const char* name, Containers::INamedAttributes& attributes) const;
    const char* GetBaseType(const char* name) const;
    bool Undefine(const char* name);
    void Clear();
    // Adds copies of other's definitions whose names are missing here.
    void CopyFrom(const CDefineParser& other);
    int GetCount() const { return static_cast<int>(m_definitions.size()); }

    // "itemsCount", then "item0"... each with "name" and "value" (the attribute set). Reading adds
    // the definitions whose names are missing and stops at the first unreadable item.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    Core::IMessageLog* m_log;
    CoreUtilities::TStringKeyedMap<std::unique_ptr<Containers::CNamedAttributes>> m_definitions;
};

} // namespace Orlo::AppEngine
