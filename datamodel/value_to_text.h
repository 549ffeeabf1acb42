#pragma once

#include "core/char_string.h"
#include "core/dynamic_vector.h"
#include "core/event_provider.h"

namespace Orlo::DataModel::Objects {

// Turns a parameter's value into display text and parses typed text back. Held by a parameter
// description, which clones it when it is copied. No lock: one thread at a time; number
// conversions switch only the calling thread to the "C" locale.
class IParamValueToText
{
public:
    // *text receives a new[] text that the caller frees with delete[] (null for an empty pattern).
    virtual void ValueToText(double value, char** text) const = 0;
    // True when the text was understood; *value is meaningful only then.
    virtual bool TextToValue(const char* text, double* value) const = 0;
    virtual IParamValueToText* Clone() const = 0;
    virtual ~IParamValueToText() = default;
};

// Rounds x to n significant digits (n <= 0: to an integer). Below 0.1 the count is of decimal
// places, so 0.01234 with 3 gives 0.012.
double RoundToSignificantDigits(double x, int n);

// Prints numbers through a pattern ("{value}" stands for the number) and a printf format, with
// optional rounding, metric prefix letters and trailing-zero removal; parses them back.
class CParamValueToText : public virtual IParamValueToText
{
public:
    CParamValueToText(const char* format, bool metricPrefixes, const char* pattern);
    // The copy keeps every setting except the remembered value format, and has its own event.
    CParamValueToText(const CParamValueToText& other);
    CParamValueToText& operator=(const CParamValueToText&) = delete;

    const char* GetFormat() const { return m_format.GetString(); }
    const char* GetValueFormat() const { return m_valueFormat.GetString(); }
    const char* GetPattern() const { return m_pattern.GetString(); }
    int GetRoundingDigits() const { return m_roundingDigits; }
    bool GetMetricPrefixes() const { return m_metricPrefixes; }
    bool GetRemoveTrailingZeros() const { return m_removeTrailingZeros; }
    bool GetSpaceBeforePrefix() const { return m_spaceBeforePrefix; }

    // Fires after a setter changed something; the description does not forward it.
    Core::IEventProvider& GetChangedEvent() { return m_changedEvent; }

    // Stores the format and remembers its inner flags, width and precision (between '%' and the letter).
    void SetFormat(const char* format);
    // spec is the printf conversion without '%' and letter (".3", "+.1"); an empty or invalid
    // spec selects "%.1f".
    void SetValueFormat(const char* spec);
    // Only the first character is examined: null, empty, or one of ".#+- 0123456789".
    static bool IsValidValueFormat(const char* spec);
    void SetRoundingDigits(int digits);
    void SetMetricPrefixes(bool metricPrefixes);
    void SetRemoveTrailingZeros(bool removeTrailingZeros);
    void SetSpaceBeforePrefix(bool spaceBeforePrefix);

    // IParamValueToText
    void ValueToText(double value, char** text) const override;
    bool TextToValue(const char* text, double* value) const override;
    IParamValueToText* Clone() const override;

private:
    void AppendFormattedNumber(double value, Core::CCharString& out) const;
    // Stores value and notifies, only when it differs.
    template <class T> void Update(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        m_changedEvent.Notify();
    }

    Core::CCharString m_pattern;
    Core::CCharString m_format;
    Core::CCharString m_valueFormat;
    bool m_metricPrefixes;
    Core::CEventProvider m_changedEvent;
    int m_roundingDigits = -1;
    bool m_removeTrailingZeros = false;
    bool m_spaceBeforePrefix = false;
};

// Names each integer from the first value on with an item of a ';'-separated list
// ("Off;On"); other values print the out-of-bounds text. Parsing accepts an item (letter case
// ignored unless set otherwise) or a number.
class CEnumToText : public virtual IParamValueToText
{
public:
    CEnumToText(const char* items, int firstValue, bool fractionalFallback);
    CEnumToText(const CEnumToText& other) = default;
    CEnumToText& operator=(const CEnumToText&) = delete;

    // Splits at every ';' and keeps empty pieces: "a;;b" gives three items, "" or null none.
    void SetItems(const char* items, int firstValue);
    void SetCaseSensitive(bool caseSensitive) { m_caseSensitive = caseSensitive; }
    void SetOutOfBoundsText(const char* text) { m_outOfBoundsText = Core::CCharString(text); }

    int GetItemCount() const { return m_items.GetCount(); }
    // Null for an index outside the items.
    const char* GetItem(int index) const;
    int GetFirstValue() const { return m_firstValue; }
    bool IsCaseSensitive() const { return m_caseSensitive; }
    bool HasFractionalFallback() const { return m_fractionalFallback; }
    const char* GetOutOfBoundsText() const { return m_outOfBoundsText.GetString(); }

    // IParamValueToText
    void ValueToText(double value, char** text) const override;
    bool TextToValue(const char* text, double* value) const override;
    IParamValueToText* Clone() const override;

private:
    Core::TDynamicVector<Core::CCharString> m_items;
    int m_firstValue = 0;
    bool m_caseSensitive = false;
    bool m_fractionalFallback;
    Core::CCharString m_outOfBoundsText;
};

} // namespace Orlo::DataModel::Objects
