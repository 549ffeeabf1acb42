#pragma once

#include <string>

#include "core/named_attributes.h"
#include "core/named_objects_factory.h"
#include "core/thread_invoker.h"
#include "core/value_holders.h"

namespace Orlo::DataModel {
class IObjectInfo;
class IReverse;
namespace Objects {
class CParamDataToText;
class CParamInfo;
class CParamValueToText;
class IParamInfo;
class IStringInfo;
} // namespace Objects
} // namespace Orlo::DataModel

// The attribute readers that model element handlers and GUI element builders share: object,
// parameter and string descriptions, number formats, and the run-time switches an element
// publishes as parameters ("<id>.enabled", "<id>.refresh_time_ms", "<id>.reverse"). Every
// reader puts its prefix (may be null) in front of each attribute name it reads, never fails an
// element for a missing attribute (the description keeps its value), logs through the
// factory's log and returns false only when it reported an error or a registration failed.
// Objects are added to the factory's own model; wanted names come from the target model.
// One thread: the one that parses.
namespace Orlo::AppEngine {

class CSkinModelFactory;
class CSkinParser;

// Start handlers written as free functions over the factory.
using ModelStartHandler = bool (*)(CSkinModelFactory& factory,
                                   const Containers::IConstNamedAttributes& attributes);
// Registers handler under element in the parser (which owns the command); factory must outlive it.
void AddModelStartHandler(CSkinParser& parser, const char* element, CSkinModelFactory& factory,
                          ModelStartHandler handler);

// Messages and names.
void LogModelMessage(const CSkinModelFactory& factory, int kind, const char* text);
// The element being handled, "" outside a parse.
const char* GetElementName(const CSkinModelFactory& factory);
// What a text the element puts together (a pattern's, a join's) is charged to the skin's share
// under: "the text of <element>", with its id or where it writes.
std::string ComposedTextName(const CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes);
// Whether the document uses the name (every name when no pre-parse ran).
bool IsWanted(const CSkinModelFactory& factory, const char* name);
// "<id>.<prefix><subName>", or "" when the element has no (or an empty) "id".
std::string MakeExposedName(const Containers::IConstNamedAttributes& attributes, const char* prefix,
                            const char* subName);
// The first steps of every object element: the "id", or null. An empty id logs emptyIdMessage
// (unless null) and sets *result false; an id the document does not use sets *result true.
const char* ReadWantedId(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes,
                         const char* emptyIdMessage, bool* result);

// Name ("name"), description ("comment") and metadata ("locked", "lock_context",
// "persistence_context", "load_file_types" with one "<type>_file_loader" class id per type).
// The metadata is replaced only when one of those gave an item.
bool ReadObjectInfo(CSkinModelFactory& factory, DataModel::IObjectInfo& info,
                    const Containers::IConstNamedAttributes& attributes, const char* prefix);
// ReadObjectInfo with "<prefix>." in front of the names (gain.enabled.name).
bool ReadSubObjectInfo(CSkinModelFactory& factory, DataModel::IObjectInfo& info,
                       const Containers::IConstNamedAttributes& attributes, const char* prefix);
// ReadSubObjectInfo, then "<prefix>.max", ".min" and ".default".
bool ReadSubParamInfo(CSkinModelFactory& factory, DataModel::Objects::IParamInfo& info,
                      const Containers::IConstNamedAttributes& attributes, const char* prefix);
// Type, range, default, unit, object attributes, and the value-to-text converter: an
// enumeration over "enum_values" or a number format. When the document uses "<id>.enum_values",
// "<id>.value_format" or "<id>.min", the converter follows run-time changes (and the first two
// are published as strings; the model keeps that converter and detaches it from info when it
// disconnects, so info must live until then). Range and default values that are not finite
// numbers are refused with a warning naming the attribute.
bool ReadParamInfo(CSkinModelFactory& factory, DataModel::Objects::IParamInfo& info,
                   const Containers::IConstNamedAttributes& attributes, const char* prefix);
// "value_format", "value_suffix", "drop_trailing_zeros", "significant_digits",
// "add_space_after_value". An invalid format is warned about and left out. Always true.
bool ReadValueFormat(CSkinModelFactory& factory, DataModel::Objects::CParamValueToText& converter,
                     const Containers::IConstNamedAttributes& attributes, const char* prefix);
// "content" as the pattern, then the number format.
bool ReadParamTextFormat(CSkinModelFactory& factory, DataModel::Objects::CParamDataToText& builder,
                         const Containers::IConstNamedAttributes& attributes, const char* prefix);
// Object attributes, then the unprefixed "default" text.
bool ReadStringInfo(CSkinModelFactory& factory, DataModel::Objects::IStringInfo& info,
                    const Containers::IConstNamedAttributes& attributes, const char* prefix);

// Enabled unless "<prefix>enabled" is false; publishes "<id>.<prefix>enabled" when wanted.
bool ExposeEnabled(CSkinModelFactory& factory, Core::IEnable& object,
                   const Containers::IConstNamedAttributes& attributes, const char* prefix);
// The refresh time from attribute ("refresh_time_ms" when null); publishes "<id>.<attribute>"
// (in ms, default the object's time before the attribute) when wanted.
bool ExposeRefreshTime(CSkinModelFactory& factory, Core::IRefreshTime& object,
                       const Containers::IConstNamedAttributes& attributes, const char* attribute);
// Reverse when "<prefix>reverse" is true; publishes "<id>.<prefix>reverse" when wanted.
bool ExposeReverse(CSkinModelFactory& factory, DataModel::IReverse& object,
                   const Containers::IConstNamedAttributes& attributes, const char* prefix);

// The description of a published on/off switch named name: the sub-object attributes after
// "<attribute>.", then a boolean range with two texts ("off;on") and state as default.
bool ReadSwitchInfo(CSkinModelFactory& factory, DataModel::Objects::CParamInfo& description,
                    const std::string& name, const Containers::IConstNamedAttributes& attributes,
                    const std::string& attribute, const char* texts, bool state);

// The root element's options: the script engine options ("script_jit_enabled",
// "script_gc_enabled", each on unless false) and the refresh times of the refreshable objects
// already in the factory's model ("<name>_refresh_time", else "refresh_time_ms"; -1 or absent
// leaves an object's own).
void ReadModelOptions(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes);

// The attribute as a finite double, or current (absent, not a number, or not finite; the last
// is warned about with the attribute's name).
double ReadFiniteDouble(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes,
                        const char* name, double current);
// A double clamped into the int range (NaN gives 0) before it is converted.
int ClampToInt(double value);
// A glide's "duration_ms": -1 when absent or -1; longer than maximum is warned about and gives it.
int ReadGlideDuration(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes,
                      int maximum);

// A metadata item that makes file loaders (IDynamicPropertyValueLoader) of one registered class.
class CFileLoaderFactory final : public virtual Runtime::IClonableNamedObjectsFactory
{
public:
    CFileLoaderFactory(const char* name, const char* classId) : m_name(name), m_classId(classId) {}

    // INamedObjectsFactory
    void* CreateObject(const char* name, const char* interfaceId,
                       System::IThreadInvoker* clientInvoker) const override;
    bool DestroyObject(void* object, const char* interfaceId) const override;
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;

    // IClonableNamedObjectsFactory
    IClonableNamedObjectsFactory* Clone() const override { return new CFileLoaderFactory(*this); }

    const char* GetClassId() const { return m_classId.c_str(); }

private:
    std::string m_name;
    std::string m_classId;
};

} // namespace Orlo::AppEngine
