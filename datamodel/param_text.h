#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/char_string.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/memory_share.h"
#include "datamodel/capture_links.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/string_capture.h"
#include "datamodel/value_to_text.h"

namespace Orlo::DataModel::Objects {

// Turns a parameter into text by filling a pattern's placeholders ("{name}", "{value}",
// "{unit}", "{min}", "{max}", "{default}", "{comment}", "{display_name}", "{text_value}",
// "{as_string}"; "{{" is a literal brace, unknown placeholders stay as they are). Numbers are
// written by the builder's number format. The parts are measured before they are joined: a text
// longer than a string holds, or than the memory share given, is refused whole. One thread at a
// time.
// What a list or a menu shows of one item's label: its start.
constexpr uint64_t kMaxItemLabelBytes = 2048;

class CParamDataToText
{
public:
    // option: metric prefixes in the number format when not 0.
    CParamDataToText(const char* format, int option, const char* pattern);
    CParamDataToText(const CParamDataToText&) = delete;
    CParamDataToText& operator=(const CParamDataToText&) = delete;
    virtual ~CParamDataToText();

    // *out receives a new[] text that the caller frees with delete[]; null when the filled text
    // is empty or refused.
    virtual void ToText(const IConstCaptureParam& param, char** out) const;
    // The filled text into text, or its first maxBytes bytes (a character is not cut); false,
    // with text unchanged, when it is refused.
    bool Fill(const IConstCaptureParam& param, Core::CCharString& text, uint64_t maxBytes = UINT64_MAX) const;
    // The filled text is charged to share (null: none) while it is made, under the name what.
    void SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share, const char* what);
    const std::shared_ptr<Core::CMemoryShare>& GetMemoryShare() const { return m_share; }
    const char* GetMemoryShareName() const { return m_shareName.GetString(); }

    // Notifies only when the pattern changes. The pattern is cut into its literal runs and
    // placeholders here, once, not at every fill.
    void SetPattern(const char* pattern);
    // Whether the text follows the parameter's value ("{value}", "{text_value}", "{as_string}"):
    // when not, a change of the value leaves the text as it was.
    bool ReadsValue() const { return m_readsValue; }
    const char* GetPattern() const { return m_pattern.GetString(); }
    CParamValueToText& GetNumberFormat() { return m_numberFormat; }
    // Fires after a pattern change or a change of the number format.
    Core::IEventProvider* GetChangedEvent() { return &m_changedEvent; }

private:
    class CParts;

    // A run of the pattern's bytes: a literal or a placeholder with its braces.
    struct SSegment
    {
        int begin;
        int length;
        bool placeholder;
    };

    void Compile();
    void OnFormatChanged() { m_changedEvent.Notify(); }
    void AddNumber(double value, CParts& parts) const;
    void AddPlaceholder(const IConstCaptureParam& param, const char* placeholder, int length, CParts& parts) const;

    CParamValueToText m_numberFormat;
    Core::TCommand<CParamDataToText> m_formatListener{this, &CParamDataToText::OnFormatChanged};
    Core::CCharString m_pattern;
    std::vector<SSegment> m_segments;
    bool m_readsValue = false;
    Core::CEventProvider m_changedEvent;
    std::shared_ptr<Core::CMemoryShare> m_share;
    Core::CCharString m_shareName;
};

// Keeps a string equal to a parameter's text ("{as_string}" unless the pattern is changed).
// Changes of the pattern, the number format or the source's description rewrite the text at
// once, even while the link is disabled or paused.
class CCaptureParamToStringLink final : public TBaseCaptureObjectLink<IConstCaptureParam, ICaptureString>
{
public:
    CCaptureParamToStringLink(IConstCaptureParam* source, ICaptureString* target);
    ~CCaptureParamToStringLink() override;

    CParamDataToText& GetTextBuilder() { return m_text; }

protected:
    void Update() override;
    void OnSourceChanging() override;
    void OnSourceChanged() override;

private:
    void OnTextChanged();

    CParamDataToText m_text;
    Core::TCommand<CCaptureParamToStringLink> m_textListener{this, &CCaptureParamToStringLink::OnTextChanged};
    Core::TCommand<CCaptureParamToStringLink> m_infoListener{this, &CCaptureParamToStringLink::OnTextChanged};
};

// A string of ';'-separated item names that relabels and resizes an enumerated parameter: every
// real change of the text installs an enumeration converter built from it into the parameter's
// description and sets the maximum to one value per item (an empty text installs the fallback
// converter instead). The description is borrowed; the converters stay this object's, and
// Disconnect (or destruction) gives the description its standard converter back so that it
// never points to a converter that is gone.
class CParamTextEnumValueBuilderString final
    : public virtual CCaptureString,
      public virtual TICaptureObjectWrapper<const char*, IConstStringInfo>
{
public:
    // fallback is taken over (may be null).
    CParamTextEnumValueBuilderString(IParamInfo* info, IParamValueToText* fallback);
    ~CParamTextEnumValueBuilderString() override;

    void SetCaseSensitive(bool caseSensitive) { m_enumToText.SetCaseSensitive(caseSensitive); }
    void SetOutOfBoundsText(const char* text);
    const CEnumToText& GetEnumToText() const { return m_enumToText; }

    // CCaptureString
    void StoreText(const char* text) override;

    // IDisconnect
    void Disconnect() override;

private:
    void UpdateParamInfo();
    void OnParamInfoChanged();
    int GetIntegerMinimum() const;

    CEnumToText m_enumToText;
    std::unique_ptr<IParamValueToText> m_fallback;
    IParamInfo* m_info;
    Core::TCommand<CParamTextEnumValueBuilderString> m_infoListener{
        this, &CParamTextEnumValueBuilderString::OnParamInfoChanged};
};

} // namespace Orlo::DataModel::Objects
