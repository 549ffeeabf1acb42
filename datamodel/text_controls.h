#pragma once

#include <cstdint>
#include <memory>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/value_holders.h"
#include "datamodel/param_capture.h"
#include "datamodel/param_text.h"
#include "datamodel/string_capture.h"

// The text views through which edit boxes reach their model objects: a string object's text, or
// a parameter's value text. The control holds the connection (the object is borrowed and must
// outlive it or be disconnected first) and relays the object's changes and captures, so a box
// listens to one control across reconnections. Thread of the connected object.
namespace Orlo::DataModel::Controls {

// The formatted text of a read-only parameter: GetParam is the bound parameter (null when unbound).
class IParamTextViewer : public virtual Core::TIConstValue<const char*>, public virtual Core::IDisconnect
{
public:
    virtual Objects::IConstCaptureParam* GetParam() const = 0;
};

// A parameter's text that the user may type: the non-const GetParam is the writable parameter
// the typed text goes to.
class IParamTextControl : public virtual IParamTextViewer, public virtual TICaptureValue<const char*>
{
public:
    using IParamTextViewer::GetParam;
    virtual Objects::ICaptureParam* GetParam() = 0;
};

// A read-only parameter's value as text, made by a text builder ("{as_string}" by default, so it
// reads as the parameter itself reports its value). The event fires only when the text changes;
// unbinding keeps the last text. Numbers of "{value}" and the like print with "%.0f" when the
// parameter given at construction is boolean, discrete or two-state, else "%.1f".
class CBaseParamTextViewer : public virtual IParamTextViewer
{
public:
    explicit CBaseParamTextViewer(Objects::IConstCaptureParam* param = nullptr);
    CBaseParamTextViewer(const CBaseParamTextViewer&) = delete;
    CBaseParamTextViewer& operator=(const CBaseParamTextViewer&) = delete;
    ~CBaseParamTextViewer() override;

    virtual void ConnectParam(Objects::IConstCaptureParam* param);
    // Pattern and number format; a change rebuilds the text at once.
    Objects::CParamDataToText& GetTextBuilder() { return m_textBuilder; }
    // Formats the bound parameter's value again; nothing when unbound.
    void UpdateText();
    // Keeps only the start of the text, maxBytes at most (a character is not cut): what a view
    // that can show no more needs. Taken at the next UpdateText.
    void SetMaxTextBytes(uint64_t maxBytes) { m_maxTextBytes = maxBytes; }
    uint64_t GetMaxTextBytes() const { return m_maxTextBytes; }

    // IParamTextViewer
    Objects::IConstCaptureParam* GetParam() const override { return m_param; }
    // TIConstValue: never null.
    const char* GetValue() const override { return m_text.GetString(); }
    Core::IEventProvider* GetValueChangedEvent() override { return &m_textChanged; }
    // IDisconnect
    void Disconnect() override { ConnectParam(nullptr); }

protected:
    void StoreText(const char* text)
    {
        m_text.Assign(text);
        m_textCurrent = false;
    }
    void NotifyTextChanged() { m_textChanged.Notify(); }

private:
    // A pattern that does not read the value (a long comment, the name) is not filled again at
    // each change of the value: the text stays what it was.
    void OnValueChanged();

    Objects::CParamDataToText m_textBuilder{"%.1f", 0, "{as_string}"};
    Core::CCharString m_text;
    bool m_textCurrent = false; // the last fill was taken
    uint64_t m_maxTextBytes = UINT64_MAX;
    // What the formatted text kept holds of the builder's share.
    Core::CMemoryCharge m_textCharge;
    Objects::IConstCaptureParam* m_param = nullptr;
    Core::CEventProvider m_textChanged;
    Core::TCommand<CBaseParamTextViewer> m_valueListener{this, &CBaseParamTextViewer::OnValueChanged};
    Core::TCommand<CBaseParamTextViewer> m_builderListener{this, &CBaseParamTextViewer::UpdateText};
    Core::TCommand<CBaseParamTextViewer> m_infoListener{this, &CBaseParamTextViewer::UpdateText};
};

// The viewer a skin connects to a parameter by id.
class CParamTextViewer final : public CBaseParamTextViewer,
                               public virtual Core::TIConnect<Objects::IConstCaptureParam>
{
public:
    using CBaseParamTextViewer::CBaseParamTextViewer;

    bool Connect(Objects::IConstCaptureParam& param) override
    {
        ConnectParam(&param);
        return true;
    }
};

// A parameter's value text that the user may type. Typed text is stored and announced, written
// to the writable parameter (parsed by its own conversion, refused when it does not parse) and
// then replaced by the parameter's formatted value, announced again when that differs. Disconnect
// lets go of both sides: a skin's link disconnects when the parameter is about to be deleted. The
// gesture is the control's own: its begin and end events fire for its own
// BeginCapture and EndCapture, never for another editor's gesture on the parameter.
class CParamTextControl final : public CBaseParamTextViewer,
                                public virtual IParamTextControl,
                                public virtual Core::TIConnect<Objects::ICaptureParam>
{
public:
    explicit CParamTextControl(Objects::ICaptureParam* param = nullptr);
    ~CParamTextControl() override;

    // Stores the writable parameter and binds the text to it (null unbinds both). A gesture in
    // progress ends on the parameter dropped and goes on on the new one.
    void Connect(Objects::ICaptureParam* param);
    // TIConnect
    bool Connect(Objects::ICaptureParam& param) override
    {
        Connect(&param);
        return true;
    }
    // IDisconnect: the writable parameter too (a gesture in progress ends on it).
    void Disconnect() override { Connect(nullptr); }

    // IParamTextControl
    using CBaseParamTextViewer::GetParam;
    Objects::ICaptureParam* GetParam() override { return m_writable; }
    void SetValue(const char* text) override;
    // IConstCapture / ICapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCapture; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCapture; }
    bool IsCaptured() const override { return m_captured; }
    void BeginCapture() override;
    void EndCapture() override;

private:
    Objects::ICaptureParam* m_writable = nullptr;
    bool m_captured = false;
    Core::CEventProvider m_beginCapture;
    Core::CEventProvider m_endCapture;
};

// A read-only view of another string object, itself a string object: readers follow it while the
// object behind it is swapped, attached late or absent (a null text and an empty description).
// Its value event fires when the viewed object's does, and when a swap changes the text; its own
// capture events never fire (the viewed object's gestures are not relayed).
class CBaseStringViewer : public virtual Objects::IConstCaptureString
{
public:
    explicit CBaseStringViewer(Objects::IConstCaptureString* object = nullptr);
    CBaseStringViewer(const CBaseStringViewer&) = delete;
    CBaseStringViewer& operator=(const CBaseStringViewer&) = delete;
    ~CBaseStringViewer() override;

    void SetObject(Objects::IConstCaptureString* object);
    Objects::IConstCaptureString* GetObject() const { return m_object; }

    // TIConstValue: null when nothing is viewed.
    const char* GetValue() const override { return m_object ? m_object->GetValue() : nullptr; }
    Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChanged; }
    // TIConstCaptureObject
    const Objects::IConstStringInfo& GetInfo() const override;
    char* GetValueText() const override { return m_object ? m_object->GetValueText() : nullptr; }
    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCapture; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCapture; }
    bool IsCaptured() const override { return m_captured; }

protected:
    // The writable control's gesture.
    bool m_captured = false;
    Core::CEventProvider m_beginCapture;
    Core::CEventProvider m_endCapture;

private:
    void OnObjectChanged() { m_valueChanged.Notify(); }

    Core::CEventProvider m_valueChanged;
    Objects::IConstCaptureString* m_object = nullptr;
    Core::TCommand<CBaseStringViewer> m_changeListener{this, &CBaseStringViewer::OnObjectChanged};
    Objects::CStringInfo m_ownInfo;
};

// A writable string object's text, itself a writable string object: it reads as the viewer
// (a null text and the viewer's empty description while unbound; connecting a string of the
// same text announces nothing), and writes and gestures go to the connected string, dropped
// while none is. The gesture is the control's own: its begin and end events fire for its own
// BeginCapture and EndCapture, never for another editor's gesture on the string; one in
// progress moves to the string connected next.
class CStringControl final : public CBaseStringViewer,
                             public virtual Objects::ICaptureString,
                             public virtual Core::TIConnect<Objects::ICaptureString>,
                             public virtual Core::IDisconnect
{
public:
    explicit CStringControl(Objects::ICaptureString* object = nullptr);
    ~CStringControl() override;

    void Connect(Objects::ICaptureString* object);
    // TIConnect
    bool Connect(Objects::ICaptureString& object) override
    {
        Connect(&object);
        return true;
    }
    // IDisconnect
    void Disconnect() override { Connect(nullptr); }
    Objects::ICaptureString* GetObject() const { return m_writable; }

    // TIValue, TICaptureObject
    void SetValue(const char* text) override;
    void SetValueText(const char* text) override;
    // ICapture
    void BeginCapture() override;
    void EndCapture() override;

private:
    Objects::ICaptureString* m_writable = nullptr;
};

// The viewer that a skin connects by id.
class CStringViewer final : public CBaseStringViewer,
                            public virtual Core::TIConnect<Objects::IConstCaptureString>,
                            public virtual Core::IDisconnect
{
public:
    using CBaseStringViewer::CBaseStringViewer;

    bool Connect(Objects::IConstCaptureString& object) override
    {
        SetObject(&object);
        return true;
    }
    void Disconnect() override { SetObject(nullptr); }
};

} // namespace Orlo::DataModel::Controls
