/*
 * Renders parsed formulas as compact strings and compares them with expected ones, so a single
 * table row fixes token types, leaf text, child order and rejection at once. Show walks a tree
 * recursively, and ShowParse runs the parser and folds its tree and its error count into one
 * string. kParseCases feeds both the serial test and the two-thread test. The other tests cover
 * what the table does not: the text kept by inner nodes, the reports on stderr, the limits on
 * length and nesting, and the token numbers.
 */
#include "math/formula/formula_parser.h"

#include "core/output_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using Orlo::Math::CFormulaNode;
using Orlo::Math::EFormulaToken;
using Orlo::Math::GetFormulaTokenName;
using Orlo::Math::ParseFormula;

// Token name of every node, then ":text" for leaves and calls, then the children in parentheses.
std::string Show(const CFormulaNode& node)
{
    // A number outside the token table has a null name, and a std::string must not be built from
    // null. Such a type prints as its number instead, for example "?40".
    const char* name = GetFormulaTokenName(node.GetType());
    std::string s = name != nullptr ? name : "?" + std::to_string(node.GetType());
    // A call is an Ident node with its arguments as children, so it needs the second test to show
    // its name: f(x) gives IDENT:f(PARAM(IDENT:x)). Other inner nodes omit their text, which is
    // why "or" and "||" both print as OR.
    if (node.GetChildCount() == 0 || node.GetToken() == EFormulaToken::Ident)
        s += ":" + node.GetText();
    if (node.GetChildCount() > 0) {
        s += "(";
        // Recurses once per tree level, so the stack used here is bounded by the depth that the
        // parser accepts.
        for (int i = 0; i < node.GetChildCount(); ++i)
            s += (i > 0 ? ", " : "") + Show(node.GetChild(i));
        s += ")";
    }
    return s;
}

// Gives each outcome its own string. A null tree counts as "rejected" only together with a
// positive error count, so a parser that fails without counting an error does not match the
// expected text.
std::string ShowParse(const char* text)
{
    // Starts at a value that is no valid count. If the parser left it untouched, a null tree would
    // show as "null tree without errors" and a real tree as "tree with errors".
    int errors = -1;
    auto tree = ParseFormula(text, &errors);
    if (tree == nullptr)
        return errors > 0 ? "rejected" : "null tree without errors";
    if (errors != 0)
        return "tree with errors";
    return Show(*tree);
}

// One formula and the exact string that ShowParse must return for it.
struct ParseCase
{
    const char* text;
    const char* tree; // null: rejected
};

// Rows are compared as whole strings, so grouping matters: 2^3^2 groups to the left and means
// (2^3)^2 = 64, not 2^9 = 512, and -2^2 negates first, giving 4 rather than -4. A parameter is a
// PARAM node around an IDENT, while a call is a bare IDENT, which keeps x and x() apart in the
// output.
constexpr ParseCase kParseCases[] = {
    // Precedence, lowest first, and left associativity at every level.
    {"1+2*3", "PLUS(INTEGER:1, MULT(INTEGER:2, INTEGER:3))"},
    {"(1+2)*3", "MULT(PLUS(INTEGER:1, INTEGER:2), INTEGER:3)"},
    {"1-2-3", "MINUS(MINUS(INTEGER:1, INTEGER:2), INTEGER:3)"},
    {"8/4%3", "MOD(DIV(INTEGER:8, INTEGER:4), INTEGER:3)"},
    {"2^3^2", "POW(POW(INTEGER:2, INTEGER:3), INTEGER:2)"},
    {"a or b and c == d < e + f * g ^ h",
     "OR(PARAM(IDENT:a), AND(PARAM(IDENT:b), EQUALS(PARAM(IDENT:c), LTH(PARAM(IDENT:d), "
     "PLUS(PARAM(IDENT:e), MULT(PARAM(IDENT:f), POW(PARAM(IDENT:g), PARAM(IDENT:h))))))))"},
    {"a or b and c", "OR(PARAM(IDENT:a), AND(PARAM(IDENT:b), PARAM(IDENT:c)))"},
    {"a || b && c", "OR(PARAM(IDENT:a), AND(PARAM(IDENT:b), PARAM(IDENT:c)))"},
    {"a < b == c", "EQUALS(LTH(PARAM(IDENT:a), PARAM(IDENT:b)), PARAM(IDENT:c))"},
    {"a = b", "EQUALS(PARAM(IDENT:a), PARAM(IDENT:b))"},
    {"a<=b>=c>d", "GT(GTEQ(LTEQ(PARAM(IDENT:a), PARAM(IDENT:b)), PARAM(IDENT:c)), PARAM(IDENT:d))"},
    {"x<>y", "NOTEQUALS(PARAM(IDENT:x), PARAM(IDENT:y))"},
    {"x!=y", "NOTEQUALS(PARAM(IDENT:x), PARAM(IDENT:y))"},
    // Unary operators bind tighter than ^ and take a primary only.
    {"-2^2", "POW(NEGATE(INTEGER:2), INTEGER:2)"},
    {"2^-1", "POW(INTEGER:2, NEGATE(INTEGER:1))"},
    {"-f(x)", "NEGATE(IDENT:f(PARAM(IDENT:x)))"},
    {"-(1-2)", "NEGATE(MINUS(INTEGER:1, INTEGER:2))"},
    {"not a == b", "EQUALS(NOT(PARAM(IDENT:a)), PARAM(IDENT:b))"},
    {"not (a == b)", "NOT(EQUALS(PARAM(IDENT:a), PARAM(IDENT:b)))"},
    {"!x", "NOT(PARAM(IDENT:x))"},
    {"--x", nullptr},
    {"!-x", nullptr},
    {"- -1", nullptr},
    {"not not x", nullptr},
    {"+1", nullptr},
    {"!=x", nullptr},
    // Keywords end where a name character would continue them.
    {"order + andy", "PLUS(PARAM(IDENT:order), PARAM(IDENT:andy))"},
    {"not2 * an", "MULT(PARAM(IDENT:not2), PARAM(IDENT:an))"},
    {"true", "BOOLEAN:true"},
    {"false", "BOOLEAN:false"},
    {"True", "PARAM(IDENT:True)"},
    {"falsey", "PARAM(IDENT:falsey)"},
    {"true.x", "PARAM(IDENT:true.x)"},
    {"OR", "PARAM(IDENT:OR)"},
    {"or", nullptr},
    {"or(1)", nullptr},
    {"a or(b)", "OR(PARAM(IDENT:a), PARAM(IDENT:b))"},
    // Names with '.', '[' and ']', '$' and '_'.
    {"dsp.gain * 2", "MULT(PARAM(IDENT:dsp.gain), INTEGER:2)"},
    {"a[1]", "PARAM(IDENT:a[1])"},
    {"bands[2].q", "PARAM(IDENT:bands[2].q)"},
    {"$x + _y", "PLUS(PARAM(IDENT:$x), PARAM(IDENT:_y))"},
    // Calls.
    {"max(x, y)", "IDENT:max(PARAM(IDENT:x), PARAM(IDENT:y))"},
    {"rand()", "IDENT:rand"},
    {"if(a > 0, f(g(1)), -1)",
     "IDENT:if(GT(PARAM(IDENT:a), INTEGER:0), IDENT:f(IDENT:g(INTEGER:1)), NEGATE(INTEGER:1))"},
    {"f(,1)", nullptr},
    {"f(1,)", nullptr},
    {"f(1 2)", nullptr},
    {"f(1", nullptr},
    // Literals keep their text as written.
    {".5", "FLOAT:.5"},
    {"1.25", "FLOAT:1.25"},
    {"'it\\'s'", "STRING:'it\\'s'"},
    {"'\\u00e9\\n'", "STRING:'\\u00e9\\n'"},
    {"#2024-01-01#", "DATETIME:#2024-01-01#"},
    {" ( 1 ) ", "INTEGER:1"},
    {"1\t+\n2\f*\r3", "PLUS(INTEGER:1, MULT(INTEGER:2, INTEGER:3))"},
    {"'\xC3\xA9'", "STRING:'\xC3\xA9'"}, // UTF-8 is read byte by byte
    // Tokens that cannot follow each other.
    {"x y", nullptr},
    {"2 x", nullptr},
    {"12x", nullptr},
    {"x not y", nullptr},
    {"1 2", nullptr},
    {"1 +", nullptr},
    {"1)", nullptr},
    {"()", nullptr},
    // Nothing to parse.
    {"", nullptr},
    {"   ", nullptr},
    {"\t\r\n\f", nullptr},
    // Lexical errors are reported and skipped, not counted.
    {"1 + 2 ?", "PLUS(INTEGER:1, INTEGER:2)"},
    {"a & b", "PARAM(IDENT:a)"}, // '&', the blank and 'b' are dropped
    {"a | b", "PARAM(IDENT:a)"},
    {"1 + \xC3\xA9 2", "PLUS(INTEGER:1, INTEGER:2)"}, // bytes above 127 start no token
    {"5.", nullptr},                                  // the broken FLOAT leaves only the end of the input
    {"'a\nb'", nullptr},                              // a string cannot hold a line break
};

TEST(FormulaParser, BuildsTheTreeOrRejectsTheText)
{
    for (const auto& c : kParseCases) {
        // All rows share one assertion, so the trace is what names the failing formula.
        SCOPED_TRACE(testing::Message() << "formula \"" << c.text << "\"");
        // ShowParse returns a std::string, so this compares characters and not pointers. A null
        // tree field stands for the string "rejected".
        EXPECT_EQ(ShowParse(c.text), c.tree != nullptr ? c.tree : "rejected");
    }
}

// Both threads go through the whole table, so state shared between two parser runs would show up
// as a wrong or missing tree.
TEST(FormulaParser, ParsesOnTwoThreadsAtOnce)
{
    constexpr int kRounds = 20;
    // Counted by both threads at the same time, hence atomic. The workers only count, and the one
    // assertion runs on the main thread.
    std::atomic<int> mismatches{0};
    // Holds each thread until both have arrived, so that the first cannot finish its rounds before
    // the second has started.
    std::latch start(2);
    auto work = [&] {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round)
            for (const auto& c : kParseCases)
                if (ShowParse(c.text) != (c.tree != nullptr ? c.tree : "rejected"))
                    ++mismatches;
    };
    std::thread first(work);
    std::thread second(work);
    // Both joins must come before the counter is read, and before the locals captured by reference
    // go out of scope.
    first.join();
    second.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(FormulaParser, NodesKeepTheTokenTextAndImaginaryNodesTheirName)
{
    // Groups as ((-a) || 'x') or (not b): both operators have the same precedence and associate to
    // the left, so the later "or" is the root and "||" its first child.
    auto tree = ParseFormula("-a || 'x' or not b");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetToken(), EFormulaToken::Or);
    EXPECT_EQ(tree->GetText(), "or");
    const CFormulaNode& inner = tree->GetChild(0);
    // The node keeps the spelling used in the formula, although "||" and "or" are the same token
    // type.
    EXPECT_EQ(inner.GetText(), "||");
    // NEGATE and PARAM nodes have no text of their own in the formula, where the sign is "-" and
    // the parameter just "a", so they carry their token name.
    EXPECT_EQ(inner.GetChild(0).GetText(), "NEGATE");
    EXPECT_EQ(inner.GetChild(0).GetChild(0).GetText(), "PARAM");
    EXPECT_EQ(inner.GetChild(0).GetChild(0).GetChild(0).GetText(), "a");
    EXPECT_EQ(inner.GetChild(1).GetText(), "'x'");
    EXPECT_EQ(tree->GetChild(1).GetToken(), EFormulaToken::Not);
    EXPECT_EQ(tree->GetChild(1).GetText(), "not");
}

TEST(FormulaParser, CountsSyntaxErrorsButNotLexicalOnes)
{
    // Starts at -1, so the 0 expected below proves that the parser wrote the count.
    int errors = -1;
    EXPECT_NE(ParseFormula("1 + 2 ? ; ~", &errors), nullptr);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(ParseFormula("x y", &errors), nullptr);
    EXPECT_GE(errors, 1);
    // A null text is an ordinary rejection with exactly one error, not a crash.
    EXPECT_EQ(ParseFormula(nullptr, &errors), nullptr);
    EXPECT_EQ(errors, 1);
}

// What goes wrong in a formula is said once per formula and kind: a long one full of errors, or
// one parsed again and again, writes one short line, while the parser still counts each error.
TEST(FormulaParser, SaysWhatIsWrongInAFormulaOnce)
{
    // This test has a budget of its own, because the line counts below must not depend on what was
    // reported before it. The scope is declared after the budget and therefore ends first.
    const auto output = std::make_shared<Orlo::CoreUtilities::COutputBudget>();
    const Orlo::CoreUtilities::COutputScope scope(output);
    // 4000 unexpected characters follow a valid "1", so the formula still builds a tree while each
    // parse meets thousands of lexical errors.
    const std::string lexical = "1" + std::string(4000, '?');
    int errors = -1;
    testing::internal::CaptureStderr();
    bool built = true;
    for (int i = 0; i < 3; ++i)
        built = built && ParseFormula(lexical.c_str(), &errors) != nullptr;
    const std::string lexicalReports = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(built);
    EXPECT_EQ(errors, 0);
    // Three parses of the same text meet 12000 bad characters between them, yet just one line may
    // come out.
    EXPECT_EQ(std::count(lexicalReports.begin(), lexicalReports.end(), '\n'), 1) << lexicalReports;
    EXPECT_NE(lexicalReports.find("unexpected character (further errors not shown)"), std::string::npos)
        << lexicalReports;

    // Builds 801 groups that each lack an operator between x and y, which gives the parser many
    // separate syntax errors in one text.
    std::string syntax = "(x y)";
    for (int i = 0; i < 800; ++i)
        syntax += "+(x y)";
    testing::internal::CaptureStderr();
    bool rejected = true;
    for (int i = 0; i < 3; ++i)
        rejected = rejected && ParseFormula(syntax.c_str(), &errors) == nullptr;
    // A different formula with a different kind of error, so it earns a line of its own. It passes
    // no counter, so errors still holds the count from the last parse of syntax.
    EXPECT_EQ(ParseFormula(std::string(200, '(').c_str()), nullptr);
    const std::string syntaxReports = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rejected);
    EXPECT_GT(errors, 100);
    // One line for the repeated syntax errors and one for the nesting.
    EXPECT_EQ(std::count(syntaxReports.begin(), syntaxReports.end(), '\n'), 2) << syntaxReports;
    EXPECT_NE(syntaxReports.find("syntax error"), std::string::npos);
    EXPECT_NE(syntaxReports.find("rejected: parentheses nested too deeply"), std::string::npos);
    EXPECT_LT(syntaxReports.size(), 2 * Orlo::CoreUtilities::COutputBudget::kMaxLineBytes);
}

TEST(FormulaParser, TheTextEndsAtItsFirstNul)
{
    // The length of 11 covers "1+2", the NUL and "garbage"; without it the constructor would stop
    // at the NUL. Passed on through c_str(), the text ends for the parser after "1+2".
    const std::string text("1+2\0garbage", 11);
    EXPECT_EQ(ShowParse(text.c_str()), "PLUS(INTEGER:1, INTEGER:2)");
}

TEST(FormulaParser, RejectsNestingBeyondTheBoundsInsteadOfOverflowingTheStack)
{
    // nested(2) is "((1))": the depth grows with the parentheses, while the accepted tree stays a
    // single leaf.
    auto nested = [](int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
    // chain(3) is "1+1+1", which parses as PLUS(PLUS(1, 1), 1). No parentheses are involved, so
    // this reaches the limit on tree depth alone.
    auto chain = [](int terms) {
        std::string s = "1";
        for (int i = 1; i < terms; ++i)
            s += "+1";
        return s;
    };
    // The limit is inclusive: exactly kMaxFormulaParentheses levels pass and one more fails. The
    // depth of 100000 checks that the rejection itself does not recurse with the input.
    EXPECT_EQ(ShowParse(nested(Orlo::Math::kMaxFormulaParentheses).c_str()), "INTEGER:1");
    EXPECT_EQ(ShowParse(nested(Orlo::Math::kMaxFormulaParentheses + 1).c_str()), "rejected");
    EXPECT_EQ(ShowParse(nested(100000).c_str()), "rejected");
    // A chain of n terms is a tree n deep.
    EXPECT_NE(ParseFormula(chain(Orlo::Math::kMaxFormulaTreeDepth).c_str()), nullptr);
    EXPECT_EQ(ShowParse(chain(Orlo::Math::kMaxFormulaTreeDepth + 1).c_str()), "rejected");
    EXPECT_EQ(ShowParse(chain(100000).c_str()), "rejected");
}

TEST(FormulaParser, RejectsTextsLongerThanTheBound)
{
    // Exactly kMaxFormulaLength characters, nearly all of them blanks. Blanks form no tokens but
    // count towards the length, so one more of them tips the text over the limit.
    std::string text = "1" + std::string(Orlo::Math::kMaxFormulaLength - 1, ' ');
    EXPECT_EQ(ShowParse(text.c_str()), "INTEGER:1");
    text += ' ';
    EXPECT_EQ(ShowParse(text.c_str()), "rejected");
}

// The token numbers are what the function builders test, so they are fixed.
TEST(FormulaParser, TokenTableMatchesTheGrammarsNumbers)
{
    // The position is the token number: PARAM is 4, PLUS is 15 and "','" is 33. Inserting a name
    // anywhere but at the end shifts the numbers of all later tokens.
    const char* const kNames[] = {
        "<invalid>",     "<EOR>",    "<DOWN>",    "<UP>",
        "PARAM",         "NEGATE",   "STRING",    "OR",
        "AND",           "EQUALS",   "NOTEQUALS", "LTH",
        "LTEQ",          "GT",       "GTEQ",      "PLUS",
        "MINUS",         "MULT",     "DIV",       "MOD",
        "POW",           "NOT",      "INTEGER",   "FLOAT",
        "DATETIME",      "BOOLEAN",  "IDENT",     "EscapeSequence",
        "UnicodeEscape", "HexDigit", "WS",        "'('",
        "')'",           "','",
    };
    constexpr int kCount = static_cast<int>(std::size(kNames));
    for (int type = 0; type < kCount; ++type) {
        ASSERT_NE(GetFormulaTokenName(type), nullptr) << type;
        EXPECT_STREQ(GetFormulaTokenName(type), kNames[type]) << type;
    }
    // The first number past the table and a negative one both give null, which Show relies on for
    // its "?" form.
    EXPECT_EQ(GetFormulaTokenName(kCount), nullptr);
    EXPECT_EQ(GetFormulaTokenName(-1), nullptr);
    // Ties the last enumerator to the last name, so a token added to just one of the two is
    // noticed.
    EXPECT_EQ(static_cast<int>(EFormulaToken::Comma), kCount - 1);
}

} // namespace
