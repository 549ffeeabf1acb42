#include "audio/plugin/midi_controller.h"

#include <cmath>
#include <limits>

#include "datamodel/object_info.h"
#include "datamodel/position_mappers.h"

namespace Orlo::Audio::Plugin {

namespace {

bool SameDouble(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

double Clamp01(double value)
{
    if (!(value > 0.0))
        return 0.0;
    return value < 1.0 ? value : 1.0;
}

struct CRangePositions
{
    double low;
    double high;
};

CRangePositions GetRangePositions(const DataModel::Objects::IConstParamInfo& info,
                                  const IConstMIDICCSetting& setting)
{
    const DataModel::Objects::IParamPositionMapper* mapper = info.GetPositionMapper();
    const double min = setting.GetMin();
    const double max = setting.GetMax();
    return {std::isnan(min) || !mapper ? 0.0 : mapper->ValueToPosition(min),
            std::isnan(max) || !mapper ? 1.0 : mapper->ValueToPosition(max)};
}

} // namespace

CMIDICCSetting::CMIDICCSetting(const CMIDICCSetting& other)
{
    CopyFrom(other);
}

CMIDICCSetting& CMIDICCSetting::operator=(const CMIDICCSetting& other)
{
    CopyFrom(other);
    return *this;
}

template <class T> void CMIDICCSetting::Store(T& field, T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (SameDouble(field, value))
            return;
    } else {
        if (field == value)
            return;
    }
    field = value;
    m_changed.Notify();
}

void CMIDICCSetting::SetMIDIEnabled(bool enabled)
{
    Store(m_midiEnabled, enabled);
}

void CMIDICCSetting::SetChannel(int channel)
{
    Store(m_channel, channel);
}

void CMIDICCSetting::SetNumber(int number)
{
    Store(m_number, number);
}

void CMIDICCSetting::SetAutomationEnabled(bool enabled)
{
    Store(m_automationEnabled, enabled);
}

void CMIDICCSetting::SetCurve(int curve)
{
    Store(m_curve, curve);
}

void CMIDICCSetting::SetMin(double value)
{
    Store(m_min, value);
}

void CMIDICCSetting::SetMax(double value)
{
    Store(m_max, value);
}

void CMIDICCSetting::SetType(int type)
{
    Store(m_type, type);
}

void CMIDICCSetting::CopyFrom(const IConstMIDICCSetting& other)
{
    if (&other == this)
        return;
    const bool differs = m_midiEnabled != other.IsMIDIEnabled() || m_channel != other.GetChannel() ||
                         m_number != other.GetNumber() ||
                         m_automationEnabled != other.IsAutomationEnabled() || m_curve != other.GetCurve() ||
                         !SameDouble(m_min, other.GetMin()) || !SameDouble(m_max, other.GetMax()) ||
                         m_type != other.GetType();
    m_midiEnabled = other.IsMIDIEnabled();
    m_channel = other.GetChannel();
    m_number = other.GetNumber();
    m_automationEnabled = other.IsAutomationEnabled();
    m_curve = other.GetCurve();
    m_min = other.GetMin();
    m_max = other.GetMax();
    m_type = other.GetType();
    if (differs)
        m_changed.Notify();
}

void CMIDICCMessage::SetField(std::atomic<int>& field, int value)
{
    if (field.exchange(value, std::memory_order_relaxed) != value)
        m_changed.Notify();
    m_received.Notify();
}

void CMIDICCMessage::SetChannel(int channel)
{
    SetField(m_channel, channel);
}

void CMIDICCMessage::SetController(int controller)
{
    SetField(m_controller, controller);
}

void CMIDICCMessage::SetValue(int value)
{
    SetField(m_value, value);
}

void CMIDICCMessage::Set(const IConstMIDICCMessage& other, bool force)
{
    SetMessage({other.GetChannel(), other.GetController(), other.GetValue()}, force);
}

void CMIDICCMessage::SetMessage(const CMIDICCMessageRecord& record, bool force)
{
    bool changed = m_channel.exchange(record.channel, std::memory_order_relaxed) != record.channel;
    changed =
        (m_controller.exchange(record.controller, std::memory_order_relaxed) != record.controller) || changed;
    changed = (m_value.exchange(record.value, std::memory_order_relaxed) != record.value) || changed;
    if (changed || force)
        m_changed.Notify();
    m_received.Notify();
}

CMIDIController::CMIDIController(int inputCount, int outputCount)
{
    m_inputSettings.GetVector().SetSize(inputCount > 0 ? inputCount : 0, true);
    m_outputSettings.GetVector().SetSize(outputCount > 0 ? outputCount : 0, true);
}

void CMIDIController::CopySettings(const Containers::IVector<IMIDICCSetting>& from,
                                   Containers::IVector<IMIDICCSetting>& to)
{
    const int count = from.GetCount() < to.GetCount() ? from.GetCount() : to.GetCount();
    for (int i = 0; i < count; ++i)
        to.GetAt(i)->CopyFrom(*from.GetAt(i));
}

double ParamValueToPosition(const DataModel::Objects::IConstParamInfo& info,
                            const IConstMIDICCSetting& setting, double value)
{
    const DataModel::Objects::IParamPositionMapper* mapper = info.GetPositionMapper();
    const CRangePositions range = GetRangePositions(info, setting);
    if (!mapper || range.high == range.low)
        return 0.0;
    const double linear = Clamp01((mapper->ValueToPosition(value) - range.low) / (range.high - range.low));
    DataModel::Objects::ShapeFunction forward = nullptr;
    DataModel::Objects::ShapeFunction backward = nullptr;
    DataModel::Objects::GetResponseCurveShapes(setting.GetCurve(), &forward, &backward);
    return Clamp01(backward ? backward(linear) : linear);
}

double ParamPositionToValue(const DataModel::Objects::IConstParamInfo& info,
                            const IConstMIDICCSetting& setting, double position)
{
    const DataModel::Objects::IParamPositionMapper* mapper = info.GetPositionMapper();
    if (!mapper)
        return info.GetDefault();
    const CRangePositions range = GetRangePositions(info, setting);
    DataModel::Objects::ShapeFunction forward = nullptr;
    DataModel::Objects::ShapeFunction backward = nullptr;
    DataModel::Objects::GetResponseCurveShapes(setting.GetCurve(), &forward, &backward);
    const double shaped = Clamp01(forward ? forward(Clamp01(position)) : Clamp01(position));
    return mapper->PositionToValue(range.low + shaped * (range.high - range.low));
}

} // namespace Orlo::Audio::Plugin
