/*
 * Translates element attributes into object, parameter and string descriptions, and publishes
 * settings of objects as named values of the model. Element handlers call these functions with the
 * factory, which supplies the wanted ids, the owner model, the message log and the parser. A
 * prefix is put straight before an attribute name ("x_min"), while the sub-object readers add a
 * dot ("x_value_format.name"). A setting is applied to its object first and published afterwards,
 * if its name is wanted. A false result reports a failure, whereas a value replaced by a fallback
 * is logged as a warning and leaves the result true.
 */
#include "appengine/model/model_element_readers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "appengine/model/dictionary_walk.h"
#include "appengine/model/model_object_factories.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "core/message_log.h"
#include "core/object_registry.h"
#include "core/output_budget.h"
#include "core/text_utilities.h"
#include "core/type_info.h"
#include "datamodel/custom_property_files.h"
#include "datamodel/interface_holders.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/param_text.h"
#include "datamodel/param_type_attribute.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "datamodel/proxies/shared_metadata.h"
#include "datamodel/string_info.h"
#include "datamodel/value_to_text.h"

namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;
using DataModel::Objects::CEnumToText;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::CParamTextEnumValueBuilderString;
using DataModel::Objects::CParamValueToText;
using DataModel::Objects::CStringInfo;
using DataModel::Objects::IParamInfo;

namespace {

bool IsEmpty(const char* text)
{
    return !text || !*text;
}

// A null prefix stands for none; "x_" and "min" give "x_min". The name itself must not be null.
std::string Name(const char* prefix, const char* name)
{
    return std::string(Core::TextOrEmpty(prefix)) + name;
}

// The prefix of a sub-object's attributes: "<prefix>.".
std::string SubPrefix(const char* prefix)
{
    return std::string(Core::TextOrEmpty(prefix)) + ".";
}

// Counts separators, not items: "off;low;high" gives 2, which is also the distance from the first
// item's value to the last one's. A null or empty list gives 0.
int CountSeparators(const char* list)
{
    int count = 0;
    for (const char* c = list; c && *c; ++c)
        count += *c == ';';
    return count;
}

// Adapts a plain handler function to the command interface that the parser calls. It stores a
// reference to the factory, which therefore has to outlive the handler.
class CStartHandler final : public Core::TIArgReturnCommand<bool, const IConstNamedAttributes&>
{
public:
    CStartHandler(CSkinModelFactory& factory, ModelStartHandler handler)
        : m_factory(factory), m_handler(handler)
    {
    }
    bool Execute(const IConstNamedAttributes& attributes) override
    {
        return m_handler(m_factory, attributes);
    }

private:
    CSkinModelFactory& m_factory;
    ModelStartHandler m_handler;
};

// Walks over a single name. It starts out done, so First() must be called before the loop tests
// IsDone(). The name is borrowed, and its owner must outlive the iterator.
class COneNameIterator final : public Containers::IConstValueIterator<const char*>
{
public:
    explicit COneNameIterator(const char* name) : m_name(name) {}
    bool IsDone() const override { return !m_current; }
    void Reset() override { m_current = false; }
    void First() override { m_current = true; }
    void Next() override { m_current = false; }
    const char* GetValue() const override { return m_name; }

private:
    const char* m_name;
    bool m_current = false;
};

const char* LoaderInterfaceId()
{
    return Runtime::TInterfaceTraits<DataModel::Objects::IDynamicPropertyValueLoader>::kInterfaceId;
}

// One "load_file_types" entry: its loader class joins the metadata, or an error is logged.
bool AddFileLoaderMetadata(CSkinModelFactory& factory, DataModel::Objects::CMTSharedMetadata& metadata,
                           const IConstNamedAttributes& attributes, const char* prefix, std::string type)
{
    // The test for "*.*" has to come first, since the general branch would turn it into "*".
    // "*.png" becomes "png", and a bare "png" stays as it is.
    if (type == "*.*")
        type = "ANY";
    else if (type.rfind("*.", 0) == 0)
        type.erase(0, 2);
    // Loading asks the metadata for "<type>_file_loader" whatever prefix the attribute had.
    const std::string loaderName = type + "_file_loader";
    // With the prefix "x_" and the type "png" the class is looked up under "x_png_file_loader",
    // while the loader stays registered as "png_file_loader".
    const std::string attribute = Name(prefix, loaderName.c_str());
    const char* classId = attributes.GetValue(attribute.c_str());
    if (IsEmpty(classId)) {
        LogModelMessage(factory, 0, ("missing " + attribute + " attribute").c_str());
        return false;
    }
    // Checking the class while the attributes are read reports a wrong one here, instead of
    // leaving it to CreateObject when a file is loaded.
    if (!Runtime::IsFactoryRegistered(classId, LoaderInterfaceId())) {
        LogModelMessage(factory, 0, (std::string(classId) + ": invalid file loader type").c_str());
        return false;
    }
    metadata.AddFactory(CFileLoaderFactory(loaderName.c_str(), classId));
    return true;
}

} // namespace

// Answers to exactly one name and one interface. Any other request, or a null name or interface,
// yields null and creates nothing.
void* CFileLoaderFactory::CreateObject(const char* name, const char* interfaceId,
                                       System::IThreadInvoker*) const
{
    if (!name || m_name != name || !interfaceId || std::strcmp(interfaceId, LoaderInterfaceId()) != 0)
        return nullptr;
    return Runtime::CreateObject(m_classId.c_str(), interfaceId);
}

// The pointer must be one that CreateObject returned for this interface, because the cast back
// from void* is right for that type alone. For another interface the object is left untouched and
// the result is false.
bool CFileLoaderFactory::DestroyObject(void* object, const char* interfaceId) const
{
    if (!interfaceId || std::strcmp(interfaceId, LoaderInterfaceId()) != 0)
        return false;
    delete static_cast<DataModel::Objects::IDynamicPropertyValueLoader*>(object);
    return true;
}

// The iterator points into m_name, so it must not be used after this factory is gone.
Containers::IConstValueIterator<const char*>* CFileLoaderFactory::CreateNamesIterator() const
{
    return new COneNameIterator(m_name.c_str());
}

void AddModelStartHandler(CSkinParser& parser, const char* element, CSkinModelFactory& factory,
                          ModelStartHandler handler)
{
    parser.AddStartHandler(element, new CStartHandler(factory, handler));
}

// In this code kind 0 goes with failures that make the caller's result false, and kind 1 with
// warnings after which reading goes on. Without a message log the text is dropped.
void LogModelMessage(const CSkinModelFactory& factory, int kind, const char* text)
{
    if (Core::IMessageLog* log = factory.GetMessageLog())
        log->Log(kind, text, 0);
}

// Gives an empty string when there is no parser, so callers can append the result without a null
// test.
const char* GetElementName(const CSkinModelFactory& factory)
{
    const CSkinParser* parser = factory.GetParser();
    return parser ? Core::TextOrEmpty(parser->GetCurrentElementName()) : "";
}

// Builds a readable label for messages. An element LABEL with the id "title" gives: the text of
// LABEL 'title'. The "to" attribute is used when there is no id, and with neither the label ends
// after the element name.
std::string ComposedTextName(const CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    std::string name = std::string("the text of ") + GetElementName(factory);
    if (const char* id = attributes.GetValue("id"); id && *id)
        name += " '" + CoreUtilities::ShortenQuoted(id) + "'";
    else if (const char* to = attributes.GetValue("to"); to && *to)
        name += " to '" + CoreUtilities::ShortenQuoted(to) + "'";
    return name;
}

// Published sub-values are looked up in the same way as whole objects, by their full name such as
// "osc.enabled". A null name is treated as an empty one.
bool IsWanted(const CSkinModelFactory& factory, const char* name)
{
    return factory.GetWantedIds().IsIdExposed(Core::TextOrEmpty(name));
}

// The id "osc" with the prefix "x_" and the sub-name "min" gives "osc.x_min". Without an id the
// result is empty, which callers take as nothing to publish.
std::string MakeExposedName(const IConstNamedAttributes& attributes, const char* prefix, const char* subName)
{
    const char* id = attributes.GetValue("id");
    if (IsEmpty(id))
        return {};
    return std::string(id) + "." + Core::TextOrEmpty(prefix) + Core::TextOrEmpty(subName);
}

// Overwrites *result whatever it held before, so callers must combine it with later results
// themselves. The returned pointer is the one the attributes handed out and should not be kept
// beyond them.
const char* ReadWantedId(CSkinModelFactory& factory, const IConstNamedAttributes& attributes,
                         const char* emptyIdMessage, bool* result)
{
    const char* id = attributes.GetValue("id");
    if (IsEmpty(id)) {
        if (emptyIdMessage)
            LogModelMessage(factory, 0, emptyIdMessage);
        *result = false;
        return nullptr;
    }
    *result = true;
    return IsWanted(factory, id) ? id : nullptr;
}

// Casting NaN or an out-of-range double to int is undefined, so those cases are settled before the
// cast. NaN needs its own test because it compares false with both limits and would reach the
// cast. Other values are cut towards zero: 3.9 gives 3 and -3.9 gives -3.
int ClampToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// A missing attribute keeps current without a message. An infinite or NaN value is logged and also
// gives current, so a finite description stays finite whatever the attribute says.
double ReadFiniteDouble(CSkinModelFactory& factory, const IConstNamedAttributes& attributes, const char* name,
                        double current)
{
    const char* text = attributes.GetValue(name);
    if (!text)
        return current;
    const double value = GetDouble(attributes, name, current);
    if (std::isfinite(value))
        return value;
    LogModelMessage(factory, 1,
                    (std::string(GetElementName(factory)) + ", '" + name + "' : '" + text +
                     "' is not a finite number, ignored.")
                        .c_str());
    return current;
}

// Object descriptions.

bool ReadObjectInfo(CSkinModelFactory& factory, DataModel::IObjectInfo& info,
                    const IConstNamedAttributes& attributes, const char* prefix)
{
    // A missing name or comment leaves what the description already holds, so callers can set
    // their own defaults beforehand.
    if (const char* name = attributes.GetValue(Name(prefix, "name").c_str()))
        info.SetName(name);
    if (const char* comment = attributes.GetValue(Name(prefix, "comment").c_str()))
        info.SetDescription(comment);

    DataModel::Objects::CMTSharedMetadata metadata;
    bool hasItem = false;
    if (const char* locked = attributes.GetValue(Name(prefix, "locked").c_str())) {
        // "always" adds a fixed lock, while "never" or no attribute adds nothing. Any other text
        // adds a lock switch, which starts as true for "true" and "1" and as false otherwise;
        // "false" therefore still creates a switch.
        if (std::strcmp(locked, "always") == 0) {
            metadata.AddLockedItem();
            hasItem = true;
        } else if (std::strcmp(locked, "never") != 0) {
            metadata.AddLockSwitchItem(std::strcmp(locked, "true") == 0 || std::strcmp(locked, "1") == 0);
            hasItem = true;
        }
    }
    if (const char* context = attributes.GetValue(Name(prefix, "lock_context").c_str())) {
        metadata.AddLockContextItem(context);
        hasItem = true;
    }
    const char* persistence = attributes.GetValue(Name(prefix, "persistence_context").c_str());
    if (!IsEmpty(persistence)) {
        metadata.AddPersistenceContextItem(persistence);
        hasItem = true;
    }
    bool result = true;
    const char* types = attributes.GetValue(Name(prefix, "load_file_types").c_str());
    // A bad entry makes the result false but does not end the walk, so the loaders of the valid
    // entries still join the metadata.
    Detail::ForEachListItem(types, [&](const char* type) {
        if (AddFileLoaderMetadata(factory, metadata, attributes, prefix, type))
            hasItem = true;
        else
            result = false;
    });
    // Without any item the description is left alone, so metadata it may already have is not
    // replaced by an empty set.
    if (hasItem)
        info.SetMetadata(&metadata);
    return result;
}

// The prefix "value_format" makes this read "value_format.name", "value_format.comment" and so on.
bool ReadSubObjectInfo(CSkinModelFactory& factory, DataModel::IObjectInfo& info,
                       const IConstNamedAttributes& attributes, const char* prefix)
{
    return ReadObjectInfo(factory, info, attributes, SubPrefix(prefix).c_str());
}

// Reads the description, the range and the default, but no type, unit or converter; those stay as
// the caller set them. A missing number keeps the value that info came with.
bool ReadSubParamInfo(CSkinModelFactory& factory, IParamInfo& info, const IConstNamedAttributes& attributes,
                      const char* prefix)
{
    const bool result = ReadSubObjectInfo(factory, info, attributes, prefix);
    const std::string sub = SubPrefix(prefix);
    info.SetMax(ReadFiniteDouble(factory, attributes, (sub + "max").c_str(), info.GetMax()));
    info.SetMin(ReadFiniteDouble(factory, attributes, (sub + "min").c_str(), info.GetMin()));
    info.SetDefault(ReadFiniteDouble(factory, attributes, (sub + "default").c_str(), info.GetDefault()));
    return result;
}

namespace {

// Must run before the caller overwrites the maximum, since it compares the range as given. With
// "a;b;c", a minimum of 0 and a maximum of 3, it compares 3 with 2 separators and warns. Without
// an explicit maximum there is nothing to contradict.
void WarnEnumerationSize(CSkinModelFactory& factory, const IParamInfo& info, bool hasMax, int separators)
{
    if (hasMax && info.GetMax() - info.GetMin() != separators)
        LogModelMessage(
            factory, 1,
            "the number of values in the enumeration list is different from specified min/max range");
}

// Starts from one decimal place, which stays in force when "value_format" is missing or invalid.
// The caller must pass the new converter on to an owner.
CParamValueToText* MakeNumberFormat(CSkinModelFactory& factory, const IConstNamedAttributes& attributes,
                                    const char* prefix)
{
    auto* converter = new CParamValueToText("%.1f", false, "{value}");
    ReadValueFormat(factory, *converter, attributes, prefix);
    return converter;
}

// The value format of a number converter as a writable string.
using TFormatWrapper = DataModel::TCaptureValueWrapper<
    CParamValueToText, DataModel::Objects::IConstStringInfo, CStringInfo, const char*, const char*,
    DataModel::DefaultGetValueConverter<const char*, const char*, const char*>>;

// The converter that follows run-time changes of the item list, the number format or the
// minimum; enumName and formatName are published when not empty.
bool AddDynamicConverter(CSkinModelFactory& factory, IParamInfo& info,
                         const IConstNamedAttributes& attributes, const char* prefix, bool hasMax,
                         const std::string& enumName, const std::string& formatName)
{
    ISkinModel& model = *factory.GetOwnerModel();
    const ISkinModelExposure* wanted = &factory.GetWantedIds();
    CParamValueToText* number = MakeNumberFormat(factory, attributes, prefix);
    // The builder owns the number format and installs it at once.
    auto* builder = new CParamTextEnumValueBuilderString(&info, number);
    builder->SetCaseSensitive(IsTrue(attributes, Name(prefix, "case_sensitive").c_str()));
    if (const char* outOfBounds = attributes.GetValue("out_of_bounds_value"))
        builder->SetOutOfBoundsText(outOfBounds);
    builder->GetEditableInfo().SetName("Enum Values");
    const char* list = attributes.GetValue(Name(prefix, "enum_values").c_str());
    // Without both the enumeration type and a list, the builder gets no items and the number
    // format it has installed stays in use.
    if (HasValue(attributes, Name(prefix, "type").c_str(), "enumeration") && list) {
        const int separators = CountSeparators(list);
        WarnEnumerationSize(factory, info, hasMax, separators);
        // The maximum follows from the list and replaces a given one: a minimum of 2 with "a;b;c"
        // gives 2 + 2 = 4.
        info.SetMax(info.GetMin() + separators);
        builder->GetEditableInfo().SetDefault(list);
        builder->SetValue(list);
    }

    bool result = true;
    if (enumName.empty()) {
        // An unpublished builder does not reach the model through AddString, so 1 is passed here.
        // The published branch passes 0, because there the model already owns the builder.
        model.AddDisconnectable(builder, 1);
    } else {
        result = ReadSubObjectInfo(factory, builder->GetEditableInfo(), attributes,
                                   Name(prefix, "enum_values").c_str()) &&
                 result;
        result = model.AddString(enumName.c_str(), builder, wanted, 1) && result;
        // Refused or not, the model owns the builder: it must let go of the description before
        // the model destroys the description's owner.
        model.AddDisconnectable(builder, 0);
    }
    if (!formatName.empty()) {
        CStringInfo description(formatName.c_str());
        result = ReadSubObjectInfo(factory, description, attributes, Name(prefix, "value_format").c_str()) &&
                 result;
        // MakeNumberFormat has already applied the "value_format" attribute, so the published
        // default is the format in use at the start.
        description.SetDefault(number->GetFormat());
        // The wrapper works on the number converter itself and listens to its changed event, so
        // the published string and the converter share one format.
        auto* format =
            new TFormatWrapper(number, &CParamValueToText::GetValueFormat, &CParamValueToText::SetValueFormat,
                               &number->GetChangedEvent(), nullptr);
        format->GetEditableInfo().CopyFrom(description);
        result = model.AddString(formatName.c_str(), format, wanted, 1) && result;
        // A new format reaches the description through a rebuild of the converter.
        Core::ICommand* rebuild = Core::MakeCommand([builder] {
                                      // Storing the unchanged item list again is what sets off the
                                      // rebuild. The lambda holds a bare pointer to the builder,
                                      // which the model keeps.
                                      const Core::CCharString text(builder->GetValue());
                                      builder->StoreText(text.GetString());
                                  }).release();
        model.AdoptCommand(rebuild);
        model.AdoptCallbackHelper(
            new CoreUtilities::CCallbackHelper(format->GetValueChangedEvent(), rebuild));
    }
    return result;
}

} // namespace

// Works in a fixed order: the type, then the range and default, then the texts, then the
// converter, which needs the final minimum. The default is looked at once more at the end, because
// it may be an item's name that only the installed converter can resolve. Missing numbers keep the
// values info already has.
bool ReadParamInfo(CSkinModelFactory& factory, IParamInfo& info, const IConstNamedAttributes& attributes,
                   const char* prefix)
{
    const int type =
        DataModel::Objects::ReadParamType(attributes, Name(prefix, "type").c_str(), info.GetType());
    info.SetType(type);
    // Set before the attributes are read, so an explicit "min" or "max" still wins over the 0 to 1
    // range.
    if (type == DataModel::Objects::kParamTypeBoolean || type == DataModel::Objects::kParamTypeTwoState) {
        info.SetMin(0);
        info.SetMax(1);
    }
    const std::string maxName = Name(prefix, "max");
    // Kept separately because info has a maximum either way, and the enumeration warning should
    // appear only for one that was written out.
    const bool hasMax = attributes.GetValue(maxName.c_str()) != nullptr;
    info.SetMax(ReadFiniteDouble(factory, attributes, maxName.c_str(), info.GetMax()));
    info.SetMin(ReadFiniteDouble(factory, attributes, Name(prefix, "min").c_str(), info.GetMin()));
    info.SetDefault(
        ReadFiniteDouble(factory, attributes, Name(prefix, "default").c_str(), info.GetDefault()));
    info.SetUnit(attributes.GetValue(Name(prefix, "unit").c_str()));

    bool result = ReadObjectInfo(factory, info, attributes, prefix);

    // Returns the full name if it is wanted and an empty string otherwise, so an empty name below
    // means not published.
    auto exposed = [&](const char* subName) {
        std::string name = MakeExposedName(attributes, prefix, subName);
        return IsWanted(factory, name.c_str()) ? name : std::string();
    };
    const std::string enumName = exposed("enum_values");
    const std::string formatName = exposed("value_format");
    const std::string minName = exposed("min");
    const char* list = attributes.GetValue(Name(prefix, "enum_values").c_str());
    // If neither the items, the format nor the minimum is published, none of them can be changed
    // through the model and a fixed converter is enough. The minimum counts because item values
    // are numbered from it.
    if (enumName.empty() && formatName.empty() && minName.empty()) {
        if (HasValue(attributes, Name(prefix, "type").c_str(), "enumeration")) {
            // Items are numbered from the minimum: with 2 and "a;b;c", a is 2, b is 3 and c is 4.
            // The minimum is clamped because it is a double that may lie outside the range of int.
            auto* converter = new CEnumToText(list, ClampToInt(info.GetMin()), false);
            converter->SetCaseSensitive(IsTrue(attributes, Name(prefix, "case_sensitive").c_str()));
            info.SetValueToText(converter, true);
            const int separators = CountSeparators(list);
            WarnEnumerationSize(factory, info, hasMax, separators);
            info.SetMax(info.GetMin() + separators);
        } else {
            info.SetValueToText(MakeNumberFormat(factory, attributes, prefix), true);
        }
    } else {
        result =
            AddDynamicConverter(factory, info, attributes, prefix, hasMax, enumName, formatName) && result;
    }

    // A default that names an item selects it.
    const char* defaultText = attributes.GetValue(Name(prefix, "default").c_str());
    // With "off;low;high", a minimum of 0 and the default "high", the converter gives 2, which
    // becomes the default. Text that it cannot resolve leaves the default read earlier.
    if (list && defaultText) {
        double value = 0;
        if (info.GetValueToText()->TextToValue(defaultText, &value) && std::isfinite(value))
            info.SetDefault(value);
    }
    return result;
}

// An invalid format is only warned about and the converter keeps the one it had, so the result is
// true in either case.
bool ReadValueFormat(CSkinModelFactory& factory, CParamValueToText& converter,
                     const IConstNamedAttributes& attributes, const char* prefix)
{
    if (const char* format = attributes.GetValue(Name(prefix, "value_format").c_str())) {
        if (CParamValueToText::IsValidValueFormat(format))
            converter.SetValueFormat(format);
        else
            LogModelMessage(factory, 1,
                            (std::string(GetElementName(factory)) + ", '" + format +
                             "' : Invalid value format. Using default.")
                                .c_str());
    }
    // Unlike the format above, these settings are written even if their attribute is missing; the
    // number of significant digits is then -1.
    converter.SetMetricPrefixes(IsTrue(attributes, Name(prefix, "value_suffix").c_str()));
    converter.SetRemoveTrailingZeros(IsTrue(attributes, Name(prefix, "drop_trailing_zeros").c_str()));
    converter.SetRoundingDigits(GetInt(attributes, Name(prefix, "significant_digits").c_str(), -1));
    converter.SetSpaceBeforePrefix(IsTrue(attributes, Name(prefix, "add_space_after_value").c_str()));
    return true;
}

bool ReadParamTextFormat(CSkinModelFactory& factory, DataModel::Objects::CParamDataToText& builder,
                         const IConstNamedAttributes& attributes, const char* prefix)
{
    // Charged before the pattern is set: a bound viewer fills it at once.
    if (ISkinModel* model = factory.GetOwnerModel())
        builder.SetMemoryShare(model->GetMemoryShare(), ComposedTextName(factory, attributes).c_str());
    if (const char* content = attributes.GetValue(Name(prefix, "content").c_str()))
        builder.SetPattern(content);
    return ReadValueFormat(factory, builder.GetNumberFormat(), attributes, prefix);
}

bool ReadStringInfo(CSkinModelFactory& factory, DataModel::Objects::IStringInfo& info,
                    const IConstNamedAttributes& attributes, const char* prefix)
{
    const bool result = ReadObjectInfo(factory, info, attributes, prefix);
    if (const char* text = attributes.GetValue("default"))
        info.SetDefault(text);
    return result;
}

// Refresh times reach only objects that are in the model at this moment, so this has to run after
// they were added. An object's own attribute wins over the general one: with refresh_time_ms 100
// and osc_refresh_time 20, osc gets 20 and the others 100. Since -1 marks a missing attribute, it
// cannot be set as a time, and an object with neither attribute keeps its own.
void ReadModelOptions(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    ISkinModel& model = *factory.GetOwnerModel();
    CScriptEngineOptions options;
    // Both options stay on unless the attribute explicitly says false.
    options.jitEnabled = !IsFalse(attributes, "script_jit_enabled");
    options.gcEnabled = !IsFalse(attributes, "script_gc_enabled");
    model.SetScriptEngineOptions(options);

    const int all = GetInt(attributes, "refresh_time_ms", -1);
    ForEachDictionaryEntry(model.GetObjects(), [&](const char* name, Runtime::IDynamicObject& object) {
        // The interface comes back as an untyped pointer, so the cast is right only as long as the
        // id names Core::IRefreshTime. Objects without this interface give null and are skipped.
        auto* refresh =
            static_cast<Core::IRefreshTime*>(object.GetInterface(DataModel::kRefreshTimeInterfaceId));
        if (!refresh)
            return;
        int time = GetInt(attributes, (std::string(Core::TextOrEmpty(name)) + "_refresh_time").c_str(), -1);
        if (time == -1)
            time = all;
        if (time != -1)
            refresh->SetRefreshTime(time);
    });
}

// Published switches.

bool ReadSwitchInfo(CSkinModelFactory& factory, CParamInfo& description, const std::string& name,
                    const IConstNamedAttributes& attributes, const std::string& attribute, const char* texts,
                    bool state)
{
    // The full published name is set first, so a "<attribute>.name" attribute can replace it.
    description.SetName(name.c_str());
    const bool result = ReadSubObjectInfo(factory, description, attributes, attribute.c_str());
    description.SetMin(0);
    description.SetMax(1);
    // The first text belongs to 0 and the second to 1, so callers must pass the text for false
    // first.
    description.SetValueToText(new CEnumToText(texts, 0, false), true);
    description.SetDefault(state ? 1 : 0);
    description.SetType(DataModel::Objects::kParamTypeBoolean);
    return result;
}

bool ExposeEnabled(CSkinModelFactory& factory, Core::IEnable& object, const IConstNamedAttributes& attributes,
                   const char* prefix)
{
    const std::string attribute = Name(prefix, "enabled");
    // The state is applied whether or not the switch is published, and anything but an explicit
    // false enables the object.
    object.SetEnabled(!IsFalse(attributes, attribute.c_str()));
    const std::string name = MakeExposedName(attributes, prefix, "enabled");
    if (name.empty() || !IsWanted(factory, name.c_str()))
        return true;
    CParamInfo description;
    // The default is asked back from the object after SetEnabled, so it shows the state the object
    // really took.
    const bool result = ReadSwitchInfo(factory, description, name, attributes, attribute, "disabled;enabled",
                                       object.IsEnabled());
    return factory.GetOwnerModel()->AddParam(name.c_str(), CreateEnableWrapper(&object, &description),
                                             &factory.GetWantedIds(), 1) &&
           result;
}

bool ExposeRefreshTime(CSkinModelFactory& factory, Core::IRefreshTime& object,
                       const IConstNamedAttributes& attributes, const char* attribute)
{
    const char* attributeName = attribute ? attribute : "refresh_time_ms";
    // Taken before the attribute is applied. It serves as the fallback for a missing attribute and
    // later as the default of the published value, which is thus the object's own time and not the
    // configured one.
    const int before = object.GetRefreshTime();
    object.SetRefreshTime(GetInt(attributes, attributeName, before));
    const std::string name = MakeExposedName(attributes, nullptr, attributeName);
    if (name.empty() || !IsWanted(factory, name.c_str()))
        return true;
    // The limits 0 and 1000000 belong to the published description, and attributes such as
    // "refresh_time_ms.max" can change them. The time set above does not pass through them.
    CParamInfo description(DataModel::Objects::kParamTypeDiscrete, 0, 1000000, before, name.c_str(), "ms");
    const bool result = ReadSubParamInfo(factory, description, attributes, attributeName);
    description.SetType(DataModel::Objects::kParamTypeDiscrete);
    auto* wrapper = DataModel::CreateValueWrapper(&object, &description, &Core::IRefreshTime::GetRefreshTime,
                                                  &Core::IRefreshTime::SetRefreshTime);
    return factory.GetOwnerModel()->AddParam(name.c_str(), wrapper, &factory.GetWantedIds(), 1) && result;
}

// Checks the upper limit alone. A missing attribute gives -1, and zero or negative values also
// come back unchanged, so callers must deal with them. With a maximum of 10000, a duration of
// 15000 is logged and cut to 10000.
int ReadGlideDuration(CSkinModelFactory& factory, const IConstNamedAttributes& attributes, int maximum)
{
    const int duration = GetInt(attributes, "duration_ms", -1);
    if (duration <= maximum)
        return duration;
    const char* id = attributes.GetValue("id");
    LogModelMessage(factory, 1,
                    (std::string(id ? id : "") + ": duration_ms " + std::to_string(duration) +
                     " is longer than a glide may be; " + std::to_string(maximum) + " ms are used.")
                        .c_str());
    return maximum;
}

bool ExposeReverse(CSkinModelFactory& factory, DataModel::IReverse& object,
                   const IConstNamedAttributes& attributes, const char* prefix)
{
    const std::string attribute = Name(prefix, "reverse");
    // Contrary to "enabled", this switch is off unless the attribute says true. It too is applied
    // before the wanted test, so an unpublished object is still reversed.
    object.SetReverse(IsTrue(attributes, attribute.c_str()));
    const std::string name = MakeExposedName(attributes, prefix, "reverse");
    if (name.empty() || !IsWanted(factory, name.c_str()))
        return true;
    CParamInfo description;
    const bool result = ReadSwitchInfo(factory, description, name, attributes, attribute, "normal;reverse",
                                       object.IsReverse());
    return factory.GetOwnerModel()->AddParam(name.c_str(), CreateReverseWrapper(&object, &description),
                                             &factory.GetWantedIds(), 1) &&
           result;
}

} // namespace Orlo::AppEngine
