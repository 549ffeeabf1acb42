#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/xml_data_object.h"
#include "scripting/libraries/stopwatch_library.h"
#include "system/folder_access.h"
#include "system/performance_counter.h"
#include "tests/scripting/script_test_support.h"
#include "tests/system/temp_folder.h"

using namespace Orlo::AngelScriptEngine;
using ScriptTest::CEngineFixture;
using ScriptTest::CGenericCalls;

namespace {

struct SCase
{
    const char* code;
    const char* expected;
};

void RunCases(CEngineFixture& f, std::initializer_list<SCase> cases)
{
    for (const SCase& c : cases) {
        f.log.Clear();
        EXPECT_EQ(f.Text(c.code), c.expected)
            << c.code << (f.Messages(0).empty() ? "" : f.Messages(0).front());
    }
}

class ScriptLibraries : public testing::TestWithParam<bool>
{
};

class CManualCounter final : public Orlo::System::IPerformanceCounter
{
public:
    int64_t GetTicks() const override { return ticks; }
    int64_t GetFrequency() const override { return 1000; }
    int64_t ticks = 0;
};

} // namespace

TEST_P(ScriptLibraries, Xml)
{
    CGenericCalls generic(GetParam());
    CEngineFixture f;
    ASSERT_TRUE(f.Build("string w(XmlNode@ n, bool sorted = false) { string s; if (!XmlWrite(n, s, sorted))"
                        " return \"false\"; return s; }"
                        "string kids(XmlNode@ n) { string s; for (uint i = 0; i < n.childNodes.length(); ++i)"
                        " s += n.childNodes[i].type + \":\" + n.childNodes[i].name + \";\"; return s; }"));
    const std::string decl = "<?xml version=\\\"1.0\\\" encoding=\\\"UTF-8\\\"?>";
    RunCases(
        f,
        {
            {"XmlNode@ n = XmlParse(\"<?xml version='1.0'?><!--c--><root a='1'/>\");"
             " return n.name + string(n.attributes[\"a\"]) + n.childNodes.length();",
             "root10"},
            {"return kids(XmlParse(\"<r>a<b/>c</r>\"));", "2:a;0:b;2:c;"},
            {"return XmlParse(\"<r>\") is null && XmlParse(\"\") is null ? \"null\" : \"tree\";", "null"},
            {"return XmlParse(\"<r>&amp;</r>\").childNodes[0].name;", "&"},
            {"XmlNode r; r.name = \"r\"; return w(r);", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>"},
            {"XmlNode r; r.name = \"r\"; XmlNode t; t.type = XmlNodeType(2); t.name = \"&\";"
             " r.childNodes.insertLast(t); return w(r);",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>&amp;</r>"},
            {"XmlNode r; r.name = \"r\"; r.attributes[\"n\"] = 5; r.attributes[\"s\"] = \"x\"; return w(r);",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r s=\"x\"/>"},
            {"XmlNode r; r.name = \"r\"; r.attributes[\"b\"] = \"2\"; r.attributes[\"a\"] = \"1\";"
             " return w(r, true);",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"1\" b=\"2\"/>"},
            {"XmlNode r; r.type = XmlNodeType(7); return w(r);", "false"},
            {"XmlNode r; r.name = \"r\"; XmlNode c; c.type = XmlNodeType(7); r.childNodes.insertLast(c);"
             " return w(r);",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>"},
            // Unreadable output is refused: bad names, "--" in comments, cycles, depth.
            {"XmlNode r; r.name = \"1r\"; return w(r);", "false"},
            {"XmlNode r; r.name = \"r\"; r.attributes[\"a b\"] = \"1\"; return w(r);", "false"},
            {"XmlNode r; r.name = \"r\"; XmlNode c; c.type = XmlNodeType(1); c.name = \"a--b\";"
             " r.childNodes.insertLast(c); return w(r);",
             "false"},
            {"XmlNode r; r.name = \"r\"; r.childNodes.insertLast(r); string s = w(r);"
             " r.childNodes.resize(0); return s;",
             "false"},
            {"XmlNode r; r.name = \"r\"; XmlNode@ p = r; for (int i = 0; i < 150; ++i) { XmlNode c;"
             " c.name = \"c\"; p.childNodes.insertLast(c); @p = c; } return w(r);",
             "false"},
        });
}

TEST_P(ScriptLibraries, Utf8)
{
    CGenericCalls generic(GetParam());
    CEngineFixture f;
    ASSERT_TRUE(f.Build("string hex(const string &in s) { string h; for (uint i = 0; i < s.length(); ++i)"
                        " h += formatInt(s[i], \"H\", 2); return h; }"
                        "string t = \"a\\xC3\\xA9\\xE2\\x82\\xAC\\xF0\\x9F\\x98\\x80\";"));
    RunCases(
        f,
        {
            {"utf8::iterator i(t); string s = hex(i.next()); s += \",\" + hex(i.next()) + \",\" + i.index();"
             " s += \",\" + hex(i.next(2)) + \",\" + i.index(); s += \",\" + hex(i.next()) + \",\" + "
             "i.index();"
             " s += \",\" + hex(i.previous()) + \",\" + hex(i.last()) + \",\" + hex(i.first()) + \",\" +"
             " i.index(); return s;",
             "61,C3A9,1,F09F9880,6,,-1,F09F9880,F09F9880,61,0"},
            {"utf8::iterator i(t); string s = hex(i.next(0)) + \",\" + i.index();"
             " return s + \",\" + hex(i.next()) + \",\" + i.index();",
             ",-1,61,0"},
            {"utf8::iterator i(t); string s = hex(i.previous()) + \",\" + i.index();"
             " return s + \",\" + hex(i.next());",
             ",-1,61"},
            {"utf8::iterator i(t); i.last(); i.next(); return hex(i.previous(0)) + \",\" + i.index() + \",\""
             " + hex(i.next());",
             ",-1,"},
            {"utf8::iterator i(\"\"); return hex(i.first()) + hex(i.last()) + hex(i.next()) +"
             " hex(i.previous()) + i.index();",
             "-1"},
            {"utf8::iterator i(\"a\\x00b\"); return hex(i.next()) + \"|\" + hex(i.next()) + \"|\" +"
             " hex(i.next());",
             "61||62"},
            {"utf8::iterator i(t); i.next(); i.next(); utf8::iterator j(i); return hex(j.next());", "E282AC"},
            {"return \"\" + utf8::length(\"\\xC3\\xA9\") + utf8::isValid(\"\\xFF\") + utf8::isValid(\"\");",
             "1falsetrue"},
            {"return hex(utf8::replaceInvalid(\"\\xFF\"));", "EFBFBD"},
            {"try { utf8::length(\"\\xFF\"); return \"no\"; } catch { return getExceptionInfo(); }",
             "Caught an exception from the application"},
        });
}

TEST_P(ScriptLibraries, StopWatchWithAManualCounter)
{
    CGenericCalls generic(GetParam());
    CManualCounter counter;
    SetStopWatchCounter(&counter);
    CEngineFixture f;
    ASSERT_TRUE(f.Build("StopWatch w; string at() { return \"\" + w.elapsed; }"));
    RunCases(f, {{"return at();", "0"}, {"w.Stop(); return at();", "0"}, {"w.Start(); return at();", "0"}});
    counter.ticks = 250;
    RunCases(f, {{"return at();", "250"}, {"w.Stop(); return at();", "250"}});
    counter.ticks = 900;
    RunCases(f, {{"return at();", "250"}, {"w.Start(); return at();", "0"}});
    counter.ticks = 1000;
    EXPECT_EQ(f.Text("return at();"), "100");
    SetStopWatchCounter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(CallForms, ScriptLibraries, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Generic" : "Native";
                         });

// The parser compares each attribute with those before it: an element may have at most 1024
// when parsed ('=' in quoted values, comments and CDATA count for nothing); writing prints any
// number.
TEST(ScriptXml, ElementsOfManyAttributes)
{
    // What is written, not how fast: 20,000 attributes took past the default turn under TSan.
    ScriptTest::CScriptTimeLimitScope generous(30);
    CEngineFixture f;
    ASSERT_TRUE(f.Build(
        "string tag(uint n) { string s = \"<a\"; for (uint i = 0; i < n; i++) s += \" a\" + i + \"='\" + i + "
        "\"'\";"
        " return s + \"/>\"; }"
        "string eq(uint n) { string s; s.resize(n); for (uint i = 0; i < n; i++) s[i] = 61; return s; }"
        "string count(const string &in text) { XmlNode@ n = XmlParse(text);"
        " return n is null ? \"null\" : \"\" + n.attributes.getSize(); }"
        "string written(uint n) { XmlNode@ a = XmlNode(); a.name = \"a\";"
        " for (uint i = 0; i < n; i++) a.attributes[\"k\" + i] = \"\" + i; string s;"
        " if (!XmlWrite(a, s, true)) return \"false\"; return (s.split(\"=\").length() - 1) + \" \" + "
        "s.substr(0, 60); }"));
    EXPECT_EQ(f.Text("return count(tag(1024));"), "1024");
    EXPECT_EQ(f.Text("return count(tag(1025));"), "null");
    EXPECT_EQ(
        f.Text("return count(\"<?p \" + eq(2000) + \"?><a v='\" + eq(2000) + \"'><!--\" + eq(2000) + \"-->\""
               " + \"<![CDATA[\" + eq(2000) + \"]]></a>\");"),
        "1");
    EXPECT_EQ(f.Text("return written(20000);"),
              "20002 <?xml version=\"1.0\" encoding=\"UTF-8\"?><a k0=\"0\" k1=\"1\" k10=\"");
}

// replaceInvalid's text is the scripts' memory: three times an invalid text is refused past the
// budget (it was made outside it), and what fits is made whole.
TEST(ScriptUtf8, ReplacedTextCountsAgainstTheMemoryBudget)
{
    ScriptTest::CScriptTimeLimitScope generous(60);
    ScriptTest::CScriptMemoryBudgetScope budget(size_t{4} << 20);
    CEngineFixture f;
    ASSERT_TRUE(f.Build("string invalid(uint n) { string s; s.resize(n);"
                        " for (uint i = 0; i < n; i++) s[i] = 0xFF; return s; }"));
    EXPECT_EQ(f.Text("return \"\" + utf8::replaceInvalid(invalid(100000)).length();"), "300000");
    EXPECT_EQ(f.Text("return \"\" + utf8::replaceInvalid(invalid(1200000)).length();"), "<failed>");
}

// A script may nest nodes as deep as its memory allows: the chain goes without going as deep on
// the stack (a hundred thousand overflowed it).
TEST(ScriptXml, DeepChainsOfNodesGo)
{
    ScriptTest::CScriptTimeLimitScope generous(60);
    CEngineFixture f;
    EXPECT_EQ(f.Text("XmlNode@ h = XmlNode(); for (int i = 0; i < 100000; i++) { XmlNode n;"
                     " n.childNodes.insertLast(h); @h = n; } uint depth = 0;"
                     " for (XmlNode@ at = h; at.childNodes.length() > 0; @at = at.childNodes[0]) depth++;"
                     " @h = null; return \"\" + depth;"),
              "100000") << (f.Messages(0).empty() ? "" : f.Messages(0).back());
}

// A fresh folder that does not lie inside the temporary folder (empty when none can be made).
static std::string OutsideTheTemporaryFolder()
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path temp = fs::weakly_canonical(fs::temp_directory_path(error), error);
    std::vector<fs::path> bases{fs::current_path(error), "/dev/shm", "/var/tmp"};
    if (const char* home = std::getenv("HOME"))
        bases.insert(bases.begin() + 1, home);
    for (const fs::path& base : bases) {
        const fs::path real = fs::weakly_canonical(base, error);
        if (base.empty() || error)
            continue;
        const auto [end, rest] = std::mismatch(temp.begin(), temp.end(), real.begin(), real.end());
        if (end == temp.end())
            continue; // inside the temporary folder
        std::string pattern = (real / "orlo_script_outside_test_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            return pattern;
    }
    return {};
}

TEST(ScriptFileAccess, FilesOnlyInsideTheAllowedFolders)
{
    CTempFolder outside;
    CTempFolder root;
    const std::string home = OutsideTheTemporaryFolder();
    ASSERT_FALSE(home.empty());
    std::ofstream(home + "/secret.xml") << "<secret/>";
    std::ofstream(home + "/lib.as") << "int secret() { return 42; }";
    root.MakeFolder("skin");
    root.MakeFile("skin/data.xml", "<data/>");
    root.MakeFile("skin/lib.as", "int helper() { return 7; }");
    std::filesystem::create_directory_symlink(home, root / "skin/link");

    CEngineFixture f;
    f.engine.Reset();
    f.engine.AddAllowedFolder((root / "skin").c_str());
    ASSERT_TRUE(f.engine.Init(&f.log, true, false));
    f.engine.SetMessageLog(&f.log);
    const std::string skin = root / "skin";
    const auto parse = [&](const std::string& path) {
        return f.Text("return XmlParseFile(\"" + path + "\") is null ? \"refused\" : \"read\";");
    };
    const auto open = [&](const std::string& path) {
        return f.Text("file x; return \"\" + x.open(\"" + path + "\", \"r\");");
    };
    EXPECT_EQ(parse(skin + "/data.xml"), "read");
    EXPECT_EQ(parse(home + "/secret.xml"), "refused");
    EXPECT_EQ(parse(skin + "/../../../" + home + "/secret.xml"), "refused");
    EXPECT_EQ(parse(skin + "/link/secret.xml"), "refused");
    // A FIFO in an allowed folder is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((root / "skin/pipe.xml").c_str(), 0600), 0);
    EXPECT_EQ(parse(skin + "/pipe.xml"), "refused");
    EXPECT_EQ(open(skin + "/data.xml"), "0");
    EXPECT_EQ(open(skin + "/link/secret.xml"), "-1");
    // The skin's folder is read only; the shared temporary folder, where other programs keep
    // their files, is out of reach; the engine's own private one is not.
    outside.MakeFile("other_program_secret", "s");
    EXPECT_EQ(f.Text("file x; return \"\" + x.open(\"" + skin + "/new.txt\", \"w\");"), "-1");
    EXPECT_FALSE(std::filesystem::exists(skin + "/new.txt"));
    EXPECT_EQ(open(outside / "other_program_secret"), "-1");
    const std::string temp = GetScriptTempFolder(f.engine.GetEngine());
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(f.Text("file x; return \"\" + x.open(\"" + temp + "/scratch.txt\", \"w\");"), "0");
    EXPECT_EQ(open(temp + "/scratch.txt"), "0");
    EXPECT_EQ(f.Text("filesystem fs; return \"\" + fs.changeCurrentPath(\"" + home + "\") + fs.getSize(\"" +
                     home + "/secret.xml\");"),
              "false-1");
    EXPECT_GE(f.Messages(1).size(), 4u);

    // #include in a script follows the same rule.
    f.log.Clear();
    EXPECT_TRUE(f.engine.AddScriptCode((skin + "/main.as").c_str(),
                                       "#include \"lib.as\"\nint main() { return helper(); }"));
    EXPECT_TRUE(f.engine.Build());
    EXPECT_EQ(f.Text("return \"\" + main();"), "7");
    ASSERT_TRUE(f.engine.Init(&f.log, true, false));
    EXPECT_FALSE(f.engine.AddScriptCode((skin + "/main.as").c_str(),
                                        "#include \"link/lib.as\"\nint m() { return 1; }"));

    SetAnyScriptFileAllowed(true);
    EXPECT_EQ(parse(home + "/secret.xml"), "read");
    SetAnyScriptFileAllowed(false);

    // A folder the user picked for the skin joins it.
    Orlo::System::AddUserPickedFolder(skin.c_str(), home.c_str());
    EXPECT_EQ(parse(home + "/secret.xml"), "read");
    std::filesystem::remove_all(home);
}

// An included file is the one the rule let through: ".." after a link inside the skin's folder
// climbs from where the link leads, as the system reads the path, not back out of the folder.
TEST(ScriptFileAccess, AnIncludeReadsTheFileTheRuleLetThrough)
{
    CTempFolder root;
    root.MakeFolder("skin");
    root.MakeFolder("skin/x");
    root.MakeFolder("skin/x/y");
    std::filesystem::create_directory_symlink(root / "skin/x/y", root / "skin/a");
    root.MakeFile("outside.as", "int leaked() { return 42; }");
    root.MakeFile("skin/inside.as", "int leaked() { return 7; }");
    const std::string skin = root / "skin";

    CEngineFixture f;
    f.engine.Reset();
    f.engine.AddAllowedFolder(skin.c_str());
    ASSERT_TRUE(f.engine.Init(&f.log, true, false));
    f.engine.SetMessageLog(&f.log);
    // skin/a/../.. is the skin's folder itself: the file read is skin/inside.as.
    ASSERT_TRUE(f.engine.AddScriptCode((skin + "/main.as").c_str(),
                                       "#include \"a/../../inside.as\"\nint main() { return leaked(); }"));
    ASSERT_TRUE(f.engine.Build());
    EXPECT_EQ(f.Text("return \"\" + main();"), "7");
    // The same path read by its letters alone would leave the folder for a file the rule never saw.
    ASSERT_TRUE(f.engine.Init(&f.log, true, false));
    const bool built =
        f.engine.AddScriptCode((skin + "/main.as").c_str(),
                               "#include \"a/../../outside.as\"\nint main() { return leaked(); }") &&
        f.engine.Build();
    EXPECT_FALSE(built) << f.Text("return \"\" + main();");
}

// Files a script writes in place are opened by the gate itself: appending and updating reach the
// file in the allowed folder, a link put at its name is refused rather than followed.
TEST(ScriptFileAccess, FilesWrittenInPlaceAreTheOnesTheGateChecked)
{
    CTempFolder outside;
    outside.MakeFile("secret", "s");
    CEngineFixture f;
    const std::string temp = GetScriptTempFolder(f.engine.GetEngine());
    ASSERT_FALSE(temp.empty());
    std::ofstream(temp + "/log.txt") << "a";
    std::filesystem::create_symlink(outside / "secret", temp + "/link.txt");
    const struct
    {
        const char* name;
        const char* mode;
        const char* result;
    } cases[] = {
        {"log.txt", "a", "0"}, // appends to what is there
        {"new.txt", "w", "0"},
        {"link.txt", "a", "-1"}, // never the file a link names
        {"link.txt", "w", "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        EXPECT_EQ(f.Text("file x; int r = x.open(\"" + temp + "/" + c.name + "\", \"" + c.mode +
                         "\"); if (r == 0) { x.writeString(\"b\"); x.close(); } return \"\" + r;"),
                  c.result);
    }
    std::ifstream in(temp + "/log.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "ab");
    std::ifstream secret(outside / "secret");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(secret)), std::istreambuf_iterator<char>()), "s");
}

// The filesystem add-on makes, removes, copies and moves entries of the allowed folders through
// the gate's descriptors: a link there is never followed to the file it names.
TEST(ScriptFileAccess, FileSystemEntriesChangeOnlyInsideTheAllowedFolders)
{
    CTempFolder outside;
    outside.MakeFile("secret", "s");
    CEngineFixture f;
    const std::string temp = GetScriptTempFolder(f.engine.GetEngine());
    ASSERT_FALSE(temp.empty());
    std::ofstream(temp + "/a.txt") << "a";
    std::filesystem::create_symlink(outside / "secret", temp + "/link");
    const struct
    {
        std::string call;
        const char* result;
    } cases[] = {
        {"makeDir(\"sub\")", "0"},
        {"copyFile(\"a.txt\", \"sub/b.txt\")", "0"},
        {"move(\"sub/b.txt\", \"c.txt\")", "0"},
        {"deleteFile(\"a.txt\")", "0"},
        {"removeDir(\"sub\")", "0"},
        {"copyFile(\"c.txt\", \"link\")", "-1"},
        {"deleteFile(\"link\")", "-1"},
        {"move(\"c.txt\", \"link\")", "-1"},
        {"copyFile(\"c.txt\", \"" + (outside / "copy") + "\")", "-1"},
        {"makeDir(\"" + (outside / "made") + "\")", "-1"},
        {"deleteFile(\"" + (outside / "secret") + "\")", "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(
            f.Text("filesystem fs; fs.changeCurrentPath(\"" + temp + "\"); return \"\" + fs." + c.call + ";"),
            c.result);
    }
    std::ifstream copied(temp + "/c.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>()), "a");
    EXPECT_FALSE(std::filesystem::exists(temp + "/a.txt"));
    EXPECT_FALSE(std::filesystem::exists(temp + "/sub"));
    EXPECT_TRUE(std::filesystem::is_symlink(temp + "/link"));
    std::ifstream secret(outside / "secret");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(secret)), std::istreambuf_iterator<char>()), "s");
    EXPECT_FALSE(std::filesystem::exists(outside / "copy"));
    EXPECT_FALSE(std::filesystem::exists(outside / "made"));
}

// The scripts of a skin use the skin's own data and temporary folders ($SKIN_DATA_PATH$,
// $SKIN_TEMP_PATH$) through the skin's gate; the rest of the temporary area stays out of reach.
TEST(ScriptFileAccess, ScriptsReachTheSkinsDataAndTemporaryFolders)
{
    CTempFolder root;
    CTempFolder outside;
    outside.MakeFile("other_program_secret", "s");
    root.MakeFolder("skin");
    Orlo::System::CFileGate skinGate;
    skinGate.SetSkinFolder((root / "skin").c_str());
    skinGate.SetDataFolder((root / "data").c_str());
    const std::string skinTemp = skinGate.GetTempFolder();
    ASSERT_FALSE(skinTemp.empty());

    CEngineFixture f;
    f.engine.SetSkinFileGate(&skinGate);
    ASSERT_TRUE(f.engine.Init(&f.log, true, false)); // the skin's gate stays through a new start
    // The engine's own temporary folder is the skin's, within the skin's quota.
    EXPECT_EQ(GetScriptTempFolder(f.engine.GetEngine()), skinTemp);
    f.engine.SetMessageLog(&f.log);
    const auto write = [&f](const std::string& path) {
        return f.Text("file x; int r = x.open(\"" + path +
                      "\", \"w\"); if (r == 0) { x.writeString(\"t\");"
                      " x.close(); } return \"\" + r;");
    };
    EXPECT_EQ(write(skinTemp + "/scratch.txt"), "0");
    EXPECT_EQ(write(root / "data/saved.txt"), "0");
    EXPECT_EQ(f.Text("XmlNode r; r.name = \"r\"; return \"\" + XmlWriteFile(r, \"" + (root / "data/d.xml") +
                     "\");"),
              "true");
    EXPECT_EQ(f.Text("return XmlParseFile(\"" + (root / "data/d.xml") + "\") is null ? \"no\" : \"yes\";"),
              "yes");
    EXPECT_EQ(write(root / "skin/into_skin.txt"), "-1"); // the skin's folder is read only
    EXPECT_EQ(f.Text("file x; return \"\" + x.open(\"" + (outside / "other_program_secret") + "\", \"r\");"),
              "-1");
    EXPECT_TRUE(std::filesystem::exists(skinTemp + "/scratch.txt"));
    EXPECT_TRUE(std::filesystem::exists(root / "data/saved.txt"));
    EXPECT_FALSE(std::filesystem::exists(root / "skin/into_skin.txt"));

    // Without the skin's gate, its folders are as far as any other.
    f.engine.SetSkinFileGate(nullptr);
    EXPECT_EQ(write(skinTemp + "/again.txt"), "-1");
    EXPECT_NE(GetScriptTempFolder(f.engine.GetEngine()), skinTemp);
}

// Loading a script file reads it and nothing more: its folder does not join what scripts may read.
TEST(ScriptFileAccess, AScriptFileWidensNothing)
{
    CTempFolder outside;
    outside.MakeFile("lib.as", "string Read(const string &in p) { file f; return \"\" + f.open(p, \"r\"); }");
    outside.MakeFile("id_rsa", "key");
    CEngineFixture f;
    ASSERT_TRUE(f.engine.AddScriptFile((outside / "lib.as").c_str(), &f.log));
    ASSERT_TRUE(f.engine.Build(&f.log)) << testing::PrintToString(f.Messages(0));
    EXPECT_EQ(f.Text("return Read(\"" + (outside / "id_rsa") + "\");"), "-1");
}

// What scripts write in place counts against the skin's quota, as staged writes do.
TEST(ScriptFileAccess, WritesStopAtTheSkinsQuota)
{
    CTempFolder root;
    Orlo::System::CFileGate skinGate;
    skinGate.SetDataFolder((root / "data").c_str());
    skinGate.SetWriteQuota(64 << 10);
    CEngineFixture f;
    f.engine.SetSkinFileGate(&skinGate);
    const std::string path = root / "data/grow.txt";
    // 1 KiB strings until a write fails: the file stops below the quota (what the file's buffer
    // still holds is not on disk yet when a write is checked).
    const std::string count =
        f.Text("file x; x.open(\"" + path +
               "\", \"w\"); string k; for (int i = 0; i < 1024; ++i) k += \"k\"; "
               "int n = 0; while (n < 1000 && x.writeString(k) >= 0) ++n; x.close(); return \"\" + n;");
    EXPECT_GE(std::atoi(count.c_str()), 57) << count;
    EXPECT_LE(std::atoi(count.c_str()), 63) << count;
    EXPECT_LT(std::filesystem::file_size(path), uint64_t(64 << 10));
    EXPECT_EQ(f.Text("XmlNode r; r.name = \"r\"; return \"\" + XmlWriteFile(r, \"" + (root / "data/d.xml") +
                     "\");"),
              "false");
}

TEST(ScriptFileAccess, XmlWriteFileReplacesTheFile)
{
    CEngineFixture f;
    const std::string folder = GetScriptTempFolder(f.engine.GetEngine());
    const std::string path = folder + "/out.xml";
    EXPECT_EQ(f.Text("XmlNode r; r.name = \"r\"; return \"\" + XmlWriteFile(r, \"" + path + "\");"), "true");
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>\n");
    EXPECT_EQ(f.Text("XmlNode r; r.type = XmlNodeType(7); return \"\" + XmlWriteFile(r, \"" + path + "\");"),
              "false");
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    // A file larger than XmlParseFile reads is refused and the previous one stays.
    const size_t saved = Orlo::Serialization::CXmlDataObject::GetMaxLoadSize();
    Orlo::Serialization::CXmlDataObject::SetMaxLoadSize(text.size() - 1);
    EXPECT_EQ(f.Text("XmlNode r; r.name = \"longer\"; return \"\" + XmlWriteFile(r, \"" + path + "\");"),
              "false");
    Orlo::Serialization::CXmlDataObject::SetMaxLoadSize(saved);
    std::ifstream again(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), text);
}
