/*
 * Keeps the channel layout of a hosted plug-in: a count and a map for each direction, plus lookup
 * tables for the opposite direction. Each setter changes a count or map and then rebuilds the
 * matching reverse table, so the two agree after the call. Saving writes the counts, the maps of
 * the directions that are not automatic, and the mute flag. Loading reads the counts first,
 * because they decide which maps are read and how long they become, and rebuilds both reverse
 * tables after that.
 */
#include "audio/pluginhost/processor_io_map.h"

#include <algorithm>
#include <string>

#include "audio/dsp/io_configuration.h"

namespace Orlo::Audio::DSP {

namespace {

// Channel counts and host channel indices beyond this come only from broken records.
constexpr int32_t kMaxChannels = 4096;

// One map as a stored object: "<prefix>Count", then "<prefix><index>" per entry.
class CMapRecord final : public virtual Serialization::ISerializable
{
public:
    // Holds a reference, so the map must outlive the record; loading writes straight into it.
    CMapRecord(std::vector<int32_t>& map, const char* prefix) : m_map(map), m_prefix(prefix) {}

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteInt((m_prefix + "Count").c_str(), int32_t(m_map.size()));
        // The write stands left of the && so that a failed entry does not stop the later ones from
        // being written.
        for (std::size_t i = 0; i < m_map.size(); ++i)
            ok = stream.WriteInt((m_prefix + std::to_string(i)).c_str(), m_map[i]) && ok;
        return ok;
    }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        int32_t count = 0;
        // A stored count resets the whole map to -1 first. Without one, an incremental load keeps
        // the map and overwrites just the entries present in the stream, while a full load fails.
        if (stream.ReadInt((m_prefix + "Count").c_str(), &count)) {
            if (count < 0 || count > kMaxChannels)
                return false;
            m_map.assign(std::size_t(count), -1);
        } else if (!stream.IsIncremental()) {
            return false;
        }
        bool ok = true;
        for (std::size_t i = 0; i < m_map.size(); ++i) {
            // A stored index outside -1 to 4095 becomes -1 and does not fail the load; a missing
            // entry fails a full load only.
            int32_t entry = -1;
            if (stream.ReadInt((m_prefix + std::to_string(i)).c_str(), &entry))
                m_map[i] = entry >= -1 && entry < kMaxChannels ? entry : -1;
            else if (!stream.IsIncremental())
                ok = false;
        }
        return ok;
    }

private:
    std::vector<int32_t>& m_map;
    std::string m_prefix;
};

} // namespace

bool CProcessorIOMap::IsEqual(const CProcessorIOMap& other) const
{
    return m_inputsCount == other.m_inputsCount && m_outputsCount == other.m_outputsCount &&
           m_inputsMap == other.m_inputsMap && m_outputsMap == other.m_outputsMap &&
           m_muteUnusedChannels == other.m_muteUnusedChannels;
}

void CProcessorIOMap::SetCount(int32_t& count, std::vector<int32_t>& map, std::vector<int32_t>& reverse,
                               int32_t newCount)
{
    // Anything below -1 means automatic, so -5 is stored as -1.
    newCount = std::clamp(newCount, int32_t(-1), kMaxChannels);
    if (newCount == count)
        return;
    const bool wasAutomatic = count == -1;
    count = newCount;
    map.resize(std::size_t(std::max(newCount, 0)), -1);
    // Going from -1 to 3 gives the map 0, 1, 2. Going from 2 to 4 keeps the first two entries and
    // adds two of -1.
    if (wasAutomatic) {
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = int32_t(i);
    }
    RebuildReverse(map, count, reverse);
}

void CProcessorIOMap::SetMap(std::vector<int32_t>& map, std::vector<int32_t>& reverse, int32_t count,
                             int index, int32_t hostChannel)
{
    if (index < 0 || std::size_t(index) >= map.size() || hostChannel < -1 || hostChannel >= kMaxChannels)
        return;
    map[std::size_t(index)] = hostChannel;
    RebuildReverse(map, count, reverse);
}

int32_t CProcessorIOMap::GetMap(const std::vector<int32_t>& map, int32_t count, int index)
{
    if (count == -1 || index < 0 || std::size_t(index) >= map.size())
        return -1;
    return map[std::size_t(index)];
}

void CProcessorIOMap::RebuildReverse(const std::vector<int32_t>& map, int32_t count,
                                     std::vector<int32_t>& reverse)
{
    const std::size_t used = std::min(std::size_t(std::max(count, 0)), map.size());
    int32_t largest = -1;
    for (std::size_t i = 0; i < used; ++i)
        largest = std::max(largest, map[i]);
    // Sized by the largest host channel in use. The map 2, 0, 2 gives the reverse table 1, -1, 2:
    // host channel 1 is unused, and host channel 2 goes to plug-in channel 2. With no channel
    // assigned the table is empty.
    reverse.assign(std::size_t(largest + 1), -1);
    for (std::size_t i = 0; i < used; ++i) {
        if (map[i] >= 0)
            reverse[std::size_t(map[i])] = int32_t(i);
    }
}

bool CProcessorIOMap::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt("inputsCount", m_inputsCount);
    ok = stream.WriteInt("outputsCount", m_outputsCount) && ok;
    // CMapRecord serves both directions and so wants a mutable map; its SerializeTo only reads it.
    auto& self = const_cast<CProcessorIOMap&>(*this);
    if (m_inputsCount >= 0)
        ok = stream.WriteObject("inputsMap", CMapRecord(self.m_inputsMap, "in")) && ok;
    if (m_outputsCount >= 0)
        ok = stream.WriteObject("outputsMap", CMapRecord(self.m_outputsMap, "out")) && ok;
    return stream.WriteBool("muteUnusedChannels", m_muteUnusedChannels) && ok;
}

bool CProcessorIOMap::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    int32_t count = m_inputsCount;
    if (stream.ReadInt("inputsCount", &count))
        m_inputsCount = std::clamp(count, int32_t(-1), kMaxChannels);
    count = m_outputsCount;
    const bool hasOutputs = stream.ReadInt("outputsCount", &count);
    if (hasOutputs)
        m_outputsCount = std::clamp(count, int32_t(-1), kMaxChannels);
    bool mapsOk = true;
    // The counts are copied in here, so this table has to come after both were read and clamped.
    struct
    {
        int32_t count;
        std::vector<int32_t>& map;
        const char* key;
        const char* prefix;
    } maps[] = {{m_inputsCount, m_inputsMap, "inputsMap", "in"},
                {m_outputsCount, m_outputsMap, "outputsMap", "out"}};
    for (auto& m : maps) {
        // SerializeTo writes no map object for an automatic direction, so none is expected here.
        if (m.count < 0) {
            m.map.clear();
            continue;
        }
        CMapRecord record(m.map, m.prefix);
        mapsOk = stream.ReadObject(m.key, record) && mapsOk;
        // A stored map whose length disagrees with its count still has one entry per channel.
        m.map.resize(std::size_t(m.count), -1);
    }
    RebuildReverse(m_inputsMap, m_inputsCount, m_inputsReverse);
    RebuildReverse(m_outputsMap, m_outputsCount, m_outputsReverse);
    bool mute = m_muteUnusedChannels;
    if (stream.ReadBool("muteUnusedChannels", &mute))
        m_muteUnusedChannels = mute;
    else if (!incremental)
        m_muteUnusedChannels = false;
    // A full load needs the outputs count and each map that is not automatic; a missing inputs
    // count alone does not fail it. Values read before a failure stay in place.
    return incremental || (hasOutputs && mapsOk);
}

int CountChannels(const IIOConfiguration* configuration, bool inputs)
{
    if (!configuration)
        return 0;
    return inputs ? configuration->GetInputs().GetCount() : configuration->GetOutputs().GetCount();
}

} // namespace Orlo::Audio::DSP
