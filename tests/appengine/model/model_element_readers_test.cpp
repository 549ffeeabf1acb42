/*
 * These tests load small skin documents and check what the element readers make of their
 * attributes: metadata items, file loaders, enumerations, number formats, switches and options of
 * the root element. Most of them go through TReaders, which registers the wanted names, parses the
 * body inside MODEL and then looks up the objects that came out. Items kept in an object's
 * metadata are opened by name through a metadata item, and a value converter is checked by the
 * text it gives. Messages(0) holds the errors and Messages(1) the warnings of a load, so a test
 * can tell a refused attribute from one that was replaced by a default.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_lookup.h"
#include "core/named_attributes.h"
#include "core/object_registry.h"
#include "datamodel/custom_property_files.h"
#include "datamodel/custom_property_info.h"
#include "datamodel/interface_holders.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/object_metadata.h"
#include "tests/appengine/model/factory_test_support.h"
#include "tests/appengine/model/script_engine_doubles.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureString;
using DataModel::Objects::IConstCaptureParam;
using DataModel::Objects::IConstParamInfo;

namespace {

// A file format of the tests, registered under its class id.
class CTestLoader final : public DataModel::Objects::IDynamicPropertyValueLoader
{
public:
    // Documents name the loader by this text in their file loader attributes. An id that no class
    // is registered under, such as '{nope}' below, is reported as an invalid loader type.
    static constexpr const char* kClassId = "{6A0C39E1-5B7D-4C8E-9E0F-2B1D3C4A5F60}";
    // No file is loaded in these tests; they check just that an object of this class was made, so
    // null is enough.
    DataModel::Objects::IDynamicPropertyValue* Load(const char*) override { return nullptr; }
};
ORLO_REGISTER_FACTORY(CTestLoader, DataModel::Objects::IDynamicPropertyValueLoader);

// An object with the three published switches.
class CSwitches final : public Core::IEnable, public Core::IRefreshTime, public DataModel::IReverse
{
public:
    bool IsEnabled() const override { return enabled; }
    // Both change events are this one provider, and the setters don't raise it: a test sees a
    // change by reading the fields, not by being notified.
    Core::IEventProvider* GetEnableChangedEvent() override { return &changed; }
    void SetEnabled(bool value) override { enabled = value; }
    void SetRefreshTime(int ms) override { refresh = ms; }
    int GetRefreshTime() override { return refresh; }
    void SetReverse(bool value) override { reverse = value; }
    bool IsReverse() const override { return reverse; }
    Core::IEventProvider* GetReverseChangedEvent() override { return &changed; }

    // Starts false, so that a true after loading SWITCHES without the attribute shows that the
    // reader wrote it.
    bool enabled = false;
    // A published refresh parameter takes this starting time as its default, even when the
    // attribute sets another: with refresh_time_ms='20' the value is 20 and the default stays 50.
    int refresh = 50;
    bool reverse = false;
    Core::CEventProvider changed;
};

// SWITCHES runs the three Expose readers on the factory's object.
class CSwitchesFactory : public CSkinModelFactory
{
public:
    using CSkinModelFactory::CSkinModelFactory;
    void RegisterParseHandlers() override
    {
        // The base handlers stay registered, so SWITCHES can stand in a MODEL beside the usual
        // elements.
        CSkinModelFactory::RegisterParseHandlers();
        AddModelStartHandler(
            *GetParser(), "SWITCHES", *this,
            [](CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes) {
                // The handler is given the base type. The cast holds because this factory
                // registers itself as the handler's factory, so the lambda needs no capture.
                CSwitches& object = static_cast<CSwitchesFactory&>(factory).switches;
                // The first two results are kept in variables and the third call leads the &&
                // chain, so all three readers run even when one fails. Chaining the calls directly
                // would skip the later ones after a failure.
                const bool enabled = AppEngine::ExposeEnabled(factory, object, attributes, nullptr);
                const bool refresh = ExposeRefreshTime(factory, object, attributes, nullptr);
                // The prefix goes in front of the attribute and of the published name: x_reverse
                // is read from the element and, with the id 's', published as s.x_reverse.
                return ExposeReverse(factory, object, attributes, "x_") && enabled && refresh;
            });
    }
    // Tests read this object directly to see what the readers and the published parameters wrote
    // to it.
    CSwitches switches;
};

// F picks the factory, so a test can add elements of its own. The base class depends on F, which
// is why its members are reached through this->.
template <class F = CSkinModelFactory> struct TReaders : FactoryTest::TModelHarness<F>
{
    // Parses the body inside MODEL; only the listed names (and those the document marks) are
    // wanted, unless everything is.
    bool Load(const std::string& body, std::initializer_list<const char*> wanted, bool everything = false)
    {
        // The names have to be in place before the parse, which decides by them what to create and
        // publish.
        for (const char* name : wanted)
            this->model.GetWantedIds().AddExposedIdWithPrefixes(name);
        // Parse takes the opposite flag: true limits it to the wanted names.
        return this->Parse("<MODEL>" + body + "</MODEL>", !everything);
    }
    template <class I = ICaptureParam> I* Find(const char* id)
    {
        return FindObjectOfKind<I>(this->model.GetObjects(), id, false);
    }
    std::string Text(const IConstCaptureParam* param, double value)
    {
        // Stays null if the converter gives no text, and the result is then an empty string.
        char* text = nullptr;
        param->GetInfo().GetValueToText()->ValueToText(value, &text);
        // The converter hands over an array that the caller must free with delete[]. The returned
        // string is copied from it before the owner goes out of scope.
        std::unique_ptr<char[]> owned(text);
        return text ? text : "";
    }
};
using Readers = TReaders<>;

// Opens one named entry of an info's metadata as the interface I. The item tests false when there
// is no such entry or it doesn't offer I, which lets a test tell a read-only entry from a writable
// one.
template <class I> struct TItem
{
    TItem(const IConstParamInfo& info, const char* name) : item(info.GetMetadata(), name) {}
    DataModel::TMetadataItem<I> item;
};

} // namespace

// The table covers which attributes create metadata at all and whether the lock they make can be
// changed; the second part checks the texts of the two contexts.
TEST(ModelElementReaders, LockedAndContextItemsOfTheMetadata)
{
    struct Case
    {
        const char* attributes;
        bool hasMetadata;
        bool writableLock;
        double lockValue; // -1: no "locked" item
    };
    // 'always' makes a lock that can't be written, while 'true' and '1' make a writable one that
    // starts at 1. 'yes' still creates the item but counts as 0, and 'never' creates nothing. An
    // empty lock_context creates metadata, an empty persistence_context doesn't.
    const Case cases[] = {
        {"locked='always'", true, false, 1},
        {"locked='true'", true, true, 1},
        {"locked='1'", true, true, 1},
        {"locked='yes'", true, true, 0},
        {"locked='never'", false, false, -1},
        {"lock_context=''", true, false, -1},
        {"persistence_context=''", false, false, -1},
        {"persistence_context='Preset'", true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        Readers h;
        ASSERT_TRUE(h.Load(std::string("<PARAM id='p' ") + c.attributes + "/>", {}, true));
        const IConstParamInfo& info = h.Find("p")->GetInfo();
        ASSERT_EQ(info.GetMetadata() != nullptr, c.hasMetadata);
        if (!c.hasMetadata)
            continue;
        // The same entry is opened twice, for reading and for writing. With locked='always' the
        // first succeeds and the second fails.
        TItem<IConstCaptureParam> locked(info, "locked");
        TItem<ICaptureParam> writable(info, "locked");
        if (c.lockValue < 0) {
            EXPECT_FALSE(locked.item);
            continue;
        }
        ASSERT_TRUE(locked.item);
        EXPECT_EQ(locked.item->GetValue(), c.lockValue);
        EXPECT_EQ(static_cast<bool>(writable.item), c.writableLock);
    }

    Readers h;
    ASSERT_TRUE(
        h.Load("<PARAM id='p' lock_context='Skin' persistence_context='Preset' name='Gain' comment='Loud'/>",
               {}, true));
    const IConstParamInfo& info = h.Find("p")->GetInfo();
    EXPECT_STREQ(info.GetName(), "Gain");
    EXPECT_STREQ(info.GetDescription(), "Loud");
    TItem<ICaptureString> lockContext(info, "lock_context");
    ASSERT_TRUE(lockContext.item);
    EXPECT_STREQ(lockContext.item->GetValue(), "Skin");
    TItem<ICaptureString> persistence(info, "persistence_context");
    EXPECT_FALSE(persistence.item); // read-only
    TItem<DataModel::Objects::IConstCaptureString> persistenceRead(info, "persistence_context");
    ASSERT_TRUE(persistenceRead.item);
    EXPECT_STREQ(persistenceRead.item->GetValue(), "Preset");
}

// Each entry of load_file_types needs an attribute named after its extension: 'wav' and '*.wav'
// both lead to wav_file_loader, and '*.*' leads to ANY_file_loader.
TEST(ModelElementReaders, FileLoadersNeedARegisteredClassPerListedType)
{
    Readers h;
    const std::string loader = CTestLoader::kClassId;
    ASSERT_TRUE(h.Load("<PROPERTY id='ok' load_file_types='*.*;wav' ANY_file_loader='" + loader +
                           "' wav_file_loader='" + loader + "'/>",
                       {}, true));
    const auto* property = h.Find<Runtime::ICaptureCustomPropertyObject>("ok");
    ASSERT_TRUE(property);
    const Runtime::INamedObjectsFactory* metadata = property->GetInfo().GetMetadata();
    ASSERT_TRUE(metadata);
    for (const char* name : {"ANY_file_loader", "wav_file_loader"}) {
        DataModel::TMetadataItem<DataModel::Objects::IDynamicPropertyValueLoader> item(metadata, name);
        // The cast proves that the registered class itself was created from the id, not just that
        // some entry has this name.
        EXPECT_TRUE(dynamic_cast<CTestLoader*>(item.operator->())) << name;
    }
    EXPECT_TRUE(h.Messages(0).empty());

    Readers bad;
    // A trailing separator lists an empty type, whose loader attribute is "_file_loader".
    EXPECT_FALSE(
        bad.Load("<PROPERTY id='bad' load_file_types='*.mid;*.wav;' wav_file_loader='{nope}'/>", {}, true));
    // The errors follow the order of the list, one for each of its three entries: mid has no
    // attribute, wav names an unregistered class, and the last type is empty. Reading goes on
    // after an error, so a single load reports them all.
    const auto errors = bad.Messages(0);
    // A failed load may add messages of its own after these, so the count is only a lower bound.
    ASSERT_GE(errors.size(), 3u);
    EXPECT_EQ(errors[0], "missing mid_file_loader attribute");
    EXPECT_EQ(errors[1], "{nope}: invalid file loader type");
    EXPECT_EQ(errors[2], "missing _file_loader attribute");
    // The element still makes its object.
    EXPECT_TRUE(bad.Find<Runtime::ICaptureCustomPropertyObject>("bad"));
}

// A sub-object's loaders are read from its prefixed attributes and found by the names loading
// asks for.
TEST(ModelElementReaders, PrefixedFileLoadersAreFoundUnderTheirTypeNames)
{
    // No document is parsed here: the harness just supplies the factory, and the attributes are
    // filled in by hand.
    Readers h;
    Containers::CNamedAttributes attributes;
    attributes.SetValue("data.load_file_types", "*.wav");
    attributes.SetValue("data.wav_file_loader", CTestLoader::kClassId);
    DataModel::Objects::CCustomPropertyInfo info;
    ASSERT_TRUE(ReadSubObjectInfo(h.factory, info, attributes, "data"));
    const Runtime::INamedObjectsFactory* metadata = info.GetMetadata();
    ASSERT_TRUE(metadata);
    // The entry is stored without the sub-object's prefix: data.wav_file_loader is found as
    // wav_file_loader.
    DataModel::TMetadataItem<DataModel::Objects::IDynamicPropertyValueLoader> item(metadata,
                                                                                   "wav_file_loader");
    EXPECT_TRUE(dynamic_cast<CTestLoader*>(item.operator->()));
}

// The list sets the maximum to min + count - 1: from 2, the items a, b and c end at 4. A given max
// of 10 disagrees, so it is replaced with a warning, while a max of 4 passes silently. A default
// may be an item's text or a number: 'b' is 2 + 1 = 3, the same as '3'.
TEST(ModelElementReaders, EnumerationsSizeTheRangeAndNameTheDefault)
{
    struct Case
    {
        const char* attributes;
        double min;
        double max;
        double defaultValue; // -1: not checked
        bool warned;
    };
    const Case cases[] = {
        {"min='2' enum_values='a;b;c'", 2, 4, -1, false},
        {"min='2' max='10' enum_values='a;b;c'", 2, 4, -1, true},
        {"min='2' max='4' enum_values='a;b;c' default='b'", 2, 4, 3, false},
        {"min='2' enum_values='a;b;c' default='3'", 2, 4, 3, false},
        {"min='2' enum_values='a;b;c' default='zz'", 2, 4, -1, false},
        {"min='1'", 1, 1, -1, false}, // no list: one value (the static converter only)
    };
    for (bool dynamic : {false, true}) {
        for (const Case& c : cases) {
            if (dynamic && c.max == c.min)
                continue;
            SCOPED_TRACE(std::string(c.attributes) + (dynamic ? " dynamic" : ""));
            Readers h;
            // Wanting p.min instead of p takes the dynamic path. Both paths must give the same
            // range, default, texts and warnings.
            ASSERT_TRUE(h.Load(std::string("<PARAM id='p' persistent='true' type='enumeration' ") +
                                   c.attributes + "/>",
                               {dynamic ? "p.min" : "p"}));
            const ICaptureParam* p = h.Find("p");
            ASSERT_TRUE(p);
            EXPECT_EQ(p->GetInfo().GetMin(), c.min);
            EXPECT_EQ(p->GetInfo().GetMax(), c.max);
            if (c.defaultValue >= 0) {
                EXPECT_EQ(p->GetInfo().GetDefault(), c.defaultValue);
            }
            EXPECT_EQ(p->GetInfo().GetType(), 1);
            EXPECT_EQ(h.Messages(1).size(), c.warned ? 1u : 0u);
            // Items are numbered from the minimum, not from zero: here 2 is the first and 4 the
            // third.
            if (c.max > c.min) {
                EXPECT_EQ(h.Text(p, 2), "a");
                EXPECT_EQ(h.Text(p, 4), "c");
            }
        }
    }
}

// Writing to a published string must change the range and the texts of its parameter at once, with
// no new parse.
TEST(ModelElementReaders, DynamicConvertersFollowTheirPublishedStrings)
{
    Readers h;
    ASSERT_TRUE(
        h.Load("<PARAM id='p' persistent='true' min='0' max='9' type='enumeration' enum_values='a;b'/>"
               "<PARAM id='q' persistent='true' min='0' max='9' value_format='.2'/>",
               {"p.enum_values", "q.value_format"}));
    ICaptureParam* p = h.Find("p");
    auto* list = h.Find<ICaptureString>("p.enum_values");
    ASSERT_TRUE(p && list);
    EXPECT_STREQ(list->GetValue(), "a;b");
    EXPECT_STREQ(list->GetInfo().GetDefault(), "a;b");
    // Two items from 0 end at 1, which overrides the 9 of the document and causes the one warning
    // checked at the end.
    EXPECT_EQ(p->GetInfo().GetMax(), 1);
    list->SetValue("x;y;z");
    EXPECT_EQ(p->GetInfo().GetMax(), 2);
    EXPECT_EQ(h.Text(p, 2), "z");
    // With no items left the value is shown as a plain number with one decimal.
    list->SetValue("");
    EXPECT_EQ(h.Text(p, 2), "2.0");

    ICaptureParam* q = h.Find("q");
    auto* format = h.Find<ICaptureString>("q.value_format");
    ASSERT_TRUE(q && format);
    // The short form '.2' is completed to a full printf format before it is published.
    EXPECT_STREQ(format->GetInfo().GetDefault(), "%.2f");
    EXPECT_EQ(h.Text(q, 1.23456), "1.23");
    format->SetValue(".4");
    EXPECT_EQ(h.Text(q, 1.23456), "1.2346");
    format->SetValue("junk"); // silently back to the default
    // The default is the general format with one decimal, not the '.2' given in the document,
    // which would show 1.23.
    EXPECT_EQ(h.Text(q, 1.23456), "1.2");
    // Only the list of p, shorter than its range, was warned about.
    EXPECT_EQ(h.Messages(1),
              (std::vector<std::string>{
                  "the number of values in the enumeration list is different from specified min/max range"}));
}

TEST(ModelElementReaders, NumberFormatsAndInvalidFormatWarning)
{
    Readers h;
    ASSERT_TRUE(h.Load("<PARAM id='a' value_format='.3' max='10'/>"
                       "<PARAM id='b' value_format='x2' max='10'/>"
                       "<PARAM id='c' max='5000' value_suffix='true' add_space_after_value='1' "
                       "drop_trailing_zeros='true'/>",
                       {}, true));
    EXPECT_EQ(h.Text(h.Find("a"), 1.5), "1.500");
    EXPECT_EQ(h.Text(h.Find("b"), 1.5), "1.5");
    // 2000 is scaled to 2 with the suffix k; the trailing zeros are dropped and the space is put
    // between number and suffix.
    EXPECT_EQ(h.Text(h.Find("c"), 2000), "2 k");
    EXPECT_EQ(h.Messages(1),
              (std::vector<std::string>{"PARAM, 'x2' : Invalid value format. Using default."}));
}

// An attribute that isn't finite is ignored and leaves 0 in its place, and the rest of the
// element, such as the unit, is still read. '-1e999' is refused as well, since it is beyond the
// range of a double.
TEST(ModelElementReaders, NonFiniteBoundsAreRefusedWithTheirNameAndHugeMinimaStayDefined)
{
    Readers h;
    ASSERT_TRUE(h.Load("<PARAM id='p' min='-1e999' max='nan' default='inf' unit='dB'/>"
                       "<PARAM id='e' type='enumeration' min='3e12' enum_values='a;b'/>",
                       {"p", "e"}));
    const ICaptureParam* p = h.Find("p");
    EXPECT_EQ(p->GetInfo().GetMin(), 0);
    EXPECT_EQ(p->GetInfo().GetMax(), 0);
    EXPECT_EQ(p->GetInfo().GetDefault(), 0);
    EXPECT_STREQ(p->GetInfo().GetUnit(), "dB");
    const auto warnings = h.Messages(1);
    // The warnings come in the order in which the reader takes the attributes, max before min, not
    // in the order of the document.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "PARAM, 'max' : 'nan' is not a finite number, ignored.");
    EXPECT_EQ(warnings[1], "PARAM, 'min' : '-1e999' is not a finite number, ignored.");
    EXPECT_EQ(warnings[2], "PARAM, 'default' : 'inf' is not a finite number, ignored.");
    // A minimum beyond the int range names its items from the largest int (no undefined cast).
    const ICaptureParam* e = h.Find("e");
    // Two items from 3e12 end at 3e12 + 1, which a double still holds exactly.
    EXPECT_EQ(e->GetInfo().GetMax(), 3e12 + 1);
    EXPECT_EQ(h.Text(e, 3e12), "Out Of Bounds");
}

TEST(ModelElementReaders, SwitchesApplyTheirAttributesAndPublishWhenWanted)
{
    struct Case
    {
        const char* enabled;
        bool expected;
    };
    // Only '0' and 'false' switch the object off here. 'no', an empty value and a missing
    // attribute all leave it on.
    for (const Case& c : {Case{"", true}, Case{"enabled='0'", false}, Case{"enabled='false'", false},
                          Case{"enabled='no'", true}, Case{"enabled=''", true}}) {
        SCOPED_TRACE(c.enabled);
        TReaders<CSwitchesFactory> h;
        ASSERT_TRUE(h.Load(std::string("<SWITCHES ") + c.enabled + "/>", {}, true));
        EXPECT_EQ(h.factory.switches.enabled, c.expected);
        // No id: nothing published.
        EXPECT_FALSE(Orlo::TestLookups::GetObject(h.model.GetObjects(), ".enabled"));
        EXPECT_FALSE(Orlo::TestLookups::GetObject(h.model.GetObjects(), ".refresh_time_ms"));
    }

    // With an id, each wanted switch becomes a parameter named after the id and the attribute.
    // Attributes such as refresh_time_ms.max and x_reverse.name describe that parameter.
    TReaders<CSwitchesFactory> h;
    ASSERT_TRUE(h.Load("<SWITCHES id='s' enabled='0' refresh_time_ms='20' refresh_time_ms.max='500' "
                       "x_reverse='1' x_reverse.name='Flip'/>",
                       {"s.enabled", "s.refresh_time_ms", "s.x_reverse"}));
    CSwitches& object = h.factory.switches;
    EXPECT_FALSE(object.enabled);
    EXPECT_EQ(object.refresh, 20);
    EXPECT_TRUE(object.reverse);

    ICaptureParam* enabled = h.Find("s.enabled");
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled->GetInfo().GetDefault(), 0);
    EXPECT_EQ(h.Text(enabled, 1), "enabled");
    // Writing the parameter must reach the object itself, not a copy of its state.
    enabled->SetValue(1);
    EXPECT_TRUE(object.enabled);

    ICaptureParam* refresh = h.Find("s.refresh_time_ms");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->GetInfo().GetDefault(), 50); // the time before the attribute
    EXPECT_EQ(refresh->GetInfo().GetMax(), 500);
    EXPECT_STREQ(refresh->GetInfo().GetUnit(), "ms");
    EXPECT_EQ(refresh->GetInfo().GetType(), 1);
    EXPECT_EQ(refresh->GetValue(), 20);
    refresh->SetValue(100);
    EXPECT_EQ(object.refresh, 100);

    ICaptureParam* reverse = h.Find("s.x_reverse");
    ASSERT_TRUE(reverse);
    EXPECT_STREQ(reverse->GetInfo().GetName(), "Flip");
    EXPECT_EQ(h.Text(reverse, 0), "normal");
    reverse->SetValue(0);
    EXPECT_FALSE(object.reverse);
}

TEST(ModelElementReaders, ModelRootSetsScriptOptionsAndRefreshTimesOfExposedObjects)
{
    struct CTime final : Core::IRefreshTime
    {
        void SetRefreshTime(int ms) override { time = ms; }
        int GetRefreshTime() override { return time; }
        int time = 50;
    };
    // Declared before the harness so that they are destroyed after it: the model's objects hold
    // pointers to them.
    CTime gain, freq;
    // The engine reports its end to the journal: both outlive the model.
    ScriptEngineDoubles::Journal journal;
    ScriptEngineDoubles::CFakeScriptEngineFactory engines(journal);
    Readers h;
    // The objects are registered before the parse, because the root element sets the times of
    // those it finds in the model.
    for (auto [name, time] : {std::pair{"dsp.gain", &gain}, std::pair{"dsp.freq", &freq}}) {
        auto* object = new Runtime::CDynamicObject();
        DataModel::AddInterface(*object, static_cast<Core::IRefreshTime*>(time), false);
        ASSERT_TRUE(h.model.GetObjects().Add(name, object, 1));
    }
    // Has to come before the parse, in which the root's script attributes become the options of
    // the engine made by this factory.
    h.model.SetScriptEngineFactory(&engines);
    ASSERT_TRUE(h.Parse("<MODEL refresh_time_ms='100' dsp.gain_refresh_time='20' script_jit_enabled='0' "
                        "script_gc_enabled='no'/>",
                        false));
    // The attribute made of the object's id and _refresh_time wins over the general
    // refresh_time_ms, so gain gets 20 and freq the common 100.
    EXPECT_EQ(gain.time, 20);
    EXPECT_EQ(freq.time, 100);
    auto* engine = dynamic_cast<ScriptEngineDoubles::CFakeScriptEngine*>(h.model.GetScriptEngine());
    ASSERT_TRUE(engine);
    EXPECT_FALSE(engine->options.jitEnabled);
    // 'no' doesn't count as off, unlike the '0' given for the other option, so this one stays
    // enabled.
    EXPECT_TRUE(engine->options.gcEnabled);

    // Without the attributes every object keeps its own time.
    CTime kept;
    Readers plain;
    auto* object = new Runtime::CDynamicObject();
    DataModel::AddInterface(*object, static_cast<Core::IRefreshTime*>(&kept), false);
    ASSERT_TRUE(plain.model.GetObjects().Add("dsp.kept", object, 1));
    ASSERT_TRUE(plain.Parse("<MODEL/>", false));
    EXPECT_EQ(kept.time, 50);
}
