/*
 * Checks how model objects with dotted ids become typed globals of the script engine, how their
 * classes get their names and which ids are refused. Tests parse a small document through
 * ScriptedModel, then look at the declared type of a global, the collected messages (kind 0 for
 * errors, kind 1 for warnings) and the parameter values in the model. Scripts run through an
 * ACTION found by its id, so a value read back afterwards has travelled from the script into the
 * model.
 */
#include "scripting/proxies/object_classes.h"

#include <gtest/gtest.h>

#include <angelscript.h>
#include <scripthandle.h>

#include <algorithm>
#include <memory>

#include <string>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "datamodel/param_capture.h"
#include "scripting/proxies/app_script_engine.h"
#include "tests/appengine/model/factory_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace AngelScript;
using AppEngineAngelScript::CASAppScriptEngine;

namespace {

// A model parsed by the real parser, factory and handlers, with its script engine.
struct ScriptedModel
{
    explicit ScriptedModel(const std::string& body)
    {
        // The result is stored and not asserted here, because some tests parse documents that are
        // meant to report errors.
        parsed = harness.Parse("<MODEL>" + body + "</MODEL>", false);
        // The cast gives null when the model has no such engine, so tests assert the pointer
        // before using it. The engine is reached through harness.model and must not be used after
        // the harness is gone.
        engine = dynamic_cast<CASAppScriptEngine*>(harness.model.GetExistingScriptEngine());
    }

    // The declared type of a global of the engine ("" when there is none).
    std::string GlobalType(const char* name) const
    {
        asIScriptEngine* script = engine->GetEngine().GetEngine();
        const int index = script->GetGlobalPropertyIndexByName(name);
        int typeId = 0;
        // An unknown name gives a negative index, which ends the test before the second lookup is
        // made with it.
        if (index < 0 || script->GetGlobalPropertyByIndex(index, nullptr, nullptr, &typeId) < 0)
            return "";
        // The true asks for the namespace as well, giving "Ol::Param" and not just "Param".
        return script->GetTypeDeclaration(typeId, true);
    }

    double Param(const char* id)
    {
        auto* param = Runtime::GetTypedObject<DataModel::Objects::IConstCaptureParam>(
            harness.model.GetObjects(), id, nullptr, "parameter");
        // -1 marks a parameter that was not found; no test here expects a negative value, so a
        // miss cannot pass as a result.
        return param ? param->GetValue() : -1;
    }

    void Run(const char* actionId)
    {
        DataModel::Objects::IConstAction* action =
            AppEngine::FindActionById(harness.model.GetObjects(), actionId, false);
        // A missing action ends only this helper; the calling test goes on with its next check.
        ASSERT_NE(action, nullptr) << actionId;
        action->Execute();
    }

    std::vector<std::string> Messages(int kind) const { return harness.Messages(kind); }

    FactoryTest::TModelHarness<> harness;
    bool parsed = false;
    CASAppScriptEngine* engine = nullptr;
};

} // namespace

TEST(ObjectClasses, ScriptsSeeModelObjectsAsTypedGlobals)
{
    // Traced through up(): filter.gain goes from 0 to 1 and knob from its default 3 to 4. p is a
    // handle to eq.gain, so p = 0.25 writes the model parameter, and default.x becomes 0.25 * 8 =
    // 2. "default" is a keyword in AngelScript, so scripts reach that object as defaultValue.
    ScriptedModel m(R"(
  <PARAM exposed='true' id='filter.gain' max='10'/>
  <PARAM exposed='true' id='filter.freq' max='10'/>
  <PARAM exposed='true' id='eq.freq' max='10'/>
  <PARAM exposed='true' id='eq.gain' max='10'/>
  <PARAM exposed='true' id='knob' max='10' default='3'/>
  <PARAM exposed='true' id='default.x' max='10'/>
  <SCRIPT script="void up() { filter.gain += 1; knob++; Ol::Param@ p = eq.gain; p = 0.25; defaultValue.x = p * 8; }"/>
  <ACTION type='Script' id='go' script='up();'/>)");
    ASSERT_TRUE(m.parsed) << testing::PrintToString(m.Messages(0));
    ASSERT_NE(m.engine, nullptr);
    EXPECT_TRUE(m.Messages(0).empty()) << testing::PrintToString(m.Messages(0));
    // Objects of one shape share one generated class; a lone parameter is a plain Ol::Param.
    // Classes are declared in byte-wise order of the names: defaultValue, eq, filter, knob.
    EXPECT_EQ(m.GlobalType("defaultValue"), "Ol::_ObjectClass1");
    // defaultValue comes first and takes number 1, eq adds the second shape, and filter reuses it.
    // filter lists gain before freq and eq the other way round, so the order in the document does
    // not make a different shape.
    EXPECT_EQ(m.GlobalType("filter"), "Ol::_ObjectClass2");
    EXPECT_EQ(m.GlobalType("eq"), "Ol::_ObjectClass2");
    EXPECT_EQ(m.GlobalType("knob"), "Ol::Param");

    m.Run("go");
    EXPECT_DOUBLE_EQ(m.Param("filter.gain"), 1.0);
    EXPECT_DOUBLE_EQ(m.Param("filter.freq"), 0.0);
    EXPECT_DOUBLE_EQ(m.Param("knob"), 4.0);
    EXPECT_DOUBLE_EQ(m.Param("eq.gain"), 0.25);
    EXPECT_DOUBLE_EQ(m.Param("default.x"), 2.0);

    // Handles by id reach members too.
    EXPECT_NE(m.engine->GetObjectById("filter.gain")->GetRef(), nullptr);
    // A miss comes back as a handle that refers to nothing, not as a null pointer, which is why
    // GetRef can be called on the result directly. The lookup of a null object below behaves the
    // same.
    EXPECT_EQ(m.engine->GetObjectById("filter.missing")->GetRef(), nullptr);
    Runtime::IDynamicObject* knob = Orlo::TestLookups::GetObject(m.harness.model.GetObjects(), "knob");
    EXPECT_NE(m.engine->FindScriptObject(knob)->GetRef(), nullptr);
    EXPECT_EQ(m.engine->FindScriptObject(nullptr)->GetRef(), nullptr);
}

TEST(ObjectClasses, MembersCannotBeRepointed)
{
    // The @ would make the member itself refer to something else, which is a compile error.
    // Assigning a value, as in filter.gain += 1, stays allowed.
    ScriptedModel m(R"(
  <PARAM exposed='true' id='filter.gain' max='10'/>
  <SCRIPT script="void f() { @filter.gain = null; }"/>)");
    const std::vector<std::string> errors = m.Messages(0);
    // Stops the test before errors[0] is read from an empty list.
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("read-only"), std::string::npos) << testing::PrintToString(errors);
}

TEST(ObjectClasses, NamedClasses)
{
    // Each class name is requested for both low and high, which have the same shape. A name that
    // cannot be used falls back to the generated class, number 1 because there is only one shape.
    const struct
    {
        const char* name;
        const char* className;
        const char* type;    // of the second object
        const char* warning; // a piece of the warning, or ""
    } cases[] = {
        {"same shape", "Band", "Band", ""},
        {"already a type", "string", "Ol::_ObjectClass1", "string cannot be used as a script class name;"},
        {"a script library type", "dictionary", "Ol::_ObjectClass1", "cannot be used"},
        {"not a name", "a b", "Ol::_ObjectClass1", "cannot be used"},
        {"a keyword", "class", "Ol::_ObjectClass1", "cannot be used"},
    };
    for (const auto& c : cases) {
        // A new model for each row, so class names and numbering start afresh.
        ScriptedModel m(std::string(R"(
  <PARAM exposed='true' id='low.gain' max='10'/>
  <PARAM exposed='true' id='high.gain' max='10'/>
  <SCRIPT_OBJECT_CLASS object_id="low" class_name=")") +
                        c.className + R"("/>
  <SCRIPT_OBJECT_CLASS object_id="high" class_name=")" +
                        c.className + R"("/>
  <SCRIPT script="void f() { high.gain = 1; low.gain += 2; }"/>
  <ACTION type='Script' id='go' script='f();'/>)");
        ASSERT_NE(m.engine, nullptr) << c.name;
        // A refused class name is only a warning: the script still compiles and runs with the
        // generated type.
        EXPECT_TRUE(m.Messages(0).empty()) << c.name << testing::PrintToString(m.Messages(0));
        EXPECT_EQ(m.GlobalType("high"), c.type) << c.name;
        const std::vector<std::string> warnings = m.Messages(1);
        bool warned = false;
        // The test of *c.warning is needed because searching for an empty text succeeds in any
        // string, which would count every warning as a match.
        for (const std::string& w : warnings)
            warned = warned || (*c.warning && w.find(c.warning) != std::string::npos);
        EXPECT_EQ(warned, *c.warning != 0) << c.name << testing::PrintToString(warnings);
        // f() sets high.gain to 1 and raises low.gain from 0 to 2, so the members work under a
        // named and a generated class alike.
        m.Run("go");
        EXPECT_DOUBLE_EQ(m.Param("high.gain"), 1.0) << c.name;
        EXPECT_DOUBLE_EQ(m.Param("low.gain"), 2.0) << c.name;
    }
}

TEST(ObjectClasses, AnIncompatibleNamedClassKeepsItsGeneratedType)
{
    // low has only gain while high has gain and q, so one class cannot describe both.
    ScriptedModel m(R"(
  <PARAM exposed='true' id='low.gain'/>
  <PARAM exposed='true' id='high.gain'/>
  <PARAM exposed='true' id='high.q'/>
  <SCRIPT_OBJECT_CLASS object_id="low" class_name="Band"/>
  <SCRIPT_OBJECT_CLASS object_id="high" class_name="Band"/>)");
    ASSERT_NE(m.engine, nullptr);
    // "high" comes first.
    EXPECT_EQ(m.GlobalType("high"), "Band");
    // The object that comes second loses the name but keeps a typed global. Its number is 2
    // because the shape of high was the first.
    EXPECT_EQ(m.GlobalType("low"), "Ol::_ObjectClass2");
    // The message gives the shape of the refused object first, then the one that already holds the
    // name.
    const std::string expected = "low is incompatible with previous definition of Band:\n"
                                 "Object{Ol::Param gain;}\nvs\nObject{Ol::Param gain;Ol::Param q;}";
    EXPECT_NE(std::find(m.Messages(1).begin(), m.Messages(1).end(), expected), m.Messages(1).end())
        << testing::PrintToString(m.Messages(1));
}

TEST(ObjectClasses, DeepAndMalformedIdsAreSkipped)
{
    // One "d" plus kMaxObjectIdDepth more makes an id exactly one part too deep; with a limit of 3
    // it would be d.d.d.d.
    std::string deep = "d";
    for (int i = 0; i < AppEngineAngelScript::kMaxObjectIdDepth; ++i)
        deep += ".d";
    ScriptedModel m("<PARAM exposed='true' id='" + deep +
                    "'/><PARAM exposed='true' id='a..b'/><PARAM exposed='true' id='ok'/><PARAM "
                    "exposed='true' id='list[x]'/><PARAM exposed='true' id='big[2000000000].x'/>"
                    "<SCRIPT script='int x;'/>");
    ASSERT_NE(m.engine, nullptr);
    // An id that is too deep is dropped whole, not cut to the allowed depth, so not even its first
    // part becomes a global.
    EXPECT_EQ(m.GlobalType("d"), "");
    // The refused ids around it do not keep a valid one from being declared.
    EXPECT_EQ(m.GlobalType("ok"), "Ol::Param");
    const std::vector<std::string> warnings = m.Messages(1);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), deep + ": identifier too deep for scripts;"),
              warnings.end())
        << testing::PrintToString(warnings);
    // An element index has to be a number; the warning repeats the id and the part that was
    // refused.
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "list[x]: invalid element index [x];"),
              warnings.end())
        << testing::PrintToString(warnings);
    // An index never sizes anything: this one is refused before any collection sees it.
    EXPECT_NE(
        std::find(warnings.begin(), warnings.end(), "big[2000000000].x: invalid element index [2000000000];"),
        warnings.end())
        << testing::PrintToString(warnings);
}

TEST(ObjectClasses, ScriptHandlesOutliveTheModel)
{
    // Held by pointer so that the model can be destroyed in the middle of the test.
    auto m = std::make_unique<ScriptedModel>(R"(
  <PARAM exposed='true' id='knob' max='10'/>
  <SCRIPT script="Ol::Param@ kept; int Keep() { @kept = knob; return 1; }"/>
  <ACTION type='Script' id='keep' script='Keep();'/>)");
    ASSERT_NE(m->engine, nullptr);
    // Keep() stores a handle to knob in a global of the script module. Without this run kept would
    // be null and the destruction below would have no live handle to deal with.
    m->Run("keep");
    m.reset(); // ASan: the tree lives on with the handle until the module goes
}
