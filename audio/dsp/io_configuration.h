#pragma once

#include "core/collections.h"
#include "datamodel/object_info.h"

namespace Orlo::Audio::DSP {

// One input or output channel, known by its name ("L", "R").
class IInputInfo : public virtual DataModel::IConstObjectInfo
{
};

class IOutputInfo : public virtual DataModel::IConstObjectInfo
{
};

class CInputInfo : public DataModel::CObjectInfo, public virtual IInputInfo
{
public:
    CInputInfo() : DataModel::CObjectInfo("In") {}
    CInputInfo(const CInputInfo& other) = default;
    CInputInfo& operator=(const CInputInfo& other)
    {
        Assign(other);
        return *this;
    }
};

class COutputInfo : public DataModel::CObjectInfo, public virtual IOutputInfo
{
public:
    COutputInfo() : DataModel::CObjectInfo("Out") {}
    COutputInfo(const COutputInfo& other) = default;
    COutputInfo& operator=(const COutputInfo& other)
    {
        Assign(other);
        return *this;
    }
};

// A named group of consecutive channels.
class IBusInfo : public virtual DataModel::IConstObjectInfo
{
public:
    // Every bus here is created with 0; it is only copied.
    virtual int GetAttribute() const = 0;
    virtual int GetChannelCount() const = 0;
};

class CBusInfo : public DataModel::CObjectInfo, public virtual IBusInfo
{
public:
    explicit CBusInfo(int channelCount = 0, const char* name = "", int attribute = 0);
    CBusInfo(const CBusInfo& other);
    CBusInfo& operator=(const CBusInfo& other);

    // Name, description, metadata, attribute and channel count.
    virtual void CopyFrom(const IBusInfo& other);
    void SetChannelCount(int channelCount) { m_channelCount = channelCount; }

    // IBusInfo
    int GetAttribute() const override { return m_attribute; }
    int GetChannelCount() const override { return m_channelCount; }

private:
    int m_attribute;
    int m_channelCount;
};

// One channel configuration: inputs and outputs by name, grouped into buses.
class IIOConfiguration : public virtual DataModel::IConstObjectInfo
{
public:
    virtual const Containers::IConstVector<IInputInfo>& GetInputs() const = 0;
    virtual const Containers::IConstVector<IOutputInfo>& GetOutputs() const = 0;
    virtual const Containers::IConstVector<IBusInfo>& GetInputBuses() const = 0;
    virtual const Containers::IConstVector<IBusInfo>& GetOutputBuses() const = 0;
};

using CInputInfos = CoreUtilities::TDynamicCollection<CInputInfo, IInputInfo, Containers::IConstVector<IInputInfo>>;
using COutputInfos = CoreUtilities::TDynamicCollection<COutputInfo, IOutputInfo, Containers::IConstVector<IOutputInfo>>;
using CBusInfos = CoreUtilities::TDynamicCollection<CBusInfo, IBusInfo, Containers::IConstVector<IBusInfo>>;

class CIOConfiguration : public DataModel::CObjectInfo, public virtual IIOConfiguration
{
public:
    // n inputs "In" and m outputs "Out", renamed (name, description, metadata) from the arrays
    // when given; one bus "Input" of n channels when n > 0, one "Output" of m when m > 0.
    CIOConfiguration(int inputCount = 0, int outputCount = 0, const char* name = nullptr,
                     const DataModel::IConstObjectInfo* const* inputInfos = nullptr,
                     const DataModel::IConstObjectInfo* const* outputInfos = nullptr);
    CIOConfiguration(const CIOConfiguration& other);
    CIOConfiguration& operator=(const CIOConfiguration& other);

    // The description and all four lists, each item copied.
    void CopyFrom(const CIOConfiguration& other);
    using DataModel::CObjectInfo::CopyFrom;

    // For owners that assemble a configuration item by item.
    CInputInfos& GetEditableInputs() { return m_inputs; }
    COutputInfos& GetEditableOutputs() { return m_outputs; }
    CBusInfos& GetEditableInputBuses() { return m_inputBuses; }
    CBusInfos& GetEditableOutputBuses() { return m_outputBuses; }

    // IIOConfiguration
    const Containers::IConstVector<IInputInfo>& GetInputs() const override { return m_inputs; }
    const Containers::IConstVector<IOutputInfo>& GetOutputs() const override { return m_outputs; }
    const Containers::IConstVector<IBusInfo>& GetInputBuses() const override { return m_inputBuses; }
    const Containers::IConstVector<IBusInfo>& GetOutputBuses() const override { return m_outputBuses; }

private:
    CInputInfos m_inputs;
    COutputInfos m_outputs;
    CBusInfos m_inputBuses;
    CBusInfos m_outputBuses;
};

using CIOConfigurations =
    CoreUtilities::TDynamicCollection<CIOConfiguration, IIOConfiguration, Containers::IConstVector<IIOConfiguration>>;

// A filter's main configuration with the alternatives a host may select. Index -1, and every
// index outside the alternatives, stands for the main configuration.
class IProcessInfo : public virtual IIOConfiguration
{
public:
    virtual const Containers::IConstVector<IIOConfiguration>& GetIOConfigurations() const = 0;
    // -1: the main configuration.
    virtual int GetDefaultIOConfigurationIndex() const = 0;
};

class CProcessInfo : public CIOConfiguration, public virtual IProcessInfo
{
public:
    // Main configuration "Main" of n inputs and m outputs, no alternatives, default index -1.
    CProcessInfo(int inputCount, int outputCount, const DataModel::IConstObjectInfo* const* inputInfos = nullptr,
                 const DataModel::IConstObjectInfo* const* outputInfos = nullptr);
    // No channels, no name.
    CProcessInfo();
    CProcessInfo(const CProcessInfo& other);
    CProcessInfo& operator=(const CProcessInfo& other);

    CIOConfigurations& GetEditableIOConfigurations() { return m_alternatives; }
    void SetDefaultIOConfigurationIndex(int index) { m_defaultIndex = index; }

    // The main input and output lists grow or shrink to the largest counts among the
    // alternatives (new items "In"/"Out"; existing items stay).
    void AdoptAlternativeChannelCounts();
    // The alternative with the most input buses (ties: more inputs, then the first) gives the
    // main configuration its input buses; likewise outputs. A side where no alternative has a
    // bus or channel keeps its buses.
    void AdoptAlternativeBuses();

    // IProcessInfo
    const Containers::IConstVector<IIOConfiguration>& GetIOConfigurations() const override { return m_alternatives; }
    int GetDefaultIOConfigurationIndex() const override { return m_defaultIndex; }

private:
    CIOConfigurations m_alternatives;
    int m_defaultIndex = -1;
};

// Main "Main" with c inputs and outputs, plus c alternatives: alternative i has i + 1 inputs and
// outputs on one bus each side.
CProcessInfo CreateProcessInfo(int channelCount);

// Queries over a process description.
const IIOConfiguration& GetIOConfigurationOrMain(const IProcessInfo& info, int index);
const IIOConfiguration& GetDefaultIOConfiguration(const IProcessInfo& info);
// -1 when index is 0 and there are no alternatives.
int NormalizeIOConfigurationIndex(const IProcessInfo& info, int index);
// Number of alternatives, at least 1.
int GetIOConfigurationCount(const IProcessInfo& info);
int GetMaxInputBusCount(const IProcessInfo& info);
int GetMaxOutputBusCount(const IProcessInfo& info);
// The alternative that fits the wanted counts best (negative channel counts: all of the main
// configuration's; bus counts of 0: any); -1 when none has enough channels.
int FindIOConfiguration(const IProcessInfo& info, int inputs, int outputs, int inputBuses, int outputBuses);

// Queries over one configuration. Without a bus list, a side with channels counts as one bus.
int GetInputBusCount(const IIOConfiguration& configuration);
int GetOutputBusCount(const IIOConfiguration& configuration);
const IBusInfo* GetInputBus(const IIOConfiguration& configuration, int index);
const IBusInfo* GetOutputBus(const IIOConfiguration& configuration, int index);
int GetInputBusChannels(const IIOConfiguration& configuration, int index);
int GetOutputBusChannels(const IIOConfiguration& configuration, int index);
// How many buses, from the first, it takes to hold channels.
int GetInputBusCountForChannels(const IIOConfiguration& configuration, int channels);
int GetOutputBusCountForChannels(const IIOConfiguration& configuration, int channels);

} // namespace Orlo::Audio::DSP
