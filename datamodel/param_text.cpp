/*
 * Fills text patterns from a parameter's value and description, and moves text between parameters
 * and strings. A pattern is compiled once into segments; each fill turns those into borrowed or
 * owned parts, measures them only as far as needed, charges the length to the memory share and
 * copies last, so a refusal leaves the caller's string alone. The link rewrites its target string
 * from such a fill. The item-list string works the other way: storing text in it rebuilds an
 * enumeration converter, installs that in the description and sets the maximum to match.
 */
#include "datamodel/param_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/output_budget.h"
#include "datamodel/object_metadata.h"

namespace Orlo::DataModel::Objects {

namespace {

// The placeholder is a slice of the pattern with no terminator of its own, so the lengths are
// compared first; a prefix such as "{val" can then never pass for "{value}".
bool Is(const char* placeholder, int length, const char* name)
{
    return int(std::strlen(name)) == length && std::strncmp(placeholder, name, length) == 0;
}

} // namespace

// The parts of a filled pattern, borrowed or owned. A text is measured only as far as the start
// asked for reaches: a pattern naming a long comment many times, cut to a label's start, reads
// no more of it than the label takes.
class CParamDataToText::CParts
{
public:
    // The bytes are borrowed and must stay alive until JoinInto has run.
    void Add(const char* bytes, size_t length)
    {
        if (bytes && length > 0)
            m_parts.push_back({bytes, length});
    }
    // The length is left open here, so a long text costs nothing until StartLength finds out how
    // much of it is wanted.
    void Add(const char* text)
    {
        if (text && *text)
            m_parts.push_back({text, kUnmeasured});
    }
    // Takes a new[] text over (null adds nothing).
    void AddOwned(char* text)
    {
        if (!text)
            return;
        // Ownership is taken before the part is added. Growth of m_owned moves only the pointers,
        // not the arrays, so the address kept in m_parts stays valid.
        m_owned.emplace_back(text);
        Add(text);
    }
    // The length of the first at most maxBytes bytes, not cutting a character; the parts past it
    // are dropped.
    uint64_t StartLength(uint64_t maxBytes)
    {
        // at never exceeds maxBytes, because a part is added whole only when it fits the room
        // left; the subtraction below therefore cannot wrap.
        uint64_t at = 0;
        for (size_t i = 0; i < m_parts.size(); ++i) {
            SPart& part = m_parts[i];
            const uint64_t room = maxBytes - at;
            if (part.length == kUnmeasured) {
                // One byte past the room tells whether the room cuts a character.
                const size_t reach = size_t(std::min<uint64_t>(room, SIZE_MAX - 1) + 1);
                // With a room of 5, a text of 9 bytes measures 6 and is cut below, while one of
                // exactly 5 measures 5 and passes whole.
                part.length = strnlen(part.bytes, reach);
            }
            // Later parts go even when the cut leaves a few bytes free: a shorter part put there
            // would make the result something other than the start of the full text.
            if (part.length > room) {
                part.length = CoreUtilities::CutAtCharacter({part.bytes, part.length}, size_t(room));
                m_parts.resize(i + 1);
                return at + part.length;
            }
            at += part.length;
        }
        return at;
    }
    // The first length bytes (after StartLength; the caller checked that they fit a string).
    void JoinInto(Core::CCharString& text, uint64_t length) const
    {
        // The narrowing to int here and below relies on the caller having compared the length with
        // kMaxLength.
        text = "";
        text.Reserve(int(length));
        for (const SPart& part : m_parts) {
            if (length == 0)
                break;
            const size_t size = size_t(std::min<uint64_t>(part.length, length));
            text.AppendN(part.bytes, int(size));
            length -= size;
        }
    }

private:
    // Marks a part that StartLength has yet to measure. After StartLength none is left, since it
    // either measures every part or drops the rest.
    static constexpr size_t kUnmeasured = SIZE_MAX;
    struct SPart
    {
        const char* bytes;
        size_t length;
    };
    std::vector<SPart> m_parts;
    // Keeps converted texts alive for as long as m_parts points into them.
    std::vector<std::unique_ptr<char[]>> m_owned;
};

CParamDataToText::CParamDataToText(const char* format, int option, const char* pattern)
    : m_numberFormat(format, option != 0, "{value}"), m_pattern(pattern ? pattern : "")
{
    m_numberFormat.GetChangedEvent().AddListener(&m_formatListener);
    Compile();
}

CParamDataToText::~CParamDataToText()
{
    // The listener is declared after the number format and so is destroyed before it; it has to
    // leave the event first.
    m_numberFormat.GetChangedEvent().Disconnect(&m_formatListener);
}

void CParamDataToText::SetPattern(const char* pattern)
{
    const char* text = pattern ? pattern : "";
    if (m_pattern == text)
        return;
    // The segments are offsets into m_pattern, so they are rebuilt before the event fires: a
    // listener may fill the text at once.
    m_pattern = text;
    Compile();
    m_changedEvent.Notify();
}

// Cuts the pattern into runs that Fill replays in order. "a{{b{name}" gives the literals "a{" and
// "b" and then the placeholder "{name}".
void CParamDataToText::Compile()
{
    m_segments.clear();
    m_readsValue = false;
    const char* pattern = m_pattern.GetString();
    const int size = m_pattern.GetLength();
    auto literal = [this](int begin, int end) {
        if (end > begin)
            m_segments.push_back({begin, end - begin, false});
    };
    int start = 0;
    int scan = 0;
    while (scan < size) {
        const char* open = static_cast<const char*>(std::memchr(pattern + scan, '{', size_t(size - scan)));
        if (!open)
            break;
        const int brace = int(open - pattern);
        if (brace + 1 < size && pattern[brace + 1] == '{') {
            literal(start, brace + 1); // the first brace stands for both
            scan = start = brace + 2;
            continue;
        }
        // The first closing brace ends the placeholder whatever lies between, so "{a{b}" is one
        // unknown placeholder. Without a closing brace the loop stops and the rest of the pattern
        // becomes a literal.
        const char* close = static_cast<const char*>(std::memchr(open, '}', size_t(size - brace)));
        if (!close)
            break;
        literal(start, brace);
        const int end = int(close - pattern) + 1;
        m_segments.push_back({brace, end - brace, true});
        for (const char* name : {"{value}", "{text_value}", "{as_string}"})
            m_readsValue = m_readsValue || Is(open, end - brace, name);
        scan = start = end;
    }
    literal(start, size);
}

void CParamDataToText::SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share, const char* what)
{
    m_share = std::move(share);
    m_shareName = what ? what : "";
}

void CParamDataToText::AddNumber(double value, CParts& parts) const
{
    char* text = nullptr;
    m_numberFormat.ValueToText(value, &text);
    parts.AddOwned(text);
}

// Texts of the description are borrowed, converted ones are handed over to parts. The borrowed
// ones need the description to stay unchanged until Fill has joined them.
void CParamDataToText::AddPlaceholder(const IConstCaptureParam& param, const char* placeholder, int length,
                                      CParts& parts) const
{
    const IConstParamInfo& info = param.GetInfo();
    if (Is(placeholder, length, "{value}")) {
        AddNumber(param.GetValue(), parts);
    } else if (Is(placeholder, length, "{unit}")) {
        parts.Add(info.GetUnit());
    } else if (Is(placeholder, length, "{min}")) {
        AddNumber(info.GetMin(), parts);
    } else if (Is(placeholder, length, "{max}")) {
        AddNumber(info.GetMax(), parts);
    } else if (Is(placeholder, length, "{default}")) {
        AddNumber(info.GetDefault(), parts);
    } else if (Is(placeholder, length, "{comment}")) {
        parts.Add(info.GetDescription());
    } else if (Is(placeholder, length, "{name}")) {
        parts.Add(info.GetName());
    } else if (Is(placeholder, length, "{display_name}")) {
        // The attribute is read into a local string, so its buffer is detached into parts; a
        // borrowed pointer would dangle after this branch. Without the attribute the plain name
        // stands in.
        Core::CCharString displayName;
        if (ReadTextAttribute(info.GetMetadata(), "display_name", &displayName))
            parts.AddOwned(displayName.Detach());
        else
            parts.Add(info.GetName());
    } else if (Is(placeholder, length, "{text_value}")) {
        char* text = nullptr;
        info.GetValueToText()->ValueToText(param.GetValue(), &text);
        parts.AddOwned(text);
    } else if (Is(placeholder, length, "{as_string}")) {
        parts.AddOwned(param.GetValueText());
    } else {
        // An unknown placeholder is copied with its braces, exactly as the pattern has it.
        parts.Add(placeholder, size_t(length));
    }
}

bool CParamDataToText::Fill(const IConstCaptureParam& param, Core::CCharString& text, uint64_t maxBytes) const
{
    CParts parts;
    const char* pattern = m_pattern.GetString();
    for (const SSegment& segment : m_segments) {
        if (segment.placeholder)
            AddPlaceholder(param, pattern + segment.begin, segment.length, parts);
        else
            parts.Add(pattern + segment.begin, size_t(segment.length));
    }
    // A pattern naming a long comment many times fills to more than a string holds; only the
    // start asked for is copied.
    const uint64_t length = parts.StartLength(maxBytes);
    Core::CMemoryCharge charge;
    charge.Open(m_share, m_shareName.GetString());
    if (!charge.Take(length) || length > uint64_t(Core::CCharString::kMaxLength))
        return false;
    // The only write to text, reached after both the charge and the length check have passed.
    parts.JoinInto(text, length);
    return true;
}

void CParamDataToText::ToText(const IConstCaptureParam& param, char** out) const
{
    if (!out)
        return;
    *out = nullptr;
    // An empty text and a refused one look the same to the caller: *out stays null.
    Core::CCharString text;
    if (Fill(param, text) && !text.IsEmpty())
        *out = text.Detach();
}

CCaptureParamToStringLink::CCaptureParamToStringLink(IConstCaptureParam* source, ICaptureString* target)
    : TBaseCaptureObjectLink(source, target), m_text("%.1f", 0, "{as_string}")
{
    m_text.GetChangedEvent()->AddListener(&m_textListener);
    // A virtual call made while the base is being constructed would not reach this class's
    // override, so the first source is taken up here.
    OnSourceChanged();
}

CCaptureParamToStringLink::~CCaptureParamToStringLink()
{
    m_text.GetChangedEvent()->Disconnect(&m_textListener);
    if (GetSource())
        GetSource()->GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
}

// A refused fill leaves the target with its previous text.
void CCaptureParamToStringLink::Update()
{
    if (!GetSource() || !GetTarget())
        return;
    Core::CCharString text;
    if (m_text.Fill(*GetSource(), text))
        GetTarget()->SetValue(text.GetString());
}

// Takes the listener off the description of the outgoing source; OnSourceChanged puts it on that
// of the new one.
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

// While GetTriggerOnModify is true, a change of pattern, format or description does not rewrite
// the target from here.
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
    // Installed before the listener is added, so this first installation does not come back
    // through OnParamInfoChanged.
    if (m_fallback)
        m_info->SetValueToText(m_fallback.get(), false);
    m_info->GetChangedEvent().AddListener(&m_infoListener);
}

CParamTextEnumValueBuilderString::~CParamTextEnumValueBuilderString()
{
    // Runs while m_enumToText and m_fallback still exist, since the description may point to
    // either of them.
    CParamTextEnumValueBuilderString::Disconnect();
}

void CParamTextEnumValueBuilderString::SetOutOfBoundsText(const char* text)
{
    m_enumToText.SetOutOfBoundsText(text);
    UpdateParamInfo();
}

void CParamTextEnumValueBuilderString::StoreText(const char* text)
{
    // The text is stored first because UpdateParamInfo reads it back through GetValue.
    CCaptureString::StoreText(text);
    UpdateParamInfo();
}

void CParamTextEnumValueBuilderString::Disconnect()
{
    if (!m_info)
        return;
    IParamInfo* info = m_info;
    info->GetChangedEvent().Disconnect(&m_infoListener);
    // Cleared before the description is touched again, so a notification from it finds this object
    // already unbound and a second Disconnect does nothing.
    m_info = nullptr;
    // Only a converter of this object is taken out; one that somebody else has installed since
    // stays.
    const IParamValueToText* installed = info->GetValueToText();
    if (installed == &m_enumToText || (m_fallback && installed == m_fallback.get()))
        info->SetValueToText(nullptr, false);
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. A NaN counts as 0. Callers check
// m_info first.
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
    // With a fallback, an empty text leaves the maximum as it is. Without one, the enumeration
    // converter is installed and the maximum becomes the first value.
    if ((!text || !*text) && m_fallback) {
        m_info->SetValueToText(m_fallback.get(), false);
        return;
    }
    m_info->SetValueToText(&m_enumToText, false);
    int count = 0;
    for (const char* c = text; c && *c; ++c)
        count += *c == ';';
    // "Off;Low;High" has two separators, so with a minimum of 0 the maximum becomes 2, which makes
    // three values.
    m_info->SetMax(count + first);
}

void CParamTextEnumValueBuilderString::OnParamInfoChanged()
{
    if (!m_info)
        return;
    const int first = GetIntegerMinimum();
    // The items are numbered from the minimum, so they are rebuilt only when it has moved; other
    // changes of the description need no work here.
    if (first != m_enumToText.GetFirstValue())
        m_enumToText.SetItems(GetValue(), first);
}

} // namespace Orlo::DataModel::Objects
