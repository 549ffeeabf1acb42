#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scripting/libraries/script_memory.h"
#include "scripting/script_time_limit.h"
#include "tests/scripting/script_test_support.h"

using ScriptTest::CEngineFixture;

namespace {

// Scripts a skin runs, through the framework's libraries: the engine with its JIT gives what the
// interpreting engine gives.
const char* const kScripts[] = {
    "string s; for (int i = 0; i < 20; i++) s += formatInt(i * i, \"0\", 3) + \",\"; return s;",
    "array<double> a; for (int i = 0; i < 50; i++) a.insertLast(sin(i * 0.1) * 100);"
    " a.sortAsc(); string s; for (uint i = 0; i < a.length(); i += 7) s += formatFloat(a[i], \"\", 0, 4) + "
    "\";\";"
    " return s;",
    "dictionary d; for (int i = 0; i < 10; i++) d.set(\"k\" + i, i * 3); int64 v = 0; d.get(\"k7\", v);"
    " return \"\" + v + \",\" + d.getSize();",
    "string s = \"Pellow Wah\"; string r; for (uint i = 0; i < s.length(); i++) r += s.substr(s.length() - 1 "
    "- i, 1);"
    " return r + s.findFirst(\"Wah\");",
    "int x = 7; int y = 0; try { x = x / y; } catch { return \"caught \" + getExceptionInfo(); } return "
    "\"no\";",
    "XmlNode@ root = XmlParse(\"<a><b v='1'/><b v='2'/></a>\"); return \"\" + "
    "root.childNodes[0].childNodes.length();",
    "uint64 h = 1469598103934665603; for (int i = 0; i < 1000; i++) { h ^= uint64(i); h *= 1099511628211; }"
    " return formatUInt(h, \"\", 0);",
};

TEST(ScriptEngineJit, LibrariesGiveTheSameResultsCompiled)
{
    CEngineFixture interpreted(false);
    CEngineFixture compiled(true);
    ASSERT_NE(compiled.engine.GetEngine()->GetJITCompiler(), nullptr);
    for (const char* code : kScripts) {
        SCOPED_TRACE(code);
        const std::string expected = interpreted.Text(code);
        EXPECT_NE(expected, "<failed>");
        EXPECT_EQ(compiled.Text(code), expected);
    }
    for (int kind = 0; kind < 3; ++kind)
        EXPECT_EQ(compiled.Messages(kind), interpreted.Messages(kind)) << kind;
}

TEST(ScriptEngineJit, ARunEndsAtAFailedCallAsInterpreted)
{
    // Recursions that reach the engine's call limit: nothing after the failed call runs, in any
    // frame, and the exception is the one the interpreter reports.
    const char* const module = R"(
int frames = 0;
void down(int n) { down(n + 1); print("after"); }
int count(int n) { int r = count(n + 1); frames++; return r + 1; }
)";
    const char* const runs[] = {
        "print(\"start\"); down(0); print(\"end\");",
        "frames = 0; int r = -1; try { r = count(0); } catch { print(\"caught\"); }"
        " print(\"\" + r + \",\" + frames);",
    };
    // Ten thousand frames deep, twice: the thread sanitizer's tree takes seconds for them, past
    // the scripts' own limit and their share of the thread, which are not scaled there.
    const ScriptTest::CScriptTimeLimitScope limit(60);
    CEngineFixture interpreted(false);
    CEngineFixture compiled(true);
    for (CEngineFixture* f : {&interpreted, &compiled}) {
        ASSERT_TRUE(f->Build(module));
        for (const char* code : runs) {
            std::unique_ptr<Orlo::AngelScriptEngine::IASScript> script(f->engine.CreateScript(code));
            ASSERT_NE(script, nullptr);
            script->Execute();
        }
    }
    EXPECT_EQ(interpreted.Messages(2), (std::vector<std::string>{"start", "caught", "-1,0"}));
    // A caught exception is logged too, where it was raised. The column may differ: the compiled
    // engine's code has a resume point after each call, which belongs to the call's statement.
    auto lines = [](std::vector<std::string> messages) {
        for (std::string& m : messages)
            m.erase(m.rfind(':'));
        return messages;
    };
    EXPECT_EQ(lines(interpreted.Messages(0)),
              (std::vector<std::string>{"Exception: Stack overflow in main(3",
                                        "Exception: Stack overflow in main(4"}));
    EXPECT_EQ(lines(compiled.Messages(0)), lines(interpreted.Messages(0)));
    EXPECT_EQ(compiled.Messages(1), interpreted.Messages(1));
    EXPECT_EQ(compiled.Messages(2), interpreted.Messages(2));
}

// The compiled code's pages are charged to the engine's memory budget (and so to the skin's
// share): past it a function is not compiled and runs interpreted, giving the same results; they
// were outside every budget.
TEST(ScriptEngineJit, CodePagesAreChargedAndRefusedPastTheBudget)
{
    std::string code;
    for (int f = 0; f < 40; ++f) {
        code += "int f" + std::to_string(f) + "(int i) { int s = " + std::to_string(f) + ";";
        for (int line = 0; line < 100; ++line)
            code += " s = s * 3 + i - " + std::to_string(line) + "; if (s > 100000) s -= 99991;";
        code += " return s; }\n";
    }
    const std::string run =
        "int t = 0; for (int i = 0; i < 40; i++) t += f0(i) + f39(i) + f20(i); return \"\" + t;";
    std::string expected;
    {
        CEngineFixture interpreted(false);
        ASSERT_TRUE(interpreted.Build(code));
        expected = interpreted.Text(run);
    }
    for (const size_t budget : {Orlo::AngelScriptEngine::kDefaultScriptMemoryBudget, size_t{300} << 10}) {
        SCOPED_TRACE(budget);
        ScriptTest::CScriptMemoryBudgetScope scope(budget);
        CEngineFixture f(true);
        ASSERT_TRUE(f.Build(code));
        const auto* charged = Orlo::AngelScriptEngine::GetEngineMemoryBudget(f.engine.GetEngine());
        ASSERT_NE(charged, nullptr);
        EXPECT_GE(charged->GetChargedBytes(), size_t{250} << 10); // a page
        EXPECT_LE(charged->GetChargedBytes(), budget);
        EXPECT_EQ(f.Text(run), expected);
        bool refused = false;
        for (const std::string& text : f.Messages(1))
            refused = refused || text.find("memory share has no room") != std::string::npos;
        for (const std::string& text : f.Messages(0))
            refused = refused || text.find("memory share has no room") != std::string::npos;
        EXPECT_EQ(refused, budget < Orlo::AngelScriptEngine::kDefaultScriptMemoryBudget);
    }
}

TEST(ScriptEngineJit, InterpretedWhenNoCompilerIsMade)
{
    const auto creator = Orlo::AngelScriptEngine::GetJitCompilerCreator();
    Orlo::AngelScriptEngine::SetJitCompilerCreator(nullptr);
    {
        CEngineFixture f(true);
        EXPECT_EQ(f.engine.GetEngine()->GetJITCompiler(), nullptr);
        EXPECT_EQ(f.Text("int s = 0; for (int i = 0; i < 10; i++) s += i; return \"\" + s;"), "45");
    }
    Orlo::AngelScriptEngine::SetJitCompilerCreator(creator);
}

} // namespace
