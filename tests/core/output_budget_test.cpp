#include "core/output_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Orlo::CoreUtilities::COutputBudget;
using Orlo::CoreUtilities::EOutputStream;

// What the budget wrote to each stream while write ran.
template <class F> std::pair<std::string, std::string> Written(F write)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    write();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    return {out, testing::internal::GetCapturedStderr()};
}

TEST(OutputBudget, CutsEachLineAndKeepsCharactersWhole)
{
    COutputBudget budget;
    const std::string cut = std::string(COutputBudget::kMaxLineBytes, 'x') + COutputBudget::kCutMark;
    const auto [out, error] = Written([&] {
        budget.Write(EOutputStream::kOut, std::string(1 << 20, 'x') + "\nshort\n");
        // A line written in pieces is one line: the second piece passes the bound.
        budget.Write(EOutputStream::kOut, std::string(300, 'x'));
        budget.Write(EOutputStream::kOut, std::string(300, 'x') + "\n");
        // A two-byte character across the bound goes with the rest.
        budget.Write(EOutputStream::kError, std::string(COutputBudget::kMaxLineBytes - 1, 'x') + "\xC3\xA9z\n");
    });
    EXPECT_EQ(out, cut + "\nshort\n" + cut + "\n");
    EXPECT_EQ(error, std::string(COutputBudget::kMaxLineBytes - 1, 'x') + COutputBudget::kCutMark + "\n");
}

// Both streams draw from one budget; once it is spent one line says so and nothing follows,
// until a new budget starts.
TEST(OutputBudget, OneBudgetForBothStreamsThenOneDroppedLine)
{
    COutputBudget budget(1000);
    const std::string line(99, 'p');
    const auto [out, error] = Written([&] {
        for (int i = 0; i < 6; ++i)
            budget.Write(EOutputStream::kOut, line + "\n");
        budget.Write(EOutputStream::kOut, "half a line");
        for (int i = 0; i < 30; ++i)
            budget.Warn("LoadPresetFile: refused");
        budget.Write(EOutputStream::kOut, line + "\n");
    });
    EXPECT_LE(out.size() + error.size(), 1000 + std::string(COutputBudget::kDroppedLine).size() + 1);
    const std::string both = out + error;
    EXPECT_EQ(both.find(COutputBudget::kDroppedLine), both.rfind(COutputBudget::kDroppedLine));
    ASSERT_NE(error.find(COutputBudget::kDroppedLine), std::string::npos);
    EXPECT_EQ(error.substr(error.size() - std::string(COutputBudget::kDroppedLine).size()), COutputBudget::kDroppedLine);
    std::string lines;
    for (int i = 0; i < 6; ++i)
        lines += line + "\n";
    EXPECT_EQ(out, lines + "half a line"); // the write after it is dropped
    EXPECT_TRUE(budget.IsSpent());

    budget.Restart();
    EXPECT_FALSE(budget.IsSpent());
    const auto [again, none] = Written([&] { budget.Write(EOutputStream::kOut, "\nafter\n"); });
    EXPECT_EQ(again, "\nafter\n");
    EXPECT_EQ(none, "");
}

// A refusal of one file said again and again (a picture read on every frame, a skin reloading
// itself) is said once under one budget, its restarts too.
TEST(OutputBudget, WarnsOncePerKey)
{
    COutputBudget budget;
    const auto [out, error] = Written([&] {
        for (int i = 0; i < 3; ++i) {
            budget.WarnOnce("font\n/a.ttc", "font '/a.ttc': refused");
            budget.WarnOnce("font\n/b.ttc", "font '/b.ttc': refused");
            budget.Restart();
        }
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(error, "warning: font '/a.ttc': refused\nwarning: font '/b.ttc': refused\n");
}

// What a thread says with no budget given goes to the budget of its innermost scope, else to
// the process's, which says once that it is spent.
TEST(OutputBudget, WhatAThreadSaysGoesToItsScopesBudgetElseTheProcesss)
{
    using namespace Orlo::CoreUtilities;
    const auto skin = std::make_shared<COutputBudget>(100);
    const std::size_t before = GetProcessOutput().GetWritten();
    const auto [out, error] = Written([&] {
        {
            const COutputScope scope(skin);
            const COutputScope enclosing(nullptr);
            for (int i = 0; i < 20; ++i)
                WarnOutput(nullptr, "refused");
        }
        WarnOutput(nullptr, "alone");
    });
    EXPECT_EQ(skin->GetWritten(), 5 * std::string("warning: refused\n").size()); // then spent
    EXPECT_EQ(GetProcessOutput().GetWritten(), before + std::string("warning: alone\n").size());
    EXPECT_EQ(error.substr(error.size() - std::string("warning: alone\n").size()), "warning: alone\n");

    COutputBudget process(40, "dropped\n");
    const auto [none, spent] = Written([&] {
        for (int i = 0; i < 5; ++i)
            process.Warn("refused");
    });
    EXPECT_EQ(spent, "warning: refused\nwarning: refused\ndropped\n");
}

TEST(OutputBudget, ShortensQuotedPaths)
{
    EXPECT_EQ(Orlo::CoreUtilities::ShortenQuoted("/home/u/skins/a.xml"), "/home/u/skins/a.xml");
    const std::string path = "/home/user/" + std::string(1 << 20, 'a') + "/preset.preset";
    const std::string shortened = Orlo::CoreUtilities::ShortenQuoted(path);
    EXPECT_LE(shortened.size(), size_t(Orlo::CoreUtilities::kMaxQuotedBytes));
    EXPECT_EQ(shortened.substr(shortened.size() - 3), "...");
}

} // namespace
