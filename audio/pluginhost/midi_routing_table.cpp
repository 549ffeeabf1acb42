/*
 * Stores MIDI routes as a sorted list of connections that can be edited, compared, cloned and
 * saved. Edits keep the order and the channel rules as they go, while a read from a stream fills
 * the list first and lets Normalize restore them afterwards. Comparison, insertion and Normalize
 * all lean on that order, so code that changes the list must leave it sorted.
 */
#include "audio/pluginhost/midi_routing_table.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "core/list_serializer.h"
#include "core/object_registry.h"

namespace Orlo::Audio::MIDI {

namespace {

// The pattern comes first: the wildcard counts only there, not in the stored value.
bool Matches(int32_t pattern, int32_t value, int32_t any)
{
    return pattern == any || pattern == value;
}

} // namespace

bool CMIDIRoutingTable::MIDIConnection::operator==(const MIDIConnection& other) const
{
    return SameRoute(other) && channel == other.channel;
}

bool CMIDIRoutingTable::MIDIConnection::operator<(const MIDIConnection& other) const
{
    // Channel is compared last, so connections of one route lie side by side with channel 0 in
    // front; Normalize depends on this.
    return std::tie(sourceType, sourceIndex, destinationType, destinationIndex, channel) <
           std::tie(other.sourceType, other.sourceIndex, other.destinationType, other.destinationIndex,
                    other.channel);
}

bool CMIDIRoutingTable::MIDIConnection::SameRoute(const MIDIConnection& other) const
{
    return sourceType == other.sourceType && sourceIndex == other.sourceIndex &&
           destinationType == other.destinationType && destinationIndex == other.destinationIndex;
}

bool CMIDIRoutingTable::MIDIConnection::IsValid() const
{
    // Stored connections have no negative field, which leaves -1 free to mean "any" in a removal
    // pattern.
    return sourceType >= 0 && sourceIndex >= 0 && destinationType >= 0 && destinationIndex >= 0 &&
           channel >= 0 && channel <= kMaxChannel;
}

bool CMIDIRoutingTable::MIDIConnection::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt("sourceType", sourceType);
    // The call stands before "&& ok" so that the remaining fields are still written after one
    // fails; the other way round they would be skipped.
    ok = stream.WriteInt("sourceIndex", sourceIndex) && ok;
    ok = stream.WriteInt("destinationType", destinationType) && ok;
    ok = stream.WriteInt("destinationIndex", destinationIndex) && ok;
    return stream.WriteInt("channel", channel) && ok;
}

bool CMIDIRoutingTable::MIDIConnection::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    bool ok = stream.ReadInt("sourceType", &sourceType);
    ok = stream.ReadInt("sourceIndex", &sourceIndex) && ok;
    ok = stream.ReadInt("destinationType", &destinationType) && ok;
    ok = stream.ReadInt("destinationIndex", &destinationIndex) && ok;
    return stream.ReadInt("channel", &channel) && ok;
}

CMIDIRoutingTable::CMIDIRoutingTable(const CMIDIRoutingTable& other) : m_connections(other.m_connections) {}

bool CMIDIRoutingTable::AddConnection(const MIDIConnection& connection)
{
    if (!connection.IsValid() ||
        std::find(m_connections.begin(), m_connections.end(), connection) != m_connections.end())
        return false;
    std::erase_if(m_connections, [&](const MIDIConnection& existing) {
        // If a route holds channels 3 and 5, adding channel 0 drops both; if it holds channel 0,
        // adding 3 drops that and leaves only 3. Adding 5 beside 3 removes nothing.
        return existing.SameRoute(connection) && (connection.channel == 0 || existing.channel == 0);
    });
    m_connections.insert(std::upper_bound(m_connections.begin(), m_connections.end(), connection),
                         connection);
    return true;
}

bool CMIDIRoutingTable::RemoveConnection(const MIDIConnection& pattern)
{
    const size_t removed = std::erase_if(m_connections, [&](const MIDIConnection& c) {
        // A pattern with channel 3 leaves an all-channels connection in place, since the stored 0
        // is not 3. A pattern with channel 0 removes the route's one-channel connections as well
        // as the all-channels one.
        return Matches(pattern.sourceType, c.sourceType, -1) &&
               Matches(pattern.sourceIndex, c.sourceIndex, -1) &&
               Matches(pattern.destinationType, c.destinationType, -1) &&
               Matches(pattern.destinationIndex, c.destinationIndex, -1) &&
               Matches(pattern.channel, c.channel, 0);
    });
    return removed > 0;
}

void* CMIDIRoutingTable::GetInterface(const char* interfaceId)
{
    // IsEqual casts the returned void pointer straight back to CMIDIRoutingTable, so it must be
    // this exact type and not a pointer to a base.
    return interfaceId && std::strcmp(interfaceId, kClassId) == 0 ? this : nullptr;
}

const void* CMIDIRoutingTable::GetInterface(const char* interfaceId) const
{
    return interfaceId && std::strcmp(interfaceId, kClassId) == 0 ? this : nullptr;
}

bool CMIDIRoutingTable::IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const
{
    const auto* table = static_cast<const CMIDIRoutingTable*>(other.GetInterface(kClassId));
    // Both lists are sorted, so tables with the same connections are equal in whatever order these
    // were added.
    return table && table->m_connections == m_connections;
}

bool CMIDIRoutingTable::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return stream.WriteObject(
        "connections",
        Serialization::TStdContainerSerializer<std::vector<MIDIConnection>>(m_connections, "c"));
}

bool CMIDIRoutingTable::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    Serialization::TStdContainerDeSerializer<std::vector<MIDIConnection>> reader(m_connections, "c");
    bool ok = stream.ReadObject("connections", reader);
    // An incremental read without the list keeps the present connections; a full read without it
    // empties the table.
    if (!reader.IsCalled() && !stream.IsIncremental())
        m_connections.clear();
    Normalize();
    return ok || stream.IsIncremental();
}

void CMIDIRoutingTable::Normalize()
{
    std::erase_if(m_connections, [](const MIDIConnection& c) { return !c.IsValid(); });
    std::stable_sort(m_connections.begin(), m_connections.end());
    // Unique drops only neighbours that are equal, so it has to follow the sort.
    m_connections.erase(std::unique(m_connections.begin(), m_connections.end()), m_connections.end());
    // An all-channels connection sorts first in its route and stands for the one-channel ones.
    std::vector<MIDIConnection> kept;
    kept.reserve(m_connections.size());
    // Channels 0, 2 and 7 of one route shrink to 0, while 2 and 7 alone both stay. Unlike in
    // AddConnection, the all-channels connection wins here wherever it stood in the stream.
    for (const MIDIConnection& c : m_connections)
        if (kept.empty() || !kept.back().SameRoute(c) || kept.back().channel != 0)
            kept.push_back(c);
    m_connections = std::move(kept);
}

ORLO_REGISTER_FACTORY(CMIDIRoutingTable, DataModel::Objects::IDynamicPropertyValue);

} // namespace Orlo::Audio::MIDI
