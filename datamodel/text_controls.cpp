#include "datamodel/text_controls.h"

#include <cstring>
#include <string>

namespace Orlo::DataModel::Controls {

CTextControlBase::CTextControlBase() = default;

CTextControlBase::~CTextControlBase()
{
    Detach();
}

bool CTextControlBase::IsCaptured() const
{
    return m_captureEvents && m_captureEvents->IsCaptured();
}

void CTextControlBase::BeginCapture()
{
    if (m_capture)
        m_capture->BeginCapture();
}

void CTextControlBase::EndCapture()
{
    if (m_capture)
        m_capture->EndCapture();
}

void CTextControlBase::Attach(Core::ICapture* capture, Core::IValueChangedEventProvider* valueEvents,
                              Core::IConstCapture* captureEvents)
{
    Detach();
    m_capture = capture;
    m_valueEvents = valueEvents;
    m_captureEvents = captureEvents;
    if (m_valueEvents && m_valueEvents->GetValueChangedEvent())
        m_valueEvents->GetValueChangedEvent()->AddListener(&m_valueListener);
    if (m_captureEvents) {
        if (auto* begin = m_captureEvents->GetBeginCaptureEvent())
            begin->AddListener(&m_beginListener);
        if (auto* end = m_captureEvents->GetEndCaptureEvent())
            end->AddListener(&m_endListener);
    }
    OnObjectValueChanged();
}

void CTextControlBase::Detach()
{
    if (m_valueEvents && m_valueEvents->GetValueChangedEvent())
        m_valueEvents->GetValueChangedEvent()->Disconnect(&m_valueListener);
    if (m_captureEvents) {
        if (auto* begin = m_captureEvents->GetBeginCaptureEvent())
            begin->Disconnect(&m_beginListener);
        if (auto* end = m_captureEvents->GetEndCaptureEvent())
            end->Disconnect(&m_endListener);
    }
    m_capture = nullptr;
    m_valueEvents = nullptr;
    m_captureEvents = nullptr;
}

CStringControl::CStringControl(Objects::ICaptureString* object)
{
    Connect(object);
}

CStringControl::~CStringControl() = default;

void CStringControl::Connect(Objects::ICaptureString* object)
{
    m_object = object;
    Attach(object, object, object);
}

const Objects::IConstStringInfo* CStringControl::GetInfo() const
{
    return m_object ? &m_object->GetInfo() : nullptr;
}

const char* CStringControl::GetValue() const
{
    const char* text = m_object ? m_object->GetValue() : nullptr;
    return text ? text : "";
}

void CStringControl::SetValue(const char* text)
{
    if (m_object)
        m_object->SetValue(text);
}

CParamTextControl::CParamTextControl(Objects::ICaptureParam* param)
{
    Connect(param);
}

CParamTextControl::~CParamTextControl() = default;

void CParamTextControl::Connect(Objects::ICaptureParam* param)
{
    m_param = param;
    Attach(param, param, param);
}

const char* CParamTextControl::GetValue() const
{
    return m_text.GetString();
}

void CParamTextControl::SetValue(const char* text)
{
    if (m_param && text)
        m_param->SetValueText(text);
}

void CParamTextControl::OnObjectValueChanged()
{
    if (ReadText())
        m_valueChanged.Notify();
}

bool CParamTextControl::ReadText()
{
    std::unique_ptr<char[]> text(m_param ? m_param->GetValueText() : nullptr);
    const char* now = text ? text.get() : "";
    if (std::strcmp(now, m_text.GetString()) == 0)
        return false;
    m_text.Assign(now);
    return true;
}

CParamTextViewer::CParamTextViewer(Objects::IConstCaptureParam* param)
{
    if (param) {
        const int type = param->GetInfo().GetType();
        if (type == Objects::kParamTypeBoolean || type == Objects::kParamTypeDiscrete ||
            type == Objects::kParamTypeTwoState)
            m_textBuilder.GetNumberFormat().SetFormat("%.0f");
    }
    ConnectParam(param);
    m_textBuilder.GetChangedEvent()->AddListener(&m_valueListener);
}

CParamTextViewer::~CParamTextViewer()
{
    m_textBuilder.GetChangedEvent()->Disconnect(&m_valueListener);
    ConnectParam(nullptr);
}

void CParamTextViewer::ConnectParam(Objects::IConstCaptureParam* param)
{
    if (m_param) {
        m_param->GetValueChangedEvent()->Disconnect(&m_valueListener);
        m_param->GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
    }
    m_param = param;
    if (!param)
        return;
    param->GetValueChangedEvent()->AddListener(&m_valueListener);
    param->GetInfo().GetChangedEvent().AddListener(&m_infoListener);
    UpdateText();
}

void CParamTextViewer::UpdateText()
{
    if (!m_param)
        return;
    char* text = nullptr;
    m_textBuilder.ToText(*m_param, &text);
    std::unique_ptr<char[]> owned(text);
    const char* shown = owned ? owned.get() : "";
    if (std::strcmp(shown, m_text.GetString()) == 0)
        return;
    m_text.Assign(shown);
    m_textChanged.Notify();
}

CBaseStringViewer::CBaseStringViewer(Objects::IConstCaptureString* object)
{
    SetObject(object);
}

CBaseStringViewer::~CBaseStringViewer()
{
    SetObject(nullptr);
}

void CBaseStringViewer::SetObject(Objects::IConstCaptureString* object)
{
    std::string saved;
    if (m_object) {
        if (Core::IEventProvider* event = m_object->GetValueChangedEvent())
            event->Disconnect(&m_changeListener);
        if (const char* text = m_object->GetValue())
            saved = text;
    }
    m_object = object;
    if (!object)
        return;
    if (Core::IEventProvider* event = object->GetValueChangedEvent())
        event->AddListener(&m_changeListener);
    const char* text = object->GetValue();
    if (saved != (text ? text : ""))
        m_valueChanged.Notify();
}

const Objects::IConstStringInfo& CBaseStringViewer::GetInfo() const
{
    return m_object ? m_object->GetInfo() : m_ownInfo;
}

} // namespace Orlo::DataModel::Controls
