/*
 * Feeds small skins, held in strings or in files of a temporary folder, to the skin parser and
 * checks what comes out. The tests build a fixture that joins a parser with a recorder, parse, and
 * then compare the recorded start and end events and the logged messages. Handlers hung on the
 * recorder let some tests call back into the parser in the middle of a pass. The cases run from
 * definitions, templates and repeats through element budgets and content recording to includes,
 * file lookup and build-time scripts. Parsing the same fixture twice shows what a pass leaves
 * behind.
 */
#include "appengine/skin/skin_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "appengine/skin/build_time_script.h"
#include "tests/appengine/skin/parser_test_support.h"
#include "tests/support/allocation_guard.h"
#include "tests/support/linear_growth.h"

using namespace Orlo::AppEngine;
using SkinTest::CParserFixture;
using Strings = std::vector<std::string>;

namespace {

using SkinTest::kError;
using SkinTest::kInfo;
using SkinTest::kWarning;

std::string Skin(const std::string& content)
{
    return "<SKIN>" + content + "</SKIN>";
}

// Drops a leading "SKIN{}" only, so a root with attributes stays in the list. Given the full event
// list, it leaves the closing "/SKIN" in place: expectations built from events end with it, those
// built from Starts() do not.
Strings WithoutRoot(Strings starts)
{
    if (!starts.empty() && starts.front() == "SKIN{}")
        starts.erase(starts.begin());
    return starts;
}

} // namespace

// DEFINE and UNDEFINE

TEST(SkinDefinitions, DefaultsFillWhatTheElementLacks)
{
    CParserFixture f;
    EXPECT_TRUE(f.Parse(Skin("<DEFINE><MY_TEXT base_type='TEXT' width='60' height='20'/>"
                             "<A2 base_type='B2' x='1'/><B2 base_type='TEXT' x='2' y='2'/></DEFINE>"
                             "<MY_TEXT width='80'/><A2/><MY_TEXT base_type='E'/>")));
    // The attributes nearest to the use win. A2 is based on B2, which is based on TEXT: x=1 comes
    // from A2 and hides the x=2 of B2, y=2 is filled in from B2, and base_type keeps A2's value.
    // The base_type='E' written on the third use is only an attribute: the definition still
    // decides that a TEXT is started. Expected attributes are listed by name, not in document
    // order.
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()),
              (Strings{"TEXT{base_type=TEXT,height=20,width=80}", "TEXT{base_type=B2,x=1,y=2}",
                       "TEXT{base_type=E,height=20,width=60}"}));
    EXPECT_EQ(f.recorder.events.back(), "/SKIN");
    EXPECT_EQ(std::count(f.recorder.events.begin(), f.recorder.events.end(), "/TEXT"), 3);
}

TEST(SkinDefinitions, DefaultsMayHoldVariablesResolvedWhereTheElementIsUsed)
{
    CParserFixture f;
    EXPECT_TRUE(
        f.Parse(Skin("<VARIABLE id='a' value='then'/><DEFINE><D base_type='E' v='$a$' w='$$b$'/></DEFINE>"
                     "<VARIABLE id='b' value='late' override='true'/><D/>")));
    // The variable b has no value yet when the DEFINE is read, so its reference has to survive
    // until D is used. In $$b$ the first dollar stays plain text and $b$ gives "late", hence
    // "$late".
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), Strings{"E{base_type=E,v=then,w=$late}"});
}

TEST(SkinDefinitions, RedefinitionAndErrors)
{
    CParserFixture f;
    // Each definition breaks one rule. D is defined again with an empty base_type, N has none, S
    // names itself, E is an element the parser reserves, and M is first valid and then redefined
    // without a base. M gets both the warning and the error, and its use starts nothing, so a
    // failed redefinition does not bring the earlier one back.
    EXPECT_FALSE(f.Parse(Skin("<DEFINE><D base_type='E' a='1'/><D base_type='' /><N a='1'/><S base_type='S'/>"
                              "<E base_type='A'/></DEFINE><D/><N/><S/>"
                              "<DEFINE><M base_type='E'/><M a='2'/></DEFINE><M/>")));
    EXPECT_EQ(f.Messages(kWarning), (Strings{"D: this element has already been defined. The new definition "
                                             "overrides the previous one.",
                                             "M: this element has already been defined. The new definition "
                                             "overrides the previous one."}));
    EXPECT_EQ(
        f.Messages(kError),
        (Strings{"N: invalid definition, the mandatory 'base_type' attribute is not defined",
                 "S: base_type cannot be the same as the defined element name.",
                 "E: you cannot redefine reserved elements. Please choose another name for your definition",
                 "M: invalid definition, the mandatory 'base_type' attribute is not defined"}));
    EXPECT_TRUE(WithoutRoot(f.recorder.Starts()).empty());
}

TEST(SkinDefinitions, UndefineWithdrawsNamesSilently)
{
    CParserFixture f;
    EXPECT_TRUE(
        f.Parse(Skin("<DEFINE><D base_type='E'/></DEFINE><D/><UNDEFINE><D/><NOTHING/></UNDEFINE><D/>")));
    // The first D is started as E; the second comes after the UNDEFINE and is an unknown tag.
    // Withdrawing NOTHING, which was never defined, adds no message: the one info is about the
    // second D.
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), Strings{"E{base_type=E}"});
    EXPECT_EQ(f.Messages(kInfo), Strings{"Skipping 'D': unknown tag"});
}

TEST(SkinDefinitions, AnElementEndsAsTheBaseItStartedAs)
{
    // Withdrawn, redefined or first defined inside the element: its end must close what its
    // start opened, and nothing else (an end handler without its start unbalances the builders).
    CParserFixture f;
    // The first D is withdrawn and the second is rebased to A while still open, yet both must
    // close with "/E". X is unknown when it starts, so it opens nothing, and the definition made
    // inside it must not lead to a "/B" at its end.
    EXPECT_TRUE(f.Parse(Skin("<DEFINE><D base_type='E'/></DEFINE>"
                             "<D><UNDEFINE><D/></UNDEFINE></D>"
                             "<DEFINE><D base_type='E'/></DEFINE>"
                             "<D><DEFINE><D base_type='A'/></DEFINE></D>"
                             "<X><DEFINE><X base_type='B'/></DEFINE></X>")));
    EXPECT_EQ(WithoutRoot(f.recorder.events),
              (Strings{"E{base_type=E}", "/E", "E{base_type=E}", "/E", "/SKIN"}));
}

TEST(SkinDefinitions, ALoopOfBaseTypesIsReportedAndEndsQuickly)
{
    CParserFixture f;
    EXPECT_FALSE(f.Parse(Skin("<DEFINE><X base_type='Y'/><Y base_type='X'/></DEFINE><X a='1'><E/></X><E/>")));
    EXPECT_EQ(f.Messages(kError).size(), 1u);
    EXPECT_NE(f.Messages(kError)[0].find("loop"), std::string::npos);
    // The looping element and its content are skipped; what follows is handled.
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), Strings{"E{}"});
    EXPECT_EQ(f.recorder.events.back(), "/SKIN");
}

TEST(SkinDefinitions, ALoopAroundATemplatesInnerContentSkipsOnlyTheBody)
{
    CParserFixture f;
    // X loops inside the body of W, so its own children A and B are dropped. The marker between
    // them still has to be honoured: the E given by the instance is handled, and so is C, which
    // stands outside X. The last E shows that the parser is back in step after the instance.
    EXPECT_FALSE(f.Parse(Skin("<DEFINE><X base_type='Y'/><Y base_type='X'/></DEFINE>"
                              "<TEMPLATE id='W'><X><A/><TEMPLATE_INNER_CONTENT/><B/></X><C/></TEMPLATE>"
                              "<W><E/></W><E/>")));
    EXPECT_EQ(f.Messages(kError).size(), 1u);
    EXPECT_EQ(WithoutRoot(f.recorder.events), (Strings{"E{}", "/E", "C{}", "/C", "E{}", "/E", "/SKIN"}));
}

TEST(SkinDefinitions, DefinitionsLastOnePass)
{
    CParserFixture f;
    EXPECT_TRUE(f.Parse(Skin("<DEFINE><D base_type='E'/></DEFINE>")));
    // The same parser is used again on purpose: D was defined in the first pass and is unknown in
    // the second, so both passes record nothing but their roots.
    EXPECT_TRUE(f.Parse(Skin("<D/>")));
    EXPECT_EQ(f.recorder.Starts(), (Strings{"SKIN{}", "SKIN{}"}));
}

// TEMPLATE

TEST(SkinTemplates, ParametersOverrideDefaultsAndReachTheBody)
{
    CParserFixture f;
    EXPECT_TRUE(f.Parse(Skin("<TEMPLATE id='T' a='1' b='2'><E a='$a$' b='$b$' c='$c$' d='$d$'/></TEMPLATE>"
                             "<T b='5' c='7'/><T/>")));
    // A parameter of the instance beats the default of the template, so b is 5 in the first use
    // and falls back to 2 in the second. A name that neither supplies keeps its text: $d$ in both,
    // and $c$ where the instance gives no c.
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), (Strings{"E{a=1,b=5,c=7,d=$d$}", "E{a=1,b=2,c=$c$,d=$d$}"}));
}

TEST(SkinTemplates, InnerContentGoesWhereTheMarkerStands)
{
    CParserFixture f;
    // The attribute and the E written on the marker itself are discarded; only the children of the
    // instance go there. Wrap without children leaves the place empty. Plain has no marker, so its
    // instance's B is handled after the body, beside A rather than inside it.
    EXPECT_TRUE(f.Parse(
        Skin("<TEMPLATE id='Wrap'><A><TEMPLATE_INNER_CONTENT x='ignored'><E/></TEMPLATE_INNER_CONTENT>"
             "</A><C/></TEMPLATE>"
             "<TEMPLATE id='Plain'><A/></TEMPLATE>"
             "<Wrap><B/></Wrap><Wrap/><Plain><B/></Plain>")));
    EXPECT_EQ(f.recorder.events, (Strings{"SKIN{}", "A{}", "B{}", "/B", "/A", "C{}", "/C", "A{}", "/A", "C{}",
                                          "/C", "A{}", "/A", "B{}", "/B", "/SKIN"}));
}

TEST(SkinTemplates, NestedTemplatesAndDuplicates)
{
    CParserFixture f;
    // The inner template takes its id from $n$, so "in" exists only once Outer has been
    // instantiated; the use of "in" must therefore follow it. The second Outer is refused and the
    // first stays in force, as the B shows where the refused body would give C.
    EXPECT_FALSE(
        f.Parse(Skin("<TEMPLATE id='Outer' n='in'><TEMPLATE id='$n$'><A><TEMPLATE_INNER_CONTENT/></A>"
                     "</TEMPLATE><B/></TEMPLATE>"
                     "<TEMPLATE id='Outer'><C/></TEMPLATE>"
                     "<Outer/><in><E/></in>")));
    EXPECT_EQ(f.Messages(kError), Strings{"'Outer': template already defined."});
    EXPECT_EQ(WithoutRoot(f.recorder.events), (Strings{"B{}", "/B", "A{}", "E{}", "/E", "/A", "/SKIN"}));
}

TEST(SkinTemplates, AMissingIdAndASecondInnerContentAreReported)
{
    CParserFixture f;
    EXPECT_FALSE(f.Parse(Skin("<TEMPLATE p='1'><A/></TEMPLATE><B/>")));
    EXPECT_EQ(f.Messages(kError), Strings{"id attribute missing in template definition."});
    EXPECT_EQ(WithoutRoot(f.recorder.events), (Strings{"B{}", "/B", "/SKIN"}));

    // Only the first inner content takes the instance's children; the second is an element.
    CParserFixture g;
    // Registering the marker's name as an ordinary element makes the second one visible in the
    // events; with no handler it would leave no trace there.
    g.recorder.Register(g.parser, {"TEMPLATE_INNER_CONTENT"});
    EXPECT_TRUE(g.Parse(Skin("<TEMPLATE id='W'><A><TEMPLATE_INNER_CONTENT/></A>"
                             "<TEMPLATE_INNER_CONTENT/><C/></TEMPLATE><W><E/></W>")));
    EXPECT_EQ(g.Messages(kWarning),
              Strings{"TEMPLATE_INNER_CONTENT: cannot be used multiple times within a TEMPLATE"});
    EXPECT_EQ(WithoutRoot(g.recorder.events), (Strings{"A{}", "E{}", "/E", "/A", "TEMPLATE_INNER_CONTENT{}",
                                                       "/TEMPLATE_INNER_CONTENT", "C{}", "/C", "/SKIN"}));
}

TEST(SkinTemplates, SelfInstantiationStopsAt128Instances)
{
    CParserFixture f;
    EXPECT_FALSE(f.Parse(Skin("<TEMPLATE id='T'><E/><T/></TEMPLATE><T/>")));
    EXPECT_EQ(f.Messages(kWarning),
              Strings{"Recursion detected: 'T has been recursively instantiated more than 128 times."});
    // One start for the root and one E for each of the 128 instances allowed.
    EXPECT_EQ(f.recorder.Starts().size(), 129u);
}

TEST(SkinTemplates, ABodyThatDoublesItselfStaysWithinTheReplayBudget)
{
    CParserFixture f;
    // The depth limit alone cannot stop this body, because each instance starts two more and the
    // number of instances doubles at every level. The budget on replayed elements ends it, and the
    // root is still closed afterwards. The 5,001 starts allowed below are the 5,000 of the budget
    // and the root.
    f.parser.SetReplayBudget(5000);
    EXPECT_FALSE(f.Parse(Skin("<TEMPLATE id='T'><E/><T/><T/></TEMPLATE><T/>")));
    const Strings errors = f.Messages(kError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("too many elements replayed"), std::string::npos);
    EXPECT_LE(f.recorder.Starts().size(), 5001u);
    EXPECT_EQ(f.recorder.events.back(), "/SKIN");
}

TEST(SkinTemplates, UnloadingIsRefusedFromInsideTheTemplate)
{
    CParserFixture f;
    // T is used twice before the outer TEMPLATE_UNLOAD, so the directive in its body is refused
    // twice and both instances still produce their E. Once unloaded from outside, T is an unknown
    // tag. Unloading "none", a template that does not exist, is accepted without a message.
    EXPECT_TRUE(f.Parse(Skin("<TEMPLATE id='T'><E/><TEMPLATE_UNLOAD template_id='T'/></TEMPLATE><T/><T/>"
                             "<TEMPLATE_UNLOAD template_id='T'/><T/><TEMPLATE_UNLOAD template_id='none'/>")));
    EXPECT_EQ(f.Messages(kWarning).size(), 2u);
    EXPECT_EQ(f.Messages(kWarning)[0],
              "Line 1:'T: TEMPLATE_UNLOAD directive ignored. Cannot undefine a template from within itself.");
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), (Strings{"E{}", "E{}"}));
    EXPECT_EQ(f.Messages(kInfo), Strings{"Skipping 'T': unknown tag"});
}

TEST(SkinTemplates, HandlersSeeTheInstantiatingElementAsTheCurrentElement)
{
    CParserFixture f;
    std::string current;
    f.recorder.onStart = [&](const std::string& name, const Orlo::Containers::IConstNamedAttributes&) {
        if (name == "E")
            current = f.parser.GetCurrentElementName();
    };
    EXPECT_TRUE(f.Parse(Skin("<TEMPLATE id='T'><E/></TEMPLATE><T/>")));
    EXPECT_EQ(current, "T");
}

TEST(SkinTemplates, TemplatesAndDefinitionsCombine)
{
    CParserFixture f;
    EXPECT_TRUE(f.Parse(Skin("<TEMPLATE id='T' p='d'><E p='$p$'/></TEMPLATE>"
                             "<DEFINE><D base_type='T' p='def'/></DEFINE><D/><D p='own'/>")));
    // Three layers meet here: the p='def' of the definition reaches the template as a parameter
    // and hides its default 'd', and the p='own' of the element hides the definition's value in
    // turn.
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), (Strings{"E{p=def}", "E{p=own}"}));
}

// REPEAT

TEST(SkinRepeat, IteratesOverCountsAndIndexLists)
{
    struct Case
    {
        const char* attributes;
        Strings expected;
    };
    // The sequence number counts from 0 whatever start is, so start='10' gives 10:0 to 12:2. The
    // count may be a formula. Each semicolon of a list separates two entries, so "a;;b" has an
    // empty one in the middle and "a;" one at the end. Zero and negative counts run nothing and
    // are no failure.
    const Case kCases[] = {
        {"count='3' start='10'", {"E{v=10:0}", "E{v=11:1}", "E{v=12:2}"}},
        {"count='1+1'", {"E{v=0:0}", "E{v=1:1}"}},
        {"index_list='a;;b'", {"E{v=a:0}", "E{v=:1}", "E{v=b:2}"}},
        {"index_list='a;'", {"E{v=a:0}", "E{v=:1}"}},
        {"count='0'", {}},
        {"count='-3'", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.attributes);
        CParserFixture f;
        EXPECT_TRUE(f.Parse(Skin(std::string("<REPEAT ") + c.attributes +
                                 "><E v='$index$:$index_seq_number$'/>"
                                 "</REPEAT>")));
        EXPECT_EQ(WithoutRoot(f.recorder.Starts()), c.expected);
    }
}

TEST(SkinRepeat, IndexNamesNestingAndLocalVariables)
{
    CParserFixture f;
    // The sequence number takes its name from index_name, as in $k_seq_number$, which keeps nested
    // loops apart. The LOCAL_VARIABLE is set afresh in each outer iteration, 0 and then 1, is seen
    // in the inner loop, and is gone after the REPEAT, so C keeps the text $L$.
    EXPECT_TRUE(
        f.Parse(Skin("<REPEAT count='2' index_name='i'><LOCAL_VARIABLE id='L' value='$i$'/>"
                     "<REPEAT count='2' index_name='k'><E v='$i$$k$' s='$k_seq_number$' l='$L$'/></REPEAT>"
                     "</REPEAT><C l='$L$'/>")));
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), (Strings{"E{l=0,s=0,v=00}", "E{l=0,s=1,v=01}",
                                                         "E{l=1,s=0,v=10}", "E{l=1,s=1,v=11}", "C{l=$L$}"}));
}

TEST(SkinRepeat, WarningsAndFailures)
{
    CParserFixture f;
    f.parser.SetMaxRepeatCount(3);
    // The list has four entries and the limit is 3, so w is cut off, and the count='2' beside it
    // is ignored. Going over the limit is a warning and the iterations within it still run; a
    // count that is no formula is an error and its body does not run at all.
    EXPECT_FALSE(f.Parse(Skin("<REPEAT count='2' index_list='x;y;z;w'><E v='$index$'/></REPEAT>"
                              "<REPEAT count='1000000000'><A/></REPEAT>"
                              "<REPEAT count='oops'><B/></REPEAT>")));
    const std::string limit = "REPEAT: more than 3 iterations asked for; only the first 3 run";
    EXPECT_EQ(f.Messages(kWarning), (Strings{"REPEAT: index_list attribute overrides count attribute", limit, limit}));
    EXPECT_EQ(f.Messages(kError), Strings{"Line 1:'oops' is an invalid formula."});
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), (Strings{"E{v=x}", "E{v=y}", "E{v=z}", "A{}", "A{}", "A{}"}));
}

TEST(SkinRepeat, IterationsOfEmptyBodiesCountAgainstTheReplayBudget)
{
    // Nested REPEATs multiply their counts; empty bodies replay no element to stop them.
    CParserFixture f;
    // The limit of 1,000 on a single REPEAT lets both loops through, yet together they ask for
    // 1,000 x 1,000 iterations. Since the inner body is empty, the budget has to be charged for
    // iterations too, or nothing would end the loop. The A after it must still be handled.
    f.parser.SetMaxRepeatCount(1000);
    f.parser.SetReplayBudget(5000);
    EXPECT_FALSE(f.Parse(Skin("<REPEAT count='1000'><REPEAT count='1000'></REPEAT></REPEAT><A/>")));
    const Strings errors = f.Messages(kError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("too many elements replayed"), std::string::npos);
    EXPECT_LE(f.parser.GetReplayedCount(), 5001);
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), Strings{"A{}"});
}

// The elements a pass hands to their handlers come out of the skin's element budget, whatever
// brought them in; the directives themselves are free. Past the budget an element is skipped with
// its content, once said, the pass fails, and no REPEAT or template replays any more.
TEST(SkinElementBudget, ElementsPastTheBudgetAreSkippedWithTheirContent)
{
    CParserFixture f;
    CSkinElementAccount account;
    auto budget = std::make_shared<CSkinElementBudget>(5);
    account.Open(budget);
    f.parser.SetElementAccount(&account);
    // The five elements allowed are the root, the two E of the REPEAT, the A that D stands for and
    // the B of T. C would be the sixth: it is skipped together with its E. The A, REPEAT and T
    // after it yield nothing either, and the refusal is reported once. The million iterations must
    // not run, which the small replayed count below confirms.
    EXPECT_FALSE(f.Parse(Skin("<VARIABLE id='V' value='1'/><DEFINE><D base_type='A'/></DEFINE>"
                              "<TEMPLATE id='T'><B/></TEMPLATE><REPEAT count='2'><E i='$index$'/></REPEAT>"
                              "<D/><T/><C><E/></C><A/><REPEAT count='1000000'><E/></REPEAT><T/>")));
    EXPECT_EQ(WithoutRoot(f.recorder.events), (Strings{"E{i=0}", "/E", "E{i=1}", "/E", "A{base_type=A}", "/A",
                                                        "B{}", "/B", "/SKIN"}));
    const Strings errors = f.Messages(kError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "C: the skin has more than 5 elements (with what its includes, repeats, templates and "
                         "nested skins make); not loaded");
    EXPECT_EQ(budget->GetUsed(CSkinElementBudget::kSecondPass), 5);
    EXPECT_LE(f.parser.GetReplayedCount(), 10);

    // What the account held goes back when it closes; a load of the whole skin tells a refusal
    // itself, so its parts say nothing.
    account.Close();
    EXPECT_EQ(budget->GetUsed(CSkinElementBudget::kSecondPass), 0);
    CParserFixture quiet;
    // The root uses up the only element allowed, so E is refused. With the whole skin loading the
    // parser logs no error, and the refusal shows in the failed parse and in WasRefused().
    auto whole = std::make_shared<CSkinElementBudget>(1);
    whole->SetWholeSkinLoading(true);
    account.Open(whole);
    quiet.parser.SetElementAccount(&account);
    EXPECT_FALSE(quiet.Parse(Skin("<E/>")));
    EXPECT_TRUE(quiet.Messages(kError).empty());
    EXPECT_TRUE(whole->WasRefused());
}

// A formula is parsed and evaluated, a list walked entry by entry: an element takes its formulas'
// bytes and its lists' entries of the budget besides itself (directives only those).
TEST(SkinElementBudget, FormulasAndListsTakeTheirLength)
{
    // Starts with one byte and grows by two, so it ends at 65,537 bytes, the first odd length past
    // 64 KB. Divided by 32 that is 2,048, and with the element itself a curve costs 2,049.
    std::string formula = "x";
    while (formula.size() < 64 * 1024)
        formula += "+x";
    std::string list = "a0";
    for (int i = 1; i < 1024; ++i)
        list += ";a" + std::to_string(i);
    // Builds a formula of 65 bytes whose value is 0, so a REPEAT that uses it as its count pays 65
    // / 32 = 2 and never runs its body. In the nested case the inner count is read once in each of
    // the two outer iterations, which makes 4.
    std::string zero = "0";
    while (zero.size() < 65)
        zero += "*1";
    // The cost leaves out the root, which the check below adds as 1. Formulas cost a unit for each
    // full 32 bytes and lists one for each full 8 semicolons: 65 bytes add 2, and 1,024 entries
    // add 1023 / 8 = 127. An attribute called "formulas" is not charged as a formula. Directives
    // pay only these extras, so a short one costs 0.
    struct Case
    {
        std::string element;
        int64_t cost;
    };
    const Case cases[] = {
        {"<E formula='x*x'/>", 1},
        {"<E formula='" + formula + "'/>", 1 + int64_t(formula.size()) / 32},
        {"<E y_formula='" + formula.substr(0, 65) + "'/>", 3},
        {"<E formulas='" + formula.substr(0, 65) + "'/>", 1},
        {"<E ids='" + list + "'/>", 1 + 1023 / 8},
        {"<E text='a;b' formula='a;b;c;d;e;f;g;h;i'/>", 2},
        {"<VARIABLE id='v' formula='" + std::string(64, '1') + "'/>", 2},
        {"<REPEAT count='1' index_list='" + list + "'/>", 127},
        {"<VARIABLE id='v' formula='1'/>", 0},
        // A formula where a number is read, at each read.
        {"<REPEAT count='" + zero + "'><E/></REPEAT>", 2},
        {"<REPEAT count='2'><REPEAT count='" + zero + "'><E/></REPEAT></REPEAT>", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element.substr(0, 40));
        CParserFixture f;
        CSkinElementAccount account;
        auto budget = std::make_shared<CSkinElementBudget>(100000);
        account.Open(budget);
        f.parser.SetElementAccount(&account);
        EXPECT_TRUE(f.Parse(Skin(c.element))) << testing::PrintToString(f.Messages(kError));
        EXPECT_EQ(budget->GetUsed(CSkinElementBudget::kSecondPass), 1 + c.cost);
    }

    // Sixty long formulas under the default budget: those past it are not handed on, once said.
    CParserFixture f;
    CSkinElementAccount account;
    auto budget = std::make_shared<CSkinElementBudget>(CSkinElementBudget::kDefaultLimit);
    account.Open(budget);
    f.parser.SetElementAccount(&account);
    std::string curves;
    for (int i = 0; i < 60; ++i)
        curves += "<C formula='" + formula + "'/>";
    // The root and four curves use 1 + 4 x 2,049 = 8,197. A fifth would reach 10,246, past the
    // 10,000 of the default limit, so it and the rest are refused with a single message.
    EXPECT_FALSE(f.Parse(Skin(curves)));
    // The root and four curves of 2,049 elements each.
    EXPECT_EQ(f.recorder.Starts().size(), 5u);
    const Strings errors = f.Messages(kError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].find("C: the skin has more than 10000 elements"), 0u) << errors[0];
}

TEST(SkinRepeat, TemplatesInsideTheBodyPauseAndResume)
{
    CParserFixture f;
    // The REPEAT index reaches the body of W as its parameter i. At the marker the instance pauses
    // while the E from the document is handled, then resumes to close A. The second iteration must
    // give the same order, so the pause may not disturb the REPEAT around it.
    EXPECT_TRUE(f.Parse(Skin("<TEMPLATE id='W'><A i='$i$'><TEMPLATE_INNER_CONTENT/></A></TEMPLATE>"
                             "<REPEAT count='2'><W i='$index$'><E/></W></REPEAT>")));
    EXPECT_EQ(WithoutRoot(f.recorder.events),
              (Strings{"A{i=0}", "E{}", "/E", "/A", "A{i=1}", "E{}", "/E", "/A", "/SKIN"}));
}

// Content recording

TEST(SkinRecording, ChildrenAreRecordedAfterExpansionAndReplayedLater)
{
    CParserFixture f;
    std::unique_ptr<IParsedTemplate> recorded;
    int opaque = 0;
    void* returned = nullptr;
    // Recording is opened in the start handler of C and closed in its end handler, so it takes
    // just the children of C. The pointer given to BeginRecording comes back through EndRecording,
    // and the recorded content then belongs to the caller, here the unique_ptr.
    f.recorder.onStart = [&](const std::string& name, const Orlo::Containers::IConstNamedAttributes&) {
        if (name == "C")
            f.parser.BeginRecording(&opaque);
    };
    f.recorder.onEnd = [&](const std::string& name) {
        if (name == "C")
            recorded.reset(f.parser.EndRecording(&returned));
    };
    EXPECT_TRUE(
        f.Parse(Skin("<VARIABLE id='v' value='1'/><C><E v='$v$'><VARIABLE id='w' value='2'/></E></C>")));
    EXPECT_EQ(returned, &opaque);
    ASSERT_NE(recorded, nullptr);
    const auto* root = dynamic_cast<const CTemplateRootNode*>(recorded.get());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "RecordedContent");
    ASSERT_EQ(root->GetChildCount(), 1);
    EXPECT_STREQ(root->GetChild(0)->GetName(), "E");
    // The variable was replaced while recording, so the stored E holds "1" and does not need v
    // when it is replayed elsewhere.
    EXPECT_STREQ(root->GetChild(0)->GetAttributes().GetValue("v"), "1");
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), Strings{"C{}"});

    // Replayed into another parser, the recorded VARIABLE runs there.
    CParserFixture replay;
    Orlo::Containers::CNamedAttributes none;
    // The instance runs against the parser it is given, not the one that recorded it: events and
    // the variable w appear in the replay fixture, while the first recorder saw only C.
    std::unique_ptr<IParsedTemplateInstance> instance(recorded->Instantiate(none, &replay.parser));
    EXPECT_TRUE(instance->Run());
    EXPECT_EQ(replay.recorder.events, (Strings{"E{v=1}", "/E"}));
    EXPECT_STREQ(replay.parser.GetVariable("w"), "2");
    instance.reset();
    EXPECT_EQ(f.parser.EndRecording(nullptr), nullptr);
}

TEST(SkinRecording, APassThatEndsInsideTemplatesAndRecordingsLeavesNothingBehind)
{
    CParserFixture f;
    f.recorder.onStart = [&](const std::string& name, const Orlo::Containers::IConstNamedAttributes&) {
        if (name == "C")
            f.parser.BeginRecording(nullptr);
    };
    // Broken inside a paused template instance, a content recording, a REPEAT and a TEMPLATE.
    EXPECT_FALSE(
        f.Parse(Skin("<TEMPLATE id='W'><A><TEMPLATE_INNER_CONTENT/></A></TEMPLATE>"
                     "<W><LOCAL_VARIABLE id='L' value='1'/><C><E/><REPEAT count='2'><TEMPLATE id='X'><B>"
                     "</oops>")));
    f.recorder.events.clear();
    // Without this the C of the second pass would open a recording of its own. What the broken
    // pass left open must be gone: L is not resolved, W and X are unknown tags, C is started
    // inside a working REPEAT, and there is no recording to end.
    f.recorder.onStart = nullptr;
    EXPECT_TRUE(f.Parse(Skin("<E l='$L$'/><W/><X/><REPEAT count='1'><C/></REPEAT>")));
    EXPECT_EQ(f.recorder.events, (Strings{"SKIN{}", "E{l=$L$}", "/E", "C{}", "/C", "/SKIN"}));
    EXPECT_EQ(f.parser.EndRecording(nullptr), nullptr);
}

TEST(SkinRecording, ExpandTextUsesTheInnermostTemplateScope)
{
    CParserFixture f;
    std::string expanded;
    f.recorder.onStart = [&](const std::string& name, const Orlo::Containers::IConstNamedAttributes&) {
        if (name == "E") {
            // ExpandText allocates the result with new[], so the handler copies it and releases it
            // with delete[]. The scope is that of Inner: its parameter p, the REPEAT index and the
            // global v are found, but q belongs to Outer, which only instantiates Inner, and stays
            // as written.
            char* text = nullptr;
            f.parser.ExpandText("$p$/$index$/$v$/$q$", &text);
            expanded = text;
            delete[] text;
        }
    };
    EXPECT_TRUE(f.Parse(Skin("<VARIABLE id='v' value='V'/><TEMPLATE id='Outer' q='Q'><Inner/></TEMPLATE>"
                             "<TEMPLATE id='Inner' p='P'><REPEAT count='1' start='4'><E/></REPEAT></TEMPLATE>"
                             "<Outer/>")));
    EXPECT_EQ(expanded, "P/4/V/$q$");
}

// INCLUDE and files

TEST(SkinIncludes, IncludedFilesShareTheContextAndNameThemselves)
{
    CTempFolder folder;
    folder.MakeFolder("parts");
    // $_DIR_$ names the folder of the file being read, with a slash at the end, and has to return
    // to the folder of main.xml after the include. V and D are set in the included file, even
    // inside its E, and used afterwards by the including one.
    folder.MakeFile("main.xml", "<SKIN><INCLUDE file='parts/inc.xml'/><E d='$_DIR_$' v='$V$'/><D/></SKIN>");
    folder.MakeFile("parts/inc.xml", "<E d='$_DIR_$' f='$_FILE_$'><VARIABLE id='V' value='v'/>"
                                     "<DEFINE><D base_type='A'/></DEFINE></E>");
    CParserFixture f;
    EXPECT_TRUE(f.parser.ParseFile((folder / "main.xml").c_str()));
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()),
              (Strings{"E{d=" + folder / "parts/" + ",f=" + folder / "parts/inc.xml" + "}",
                       "E{d=" + folder.Path() + "/,v=v}", "A{base_type=A}"}));
}

TEST(SkinIncludes, OnlyFilesInsideTheSkinsFolderAreIncluded)
{
    CTempFolder folder;
    folder.MakeFolder("skin/parts");
    folder.MakeFolder("outside");
    folder.MakeFile("outside/secret.xml", "<Secret/>");
    folder.MakeFile("skin/parts/inc.xml", "<E/>");
    // Through this link the path "link/secret.xml" looks as if it were inside the skin folder
    // while the file lies outside. Paths must therefore be judged by where they lead. The other
    // refused forms are a path with ".." and an absolute one, which makes three errors, one for
    // each.
    std::filesystem::create_directory_symlink(folder / "outside", folder / "skin/link");
    folder.MakeFile("skin/main.xml",
                    "<SKIN><INCLUDE file='parts/inc.xml'/><INCLUDE file='../outside/secret.xml'/>"
                    "<INCLUDE_ONCE file='" +
                        folder / "outside/secret.xml" + "'/><INCLUDE file='link/secret.xml'/></SKIN>");
    CParserFixture f;
    EXPECT_FALSE(f.parser.ParseFile((folder / "skin/main.xml").c_str()));
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), Strings{"E{}"});
    EXPECT_EQ(f.Messages(kError).size(), 3u) << testing::PrintToString(f.Messages(kError));
}

TEST(SkinIncludes, MissingFilesAndIncludeOnce)
{
    CTempFolder folder;
    folder.MakeFile("part.xml", "<E/>");
    // "part.xml" and "./part.xml" count as the same file, so the three INCLUDE_ONCE that use them
    // give a single E. The second E comes from "PART.xml".
    folder.MakeFile("main.xml", "<SKIN><INCLUDE file='none.xml' ignore_missing='true'/>"
                                "<INCLUDE_ONCE file='part.xml'/><INCLUDE_ONCE file='./part.xml'/>"
                                "<INCLUDE_ONCE file='part.xml'/><INCLUDE_ONCE file='PART.xml'/>"
                                "<INCLUDE file='none.xml' ignore_missing='1'/></SKIN>");
    CParserFixture f;
    EXPECT_FALSE(f.parser.ParseFile((folder / "main.xml").c_str()));
    EXPECT_EQ(f.Messages(kError), Strings{folder / "none.xml: file does not exist"});
    // Another letter case is another file to INCLUDE_ONCE, found on disk with an info.
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), (Strings{"E{}", "E{}"}));
    EXPECT_EQ(f.Messages(kInfo), Strings{"'" + folder / "PART.xml" + "' found as '" + folder / "part.xml" +
                                         "' (letter case differs)"});
}

TEST(SkinIncludes, ABrokenIncludedFileLeavesTheIncludingDocumentAsItWas)
{
    struct Case
    {
        const char* included;
    };
    // Each text stops with something open: a definition block, a withdrawal block, a template
    // being recorded, a REPEAT body, or a paused instance that holds a local variable.
    constexpr Case kCases[] = {
        {"<DEFINE><X base_type='E'>"},
        {"<UNDEFINE><X>"},
        {"<TEMPLATE id='Half'><B>"},
        {"<REPEAT count='2'><B>"},
        {"<W><LOCAL_VARIABLE id='L' value='1'/><B>"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.included);
        CTempFolder folder;
        folder.MakeFile("broken.xml", c.included);
        folder.MakeFile("main.xml", "<SKIN><TEMPLATE id='W'><A><TEMPLATE_INNER_CONTENT/></A></TEMPLATE>"
                                    "<INCLUDE file='broken.xml'/><C l='$L$'/><Half/></SKIN>");
        CParserFixture f;
        EXPECT_FALSE(f.parser.ParseFile((folder / "main.xml").c_str()));
        const Strings& events = f.recorder.events;
        // The comparison begins at C because a broken file may already have produced events, such
        // as the A of W. If a block stayed open, C would be taken as part of it and not be
        // started. $L$ stays unresolved since the scope of the broken instance is closed, and the
        // unfinished template Half gives no event.
        const auto c_start = std::find(events.begin(), events.end(), "C{l=$L$}");
        ASSERT_NE(c_start, events.end());
        EXPECT_EQ(Strings(c_start, events.end()), (Strings{"C{l=$L$}", "/C", "/SKIN"}));
    }
}

TEST(SkinIncludes, IncludeCyclesAreRefused)
{
    CTempFolder folder;
    folder.MakeFile("self.xml", "<SKIN><E/><INCLUDE file='self.xml'/></SKIN>");
    folder.MakeFile("a.xml", "<SKIN><INCLUDE file='b.xml'/></SKIN>");
    // Closes the loop in two ways: $_FILE_$ makes b.xml include itself, and the second INCLUDE
    // goes back to a.xml, which is still being read.
    folder.MakeFile("b.xml", "<E><INCLUDE file='$_FILE_$'/><INCLUDE file='a.xml'/></E>");
    for (const char* file : {"self.xml", "a.xml"}) {
        SCOPED_TRACE(file);
        CParserFixture f;
        EXPECT_FALSE(f.parser.ParseFile((folder / file).c_str()));
        const Strings errors = f.Messages(kError);
        ASSERT_FALSE(errors.empty());
        for (const auto& error : errors)
            EXPECT_NE(error.find("include cycle"), std::string::npos) << error;
    }
}

TEST(SkinIncludes, ContentIncludesAreBoundedToo)
{
    CParserFixture f;
    // The content includes itself through a variable, so no file name repeats that could show a
    // cycle. The depth of nesting ends it, with one error, and the E after the INCLUDE is still
    // handled.
    f.parser.SetVariable("X", "<INCLUDE content='$X$'/>");
    EXPECT_FALSE(f.Parse(Skin("<INCLUDE content='$X$'/><E/>")));
    EXPECT_EQ(f.Messages(kError), Strings{"INCLUDE: included contents are nested too deeply"});
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), Strings{"E{}"});
}

TEST(SkinIncludes, WindowsPathsUseBackslashesButNotDrives)
{
    CTempFolder folder;
    folder.MakeFolder("Parts");
    folder.MakeFile("Parts/Inc.xml", "<E/>");
    CParserFixture f;
    f.parser.SetBaseFolder(folder.Path().c_str());
    // The skin comes from a string, so relative paths start at the base folder set above. The
    // first path needs its backslash read as a separator and also differs from "Parts/Inc.xml" in
    // letter case. The second appears in the error with forward slashes, so the conversion comes
    // before the folder check.
    EXPECT_FALSE(f.Parse(Skin("<INCLUDE file='parts\\inc.xml'/><INCLUDE file='C:\\parts\\inc.xml'/>")));
    EXPECT_EQ(WithoutRoot(f.recorder.Starts()), Strings{"E{}"});
    // A drive path names no file inside the skin's folder.
    EXPECT_EQ(f.Messages(kError),
              Strings{"INCLUDE: 'C:/parts/inc.xml' lies outside the skin's folder; not read"});
}

TEST(SkinFiles, FileAttributesTryTheirCandidatesInOrder)
{
    CTempFolder folder;
    folder.MakeFile("knob.png");
    folder.MakeFile("knob_mask.png");
    CParserFixture f;
    f.parser.SetBaseFolder(folder.Path().c_str());
    Orlo::Containers::CNamedAttributes attributes;
    attributes.SetValue("image", "knob.png");
    // Takes over the returned array and frees it, and turns a null answer into a text that can be
    // compared.
    auto text = [](char* path) {
        std::unique_ptr<char[]> owned(path);
        return owned ? std::string(owned.get()) : std::string("(null)");
    };
    // There is no image_hover attribute, so the name is derived from image by putting the suffix
    // before the extension: knob.png gives knob_hover.png. That file does not exist, so
    // GetFileAttribute makes no existence test. With a null file suffix nothing is derived and the
    // answer is null.
    EXPECT_EQ(text(f.parser.GetFileAttribute(attributes, "image", "_hover", "_hover")),
              folder / "knob_hover.png");
    EXPECT_EQ(text(f.parser.GetFileAttribute(attributes, "image", "_hover", nullptr)), "(null)");
    // Unlike GetFileAttribute, this one looks on disk: knob_hover.png is not there, so it falls
    // back to knob.png. With the "_mask" suffix the same fallback ends at knob_mask.png, until an
    // explicit image_hover_mask attribute takes precedence.
    EXPECT_EQ(text(f.parser.FindFileAttribute(attributes, {"image", "_hover"})), folder / "knob.png");
    EXPECT_EQ(text(f.parser.FindFileAttributeWithSuffixes(attributes, {"image", "_hover"}, {"_mask"})),
              folder / "knob_mask.png");
    attributes.SetValue("image_hover_mask", "given.png");
    EXPECT_EQ(text(f.parser.FindFileAttributeWithSuffixes(attributes, {"image", "_hover"}, {"_mask"})),
              folder / "given.png"); // as written, without existence test

    Orlo::Containers::CNamedAttributes missing;
    missing.SetValue("image", "none.png");
    EXPECT_EQ(text(f.parser.FindFileAttribute(missing, {"image", "_hover"})), "(null)");
    // A path too long to name a file is named as written and looked for nowhere.
    const std::string tooLong = "./" + std::string(size_t(1) << 20, 'x') + ".png";
    missing.SetValue("image", tooLong.c_str());
    EXPECT_EQ(text(f.parser.FindFileAttributeWithSuffixes(missing, {"image", "_hover"}, {"_mask"})), "(null)");
    EXPECT_EQ(text(f.parser.GetFileAttribute(missing, "image", "", nullptr)), tooLong);

    // Answers are cached for the parser's life.
    EXPECT_FALSE(f.parser.FileExists((folder / "late.png").c_str()));
    folder.MakeFile("late.png");
    EXPECT_FALSE(f.parser.FileExists((folder / "late.png").c_str()));
    CParserFixture fresh;
    EXPECT_TRUE(fresh.parser.FileExists((folder / "late.png").c_str()));
    // A folder is not a file, and neither is an empty name.
    EXPECT_FALSE(fresh.parser.FileExists(folder.Path().c_str()));
    EXPECT_FALSE(fresh.parser.FileExists(""));
}

namespace {

// The bytes looking for count names that are not there, in a folder of count files, allocates
// (a listing of the folder allocates its names).
uint64_t MissingNamesBytes(int count)
{
    CTempFolder folder;
    for (int i = 0; i < count; ++i)
        folder.MakeFile("file" + std::to_string(i) + ".png");
    CParserFixture f;
    // Created after the files and the fixture, so that only the lookups are counted. With one
    // listing the bytes grow with count; a listing for each name would grow with its square, for
    // 250 names in a folder of 250 files 62,500 listed names.
    const Orlo::Test::CAllocationGuard guard;
    for (int i = 0; i < count; ++i)
        EXPECT_FALSE(f.parser.FileExists((folder / ("missing" + std::to_string(i) + ".png")).c_str()));
    // Another letter case is still found in a folder listed before.
    EXPECT_TRUE(f.parser.FileExists((folder / "FILE0.PNG").c_str()));
    return uint64_t(guard.GetAllocatedBytes());
}

} // namespace

// Each missing name listed its folder again: 5,000 cursors naming missing files in a folder of
// 2,000 entries took a load 7-25 s.
TEST(SkinFiles, AFolderIsListedOnceForManyMissingNames)
{
    double ratio = 0;
    EXPECT_TRUE(Orlo::Tests::GrowsLinearly(MissingNamesBytes, 250, &ratio)) << ratio;
}

// Build-time scripts

namespace {

struct SScriptCalls
{
    std::vector<std::string> calls;
};
// Global because the engine is made through a plain function pointer and the test never holds it.
// The record also outlives the engine, so its shutdown can be checked after the pass.
SScriptCalls g_script;

// Stands in for a script engine: notes each call in order, lets every step succeed except the
// evaluation of "bad", and answers an expression with the same text between angle brackets, so a
// test can see which text reached it.
class CFakeScriptEngine final : public IBuildTimeScriptEngine
{
public:
    bool Init(Orlo::Core::IMessageLog*, bool, bool) override { return Call("init"); }
    bool AddScriptFile(const char* path, Orlo::Core::IMessageLog*) override
    {
        return Call("add " + std::string(path));
    }
    bool BuildModule(Orlo::Core::IMessageLog*) override { return Call("build"); }
    bool EvaluateString(const char* expression, char** result, Orlo::Core::IMessageLog* log) override
    {
        Call("eval " + std::string(expression));
        // The failing path logs a message of kind 0, which the test reads back as an error, and
        // leaves the result null so that there is nothing to free.
        if (std::string(expression) == "bad") {
            log->Log(0, "script failed", 0);
            *result = nullptr;
            return false;
        }
        const std::string value = "<" + std::string(expression) + ">";
        *result = new char[value.size() + 1];
        // Copies one character more than the size, so the terminating zero goes along. The array
        // is handed to the caller and not freed here.
        std::copy(value.c_str(), value.c_str() + value.size() + 1, *result);
        return true;
    }
    void Shutdown() override { Call("shutdown"); }

private:
    static bool Call(const std::string& what)
    {
        g_script.calls.push_back(what);
        return true;
    }
};

std::unique_ptr<IBuildTimeScriptEngine> CreateFakeEngine()
{
    return std::make_unique<CFakeScriptEngine>();
}

// The engine creator and the permission to run scripts are set by free functions and not on a
// parser, so they would carry over into later tests. The constructor starts with an empty call
// record and installs the fake; the destructor removes it and allows scripts again, also when a
// test turned them off.
class CScriptEngineScope
{
public:
    CScriptEngineScope()
    {
        g_script.calls.clear();
        SetBuildTimeScriptEngineCreator(&CreateFakeEngine);
    }
    ~CScriptEngineScope()
    {
        SetBuildTimeScriptEngineCreator(nullptr);
        SetBuildTimeScriptsAllowed(true);
    }
};

} // namespace

TEST(SkinBuildTimeScripts, ScriptVariablesRunInTheEngineOfThePass)
{
    CScriptEngineScope scope;
    CParserFixture f;
    f.parser.SetRootElementName("SKIN");
    f.parser.SetBaseFolder("/skins");
    EXPECT_FALSE(f.Parse("<SKIN build_time_script_include='lib/x.as'><VARIABLE id='S' script='1+$n$'/>"
                         "<E v='$S$'/><VARIABLE id='S' script='bad' override='1'/><E v='$S$'/></SKIN>"));
    // The engine is started, given the included script by its full path under the base folder, and
    // built before the first evaluation, and it is shut down at the end of the pass. The failed
    // "bad" script leaves S with its earlier value, so both E show the same text, but the pass
    // fails.
    EXPECT_EQ(g_script.calls,
              (Strings{"init", "add /skins/lib/x.as", "build", "eval 1+$n$", "eval bad", "shutdown"}));
    EXPECT_EQ(f.recorder.Starts(),
              (Strings{"SKIN{build_time_script_include=lib/x.as}", "E{v=<1+$n$>}", "E{v=<1+$n$>}"}));
    EXPECT_EQ(f.Messages(kError), Strings{"script failed"});
}

TEST(SkinBuildTimeScripts, RefusedOrMissingEnginesRunNothing)
{
    {
        CScriptEngineScope scope;
        // The engine is installed but not allowed, so it must not even be initialised: the call
        // record stays empty. The script variable is an error, and one warning is logged besides.
        SetBuildTimeScriptsAllowed(false);
        CParserFixture f;
        f.parser.SetRootElementName("SKIN");
        EXPECT_FALSE(f.Parse("<SKIN build_time_script_include='x.as'><VARIABLE id='S' script='1'/></SKIN>"));
        EXPECT_TRUE(g_script.calls.empty());
        EXPECT_EQ(f.Messages(kError), Strings{"S: build-time scripts are disabled"});
        EXPECT_EQ(f.Messages(kWarning).size(), 1u);
    }
    // The block above has ended and restored the defaults, so scripts are allowed here but no
    // engine can be created, and the error is a different one.
    CParserFixture f;
    f.parser.SetRootElementName("SKIN");
    EXPECT_FALSE(f.Parse("<SKIN build_time_script_include='x.as'><VARIABLE id='S' script='1'/></SKIN>"));
    EXPECT_EQ(f.Messages(kError), Strings{"S: no build-time script engine to run the script"});
}
