#pragma once

#include <cstdint>

#include "core/char_string.h"
#include "core/named_attributes.h"

// Typed readers of element attributes shared by every skin element handler, and the "$name$"
// expansion the parser applies to attribute values. None of them logs: a text that does not fit
// gives the caller's default. Numbers are read in the "C" locale whatever the thread's locale.
namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;
using Containers::INamedAttributes;

// Lenient: a leading number is enough ("12px" gives 12, "1.9" gives 1); then "true" 1 and
// "false" 0; anything else the default.
int GetInt(const IConstNamedAttributes& attributes, const char* name, int defaultValue);
// The whole text must convert; an empty text gives the default.
int GetStrictInt(const IConstNamedAttributes& attributes, const char* name, int defaultValue);
double GetDouble(const IConstNamedAttributes& attributes, const char* name, double defaultValue);
// The whole text must convert; an empty (present) text converts as 0.
double GetStrictDouble(const IConstNamedAttributes& attributes, const char* name, double defaultValue);
float GetFloat(const IConstNamedAttributes& attributes, const char* name, float defaultValue);

// Exactly "true" or "1"; exactly "false" or "0". An absent attribute is neither.
bool IsTrue(const IConstNamedAttributes& attributes, const char* name);
bool IsFalse(const IConstNamedAttributes& attributes, const char* name);
// Byte comparison; an absent attribute equals only a null text.
bool HasValue(const IConstNamedAttributes& attributes, const char* name, const char* text);

// The attribute as a normalised path: an absolute one as it is, a relative one joined to
// baseFolder. '\' reads as a separator. A Windows drive path ("D:\x.png") is never joined to the
// base folder: it stays as written and names no file here. Null when the attribute is absent;
// otherwise a new[] text the caller frees.
char* GetAbsolutePath(const IConstNamedAttributes& attributes, const char* name, const char* baseFolder);
// The same rules for a path text.
Core::CCharString MakeSkinPathAbsolute(const char* path, const char* baseFolder);

// Copies the attributes whose names begin with prefix into target without the prefix (all of
// them when the prefix is empty or null).
void CopyWithPrefixRemoved(const IConstNamedAttributes& attributes, INamedAttributes& target,
                           const char* prefix);

// Replaces each delimiter-enclosed name defined in variables by its value, in one left-to-right
// pass; a closing delimiter also opens the next candidate. Undefined names stay as written.
// True when something was replaced.
bool ExpandVariables(const IConstNamedAttributes& variables, Core::CCharString& text, char delimiter);
// ExpandVariables on every attribute value (names are never expanded); true when one changed.
bool ExpandVariablesInAttributes(const IConstNamedAttributes& variables, INamedAttributes& attributes,
                                 char delimiter);
// The same, with the values put in taking at most room bytes, less what they took. A text whose
// values would take more stays as it was, and room becomes -1: a few references to a large value
// would otherwise make gigabytes before anything could count them.
bool ExpandVariables(const IConstNamedAttributes& variables, Core::CCharString& text, char delimiter,
                     int64_t& room);
bool ExpandVariablesInAttributes(const IConstNamedAttributes& variables, INamedAttributes& attributes,
                                 char delimiter, int64_t& room);

// The bytes of all the values.
int64_t GetValuesSize(const IConstNamedAttributes& attributes);
// The elements of the skin's element budget that the formulas ("formula", "..._formula") and the
// ';' lists of the values cost beyond their element (see CSkinElementBudget).
int64_t GetSizeCost(const IConstNamedAttributes& attributes);

struct SRGBColor
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    bool operator==(const SRGBColor&) const = default;
};

// A text holding '#' anywhere is read from its second character as a hexadecimal number (no
// short form, saturating at 0xFFFFFFFF); red from bits 16-23, green 8-15, blue 0-7. Otherwise the
// default.
SRGBColor GetColorAttribute(const IConstNamedAttributes& attributes, const char* name,
                            SRGBColor defaultColor);

// How a handler reads an attribute: as text (GetValue), through a number reader, or as a flag.
enum class EAttributeRead
{
    kText,
    kNumber,
    kFlag,
};

// Told each attribute name an element's start handler asks for while it is installed (a check
// that grows every attribute a handler reads learns them here). element holds the element's
// attributes as written.
class IAttributeReadRecorder
{
public:
    virtual void OnAttributeRead(const char* elementName, const IConstNamedAttributes& element,
                                 const char* name, EAttributeRead how) = 0;
    virtual ~IAttributeReadRecorder() = default;
};

// The calling thread's recorder (null: none, the usual case); borrowed.
void SetAttributeReadRecorder(IAttributeReadRecorder* recorder);
IAttributeReadRecorder* GetAttributeReadRecorder();
// How the reader running on this thread reads (kText outside the number and flag readers).
EAttributeRead GetCurrentAttributeRead();
// The value of name, told to the recorder as read how (for readers of their own, as the parser's
// formula readers).
const char* ReadAttributeAs(const IConstNamedAttributes& attributes, const char* name, EAttributeRead how);

} // namespace Orlo::AppEngine
