#pragma once

#include <cstdint>
#include <vector>

#include "core/data_stream.h"

namespace Orlo::Audio::DSP {

class IIOConfiguration;

// The number of input (or output) channels of a configuration; 0 for none.
int CountChannels(const IIOConfiguration* configuration, bool inputs);

// How many channels a hosted plug-in gets and which host channel feeds or receives each of them.
// A count of -1 means automatic (the host's connected count) and keeps its map empty; a count of
// 0 or more has exactly that many entries, each a host channel index or -1 for none. The reverse
// maps (host channel to plug-in channel, the later plug-in channel winning) are derived and not
// saved.
class CProcessorIOMap final : public virtual Serialization::ISerializable
{
public:
    int32_t GetInputsCount() const { return m_inputsCount; }
    int32_t GetOutputsCount() const { return m_outputsCount; }
    // An unchanged count does nothing; leaving automatic starts from the identity map.
    void SetInputsCount(int32_t count) { SetCount(m_inputsCount, m_inputsMap, m_inputsReverse, count); }
    void SetOutputsCount(int32_t count) { SetCount(m_outputsCount, m_outputsMap, m_outputsReverse, count); }
    // An index beyond the map does nothing.
    void SetInputMap(int index, int32_t hostChannel)
    {
        SetMap(m_inputsMap, m_inputsReverse, m_inputsCount, index, hostChannel);
    }
    void SetOutputMap(int index, int32_t hostChannel)
    {
        SetMap(m_outputsMap, m_outputsReverse, m_outputsCount, index, hostChannel);
    }
    // -1 when automatic or beyond the map.
    int32_t GetInputMap(int index) const { return GetMap(m_inputsMap, m_inputsCount, index); }
    int32_t GetOutputMap(int index) const { return GetMap(m_outputsMap, m_outputsCount, index); }
    const std::vector<int32_t>& GetInputsReverse() const { return m_inputsReverse; }
    const std::vector<int32_t>& GetOutputsReverse() const { return m_outputsReverse; }
    bool GetMuteUnusedChannels() const { return m_muteUnusedChannels; }
    void SetMuteUnusedChannels(bool mute) { m_muteUnusedChannels = mute; }
    // False only when both counts are automatic.
    bool IsSet() const { return m_inputsCount != -1 || m_outputsCount != -1; }
    // Counts, maps and the mute flag; the derived maps take no part.
    bool IsEqual(const CProcessorIOMap& other) const;

    // ISerializable
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    static void SetCount(int32_t& count, std::vector<int32_t>& map, std::vector<int32_t>& reverse,
                         int32_t newCount);
    static void SetMap(std::vector<int32_t>& map, std::vector<int32_t>& reverse, int32_t count, int index,
                       int32_t hostChannel);
    static int32_t GetMap(const std::vector<int32_t>& map, int32_t count, int index);
    static void RebuildReverse(const std::vector<int32_t>& map, int32_t count, std::vector<int32_t>& reverse);

    int32_t m_inputsCount = -1;
    int32_t m_outputsCount = -1;
    std::vector<int32_t> m_inputsMap;
    std::vector<int32_t> m_outputsMap;
    bool m_muteUnusedChannels = false;
    std::vector<int32_t> m_inputsReverse;
    std::vector<int32_t> m_outputsReverse;
};

} // namespace Orlo::Audio::DSP
