/*
 * Checks that the skin parser runs the script of a VARIABLE element while it parses and puts the
 * returned string where $ID$ stands in later attributes. Each test writes a script library, a data
 * file and a skin into a temporary folder, parses the skin, then reads the recorded element starts
 * or the logged errors.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "appengine/skin/build_time_script.h"
#include "tests/appengine/skin/parser_test_support.h"

using namespace Orlo::AppEngine;
using SkinTest::CParserFixture;
using Strings = std::vector<std::string>;

namespace {

struct CSkinFolder
{
    // Both files must be there before a skin is parsed, as the include attribute names lib.as
    // without a folder.
    CSkinFolder()
    {
        folder.MakeFile("lib.as",
                        "string greet(const string &in n) { return \"hi \" + n; }\n"
                        "string dataName() { XmlNode@ n = XmlParseFile(\"data.xml\"); return n is null ?"
                        " \"none\" : n.name; }\n");
        folder.MakeFile("data.xml", "<data/>");
    }
    bool Parse(CParserFixture& f, const std::string& content)
    {
        folder.MakeFile("skin.xml", "<SKIN build_time_script_include='lib.as'>" + content + "</SKIN>");
        return f.parser.ParseFile((folder / "skin.xml").c_str());
    }
    CTempFolder folder;
};

} // namespace

TEST(BuildTimeScripts, VariablesAndIncludesRunThroughTheSkinParser)
{
    ASSERT_NE(GetBuildTimeScriptEngineCreator(), nullptr);
    CSkinFolder skin;
    CParserFixture f;
    f.parser.SetRootElementName("SKIN");
    EXPECT_TRUE(skin.Parse(f, "<VARIABLE id='S' script='return greet(\"x\");'/><E v='$S$'/>"
                              "<VARIABLE id='D' script='return \"\" + (XmlParseFile(\"" +
                                  skin.folder / "data.xml" + "\") !is null);'/><E v='$D$'/>"));
    // The VARIABLE elements leave no start of their own in the record, only what they put into the
    // E elements.
    EXPECT_EQ(f.recorder.Starts(),
              (Strings{"SKIN{build_time_script_include=lib.as}", "E{v=hi x}", "E{v=true}"}))
        << (f.Messages(0).empty() ? "" : f.Messages(0).front());

    CParserFixture bad;
    bad.parser.SetRootElementName("SKIN");
    // The script returns an int where a string is wanted, so the parse fails.
    EXPECT_FALSE(skin.Parse(bad, "<VARIABLE id='S' script='return 5;'/>"));
    EXPECT_FALSE(bad.Messages(0).empty());
}

TEST(BuildTimeScripts, RefusedWhileSwitchedOff)
{
    CSkinFolder skin;
    SetBuildTimeScriptsAllowed(false);
    CParserFixture f;
    f.parser.SetRootElementName("SKIN");
    EXPECT_FALSE(skin.Parse(f, "<VARIABLE id='S' script='return greet(\"x\");'/>"));
    // An EXPECT that fails does not leave the test, so the switch goes back on for later tests
    // either way.
    SetBuildTimeScriptsAllowed(true);
    EXPECT_EQ(f.Messages(0), Strings{"S: build-time scripts are disabled"});
}
