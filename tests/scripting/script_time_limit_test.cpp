#include "scripting/script_time_limit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/scripting/script_test_support.h"

using namespace Orlo::AngelScriptEngine;
using ScriptTest::CEngineFixture;

namespace {

std::vector<std::string> TimeLimitErrors(const CEngineFixture& f)
{
    std::vector<std::string> found;
    for (const std::string& text : f.Messages(0))
        if (text.find("time limit") != std::string::npos)
            found.push_back(text);
    return found;
}

class ScriptTimeLimit : public testing::TestWithParam<bool>
{
protected:
    ScriptTest::CScriptTimeLimitScope limit{0.1};
    CEngineFixture f{GetParam()};
};

} // namespace

TEST(ScriptTimeLimitSetting, DefaultsToTwoSecondsAndRefusesNonsense)
{
    EXPECT_EQ(GetScriptTimeLimit(), kDefaultScriptTimeLimit);
    EXPECT_EQ(kDefaultScriptTimeLimit, 2.0);
    SetScriptTimeLimit(-1);
    EXPECT_EQ(GetScriptTimeLimit(), 0.0); // no limit
    SetScriptTimeLimit(std::nan(""));
    EXPECT_EQ(GetScriptTimeLimit(), 0.0);
    SetScriptTimeLimit(kDefaultScriptTimeLimit);
}

// The engine stays usable afterwards: the skin keeps running.
TEST_P(ScriptTimeLimit, AnEndlessActionIsAbortedWithOneErrorNamingItsLine)
{
    ASSERT_TRUE(f.Build("int counter = 0;"));
    std::unique_ptr<IASScript> spin(
        f.engine.CreateScript("counter++;\nwhile (true) { counter++; }", nullptr, "S", 10));
    ASSERT_NE(spin, nullptr);
    EXPECT_FALSE(spin->Execute());
    const auto errors = TimeLimitErrors(f);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("0.1 s"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(" in S(12:"), std::string::npos) << errors[0];

    std::unique_ptr<IASScript> next(f.engine.CreateScript("counter = -1;"));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->Execute());
    EXPECT_EQ(f.Text("return \"\" + counter;"), "-1");
    EXPECT_EQ(TimeLimitErrors(f).size(), 1u);
}

// A nested run that ends aborted hands back to its caller, which is stopped too; one error.
TEST_P(ScriptTimeLimit, NestedRunsAreStoppedWithTheirCaller)
{
    ASSERT_TRUE(f.Build("void spin() { while (true) {} }"));
    std::unique_ptr<IASScript> outer(
        f.engine.CreateScript("exec(\"spin();\"); int n = 0; while (true) { exec(\"n++;\"); n++; }"));
    ASSERT_NE(outer, nullptr);
    EXPECT_FALSE(outer->Execute());
    EXPECT_EQ(TimeLimitErrors(f).size(), 1u);
    EXPECT_EQ(f.Text("return \"ok\";"), "ok");
}

TEST_P(ScriptTimeLimit, EndlessGlobalInitialisersFailTheBuild)
{
    EXPECT_FALSE(f.Build("int spin() { for (;;) {} return 0; }\nint g = spin();"));
    const auto errors = TimeLimitErrors(f);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(" in main(1:"), std::string::npos) << errors[0];
}

TEST_P(ScriptTimeLimit, IncludedFilesAreCovered)
{
    const auto folder = std::filesystem::temp_directory_path() /
                        ("orlo_time_limit_" + std::to_string(::getpid()) + (GetParam() ? "_jit" : ""));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "main.as") << "#include \"first.as\"\nint main() { return g; }\n";
    std::ofstream(folder / "first.as") << "#include \"second.as\"\n";
    std::ofstream(folder / "second.as") << "int spin() { do {} while (true); return 0; }\nint g = spin();\n";
    f.engine.AddAllowedFolder(folder.c_str()); // where its includes are, as a skin's gate would allow
    EXPECT_TRUE(f.engine.AddScriptFile((folder / "main.as").c_str()));
    EXPECT_FALSE(f.engine.Build());
    const auto errors = TimeLimitErrors(f);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("second.as(1:"), std::string::npos) << errors[0];
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(InterpretedAndCompiled, ScriptTimeLimit, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Jit" : "Interpreted";
                         });
