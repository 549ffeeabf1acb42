#include "audio/pluginhost/processor_io_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/xml_data_object.h"

namespace {

using Orlo::Audio::DSP::CProcessorIOMap;
using Orlo::Serialization::CXmlDataObject;

std::vector<int> InputMap(const CProcessorIOMap& map)
{
    std::vector<int> entries;
    for (int i = 0; i < std::max(map.GetInputsCount(), 0); ++i)
        entries.push_back(map.GetInputMap(i));
    return entries;
}

TEST(ProcessorIOMap, CountsGrowFromTheIdentityAndAutomaticEmptiesTheMap)
{
    CProcessorIOMap map;
    EXPECT_FALSE(map.IsSet());
    map.SetInputsCount(2);
    EXPECT_EQ(InputMap(map), (std::vector<int>{0, 1}));
    map.SetInputsCount(3);
    EXPECT_EQ(InputMap(map), (std::vector<int>{0, 1, -1}));
    EXPECT_TRUE(map.IsSet());
    // Beyond the map: nothing changes.
    map.SetInputMap(5, 0);
    EXPECT_EQ(InputMap(map), (std::vector<int>{0, 1, -1}));
    map.SetInputsCount(-1);
    EXPECT_EQ(map.GetInputMap(0), -1);
    EXPECT_FALSE(map.IsSet());
}

TEST(ProcessorIOMap, TheLaterPluginChannelWinsTheReverseMap)
{
    CProcessorIOMap map;
    map.SetOutputsCount(3);
    map.SetOutputMap(0, 0);
    map.SetOutputMap(2, 0);
    EXPECT_EQ(map.GetOutputsReverse(), (std::vector<int32_t>{2, 1}));
}

TEST(ProcessorIOMap, AFreshMapSavesOnlyItsCountsAndFlag)
{
    CProcessorIOMap map;
    CXmlDataObject document("Root");
    ASSERT_TRUE(map.SerializeTo(document));
    int32_t count = 0;
    EXPECT_TRUE(document.ReadInt("inputsCount", &count));
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(document.ReadInt("outputsCount", &count));
    EXPECT_EQ(count, -1);
    CProcessorIOMap ignored;
    EXPECT_FALSE(document.ReadObject("inputsMap", ignored));
    EXPECT_FALSE(document.ReadObject("outputsMap", ignored));
    bool mute = true;
    EXPECT_TRUE(document.ReadBool("muteUnusedChannels", &mute));
    EXPECT_FALSE(mute);
}

TEST(ProcessorIOMap, RoundTripKeepsMapsAndRebuildsTheReverseMaps)
{
    CProcessorIOMap map;
    map.SetInputsCount(2);
    map.SetInputMap(1, 3);
    map.SetOutputsCount(1);
    map.SetMuteUnusedChannels(true);
    CXmlDataObject document("Root");
    ASSERT_TRUE(map.SerializeTo(document));
    CProcessorIOMap copy;
    ASSERT_TRUE(copy.DeSerializeFrom(document));
    EXPECT_TRUE(copy.IsEqual(map));
    EXPECT_EQ(copy.GetInputsReverse(), (std::vector<int32_t>{0, -1, -1, 1}));
}

// Writes a few keys as a stored map object would hold them.
class CRawMap final : public Orlo::Serialization::ISerializable
{
public:
    CRawMap(const char* countKey, int32_t count, const char* entryKey, int32_t entry)
        : m_countKey(countKey), m_count(count), m_entryKey(entryKey), m_entry(entry)
    {
    }
    bool SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteInt(m_countKey, m_count) && (!m_entryKey || stream.WriteInt(m_entryKey, m_entry));
    }
    bool DeSerializeFrom(Orlo::Serialization::IReadDataStream&) override { return false; }

private:
    const char* m_countKey;
    int32_t m_count;
    const char* m_entryKey;
    int32_t m_entry;
};

TEST(ProcessorIOMap, BrokenRecordsNeverSizeAnythingFromTheirNumbers)
{
    // A map count far beyond any channel count, and a host channel far beyond as well.
    CXmlDataObject document("Root");
    document.WriteInt("inputsCount", 2);
    document.WriteInt("outputsCount", 1);
    document.WriteObject("inputsMap", CRawMap("inCount", 2000000000, nullptr, 0));
    document.WriteObject("outputsMap", CRawMap("outCount", 1, "out0", 2000000000));
    document.WriteBool("muteUnusedChannels", false);
    CProcessorIOMap map;
    EXPECT_FALSE(map.DeSerializeFrom(document));
    // Each count still has one entry per channel, and the reverse maps stay small.
    EXPECT_EQ(InputMap(map).size(), 2u);
    EXPECT_EQ(map.GetOutputMap(0), -1);
    EXPECT_TRUE(map.GetOutputsReverse().empty());
}

} // namespace
