/*
 * Checks the description of a filter's channels and buses and the search for the configuration
 * that suits a wanted channel count. A process info is itself the main configuration and may hold
 * a list of alternatives, where index -1 stands for the main one. The free functions answer bus
 * questions for a configuration and pick, normalize or look up an index. The tests build small
 * layouts, often by editing the bus or alternative vectors directly, and compare the answers with
 * tables.
 */
#include "audio/dsp/io_configuration.h"

#include <gtest/gtest.h>

using namespace Orlo::Audio::DSP;

TEST(IOConfiguration, ConstructionNamesChannelsAndMakesOneBusPerSide)
{
    CIOConfiguration c(2, 2, "Main");
    EXPECT_STREQ(c.GetName(), "Main");
    ASSERT_EQ(c.GetInputs().GetCount(), 2);
    EXPECT_STREQ(c.GetInputs().GetAt(1)->GetName(), "In");
    EXPECT_STREQ(c.GetOutputs().GetAt(0)->GetName(), "Out");
    ASSERT_EQ(c.GetInputBuses().GetCount(), 1);
    EXPECT_STREQ(c.GetInputBuses().GetAt(0)->GetName(), "Input");
    EXPECT_EQ(c.GetInputBuses().GetAt(0)->GetChannelCount(), 2);
    EXPECT_STREQ(c.GetOutputBuses().GetAt(0)->GetName(), "Output");
    EXPECT_EQ(c.GetOutputBuses().GetAt(0)->GetAttribute(), 0);

    Orlo::DataModel::CObjectInfo left("L"), right("R");
    const Orlo::DataModel::IConstObjectInfo* names[] = {&left, &right};
    // Names are given for the inputs only; with no outputs, that side gets no bus either.
    CIOConfiguration named(2, 0, "Named", names, nullptr);
    EXPECT_STREQ(named.GetInputs().GetAt(1)->GetName(), "R");
    EXPECT_EQ(named.GetOutputBuses().GetCount(), 0);

    CIOConfiguration copy(named);
    EXPECT_STREQ(copy.GetInputs().GetAt(0)->GetName(), "L");
    EXPECT_STREQ(copy.GetName(), "Named");
}

TEST(IOConfiguration, BusQueriesCountASideWithChannelsButNoBusesAsOneBus)
{
    CIOConfiguration outputsOnly(0, 2);
    // A side without channels has no bus at all, and asking for one gives 0 channels or null.
    EXPECT_EQ(GetInputBusCount(outputsOnly), 0);
    EXPECT_EQ(GetInputBusChannels(outputsOnly, 0), 0);
    EXPECT_EQ(GetInputBus(outputsOnly, 0), nullptr);

    CIOConfiguration noBusList(2, 2);
    // Emptying the list leaves the two input channels in place, so they are treated as one bus of
    // two. Index 1 is past that single bus and has no channels.
    noBusList.GetEditableInputBuses().GetVector().SetSize(0, true);
    EXPECT_EQ(GetInputBusCount(noBusList), 1);
    EXPECT_EQ(GetInputBusChannels(noBusList, 0), 2);
    EXPECT_EQ(GetInputBusChannels(noBusList, 1), 0);
    EXPECT_EQ(GetOutputBusChannels(noBusList, 0), 2);
}

TEST(IOConfiguration, BusCountForChannelsWalksTheBusesInOrder)
{
    CIOConfiguration c(4, 4);
    auto& buses = c.GetEditableInputBuses().GetVector();
    buses.SetSize(2, true);
    buses[0] = CBusInfo(2, "A");
    buses[1] = CBusInfo(2, "B");
    // Pairs of wanted channels and buses needed. Bus A covers up to 2 channels and B brings the
    // total to 4, so 3 needs both. A count no run of buses can cover, such as 5, falls back to 1,
    // and so does 0.
    const int cases[][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 1}};
    for (const auto& c2 : cases) {
        SCOPED_TRACE(c2[0]);
        EXPECT_EQ(GetInputBusCountForChannels(c, c2[0]), c2[1]);
    }
    CIOConfiguration none(0, 0);
    EXPECT_EQ(GetInputBusCountForChannels(none, 0), 0);
    EXPECT_EQ(GetInputBusCountForChannels(none, 2), 0);
}

TEST(ProcessInfo, CreateProcessInfoOffersOneAlternativePerChannelCount)
{
    const CProcessInfo info = CreateProcessInfo(2);
    EXPECT_STREQ(info.GetName(), "Main");
    EXPECT_EQ(info.GetInputs().GetCount(), 2);
    ASSERT_EQ(info.GetIOConfigurations().GetCount(), 2);
    // Alternatives run upwards from one channel, so index 0 is mono and index 1 has both channels.
    const IIOConfiguration& mono = *info.GetIOConfigurations().GetAt(0);
    EXPECT_EQ(mono.GetInputs().GetCount(), 1);
    EXPECT_EQ(mono.GetOutputBuses().GetAt(0)->GetChannelCount(), 1);
    EXPECT_STREQ(mono.GetName(), "");
    EXPECT_EQ(info.GetDefaultIOConfigurationIndex(), -1);

    // Index 2 is the first past the two alternatives and leads to the main configuration, as -1
    // does.
    EXPECT_EQ(&GetIOConfigurationOrMain(info, 2), static_cast<const IIOConfiguration*>(&info));
    EXPECT_EQ(&GetIOConfigurationOrMain(info, -1), static_cast<const IIOConfiguration*>(&info));
    EXPECT_EQ(&GetIOConfigurationOrMain(info, 1), info.GetIOConfigurations().GetAt(1));
    EXPECT_EQ(&GetDefaultIOConfiguration(info), static_cast<const IIOConfiguration*>(&info));
    EXPECT_EQ(GetIOConfigurationCount(info), 2);
    // Without alternatives the main configuration counts as the only one, and index 0 is
    // normalized to -1, the index of the main.
    EXPECT_EQ(GetIOConfigurationCount(CProcessInfo(2, 2)), 1);
    EXPECT_EQ(NormalizeIOConfigurationIndex(CProcessInfo(2, 2), 0), -1);
    EXPECT_EQ(NormalizeIOConfigurationIndex(info, 0), 0);

    const CProcessInfo copy(info);
    EXPECT_EQ(copy.GetIOConfigurations().GetCount(), 2);
}

TEST(ProcessInfo, FindIOConfigurationCapsWantedCountsAtTheMain)
{
    const CProcessInfo info = CreateProcessInfo(2);
    // Each row holds wanted inputs, outputs, input buses, output buses and the expected index. 3/3
    // is capped at the main's 2/2 and finds alternative 1. 1/2 also needs alternative 1, since
    // mono has a single output. -1 asks for all channels, and 0/0 settles for the first
    // alternative.
    const int cases[][5] = {
        {1, 1, 0, 0, 0}, {2, 2, 0, 0, 1}, {-1, -1, 0, 0, 1}, {3, 3, 0, 0, 1}, {1, 2, 0, 0, 1}, {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << "/" << c[1]);
        EXPECT_EQ(FindIOConfiguration(info, c[0], c[1], c[2], c[3]), c[4]);
    }
    // With no alternatives to choose from, the answer is the main configuration.
    EXPECT_EQ(FindIOConfiguration(CProcessInfo(2, 2), 2, 2, 0, 0), -1);
}

TEST(ProcessInfo, FindIOConfigurationPrefersMatchingBusCountsAmongEqualChannels)
{
    CProcessInfo info(4, 4);
    auto& alternatives = info.GetEditableIOConfigurations().GetVector();
    alternatives.SetSize(2, true);
    alternatives[0] = CIOConfiguration(4, 4); // one bus each side
    alternatives[1] = CIOConfiguration(4, 4);
    auto& buses = alternatives[1].GetEditableInputBuses().GetVector();
    buses.SetSize(2, true);
    buses[0] = CBusInfo(2, "A");
    buses[1] = CBusInfo(2, "B");
    // Both alternatives have four channels a side, so channels alone cannot decide. Two input
    // buses match the second alternative, and one bus matches the first.
    EXPECT_EQ(FindIOConfiguration(info, 4, 4, 2, 1), 1);
    EXPECT_EQ(FindIOConfiguration(info, 4, 4, 1, 1), 0);
    // Three channels fit either alternative, so the bus count decides here too.
    EXPECT_EQ(FindIOConfiguration(info, 3, 3, 2, 0), 1);
    EXPECT_EQ(GetMaxInputBusCount(info), 2);
    EXPECT_EQ(GetMaxOutputBusCount(info), 1);
}

TEST(ProcessInfo, AdoptsTheAlternativesLargestCountsAndBusLists)
{
    CProcessInfo info;
    auto& alternatives = info.GetEditableIOConfigurations().GetVector();
    alternatives.SetSize(2, true);
    alternatives[0] = CIOConfiguration(1, 3);
    alternatives[1] = CIOConfiguration(4, 2);
    auto& buses = alternatives[1].GetEditableInputBuses().GetVector();
    buses.SetSize(2, true);
    buses[0] = CBusInfo(2, "A");
    buses[1] = CBusInfo(2, "B");

    info.AdoptAlternativeChannelCounts();
    // Each side takes its own maximum: 4 inputs come from the second alternative and 3 outputs
    // from the first, so the main matches neither of them as a whole.
    EXPECT_EQ(info.GetInputs().GetCount(), 4);
    EXPECT_EQ(info.GetOutputs().GetCount(), 3);

    info.AdoptAlternativeBuses();
    // The second alternative has the most input buses, two, so its list is taken over with its
    // names.
    ASSERT_EQ(info.GetInputBuses().GetCount(), 2);
    EXPECT_STREQ(info.GetInputBuses().GetAt(1)->GetName(), "B");
    // Output buses tie at one; the alternative with more outputs gives its list.
    ASSERT_EQ(info.GetOutputBuses().GetCount(), 1);
    EXPECT_EQ(info.GetOutputBuses().GetAt(0)->GetChannelCount(), 3);
}
