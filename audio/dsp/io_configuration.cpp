/*
 * Builds and copies channel layouts, each made of inputs, outputs and the buses that group them,
 * and answers queries about them. A process description is itself a configuration, the main one,
 * and also owns a list of alternatives chosen by index. Construction fills the channel lists first
 * and then derives one bus for each side from the same counts. The free functions read through the
 * const interfaces, and where a side has channels but an empty bus list, the bus counts treat it
 * as one implied bus.
 */
#include "audio/dsp/io_configuration.h"

#include <algorithm>
#include <cstdlib>

namespace Orlo::Audio::DSP {

// CBusInfo

CBusInfo::CBusInfo(int channelCount, const char* name, int attribute)
    : DataModel::CObjectInfo(name), m_attribute(attribute), m_channelCount(channelCount)
{
}

// The interfaces are virtual bases, so the most derived class constructs them. They hold no data
// to copy; the values come from CObjectInfo and the two fields.
CBusInfo::CBusInfo(const CBusInfo& other)
    : DataModel::IConstObjectInfo(), DataModel::IObjectInfo(), IBusInfo(), DataModel::CObjectInfo(other),
      m_attribute(other.m_attribute), m_channelCount(other.m_channelCount)
{
}

CBusInfo& CBusInfo::operator=(const CBusInfo& other)
{
    // CopyFrom is virtual, so a derived class that overrides it also takes part in this
    // assignment.
    CopyFrom(static_cast<const IBusInfo&>(other));
    return *this;
}

void CBusInfo::CopyFrom(const IBusInfo& other)
{
    if (&other == this)
        return;
    m_attribute = other.GetAttribute();
    m_channelCount = other.GetChannelCount();
    DataModel::CObjectInfo::CopyFrom(&other);
}

// CIOConfiguration

namespace {

// A side without channels gets an empty list, not a bus of 0 channels; 6 channels give one bus of
// 6.
void SetSingleBus(CBusInfos& buses, int channels, const char* name)
{
    if (channels <= 0) {
        buses.GetVector().SetSize(0, true);
        return;
    }
    buses.GetVector().SetSize(1, true);
    buses.GetVector()[0] = CBusInfo(channels, name);
}

} // namespace

CIOConfiguration::CIOConfiguration(int inputCount, int outputCount, const char* name,
                                   const DataModel::IConstObjectInfo* const* inputInfos,
                                   const DataModel::IConstObjectInfo* const* outputInfos)
    : DataModel::CObjectInfo(name)
{
    // The lists get their full size first, so items with the default names exist before the loops
    // rename them. A null array, or a null entry in it, leaves those defaults in place.
    m_inputs.GetVector().SetSize(inputCount, true);
    m_outputs.GetVector().SetSize(outputCount, true);
    for (int i = 0; inputInfos && i < inputCount; ++i) {
        if (inputInfos[i])
            m_inputs.GetVector()[i].CopyFrom(inputInfos[i]);
    }
    for (int i = 0; outputInfos && i < outputCount; ++i) {
        if (outputInfos[i])
            m_outputs.GetVector()[i].CopyFrom(outputInfos[i]);
    }
    SetSingleBus(m_inputBuses, inputCount, "Input");
    SetSingleBus(m_outputBuses, outputCount, "Output");
}

CIOConfiguration::CIOConfiguration(const CIOConfiguration& other)
    : DataModel::IConstObjectInfo(), DataModel::IObjectInfo(), IIOConfiguration(), DataModel::CObjectInfo(other),
      m_inputs(other.m_inputs), m_outputs(other.m_outputs), m_inputBuses(other.m_inputBuses),
      m_outputBuses(other.m_outputBuses)
{
}

CIOConfiguration& CIOConfiguration::operator=(const CIOConfiguration& other)
{
    CopyFrom(other);
    return *this;
}

void CIOConfiguration::CopyFrom(const CIOConfiguration& other)
{
    if (&other == this)
        return;
    m_inputs = other.m_inputs;
    m_outputs = other.m_outputs;
    m_inputBuses = other.m_inputBuses;
    m_outputBuses = other.m_outputBuses;
    // The lists above belong to this class; the base call takes over what CObjectInfo itself
    // holds.
    DataModel::CObjectInfo::CopyFrom(&other);
}

// CProcessInfo

CProcessInfo::CProcessInfo(int inputCount, int outputCount, const DataModel::IConstObjectInfo* const* inputInfos,
                           const DataModel::IConstObjectInfo* const* outputInfos)
    : CIOConfiguration(inputCount, outputCount, "Main", inputInfos, outputInfos)
{
}

CProcessInfo::CProcessInfo() = default;

CProcessInfo::CProcessInfo(const CProcessInfo& other)
    : DataModel::IConstObjectInfo(), DataModel::IObjectInfo(), IIOConfiguration(), IProcessInfo(),
      CIOConfiguration(other), m_alternatives(other.m_alternatives), m_defaultIndex(other.m_defaultIndex)
{
}

// The base CopyFrom handles only the main configuration, so the alternatives and the default index
// have to be copied here.
CProcessInfo& CProcessInfo::operator=(const CProcessInfo& other)
{
    if (&other != this) {
        m_alternatives = other.m_alternatives;
        m_defaultIndex = other.m_defaultIndex;
        CIOConfiguration::CopyFrom(other);
    }
    return *this;
}

// Each side takes its own maximum, so the result need not match a single alternative: 2 in / 1 out
// and 1 in / 6 out give a main of 2 in / 6 out. Without alternatives both lists become empty. The
// bus lists are left alone.
void CProcessInfo::AdoptAlternativeChannelCounts()
{
    int inputs = 0;
    int outputs = 0;
    for (int i = 0; i < m_alternatives.GetCount(); ++i) {
        inputs = std::max(inputs, m_alternatives.GetAt(i)->GetInputs().GetCount());
        outputs = std::max(outputs, m_alternatives.GetAt(i)->GetOutputs().GetCount());
    }
    GetEditableInputs().GetVector().SetSize(inputs, true);
    GetEditableOutputs().GetVector().SetSize(outputs, true);
}

void CProcessInfo::AdoptAlternativeBuses()
{
    // Best alternative per side: most buses, then most channels, then the first.
    int bestIn = -1;
    int bestOut = -1;
    for (int i = 0; i < m_alternatives.GetCount(); ++i) {
        const CIOConfiguration& c = m_alternatives.GetVector()[i];
        // The first alternative starts as best for both sides, so bestOut is valid whenever bestIn
        // is, and one check after the loop covers both.
        if (bestIn < 0) {
            bestIn = bestOut = i;
            continue;
        }
        const CIOConfiguration& bi = m_alternatives.GetVector()[bestIn];
        const int busesIn = c.GetInputBuses().GetCount();
        const int bestBusesIn = bi.GetInputBuses().GetCount();
        // The comparisons are strict, so an equal later alternative does not replace an earlier
        // one. With 1 bus of 2 channels, 1 bus of 6, then 2 buses of 2 each, bestIn moves from 0
        // to 1 to 2.
        if (busesIn > bestBusesIn ||
            (busesIn == bestBusesIn && c.GetInputs().GetCount() > bi.GetInputs().GetCount()))
            bestIn = i;
        const CIOConfiguration& bo = m_alternatives.GetVector()[bestOut];
        const int busesOut = c.GetOutputBuses().GetCount();
        const int bestBusesOut = bo.GetOutputBuses().GetCount();
        if (busesOut > bestBusesOut ||
            (busesOut == bestBusesOut && c.GetOutputs().GetCount() > bo.GetOutputs().GetCount()))
            bestOut = i;
    }
    if (bestIn < 0)
        return;
    CIOConfiguration& in = m_alternatives.GetVector()[bestIn];
    // A winner with channels but no buses still passes on its empty list, which leaves the main
    // side with one implied bus if it has channels.
    if (in.GetInputBuses().GetCount() > 0 || in.GetInputs().GetCount() > 0)
        GetEditableInputBuses() = in.GetEditableInputBuses();
    CIOConfiguration& out = m_alternatives.GetVector()[bestOut];
    if (out.GetOutputBuses().GetCount() > 0 || out.GetOutputs().GetCount() > 0)
        GetEditableOutputBuses() = out.GetEditableOutputBuses();
}

CProcessInfo CreateProcessInfo(int channelCount)
{
    // The default index stays -1, so the main configuration with all its channels is the default,
    // although the last alternative has the same counts.
    CProcessInfo info(channelCount, channelCount);
    if (channelCount > 0) {
        CIOConfigurations& alternatives = info.GetEditableIOConfigurations();
        alternatives.GetVector().SetSize(channelCount, true);
        for (int i = 0; i < channelCount; ++i)
            alternatives.GetVector()[i] = CIOConfiguration(i + 1, i + 1);
    }
    return info;
}

// Queries

const IIOConfiguration& GetIOConfigurationOrMain(const IProcessInfo& info, int index)
{
    const auto& alternatives = info.GetIOConfigurations();
    if (index >= 0 && index < alternatives.GetCount())
        return *alternatives.GetAt(index);
    // The main configuration is info itself, so the returned reference must not outlive info.
    return info;
}

const IIOConfiguration& GetDefaultIOConfiguration(const IProcessInfo& info)
{
    return GetIOConfigurationOrMain(info, info.GetDefaultIOConfigurationIndex());
}

// Other indexes pass unchanged, even those past the list; GetIOConfigurationOrMain resolves them
// to the main configuration.
int NormalizeIOConfigurationIndex(const IProcessInfo& info, int index)
{
    return index == 0 && info.GetIOConfigurations().GetCount() == 0 ? -1 : index;
}

// The minimum of 1 stands for the main configuration, which index 0 reaches when there are no
// alternatives.
int GetIOConfigurationCount(const IProcessInfo& info)
{
    return std::max(info.GetIOConfigurations().GetCount(), 1);
}

// Counts listed buses only: a side with channels and an empty list adds 0 here, while
// GetInputBusCount gives 1 for it.
int GetMaxInputBusCount(const IProcessInfo& info)
{
    int count = info.GetInputBuses().GetCount();
    for (int i = 0; i < info.GetIOConfigurations().GetCount(); ++i)
        count = std::max(count, info.GetIOConfigurations().GetAt(i)->GetInputBuses().GetCount());
    return count;
}

int GetMaxOutputBusCount(const IProcessInfo& info)
{
    int count = info.GetOutputBuses().GetCount();
    for (int i = 0; i < info.GetIOConfigurations().GetCount(); ++i)
        count = std::max(count, info.GetIOConfigurations().GetAt(i)->GetOutputBuses().GetCount());
    return count;
}

// Prefers the smallest channel surplus and uses bus counts to settle ties. With a 2/2 main,
// alternatives 1/1 and 2/2, and 1 in / 2 out wanted, the first lacks an output and is skipped; the
// second has a surplus of 1 and is returned as index 1.
int FindIOConfiguration(const IProcessInfo& info, int inputs, int outputs, int inputBuses, int outputBuses)
{
    const int mainIn = info.GetInputs().GetCount();
    const int mainOut = info.GetOutputs().GetCount();
    // More channels than the main configuration has cannot be wanted: 8 against a main of 2
    // becomes 2.
    const int wantedIn = inputs < 0 ? mainIn : std::min(inputs, mainIn);
    const int wantedOut = outputs < 0 ? mainOut : std::min(outputs, mainOut);
    int best = -1;
    // These starting distances also limit the surplus. With a 1/1 main and 1/1 wanted the start is
    // 2 + 2 = 4, so an 8/8 alternative at distance 14 is not taken.
    int bestDIn = mainIn + wantedIn;
    int bestDOut = mainOut + wantedOut;
    int bestDInBus = GetInputBusCount(info) + inputBuses;
    int bestDOutBus = GetOutputBusCount(info) + outputBuses;
    const auto& alternatives = info.GetIOConfigurations();
    for (int i = 0; i < alternatives.GetCount(); ++i) {
        const IIOConfiguration& c = *alternatives.GetAt(i);
        const int dIn = c.GetInputs().GetCount() - wantedIn;
        const int dOut = c.GetOutputs().GetCount() - wantedOut;
        // A wanted bus count of 0 makes the difference 0, so buses on that side neither block an
        // exact match nor affect a tie.
        const int dInBus = inputBuses != 0 ? GetInputBusCount(c) - inputBuses : 0;
        const int dOutBus = outputBuses != 0 ? GetOutputBusCount(c) - outputBuses : 0;
        if (dIn == 0 && dOut == 0 && dInBus == 0 && dOutBus == 0)
            return i;
        // Too few channels rules an alternative out, while extra ones only add distance.
        if (dIn < 0 || dOut < 0)
            continue;
        const int distance = std::abs(dIn) + std::abs(dOut);
        const int bestDistance = std::abs(bestDIn) + std::abs(bestDOut);
        bool better = distance < bestDistance;
        if (distance == bestDistance) {
            // On equal channel distance, too few buses cannot displace a best that has enough.
            // With 2 wanted, a candidate with 1 loses to a best with 3, though both are off by
            // one.
            if ((dInBus < 0 && bestDInBus >= 0) || (dOutBus < 0 && bestDOutBus >= 0))
                continue;
            better = std::abs(dInBus) + std::abs(dOutBus) < std::abs(bestDInBus) + std::abs(bestDOutBus);
        }
        if (better) {
            best = i;
            bestDIn = dIn;
            bestDOut = dOut;
            bestDInBus = dInBus;
            bestDOutBus = dOutBus;
        }
    }
    return best;
}

namespace {

int BusCount(const Containers::IConstVector<IBusInfo>& buses, int channels)
{
    return buses.GetCount() > 0 ? buses.GetCount() : (channels > 0 ? 1 : 0);
}

// Index 0 gets past the first test only when the list is empty, and then the implied bus holds all
// channels of the side.
int BusChannels(const Containers::IConstVector<IBusInfo>& buses, int channels, int index)
{
    if (index >= 0 && index < buses.GetCount())
        return buses.GetAt(index)->GetChannelCount();
    return index == 0 ? channels : 0;
}

// Adds up bus sizes from the first until they reach channels: with buses of 2 and 4, 2 channels
// need 1 bus and 3 channels need 2.
int BusCountForChannels(const Containers::IConstVector<IBusInfo>& buses, int channelCount, int channels)
{
    int sum = 0;
    for (int i = 0; i < buses.GetCount(); ++i) {
        sum += buses.GetAt(i)->GetChannelCount();
        if (sum >= channels)
            return i + 1;
    }
    if (channels == 0)
        return 0;
    return channelCount > 0 ? 1 : 0;
}

// An implied bus has no object, so this gives null for index 0 even where the bus count is 1;
// callers must test the pointer.
const IBusInfo* Bus(const Containers::IConstVector<IBusInfo>& buses, int index)
{
    return index >= 0 && index < buses.GetCount() ? buses.GetAt(index) : nullptr;
}

} // namespace

int GetInputBusCount(const IIOConfiguration& c)
{
    return BusCount(c.GetInputBuses(), c.GetInputs().GetCount());
}

int GetOutputBusCount(const IIOConfiguration& c)
{
    return BusCount(c.GetOutputBuses(), c.GetOutputs().GetCount());
}

const IBusInfo* GetInputBus(const IIOConfiguration& c, int index)
{
    return Bus(c.GetInputBuses(), index);
}

const IBusInfo* GetOutputBus(const IIOConfiguration& c, int index)
{
    return Bus(c.GetOutputBuses(), index);
}

int GetInputBusChannels(const IIOConfiguration& c, int index)
{
    return BusChannels(c.GetInputBuses(), c.GetInputs().GetCount(), index);
}

int GetOutputBusChannels(const IIOConfiguration& c, int index)
{
    return BusChannels(c.GetOutputBuses(), c.GetOutputs().GetCount(), index);
}

int GetInputBusCountForChannels(const IIOConfiguration& c, int channels)
{
    return BusCountForChannels(c.GetInputBuses(), c.GetInputs().GetCount(), channels);
}

int GetOutputBusCountForChannels(const IIOConfiguration& c, int channels)
{
    return BusCountForChannels(c.GetOutputBuses(), c.GetOutputs().GetCount(), channels);
}

} // namespace Orlo::Audio::DSP
