/*
 * Binds text views to a parameter or a string object; on rebinding, the listeners and any gesture
 * in progress move to the new object. Parameter views keep a formatted copy: value, description
 * and builder changes lead to UpdateText, which formats, compares, charges memory, stores and then
 * notifies. String views keep no text and read through to the object they view. The writable
 * controls hold a second pointer to the same object for writes and gestures, so both pointers must
 * be switched together.
 */
#include "datamodel/text_controls.h"

#include <cstring>
#include <string>
#include <utility>

namespace Orlo::DataModel::Controls {

namespace {

// A control re-pointed in the middle of its gesture ends it on the object it drops (which would
// otherwise stay inside an edit nothing ends) and goes on with it on the new one.
void HandOverGesture(Core::ICapture* from, Core::ICapture* to, bool captured)
{
    if (!captured || from == to)
        return;
    // With a null target the gesture just ends; with nothing connected before, one begun while
    // unbound starts on the new object.
    if (from)
        from->EndCapture();
    if (to)
        to->BeginCapture();
}

} // namespace

CBaseParamTextViewer::CBaseParamTextViewer(Objects::IConstCaptureParam* param)
{
    if (param) {
        const int type = param->GetInfo().GetType();
        if (type == Objects::kParamTypeBoolean || type == Objects::kParamTypeDiscrete ||
            type == Objects::kParamTypeTwoState)
            m_textBuilder.GetNumberFormat().SetFormat("%.0f");
    }
    CBaseParamTextViewer::ConnectParam(param);
    m_textBuilder.GetChangedEvent()->AddListener(&m_builderListener);
}

CBaseParamTextViewer::~CBaseParamTextViewer()
{
    m_textBuilder.GetChangedEvent()->Disconnect(&m_builderListener);
    CBaseParamTextViewer::ConnectParam(nullptr);
}

void CBaseParamTextViewer::ConnectParam(Objects::IConstCaptureParam* param)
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

void CBaseParamTextViewer::OnValueChanged()
{
    // A pattern without the value is still tried again while the last fill was refused or typed
    // text has replaced it.
    if (m_textBuilder.ReadsValue() || !m_textCurrent)
        UpdateText();
}

void CBaseParamTextViewer::UpdateText()
{
    if (!m_param)
        return;
    m_textCurrent = false;
    Core::CCharString text;
    if (!m_textBuilder.Fill(*m_param, text, m_maxTextBytes))
        return; // refused: the text shown stays
    if (text.GetLength() == m_text.GetLength() && std::strcmp(text.GetString(), m_text.GetString()) == 0) {
        m_textCurrent = true;
        return;
    }
    // Kept, the text is the skin's too: a pattern naming a long comment many times, in many
    // widgets, stays within the share.
    if (const auto& share = m_textBuilder.GetMemoryShare(); m_textCharge.GetShare() != share) {
        m_textCharge.Open(share, m_textBuilder.GetMemoryShareName());
        m_textCharge.Take(uint64_t(m_text.GetLength())); // refused: counted from the next text on
    }
    // Measured before the move, which may empty the source. Going from 4 to 10 bytes, the charge
    // for 10 must be granted before the text is replaced; going from 10 to 4, the surplus is
    // released only afterwards.
    const uint64_t length = uint64_t(text.GetLength());
    if (!m_textCharge.HoldAtLeast(length))
        return; // refused: the text shown stays
    m_text = std::move(text);
    m_textCharge.HoldAtMost(length);
    m_textCurrent = true;
    m_textChanged.Notify();
}

CParamTextControl::CParamTextControl(Objects::ICaptureParam* param)
    : CBaseParamTextViewer(param), m_writable(param)
{
}

CParamTextControl::~CParamTextControl() = default;

void CParamTextControl::Connect(Objects::ICaptureParam* param)
{
    HandOverGesture(m_writable, param, m_captured);
    // Switched before ConnectParam, whose event may lead a listener straight back to GetParam or
    // SetValue.
    m_writable = param;
    ConnectParam(param);
}

void CParamTextControl::SetValue(const char* text)
{
    if (!text)
        text = "";
    // Copied first: the text may be our own (GetValue), which the parameter's echo replaces.
    const std::string typed(text);
    StoreText(typed.c_str());
    if (m_writable)
        m_writable->SetValueText(typed.c_str());
    // Typing "abc" over "1.0" fires here first; if the parameter refuses it, UpdateText restores
    // "1.0" and fires again. While unbound, the typed text stays.
    NotifyTextChanged();
    // Text that did not parse goes back to the parameter's value at once.
    UpdateText();
}

void CParamTextControl::BeginCapture()
{
    if (m_captured)
        return;
    // Set before the calls out, so a repeated BeginCapture from a listener returns at once. The
    // begin event precedes the parameter's gesture and the end event follows its end.
    m_captured = true;
    m_beginCapture.Notify();
    if (m_writable)
        m_writable->BeginCapture();
}

void CParamTextControl::EndCapture()
{
    if (!m_captured)
        return;
    m_captured = false;
    if (m_writable)
        m_writable->EndCapture();
    m_endCapture.Notify();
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
    // A copy, since the old object's text may not stay valid after the switch. Null counts as
    // empty here, so going from unbound to an empty string fires nothing.
    std::string saved;
    if (m_object) {
        if (Core::IEventProvider* event = m_object->GetValueChangedEvent())
            event->Disconnect(&m_changeListener);
        if (const char* text = m_object->GetValue())
            saved = text;
    }
    m_object = object;
    // Unbinding stops before the comparison and fires no event, though GetValue now returns null.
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

CStringControl::CStringControl(Objects::ICaptureString* object)
    : CBaseStringViewer(object), m_writable(object)
{
}

CStringControl::~CStringControl() = default;

void CStringControl::Connect(Objects::ICaptureString* object)
{
    HandOverGesture(m_writable, object, m_captured);
    m_writable = object;
    SetObject(object);
}

void CStringControl::SetValue(const char* text)
{
    // Nothing is stored here: a change shows up through the object's own event, which the base
    // relays.
    if (m_writable)
        m_writable->SetValue(text);
}

void CStringControl::SetValueText(const char* text)
{
    if (m_writable)
        m_writable->SetValueText(text);
}

void CStringControl::BeginCapture()
{
    if (m_captured)
        return;
    m_captured = true;
    m_beginCapture.Notify();
    if (m_writable)
        m_writable->BeginCapture();
}

void CStringControl::EndCapture()
{
    if (!m_captured)
        return;
    m_captured = false;
    if (m_writable)
        m_writable->EndCapture();
    m_endCapture.Notify();
}

} // namespace Orlo::DataModel::Controls
