#include "audio/pluginhost/vst2/vst_params.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <utf8cpp/utf8.h>

#include "audio/pluginhost/vst2/vst_plugin_call.h"
#include "core/text_utilities.h"
#include "core/utf_conversion.h"

namespace Orlo::Audio::VSTHost {

namespace {

// A zeroed text buffer for an effect to write into; its last byte is forced to 0 after the call,
// so an effect that writes no terminator still gives a terminated text.
template <size_t N> struct TextBuffer
{
    char bytes[N] = {};
    const char* Terminated()
    {
        bytes[N - 1] = 0;
        return bytes;
    }
};

Core::CCharString NewPercentText(double value)
{
    char* text = nullptr;
    CoreUtilities::ParamValueToText(value * 100.0, &text, 1);
    Core::CCharString result(text ? text : "");
    delete[] text;
    return result;
}

// The bytes a UTF-8 sequence with this lead byte takes; 0 for a byte that leads none.
size_t SequenceLength(uint8_t lead)
{
    return lead < 0x80             ? 1
           : (lead & 0xE0) == 0xC0 ? 2
           : (lead & 0xF0) == 0xE0 ? 3
           : (lead & 0xF8) == 0xF0 ? 4
                                   : 0;
}

// Where a UTF-8 text that an effect cut inside its last character ends its whole characters, or
// null when the text is no such text. A lone lead byte at the end is taken as a cut character
// too, even after plain ASCII: the names we write back are UTF-8, and reading their cut as
// Windows-1252 garbled them.
const char* CutCharacter(const char* begin, const char* end)
{
    const char* invalid = utf8::find_invalid(begin, end);
    const size_t rest = size_t(end - invalid);
    if (invalid == end || SequenceLength(uint8_t(*invalid)) <= rest)
        return nullptr;
    for (const char* p = invalid + 1; p < end; ++p)
        if ((uint8_t(*p) & 0xC0) != 0x80)
            return nullptr;
    return invalid;
}

} // namespace

void MakeValidUTF8(Core::CCharString& text)
{
    const char* begin = text.GetString();
    const char* end = begin + text.GetLength();
    if (text.IsEmpty() || utf8::is_valid(begin, end))
        return;
    // Effects cut names to their fields, often inside a character: drop the partial character
    // rather than read the whole name as Windows-1252, which garbled it further on every save.
    if (const char* cut = CutCharacter(begin, end)) {
        text = std::string(begin, cut).c_str();
        return;
    }
    // The conversion reads text that is not UTF-8 as Windows-1252.
    std::string converted = System::ToUTF8String(System::ToUTF16String(begin));
    if (!utf8::is_valid(converted.begin(), converted.end())) {
        std::string repaired;
        utf8::replace_invalid(converted.begin(), converted.end(), std::back_inserter(repaired));
        converted = std::move(repaired);
    }
    text = converted.c_str();
}

CVSTParamInfoAdapter::CVSTParamInfoAdapter(CVSTHostParamAdapter* owner) : m_owner(owner), m_unit("%") {}

void CVSTParamInfoAdapter::SetUseVendorDisplay(bool use)
{
    if (use == m_useVendorDisplay)
        return;
    m_useVendorDisplay = use;
    Refresh();
}

void CVSTParamInfoAdapter::Refresh()
{
    Vst2::AEffect* effect = m_owner ? m_owner->GetEffect() : nullptr;
    if (!effect)
        return;
    const int32_t index = m_owner->GetIndex();
    TextBuffer<256> name;
    SafeDispatch(effect, Vst2::effGetParamName, index, 0, name.bytes);
    m_name = name.Terminated();
    MakeValidUTF8(m_name);
    TextBuffer<256> label;
    SafeDispatch(effect, Vst2::effGetParamLabel, index, 0, label.bytes);
    m_unit = label.Terminated();
    MakeValidUTF8(m_unit);
    if (m_useVendorDisplay) {
        TextBuffer<256> display;
        const Vst2::VstIntPtr answer =
            SafeDispatch(effect, Vst2::effVendorSpecific, Vst2::effGetParamDisplay, index, display.bytes);
        if (answer >= Vst2::kCockosHandled && display.Terminated()[0] != 0) {
            m_showsPercent = false;
            return;
        }
    }
    m_unit = "%";
}

void CVSTParamInfoAdapter::ValueToText(double value, char** text) const
{
    *text = nullptr;
    Vst2::AEffect* effect = m_owner ? m_owner->GetEffect() : nullptr;
    if (!effect)
        return;
    if (m_useVendorDisplay) {
        TextBuffer<256> display;
        const Vst2::VstIntPtr answer = SafeDispatch(effect, Vst2::effVendorSpecific, Vst2::effGetParamDisplay,
                                                    m_owner->GetIndex(), display.bytes, float(value));
        if (answer >= Vst2::kCockosHandled && display.Terminated()[0] != 0) {
            Core::CCharString result(display.bytes);
            MakeValidUTF8(result);
            *text = result.Duplicate();
            return;
        }
    }
    *text = NewPercentText(value).Duplicate();
}

bool CVSTParamInfoAdapter::TextToValue(const char* text, double* value) const
{
    Vst2::AEffect* effect = m_owner ? m_owner->GetEffect() : nullptr;
    if (effect && text && m_useVendorDisplay) {
        TextBuffer<256> buffer;
        std::strncpy(buffer.bytes, text, 255);
        const Vst2::VstIntPtr answer = SafeDispatch(
            effect, Vst2::effVendorSpecific, Vst2::effString2Parameter, m_owner->GetIndex(), buffer.bytes);
        if (answer >= Vst2::kCockosHandled && buffer.Terminated()[0] != 0) {
            *value = std::atof(buffer.bytes);
            return true;
        }
    }
    if (!m_showsPercent || !text)
        return false;
    double parsed = 0.0;
    if (!CoreUtilities::TextToParamValue(text, &parsed, 2))
        return false;
    *value = parsed * 0.01;
    return true;
}

DataModel::Objects::IParamValueToText* CVSTParamInfoAdapter::Clone() const
{
    return new CVSTParamInfoAdapter(m_owner);
}

CVSTHostParamAdapter::CVSTHostParamAdapter() = default;

void CVSTHostParamAdapter::Init(Vst2::AEffect* effect, Vst2::AudioMasterCallback host, int32_t index)
{
    m_effect = effect;
    m_host = host;
    m_index = index;
    m_info.Refresh();
    if (!effect)
        return;
    TextBuffer<256> label;
    SafeDispatch(effect, Vst2::effGetParamLabel, index, 0, label.bytes);
    m_label = label.Terminated();
    MakeValidUTF8(m_label);
}

double CVSTHostParamAdapter::GetValue() const
{
    return m_effect ? double(SafeGetParameter(m_effect, m_index)) : 0.0;
}

void CVSTHostParamAdapter::SetValue(double value)
{
    if (!m_effect || std::isnan(value))
        return;
    // VST 2 values are 0 to 1: a damaged state's value past float's range would become infinity.
    const float f = float(std::clamp(value, 0.0, 1.0));
    bool threw = false;
    const float current = SafeGetParameter(m_effect, m_index, &threw);
    if (threw || std::isnan(f) || std::isnan(current) || f == current)
        return;
    SafeSetParameter(m_effect, m_index, f, &threw);
    if (m_host && !threw)
        m_host(m_effect, Vst2::audioMasterAutomate, m_index, 0, nullptr, f);
}

void CVSTHostParamAdapter::SetPluginValue(double value)
{
    if (m_effect && !std::isnan(value))
        SafeSetParameter(m_effect, m_index, float(std::clamp(value, 0.0, 1.0)));
}

void CVSTHostParamAdapter::BeginCapture()
{
    bool expected = false;
    if (!m_captured.compare_exchange_strong(expected, true))
        return;
    if (m_host)
        m_host(m_effect, Vst2::audioMasterBeginEdit, m_index, 0, nullptr, 0.0f);
}

void CVSTHostParamAdapter::EndCapture()
{
    bool expected = true;
    if (!m_captured.compare_exchange_strong(expected, false))
        return;
    if (m_host)
        m_host(m_effect, Vst2::audioMasterEndEdit, m_index, 0, nullptr, 0.0f);
}

void CVSTHostParamAdapter::OnBeginEdit()
{
    m_captured = true;
    m_beginCapture.Notify();
}

void CVSTHostParamAdapter::OnEndEdit()
{
    m_captured = false;
    m_endCapture.Notify();
}

void CVSTHostParamAdapter::OnAutomate()
{
    m_valueChanged.Notify();
}

char* CVSTHostParamAdapter::GetValueText() const
{
    Core::CCharString result;
    if (m_effect) {
        TextBuffer<257> display;
        SafeDispatch(m_effect, Vst2::effGetParamDisplay, m_index, 0, display.bytes);
        result = display.Terminated();
    }
    if (!result.IsEmpty()) {
        if (!m_label.IsEmpty()) {
            result.Append(" ");
            result.Append(m_label);
        }
    } else {
        result = NewPercentText(GetValue());
    }
    MakeValidUTF8(result);
    return result.Duplicate();
}

void CVSTHostParamAdapter::SetValueText(const char* text)
{
    SetValueTextChecked(text);
}

bool CVSTHostParamAdapter::SetValueTextChecked(const char* text)
{
    if (!text)
        return false;
    if (m_effect) {
        // The effect may keep the pointer for the call only; hand it a copy it may write into.
        std::string copy(text);
        bool threw = false;
        if (SafeDispatch(m_effect, Vst2::effString2Parameter, m_index, 0, copy.data(), 0.0f, &threw) != 0)
            return true;
        if (threw)
            return false;
    }
    double parsed = 0.0;
    if (!CoreUtilities::TextToParamValue(text, &parsed, 2))
        return false;
    double v = parsed * 0.01;
    v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    SetValue(v);
    return true;
}

CVSTHostParamsAdapter::CVSTHostParamsAdapter(Vst2::AEffect* effect, Vst2::AudioMasterCallback host)
{
    const int count = effect && effect->numParams > 0 ? effect->numParams : 0;
    m_params.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        m_params.push_back(std::make_unique<CVSTHostParamAdapter>());
        m_params.back()->Init(effect, host, i);
    }
}

void CVSTHostParamsAdapter::SetUseVendorDisplay(bool use)
{
    for (auto& param : m_params)
        param->SetUseVendorDisplay(use);
}

} // namespace Orlo::Audio::VSTHost
