#include <gtest/gtest.h>

#include <string>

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
