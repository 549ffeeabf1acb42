/*
 * Feeds small skin documents to CSkinParser and checks the return value, the logged messages and
 * the events that reach the handlers. Most tests go through a CParserFixture, whose recorder turns
 * each handled element into text such as E{v=2} or /E, with attributes in name order rather than
 * document order. Its callbacks run while the pass is still going on, which is how the tests look
 * at state that is gone once parsing returns. Variables and contexts do not leak between tests,
 * because each fixture has its own parser.
 */
#include "appengine/skin/skin_parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "system/special_folders.h"
#include "tests/appengine/skin/parser_test_support.h"

using namespace Orlo::AppEngine;
using SkinTest::CParserFixture;
using Strings = std::vector<std::string>;

namespace {

using SkinTest::kError;
using SkinTest::kInfo;
using SkinTest::kWarning;

// Makes ownership visible: each destroyed command adds one to a counter that belongs to the test.
class CCountedCommand final : public CSkinParser::StartCommand
{
public:
    explicit CCountedCommand(int& deleted) : m_deleted(deleted) {}
    ~CCountedCommand() override { ++m_deleted; }
    bool Execute(const Orlo::Containers::IConstNamedAttributes&) override { return true; }

private:
    // Written to from the destructor, so the counter must outlive the parser that holds the
    // command.
    int& m_deleted;
};

} // namespace

TEST(SkinParser, LaterRegistrationsReplaceAndDestroyEarlierOnes)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    int deleted = 0;
    {
        CSkinParser parser(&log);
        EXPECT_TRUE(parser.AddStartHandler("X", new CCountedCommand(deleted)));
        EXPECT_TRUE(parser.AddStartHandler("X", new CCountedCommand(deleted)));
        EXPECT_EQ(deleted, 1);
        // A refused registration still takes ownership: the command is destroyed on the spot, so a
        // caller must not delete it after a false result.
        EXPECT_FALSE(parser.AddStartHandler(nullptr, new CCountedCommand(deleted)));
        EXPECT_EQ(deleted, 2);
        parser.Reset();
        EXPECT_EQ(deleted, 3);
        // Reset leaves the parser usable. This fourth command is still registered at the end of
        // the scope, so the parser's destructor brings the count to 4.
        EXPECT_TRUE(parser.AddStartHandler("Y", new CCountedCommand(deleted)));
    }
    EXPECT_EQ(deleted, 4);
}

TEST(SkinParser, UnknownElementsAreReportedButDoNotFail)
{
    CParserFixture f;
    EXPECT_TRUE(f.Parse("<SKIN><FOO a='1'/></SKIN>"));
    EXPECT_EQ(f.Messages(kInfo), Strings{"Skipping 'FOO': unknown tag"});
    // The skipped element leaves neither a start nor an end event, while its parent is handled as
    // usual.
    EXPECT_EQ(f.recorder.events, (Strings{"SKIN{}", "/SKIN"}));

    CParserFixture quiet;
    quiet.parser.reportUnknownTags = false;
    EXPECT_TRUE(quiet.Parse("<SKIN><FOO/></SKIN>"));
    EXPECT_TRUE(quiet.log.GetEntries().empty());
}

TEST(SkinParser, AFailingHandlerFailsThePassButParsingGoesOn)
{
    CParserFixture f;
    EXPECT_FALSE(f.Parse("<SKIN><FAIL/><E/></SKIN>"));
    // The failure is remembered for the final result only; E, which follows FAIL, still gets its
    // start handler.
    EXPECT_EQ(f.recorder.Starts(), (Strings{"SKIN{}", "FAIL{}", "E{}"}));
}

TEST(SkinParser, TheRootElementIsCheckedAndReserved)
{
    CParserFixture wrongRoot;
    wrongRoot.parser.SetRootElementName("MODEL");
    EXPECT_FALSE(wrongRoot.Parse("<SKIN><E/></SKIN>"));
    EXPECT_EQ(wrongRoot.Messages(kError), Strings{"Invalid file: root element must be 'MODEL'"});
    // A refused element's end is not handled either.
    EXPECT_EQ(wrongRoot.recorder.events, (Strings{"E{}", "/E"}));

    // The root's end handler finishes the model or skin: a refused nested root, reached directly,
    // through a definition or from a template, must not run it before the real end.
    CParserFixture nested;
    nested.parser.SetRootElementName("MODEL");
    // Three refusals are expected: the directly nested MODEL, D through its base type, and the
    // MODEL inside template T. Refusing an element does not skip its content, so the E within the
    // first one is still handled.
    EXPECT_FALSE(nested.Parse("<MODEL><MODEL><E/></MODEL><DEFINE><D base_type='MODEL'/></DEFINE><D/>"
                              "<TEMPLATE id='T'><MODEL/></TEMPLATE><T/></MODEL>"));
    EXPECT_EQ(nested.Messages(kError), Strings(3, "Invalid file: 'MODEL' is reserved for root element"));
    EXPECT_EQ(nested.recorder.events, (Strings{"MODEL{}", "E{}", "/E", "/MODEL"}));

    // With no root name set, E may be the root and MODEL may be nested.
    CParserFixture any;
    EXPECT_TRUE(any.Parse("<E build_time_script_include='x.as'><MODEL/></E>"));
}

TEST(SkinParser, XmlErrorsNameTheLineAndTheFileUnderTheBaseFolder)
{
    CTempFolder folder;
    folder.MakeFile("skin.xml", "<SKIN>\n\n\n\n\n\n\n\n\n\n\n<E></SKIN>\n");
    CParserFixture f;
    EXPECT_FALSE(f.parser.ParseFile((folder / "skin.xml").c_str()));
    const Strings errors = f.Messages(kError);
    ASSERT_FALSE(errors.empty());
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the XML reader's own wording after it is left open.
    EXPECT_EQ(errors[0].rfind("Fatal error line 12: ", 0), 0u) << errors[0];
    // The suffix is 11 characters long and holds the bare file name, not the temporary folder's
    // path.
    EXPECT_EQ(errors[0].substr(errors[0].size() - 11), " (skin.xml)");
}

TEST(SkinParser, NullTextAndMissingFilesFail)
{
    CParserFixture f;
    // Null text fails without logging anything, unlike a missing file.
    EXPECT_FALSE(f.parser.ParseString(nullptr));
    EXPECT_TRUE(f.log.GetEntries().empty());

    CTempFolder folder;
    folder.MakeFolder("skin.xml");
    EXPECT_FALSE(f.parser.ParseFile((folder / "skin.xml").c_str())); // a folder is not a document
    EXPECT_EQ(f.Messages(kError), Strings{folder / "skin.xml: file does not exist"});
    // A FIFO is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((folder / "pipe.xml").c_str(), 0600), 0);
    EXPECT_FALSE(f.parser.ParseFile((folder / "pipe.xml").c_str()));
}

TEST(SkinParser, ParsesUtf8FileNames)
{
    CTempFolder folder;
    folder.MakeFile("haut\xc3\xa9.xml", "<SKIN><E v='$_FILE_$'/></SKIN>");
    CParserFixture f;
    EXPECT_TRUE(f.parser.ParseFile((folder / "haut\xc3\xa9.xml").c_str()));
    // Index 0 is SKIN. $_FILE_$ expands to the full path with its UTF-8 bytes unchanged.
    EXPECT_EQ(f.recorder.Starts()[1], "E{v=" + (folder / "haut\xc3\xa9.xml") + "}");
}

TEST(SkinParser, APassRunsInTheCLocaleAndRestoresTheThreadLocale)
{
    std::string value;
    std::string localeAfter;
    SkinTest::RunInCommaDecimalLocale([&] {
        CParserFixture f;
        f.recorder.onStart = [&](const std::string& name, const Orlo::Containers::IConstNamedAttributes&) {
            if (name == "E") {
                // Formatting inside a handler shows which decimal separator is in force on this
                // thread during the pass.
                char text[32];
                std::snprintf(text, sizeof text, "%.1f", 0.5);
                value = text;
            }
        };
        EXPECT_TRUE(f.Parse("<SKIN><E/></SKIN>"));
        // The pass is over but the comma locale still surrounds this code, so a comma here proves
        // that the parser put the thread's locale back.
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        localeAfter = text;
    });
    EXPECT_EQ(value, "0.5");
    EXPECT_EQ(localeAfter, "0,5");
}

TEST(SkinParser, VariableFormulasPrintTheSameUnderACommaDecimalLocale)
{
    struct Case
    {
        const char* formula;
        const char* expected;
    };
    // Whole results in the int range print as integers, so 6/3 gives 2; others get up to 20
    // significant digits, which is why 0.1 shows its binary rounding error. Division is not
    // integer division: 10/4 gives 2.5.
    constexpr Case kCases[] = {
        {"10/4", "2.5"},
        {"6/3", "2"},
        {"1/3", "0.33333333333333331483"},
        {"0.1", "0.10000000000000000555"},
        {"10^300", "1.0000000000000000525e+300"},
        {"0/0", "-nan"}, // not a number: printed, never turned into an integer
        {"1/0", "inf"},
        {"3000000000", "3000000000"}, // whole but beyond the int range
        {"-2", "-2"},
    };
    SkinTest::RunInCommaDecimalLocale([&] {
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.formula);
            CParserFixture f;
            EXPECT_TRUE(f.Parse(std::string("<SKIN><VARIABLE id='X' formula='") + c.formula +
                                "'/><E v='$X$'/></SKIN>"));
            const Strings starts = f.recorder.Starts();
            ASSERT_EQ(starts.size(), 2u);
            // Strips the 4 characters "E{v=" and the closing brace: "E{v=2.5}" has 8 characters,
            // so 3 remain, "2.5".
            const std::string got = starts[1].substr(4, starts[1].size() - 5);
            // The sign printed for a NaN varies, so any text containing "nan" will do.
            if (std::string(c.expected) == "-nan")
                EXPECT_NE(got.find("nan"), std::string::npos) << got;
            else
                EXPECT_EQ(got, c.expected);
        }
    });
}

TEST(SkinParser, VariablesWarnOnRedefinitionUnlessOverridden)
{
    CParserFixture f;
    EXPECT_TRUE(f.Parse("<SKIN><VARIABLE id='A' value='1'/><VARIABLE id='A' value='2'/><E v='$A$'/>"
                        "<VARIABLE id='A' value='3' override='1'/><E v='$A$'/></SKIN>"));
    // Just one warning for three definitions: the second one warns yet still wins, and
    // override='1' silences the third.
    EXPECT_EQ(f.Messages(kWarning),
              Strings{"A variable already in use. New definition will overwrite previous one."});
    EXPECT_EQ(f.recorder.Starts(), (Strings{"SKIN{}", "E{v=2}", "E{v=3}"}));
}

TEST(SkinParser, VariableEdgeCases)
{
    CParserFixture f;
    // A VARIABLE with neither value nor formula defines nothing, so giving X a value later is no
    // redefinition and does not warn. References that cannot be resolved stay in the text as
    // written, which also makes '$N$*2' an invalid formula.
    EXPECT_FALSE(f.Parse("<SKIN><VARIABLE id='X'/><E v='$X$'/><VARIABLE id='X' value='x'/>"
                         "<VARIABLE value='1'/><VARIABLE id='Y' formula='1+'/><E v='$Y$'/>"
                         "<VARIABLE id='W' formula='$N$*2'/><E v='$W$'/></SKIN>"));
    EXPECT_TRUE(f.Messages(kWarning).empty());
    EXPECT_EQ(f.Messages(kError),
              (Strings{"mandatory id for VARIABLE attribute empty or missing",
                       "Y:'1+' is an invalid formula.", "W:'$N$*2' is an invalid formula."}));
    EXPECT_EQ(f.recorder.Starts(), (Strings{"SKIN{}", "E{v=$X$}", "E{v=$Y$}", "E{v=$W$}"}));

    CParserFixture g;
    // A variable set before the pass is visible in it and is replaced before the formula is
    // evaluated: '21*2' gives 42.
    g.parser.SetVariable("N", "21");
    EXPECT_TRUE(g.Parse("<SKIN><VARIABLE id='W' formula='$N$*2'/><E v='$W$'/></SKIN>"));
    EXPECT_EQ(g.recorder.Starts()[1], "E{v=42}");
}

TEST(SkinParser, LocalVariablesEndWithTheirEnclosingElement)
{
    CParserFixture f;
    EXPECT_TRUE(
        f.Parse("<SKIN><VARIABLE id='K' value='k'/>"
                "<A><LOCAL_VARIABLE id='T' value='1'/><LOCAL_VARIABLE id='K' value='kk'/><B v='$T$'/></A>"
                "<C v='$T$' k='$K$'/></SKIN>"));
    // T is new in A and disappears with it, so C sees the bare reference. K existed before A, and
    // the local value kk stays in place afterwards.
    EXPECT_EQ(f.recorder.Starts(), (Strings{"SKIN{}", "A{}", "B{v=1}", "C{k=kk,v=$T$}"}));

    // The enclosing element's own end handler still sees the variable.
    CParserFixture g;
    std::string seen;
    // The local variable must be removed after this handler runs, not before.
    g.recorder.onEnd = [&](const std::string& name) {
        if (name == "A")
            seen = g.parser.GetVariable("T") ? g.parser.GetVariable("T") : "(none)";
    };
    EXPECT_TRUE(g.Parse("<SKIN><A><LOCAL_VARIABLE id='T' value='1'/></A></SKIN>"));
    EXPECT_EQ(seen, "1");
}

TEST(SkinParser, SystemVariablesExistDuringThePassOnly)
{
    CParserFixture f;
    f.parser.SetVariable("mine", "m");
    EXPECT_TRUE(f.Parse("<SKIN><E s='$_SYSTEM_TYPE_$' a='$_PROCESSOR_ARCHITECTURE_$' m='$mine$'/></SKIN>"));
    EXPECT_EQ(f.recorder.Starts()[1], "E{a=x64,m=m,s=Linux}");
    EXPECT_EQ(f.parser.GetVariable("_SYSTEM_TYPE_"), nullptr);
    // Variables set by the caller are dropped at the end of the pass too, so they must be set
    // again before the next one.
    EXPECT_EQ(f.parser.GetVariable("mine"), nullptr);

    // The program folders are the system layer's.
    CParserFixture g;
    EXPECT_TRUE(g.Parse("<SKIN><E p='$_PROGRAM_FILES_PATH_$' x='$_PROGRAM_FILES_PATH_X86_$' "
                        "y='$_PROGRAM_FILES_PATH_X64_$'/></SKIN>"));
    // The caller owns the returned array; null counts as an empty path.
    const std::unique_ptr<char[]> folder(Orlo::System::GetProgramFilesFolder());
    const std::string programs(folder ? folder.get() : "");
    EXPECT_EQ(g.recorder.Starts()[1], "E{p=" + programs + ",x=" + programs + ",y=" + programs + "}");
}

TEST(SkinParser, CopiedContextsCarryPathsAndVariables)
{
    CParserFixture f;
    std::unique_ptr<CSkinParserContext> copy;
    // The copy has to be taken inside the pass, since the variables are gone afterwards. By the
    // time E starts, D and T are defined, so their absence from the copy shows that the flags left
    // them out.
    f.recorder.onStart = [&](const std::string& name, const Orlo::Containers::IConstNamedAttributes&) {
        if (name == "E")
            copy.reset(f.parser.CopyContext(CSkinParserContext::kPaths | CSkinParserContext::kVariables));
    };
    f.parser.SetBaseFolder("/skins/dark");
    EXPECT_TRUE(f.Parse("<SKIN><VARIABLE id='V' value='v'/><DEFINE><D base_type='E'/></DEFINE>"
                        "<TEMPLATE id='T'/><E/></SKIN>"));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetBaseFolder(), "/skins/dark");
    EXPECT_EQ(copy->GetDefinitions().GetCount(), 0);
    EXPECT_TRUE(copy->GetTemplates().GetTemplates().IsEmpty());

    CParserFixture child;
    child.parser.SetContext(*copy);
    EXPECT_TRUE(child.parser.ParseString("<SKIN><E v='$V$'/><D/></SKIN>"));
    // V resolves from the copied context, while D is unknown to the child and is skipped.
    EXPECT_EQ(child.recorder.Starts(), (Strings{"SKIN{}", "E{v=v}"}));
}

TEST(SkinParser, ReadDoubleOrFormula)
{
    CParserFixture f;
    Orlo::Containers::CNamedAttributes attributes;
    attributes.SetValue("half", "0.5");
    attributes.SetValue("sum", "1+2");
    attributes.SetValue("empty", "");
    attributes.SetValue("bad", "1+");
    attributes.SetValue("nan", "nan");
    double value = 9.0;
    EXPECT_TRUE(f.parser.ReadDoubleOrFormula(attributes, "half", value));
    EXPECT_EQ(value, 0.5);
    EXPECT_TRUE(f.parser.ReadDoubleOrFormula(attributes, "sum", value));
    EXPECT_EQ(value, 3.0);
    // Empty and absent attributes count as success and leave the value alone, so a caller can
    // preset a default.
    EXPECT_TRUE(f.parser.ReadDoubleOrFormula(attributes, "empty", value));
    EXPECT_TRUE(f.parser.ReadDoubleOrFormula(attributes, "absent", value));
    EXPECT_EQ(value, 3.0);
    EXPECT_FALSE(f.parser.ReadDoubleOrFormula(attributes, "bad", value));
    // "nan" is refused although C number parsing would accept it, and the value is kept.
    EXPECT_FALSE(f.parser.ReadDoubleOrFormula(attributes, "nan", value));
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(f.Messages(kError),
              (Strings{"Line 0:'1+' is an invalid formula.", "Line 0:'nan' is an invalid formula."}));

    int number = 5;
    attributes.SetValue("big", "10^10");
    attributes.SetValue("frac", "7/2");
    // 7/2 is 3.5, and the fraction is dropped.
    EXPECT_TRUE(f.parser.ReadIntOrFormula(attributes, "frac", number));
    EXPECT_EQ(number, 3);
    // The integer read stops at '^' after taking 10, and the full result, 10000000000, does not
    // fit. The output has changed even though the call fails.
    EXPECT_FALSE(f.parser.ReadIntOrFormula(attributes, "big", number)); // out of the int range
    EXPECT_EQ(number, 10);                                              // what the integer read took
    // Unlike the double version, an absent attribute sets 0, so a preset default is lost.
    EXPECT_TRUE(f.parser.ReadIntOrFormula(attributes, "absent", number));
    EXPECT_EQ(number, 0);
}
