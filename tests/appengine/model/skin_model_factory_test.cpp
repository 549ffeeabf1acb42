/*
 * Runs a skin model factory over small documents and checks the messages it logs, the identifiers
 * it marks and the objects it leaves in the model. The fakes write to the same log as the factory,
 * so comparing the info messages also checks the order of the build steps. A load has up to two
 * passes: a pre-parse that collects wanted and exposed identifiers, then the parse that makes the
 * objects and runs the build. The flag given to Parse says whether the pre-parse runs first. The
 * later tests take the action type maps, import flags, model state and file loading on their own.
 */
#include "appengine/model/skin_model_factory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_state.h"
#include "appengine/model/skin_collections.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/skin_parser.h"
#include "core/message_log.h"
#include "core/value_holders.h"
#include "core/xml_data_object.h"
#include "datamodel/actions.h"
#include "datamodel/param_capture.h"
#include "tests/appengine/model/factory_test_support.h"
#include "tests/appengine/model/script_engine_doubles.h"
#include "tests/support/model_lookups.h"

using namespace Orlo::AppEngine;
using Orlo::Containers::IConstNamedAttributes;

namespace {

// Levels a message is logged with; Messages() in the fixture picks the entries of one level.
constexpr int kError = 0;
constexpr int kWarning = 1;
constexpr int kInfo = 2;

// The complete list of info messages of a build without scripts, in order. Its first entry is also
// the mark from which BuildTexts() starts to copy, so a change to that text reaches the script
// tests too.
const std::vector<std::string> kPlainBuild = {
    "Pre-Linking objects (managing dynamic collections)...",
    "Pre-Compiling Collections...",
    "Storing objects information...",
    "Setting up collections count...",
    "Linking objects...",
    "Executing Post Build Commands",
    "Cleaning...",
};

// A command that writes its name to the log and answers a fixed result.
class CJournalCommand final : public Orlo::Core::TIReturnCommand<bool>
{
public:
    // The log is kept by reference and must outlive the command, which runs later, from one of the
    // factory's queues.
    CJournalCommand(Orlo::Core::IMessageLog& log, std::string name, bool result)
        : m_log(log), m_name(std::move(name)), m_result(result)
    {
    }
    bool Execute() override
    {
        // Logged before the result is returned, so a command that fails still leaves its "run ..."
        // line and can be told from one that was skipped.
        m_log.Log(kInfo, ("run " + m_name).c_str(), 0);
        return m_result;
    }

private:
    Orlo::Core::IMessageLog& m_log;
    std::string m_name;
    bool m_result;
};

// Script steps that do nothing but log, so their "engine ..." lines fall between the factory's own
// messages and show at which point each step was called.
class CFakeScripts final : public IModelBuildScripts
{
public:
    explicit CFakeScripts(Orlo::Core::IMessageLog& log) : m_log(log) {}
    bool PreCompile(IAppObjectsDictionary& objects, Orlo::Core::IMessageLog*) override
    {
        // The reference form of the cast throws std::bad_cast for another dictionary type, so a
        // wrong type ends the test instead of passing as a count.
        preCompiledCount = dynamic_cast<CAppObjectsDictionary&>(objects).GetCount();
        m_log.Log(kInfo, "engine pre-compile", 0);
        return true;
    }
    bool BuildScriptModel(IAppObjectsDictionary&, Orlo::Core::IMessageLog*) override
    {
        m_log.Log(kInfo, "engine build", 0);
        return true;
    }
    bool Compile(Orlo::Core::IMessageLog*) override
    {
        m_log.Log(kInfo, "engine compile", 0);
        return compiles;
    }
    // Starts at -1 so that "PreCompile did not run" differs from "PreCompile got an empty
    // dictionary", which gives 0.
    int preCompiledCount = -1;
    // The answer of Compile. The other two steps report success whatever this holds.
    bool compiles = true;

private:
    Orlo::Core::IMessageLog& m_log;
};

// A factory with test elements for the parse pass: PARAM makes a parameter, LINK queues a
// lookup of "to" as a read-only parameter.
class CTestFactory : public CSkinModelFactory
{
public:
    using CSkinModelFactory::CSkinModelFactory;

    void RegisterParseHandlers() override
    {
        // The override replaces the base registration, so the base is called first to keep the
        // regular elements known to the parser.
        CSkinModelFactory::RegisterParseHandlers();
        GetParser()->AddStartHandler("PARAM", this, &CTestFactory::StartTestParam);
        GetParser()->AddStartHandler("LINK", this, &CTestFactory::StartTestLink);
    }

    bool StartTestParam(const IConstNamedAttributes& attributes)
    {
        const char* id = attributes.GetValue("id");
        // The final 1 hands the new parameter to the model, which deletes it; the null is the
        // filter, so no identifier is held back.
        GetOwnerModel()->AddParam(id, new Orlo::DataModel::Objects::CCaptureParam, nullptr, 1);
        // Works from the attributes of the same element: persistent='1' or exposed='true' enters
        // the id in the matching set, which the storing step reads later.
        RegisterPersistentAndExposed(id, attributes);
        return true;
    }

    bool StartTestLink(const IConstNamedAttributes& attributes)
    {
        // The lookup is queued for the link step instead of made here, because the target may be
        // declared further down the document. The handler therefore succeeds even for an unknown
        // "to"; that error comes up when the links are resolved.
        QueueRelink(
            attributes.GetValue("to"),
            std::make_unique<TPointerRelink<CTestFactory, Orlo::DataModel::Objects::IConstCaptureParam>>(
                *this, &CTestFactory::OnLinked),
            true);
        return true;
    }

    // A null parameter adds nothing, so the count is the number of links that found their target.
    void OnLinked(Orlo::DataModel::Objects::IConstCaptureParam* param) { linked += param ? 1 : 0; }
    int linked = 0;
};

// The harness supplies the log, model, factory and temporary folder the tests use by name.
// GoogleTest builds a fresh fixture for each test, so messages and queued commands do not carry
// over.
struct FactoryFixture : testing::Test, FactoryTest::TModelHarness<CTestFactory>
{
    // Info messages from the first build step on.
    std::vector<std::string> BuildTexts() const
    {
        std::vector<std::string> texts = Messages(kInfo);
        // If the first step was not logged, find returns the end and the list comes out empty, so
        // the comparison fails with a readable difference. Messages of the parse itself lie before
        // the mark and are cut off.
        auto first = std::find(texts.begin(), texts.end(), kPlainBuild[0]);
        return std::vector<std::string>(first, texts.end());
    }
};

TEST_F(FactoryFixture, AModelWithoutExtrasBuildsInTheFixedOrderAndEndsEnabled)
{
    model.SetEnabled(true);
    // False leaves out the pre-parse, so no identifiers are collected before the objects are made.
    ASSERT_TRUE(Parse("<MODEL/>", false));
    EXPECT_EQ(BuildTexts(), kPlainBuild);
    EXPECT_TRUE(model.IsEnabled());
    EXPECT_TRUE(model.GetWantedIds().IsIdExposed("anything")); // no pre-parse: everything wanted
}

TEST_F(FactoryFixture, ScriptStepsAppearAtTheirPlaces)
{
    CFakeScripts scripts(log);
    // The lookup returns the address of a local, so no build may run through this factory once the
    // test body has ended.
    factory.SetScriptEngineLookup([&](ISkinModel&) { return &scripts; });
    ASSERT_TRUE(Parse("<MODEL><PARAM id='a' exposed='true'/><PARAM id='b'/></MODEL>", false));
    // The plain build with three script steps added: pre-compile before the objects are stored,
    // build and compile after it and before the links are made.
    const std::vector<std::string> expected = {
        "Pre-Linking objects (managing dynamic collections)...",
        "Pre-Compiling Collections...",
        "Pre-Compiling Script Model...",
        "engine pre-compile",
        "Storing objects information...",
        "Building Script Model...",
        "engine build",
        "Compiling Scripts...",
        "engine compile",
        "Setting up collections count...",
        "Linking objects...",
        "Executing Post Build Commands",
        "Cleaning...",
    };
    EXPECT_EQ(BuildTexts(), expected);
    // Two parameters are declared and only "a" is exposed, so a count of 1 shows that the script
    // step gets the exposed dictionary and not the full one.
    EXPECT_EQ(scripts.preCompiledCount, 1); // only the exposed object
    EXPECT_NE(Orlo::TestLookups::GetObject(model.GetExposedObjects(), "a"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetExposedObjects(), "b"), nullptr);
}

TEST_F(FactoryFixture, TheModelsOwnScriptEngineDeclaresAttachesAndBuilds)
{
    // Declared before the engine factory that writes to it, so it is destroyed after that factory.
    ScriptEngineDoubles::Journal journal;
    ScriptEngineDoubles::CFakeScriptEngineFactory engines(journal);
    // The setter returns the factory it replaces, here the default one. Setting it through the
    // model factory is enough for the model to have an engine, as the next check shows.
    EXPECT_EQ(factory.SetScriptEngineFactory(&engines), GetDefaultScriptEngineFactory());
    ASSERT_NE(model.GetScriptEngine(), nullptr);
    ASSERT_TRUE(Parse("<MODEL><PARAM id='a' exposed='true'/></MODEL>", false));
    // The whole journal is compared, so a second engine or a repeated step would fail the test as
    // well as a wrong order.
    const std::vector<std::string> expected = {"create engine", "DeclareObjects", "AttachObjects", "Build"};
    EXPECT_EQ(journal, expected);
    model.Clear(); // the engine goes before its journal
}

TEST_F(FactoryFixture, WithASkinModelOnlyTheCompileStepRunsAndObjectsArePublished)
{
    // Given to the factory as its target below; objects, persistent entries and scripts are then
    // looked for in this model instead of the fixture's.
    CSkinModel skin(nullptr, nullptr, nullptr, &log);
    CFakeScripts scripts(log);
    factory.SetSkinModel(&skin);
    // The factory's script engine factory is the target's: the skin model's now.
    ScriptEngineDoubles::Journal journal;
    ScriptEngineDoubles::CFakeScriptEngineFactory engines(journal);
    IAppScriptEngineFactory* const previous = factory.SetScriptEngineFactory(&engines);
    // Gets back the factory set one line above through the other object, which proves that both
    // setters change the same slot. It also puts the previous one back, so the build does not use
    // the doubles.
    EXPECT_EQ(skin.SetScriptEngineFactory(previous), &engines);
    // Answers for the skin model and for no other, so "engine compile" in the log also proves
    // which model the factory asked with.
    factory.SetScriptEngineLookup([&](ISkinModel& target) { return &target == &skin ? &scripts : nullptr; });
    ASSERT_TRUE(Parse("<MODEL><PARAM id='item.a' persistent='1'/></MODEL>", false));
    // Compared with the full script build, the collection pre-compile, the script pre-compile and
    // the script build are absent; the remaining steps keep their order.
    const std::vector<std::string> expected = {
        "Pre-Linking objects (managing dynamic collections)...",
        "Storing objects information...",
        "Compiling Scripts...",
        "engine compile",
        "Setting up collections count...",
        "Linking objects...",
        "Executing Post Build Commands",
        "Cleaning...",
    };
    EXPECT_EQ(BuildTexts(), expected);
    EXPECT_NE(Orlo::TestLookups::GetObject(skin.GetObjects(), "item.a"), nullptr);
    EXPECT_NE(Orlo::TestLookups::GetObject(skin.GetPersistentObjects(), "item.a"), nullptr);
}

TEST_F(FactoryFixture, AFailingStepFailsTheBuildButEveryLaterStepRuns)
{
    // This failure comes first in the build, so all that is checked below happens after the build
    // is already known to fail.
    factory.QueuePreLink(new CJournalCommand(log, "pre-link", false));
    factory.QueueCount(new CJournalCommand(log, "count", true));
    factory.QueuePostBuild(new CJournalCommand(log, "post-build", true));
    // Three outcomes in one document: "missing" cannot be resolved, "p" is resolved although it is
    // declared after its link, and the build as a whole returns false.
    EXPECT_FALSE(Parse("<MODEL><LINK to='missing'/><LINK to='p'/><PARAM id='p'/></MODEL>", false));
    EXPECT_EQ(factory.linked, 1); // declared after the link, found all the same
    const auto info = Messages(kInfo);
    EXPECT_EQ(std::count(info.begin(), info.end(), "run count"), 0); // skipped after the failure
    EXPECT_EQ(std::count(info.begin(), info.end(), "run post-build"), 1);
    const auto errors = Messages(kError);
    // Two errors and no more: one for the unresolved link and one for the whole build. The failed
    // pre-link command adds no error of its own.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "missing: Unknown identifier (object does not exist).");
    EXPECT_EQ(errors[1], "Fatal error: model parsing failed");
    // A failed build still ends with the model enabled, as a successful one does.
    EXPECT_TRUE(model.IsEnabled());
    // The queue is emptied even though a link failed, so a later build does not run these commands
    // again.
    EXPECT_EQ(factory.GetLinkCommandCount(), 0);
}

TEST_F(FactoryFixture, APrototypeBuildNeitherStoresNorEnables)
{
    factory.QueueCount(new CJournalCommand(log, "count", true));
    model.SetEnabled(true);
    // Calls the start and build steps directly, without a document. The true marks a prototype,
    // and the start already disables the model that was enabled above.
    ASSERT_TRUE(factory.StartModel(Orlo::Containers::CNamedAttributes(), true));
    EXPECT_FALSE(model.IsEnabled());
    model.AddParam("p", new Orlo::DataModel::Objects::CCaptureParam, nullptr, 1);
    // Enters "p" in both sets by hand. Its absence from the persistent and exposed collections
    // below is then due to the left-out storing step, not to an unmarked identifier.
    factory.GetPersistentIds().AddExposedIdWithPrefixes("p");
    model.GetExposedIds().AddExposedIdWithPrefixes("p");
    EXPECT_TRUE(factory.BuildModel());
    // An ordinary build would end with the model enabled; a prototype build leaves it as
    // StartModel set it.
    EXPECT_FALSE(model.IsEnabled());
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetPersistentObjects(), "p"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetExposedObjects(), "p"), nullptr);
    const auto info = Messages(kInfo);
    EXPECT_EQ(std::count(info.begin(), info.end(), "run count"), 0);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Storing objects information..."), 0);
}

TEST_F(FactoryFixture, TheModelElementAddsTheWantedBuiltinsOverTheGuiCapture)
{
    Orlo::Core::CCapture capture;
    factory.SetCaptureObject(&capture);
    // Names the built-ins to be made. "gui.EndCapture" is left out on purpose, to show that a
    // built-in nobody asked for is not created.
    ASSERT_TRUE(PreParse("<MODEL id='main'><REQUIRED_OBJECTS object_ids='gui.BeginCapture;gui.capturing;alive'/>"
                         "</MODEL>"));
    // This document lists no required objects, so the built-ins found below come from the
    // identifiers marked by the separate pre-parse above.
    ASSERT_TRUE(Parse("<MODEL id='main'/>", true));
    EXPECT_STREQ(model.GetName(), "main");
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "gui.EndCapture"), nullptr); // not wanted
    auto* begin = FindActionById(model.GetObjects(), "gui.BeginCapture", true);
    auto* capturing = FindConstParamById(model.GetObjects(), "gui.capturing", true);
    auto* alive = FindParamById(model.GetObjects(), "alive", true);
    ASSERT_TRUE(begin && capturing && alive);
    int changes = 0;
    auto count = Orlo::Core::MakeCommand([&] { ++changes; });
    capturing->GetValueChangedEvent()->Connect(count.get());
    begin->Execute();
    EXPECT_TRUE(capture.IsCaptured());
    EXPECT_EQ(capturing->GetValue(), 1.0);
    // Ends the gesture on the capture object itself, as no end action was made. The parameter
    // still reports it: one change for the begin and one for the end make 2.
    capture.EndCapture();
    EXPECT_EQ(changes, 2);
    // The command is a local and is destroyed before the fixture's model, so it has to leave the
    // event first.
    capturing->GetValueChangedEvent()->Disconnect(count.get());
    EXPECT_STREQ(capturing->GetInfo().GetName(), "User Capture");
    EXPECT_TRUE(model.IsEnabled());
    // "alive" writes through to the model: the value 0 disables it.
    alive->SetValue(0);
    EXPECT_FALSE(model.IsEnabled());
    // The built-ins work on the local capture object, which ends before the fixture's model does,
    // so they are removed while it still exists.
    model.Clear();
}

TEST_F(FactoryFixture, DefinesAreVariablesOfEveryPassAndParserVariablesSurvive)
{
    CSkinParser own(&log);
    // Set before the factory exists, to show that neither creating the factory nor its reset of
    // the parser drops a variable the host put there.
    own.SetVariable("early", "kept");
    CSkinModelFactory withEarly(&log, &own, &model, nullptr);
    withEarly.SetDefine("product", "wah");
    // This is 2 to the power of 53, up to which a double holds every whole number exactly.
    EXPECT_STREQ(withEarly.GetDefines().GetValue("_PARAM_MAX_INT_"), "9007199254740992");
    EXPECT_STREQ(withEarly.GetDefines().GetValue("_OUIML_VERSION_"), "2.7.4");
    const std::string largest = withEarly.GetDefines().GetValue("_PARAM_MAX_");
    // The largest double written in full has 309 digits before the point; the point and six
    // decimals add 7, which makes 316 characters.
    EXPECT_EQ(largest.size(), 309u + 7u);
    EXPECT_EQ(largest.substr(309), ".000000");
    // The pre-parse names the model from "id", after a reset of the parser.
    folder.MakeFile("m.xml", "<MODEL id='$early$-$product$'/>");
    // "$early$" comes from the parser variable and "$product$" from the define, so the id
    // '$early$-$product$' becomes "kept-wah".
    ASSERT_TRUE(withEarly.ParseModel((folder / "m.xml").c_str(), true));
    EXPECT_STREQ(model.GetName(), "kept-wah");
}

TEST_F(FactoryFixture, RequiredObjectsActOnlyInThePreParse)
{
    ASSERT_TRUE(Parse("<MODEL><REQUIRED_OBJECTS object_ids='a;b' param_ids='c'/></MODEL>", true));
    for (const char* id : {"a", "b", "c"})
        EXPECT_TRUE(model.GetWantedIds().IsIdExposed(id)) << id;
    // Without a pre-parse any identifier counts as wanted; after one, an identifier that no
    // element named does not.
    EXPECT_FALSE(model.GetWantedIds().IsIdExposed("d"));
    const auto info = Messages(kInfo);
    // The pre-parse handles the element silently and the parse pass has no handler for it, so the
    // message appears once and not twice.
    EXPECT_EQ(std::count(info.begin(), info.end(), "Skipping 'REQUIRED_OBJECTS': unknown tag"), 1);
    EXPECT_FALSE(factory.IsPreParsed()); // the build clears it
}

// One element and the identifiers its pre-parse must mark, must not mark as wanted, and must mark
// as exposed.
struct SWantedCase
{
    const char* element;
    std::vector<const char*> wanted;
    std::vector<const char*> notWanted;
    std::vector<const char*> exposed;
};

// Some rows set limits. A link with "from" but no "to" marks nothing. 'c;;d' yields c and d. In a
// surface formula x and y are the axes, so 'gain * shape(x) + y' marks gain and shape. A curve
// value element marks the curve and axis it reads, not its own id. A function argument counts as
// an identifier when it is unquoted and the function is 'OpenUrl'; the same argument of
// 'OpenUrlNow' marks nothing.
const SWantedCase kWantedCases[] = {
    {"<PARAM id='p' persistent='1'/>", {"p"}, {}, {}},
    {"<PARAM id='p' exposed='true'/>", {"p"}, {}, {"p"}},
    {"<PARAM id='p'/>", {}, {"p"}, {}},
    {"<PARAM_LINK from='a' to='b'/>", {"a", "b"}, {}, {}},
    {"<PARAM_LINK from='a'/>", {}, {"a"}, {}},
    {"<PARAM_MULTI_LINK from='a;b' to='c;;d'/>", {"a", "b", "c", "d"}, {}, {}},
    {"<PARAM_CONNECTION id1='a' id2='b'/>", {"a", "b"}, {}, {}},
    {"<CURVE_VALUE_PARAM id='v' curve_id='c' x_param_id='x'/>", {"c", "x"}, {"v"}, {}},
    {"<SURFACE_VALUE_PARAM surface_id='s' x_param_id='x' y_param_id='y'/>", {"s", "x", "y"}, {}, {}},
    {"<GROUP id='g' object_ids='a;b' exposed='1'/>", {"a", "b", "g"}, {}, {"g"}},
    {"<FORMULA_SURFACE id='f' formula='gain * shape(x) + y'/>", {"gain", "shape"}, {"x", "y"}, {}},
    {"<FORMULA_PARAM id='f' formula='a + b'/>", {"a", "b"}, {}, {}},
    {"<ACTION_TRIGGER action_id='act' event_id='e1' event_ids='e2;e3' condition_formula='level > 0.5' "
     "requires='r'/>",
     {"act", "e1", "e2", "e3", "level", "r"},
     {},
     {"r"}},
    {"<FUNCTION_INVOKE_ACTION function='OpenUrl' arg_url=\"'http://x'\"/>", {}, {"'http://x'", "http://x"}, {}},
    {"<FUNCTION_INVOKE_ACTION function='OpenUrl' arg_url='site.url'/>", {"site.url"}, {}, {}},
    {"<FUNCTION_INVOKE_ACTION function='OpenUrlNow' arg_url='site.url'/>", {}, {"site.url"}, {}},
    {"<FUNCTION_INVOKE_ACTION function='OpenUrl'/>", {}, {""}, {}},
    {"<ACTION type='Script' requires='s1;s2'/>", {"s1", "s2"}, {}, {"s1", "s2"}},
    {"<EXPOSED_OBJECTS object_ids='e'/>", {"e"}, {}, {"e"}},
    {"<STRING_SELECTOR string_ids='s' param_ids='p'/>", {"s", "p"}, {}, {}},
    {"<SCRIPT requires='q'/>", {"q"}, {}, {"q"}},
};

TEST(SkinModelFactoryPreParse, MarksTheIdentifiersEachElementUses)
{
    for (const auto& c : kWantedCases) {
        SCOPED_TRACE(c.element);
        // A new harness for each row, so identifiers marked by one element cannot satisfy the
        // checks of the next.
        FactoryTest::TModelHarness<> h;
        auto& model = h.model;
        EXPECT_TRUE(h.PreParse(std::string("<MODEL>") + c.element + "</MODEL>"));
        for (const char* id : c.wanted)
            EXPECT_TRUE(model.GetWantedIds().IsIdExposed(id)) << "wanted " << id;
        for (const char* id : c.notWanted)
            EXPECT_FALSE(model.GetWantedIds().IsIdExposed(id)) << "not wanted " << id;
        for (const char* id : c.exposed)
            EXPECT_TRUE(model.GetExposedIds().IsIdExposed(id)) << "exposed " << id;
    }
}

TEST_F(FactoryFixture, PreParseErrorsNameTheElementAndBadFormulasFailThePass)
{
    // A link without "to" is logged but does not fail a pre-parse, as its row in the table above
    // shows; the invalid formulas are what make this one fail.
    EXPECT_FALSE(Parse("<MODEL><PARAM_LINK/><PARAM_CONNECTION id2='b'/><FORMULA_PARAM id='mix' formula='1 +'/>"
                       "<ACTION_TRIGGER condition_formula='(('/></MODEL>",
                       true));
    // An element with an id is reported by that id ("mix"), one without by its tag. Each of the
    // four elements is reported, so the pass goes on after the first error.
    const std::vector<std::string> expected = {
        "PARAM_LINK: invalid link, missing to attribute.",
        "PARAM_CONNECTION: invalid connection, missing id1 attribute.",
        "mix: cannot create object (invalid formula)",
        "ACTION_TRIGGER: cannot create object (invalid formula)",
        "Fatal error: model parsing failed",
    };
    EXPECT_EQ(Messages(kError), expected);
    const auto info = Messages(kInfo);
    // A failed pre-parse ends the load: the parse pass does not start.
    EXPECT_EQ(std::count(info.begin(), info.end(), "Parsing the model..."), 0);
}

TEST_F(FactoryFixture, AnUnknownActionTypeFailsThePreParse)
{
    // The type is looked up during the pre-parse, so a host has to register its action types
    // before the document is loaded.
    EXPECT_FALSE(Parse("<MODEL><ACTION id='a' type='Teleport'/></MODEL>", true));
    const std::vector<std::string> expected = {"Teleport: unkown action type", "Fatal error: model parsing failed"};
    EXPECT_EQ(Messages(kError), expected);
}

// An action whose Connect asks the model for the objects named in "uses".
class CProbeAction final : public CBaseCustomAction
{
public:
    explicit CProbeAction(std::string uses) : m_uses(std::move(uses)) {}
    void Execute() override {}
    bool Connect(IAppModelConnect& model) override
    {
        // Recorded here because the factory creates the action and the test has no pointer to it.
        connectedWithContext = GetContext() != nullptr;
        // In the pre-parse the question itself matters: asking for an object is how an action
        // marks an identifier as wanted.
        return model.GetObject(m_uses.c_str()) != nullptr;
    }
    void Disconnect() override {}
    // Shared by all probe actions and kept between tests; it holds the answer of the latest
    // Connect.
    static inline bool connectedWithContext = false;

private:
    std::string m_uses;
};

class CProbeFactory final : public CBaseCustomActionFactory
{
public:
    explicit CProbeFactory(int* deleted = nullptr) : m_deleted(deleted) {}
    // Counts destructions for tests that pass a counter, so the counter must outlive the factory.
    ~CProbeFactory() override
    {
        if (m_deleted)
            ++*m_deleted;
    }
    // The copy gets no counter, so deleting a clone does not show in the test's count.
    ICustomActionFactory* Clone() const override { return new CProbeFactory; }
    ICustomAction* CreateAction(const IConstNamedAttributes& attributes) override
    {
        // Counted before the attributes are read, so a request that yields no action is counted
        // too.
        ++created;
        const char* uses = attributes.GetValue("uses");
        // An element without "uses" gets no action, which is how a test provokes a refused
        // element.
        return uses ? new CProbeAction(uses) : nullptr;
    }
    int created = 0;

private:
    int* m_deleted;
};

TEST_F(FactoryFixture, CustomActionsNameTheirIdentifiersThroughThePreParseConnector)
{
    // Both pointers are kept to read the counters; the 1 given at registration makes the model
    // factory their owner, so the test must not delete them.
    auto* builtin = new CProbeFactory;
    auto* host = new CProbeFactory;
    ASSERT_TRUE(factory.RegisterBuiltinActionFactory("Probe", builtin, 1));
    // The same name is accepted in both places, as built-in and host types are registered
    // separately. The counters below show that only the host's factory is asked.
    ASSERT_TRUE(factory.AddActionFactory("Probe", host, 1)); // the host's type comes first
    ASSERT_TRUE(PreParse("<MODEL><ACTION id='a' type='Probe' uses='level'/></MODEL>"));
    EXPECT_EQ(host->created, 1);
    EXPECT_EQ(builtin->created, 0);
    EXPECT_TRUE(model.GetWantedIds().IsIdExposed("level"));
    EXPECT_FALSE(CProbeAction::connectedWithContext);
    // A factory that makes no action fails the element.
    EXPECT_FALSE(PreParse("<MODEL><ACTION id='a' type='Probe'/></MODEL>"));
}

TEST_F(FactoryFixture, AHostActionTypeCanBeWithdrawn)
{
    // Declared before the borrowed factory, whose destructor still writes to it at the end of the
    // test.
    int deleted = 0;
    CProbeFactory borrowed(&deleted);
    ASSERT_TRUE(factory.AddActionFactory("Owned", new CProbeFactory(&deleted), 1));
    ASSERT_TRUE(factory.AddActionFactory("Borrowed", &borrowed, 0));
    EXPECT_TRUE(factory.RemoveActionFactory("Owned"));
    // An owned factory is deleted by the removal itself, not when the model factory ends.
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(factory.RemoveActionFactory("Borrowed"));
    EXPECT_EQ(deleted, 1); // not the factory's to delete
    EXPECT_EQ(factory.FindActionFactory("Owned"), nullptr);
    // Withdrawing a name that is gone, or a null name, is answered with false and changes nothing.
    EXPECT_FALSE(factory.RemoveActionFactory("Owned"));
    EXPECT_FALSE(factory.RemoveActionFactory(nullptr));
}

TEST(ActionFactoryMaps, TheFirstRegistrationStaysAndCopiesCannotPreParse)
{
    int deleted = 0;
    ActionFactoryMap map(kActionFactoryBuckets);
    // Any address that is not null will do as a context; the copy further down must lose it.
    int context = 0;
    EXPECT_TRUE(RegisterActionFactory(map, &context, "T", new CProbeFactory(&deleted), 1));
    // The name is taken, so the call returns false and deletes the factory it was given. With
    // ownership handed over, the caller must not touch the pointer after a refusal either.
    EXPECT_FALSE(RegisterActionFactory(map, &context, "T", new CProbeFactory(&deleted), 1));
    EXPECT_EQ(deleted, 1);
    CProbeFactory borrowed(&deleted);
    EXPECT_FALSE(RegisterActionFactory(map, &context, "T", &borrowed, 0));
    EXPECT_EQ(deleted, 1); // borrowed ones are only forgotten

    ActionFactoryMap copy(kActionFactoryBuckets);
    InitActionFactoryMap(copy, &map);
    const SActionFactoryEntry* entry = FindActionFactory(copy, "T");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->context, nullptr);
    // The copy holds a clone, so the two maps do not share a factory.
    EXPECT_NE(entry->factory.Get(), FindActionFactory(map, "T")->factory.Get());

    // A copied entry has no context: its pre-parse fails.
    Orlo::CoreUtilities::CMemMessageLog log;
    CSkinParser parser(&log);
    CSkinModel model(nullptr, nullptr, nullptr, &log);
    CSkinModelFactory factory(&log, &parser, &model, nullptr);
    // The model factory borrows from this map, so the map is declared first and outlives it.
    RegisterAppObjects(copy, factory); // not owned: the host entries are borrowed from copy
    ASSERT_NE(factory.FindActionFactory("T"), nullptr);
    // Registering through the model factory supplies the context that the copied entry lacked.
    EXPECT_NE(factory.FindActionFactory("T")->context, nullptr);
}

TEST(BuiltinModelActionTypes, EveryNewFactoryRegistersThem)
{
    // The registration belongs to no factory object, so the name stays taken after this test; the
    // second call with it is refused.
    EXPECT_TRUE(AddBuiltinModelActionType("TestBuiltin", [] { return static_cast<ICustomActionFactory*>(new CProbeFactory); }));
    EXPECT_FALSE(AddBuiltinModelActionType("TestBuiltin", [] { return static_cast<ICustomActionFactory*>(new CProbeFactory); }));
    Orlo::CoreUtilities::CMemMessageLog log;
    CSkinParser parser(&log);
    CSkinModel model(nullptr, nullptr, nullptr, &log);
    CSkinModelFactory factory(&log, &parser, &model, nullptr);
    const SActionFactoryEntry* entry = factory.FindActionFactory("TestBuiltin");
    ASSERT_NE(entry, nullptr);
    // The context of a built-in type is the model factory that registered it.
    EXPECT_EQ(entry->context, &factory);
}

TEST_F(FactoryFixture, RequireIdsKeepsEmptyTokensAndIgnoresAbsentLists)
{
    // Records each identifier as it arrives. The real set cannot show the order or the empty
    // tokens.
    struct CRecordingSet final : ISkinModelExposure
    {
        void AddExposedIdWithPrefixes(const char* id) override { ids.emplace_back(id); }
        bool IsIdExposed(const char*) const override { return false; }
        void ForEachExposedId(Orlo::Core::TIArgCommand<const char*>&, const char*, const char*) const override {}
        std::vector<std::string> ids;
    } set;
    // Four tokens come out, the one between the two semicolons being empty. "b.c" arrives whole;
    // splitting it into prefixes is left to the set.
    factory.RequireIds("a;b.c;;d", &set);
    EXPECT_EQ(set.ids, (std::vector<std::string>{"a", "b.c", "", "d"}));
    set.ids.clear();
    factory.RequireIds(nullptr, &set);
    factory.RequireIds("", &set);
    EXPECT_TRUE(set.ids.empty());
    Orlo::Containers::CNamedAttributes attributes;
    attributes.SetValue("curve_id", "a;b");
    // The attribute form takes the value as one identifier and does not split it: "a;b" becomes
    // wanted, "a" does not. The absent "param_id" adds nothing.
    factory.RequireIdAttribute(attributes, "curve_id");
    factory.RequireIdAttribute(attributes, "param_id");
    EXPECT_TRUE(model.GetWantedIds().IsIdExposed("a;b"));
    EXPECT_FALSE(model.GetWantedIds().IsIdExposed("a"));
}

TEST(ImportFlags, VariablesByDefaultDefinesAndTemplatesOnRequest)
{
    // Without attributes the result is 3. Turning variables off gives 1, so they are bit 2;
    // defines and templates together add 12, which gives 15. 'yes' is not taken as true and leaves
    // 3.
    struct
    {
        std::vector<std::pair<const char*, const char*>> attributes;
        int flags;
    } cases[] = {
        {{}, 3},
        {{{"import_variables", "0"}}, 1},
        {{{"import_variables", "false"}}, 1},
        {{{"import_defines", "true"}, {"import_templates", "1"}}, 15},
        {{{"import_defines", "yes"}}, 3},
    };
    for (const auto& c : cases) {
        Orlo::Containers::CNamedAttributes attributes;
        for (const auto& [name, value] : c.attributes)
            attributes.SetValue(name, value);
        EXPECT_EQ(GetImportFlags(attributes), c.flags);
    }
}

// A model's state lists its objects as the document declares them, not by name ("slot10" before
// "slot2"): values load as their record is read, and a restore may load only the first ones. A
// record read back keeps its order, so saving it again changes nothing.
TEST(SkinModelState, ListsTheObjectsAsTheDocumentDeclaresThem)
{
    FactoryTest::TModelHarness<> h;
    std::string body = "<MODEL>";
    std::vector<std::string> slots;
    // Twelve slots are needed for the check: with names up to "slot9", declared order and name
    // order would be the same.
    for (int i = 0; i < 12; ++i) {
        slots.push_back("slot" + std::to_string(i));
        body += "<PARAM id='" + slots.back() + "' persistent='1'/>";
    }
    // Declared with b before a, so sorting by name would show for strings as well.
    body += "<STRING id='title_b' persistent='1'/><STRING id='title_a' persistent='1'/></MODEL>";
    ASSERT_TRUE(h.Parse(body, false));

    // Generic, because the parameter and string lists have different entry types that share a name
    // member.
    const auto names = [](const auto& list) {
        std::vector<std::string> found;
        for (const auto& entry : list)
            found.emplace_back(entry.name.GetString());
        return found;
    };
    CModelState state;
    h.model.CaptureState(state, nullptr, false);
    EXPECT_EQ(names(state.params), slots);
    EXPECT_EQ(names(state.strings), (std::vector<std::string>{"title_b", "title_a"}));

    Orlo::Serialization::CXmlDataObject written("State");
    ASSERT_TRUE(state.SerializeTo(written));
    char* text = nullptr;
    ASSERT_TRUE(written.ToString(&text));
    // The text comes back as an array the caller owns, so it is held for delete[] from here on.
    const std::unique_ptr<char[]> record(text);
    // Goes through the text into a new object and a new state, so the order can only come from the
    // record itself.
    Orlo::Serialization::CXmlDataObject read("State");
    ASSERT_TRUE(read.Parse(record.get()));
    CModelState again;
    ASSERT_TRUE(again.DeSerializeFrom(read));
    EXPECT_EQ(names(again.params), slots);
    EXPECT_EQ(names(again.strings), (std::vector<std::string>{"title_b", "title_a"}));
}

TEST(LoadModelFile, ConfiguresTheFactoryThenPreParsesAndParses)
{
    CTempFolder folder;
    Orlo::CoreUtilities::CMemMessageLog log;
    CSkinModel model(nullptr, nullptr, nullptr, &log);
    folder.MakeFile("m.model", "<MODEL id='$product$'><ACTION id='go' type='Host' uses='level'/></MODEL>");
    const std::string path = folder / "m.model";
    std::string seenPath;
    // The callback runs before the pre-parse, which needs both settings: the define for the
    // model's id and the "Host" type, without which the action would fail as an unknown type.
    const bool ok = LoadModelFile(path.c_str(), model, &log, [&](ICustomAppModel& factory, const char* file) {
        seenPath = file;
        factory.SetDefine("product", "wah");
        factory.AddActionFactory("Host", new CProbeFactory, 1);
    });
    // The parse pass has no ACTION handler yet: the element is only reported as unknown.
    EXPECT_TRUE(ok);
    EXPECT_EQ(seenPath, path);
    EXPECT_STREQ(model.GetName(), "wah");
    EXPECT_TRUE(model.GetWantedIds().IsIdExposed("level"));
    EXPECT_FALSE(model.GetWantedIds().IsIdExposed("unrelated"));
    // A missing file gives false; no callback is passed here.
    EXPECT_FALSE(LoadModelFile((folder / "missing.model").c_str(), model, &log, nullptr));
}

TEST(LoadFileToBuffer, ReadsWholeFilesAndReportsMissingOnes)
{
    CTempFolder folder;
    Orlo::CoreUtilities::CMemMessageLog log;
    folder.MakeFile("empty.as", "");
    folder.MakeFile("script.as", "void main() {}");
    // Starts with an address that is not null, so the null found after loading the empty file must
    // have been written by the call.
    char* buffer = reinterpret_cast<char*>(1);
    // An empty file succeeds with a null buffer. Callers must judge by the result, not by the
    // pointer.
    EXPECT_TRUE(LoadFileToBuffer((folder / "empty.as").c_str(), &buffer, &log));
    EXPECT_EQ(buffer, nullptr);
    ASSERT_TRUE(LoadFileToBuffer((folder / "script.as").c_str(), &buffer, &log));
    // Keeps the loaded text alive and frees it, as the failing calls below overwrite the plain
    // pointer with null.
    std::unique_ptr<char[]> owned(buffer);
    EXPECT_STREQ(buffer, "void main() {}");
    // A FIFO is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((folder / "pipe.as").c_str(), 0600), 0);
    // The message follows the failing step, whatever language the system's error texts are in.
    const char* previous = std::setlocale(LC_MESSAGES, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text the returned pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // A locale that is not installed is skipped, so the test also runs on systems without the
        // German texts.
        if (!std::setlocale(LC_MESSAGES, locale))
            continue;
        SCOPED_TRACE(locale);
        const struct
        {
            std::string path;
            const char* message;
        } cases[] = {
            {folder / "missing.as", "Failed to open file '"},
            {folder / "script.as/inner.as", "Failed to open file '"}, // not a folder
            {folder / "pipe.as", "Failed to load file '"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            // Each case must leave exactly one message, so those of the case before are removed.
            log.Clear();
            EXPECT_FALSE(LoadFileToBuffer(c.path.c_str(), &buffer, &log));
            // In the first case the pointer still holds the script's text, so null here shows that
            // a failure resets it.
            EXPECT_EQ(buffer, nullptr);
            ASSERT_EQ(log.GetEntries().size(), 1u);
            EXPECT_EQ(std::string(log.GetEntries()[0].text.GetString()), c.message + c.path + "'");
        }
    }
    // The locale belongs to the whole process; later tests must find the one they started with.
    std::setlocale(LC_MESSAGES, saved.c_str());
}

} // namespace
