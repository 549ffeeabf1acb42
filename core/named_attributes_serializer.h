#pragma once

#include "core/data_stream.h"

namespace Orlo::Containers {
class INamedAttributes;
} // namespace Orlo::Containers

// A named-attributes set in a keyed stream: the object "namedValues" holding the pairs sorted by
// name (byte order) in the list convention with the prefix "item", each item an object with the
// texts "name" and "value".
namespace Orlo::Serialization {

class CNamedAttributesSerializer final : public virtual ISerialize
{
public:
    // Borrows attributes (may be null: an empty set is written).
    explicit CNamedAttributesSerializer(const Containers::IConstNamedAttributes* attributes);

    bool SerializeTo(IWriteDataStream& stream) const override;

private:
    const Containers::IConstNamedAttributes* m_attributes;
};

// Replaces the set's pairs by the stored ones. From a complete stream without a readable
// "namedValues" the set ends empty and the result is false; from an incremental one the stored
// pairs update the current ones by position in name order.
class CNamedAttributesDeSerializer final : public virtual IDeSerialize
{
public:
    // Borrows attributes; a null set makes the read fail.
    explicit CNamedAttributesDeSerializer(Containers::INamedAttributes* attributes);

    bool DeSerializeFrom(IReadDataStream& stream) override;

private:
    Containers::INamedAttributes* m_attributes;
};

} // namespace Orlo::Serialization
