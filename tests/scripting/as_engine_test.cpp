#include "scripting/as_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/scripting/script_test_support.h"
#include "tests/system/temp_folder.h"

using namespace Orlo::AngelScriptEngine;
using ScriptTest::CEngineFixture;
using Strings = std::vector<std::string>;

namespace {

int g_openGLRegistrations = 0;

void CountOpenGLRegistration(asIScriptEngine*)
{
    ++g_openGLRegistrations;
}

} // namespace

TEST(ScriptEngineWrapper, InitWithoutCompilerAndAgainGivesAFreshEngine)
{
    CEngineFixture f;
    EXPECT_EQ(f.engine.GetEngine()->GetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS), 0u);
    EXPECT_NE(f.engine.GetContext(), nullptr);
    ASSERT_TRUE(f.Build("int g = 5;"));
    EXPECT_EQ(f.Text("return '' + g;"), "<failed>"); // character literals: '' is not a string
    EXPECT_EQ(f.Text("return \"\" + g;"), "5");
    ASSERT_TRUE(f.engine.Init(&f.log, true, false));
    EXPECT_EQ(f.Text("return \"\" + g;"), "<failed>");
    f.engine.Reset();
    f.engine.Reset();
    EXPECT_EQ(f.engine.GetEngine(), nullptr);
}

TEST(ScriptEngineWrapper, OptionalLibrariesRegisterOncePerEngine)
{
    SetOptionalLibraryRegistrar("OpenGL", &CountOpenGLRegistration);
    g_openGLRegistrations = 0;
    CEngineFixture f;
    EXPECT_TRUE(f.engine.EnableLibrary("OpenGL"));
    EXPECT_TRUE(f.engine.EnableLibrary("OpenGL"));
    EXPECT_EQ(g_openGLRegistrations, 1);
    EXPECT_FALSE(f.engine.EnableLibrary("opengl"));
    EXPECT_FALSE(f.engine.EnableLibrary(nullptr));
    EXPECT_TRUE(f.engine.EnableLibrary("Ol::GUI")); // no registrar installed: still counts as requested
    ASSERT_TRUE(f.engine.Init(&f.log, true, false));
    EXPECT_TRUE(f.engine.EnableLibrary("OpenGL"));
    EXPECT_EQ(g_openGLRegistrations, 2);
    SetOptionalLibraryRegistrar("OpenGL", nullptr);
}

TEST(ScriptEngineWrapper, MessagesNameSectionAndPosition)
{
    CEngineFixture f;
    asIScriptEngine* engine = f.engine.GetEngine();
    engine->WriteMessage("S", 3, 7, asMSGTYPE_ERROR, "T");
    engine->WriteMessage("", 0, 0, asMSGTYPE_ERROR, "T");
    engine->WriteMessage("S", 1, 2, asMSGTYPE_WARNING, "W");
    engine->WriteMessage("", 0, 0, asMSGTYPE_INFORMATION, "I");
    EXPECT_EQ(f.Messages(0), (Strings{"Error: T in S(3:7)", "Error: T"}));
    EXPECT_EQ(f.Messages(1), Strings{"Warning: W in S(1:2)"});
    EXPECT_EQ(f.Messages(2), Strings{"I"});

    f.log.Clear();
    std::unique_ptr<IASScript> script(f.engine.CreateScript("int x = ;", nullptr, "S", 41));
    EXPECT_EQ(script, nullptr);
    ASSERT_FALSE(f.Messages(0).empty());
    EXPECT_NE(f.Messages(0).front().find(" in S(42:"), std::string::npos) << f.Messages(0).front();

    f.log.Clear();
    std::unique_ptr<IASScript> thrower(f.engine.CreateScript("\nthrow(\"boom\");", nullptr, "S", 10));
    ASSERT_NE(thrower, nullptr);
    EXPECT_FALSE(thrower->Execute());
    EXPECT_EQ(f.Messages(0), Strings{"Exception: boom in S(12:1)"});
}

TEST(ScriptEngineWrapper, MessagesGoToTheLogOfTheCallThenBack)
{
    CEngineFixture f;
    Orlo::CoreUtilities::CMemMessageLog other;
    std::unique_ptr<IASScript> script(f.engine.CreateScript("print(\"x\");", &other));
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->Execute(&other));
    EXPECT_EQ(other.GetCount(2), 1u);
    EXPECT_TRUE(script->Execute());
    EXPECT_EQ(f.log.GetCount(2), 1u);
    EXPECT_EQ(f.engine.GetMessageLog(), &f.log);
}

TEST(ScriptEngineWrapper, PrintLogsOrWritesToStandardOutput)
{
    CEngineFixture f;
    std::unique_ptr<IASScript> script(f.engine.CreateScript("print(\"\"); print(\"a\\n\");"));
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->Execute());
    EXPECT_EQ(f.Messages(2), (Strings{"", "a\n"}));

    f.engine.SetMessageLog(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(script->Execute());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\n");
}

TEST(ScriptEngineWrapper, RandomGenerator)
{
    CMersenneTwister twister;
    twister.Seed(5489);
    EXPECT_EQ(twister.Next(), 3499211612u);
    EXPECT_EQ(twister.Next(), 581869302u);
    EXPECT_EQ(CMersenneTwister::SeedFromTime(4294967295), 0u);
    EXPECT_EQ(CMersenneTwister::SeedFromTime(4294967296), 1u);
    EXPECT_EQ(twister.NextInRange(5, 5), 5.0);
    for (int i = 0; i < 1000; ++i) {
        const double reversed = twister.NextInRange(1, 0);
        EXPECT_TRUE(reversed >= 0.0 && reversed <= 1.0) << reversed;
    }

    CEngineFixture f;
    f.engine.GetRandom().Seed(5489);
    EXPECT_EQ(f.Text("return \"\" + rand(5, 5);"), "5");
    EXPECT_EQ(f.Text("double r = rand(); return r >= 0 && r <= 1 ? \"in\" : \"out\";"), "in");
}

TEST(ScriptEngineWrapper, EndlessRecursionEndsInAScriptException)
{
    // The engine grows its call stack by a few frames at a time: under AddressSanitizer the
    // 10000 frames take longer than the time limit.
    ScriptTest::CScriptTimeLimitScope noLimit(0);
    CEngineFixture f;
    ASSERT_TRUE(f.Build("int depth = 0; void f() { ++depth; f(); }"));
    std::unique_ptr<IASScript> script(f.engine.CreateScript("f();"));
    ASSERT_NE(script, nullptr);
    EXPECT_FALSE(script->Execute());
    ASSERT_EQ(f.Messages(0).size(), 1u);
    EXPECT_NE(f.Messages(0).front().find("Stack overflow"), std::string::npos) << f.Messages(0).front();
    EXPECT_EQ(f.Text("return \"ok\";"), "ok");
}

TEST(ScriptEngineWrapper, SystemRunsOnlyWhenSwitchedOn)
{
    CEngineFixture f;
    ASSERT_TRUE(f.Build("string run(const string &in c) { string o = \"old\"; int r = system(c, o);"
                        " return r + \"|\" + o; }"));
    EXPECT_EQ(f.Text("return \"\" + system(\"echo hi\");"), "-1");
    EXPECT_EQ(f.Text("return \"\" + system(\"echo hi\");"), "-1");
    EXPECT_EQ(f.Messages(1).size(), 1u); // one warning per engine
    EXPECT_EQ(f.Text("return run(\"echo hi\");"), "-1|");

    SetScriptSystemCallsAllowed(true);
    EXPECT_EQ(f.Text("return \"\" + system(\"exit 3\");"), "3");
    EXPECT_EQ(f.Text("return run(\"echo hi\");"), "0|hi\n");
    SetScriptSystemCallsAllowed(false);
}

// A run held in a command line it started (it uses no processor time: no time limit sees it) is
// ended by a stop from another thread (a worker's end): the command is ended, the run comes
// back and stops there, and a later system call runs nothing.
TEST(ScriptEngineWrapper, AStopFromAnotherThreadEndsTheCommandLineARunWaitsFor)
{
    CEngineFixture f;
    const CTempFolder folder;
    const std::string started = folder / "started";
    ASSERT_TRUE(f.Build("int after = 0;"));
    SetScriptSystemCallsAllowed(true);
    std::unique_ptr<IASScript> run(
        f.engine.CreateScript(("system(\"touch '" + started + "'; exec sleep 1000\"); after = 1;").c_str()));
    ASSERT_NE(run, nullptr);
    std::thread owner([&] {
        while (!std::filesystem::exists(started))
            std::this_thread::yield();
        f.engine.StopScriptsFromAnyThread();
    });
    EXPECT_FALSE(run->Execute());
    owner.join();
    EXPECT_EQ(ScriptTest::GlobalOf<int>(f.engine, "after"), 0);
    std::filesystem::remove(started);
    EXPECT_EQ(f.Text("return \"\" + system(\"touch '" + started + "'\");"), "<failed>");
    EXPECT_FALSE(std::filesystem::exists(started));
    SetScriptSystemCallsAllowed(false);
}

TEST(ScriptEngineWrapper, ConstructorsMarkedFinalOrOverrideAreCompileErrors)
{
    // Each once ended the process in an assertion of the engine's module.
    constexpr const char* kTexts[] = {
        "class B { g() override {} }", // no return type: parsed as a constructor
        "class B { g() final {} }",    "class B { B() override {} }",
        "class B { B(int) final {} }", "class B { ~B() override {} }",
    };
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        CEngineFixture f;
        EXPECT_FALSE(f.Build(text));
        EXPECT_FALSE(f.Messages(0).empty());
    }
    CEngineFixture f;
    EXPECT_TRUE(f.Build("class A { void g() {} } class B : A { void g() override final {} }"));
}

TEST(ScriptEngineWrapper, TextEndingInsideATemplateIsACompileError)
{
    // The parser looked for the closing '>' one byte past the end of the text.
    for (const char* text : {"array<array", "array<int", "void f(array<int"}) {
        SCOPED_TRACE(text);
        CEngineFixture f;
        EXPECT_FALSE(f.Build(text));
    }
}

// A compiled script asked to run on a thread that is neither its engine's nor a script thread
// (a worker model's loop) refuses without asking AngelScript anything there: the asking would
// leave that thread's data behind for good.
TEST(ScriptEngineWrapper, AScriptRunOnAForeignThreadRefuses)
{
    CEngineFixture f;
    ASSERT_TRUE(f.Build("int runs = 0;"));
    std::unique_ptr<IASScript> script(f.engine.CreateScript("runs++;"));
    ASSERT_NE(script, nullptr);
    bool ran = true;
    std::thread([&] { ran = script->Execute(nullptr); }).join();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(script->Execute(nullptr));
}
