/*
 * Compiles and runs pieces of script text in two ways: from inside a script, through exec, eval,
 * compile and compileEval, and from C++, through script objects that are executed or evaluated
 * into a typed value. The script side runs as a table of cases, once with native and once with
 * generic calls. Globals of the built module keep their values from one run to the next, so the
 * expected results depend on the order of the calls.
 */
#include "scripting/as_engine.h"

#include <gtest/gtest.h>

#include <scriptany.h>

#include "tests/scripting/script_test_support.h"

using namespace Orlo::AngelScriptEngine;
using ScriptTest::CEngineFixture;
using ScriptTest::CGenericCalls;
using Strings = std::vector<std::string>;

namespace {

// Script text that shows what eval answers: "null", or the number it holds.
const char* const kShow = "string show(any@ a) { if (a is null) return \"null\"; int64 v = 0; double d = 0;"
                          " if (a.retrieve(v)) return \"\" + v; if (a.retrieve(d)) return \"\" + d;"
                          " return \"other\"; }"
                          "int x = 0; int g = 0;"
                          "void nested() { g = 1; exec(\"g = g + 10;\"); g = g + 100; }";

struct SCase
{
    const char* code;     // returns a string
    const char* expected; // its text
    int exceptions;       // "Exception: " messages it logs
};

class ScriptEvaluation : public testing::TestWithParam<bool>
{
};

} // namespace

TEST_P(ScriptEvaluation, ExecCompileAndEvalFromScripts)
{
    // Stands before the fixture so that the call form is chosen by the time the engine is set up.
    CGenericCalls generic(GetParam());
    CEngineFixture f;
    ASSERT_TRUE(f.Build(kShow));
    // The cases share x and g, so their order counts: 1/g raises its exception because g is still
    // 0, which holds only until nested() has run. That one sets g to 1, adds 10 in the inner exec
    // and 100 after it, giving 111.
    const SCase cases[] = {
        {"return show(eval(\"1+2\"));", "3", 0},
        {"return show(eval(\"1+2;\"));", "3", 0},
        {"return show(eval(\"return any(5);\"));", "5", 0},
        {"return show(eval(\"int y = 1; y++;\"));", "null", 0},
        {"return show(eval(\"int returnValue = 1\"));", "null", 0},
        {"return show(eval(\"1/g\"));", "null", 1},
        {"return show(eval(compile(\"x = 1;\")));", "null", 0},
        {"return show(eval(compileEval(\"2*3\")));", "6", 0},
        {"x = 0; bytecode@ b = compile(\"x = x + 1;\"); exec(b); exec(b); return \"\" + x;", "2", 0},
        {"return \"\" + (compile(\"int = ;\") is null) + (compileEval(\"+\") is null);", "truetrue", 0},
        {"return exec(\"x = 7;\") + \"|\" + x + \"|\" + exec(\"x = ;\");", "true|7|false", 0},
        {"nested(); return \"\" + g;", "111", 0},
        {"return \"a\" + \"b\";", "ab", 0},
    };
    for (const SCase& c : cases) {
        f.log.Clear();
        EXPECT_EQ(f.Text(c.code), c.expected) << c.code;
        int exceptions = 0;
        for (const std::string& text : f.Messages(0))
            exceptions += text.rfind("Exception: ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(exceptions, c.exceptions) << c.code;
    }
    // The shared context stays usable after an exception.
    EXPECT_EQ(f.Text("return show(eval(\"4\"));"), "4");
}

INSTANTIATE_TEST_SUITE_P(CallForms, ScriptEvaluation, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Generic" : "Native";
                         });

TEST(ScriptEvaluationFromCpp, ScriptsExpressionsAndStrings)
{
    CEngineFixture f;
    ASSERT_TRUE(f.Build("int x = 0;"));
    std::unique_ptr<IASScript> script(f.engine.CreateScript("x = x + 2;"));
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->Execute());
    EXPECT_TRUE(script->Evaluate(nullptr, 0)); // returns void
    int value = 0;
    // A script that returns nothing cannot fill an int. The call answers false, yet the script has
    // run.
    EXPECT_FALSE(script->Evaluate(&value, asTYPEID_INT32));

    std::unique_ptr<IASScript> expression(f.engine.CreateExpression("return x * 10;", asTYPEID_INT32));
    ASSERT_NE(expression, nullptr);
    EXPECT_TRUE(expression->Evaluate(&value, asTYPEID_INT32));
    // Three runs of x + 2, the refused one included, have brought x to 6, and 6 * 10 is 60.
    EXPECT_EQ(value, 60);
    // The type asked for must be the one the expression was compiled with; a double is not
    // converted from the int.
    EXPECT_FALSE(expression->Evaluate(&value, asTYPEID_DOUBLE));

    std::unique_ptr<IASScript> any(f.engine.CreateExpression("return any(x);", f.engine.GetAnyTypeId()));
    ASSERT_NE(any, nullptr);
    CScriptAny* result = nullptr;
    ASSERT_TRUE(any->Evaluate(&result, f.engine.GetAnyTypeId()));
    ASSERT_NE(result, nullptr);
    asINT64 held = 0;
    EXPECT_TRUE(result->Retrieve(held));
    EXPECT_EQ(held, 6);
    // Evaluate hands over a reference to the any object, which the caller has to release.
    result->Release();

    // Starts as a pointer that is not null, so the check below proves that a failed call resets
    // it.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_FALSE(f.engine.EvaluateToString("return 5;", text));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(f.Text("return \"v\" + x;"), "v6");
    EXPECT_EQ(f.engine.CreateScript(nullptr), nullptr);
}
