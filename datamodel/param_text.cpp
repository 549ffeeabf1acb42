#include "datamodel/param_text.h"

#include <cmath>
#include <cstring>

#include "datamodel/object_metadata.h"

namespace Orlo::DataModel::Objects {

namespace {

// Appends a new[] text and frees it.
void AppendOwned(char* text, Core::CCharString& out)
{
    if (text)
        out.Append(text);
    delete[] text;
}

bool Is(const char* placeholder, int length, const char* name)
{
    return int(std::strlen(name)) == length && std::strncmp(placeholder, name, length) == 0;
}

} // namespace

CParamDataToText::CParamDataToText(const char* format, int option, const char* pattern)
    : m_numberFormat(format, option != 0, "{value}"), m_pattern(pattern ? pattern : "")
{
    m_numberFormat.GetChangedEvent().AddListener(&m_formatListener);
}

CParamDataToText::~CParamDataToText()
{
    m_numberFormat.GetChangedEvent().Disconnect(&m_formatListener);
}

void CParamDataToText::SetPattern(const char* pattern)
{
    const char* text = pattern ? pattern : "";
    if (m_pattern == text)
        return;
    m_pattern = text;
    m_changedEvent.Notify();
}

void CParamDataToText::AppendNumber(double value, Core::CCharString& out) const
{
    char* text = nullptr;
    m_numberFormat.ValueToText(value, &text);
    AppendOwned(text, out);
}

void CParamDataToText::AppendPlaceholder(const IConstCaptureParam& param, const char* placeholder, int length,
                                         Core::CCharString& out) const
{
    const IConstParamInfo& info = param.GetInfo();
    if (Is(placeholder, length, "{value}")) {
        AppendNumber(param.GetValue(), out);
    } else if (Is(placeholder, length, "{unit}")) {
        out.Append(info.GetUnit());
    } else if (Is(placeholder, length, "{min}")) {
        AppendNumber(info.GetMin(), out);
    } else if (Is(placeholder, length, "{max}")) {
        AppendNumber(info.GetMax(), out);
    } else if (Is(placeholder, length, "{default}")) {
        AppendNumber(info.GetDefault(), out);
    } else if (Is(placeholder, length, "{comment}")) {
        out.Append(info.GetDescription());
    } else if (Is(placeholder, length, "{name}")) {
        out.Append(info.GetName());
    } else if (Is(placeholder, length, "{display_name}")) {
        Core::CCharString displayName;
        if (ReadTextAttribute(info.GetMetadata(), "display_name", &displayName))
            out.Append(displayName);
        else
            out.Append(info.GetName());
    } else if (Is(placeholder, length, "{text_value}")) {
        char* text = nullptr;
        info.GetValueToText()->ValueToText(param.GetValue(), &text);
        AppendOwned(text, out);
    } else if (Is(placeholder, length, "{as_string}")) {
        AppendOwned(param.GetValueText(), out);
    } else {
        out.AppendN(placeholder, length);
    }
}

void CParamDataToText::ToText(const IConstCaptureParam& param, char** out) const
{
    if (!out)
        return;
    *out = nullptr;
    Core::CCharString result("");
    const char* pattern = m_pattern.GetString();
    const int size = int(std::strlen(pattern));
    int literal = 0;
    int scan = 0;
    while (scan < size) {
        const char* open = std::strchr(pattern + scan, '{');
        if (!open)
            break;
        const int brace = int(open - pattern);
        result.AppendN(pattern + literal, brace - literal);
        if (brace + 1 < size && pattern[brace + 1] == '{') {
            result.Append("{");
            scan = literal = brace + 2;
            continue;
        }
        const char* close = std::strchr(open, '}');
        if (!close) {
            literal = brace;
            break;
        }
        const int end = int(close - pattern) + 1;
        AppendPlaceholder(param, open, end - brace, result);
        scan = literal = end;
    }
    if (literal < size)
        result.AppendN(pattern + literal, size - literal);
    if (!result.IsEmpty())
        *out = result.Detach();
}

CCaptureParamToStringLink::CCaptureParamToStringLink(IConstCaptureParam* source, ICaptureString* target)
    : TBaseCaptureObjectLink(source, target), m_text("%.1f", 0, "{as_string}")
{
    m_text.GetChangedEvent()->AddListener(&m_textListener);
    OnSourceChanged();
}

CCaptureParamToStringLink::~CCaptureParamToStringLink()
{
    m_text.GetChangedEvent()->Disconnect(&m_textListener);
    if (GetSource())
        GetSource()->GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
}

void CCaptureParamToStringLink::Update()
{
    if (!GetSource() || !GetTarget())
        return;
    char* text = nullptr;
    m_text.ToText(*GetSource(), &text);
    std::unique_ptr<char[]> owner(text);
    GetTarget()->SetValue(text ? text : "");
}

void CCaptureParamToStringLink::OnSourceChanging()
{
    if (GetSource())
        GetSource()->GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
}

void CCaptureParamToStringLink::OnSourceChanged()
{
    if (!GetSource())
        return;
    GetSource()->GetInfo().GetChangedEvent().Connect(&m_infoListener);
    OnTextChanged();
}

void CCaptureParamToStringLink::OnTextChanged()
{
    if (!GetTriggerOnModify())
        Update();
}

CParamTextEnumValueBuilderString::CParamTextEnumValueBuilderString(IParamInfo* info,
                                                                   IParamValueToText* fallback)
    : m_enumToText("", 0, false), m_fallback(fallback), m_info(info)
{
    if (!m_info)
        return;
    if (m_fallback)
        m_info->SetValueToText(m_fallback.get(), false);
    m_info->GetChangedEvent().AddListener(&m_infoListener);
}

CParamTextEnumValueBuilderString::~CParamTextEnumValueBuilderString()
{
    CParamTextEnumValueBuilderString::Disconnect();
}

void CParamTextEnumValueBuilderString::SetOutOfBoundsText(const char* text)
{
    m_enumToText.SetOutOfBoundsText(text);
    UpdateParamInfo();
}

void CParamTextEnumValueBuilderString::StoreText(const char* text)
{
    CCaptureString::StoreText(text);
    UpdateParamInfo();
}

void CParamTextEnumValueBuilderString::Disconnect()
{
    if (!m_info)
        return;
    IParamInfo* info = m_info;
    info->GetChangedEvent().Disconnect(&m_infoListener);
    m_info = nullptr;
    const IParamValueToText* installed = info->GetValueToText();
    if (installed == &m_enumToText || (m_fallback && installed == m_fallback.get()))
        info->SetValueToText(nullptr, false);
}

int CParamTextEnumValueBuilderString::GetIntegerMinimum() const
{
    // Limited so that a damaged range cannot make the conversion undefined.
    constexpr double kLimit = 1e9;
    double minimum = m_info->GetMin();
    if (std::isnan(minimum))
        minimum = 0.0;
    minimum = std::fmax(std::fmin(minimum, kLimit), -kLimit);
    return int(std::trunc(minimum >= 0 ? minimum + 0.5 : minimum - 0.5));
}

void CParamTextEnumValueBuilderString::UpdateParamInfo()
{
    if (!m_info)
        return;
    const int first = GetIntegerMinimum();
    const char* text = GetValue();
    m_enumToText.SetItems(text, first);
    if ((!text || !*text) && m_fallback) {
        m_info->SetValueToText(m_fallback.get(), false);
        return;
    }
    m_info->SetValueToText(&m_enumToText, false);
    int count = 0;
    for (const char* c = text; c && *c; ++c)
        count += *c == ';';
    m_info->SetMax(count + first);
}

void CParamTextEnumValueBuilderString::OnParamInfoChanged()
{
    if (!m_info)
        return;
    const int first = GetIntegerMinimum();
    if (first != m_enumToText.GetFirstValue())
        m_enumToText.SetItems(GetValue(), first);
}

} // namespace Orlo::DataModel::Objects
