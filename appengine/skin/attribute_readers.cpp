/*
 * Turns the texts of element attributes into numbers, flags, paths and colours, and puts the
 * values of variables into them. Number and flag readers fetch their text through ReadAttributeAs,
 * which marks the kind of read in a thread-local while a recorder is installed; the other
 * functions call GetValue directly and so count as text reads. Number readers try the numeric
 * parse first, then the words "true" and "false", then the caller's default. The expansion
 * functions pass one byte allowance by reference through all the values they handle, and a
 * negative allowance stops further expansion. Functions that write attributes work from a copied
 * list of pairs.
 */
#include "appengine/skin/attribute_readers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appengine/skin/element_budget.h"
#include "core/text_utilities.h"
#include "system/paths.h"

namespace Orlo::AppEngine {

namespace {

// "true" and "false" as numbers; anything else is not one.
bool ReadBooleanWord(const char* text, double& value)
{
    if (CoreUtilities::StringsEqual(text, "true")) {
        value = 1.0;
        return true;
    }
    if (CoreUtilities::StringsEqual(text, "false")) {
        value = 0.0;
        return true;
    }
    return false;
}

// The last step of the number readers, reached when the text did not pass as a number. The words
// give exactly 1 or 0 in T, and an absent attribute ends at the default.
template <class T> T FromWordOr(const char* text, T defaultValue)
{
    double value = 0.0;
    return ReadBooleanWord(text, value) ? T(value) : defaultValue;
}

bool IsDrivePath(const char* path)
{
    // Each test guards the next, so a text shorter than three characters is not read past its
    // terminator. "D:" and "D:/x" match; "D:x" does not and is treated as relative. The cast is
    // needed because isalpha is undefined for negative char values.
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\0' || path[2] == '/' || path[2] == '\\');
}

using NameValueList = std::vector<std::pair<Core::CCharString, Core::CCharString>>;

// A snapshot of the pairs, so that callers may change the set while they walk it.
NameValueList ListPairs(const IConstNamedAttributes& attributes)
{
    NameValueList pairs;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(attributes.CreateNamesIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> values(attributes.CreateValuesIterator());
    if (!names || !values)
        return pairs;
    // The two iterators are walked in step, which relies on the set giving names and values in the
    // same order. Pairs without a value are left out.
    for (names->First(), values->First(); !names->IsDone() && !values->IsDone();
         names->Next(), values->Next()) {
        if (values->GetValue() != nullptr)
            pairs.emplace_back(names->GetValue(), values->GetValue());
    }
    return pairs;
}

thread_local IAttributeReadRecorder* t_recorder = nullptr;
thread_local EAttributeRead t_read = EAttributeRead::kText;

// Marks the reads of a number or flag reader for the recorder.
class CReadAs
{
public:
    // Remembers the mark it replaces instead of going back to kText, so that nested reads unwind
    // correctly.
    explicit CReadAs(EAttributeRead how) : m_previous(t_read) { t_read = how; }
    ~CReadAs() { t_read = m_previous; }
    CReadAs(const CReadAs&) = delete;
    CReadAs& operator=(const CReadAs&) = delete;

private:
    EAttributeRead m_previous;
};

const char* ReadNumber(const IConstNamedAttributes& attributes, const char* name)
{
    return ReadAttributeAs(attributes, name, EAttributeRead::kNumber);
}

const char* ReadFlag(const IConstNamedAttributes& attributes, const char* name)
{
    return ReadAttributeAs(attributes, name, EAttributeRead::kFlag);
}

} // namespace

const char* ReadAttributeAs(const IConstNamedAttributes& attributes, const char* name, EAttributeRead how)
{
    // With no recorder the mark is not set at all, so GetCurrentAttributeRead then stays at kText
    // even inside a number reader.
    if (!t_recorder)
        return attributes.GetValue(name);
    // Must live until GetValue has returned: code running inside that call learns the kind of read
    // from GetCurrentAttributeRead.
    CReadAs mark(how);
    return attributes.GetValue(name);
}

void SetAttributeReadRecorder(IAttributeReadRecorder* recorder)
{
    t_recorder = recorder;
}

IAttributeReadRecorder* GetAttributeReadRecorder()
{
    return t_recorder;
}

EAttributeRead GetCurrentAttributeRead()
{
    return t_read;
}

int GetInt(const IConstNamedAttributes& attributes, const char* name, int defaultValue)
{
    const char* text = ReadNumber(attributes, name);
    int value = 0;
    // ParseInt's result serves as the number of characters used. For "12px" that is 2, which is
    // enough here, whereas GetStrictInt compares it with the length 4 and refuses.
    if (text != nullptr && CoreUtilities::ParseInt(text, &value, 10) > 0)
        return value;
    return FromWordOr(text, defaultValue);
}

int GetStrictInt(const IConstNamedAttributes& attributes, const char* name, int defaultValue)
{
    const char* text = ReadNumber(attributes, name);
    int value = 0;
    // The test for an empty text comes first because 0 characters used would equal the length 0,
    // and the reader would return 0 instead of the default.
    if (!CoreUtilities::IsEmptyString(text) &&
        CoreUtilities::ParseInt(text, &value, 10) == CoreUtilities::StringLength(text))
        return value;
    return FromWordOr(text, defaultValue);
}

double GetDouble(const IConstNamedAttributes& attributes, const char* name, double defaultValue)
{
    const char* text = ReadNumber(attributes, name);
    double value = 0.0;
    if (text != nullptr && CoreUtilities::ParseDouble(text, &value) > 0)
        return value;
    return FromWordOr(text, defaultValue);
}

double GetStrictDouble(const IConstNamedAttributes& attributes, const char* name, double defaultValue)
{
    const char* text = ReadNumber(attributes, name);
    double value = 0.0;
    // Here an empty text is meant to pass, as 0 characters of 0; the explicit 0.0 keeps the result
    // independent of what the parse left in value. Only a null text, an absent attribute, skips
    // the parse.
    if (text != nullptr && CoreUtilities::ParseDouble(text, &value) == CoreUtilities::StringLength(text))
        return text[0] == '\0' ? 0.0 : value;
    return FromWordOr(text, defaultValue);
}

float GetFloat(const IConstNamedAttributes& attributes, const char* name, float defaultValue)
{
    return static_cast<float>(GetDouble(attributes, name, defaultValue));
}

bool IsTrue(const IConstNamedAttributes& attributes, const char* name)
{
    // Not the opposite of IsFalse: for "yes" or an absent attribute both return false. A caller
    // therefore sets its default by which of the two it asks.
    const char* text = ReadFlag(attributes, name);
    return CoreUtilities::StringsEqual(text, "true") || CoreUtilities::StringsEqual(text, "1");
}

bool IsFalse(const IConstNamedAttributes& attributes, const char* name)
{
    const char* text = ReadFlag(attributes, name);
    return CoreUtilities::StringsEqual(text, "false") || CoreUtilities::StringsEqual(text, "0");
}

bool HasValue(const IConstNamedAttributes& attributes, const char* name, const char* text)
{
    return CoreUtilities::StringsEqual(ReadFlag(attributes, name), text);
}

Core::CCharString MakeSkinPathAbsolute(const char* path, const char* baseFolder)
{
    Core::CCharString result(path);
    System::NormalizePath(result);
    // Tested on the normalised text, so the checks do not depend on how the separators were
    // written.
    if (System::IsAbsolutePath(result.GetString()) || IsDrivePath(result.GetString()))
        return result;
    System::MakeAbsolutePath(result, baseFolder);
    // Needed a second time because the first pass saw only path; baseFolder enters with the join,
    // as the caller wrote it.
    System::NormalizePath(result);
    return result;
}

char* GetAbsolutePath(const IConstNamedAttributes& attributes, const char* name, const char* baseFolder)
{
    const char* text = attributes.GetValue(name);
    if (text == nullptr)
        return nullptr;
    Core::CCharString path = MakeSkinPathAbsolute(text, baseFolder);
    return path.Duplicate();
}

void CopyWithPrefixRemoved(const IConstNamedAttributes& attributes, INamedAttributes& target,
                           const char* prefix)
{
    const int prefixLength = CoreUtilities::StringLength(prefix);
    // Walking the copied list allows target to be the same set as attributes. With the prefix
    // "item_", "item_color" is stored as "color". The zero-length case is handled apart, so a null
    // prefix never reaches strncmp.
    for (const auto& [name, value] : ListPairs(attributes)) {
        if (prefixLength == 0)
            target.SetValue(name.GetString(), value.GetString());
        else if (std::strncmp(name.GetString(), prefix, prefixLength) == 0)
            target.SetValue(name.GetString() + prefixLength, value.GetString());
    }
}

bool ExpandVariables(const IConstNamedAttributes& variables, Core::CCharString& text, char delimiter)
{
    int64_t room = INT64_MAX;
    return ExpandVariables(variables, text, delimiter, room);
}

bool ExpandVariables(const IConstNamedAttributes& variables, Core::CCharString& text, char delimiter,
                     int64_t& room)
{
    // Once an earlier text has overrun the allowance, later calls sharing the same room change
    // nothing.
    if (room < 0)
        return false;
    const char* source = text.GetString();
    const int sourceLength = text.GetLength();
    int open = CoreUtilities::FindChar(source, delimiter, 0, sourceLength);
    if (open < 0 || delimiter == '\0')
        return false;
    Core::CCharString result;
    Core::CCharString name;
    int copied = 0; // source bytes before this index are in result already
    bool replaced = false;
    // Each closing delimiter becomes the next opening one. In "$a$b$" with only b defined, as "X",
    // the name "a" is not found, the middle '$' then opens "b", and the result is "$aX".
    for (int close = CoreUtilities::FindChar(source, delimiter, open + 1, sourceLength); close >= 0;
         open = close, close = CoreUtilities::FindChar(source, delimiter, open + 1, sourceLength)) {
        name.Clear();
        name.AppendN(source + open + 1, close - open - 1);
        const char* value = variables.GetValue(name.GetString());
        // copied stays where it is, so the undefined name and its delimiter go over unchanged with
        // the next stretch of source text.
        if (value == nullptr)
            continue;
        const int64_t length = CoreUtilities::StringLength(value);
        // Only inserted values count, not the text around them, and a value of exactly room bytes
        // still fits. With room 10 and two values of 6 bytes, the first leaves 4 and the second
        // overruns: room becomes -1 and text stays whole, without even the first replacement,
        // because result is dropped.
        if (length > room) {
            room = -1;
            return false;
        }
        room -= length;
        result.AppendN(source + copied, open - copied);
        result.Append(value);
        copied = close + 1;
        replaced = true;
    }
    if (!replaced)
        return false;
    // The tail must be appended before the assignment, since source points into text's own buffer.
    result.Append(source + copied);
    text = std::move(result);
    return true;
}

bool ExpandVariablesInAttributes(const IConstNamedAttributes& variables, INamedAttributes& attributes,
                                 char delimiter)
{
    int64_t room = INT64_MAX;
    return ExpandVariablesInAttributes(variables, attributes, delimiter, room);
}

bool ExpandVariablesInAttributes(const IConstNamedAttributes& variables, INamedAttributes& attributes,
                                 char delimiter, int64_t& room)
{
    bool changed = false;
    // The copy of the value is expanded and written back only when it changed. If room runs out
    // midway, values already written stay expanded and the rest stay as they were, so the result
    // can be true with room at -1; a caller that sets a limit has to look at room itself.
    for (auto& [name, value] : ListPairs(attributes)) {
        if (ExpandVariables(variables, value, delimiter, room)) {
            attributes.SetValue(name.GetString(), value.GetString());
            changed = true;
        }
    }
    return changed;
}

int64_t GetValuesSize(const IConstNamedAttributes& attributes)
{
    // Summed in 64 bits, as many int lengths together can exceed an int.
    int64_t size = 0;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> values(attributes.CreateValuesIterator());
    if (values)
        for (values->First(); !values->IsDone(); values->Next())
            size += CoreUtilities::StringLength(values->GetValue());
    return size;
}

int64_t GetSizeCost(const IConstNamedAttributes& attributes)
{
    int64_t cost = 0;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(attributes.CreateNamesIterator());
    if (!names)
        return 0;
    for (names->First(); !names->IsDone(); names->Next()) {
        const std::string_view name(names->GetValue() ? names->GetValue() : "");
        const char* value = attributes.GetValue(names->GetValue());
        if (value == nullptr)
            continue;
        const std::string_view text(value);
        // The underscore is part of the test: "width_formula" is charged, "widthformula" is not.
        // The division rounds down for each value on its own, so short formulas cost nothing
        // however many there are.
        if (name == "formula" || name.ends_with("_formula"))
            cost += int64_t(text.size()) / CSkinElementBudget::kFormulaBytesPerElement;
        // Counts separators, not entries: "a;b;c" has 2. This applies to formula values as well,
        // on top of their charge by length.
        cost += int64_t(std::count(text.begin(), text.end(), ';')) / CSkinElementBudget::kListEntriesPerElement;
    }
    return cost;
}

SRGBColor GetColorAttribute(const IConstNamedAttributes& attributes, const char* name, SRGBColor defaultColor)
{
    const char* text = attributes.GetValue(name);
    // Finding a '#' also proves that the text is not empty, so text + 1 below is at worst the
    // terminator.
    if (text == nullptr || std::strchr(text, '#') == nullptr)
        return defaultColor;
    // strtoull is 64 bits wide here, so saturate at the 32-bit maximum ourselves: a long text
    // reads as white instead of keeping only its low bytes.
    errno = 0;
    // A text with no hexadecimal digit after its first character converts to 0 and so gives black,
    // not the default.
    unsigned long long number = std::strtoull(text + 1, nullptr, 16);
    if (errno == ERANGE || number > 0xFFFFFFFFull)
        number = 0xFFFFFFFFull;
    SRGBColor color;
    // "#FF8000" is read as 0xFF8000 and gives 255, 128, 0. "#F80" is 0x000F80 and gives 0, 15,
    // 128. In an eight-digit text the top two digits are ignored.
    color.red = static_cast<uint8_t>((number >> 16) & 0xFF);
    color.green = static_cast<uint8_t>((number >> 8) & 0xFF);
    color.blue = static_cast<uint8_t>(number & 0xFF);
    return color;
}

} // namespace Orlo::AppEngine
