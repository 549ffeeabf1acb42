#include "datamodel/value_to_text.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/text_utilities.h"

namespace Orlo::DataModel::Objects {

namespace {

constexpr const char* kValueFormatFirstChars = ".#+- 0123456789";
constexpr const char* kFallbackFormat = "%.2f";
constexpr int kMaxNumberText = 511;

bool StartsValueFormat(const char* spec)
{
    return spec && *spec && std::strchr(kValueFormatFirstChars, *spec);
}

// Formats come from skins and model documents and reach snprintf with one double argument.
// Accept literal text, "%%" and at most one conversion that takes a double, with flags, width
// and precision of at most three digits each; a string, pointer or "%n" conversion, '*', a
// positional argument or a length modifier other than 'l' would read or write memory that was
// never passed.
bool IsSafeDoubleFormat(const char* format)
{
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        for (int digits = 0; std::isdigit(static_cast<unsigned char>(*p)); ++p)
            if (++digits > 3)
                return false;
        if (*p == '.') {
            ++p;
            for (int digits = 0; std::isdigit(static_cast<unsigned char>(*p)); ++p)
                if (++digits > 3)
                    return false;
        }
        if (*p == 'l')
            ++p;
        if (!*p || !std::strchr("fFeEgGaA", *p))
            return false;
        if (++conversions > 1)
            return false;
    }
    return true;
}

// The metric letter of 10^(3k). "p" stands for 10^-9 here, which is what TextToValue reads back.
const char* MetricLetter(int k)
{
    switch (k) {
    case -3:
        return "p";
    case -2:
        return "u";
    case -1:
        return "m";
    case 1:
        return "k";
    case 2:
        return "M";
    case 3:
        return "G";
    case 4:
        return "T";
    default:
        return nullptr;
    }
}

double MetricFactor(char letter)
{
    switch (letter) {
    case 'k':
        return 1000.0;
    case 'M':
        return 1e6;
    case 'G':
        return 1e9;
    case 'T':
        return 1e12;
    case 'm':
        return 0.001;
    case 'u':
        return 1e-6;
    case 'p':
        return 1e-9;
    default:
        return 1.0;
    }
}

// True when the text ends in a printed exponent ("1.50e+10", "0x1.8p+10"): its zeros belong to the
// exponent, not to the fraction. Literal letters elsewhere in the format ("Delay %.2f") do not count.
bool EndsInExponent(const char* text, int length)
{
    int i = length;
    while (i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1])))
        --i;
    return i >= 2 && i < length && (text[i - 1] == '+' || text[i - 1] == '-') &&
           std::strchr("eEpP", text[i - 2]);
}

} // namespace

double RoundToSignificantDigits(double x, int n)
{
    if (x == -x || std::isnan(x) || std::isinf(x))
        return x;
    if (x < 0)
        return -RoundToSignificantDigits(-x, n);
    if (n <= 0)
        return std::floor(x + 0.5);
    // x is finite and positive: log10 lies within about +-324, so the integer part fits; n is a
    // skin's number and may be any int, so the exponent is formed in 64 bits.
    const int64_t e = int64_t(n) - int64_t(std::log10(x) + 1);
    const double b = std::pow(10.0, double(e));
    const double rounded = std::floor(b * x + 0.5) / b;
    // Subnormal x needs a scale beyond the double range; it is left as it is.
    return std::isfinite(rounded) ? rounded : x;
}

// CParamValueToText

CParamValueToText::CParamValueToText(const char* format, bool metricPrefixes, const char* pattern)
    : m_pattern(pattern), m_format(format), m_metricPrefixes(metricPrefixes)
{
}

CParamValueToText::CParamValueToText(const CParamValueToText& other)
    : m_pattern(other.m_pattern), m_format(other.m_format), m_metricPrefixes(other.m_metricPrefixes),
      m_roundingDigits(other.m_roundingDigits), m_removeTrailingZeros(other.m_removeTrailingZeros),
      m_spaceBeforePrefix(other.m_spaceBeforePrefix)
{
}

IParamValueToText* CParamValueToText::Clone() const
{
    return new CParamValueToText(*this);
}

bool CParamValueToText::IsValidValueFormat(const char* spec)
{
    return !spec || !*spec || std::strchr(kValueFormatFirstChars, *spec);
}

void CParamValueToText::SetFormat(const char* format)
{
    if (m_format == format)
        return;
    // Copied before anything changes: format may point into this converter's own texts.
    Core::CCharString newFormat(format);
    Core::CCharString inner;
    if (newFormat.GetLength() > 2)
        inner.AppendN(newFormat.GetString() + 1, newFormat.GetLength() - 2);
    if (!StartsValueFormat(inner.GetString()))
        inner.Clear();
    m_format = std::move(newFormat);
    m_valueFormat = std::move(inner);
    m_changedEvent.Notify();
}

void CParamValueToText::SetValueFormat(const char* spec)
{
    const char* effective = StartsValueFormat(spec) ? spec : "";
    if (m_valueFormat == effective)
        return;
    if (!*effective) {
        m_valueFormat.Clear();
        m_format = "%.1f";
    } else {
        Core::CCharString newFormat("%");
        newFormat.Append(effective);
        newFormat.Append("f");
        m_valueFormat = Core::CCharString(effective);
        m_format = std::move(newFormat);
    }
    m_changedEvent.Notify();
}

void CParamValueToText::SetRoundingDigits(int digits)
{
    Update(m_roundingDigits, digits);
}

void CParamValueToText::SetMetricPrefixes(bool metricPrefixes)
{
    Update(m_metricPrefixes, metricPrefixes);
}

void CParamValueToText::SetRemoveTrailingZeros(bool removeTrailingZeros)
{
    Update(m_removeTrailingZeros, removeTrailingZeros);
}

void CParamValueToText::SetSpaceBeforePrefix(bool spaceBeforePrefix)
{
    Update(m_spaceBeforePrefix, spaceBeforePrefix);
}

void CParamValueToText::AppendFormattedNumber(double value, Core::CCharString& out) const
{
    if (m_roundingDigits > 0)
        value = RoundToSignificantDigits(value, m_roundingDigits);

    const char* letter = nullptr;
    if (m_metricPrefixes) {
        const double magnitude = std::log10(value);
        // Zero, negative and non-finite values have no finite logarithm and get no letter.
        if (std::isfinite(magnitude)) {
            const int k = int(magnitude) / 3;
            letter = MetricLetter(k);
            if (letter)
                value *= double(std::pow(10.0f, float(-3 * k)));
        }
    }

    const char* format = IsSafeDoubleFormat(m_format.GetString()) ? m_format.GetString() : kFallbackFormat;
    char number[kMaxNumberText + 1] = {};
    int length = 0;
    {
        CoreUtilities::CThreadCLocale cLocale;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        length = std::snprintf(number, sizeof(number), format, value);
#pragma GCC diagnostic pop
    }
    length = length < 0 ? 0 : std::min(length, kMaxNumberText);
    number[length] = '\0';

    if (m_removeTrailingZeros && length > 0 && std::strchr(number, '.') && !EndsInExponent(number, length)) {
        const int64_t keep = int64_t(m_roundingDigits > 0 ? m_roundingDigits : 0) + 1;
        int i = length - 1;
        while (i >= keep && number[i] == '0')
            --i;
        if (i >= 0 && number[i] == '.')
            --i;
        length = i + 1;
        number[length] = '\0';
    }

    out.AppendN(number, length);
    if (m_spaceBeforePrefix)
        out.Append(" ");
    if (letter)
        out.Append(letter);
}

void CParamValueToText::ValueToText(double value, char** text) const
{
    if (!text)
        return;
    *text = nullptr;
    const char* pattern = m_pattern.GetString();
    const int length = m_pattern.GetLength();
    if (length == 0)
        return;

    Core::CCharString out;
    int s = 0;
    while (s < length) {
        const int b = CoreUtilities::FindChar(pattern, '{', s, length);
        if (b < 0 || b >= length) {
            out.AppendN(pattern + s, length - s);
            break;
        }
        out.AppendN(pattern + s, b - s);
        if (pattern[b + 1] == '{') {
            out.Append("{");
            s = b + 2;
            continue;
        }
        const int e = CoreUtilities::FindChar(pattern, '}', b + 1, length);
        if (e < 0 || e >= length) {
            out.AppendN(pattern + b, length - b);
            break;
        }
        if (e - b + 1 == 7 && std::strncmp(pattern + b, "{value}", 7) == 0)
            AppendFormattedNumber(value, out);
        else
            out.AppendN(pattern + b, e - b + 1);
        s = e + 1;
    }
    *text = out.Duplicate();
}

bool CParamValueToText::TextToValue(const char* text, double* value) const
{
    if (!value || !CoreUtilities::TextToParamValue(text, value, 2))
        return false;
    // The first character after the number, blanks skipped, may be a metric letter; a unit
    // after it is ignored. Applied only to a parsed number, so a failed parse leaves *value alone.
    if (m_metricPrefixes) {
        const char* p = text;
        while (*p && std::strchr("0123456789.,+- ", *p))
            ++p;
        if (*p)
            *value *= MetricFactor(*p);
    }
    return true;
}

// CEnumToText

CEnumToText::CEnumToText(const char* items, int firstValue, bool fractionalFallback)
    : m_fractionalFallback(fractionalFallback), m_outOfBoundsText("Out Of Bounds")
{
    SetItems(items, firstValue);
}

IParamValueToText* CEnumToText::Clone() const
{
    return new CEnumToText(*this);
}

void CEnumToText::SetItems(const char* items, int firstValue)
{
    // Split into a new vector first: items may point into this converter's own texts. The
    // vector is sized once: growing it by one item copied every item before it.
    Core::TDynamicVector<Core::CCharString> pieces;
    if (!CoreUtilities::IsEmptyString(items)) {
        int count = 1;
        for (const char* c = items; *c; ++c)
            count += *c == ';';
        pieces.SetSize(count, false);
        // One walk over the text (a search from each item would read the rest of it where the
        // search checks its whole string).
        const char* start = items;
        for (int i = 0; i < count; ++i) {
            const char* end = start;
            while (*end && *end != ';')
                ++end;
            pieces[i].AppendN(start, int(end - start));
            start = end + 1;
        }
    }
    m_items = std::move(pieces);
    m_firstValue = firstValue;
}

const char* CEnumToText::GetItem(int index) const
{
    return index >= 0 && index < m_items.GetCount() ? m_items[index].GetString() : nullptr;
}

void CEnumToText::ValueToText(double value, char** text) const
{
    if (!text)
        return;
    const double rounded = value >= 0 ? value + 0.5 : value - 0.5;
    // NaN and values beyond the int range fail this test and are out of bounds.
    const bool inIntRange = rounded > double(INT_MIN) - 1.0 && rounded < double(INT_MAX) + 1.0;
    const int64_t index = inIntRange ? int64_t(int(rounded)) - m_firstValue : -1;
    const Core::CCharString& chosen =
        index >= 0 && index < m_items.GetCount() ? m_items[int(index)] : m_outOfBoundsText;
    *text = chosen.Duplicate();
}

bool CEnumToText::TextToValue(const char* text, double* value) const
{
    if (!value)
        return false;
    if (text) {
        const std::unique_ptr<char[]> wanted(CoreUtilities::DuplicateString(text));
        if (!m_caseSensitive)
            CoreUtilities::ToUpper(wanted.get());
        for (int i = 0; i < m_items.GetCount(); ++i) {
            const std::unique_ptr<char[]> item(m_items[i].Duplicate());
            if (!m_caseSensitive)
                CoreUtilities::ToUpper(item.get());
            if (std::strcmp(item.get(), wanted.get()) == 0) {
                *value = double(int64_t(m_firstValue) + i);
                return true;
            }
        }
    }
    return CoreUtilities::TextToParamValue(text, value, m_fractionalFallback ? 2 : 1);
}

} // namespace Orlo::DataModel::Objects
