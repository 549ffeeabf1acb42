/*
 * Drives the application script engine from the outside: the tests add script code, create
 * commands, build, execute, and read the outcome back from global variables of the script module.
 * Build divides a command's life in two: one made since the last successful build is pending and
 * does nothing when executed. The tests therefore order their calls to catch commands before and
 * after a build, after a disconnect and after the engine's destruction. The skin and model tests
 * instead reach the same engine through parsed markup and actions looked up by id.
 */
#include "scripting/proxies/app_script_engine.h"

#include <gtest/gtest.h>

#include <angelscript.h>
#include <scriptdictionary.h>
#include <scripthandle.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "core/message_log.h"
#include "datamodel/actions.h"
#include "datamodel/dynamic_object_builder.h"
#include "datamodel/param_capture.h"
#include "system/folder_access.h"
#include "tests/appengine/model/factory_test_support.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"

using namespace Orlo;
using namespace AngelScript;
using AppEngineAngelScript::CASAppScriptEngine;
using AppEngineAngelScript::CASAppScriptEngineFactory;

namespace {

// Each test gets a fresh engine, so modules, globals and object classes don't carry over between
// tests.
struct AppScriptEngine : testing::Test
{
    AppScriptEngine() : engine(MakeEngine()) {}

    static std::unique_ptr<CASAppScriptEngine> MakeEngine()
    {
        // The factory returns a general engine pointer, and the unique_ptr takes ownership of it.
        // A null result passes through the cast unchanged, which is why the first engine test
        // checks for it.
        return std::unique_ptr<CASAppScriptEngine>(
            static_cast<CASAppScriptEngine*>(CASAppScriptEngineFactory::GetInstance().CreateEngine(nullptr)));
    }

    // The value of a global int of the scripts' module, or -1.
    int Global(const char* name) const
    {
        // A missing module and an unknown name both give -1, so an expected 0 also proves that the
        // variable still exists. The address is read as an int without a type check: ask only for
        // int globals.
        asIScriptModule* module = engine->GetEngine().GetModule();
        const int index = module ? module->GetGlobalVarIndexByName(name) : -1;
        return index < 0 ? -1 : *static_cast<int*>(module->GetAddressOfGlobalVar(index));
    }

    // The caller owns the command and may destroy it before or after the engine. With a thisId,
    // the word "this" in the code refers to that name: "this = 7;" with "knob" sets the global
    // knob to 7.
    std::unique_ptr<Core::ICommand> Command(const char* code, const char* thisId = nullptr)
    {
        return std::unique_ptr<Core::ICommand>(engine->CreateScriptCommand(code, thisId, "actions", 0));
    }

    std::vector<std::string> Errors() const { return FactoryTest::MessagesOf(log, 0); }

    // Declared before the engine so that it is destroyed after it.
    CoreUtilities::CMemMessageLog log;
    std::unique_ptr<CASAppScriptEngine> engine;
};

} // namespace

TEST(ReplaceThisWord, OnlyWholeWordsAreReplaced)
{
    // Letters, digits and underscores count as parts of a word, so thisValue, my_this and this2
    // stay as they are. The replacement works on plain text and does not skip string literals or
    // comments.
    const struct
    {
        const char* code;
        const char* expected;
    } cases[] = {
        {"this.value = 1;", "knob.value = 1;"},
        {"thisValue = my_this + this2;", "thisValue = my_this + this2;"},
        {"x = this", "x = knob"},
        {"this", "knob"},
        {"print(\"this\"); // this", "print(\"knob\"); // knob"},
        {"this+this", "knob+knob"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppEngineAngelScript::ReplaceThisWord(c.code, "knob"), c.expected) << c.code;
}

TEST_F(AppScriptEngine, CommandsRunFunctionsOfTheScriptsOnceBuilt)
{
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->AddScriptCode("main", "int runs = 0; int knob = 0; void hit() { runs++; }", &log, 0));
    auto hit = Command("hit()");
    auto setKnob = Command("this = 7;", "knob");
    // Must leave no trace: had this call run, runs would be 3 below instead of 2.
    hit->Execute(); // not compiled yet
    ASSERT_TRUE(engine->Build(&log)) << testing::PrintToString(Errors());
    hit->Execute();
    hit->Execute();
    setKnob->Execute();
    EXPECT_EQ(Global("runs"), 2);
    EXPECT_EQ(Global("knob"), 7);

    // A second build compiles only the new commands and keeps the module and its state.
    auto more = Command("runs += 10;");
    ASSERT_TRUE(engine->Build(&log));
    more->Execute();
    hit->Execute();
    // 2 from before, plus 10 from the new command, plus 1 from hit. A rebuilt module would have
    // restarted runs at 0 and given 11.
    EXPECT_EQ(Global("runs"), 13);
}

TEST_F(AppScriptEngine, CompileFailuresAreReported)
{
    ASSERT_TRUE(engine->AddScriptCode("main", "void f() {}", &log, 0));
    auto good = Command("f();");
    auto bad = Command("undefined();");
    // The module itself compiles here; a single command that fails is enough to make Build return
    // false.
    EXPECT_FALSE(engine->Build(&log));
    EXPECT_FALSE(Errors().empty());
    good->Execute();
    bad->Execute(); // has no script: does nothing
}

TEST_F(AppScriptEngine, AFailedModuleBuildLeavesCommandsPending)
{
    // The unclosed parameter list is a syntax error, so the module fails before the command gets
    // its turn. The command uses nothing from the module, which lets it compile in the second
    // build.
    ASSERT_TRUE(engine->AddScriptCode("main", "void f( {", &log, 0));
    auto command = Command("int x = 1;");
    EXPECT_FALSE(engine->Build(&log));
    EXPECT_FALSE(Errors().empty());
    // The module is not built again; the pending command compiles now.
    EXPECT_TRUE(engine->Build(&log));
}

TEST_F(AppScriptEngine, CommandsDoNothingAfterDisconnect)
{
    ASSERT_TRUE(engine->AddScriptCode("main", "int runs = 0; void hit() { runs++; }", &log, 0));
    auto hit = Command("hit()");
    ASSERT_TRUE(engine->Build(&log));
    engine->Disconnect();
    hit->Execute();
    // The value is 0 and not -1, so the module and its variable outlast Disconnect; only the
    // command has stopped working.
    EXPECT_EQ(Global("runs"), 0);
    // A command made after Disconnect is pending again until the next build.
    auto later = Command("hit()");
    later->Execute();
    EXPECT_EQ(Global("runs"), 0);
}

TEST_F(AppScriptEngine, CommandsMayOutliveTheirEngine)
{
    ASSERT_TRUE(engine->AddScriptCode("main", "int runs = 0; void hit() { runs++; }", &log, 0));
    // The three commands cover the states an engine can leave behind: compiled, still waiting for
    // a build, and already destroyed. The two survivors must not reach into the freed engine when
    // executed.
    auto built = Command("hit()");
    ASSERT_TRUE(engine->Build(&log));
    auto pending = Command("hit()");
    auto dropped = Command("hit()");
    dropped.reset(); // destroyed before its engine: the engine forgets it
    engine.reset();
    built->Execute();
    pending->Execute();
}

TEST_F(AppScriptEngine, TheFirstClassOfAnObjectWins)
{
    EXPECT_TRUE(engine->SetObjectClass("filter", "Filter"));
    // The refused call returns false and must leave the first class in place.
    EXPECT_FALSE(engine->SetObjectClass("filter", "Other"));
    ASSERT_NE(engine->FindObjectClass("filter"), nullptr);
    EXPECT_EQ(*engine->FindObjectClass("filter"), "Filter");
}

TEST_F(AppScriptEngine, GetObjectByIdFindsGlobalObjects)
{
    asIScriptEngine* script = engine->GetEngine().GetEngine();
    CScriptDictionary* dictionary = CScriptDictionary::Create(script);
    int count = 3;
    // The engine is given the addresses of these local variables, not copies of their values, so
    // both have to stay alive as long as scripts can use them.
    ASSERT_GE(script->RegisterGlobalProperty("dictionary@ settings", &dictionary), 0);
    ASSERT_GE(script->RegisterGlobalProperty("int count", &count), 0);
    // No module yet: null.
    EXPECT_EQ(engine->GetObjectById("settings")->GetRef(), nullptr);
    // The result tells three cases apart: 1 when the lookup returns the very object registered as
    // settings, 2 when it returns another or null, and 0 when Check never ran.
    ASSERT_TRUE(engine->AddScriptCode("main", R"(
int same = 0;
void Check() { dictionary@ d = cast<dictionary>(getObjectById("settings")); same = d is settings ? 1 : 2; })",
                                      &log, 0));
    auto check = Command("Check();");
    ASSERT_TRUE(engine->Build(&log)) << testing::PrintToString(Errors());
    // A failed lookup still returns a handle, whose reference is null, so the result can be
    // dereferenced for every id here.
    const struct
    {
        const char* id;
        bool found;
    } cases[] = {
        {"settings", true},    {"", false}, {"missing", false}, {"count", false}, // not a reference type
        {"settings.x", false},                                                    // no such member
        {"settings[2]", false}, {"settings.x[0]", false},                         // no element lookup
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine->GetObjectById(c.id)->GetRef() != nullptr, c.found) << c.id;
    check->Execute();
    EXPECT_EQ(Global("same"), 1);
    // The engine goes first because it still refers to the local dictionary pointer; the test then
    // gives up its own reference.
    engine.reset();
    dictionary->Release();
}

TEST_F(AppScriptEngine, GetObjectByIdFromAnotherThreadRaisesAScriptException)
{
    // An unknown id alone merely gives a null reference, as the lookup test shows, so a result of
    // 2 comes from the calling thread and not from the name. A result of 0 would mean that the
    // script did not finish.
    ASSERT_TRUE(engine->AddScriptCode("main", R"(
int Probe() { try { getObjectById("x"); return 1; } catch { return 2; } return 0; })",
                                      &log, 0));
    ASSERT_TRUE(engine->Build(&log));
    asIScriptEngine* script = engine->GetEngine().GetEngine();
    asIScriptFunction* probe = engine->GetEngine().GetModule()->GetFunctionByName("Probe");
    ASSERT_NE(probe, nullptr);
    int result = 0;
    std::thread other([&] {
        asIScriptContext* context = script->CreateContext();
        if (context->Prepare(probe) >= 0 && context->Execute() == asEXECUTION_FINISHED)
            result = static_cast<int>(context->GetReturnDWord());
        context->Release();
        // Frees the data AngelScript keeps per thread. It has to run on this thread, after the
        // context is released and before the thread ends.
        asThreadCleanup();
    });
    // Joining first makes the read of result free of a race and keeps the engine alive while the
    // thread uses it.
    other.join();
    EXPECT_EQ(result, 2);
}

TEST(SkinModelScripts, ModelsGetTheEngineAndRunScriptActions)
{
    FactoryTest::TModelHarness<> harness;
    ASSERT_TRUE(harness.Parse(R"(<MODEL>
  <SCRIPT script="int runs = 0; void hit() { runs++; }"/>
  <ACTION type="Script" id="go" script="hit();"/>
</MODEL>)",
                              false))
        << testing::PrintToString(harness.Messages(0));
    // No explicit build follows: by the time parsing returns, the script block and the action's
    // code must be ready to run.
    auto* engine = dynamic_cast<CASAppScriptEngine*>(harness.model.GetExistingScriptEngine());
    ASSERT_NE(engine, nullptr);
    DataModel::Objects::IConstAction* go = AppEngine::FindActionById(harness.model.GetObjects(), "go", false);
    ASSERT_NE(go, nullptr);
    go->Execute();
    go->Execute();
    asIScriptModule* module = engine->GetEngine().GetModule();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(*static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("runs"))), 2);
}

// A skin's scripts write in the skin's data and temporary folders ($SKIN_DATA_PATH$,
// $SKIN_TEMP_PATH$), whose gate the skin model hands its engine; outside them they may not.
TEST(SkinModelScripts, ASkinsScriptsUseItsDataAndTemporaryFolders)
{
    CTempFolder folder;
    // The script sits inside a quoted XML attribute, so its own quotes are written as entities. It
    // writes only if open returns 0; a refused path skips the body, and the action ends without
    // creating a file.
    const auto write = [](const std::string& id, const std::string& path) {
        return "<ACTION type=\"Script\" id=\"" + id + "\" script=\"file f; if (f.open(&quot;" + path +
               "&quot;, &quot;w&quot;) == 0) { f.writeString(&quot;x&quot;); f.close(); }\"/>";
    };
    // The forbidden target o.txt lies right beside skin.xml, so the skin's own folder is off
    // limits for writing too.
    folder.MakeFile("skin.xml",
                    "<SKIN width=\"40\" height=\"30\">" + write("temp", "$SKIN_TEMP_PATH$/t.txt") +
                        write("data", "$SKIN_DATA_PATH$/d.txt") + write("outside", folder / "o.txt") +
                        "<CANVAS render_script=\"int unused = 0;\" requires=\"temp;data;outside\"/></SKIN>");
    AppEngine::TestSupport::CBoxRecorder boxes;
    AppEngine::CGUISkinWidget skin;
    skin.SetUserDataFolder((folder / "user").c_str());
    ASSERT_TRUE(skin.LoadFile((folder / "skin.xml").c_str(), 1.0)) << boxes.All();
    for (const char* id : {"temp", "data", "outside"}) {
        DataModel::Objects::IConstAction* action = AppEngine::FindActionById(skin.GetObjects(), id, false);
        ASSERT_NE(action, nullptr) << id;
        action->Execute();
    }
    // The scripts named their folders by placeholders; the gate supplies the real paths to look
    // in.
    const System::CFileGate* gate = skin.GetModel().GetFileGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(std::filesystem::exists(gate->GetTempFolder() + "/t.txt"));
    EXPECT_TRUE(std::filesystem::exists(gate->GetDataFolder() + "/d.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "o.txt"));
}

TEST_F(AppScriptEngine, ScriptHandlesKeepTheProxyTreeAfterTheEngine)
{
    EXPECT_EQ(engine->GetProxyTree(), nullptr);
    ASSERT_TRUE(engine->AttachObjects(nullptr, nullptr));
    AppEngineAngelScript::CASProxyTree* tree = engine->GetProxyTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->IsInitialized());
    tree->AddRef(); // a script's handle
    engine.reset();
    // Only the reference added above is left, so the engine has dropped its own. The final Release
    // gives up the last one.
    EXPECT_EQ(tree->GetRefCount(), 1);
    tree->Release();
}

// Objects that join or leave the attached dictionary later stay unseen; the engine stops
// listening to the dictionary when it disconnects or goes (ASan: no call reaches a freed engine).
TEST_F(AppScriptEngine, LaterDictionaryEntriesStayUnseen)
{
    const auto param = [] {
        return DataModel::CDynamicObjectBuilder().BuildCaptureParam(new DataModel::Objects::CCaptureParam, 1);
    };
    Runtime::CDynamicObjectsDictionary objects;
    ASSERT_TRUE(objects.Add("gain", param(), 1));
    // Objects are declared, then attached, and only then are the scripts built; "gain" is already
    // present at that point, unlike "late".
    ASSERT_TRUE(engine->DeclareObjects(&objects, &log));
    ASSERT_TRUE(engine->AttachObjects(&objects, nullptr));
    ASSERT_TRUE(engine->Build(&log)) << testing::PrintToString(Errors());
    EXPECT_NE(engine->GetObjectById("gain")->GetRef(), nullptr);
    ASSERT_TRUE(objects.Add("late", param(), 1));
    EXPECT_EQ(engine->GetObjectById("late")->GetRef(), nullptr);
    objects.Remove("late");

    engine->Disconnect();
    EXPECT_EQ(engine->GetObjects(), nullptr);
    // Attached again so that the engine is destroyed while connected, without a Disconnect before
    // it. The Add and Remove that follow would each notify a listener left behind.
    ASSERT_TRUE(engine->AttachObjects(&objects, nullptr));
    engine.reset();
    ASSERT_TRUE(objects.Add("after", param(), 1));
    objects.Remove("gain");
}
