#pragma once

#include <cstdint>
#include <vector>

#include "datamodel/custom_property_info.h"

namespace Orlo::Audio::MIDI {

// Which MIDI sources feed which destinations (a host port to a hosted plug-in slot, a slot to a
// port), on one channel or on all, as a custom property value. The list is kept sorted by the
// five fields in order, never holds a connection twice nor one with a negative field or a channel
// above 16, and never holds an all-channels connection beside one-channel connections between the
// same source and destination. No lock: a property's value is only replaced by a changed copy.
class CMIDIRoutingTable final : public virtual DataModel::Objects::IDynamicPropertyValue
{
public:
    static constexpr const char* kClassId = "{8AEA2701-2745-4DF5-A676-A38410DC2723}";
    static constexpr int kMaxChannel = 16;

    struct MIDIConnection : public virtual Serialization::ISerializable
    {
        MIDIConnection() = default;
        MIDIConnection(int32_t sourceType_, int32_t sourceIndex_, int32_t destinationType_,
                       int32_t destinationIndex_, int32_t channel_)
            : sourceType(sourceType_), sourceIndex(sourceIndex_), destinationType(destinationType_),
              destinationIndex(destinationIndex_), channel(channel_)
        {
        }
        MIDIConnection(const MIDIConnection& other) = default;
        MIDIConnection& operator=(const MIDIConnection& other) = default;

        bool operator==(const MIDIConnection& other) const;
        // Ascending by the five fields in order.
        bool operator<(const MIDIConnection& other) const;
        // Same source and destination, any channel.
        bool SameRoute(const MIDIConnection& other) const;
        // No negative field and a channel of 0 to 16.
        bool IsValid() const;

        // ISerialize, IDeSerialize: "sourceType", "sourceIndex", "destinationType",
        // "destinationIndex", "channel"; a read succeeds when all five are present.
        bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
        bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

        // 0 = a host MIDI port, 1 = a hosted plug-in slot; -1 unset (any, in a pattern).
        int32_t sourceType = -1;
        int32_t sourceIndex = -1;
        int32_t destinationType = -1;
        int32_t destinationIndex = -1;
        // 1 to 16; 0 = all channels (any, in a pattern).
        int32_t channel = 0;
    };

    CMIDIRoutingTable() = default;
    CMIDIRoutingTable(const CMIDIRoutingTable& other);
    CMIDIRoutingTable& operator=(const CMIDIRoutingTable&) = delete;

    // False when the connection is invalid or already present. A one-channel connection replaces
    // the all-channels one of its route; an all-channels connection replaces every connection of
    // its route.
    bool AddConnection(const MIDIConnection& connection);
    // Removes every connection matching the pattern (-1 in a type or index field and 0 in the
    // channel match anything); true when one was removed.
    bool RemoveConnection(const MIDIConnection& pattern);
    int GetCount() const { return int(m_connections.size()); }
    const MIDIConnection& GetConnection(int index) const { return m_connections[size_t(index)]; }

    // IDynamicObject: the class id answers the table; every other id null.
    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;
    // IDynamicPropertyValue
    DataModel::Objects::IDynamicPropertyValue* Clone() const override { return new CMIDIRoutingTable(*this); }
    bool IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const override;
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    // ISerializable: the list under "connections" (prefix "c"). What is read is brought back to
    // the table's rules: invalid connections, duplicates and one-channel connections beside an
    // all-channels one are dropped, and the list is sorted.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    void Normalize();

    std::vector<MIDIConnection> m_connections;
};

} // namespace Orlo::Audio::MIDI
